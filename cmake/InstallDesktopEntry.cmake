# Writes the desktop entry when the program is installed, since only then is the install prefix
# known for certain (`cmake --install --prefix` may name another than the configured one). Exec
# names the installed program by its absolute path, so that a launcher starts it whether or not
# the install's bin folder is on its PATH. Run from the install script with:
#   VEKK_ENTRY_TEMPLATE  the entry's template (resources/desktop-entry.desktop.in)
#   VEKK_ENTRY_DIR       a folder in which the entry is written before it is installed
#   VEKK_PRODUCT_NAME, VEKK_IDENTIFIER, VEKK_BINARY, VEKK_BINDIR, VEKK_DATADIR

set(program "${VEKK_BINDIR}/${VEKK_BINARY}")
if(NOT IS_ABSOLUTE "${program}")
  set(program "${CMAKE_INSTALL_PREFIX}/${program}")
endif()
cmake_path(NORMAL_PATH program)

# A desktop entry cannot name a path with a control character.
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(FIND "${program}" "${control}" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "A desktop entry cannot name the program's path: ${program}")
  endif()
endforeach()

# The Exec key's quoting: an argument with a reserved character goes in double quotes, inside
# which ", `, $ and \ take a backslash. A field code's % is doubled. Then the key's value is a
# string, whose own escape doubles every backslash.
set(exec "${program}")
if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" VEKK_EXEC "${exec}")

# A folder of this install's own, so that two installs from one build never share the file.
string(RANDOM LENGTH 12 scratch)
set(scratch "${VEKK_ENTRY_DIR}/${scratch}")
configure_file("${VEKK_ENTRY_TEMPLATE}" "${scratch}/${VEKK_IDENTIFIER}.desktop" @ONLY)
set(destination "${VEKK_DATADIR}")
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()
file(INSTALL DESTINATION "${destination}/applications" TYPE FILE
     FILES "${scratch}/${VEKK_IDENTIFIER}.desktop")
file(REMOVE_RECURSE "${scratch}")
