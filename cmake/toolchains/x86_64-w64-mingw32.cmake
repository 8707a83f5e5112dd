# Cross build of the 64-bit Windows DLL with mingw-w64, for hosts that run as
# 64-bit processes (a .NET host on 64-bit Windows is one unless it is told to
# run as 32-bit). Tested under 64-bit Wine.
#
#   cmake -S . -B build/win64 --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake
set(KAVRO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# The test programs run in a 64-bit Wine prefix: a prefix made by a 32-bit
# Wine refuses 64-bit programs ("Bad EXE format").
set(KAVRO_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
