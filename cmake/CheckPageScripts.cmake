# cmake -DMANIFEST=<window_names.json> -DSCRIPTS=<file;...> -DSECTIONS=<file;...> -DSTAMP=<file>
#   -P CheckPageScripts.cmake
#
# Keeps the injected page scripts guests in the pages they run in. A standalone script (SCRIPTS)
# declares nothing at its top level: a site's own `let` of the same name would become a
# SyntaxError. (The main page script's sections, SECTIONS, are joined into the body of one
# function.) Every name a script sets on `window` must be listed in the manifest, the one list
# of the names that the page scripts give pages. And the scripts are ASCII (a text beyond it is
# written with escapes): one character past Latin-1 makes the engine hold and compile the whole
# script as a 16-bit string, which takes longer while the page waits for it.
cmake_minimum_required(VERSION 3.25)
file(READ "${MANIFEST}" manifest)
set(listed "")
foreach(group added replaced)
  string(JSON count LENGTH "${manifest}" ${group})
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${manifest}" ${group} ${i} name)
    list(APPEND listed "${name}")
  endforeach()
endforeach()

set(problems "")
foreach(script IN LISTS SCRIPTS)
  file(STRINGS "${script}" declarations REGEX "^(async +)?(var|let|const|class|function)[ \t*]")
  foreach(line IN LISTS declarations)
    string(APPEND problems "\n  ${script}: declared at the page's top level: ${line}")
  endforeach()
endforeach()

foreach(script IN LISTS SCRIPTS SECTIONS)
  file(READ "${script}" text)
  string(REGEX MATCHALL "window\\.[A-Za-z_$][A-Za-z0-9_$]*[ \t]*=[^=]" sets "${text}")
  string(REGEX MATCHALL "(defineProperty|define)\\(window, *['\"][^'\"]+['\"]" defines "${text}")
  foreach(match IN LISTS sets defines)
    string(REGEX REPLACE "^window\\.([A-Za-z0-9_$]+).*$" "\\1" name "${match}")
    string(REGEX REPLACE "^.*\\(window, *['\"]([^'\"]+)['\"]$" "\\1" name "${name}")
    if(NOT name IN_LIST listed)
      string(APPEND problems "\n  ${script}: sets window.${name}, which ${MANIFEST} does not list")
    endif()
  endforeach()
  # A text is ASCII when no byte has its high bit set.
  string(HEX "${text}" bytes)
  if(bytes MATCHES "^([0-7][0-9a-f])*[89a-f]")
    string(APPEND problems "\n  ${script}: has a character beyond ASCII; write it as an escape")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The page scripts break the rules of CheckPageScripts.cmake:${problems}")
endif()
file(WRITE "${STAMP}" "checked\n")
