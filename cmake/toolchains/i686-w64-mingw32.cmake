# Cross build of the 32-bit Windows DLL with mingw-w64, tested under Wine.
#
#   cmake -S . -B build/win32 --toolchain cmake/toolchains/i686-w64-mingw32.cmake
#
# The -posix compilers are the ones with the POSIX thread model: the default
# (win32 thread model) libstdc++ has no std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KAVRO_MINGW_TRIPLE i686-w64-mingw32)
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

# Single precision has to be single precision. x87 code keeps products in
# extended precision, so the fftscale trip from thousandths to float and back
# truncates a product the device never computes and loses 906 of the 65536
# values. SSE2 arithmetic rounds every step to single precision, as the
# device and the 64-bit builds do; the whole build uses it, so the tests work
# out their expected values the same way.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The host applications are 32-bit x86; the test programs run under a 32-bit
# Wine prefix of the build tree's own (see KavroWine.cmake).
set(KAVRO_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/../KavroWine.cmake)
