// A stand-in for the application object behind the DLL's real entry code
// (module_entry_windows.cpp), built into small test DLLs, so that a host can
// watch what the entry code runs and in which order, and what a refused
// instance initialisation does to LoadLibrary.
//
// Every step is appended to the process's environment variable
// KAVRO_MODULE_EVENTS, which outlives the DLL and so still shows what ran
// while it was being unloaded.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "boundary/application.h"

#ifndef KAVRO_STUB_ATTACH_RESULT
#error "KAVRO_STUB_ATTACH_RESULT is what the stub's instance initialisation reports"
#endif

namespace {

void note(const char* event) {
  char events[512] = "";
  const DWORD length = GetEnvironmentVariableA("KAVRO_MODULE_EVENTS", events, sizeof events);
  if (length >= sizeof events) return;
  if (length > 0) std::strncat(events, " ", sizeof events - std::strlen(events) - 1);
  std::strncat(events, event, sizeof events - std::strlen(events) - 1);
  SetEnvironmentVariableA("KAVRO_MODULE_EVENTS", events);
}

// A static object like the application object: the runtime constructs it
// when the DLL is loaded and destroys it when the DLL is unloaded.
struct StaticObject {
  StaticObject() { note("construct"); }
  ~StaticObject() { note("destroy"); }
  StaticObject(const StaticObject&) = delete;
  StaticObject& operator=(const StaticObject&) = delete;
};
StaticObject the_object;

}  // namespace

namespace kavro {

bool module_attach() {
  note("attach");
  return KAVRO_STUB_ATTACH_RESULT;
}

void module_detach() { note("detach"); }

}  // namespace kavro
