# Checks KAVRO_USBinterface.dll as a file, the way a host developer inspects
# it with objdump -p. EXPORT_LIST is the build's exports/exports.txt,
# generated from the library's one list of its exports: "ordinal name" for
# each, the name as the DLL's export table spells it (decorated standard-call
# names on 32-bit Windows, plain names on 64-bit).
#
#   cmake -DCHECK=exports -DDLL=<dll> -DOBJDUMP=<objdump> -DEXPORT_LIST=<exports.txt> -P check_dll.cmake
#     exactly the listed exports, each under its name at its ordinal, and
#     the module's own name in the export directory
#   cmake -DCHECK=imports -DDLL=<dll> -DOBJDUMP=<objdump> -P check_dll.cmake
#     imports from Windows system DLLs only: a host ships nothing beside it
#   cmake -DCHECK=developer_files -DDLL=<dll> -DNM=<nm> -DEXPORT_LIST=<exports.txt>
#         -DHEADER=<header> -DDEF_FILE=<def> -P check_dll.cmake
#     beside the DLL: the header and the module-definition file the build
#     used, and an import library that defines the listed imports
cmake_minimum_required(VERSION 3.25)

# "ordinal:name" for each export; hosts bind these, none may ever move.
set(expected_exports)
set(exported_names)
if(CHECK STREQUAL "exports" OR CHECK STREQUAL "developer_files")
  file(STRINGS "${EXPORT_LIST}" listed)
  foreach(entry IN LISTS listed)
    if(NOT entry MATCHES "^([0-9]+) (.+)$")
      message(FATAL_ERROR "${EXPORT_LIST}: not \"ordinal name\": ${entry}")
    endif()
    list(APPEND expected_exports "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    list(APPEND exported_names "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT exported_names)
    message(FATAL_ERROR "no exports listed in '${EXPORT_LIST}'")
  endif()
endif()

function(run_objdump out)
  execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "exports")
  run_objdump(dump)
  string(REGEX MATCH "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)" module_name "${dump}")
  if(NOT CMAKE_MATCH_1 STREQUAL "KAVRO_USBinterface.dll")
    message(FATAL_ERROR "the export directory names the module '${CMAKE_MATCH_1}', not KAVRO_USBinterface.dll")
  endif()
  string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" ignored "${dump}")
  set(base "${CMAKE_MATCH_1}")
  if(base STREQUAL "")
    message(FATAL_ERROR "no export table in ${DLL}")
  endif()

  # Every address the table exports, named or not: one per listed export,
  # from ordinal 1.
  string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" address_entries "${dump}")
  list(LENGTH address_entries address_count)

  # The names, each with its ordinal. Older objdump prints the unbiased
  # ordinal ("[   0] _GetData@8"), newer ones the biased one beside it
  # ("[   0] +base[   1]  0000 _GetData@8").
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)" ignored "${dump}")
  string(REGEX MATCHALL "[^\n]+" name_lines "${CMAKE_MATCH_1}")
  set(found)
  foreach(line IN LISTS name_lines)
    if(line MATCHES "^[ \t]*\\[ *([0-9]+)\\] \\+base\\[ *([0-9]+)\\] +[0-9a-fA-F]+ (.+)$")
      list(APPEND found "${CMAKE_MATCH_2}:${CMAKE_MATCH_3}")
    elseif(line MATCHES "^[ \t]*\\[ *([0-9]+)\\] (.+)$")
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      list(APPEND found "${ordinal}:${CMAKE_MATCH_2}")
    else()
      break()
    endif()
  endforeach()

  set(expected ${expected_exports})
  list(LENGTH expected expected_count)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n    " found_text "${found}")
    string(REPLACE ";" "\n    " expected_text "${expected}")
    message(FATAL_ERROR "exported names differ (ordinal:name)\n  found\n    ${found_text}\n"
                        "  expected\n    ${expected_text}")
  endif()
  if(NOT base EQUAL 1 OR NOT address_count EQUAL expected_count)
    message(FATAL_ERROR "the export table has ${address_count} entries from ordinal ${base}; "
                        "expected ${expected_count} from ordinal 1")
  endif()
  message(STATUS "exports: ${found}")

elseif(CHECK STREQUAL "imports")
  run_objdump(dump)
  string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
  set(imports)
  set(foreign)
  foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
    string(TOLOWER "${name}" lower)
    list(APPEND imports "${name}")
    # Present on every Windows the hosts run on. A mingw-w64 runtime DLL
    # (libgcc_s_*, libstdc++-6, libwinpthread-1) would have to be shipped
    # beside the library, and a host would fail to load it without.
    if(NOT lower MATCHES "^(kernel32|msvcrt|ntdll|user32|advapi32|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
      list(APPEND foreign "${name}")
    endif()
  endforeach()
  if(NOT imports)
    message(FATAL_ERROR "no import table found in ${DLL}")
  endif()
  if(foreign)
    message(FATAL_ERROR "the DLL needs DLLs that are not part of Windows: ${foreign}")
  endif()
  message(STATUS "imports: ${imports}")

elseif(CHECK STREQUAL "developer_files")
  get_filename_component(dll_dir "${DLL}" DIRECTORY)
  foreach(source IN ITEMS "${HEADER}" "${DEF_FILE}")
    get_filename_component(name "${source}" NAME)
    if(NOT EXISTS "${dll_dir}/${name}")
      message(FATAL_ERROR "${name} is missing beside the DLL")
    endif()
    file(SHA256 "${source}" source_hash)
    file(SHA256 "${dll_dir}/${name}" copy_hash)
    if(NOT source_hash STREQUAL copy_hash)
      message(FATAL_ERROR "${dll_dir}/${name} differs from ${source}")
    endif()
  endforeach()

  set(import_library "${dll_dir}/KAVRO_USBinterface.lib")
  if(NOT EXISTS "${import_library}")
    message(FATAL_ERROR "KAVRO_USBinterface.lib is missing beside the DLL")
  endif()
  execute_process(COMMAND ${NM} --defined-only ${import_library} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${import_library}")
  endif()
  # A host compiled with the header's dllimport refers to the import slot
  # __imp_<symbol>; one compiled without it calls <symbol> itself. The
  # 32-bit C symbol of a standard-call function is its decorated name.
  string(REGEX MATCHALL "[^\n]+" symbol_lines "${symbols}")
  set(slots)
  set(thunks)
  foreach(line IN LISTS symbol_lines)
    if(line MATCHES "^[0-9a-fA-F]+ I __imp_(.+)$")
      list(APPEND slots "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[0-9a-fA-F]+ T (.+)$")
      list(APPEND thunks "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(expected ${exported_names})
  list(SORT expected)
  list(SORT slots)
  list(SORT thunks)
  if(NOT slots STREQUAL expected OR NOT thunks STREQUAL expected)
    message(FATAL_ERROR "KAVRO_USBinterface.lib defines\n  imports ${slots}\n  functions ${thunks}\n"
                        "expected both to be ${expected}")
  endif()
  # dlltool names its internal symbols after the output path it was given.
  string(MAKE_C_IDENTIFIER "${dll_dir}" build_path_symbol)
  string(FIND "${symbols}" "${build_path_symbol}" build_path_at)
  if(NOT build_path_at EQUAL -1)
    message(FATAL_ERROR "KAVRO_USBinterface.lib carries the build folder in its symbols:\n${symbols}")
  endif()
  message(STATUS "import library: ${slots}")

else()
  message(FATAL_ERROR "check_dll.cmake: CHECK must be exports, imports or developer_files")
endif()
