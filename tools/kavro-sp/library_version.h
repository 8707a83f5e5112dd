// Which KAVRO_USBinterface the running tool has loaded. That need not be the
// one it was built with: on Linux the tool binds to the SONAME
// libKAVRO_USBinterface.so.1, behind which any 1.x may stand, and on Windows
// any KAVRO_USBinterface.dll found beside the program is taken.
#pragma once

#include <string>

namespace kavro_sp {

// The loaded library's version ("1.0.0.1"): on Windows from the DLL's
// version resource, elsewhere from the name of the file the loader mapped
// (libKAVRO_USBinterface.so.1.0.0.1, links followed). Empty when the
// library does not tell.
std::string loaded_library_version();

}  // namespace kavro_sp
