// Entry code of the Windows DLL. By the time the loader calls DllMain for the
// process attach, mingw-w64's runtime has already constructed the static
// objects (the application object among them), and it destroys them only
// after DllMain has returned from the process detach: the same order in
// which the framework's own module shell starts and stops an application.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "boundary/application.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // FALSE makes LoadLibrary fail, so a host never sees a half-started
      // library.
      return kavro::module_attach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      kavro::module_detach();
      return TRUE;
    default:
      // The library keeps no per-thread state.
      return TRUE;
  }
}
