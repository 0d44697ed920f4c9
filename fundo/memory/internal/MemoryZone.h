// fundo/memory/internal/MemoryZone.h - the memory manager's inner operations: the
// handle operations with their selective flag (buffer cache), the zone's
// counters and the out-of-memory notifier.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/memory/internal/MemoryLayout.h"

namespace fundo_internal {

class BufferCache;

// A placement given keeps the data there instead of the size's own.
UHandle NewHandleEx(uint32_t size, bool clear, bool selective, Placement const *placement = nullptr);
MgErr DisposeHandleEx(UHandle handle, bool selective);
// Reports a bad handle at level 4 (the process ends).
FUNDO_NODISCARD MgErr ResizeHandleEx(UHandle handle, uint32_t size, bool clear, bool selective,
                     Placement const *placement = nullptr);

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
// Test seam: sends every resize the general way, so tests can hold what the
// straight way makes against it.
void ForceGeneralResize(bool forced);
#endif

// Called with the size that could not be had; cleared at memory-manager stop.
using OutOfMemoryNotifier = void (*)(uint32_t size);
void SetOutOfMemoryNotifier(OutOfMemoryNotifier notifier);

// Master-pointer blocks hold this many slots after their link word.
constexpr uint32_t kMasterPointersPerBlock = 10000;
constexpr uint32_t kMasterBlockBytes = (1 + kMasterPointersPerBlock) * sizeof(void *);  // 80008
constexpr int32_t kMasterBlocksAtStart = 5;
// A thread's stack of the master pointers it disposed: past the limit all
// but the kept ones go back to the zone. A thread that stops making handles
// keeps at most one block's worth from the others.
constexpr int32_t kSlotCacheLimit = static_cast<int32_t>(kMasterPointersPerBlock);
constexpr int32_t kSlotCacheKeep = kSlotCacheLimit / 2;

struct ZoneCounters {
  int32_t blocks;
  int32_t freeMasterPointers;
  int32_t handlesAllocated;
  int32_t blockAllocations;
  int32_t resizeRequests;
  int32_t resizeMoves;
};
// false while the memory manager does not run.
bool ReadZoneCounters(ZoneCounters *out);

// Test seam: publishes an empty block set (the zone keeps its blocks), as if
// a block had been made without its set, so membership falls back to the
// walk of the block list.
void PublishEmptyBlockSetForTests();

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
// Test seam: keeps disposed master pointers and blocks apart, as on the way
// that makes no pairs (pairs already made are still taken).
void ForceNoPairs(bool forced);
#endif

// The running memory manager's buffer cache, or NULL.
BufferCache *CurrentBufferCache();

}  // namespace fundo_internal
