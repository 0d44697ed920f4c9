// fundo/memory/StreamBlock.cpp - a data stream's growing block and its handover to a
// handle (see fundo/memory/StreamBlock.h).
#include "fundo/memory/internal/StreamBlock.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fundo/memory/internal/BlockClasses.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/ThreadCaches.h"
#include "fundo/memory/internal/ZoneState.h"

namespace fundo_internal {

namespace {

// The allocation of the handle AdoptDataBlock made last on this thread: a
// stream's block, which the thread's next stream takes back from the ring
// once that handle was disposed here (TakeBackStreamBlock). A stale value
// (the handle moved, or went elsewhere) matches no pair, or at worst some
// other large block of this thread, which is as good a block for a stream.
__attribute__((tls_model("initial-exec"))) constinit thread_local uint8_t *tStreamBlock = nullptr;

// The block a stream of this thread gave back, for the thread's next one:
// one block, kept up to this size; a larger one is freed.
constexpr uint32_t kKeptPlainBytes = 2u << 20;

struct SparePlain {
  uint8_t *block = nullptr;
  uint32_t size = 0;
  // The capacity of the last block this thread handed to a handle: the next
  // block starts there instead of growing through every size again.
  uint32_t handedOver = 0;
  // The placement offset of the last large handle this thread made: a
  // stream written again ends on the same, so its bytes are put where that
  // handle keeps its data.
  uint32_t offsetGuess = 8;
  bool gone = false;  // the thread is ending: blocks are freed, not kept
  ~SparePlain() {
    std::free(block);
    block = nullptr;
    gone = true;
  }
};
thread_local SparePlain tSparePlain;

// The bytes to allocate for a block of this capacity.
size_t PlainBytes(uint32_t capacity) { return capacity < kPhasedFrom ? capacity : PhasedBytesUpTo(capacity); }

uint32_t PlainLead(uint8_t const *block, uint32_t capacity) {
  if (capacity < kPhasedFrom) return 0;
  uint32_t lead;
  std::memcpy(&lead, block, sizeof lead);
  return lead;
}

// Where the bytes go in a block of this capacity just allocated.
uint32_t FreshPlainLead(uint8_t *block, uint32_t capacity) {
  if (capacity < kPhasedFrom) return 0;
  Placement guess{64, tSparePlain.offsetGuess};
  return static_cast<uint32_t>(PhasedDataAddress(block, guess, HandleGuardSize()) - block);
}

void SetPlainLead(uint8_t *block, uint32_t capacity, uint32_t lead) {
  if (capacity >= kPhasedFrom) std::memcpy(block, &lead, sizeof lead);
}

// The largest capacity a block of `bytes` holds as a page-phased plain
// block (PlainBytes of it fits), 0 when it holds none. PlainBytes rounds
// down to the alignment, so the largest is the last one below the next step.
uint32_t PhasedCapacityOf(size_t bytes) {
  if (bytes > std::numeric_limits<int32_t>::max() || bytes < kMaxLead) return 0;
  uint64_t room = bytes - kMaxLead;
  auto largest = [room](uint32_t alignment) -> uint64_t {
    uint64_t padding = AllocationPadding(Placement{alignment, 8}, kGuardSize);
    uint64_t top = (room & ~(uint64_t{alignment} - 1)) + alignment - 1;
    return top > padding ? top - padding : 0;
  };
  uint64_t capacity = largest(4096);
  if (capacity < kPageAlignedFrom) capacity = std::min<uint64_t>(largest(64), kPageAlignedFrom - 1);
  if (capacity < kPhasedFrom) return 0;
  return static_cast<uint32_t>(capacity);
}

}  // namespace

uint8_t *StreamBlockData(uint8_t *block, uint32_t capacity) {
  if (!block || capacity < kPhasedFrom) return block;
  uint32_t lead;
  std::memcpy(&lead, block, sizeof lead);
  return block + lead;
}

void MakeStreamBlock(uint8_t **block, uint32_t *capacity, uint64_t *first) {
  if (tSparePlain.block) {
    *block = tSparePlain.block;
    *capacity = tSparePlain.size;
    tSparePlain.block = nullptr;
    tSparePlain.size = 0;
    SetPlainLead(*block, *capacity, FreshPlainLead(*block, *capacity));
  } else if (uint32_t handedOver = tSparePlain.handedOver) {
    tSparePlain.handedOver = 0;
    // The last stream's block, back from its disposed handle, serves as it is.
    size_t bytes = 0;
    if (uint8_t *back = TakeBackStreamBlock(PlainBytes(kPhasedFrom), PlainBytes(kKeptPlainBytes) + kPhasePage, &bytes)) {
      *block = back;
      *capacity = std::min(PhasedCapacityOf(bytes), kKeptPlainBytes);
      SetPlainLead(*block, *capacity, FreshPlainLead(*block, *capacity));
    } else {
      *first = std::max<uint64_t>(*first, handedOver);
    }
  }
}

bool GrowStreamBlock(uint8_t **block, uint32_t *capacity, uint32_t used, uint32_t grown) {
  uint32_t oldLead = *block ? PlainLead(*block, *capacity) : 0;
  auto *moved = static_cast<uint8_t *>(std::realloc(*block, PlainBytes(grown)));
  if (!moved) return false;
  *block = moved;
  *capacity = grown;
  // The bytes came along at their old distance from the start.
  uint32_t lead = FreshPlainLead(moved, grown);
  if (lead != oldLead && used) std::memmove(moved + lead, moved + oldLead, used);
  SetPlainLead(moved, grown, lead);
  return true;
}

UHandle StreamBlockIntoHandle(uint8_t **block, uint32_t *capacity, uint32_t size) {
  if (size < kPhasedFrom || *capacity < kPhasedFrom) return nullptr;
  tSparePlain.offsetGuess = PlacementFor(size).offset;
  uint32_t grownTo = *capacity;
  // A block far larger than the bytes is cut to a plain block of their size
  // (the handle would cut it anyway): it then still holds them as a plain
  // block when it comes back for the thread's next stream of that size.
  if (size_t{size} + (size >> 2) < *capacity && PlainLead(*block, *capacity) + size_t{size} <= PlainBytes(size)) {
    if (auto *cut = static_cast<uint8_t *>(std::realloc(*block, PlainBytes(size)))) {
      *block = cut;
      *capacity = size;
    }
    // Else the block stays as it was, whole, for the handle to cut.
  }
  UHandle handle = AdoptDataBlock(*block, PlainBytes(*capacity), *block + PlainLead(*block, *capacity), size);
  if (!handle) return nullptr;
  if (grownTo <= kKeptPlainBytes) tSparePlain.handedOver = grownTo;
  *block = nullptr;
  *capacity = 0;
  return handle;
}

void ReleaseStreamBlock(uint8_t **block, uint32_t *capacity) {
  if (!*block) return;
  if (!tSparePlain.block && !tSparePlain.gone && *capacity <= kKeptPlainBytes) {
    tSparePlain.block = *block;
    tSparePlain.size = *capacity;
  } else {
    std::free(*block);
  }
  *block = nullptr;
  *capacity = 0;
}

UHandle AdoptDataBlock(uint8_t *allocation, size_t bytes, uint8_t *data, uint32_t size) {
  GuardSettings const &settings = Guards();
  bool reserve = ReservesHandleGuards(settings);
  uint32_t guard = reserve ? kGuardSize : 0;
  Placement placement = PlacementFor(size);
  uint32_t need = AllocationSize(size, placement, guard);
  if (!allocation || !PhasedFor(size, placement) || need == 0) return nullptr;
  uint32_t lead = PhasedLead(allocation, placement, guard);
  if (bytes < size_t{lead} + need) return nullptr;
  Zone *zone = gZone.load(std::memory_order_acquire);
  uintptr_t *slot = TakeMasterPointer(zone);
  // Not reported here: the caller falls back to a new handle, which reports it.
  if (!slot) return nullptr;
  // A block far larger than its layout (a buffer that grew by doubling) gives
  // its tail back, so the handle holds about what a new one would; the
  // runtime library shrinks in place, and the data comes along if it moves.
  size_t dataAt = static_cast<size_t>(data - allocation);
  size_t fits = std::max(size_t{kMaxLead} + need, dataAt + size);
  if (bytes - fits > fits / 4) {
    if (auto *shrunk = static_cast<uint8_t *>(std::realloc(allocation, fits))) {
      allocation = shrunk;
      bytes = fits;
      data = shrunk + dataAt;
      lead = PhasedLead(allocation, placement, guard);
    }
    // Else the block stays as it was, whole.
  }
  // The header goes below the data: the data is in place before it is written.
  uint8_t *target = DataAddressFor(allocation + lead, placement, guard);
  if (target != data) std::memmove(target, data, size);
  uint8_t *laid = LayOutBlock(allocation + lead, size, placement, guard, lead, HeldBlock{bytes, BlockClassHeldBy(bytes)},
                              reserve && (settings.handleMode & kGuardWrite));
  *slot = reinterpret_cast<uintptr_t>(laid);
  CountNewHandle(zone);
  tStreamBlock = allocation;
  return reinterpret_cast<UHandle>(slot);
}

uint8_t *TakeBackStreamBlock(size_t least, size_t most, size_t *bytes) {
  if (!tStreamBlock || gForceNoPairs.forced()) return nullptr;
  Zone *zone = gZone.load(std::memory_order_acquire);
  SlotCache *cache = &tSlotCache;
  if (!zone || !cache->kept || cache->zoneEpoch != zone->epoch || cache->paired.load(std::memory_order_relaxed) == 0)
    return nullptr;
  Pair &top = PairAt(cache, 0);
  if (!top.data) return nullptr;
  uint8_t *allocation = AllocationOfData(top.data, HandleGuardSize()).allocation;
  if (allocation != tStreamBlock) return nullptr;
  size_t usable = malloc_usable_size(allocation);
  if (usable < least || usable > most) return nullptr;
  // The master pointer stays in the ring alone, as one whose block could
  // not stay: the order master pointers come back in is unchanged.
  UnpairBlock(cache->kept, top);
  top = Pair{top.slot, nullptr, kNoExactSize, -1};
  tStreamBlock = nullptr;
  *bytes = usable;
  return allocation;
}

}  // namespace fundo_internal
