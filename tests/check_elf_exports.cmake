# Checks the shared library's dynamic symbol table: exactly the exports of
# the build's list (exports/exports.txt, generated from the library's one
# list of them) under their plain names, and no GNU unique symbol (which
# would keep the library in memory after dlclose).
#   cmake -DLIBRARY=<path> -DEXPORT_LIST=<exports.txt> -DNM=<nm> -DREADELF=<readelf> -P check_elf_exports.cmake
file(STRINGS "${EXPORT_LIST}" listed)
set(expected)
foreach(entry IN LISTS listed)
  string(REGEX REPLACE "^[0-9]+ " "" name "${entry}")
  list(APPEND expected "${name}")
endforeach()
if(NOT expected)
  message(FATAL_ERROR "no exports listed in '${EXPORT_LIST}'")
endif()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE nm_output RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${nm_output}")
set(defined)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+" name "${line}")
  list(APPEND defined ${name})
endforeach()
list(SORT defined)
list(SORT expected)
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  got      ${defined}\n  expected ${expected}")
endif()

execute_process(COMMAND ${READELF} -sW ${LIBRARY} OUTPUT_VARIABLE symbols)
if(symbols MATCHES "UNIQUE")
  message(FATAL_ERROR "GNU unique symbols make the library impossible to unload")
endif()
message(STATUS "exports: ${defined}")
