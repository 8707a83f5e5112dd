#include "heap_watch.h"

#include <algorithm>
#include <cstdint>

#include "fuzz_host.h"

// The sanitizers' allocation interface, declared here because GCC, unlike
// clang, installs no header for it; both runtimes provide it.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_allocate)(const volatile void*, std::size_t),
                                              void (*on_free)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}

namespace fuzz_host {

namespace {

bool watching = false;
// Signed: a block allocated before the watch and freed during it counts
// against the held bytes, which can only make the peak smaller than what
// the reader allocated.
std::int64_t held = 0;
std::int64_t most_held = 0;

void on_allocate(const volatile void* /*block*/, std::size_t size) {
  if (!watching) return;
  held += static_cast<std::int64_t>(size);
  most_held = std::max(most_held, held);
}

void on_free(const volatile void* block) {
  if (!watching || block == nullptr) return;
  held -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
}

void install_hooks() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_allocate, on_free) != 0;
  check(installed, "the sanitizer took no allocation hooks");
}

}  // namespace

HeapWatch::HeapWatch() {
  install_hooks();
  check(!watching, "only one heap watch at a time");
  held = 0;
  most_held = 0;
  watching = true;
}

HeapWatch::~HeapWatch() { watching = false; }

std::size_t HeapWatch::peak() const { return static_cast<std::size_t>(most_held); }

}  // namespace fuzz_host
