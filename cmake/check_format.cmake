# Checks every tracked C and C++ source against .clang-format without
# changing a file: clang-format names each place that differs, and any such
# place fails the check. The lint preset's `format` test runs it:
#
#   cmake -DSOURCE_DIR=<checkout> -DCLANG_FORMAT=clang-format-14 -P cmake/check_format.cmake
#
# The files are the ones git tracks, read when the check runs, so a new
# source is checked from its first commit and build trees never are.
foreach(variable SOURCE_DIR CLANG_FORMAT GIT)
  if(NOT ${variable})
    message(FATAL_ERROR "check_format.cmake: set ${variable}")
  endif()
endforeach()

execute_process(
  COMMAND ${GIT} -C ${SOURCE_DIR} ls-files -- *.c *.cpp *.h
  OUTPUT_VARIABLE sources
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR sources STREQUAL "")
  message(FATAL_ERROR "check_format.cmake: git lists no sources in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" sources "${sources}")
list(LENGTH sources checked)

execute_process(
  COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  ERROR_VARIABLE findings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  # One "file:line:column: error:" line per place that differs.
  string(REGEX MATCHALL "[^\n]+: error: [^\n]+" places "${findings}")
  set(files)
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${place}")
    list(APPEND files ${file})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(LENGTH places place_count)
  list(LENGTH files file_count)
  list(JOIN files "\n  " file_list)
  message(FATAL_ERROR "${findings}\n${place_count} places in ${file_count} of ${checked} sources differ from "
                      ".clang-format:\n  ${file_list}\nclang-format -i on them gives the layout.")
endif()
message(STATUS "${checked} sources laid out as .clang-format says")
