# The compiler's and the linker's hardening, for everything the build makes:
# the shared library and every program. A host loads the library into its
# own process, and kavro-sp reads files and ports that nobody controls, so a
# fault in either should end the run rather than hand it over.
#
#   -fstack-protector-strong   a canary in every function with an array or
#                              an address-taken local (mingw-w64: libssp,
#                              linked statically like the rest)
#   -D_FORTIFY_SOURCE=2        the C library's checked memcpy, read, snprintf
#                              and kin where the compiler knows the buffer's
#                              size; it needs the optimiser (glibc warns at
#                              -O0), and a sanitizer build leaves the calls to
#                              the sanitizer, which checks them itself
#   -fcf-protection            indirect branch and return tracking (CET) where
#                              the compiler has it; ELF only
#   -z relro -z now            ELF: every relocation done at load, then the
#                              tables made read-only (full RELRO)
#
#   -mguard=cf                 Windows: Control Flow Guard, where the compiler
#                              has it (GCC 12's mingw-w64 has not)
#
# The test `hardening` (tests/check_built_files.cmake) reads the built files
# and fails when one of these is missing. What mingw-w64's GNU toolchain
# cannot give a Windows binary is said there and in the README: Control Flow
# Guard (until its GCC has -mguard=cf) and the 32-bit SafeSEH table, which
# GNU ld never writes.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)

set(KAVRO_HARDENED OFF)
set(KAVRO_FORTIFIED OFF)
set(KAVRO_CF_PROTECTION OFF)
set(KAVRO_CONTROL_FLOW_GUARD OFF)
# The browser's WebAssembly has none of these; it is its own sandbox.
if(EMSCRIPTEN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  return()
endif()
set(KAVRO_HARDENED ON)

add_compile_options(-fstack-protector-strong)
if(WIN32)
  # The driver links libssp for a program linked with the option.
  add_link_options(-fstack-protector-strong)
  check_cxx_compiler_flag(-mguard=cf kavro_compiler_has_control_flow_guard)
  if(kavro_compiler_has_control_flow_guard)
    set(KAVRO_CONTROL_FLOW_GUARD ON)
    add_compile_options(-mguard=cf)
    add_link_options(-mguard=cf)
  endif()
endif()

if(NOT KAVRO_SANITIZE AND NOT KAVRO_BUILD_FUZZERS)
  set(KAVRO_FORTIFIED ON)
  set(kavro_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  # Undefined first: some compilers define their own level.
  add_compile_options($<${kavro_optimised}:-U_FORTIFY_SOURCE> $<${kavro_optimised}:-D_FORTIFY_SOURCE=2>)
endif()

if(NOT WIN32)
  check_cxx_compiler_flag(-fcf-protection kavro_compiler_has_cf_protection)
  if(kavro_compiler_has_cf_protection)
    set(KAVRO_CF_PROTECTION ON)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
