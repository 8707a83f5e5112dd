// The DLL's entry code, driven by LoadLibrary and FreeLibrary: static
// objects exist before instance initialisation runs and are destroyed after
// exit handling, and an initialisation that fails makes the load fail, so a
// host never gets a handle to a half-started module.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::string module_events() {
  char events[512] = "";
  const DWORD length = GetEnvironmentVariableA("KAVRO_MODULE_EVENTS", events, sizeof events);
  return length < sizeof events ? std::string(events) : std::string("(too long)");
}

void clear_module_events() { SetEnvironmentVariableA("KAVRO_MODULE_EVENTS", nullptr); }

bool loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

TEST(ModuleShell, LoadRunsInitialisationAfterConstructionAndUnloadRunsExitHandlingBeforeDestruction) {
  constexpr char kName[] = "kavro_accepting_module.dll";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    clear_module_events();
    const HMODULE module = LoadLibraryA(kName);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed with error " << GetLastError();
    EXPECT_EQ(module_events(), "construct attach");
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(module_events(), "construct attach detach destroy");
    EXPECT_FALSE(loaded(kName));
  }
}

TEST(ModuleShell, FailedInitialisationFailsTheLoad) {
  constexpr char kName[] = "kavro_refusing_module.dll";
  clear_module_events();
  SetLastError(ERROR_SUCCESS);
  const HMODULE module = LoadLibraryA(kName);
  const DWORD error = GetLastError();
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_FALSE(loaded(kName)) << "the refused module stayed in memory";
  // A refused module is torn down as an unloaded one is: exit handling and
  // the runtime's destruction still run, so nothing of it is left behind.
  EXPECT_EQ(module_events(), "construct attach detach destroy");
  if (module != nullptr) FreeLibrary(module);
}

}  // namespace
