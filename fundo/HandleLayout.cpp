// fundo/HandleLayout.cpp - growing or shrinking a handle's data block where it
// lies (the layout itself is inline in fundo/internal/MemoryLayout.h).
#include <malloc.h>

#include <atomic>

#include "fundo/GuardBytes.h"
#include "fundo/internal/MemoryLayout.h"

namespace fundo_internal {

namespace {

std::atomic<bool> gInPlaceAllowed{true};

}  // namespace

bool ResizeInPlace(void *block, size_t newSize) {
  return gInPlaceAllowed.load(std::memory_order_relaxed) && block && malloc_usable_size(block) >= newSize;
}

void SetInPlaceResizeAllowed(bool allowed) { gInPlaceAllowed.store(allowed); }

bool InPlaceResizeAllowed() { return gInPlaceAllowed.load(std::memory_order_relaxed); }

}  // namespace fundo_internal
