// The heap a reader holds while it works, measured through the
// sanitizer's allocation hooks: the bytes allocated and not yet freed
// since watching began, and the most of them at any moment.
#pragma once

#include <cstddef>

namespace fuzz_host {

class HeapWatch {
 public:
  HeapWatch();  // starts watching; one at a time
  ~HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;

  // The most bytes held at once since the watch began.
  std::size_t peak() const;
};

}  // namespace fuzz_host
