# Checks what the build made, as a file, the way an attacker or a packager
# inspects it (readelf).
#
#   cmake -DCHECK=run_paths -DTREE=<build tree> -DREADELF=<readelf> -P check_built_files.cmake
#     no run path of any ELF file in the tree has an empty entry or one
#     relative to the current folder: the loader would look for libraries
#     wherever the program is started (cmake/KavroRunPath.cmake)
cmake_minimum_required(VERSION 3.25)

set(failures)
macro(fail file what)
  list(APPEND failures "${file}: ${what}")
endmacro()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed: ${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "run_paths")
  file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${TREE}/*")
  set(checked 0)
  foreach(file IN LISTS candidates)
    # Links (the library's names, the tests' own) lead to files listed anyway.
    if(IS_SYMLINK "${file}" OR file MATCHES "\\.(o|a|obj)$")
      continue()
    endif()
    # Nothing shorter than an ELF header is read: a FIFO a failed test left
    # in its folder would never answer.
    file(SIZE "${file}" size)
    if(size LESS 64)
      continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    run(dynamic ${READELF} -dW "${file}")
    string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${dynamic}")
    foreach(path IN LISTS paths)
      string(REGEX REPLACE "^[^[]*\\[(.*)\\][ \t]*$" "\\1" entries "${path}")
      if(entries STREQUAL "" OR entries MATCHES "^:|:$|::")
        fail("${file}" "an empty entry in its run path [${entries}], which the loader reads as the current folder")
      endif()
      string(REPLACE ":" ";" entries "${entries}")
      foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "^(/|\\$ORIGIN)")
          fail("${file}" "run path entry '${entry}' is relative to the current folder")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(checked EQUAL 0)
    message(FATAL_ERROR "no ELF file under ${TREE}")
  endif()
  message(STATUS "run paths of ${checked} ELF files checked")

else()
  message(FATAL_ERROR "CHECK must be run_paths, not '${CHECK}'")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
