# Cross build of the 64-bit Windows DLL with mingw-w64, for hosts that run as
# 64-bit processes (a .NET host on 64-bit Windows is one unless it is told to
# run as 32-bit). Tested under 64-bit Wine.
#
#   cmake -S . -B build/win64 --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake
#
# The -posix compilers are the ones with the POSIX thread model: the default
# (win32 thread model) libstdc++ has no std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KAVRO_MINGW_TRIPLE x86_64-w64-mingw32)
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

# The test programs run in a 64-bit Wine prefix of the build tree's own: a
# prefix made by a 32-bit Wine refuses 64-bit programs ("Bad EXE format").
set(KAVRO_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/../KavroWine.cmake)
