# Checks what the build made, as a file, the way an attacker or a packager
# inspects it (readelf, objdump, nm).
#
#   cmake -DCHECK=run_paths -DTREE=<build tree> -DREADELF=<readelf> -P check_built_files.cmake
#     no run path of any ELF file in the tree has an empty entry or one
#     relative to the current folder: the loader would look for libraries
#     wherever the program is started (cmake/KavroRunPath.cmake)
#   cmake -DCHECK=elf -DLIBRARY=<so> -DPROGRAMS=<a|b|...> -DREADELF=<readelf> -DOBJDUMP=<objdump>
#         -DFORTIFIED=<0|1> -DCF_PROTECTION=<0|1> -P check_built_files.cmake
#     the library and each program: full RELRO and BIND_NOW, the stack
#     protector, _FORTIFY_SOURCE's checked calls when FORTIFIED, and CET's
#     branch markers when CF_PROTECTION (cmake/KavroHardening.cmake)
#   cmake -DCHECK=pe -DFILES=<dll|exe|...> -DOBJDUMP=<objdump> -DNM=<nm> -DFORTIFIED=<0|1>
#         -DGUARD_CF=<0|1> -DWORK=<folder> -P check_built_files.cmake
#     each Windows binary: ASLR (64-bit: high entropy) and DEP, the stack
#     protector and _FORTIFY_SOURCE's checks linked in, and Control Flow
#     Guard when GUARD_CF (the compiler has -mguard=cf); the run says what
#     the toolchain could not give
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
    # Links (the library's names, the tests' own) lead to files listed
    # anyway. The tests' work folders hold what tests write, not what the
    # build made, and change under a parallel run.
    file(RELATIVE_PATH relative "${TREE}" "${file}")
    if(IS_SYMLINK "${file}" OR file MATCHES "\\.(o|a|obj)$" OR relative MATCHES "(^|/)tests/([^/]+/)*work/"
       OR NOT EXISTS "${file}")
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

elseif(CHECK STREQUAL "elf")
  string(REPLACE "|" ";" programs "${PROGRAMS}")
  foreach(file IN ITEMS "${LIBRARY}" ${programs})
    run(segments ${READELF} -lW "${file}")
    run(dynamic ${READELF} -dW "${file}")
    run(symbols ${READELF} --dyn-syms -W "${file}")
    if(NOT segments MATCHES "GNU_RELRO")
      fail("${file}" "no GNU_RELRO segment (-z relro)")
    endif()
    if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
      fail("${file}" "not BIND_NOW (-z now): its relocation tables stay writable")
    endif()
    if(NOT symbols MATCHES " UND __stack_chk_fail")
      fail("${file}" "calls no __stack_chk_fail (-fstack-protector-strong)")
    endif()
    if(FORTIFIED AND NOT symbols MATCHES " UND __[a-z0-9_]+_chk[@ \n]")
      fail("${file}" "calls no checked function such as __memcpy_chk (-D_FORTIFY_SOURCE=2)")
    endif()
    if(CF_PROTECTION)
      # A function reached through a pointer (an export, main) begins with
      # its landing pad. The property note that would let the kernel enforce
      # it is dropped by the linker wherever the C library's own start files
      # lack it, as Debian's do, so the code is read instead.
      if(file STREQUAL LIBRARY)
        set(entry GetData)
      else()
        set(entry main)
      endif()
      run(code ${OBJDUMP} -d --disassemble=${entry} "${file}")
      if(NOT code MATCHES "<${entry}>:\n[^\n]*endbr(64|32)")
        fail("${file}" "${entry} does not begin with endbr (-fcf-protection)")
      endif()
    endif()
  endforeach()
  list(LENGTH programs program_count)
  message(STATUS "the library and ${program_count} programs checked")

elseif(CHECK STREQUAL "pe")
  string(REPLACE "|" ";" files "${FILES}")
  foreach(file IN LISTS files)
    run(headers ${OBJDUMP} -p "${file}")
    run(symbols ${NM} "${file}")
    foreach(flag IN ITEMS DYNAMIC_BASE NX_COMPAT)
      if(NOT headers MATCHES "\n[ \t]+${flag}\n")
        fail("${file}" "no ${flag} in its DllCharacteristics")
      endif()
    endforeach()
    if(headers MATCHES "\nMagic[ \t]+020b" AND NOT headers MATCHES "\n[ \t]+HIGH_ENTROPY_VA\n")
      fail("${file}" "a 64-bit binary without HIGH_ENTROPY_VA")
    endif()
    if(GUARD_CF AND NOT headers MATCHES "\n[ \t]+GUARD_CF\n")
      fail("${file}" "no GUARD_CF in its DllCharacteristics (-mguard=cf)")
    endif()
    if(NOT headers MATCHES "\nMagic[ \t]+020b")
      set(thirty_two_bit ON)
    endif()
    # libssp comes along with _FORTIFY_SOURCE's checks too, so its
    # __stack_chk_fail alone proves nothing: a function of the file's own
    # must call it. (32-bit Windows names C functions with a leading
    # underscore.)
    get_filename_component(name "${file}" NAME)
    set(code "${WORK}/${name}.code")
    execute_process(COMMAND ${OBJDUMP} -d "${file}" OUTPUT_FILE "${code}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${OBJDUMP} -d ${file} failed")
    endif()
    file(STRINGS "${code}" calls REGEX "^[0-9a-f]+ <|call.*<_?__stack_chk_fail>")
    file(REMOVE "${code}")
    set(function "")
    set(guarded "")
    foreach(line IN LISTS calls)
      if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
        set(function "${CMAKE_MATCH_1}")
      elseif(NOT function MATCHES "stack_chk")
        set(guarded "${function}")
        break()
      endif()
    endforeach()
    if(guarded STREQUAL "")
      fail("${file}" "no function calls __stack_chk_fail (-fstack-protector-strong)")
    endif()
    if(FORTIFIED AND NOT symbols MATCHES " _?__[a-z0-9_]+_chk\n")
      fail("${file}" "has no checked function such as __memcpy_chk linked in (-D_FORTIFY_SOURCE=2)")
    endif()
  endforeach()
  list(LENGTH files file_count)
  message(STATUS "${file_count} Windows binaries checked")
  # Said on every run, so that the log of a Windows build shows it.
  if(NOT GUARD_CF)
    message(STATUS "not given: Control Flow Guard, for this compiler has no -mguard=cf (mingw-w64 GCC)")
  endif()
  if(thirty_two_bit)
    message(STATUS "not given: a SafeSEH table, which GNU ld never writes for 32-bit Windows")
  endif()

else()
  message(FATAL_ERROR "CHECK must be run_paths, elf or pe, not '${CHECK}'")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
