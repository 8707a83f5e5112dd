// <windows.h> as the native hosts include it: without its rarely used parts, and
// without the min and max macros that would break std::min and std::max.
// Either may already be defined by the compiler's own headers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
