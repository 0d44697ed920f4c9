// fundo/memory/internal/ThreadCaches.h - what each thread keeps of the handles it
// disposed, for its next new handles: a stack of master pointers, the data
// blocks by size class, and the ring of pairs of both.
//
// Each thread keeps the master pointers it disposed on a short stack of its
// own and takes new ones from there first, so the common dispose-then-new
// pattern does not touch the zone lock. The slots on such a stack are free
// slots like any other (bit 0 set), so the membership test and the leak
// report see them as free; the zone counts them as free, a stack grown past
// its limit gives half back to the zone, and a thread ending gives back all.
// A stack belongs to one zone: after a restart it is found stale and dropped.
//
// In front of the stack, a thread keeps the handles it disposed last as
// pairs: the master pointer with its data block (see Pair). The next new
// handle of the same size takes both at once, laid out as they are.
//
// Everything a new handle or a dispose runs through is inline here (most of
// it always_inline), so the common paths make no call besides malloc and
// free; what they reach seldom (the zone, a full ring, a stale stack) is not.
#pragma once

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fundo/memory/internal/BlockClasses.h"
#include "fundo/memory/internal/BufferCache.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/ZoneState.h"
#include "oslayer/testseam.h"

namespace fundo_internal {

// The data blocks one thread disposed, kept for its next new handles, so a
// new handle of a common size needs neither the runtime library's locks nor
// its slow paths: per size class a stack linked through the blocks' first
// word; the second word holds the bytes the block is known to hold, which
// lets a large block serve a request somewhat above its class. Only its
// thread uses it; a thread ending frees what it kept. Blocks kept are
// poisoned for AddressSanitizer past these two words (no block's data starts
// within them), so a stale data pointer is still caught.
constexpr size_t kKeptWords = 2 * sizeof(void *);

// A master pointer disposed on this thread with its data block: where a
// new handle and its dispose would each pop and push two stacks (master
// pointers and kept blocks) and lay the block out again, a new handle of
// the size the block holds takes the pair at once and only sets its master
// pointer. The ring keeps the newest pairs, the oldest making room: its
// master pointer goes to the stack, its block to the blocks kept for its
// class (or back to the runtime library when they are enough). A master
// pointer whose block could not stay (unrecorded class, over what the
// thread keeps, handed to the buffer cache) is kept without one, so the
// ring and the stack behind it give master pointers back newest first, as
// one stack would. A paired master pointer is free (bit 0 set, linked to
// nothing), counted with the thread's free ones; its block counts against
// what the thread keeps, its data poisoned for AddressSanitizer.
constexpr uint32_t kPairRing = 16;
// A key with this bit set matches no size: the block's layout serves no
// size as it stands (another placement, spare units, a lead of the past).
constexpr uint64_t kNoExactSize = uint64_t{1} << 32;
constexpr uintptr_t kUnlinkedFreeSlot = 1;

// Forced: disposed master pointers and blocks are kept apart, as on the way
// that makes no pairs (pairs already made are still taken).
extern oslayer::seam::ForceSwitch gForceNoPairs;

struct Pair {
  uintptr_t *slot;
  uint8_t *data;     // NULL: the master pointer alone
  uint64_t key;      // the handle's size, with kNoExactSize unless its layout serves it as it is
  int32_t heldClass;
};

struct KeptBlocks {
  void *head[kBlockClasses] = {};
  uint8_t count[kBlockClasses] = {};
  uint64_t bytes = 0;
  Pair pairs[kPairRing] = {};
};
static_assert(kKeptPerClass <= UINT8_MAX, "a class's count is a byte");

// The master pointers one thread disposed, newest first, linked like the
// zone's free chain. Only its thread changes it, except under the zone lock
// at thread end.
struct SlotCache {
  uintptr_t *head = nullptr;
  uintptr_t *tail = nullptr;
  std::atomic<int32_t> count{0};  // stored by its thread only; read for the counters
  Tally handles;                  // handles its thread made in the zone (the same)
  uint64_t zoneEpoch = 0;         // the zone the slots belong to (0: none)
  SlotCache *prev = nullptr;      // the zone's list of stacks, under the zone lock
  SlotCache *next = nullptr;
  bool handBackAtExit = false;    // registered with the thread-end key
  KeptBlocks *kept = nullptr;     // its thread's only; outlives zones
  // The pairs in kept->pairs: pushed minus taken (the next push's place,
  // modulo the ring), and how many are held (stored by its thread only;
  // read for the counters). Of the same zone as the stack.
  uint32_t pairTop = 0;
  std::atomic<int32_t> paired{0};
};

// The calling thread's stack of disposed master pointers, in the thread's
// static storage. Initial-exec: the general model costs two calls per
// handle; a module loaded later with dlopen takes these few bytes from the
// spare static thread storage the dynamic linker keeps for such modules.
// Constant-initialised and trivially destroyed, so no access goes through a
// wrapper call.
extern __attribute__((tls_model("initial-exec"))) constinit thread_local SlotCache tSlotCache;

// Takes the newest block kept in class `from`; what it holds into *held.
inline __attribute__((always_inline)) void *TakeKept(KeptBlocks *kept, int from, HeldBlock *held) {
  void *block = kept->head[from];
  FUNDO_UNPOISON(static_cast<uint8_t *>(block) + kKeptWords, BlockClassSize(from) - kKeptWords);
  std::memcpy(&kept->head[from], block, sizeof(void *));
  std::memcpy(&held->capacity, static_cast<uint8_t *>(block) + sizeof(void *), sizeof held->capacity);
  held->heldClass = from;
  --kept->count[from];
  kept->bytes -= BlockClassSize(from);
  return block;
}

// A block of at least `request` bytes from the runtime library, or one the
// thread kept; *held is set to what it is known to hold.
inline __attribute__((always_inline)) void *AllocateBlock(size_t request, HeldBlock *held) {
  int c = BlockClassFor(request);
  if (c >= kBlockClasses) {
    *held = HeldBlock{request, kBlockClasses - 1};
    return std::malloc(request);
  }
  if (KeptBlocks *kept = tSlotCache.kept) {
    // A small block kept by its allocated size, rounded up by the runtime
    // library, may come back one class up and serves from there.
    if (kept->head[c]) return TakeKept(kept, c, held);
    if (c + 1 < kBlockClasses && kept->head[c + 1]) return TakeKept(kept, c + 1, held);
    // A large block holds what its request asked, filed one class down:
    // the newest there serves a request it covers (the same size again).
    if (request > kRoundedBlocksUpTo && kept->head[c - 1]) {
      uint64_t capacity;
      std::memcpy(&capacity, static_cast<uint8_t *>(kept->head[c - 1]) + sizeof(void *), sizeof capacity);
      if (capacity >= request) {
        void *block = TakeKept(kept, c - 1, held);
        FUNDO_UNPOISON(block, request);
        return block;
      }
    }
  }
  // A small block gets its class's whole size, so that it serves its class
  // once kept; a large one only what it needs, as the rounding would cost
  // too much of it (kept, it serves the smaller sizes of its class and
  // requests up to its own size).
  if (BlockClassSize(c) <= kRoundedBlocksUpTo) {
    *held = HeldBlock{BlockClassSize(c), c};
  } else {
    *held = HeldBlock{request, BlockClassHeldBy(request)};
  }
  return std::malloc(held->capacity);
}

// What a block holds as its header recorded it, or, when it recorded
// nothing, as the runtime library reports it.
inline HeldBlock HeldBy(BlockAllocation const &block) {
  if (block.heldClass != kHeldClassUnknown) return HeldBlock{block.capacity, block.heldClass};
  size_t capacity = malloc_usable_size(block.allocation);
  return HeldBlock{capacity, BlockClassHeldBy(capacity)};
}

// Files a block on its class's stack (its bytes counted by the caller).
inline __attribute__((always_inline)) void LinkKept(KeptBlocks *kept, uint8_t *allocation, uint64_t capacity, int c) {
  std::memcpy(allocation, &kept->head[c], sizeof(void *));
  std::memcpy(allocation + sizeof(void *), &capacity, sizeof capacity);
  // The link stays readable: the leak checker follows only such words.
  FUNDO_POISON(allocation + kKeptWords, BlockClassSize(c) - kKeptWords);
  kept->head[c] = allocation;
  ++kept->count[c];
}

// Keeps a block for the thread's next new handles, or frees it when the
// thread keeps enough of its class (or cannot keep any).
inline __attribute__((always_inline)) void ReleaseBlock(BlockAllocation block) {
  if (KeptBlocks *kept = tSlotCache.kept) {
    HeldBlock held = HeldBy(block);
    int c = held.heldClass;
    if (c >= 0 && kept->count[c] < kKeptPerClass && kept->bytes + BlockClassSize(c) <= kKeptBytes) {
      LinkKept(kept, block.allocation, held.capacity, c);
      kept->bytes += BlockClassSize(c);
      return;
    }
  }
  std::free(block.allocation);
}

inline constexpr auto kClassBytes = [] {
  std::array<uint32_t, kBlockClasses> bytes{};
  for (int c = 0; c < kBlockClasses; ++c) bytes[c] = BlockClassSize(c);
  return bytes;
}();

inline uint32_t SizeOfKey(uint64_t key) { return static_cast<uint32_t>(key); }

// The pair `back` places below the newest (0: the newest).
inline Pair &PairAt(SlotCache *cache, uint32_t back) {
  return cache->kept->pairs[(cache->pairTop - 1 - back) % kPairRing];
}

// A paired block leaves the ring: readable again, and no longer counted
// against what the thread keeps.
inline void UnpairBlock(KeptBlocks *kept, Pair const &pair) {
  FUNDO_UNPOISON(pair.data, SizeOfKey(pair.key));
  kept->bytes -= kClassBytes[pair.heldClass];
}

// Readies the calling thread's stack for this zone (emptied of an earlier
// zone's slots) and joins it to the zone; NULL when the thread's end could
// not be arranged for.
SlotCache *NewSlotCacheFor(Zone *zone, SlotCache *cache);

// The calling thread's stack for this zone; NULL when none can be had.
inline SlotCache *SlotCacheFor(Zone *zone) {
  SlotCache *cache = &tSlotCache;
  if (cache->zoneEpoch == zone->epoch) return cache;
  return NewSlotCacheFor(zone, cache);
}

// Gives all but kSlotCacheKeep of the stack's slots to the zone.
void DrainSlotCache(Zone *zone, SlotCache *cache);

// A master pointer from the zone's free chain, for a thread whose stack and
// ring are empty (or stale).
uintptr_t *TakeMasterPointerFromZone(Zone *zone);

// Pushes a free master pointer on the thread's stack; past the limit (the
// ring counted with it) the zone gets all but the kept ones.
inline void PushOnStack(Zone *zone, SlotCache *cache, uintptr_t *slot) {
  *slot = reinterpret_cast<uintptr_t>(cache->head) | 1;
  if (!cache->head) cache->tail = slot;
  cache->head = slot;
  int32_t count = cache->count.load(std::memory_order_relaxed) + 1;
  cache->count.store(count, std::memory_order_relaxed);
  if (count + cache->paired.load(std::memory_order_relaxed) > kSlotCacheLimit) DrainSlotCache(zone, cache);
}

// Makes room in a full ring: the oldest pair's master pointer goes on the
// stack, where it is newer than every other there, its block to its class.
void EvictOldestPair(Zone *zone, SlotCache *cache, uint32_t guard);

// Puts a disposed master pointer on top of the ring, with its data block
// (data NULL: without one). The ring has room.
inline __attribute__((always_inline)) void PushPair(SlotCache *cache, uintptr_t *slot, uint8_t *data, uint64_t key,
                                                   int32_t heldClass) {
  cache->kept->pairs[cache->pairTop++ % kPairRing] = Pair{slot, data, key, heldClass};
  cache->paired.store(cache->paired.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  *slot = kUnlinkedFreeSlot;
}

// The newest master pointer of the ring, its block going the general way
// (the new handle's own block is looked for after it, so it finds this one
// when their classes agree).
uintptr_t *TakePairedSlot(SlotCache *cache);

inline __attribute__((always_inline)) uintptr_t *TakeMasterPointer(Zone *zone) {
  if (!zone) return nullptr;
  SlotCache *cache = &tSlotCache;
  if (cache->zoneEpoch == zone->epoch) {
    if (cache->paired.load(std::memory_order_relaxed) > 0) return TakePairedSlot(cache);
    if (cache->head) {
      uintptr_t *slot = cache->head;
      cache->head = reinterpret_cast<uintptr_t *>(*slot & ~uintptr_t{1});
      if (!cache->head) cache->tail = nullptr;
      cache->count.store(cache->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
      *slot = 0;
      return slot;
    }
  }
  return TakeMasterPointerFromZone(zone);
}

// A master pointer given back without its block. While the ring holds any,
// it goes there, so that the next new handle still gets it first.
inline __attribute__((always_inline)) void ReturnMasterPointer(Zone *zone, uintptr_t *slot) {
  if (SlotCache *cache = SlotCacheFor(zone)) {
    int32_t paired = cache->paired.load(std::memory_order_relaxed);
    if (paired == 0) {
      PushOnStack(zone, cache, slot);
      return;
    }
    if (paired == static_cast<int32_t>(kPairRing)) EvictOldestPair(zone, cache, HandleGuardSize());
    PushPair(cache, slot, nullptr, kNoExactSize, -1);
    return;
  }
  ZoneLockGuard guard;
  SpliceIntoZone(zone, slot, slot, 1);
}

// Whether a block laid out for `size` is, as it stands, what a fresh layout
// of its allocation for that size gives: the size's own placement, no spare
// units, the lead its placement asks for.
inline bool LayoutServesItsSize(uint8_t *header, uint32_t size, uint32_t leadWord, uint8_t *origin, uint32_t guard) {
  Placement natural = PlacementFor(size);
  uint8_t *start = header;
  if (origin) {
    uint16_t record[2] = {static_cast<uint16_t>(natural.alignment), static_cast<uint16_t>(natural.offset)};
    if (std::memcmp(origin, record, sizeof record) != 0) return false;
    start = origin;
  } else if (natural != kPlainPlacement) {
    return false;
  }
  uint32_t lead = leadWord & kLeadMask;
  if (!PhasedFor(size, natural)) return lead == 0;
  return lead == PhasedLead(start - lead, natural, guard);
}

// Disposal onto the ring: the master pointer with its block when the block
// has a recorded class and fits what the thread keeps.
inline __attribute__((always_inline)) void PairDisposed(Zone *zone, SlotCache *cache, uintptr_t *slot, uint8_t *data,
                                                       uint32_t guard) {
  if (cache->paired.load(std::memory_order_relaxed) == static_cast<int32_t>(kPairRing))
    EvictOldestPair(zone, cache, guard);
  uint8_t *header = data - guard - kHandleHeaderSize;
  uint32_t size, leadWord;
  uint8_t *origin;
  std::memcpy(&size, header, sizeof size);
  std::memcpy(&leadWord, header + kLeadOffset, sizeof leadWord);
  std::memcpy(&origin, header + kOriginOffset, sizeof origin);
  int32_t heldClass = HeldClassOf(leadWord);
  KeptBlocks *kept = cache->kept;
  if (heldClass >= 0 && kept->bytes + kClassBytes[heldClass] <= kKeptBytes) {
    uint64_t key = LayoutServesItsSize(header, size, leadWord, origin, guard) ? size : size | kNoExactSize;
    kept->bytes += kClassBytes[heldClass];
    PushPair(cache, slot, data, key, heldClass);
    FUNDO_POISON(data, size);
    return;
  }
  PushPair(cache, slot, nullptr, kNoExactSize, -1);
  ReleaseBlock(AllocationOfData(data, guard));
}

// The short way of a new handle of `size` (no placement, no cache): the
// thread's newest pair, when its block is laid out as a fresh layout for
// that size would lay it out, needs no layout. NULL when anything else is
// needed; the general way then does all of it. It makes no call, so that it
// costs no more than the work itself.
inline __attribute__((always_inline)) UHandle NewHandleFromPair(uint32_t size) {
  if (gForceNoPairs.forced()) return nullptr;
  Zone *zone = gZone.load(std::memory_order_acquire);
  SlotCache *cache = &tSlotCache;
  int32_t paired = cache->paired.load(std::memory_order_relaxed);
  if (!zone || paired == 0 || cache->zoneEpoch != zone->epoch) return nullptr;
  Pair const &top = PairAt(cache, 0);
  if (top.key != size) return nullptr;
  // Guard areas written by the handle mode are written by the general way.
  if (!gGuardSettingsRead.load(std::memory_order_acquire)) return nullptr;
  GuardSettings const &settings = gGuardSettings;
  if (ReservesHandleGuards(settings) && (settings.handleMode & kGuardWrite)) return nullptr;
  uintptr_t *slot = top.slot;
  uint8_t *data = top.data;
  UnpairBlock(cache->kept, top);
  --cache->pairTop;
  cache->paired.store(paired - 1, std::memory_order_relaxed);
  *slot = reinterpret_cast<uintptr_t>(data);
  cache->handles.Add();
  return reinterpret_cast<UHandle>(slot);
}

// The short way of a dispose (no cache): a handle that passes the checks
// without a call (guards not checked, a recently hit master-pointer block)
// goes onto the ring. false when anything else is needed (nothing has
// changed then); the general way then does all of it, its answers and
// reports included.
inline __attribute__((always_inline)) bool DisposeOntoPair(UHandle handle) {
  if (gForceNoPairs.forced() || !handle || !gGuardSettingsRead.load(std::memory_order_acquire)) return false;
  GuardSettings const &settings = gGuardSettings;
  if (settings.handleMode & kGuardCheck) return false;
  Zone *zone = gZone.load(std::memory_order_acquire);
  if (!zone) return false;
  auto p = reinterpret_cast<uintptr_t>(handle);
  if (settings.handleCheckLevel >= kHandleCheckAll) {
    // The recently hit blocks only: the set and the walk are the general way's.
    uintptr_t *hit = zone->recent[0].load(std::memory_order_relaxed);
    if (!BlockHolds(hit, p)) {
      hit = zone->recent[1].load(std::memory_order_relaxed);
      if (!BlockHolds(hit, p)) return false;
    }
    if ((p - reinterpret_cast<uintptr_t>(hit)) % kSlotBytes != 0) return false;
  }
  uintptr_t content;
  std::memcpy(&content, handle, sizeof content);
  if (content == 0 || (content & 1)) return false;
  SlotCache *cache = &tSlotCache;
  KeptBlocks *kept = cache->kept;
  if (!kept || cache->zoneEpoch != zone->epoch) return false;
  uint32_t guard = HandleGuardSize(settings);
  PairDisposed(zone, cache, reinterpret_cast<uintptr_t *>(handle), reinterpret_cast<uint8_t *>(content), guard);
  return true;
}

inline void CountNewHandle(Zone *zone) {
  if (SlotCache *cache = &tSlotCache; cache->zoneEpoch == zone->epoch)
    cache->handles.Add();
  else
    zone->handles.Add();
}

// A fresh block for (size, placement), from the cache when selective.
inline __attribute__((always_inline)) uint8_t *NewDataBlock(uint32_t size, Placement placement, bool selective) {
  GuardSettings const &settings = Guards();
  bool reserve = ReservesHandleGuards(settings);
  uint32_t guard = reserve ? kGuardSize : 0;
  bool writeGuards = reserve && (settings.handleMode & kGuardWrite);
  if (selective) {
    if (BufferCache *cache = gCache.load(std::memory_order_acquire))
      if (uint8_t *data = cache->Take(size, placement)) return data;
  }
  uint32_t bytes = AllocationSize(size, placement, guard);
  if (bytes == 0) return nullptr;
  HeldBlock held;
  if (PhasedFor(size, placement)) {
    auto *block = static_cast<uint8_t *>(AllocateBlock(size_t{bytes} + kMaxLead, &held));
    if (!block) return nullptr;
    uint32_t lead = PhasedLead(block, placement, guard);
    return LayOutBlock(block + lead, size, placement, guard, lead, held, writeGuards);
  }
  auto *start = static_cast<uint8_t *>(AllocateBlock(bytes, &held));
  return start ? LayOutBlock(start, size, placement, guard, 0, held, writeGuards) : nullptr;
}

}  // namespace fundo_internal
