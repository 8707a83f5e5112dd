// Entry code for ELF platforms, standing in for the loader's calls into a
// Windows module: the same application lifecycle runs on every platform.
#include "boundary/application.h"

namespace {

// Priority 300 runs after the application object (priority 200) has been
// constructed. An ELF load cannot be refused from here; initialisation
// always succeeds, so there is nothing to refuse.
__attribute__((constructor(300))) void on_module_load() { static_cast<void>(kavro::module_attach()); }

// Runs before the runtime destroys the application object, as the loader's
// detach does on Windows.
__attribute__((destructor(300))) void on_module_unload() { kavro::module_detach(); }

}  // namespace
