# Run by CTest when it starts (see vekk_add_unit_tests in UnitTests.cmake): lists the cases of
# one test executable and adds its CTest tests, one per suite, or one per case for the suites
# that need a process of their own. The list is kept beside the executable and made again only
# when the executable or the registration is newer than it; a listing that failed is not kept.

# CTest reads this file without the project's policies.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

function(vekk_unit_bracket out text)
  # A bracket argument long enough that the text cannot close it.
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

# Lists the cases and writes their tests. Sets `tests_file` to the file to include, and
# `listing_failed` when that file is a one-off to be removed after use.
function(vekk_unit_write_tests)
  execute_process(COMMAND "${VEKK_UNIT_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${VEKK_UNIT_WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
  set(properties "")
  foreach(item IN LISTS VEKK_UNIT_PROPERTIES)
    vekk_unit_bracket(quoted "${item}")
    string(APPEND properties " ${quoted}")
  endforeach()
  vekk_unit_bracket(quoted_dir "${VEKK_UNIT_WORKING_DIRECTORY}")
  vekk_unit_bracket(quoted_exe "${VEKK_UNIT_EXECUTABLE}")
  set(content "# Generated from `${VEKK_UNIT_TARGET} --gtest_list_tests`.\n")
  if(NOT status EQUAL 0)
    # The executable cannot list its cases: one test that runs it shows why.
    string(APPEND content "add_test(${VEKK_UNIT_TARGET}_NOT_LISTED ${quoted_exe} --gtest_list_tests)\n"
                          "set_tests_properties(${VEKK_UNIT_TARGET}_NOT_LISTED PROPERTIES"
                          " WORKING_DIRECTORY ${quoted_dir}${properties})\n")
  else()
    # A suite line ends in "." (a comment may follow, as for typed suites); its cases follow
    # indented by two spaces.
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE " *#.*$" "" line "${line}")
      if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        if(NOT suite IN_LIST VEKK_UNIT_ISOLATED)
          vekk_unit_add(content "${suite}" "${suite}.*" "${suite}")
        endif()
      elseif(line MATCHES "^  ([^ ]+)$" AND suite IN_LIST VEKK_UNIT_ISOLATED)
        vekk_unit_add(content "${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}"
                      "${suite}.${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  # Written under another name and renamed, so that a CTest started beside this one never reads
  # half a list.
  string(RANDOM LENGTH 8 tag)
  file(WRITE "${VEKK_UNIT_TESTS_FILE}.${tag}" "${content}")
  if(status EQUAL 0)
    file(RENAME "${VEKK_UNIT_TESTS_FILE}.${tag}" "${VEKK_UNIT_TESTS_FILE}")
    set(tests_file "${VEKK_UNIT_TESTS_FILE}" PARENT_SCOPE)
  else()
    set(tests_file "${VEKK_UNIT_TESTS_FILE}.${tag}" PARENT_SCOPE)
    set(listing_failed TRUE PARENT_SCOPE)
  endif()
endfunction()

# Appends to `content` a test `name` that runs the cases `filter` selects. A disabled suite or
# case stays listed as disabled, as GoogleTest itself skips it.
macro(vekk_unit_add content name filter what)
  vekk_unit_bracket(quoted_name "${name}")
  vekk_unit_bracket(quoted_filter "--gtest_filter=${filter}")
  string(APPEND ${content} "add_test(${quoted_name} ${quoted_exe} ${quoted_filter})\n"
                           "set_tests_properties(${quoted_name} PROPERTIES"
                           " WORKING_DIRECTORY ${quoted_dir}${properties})\n")
  if("${what}" MATCHES "(^|\\.)DISABLED_")
    string(APPEND ${content} "set_tests_properties(${quoted_name} PROPERTIES DISABLED TRUE)\n")
  endif()
endmacro()

if(NOT EXISTS "${VEKK_UNIT_EXECUTABLE}")
  # A test that cannot run, under the same labels, so that a filtered run reports it too.
  add_test(${VEKK_UNIT_TARGET}_NOT_BUILT ${VEKK_UNIT_TARGET}_NOT_BUILT)
  set_tests_properties(${VEKK_UNIT_TARGET}_NOT_BUILT PROPERTIES ${VEKK_UNIT_PROPERTIES})
else()
  set(tests_file "${VEKK_UNIT_TESTS_FILE}")
  set(listing_failed FALSE)
  if(NOT EXISTS "${VEKK_UNIT_TESTS_FILE}"
     OR "${VEKK_UNIT_EXECUTABLE}" IS_NEWER_THAN "${VEKK_UNIT_TESTS_FILE}"
     OR "${VEKK_UNIT_INCLUDE_FILE}" IS_NEWER_THAN "${VEKK_UNIT_TESTS_FILE}"
     OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${VEKK_UNIT_TESTS_FILE}")
    vekk_unit_write_tests()
  endif()
  include("${tests_file}")
  if(listing_failed)
    file(REMOVE "${tests_file}")
  endif()
endif()
cmake_policy(POP)
