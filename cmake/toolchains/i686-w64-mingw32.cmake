# Cross build of the 32-bit Windows DLL with mingw-w64, tested under Wine.
#
#   cmake -S . -B build/win32 --toolchain cmake/toolchains/i686-w64-mingw32.cmake
set(KAVRO_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)

# Single precision has to be single precision. x87 code keeps products in
# extended precision, so the fftscale trip from thousandths to float and back
# truncates a product the device never computes and loses 906 of the 65536
# values. SSE2 arithmetic rounds every step to single precision, as the
# device and the 64-bit builds do; the whole build uses it, so the tests work
# out their expected values the same way.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The host applications are 32-bit x86; the test programs run in a 32-bit
# Wine prefix.
set(KAVRO_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
