// Entry code for ELF platforms, standing in for the loader's calls into a
// Windows module: the same application lifecycle runs on every platform.
#include <cstdlib>

#include "boundary/application.h"

namespace {

// Runs before the runtime destroys the application object, as the loader's
// detach does on Windows.
void on_module_unload() { kavro::module_detach(); }

// Priority 300 runs after the application object (priority 200) has been
// constructed. An ELF load cannot be refused from here; initialisation
// always succeeds, so there is nothing to refuse.
//
// The unload handler is registered here rather than as a destructor: a
// process that exits without dlclose runs its exit handlers, the object's
// destructor among them, before any destructor function, so exit handling
// would run on a destroyed object. Exit handlers run in reverse order of
// registration, at exit and at dlclose alike, and this one is registered
// after the object's.
__attribute__((constructor(300))) void on_module_load() {
  static_cast<void>(kavro::module_attach());
  static_cast<void>(std::atexit(on_module_unload));
}

}  // namespace
