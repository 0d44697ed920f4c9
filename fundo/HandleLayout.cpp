// fundo/HandleLayout.cpp - growing or shrinking a handle's data block where it
// lies (the layout itself is inline in fundo/internal/MemoryLayout.h).
#include <malloc.h>

#include <atomic>

#include "fundo/GuardBytes.h"
#include "fundo/internal/MemoryLayout.h"

namespace fundo_internal {

std::atomic<bool> gInPlaceResizeAllowed{true};

bool ResizeInPlace(void *block, size_t newSize) {
  return InPlaceResizeAllowed() && block && malloc_usable_size(block) >= newSize;
}

void SetInPlaceResizeAllowed(bool allowed) { gInPlaceResizeAllowed.store(allowed); }

}  // namespace fundo_internal
