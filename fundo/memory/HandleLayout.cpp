// fundo/memory/HandleLayout.cpp - growing or shrinking a handle's data block where it
// lies (the layout itself is inline in fundo/memory/internal/MemoryLayout.h).
#include <malloc.h>

#include "fundo/memory/GuardBytes.h"
#include "fundo/memory/internal/MemoryLayout.h"

namespace fundo_internal {

constinit oslayer::seam::ForceSwitch gForceNewBlockOnResize;

bool ResizeInPlace(void *block, size_t newSize) {
  return InPlaceResizeAllowed() && block && malloc_usable_size(block) >= newSize;
}

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
void ForceNewBlockOnResize(bool forced) { gForceNewBlockOnResize.set(forced); }
#endif

}  // namespace fundo_internal
