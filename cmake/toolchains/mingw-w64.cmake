# What the two mingw-w64 toolchain files share. Each sets KAVRO_MINGW_TRIPLE,
# CMAKE_SYSTEM_PROCESSOR and KAVRO_WINE_ARCH, then includes this file.
#
# The -posix compilers are the ones with the POSIX thread model: the default
# (win32 thread model) libstdc++ has no std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KAVRO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVRO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVRO_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KAVRO_MINGW_TRIPLE}-objdump)
set(CMAKE_DLLTOOL ${KAVRO_MINGW_TRIPLE}-dlltool)

# Headers and libraries come from the mingw-w64 sysroot only: the build
# machine's /usr/include belongs to glibc and must never reach this compiler.
# Programs (objdump, dlltool, wine) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVRO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
include(${CMAKE_CURRENT_LIST_DIR}/../KavroCrossHeaders.cmake)

# Every program of this build (tests, example hosts, tools) is linked
# statically, so it runs under Wine or on Windows with no mingw-w64 runtime
# DLL beside it; the DLL itself links its runtime in the same way.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The test programs run in a Wine prefix of the build tree's own.
include(${CMAKE_CURRENT_LIST_DIR}/../KavroWine.cmake)
