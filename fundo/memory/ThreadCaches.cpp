// fundo/memory/ThreadCaches.cpp - the seldom ways of what a thread keeps of its
// disposed handles: joining a zone, a stack drained or filled from the zone,
// a full ring, and the hand-back at thread end (the common ways are inline
// in fundo/memory/internal/ThreadCaches.h).
#include "fundo/memory/internal/ThreadCaches.h"

#include <pthread.h>

#include <mutex>

namespace fundo_internal {

constinit oslayer::seam::ForceSwitch gForceNoPairs;

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
void ForceNoPairs(bool forced) { gForceNoPairs.set(forced); }
#endif

__attribute__((tls_model("initial-exec"))) constinit thread_local SlotCache tSlotCache;

namespace {

pthread_key_t gSlotCacheKey;
std::once_flag gSlotCacheKeyOnce;
bool gSlotCacheKeyMade = false;

void FreeKeptBlocks(KeptBlocks *kept) {
  for (int c = 0; c < kBlockClasses; ++c) {
    while (void *block = kept->head[c]) {
      FUNDO_UNPOISON(static_cast<uint8_t *>(block) + kKeptWords, BlockClassSize(c) - kKeptWords);
      std::memcpy(&kept->head[c], block, sizeof(void *));
      std::free(block);
    }
    kept->count[c] = 0;
  }
  kept->bytes = 0;
}

void LinkCache(Zone *zone, SlotCache *cache) {
  cache->prev = nullptr;
  cache->next = zone->caches;
  if (zone->caches) zone->caches->prev = cache;
  zone->caches = cache;
}

void UnlinkCache(Zone *zone, SlotCache *cache) {
  if (cache->prev)
    cache->prev->next = cache->next;
  else
    zone->caches = cache->next;
  if (cache->next) cache->next->prev = cache->prev;
  cache->prev = cache->next = nullptr;
}

// The ring of a stack found stale: its master pointers were the old zone's
// (gone with it), its blocks serve the new zone's handles the general way.
void DropPairs(SlotCache *cache) {
  int32_t paired = cache->paired.load(std::memory_order_relaxed);
  uint32_t guard = HandleGuardSize();
  for (int32_t i = 0; i < paired; ++i) {
    Pair const &pair = PairAt(cache, static_cast<uint32_t>(i));
    if (!pair.data) continue;
    UnpairBlock(cache->kept, pair);
    ReleaseBlock(AllocationOfData(pair.data, guard));
  }
  cache->paired.store(0, std::memory_order_relaxed);
  cache->pairTop = 0;
}

// At thread end: the stack and the ring's master pointers go back to the
// zone they came from, the kept and paired blocks to the runtime library.
void HandBackSlotCache(void *p) {
  auto *cache = static_cast<SlotCache *>(p);
  cache->handBackAtExit = false;
  Zone *zone = gZone.load(std::memory_order_acquire);
  bool ofTheZone = zone && cache->zoneEpoch == zone->epoch;
  uintptr_t *pairedFirst = nullptr, *pairedLast = nullptr;
  int32_t paired = cache->paired.load(std::memory_order_relaxed);
  if (KeptBlocks *kept = cache->kept) {
    uint32_t guard = HandleGuardSize();
    for (int32_t i = 0; i < paired; ++i) {
      Pair const &pair = PairAt(cache, static_cast<uint32_t>(i));
      if (pair.data) {
        FUNDO_UNPOISON(pair.data, SizeOfKey(pair.key));
        std::free(AllocationOfData(pair.data, guard).allocation);
      }
      if (!ofTheZone) continue;  // the old zone's master pointers went with it
      *pair.slot = reinterpret_cast<uintptr_t>(pairedFirst) | 1;
      if (!pairedFirst) pairedLast = pair.slot;
      pairedFirst = pair.slot;
    }
    cache->kept = nullptr;
    FreeKeptBlocks(kept);
    delete kept;
  }
  if (ofTheZone) {
    ZoneLockGuard guard;
    UnlinkCache(zone, cache);
    zone->handles.Add(cache->handles.Get());
    if (cache->head) SpliceIntoZone(zone, cache->head, cache->tail, cache->count.load(std::memory_order_relaxed));
    if (pairedFirst) SpliceIntoZone(zone, pairedFirst, pairedLast, paired);
  }
  cache->head = cache->tail = nullptr;
  cache->count.store(0, std::memory_order_relaxed);
  cache->paired.store(0, std::memory_order_relaxed);
  cache->pairTop = 0;
  cache->zoneEpoch = 0;
}

}  // namespace

__attribute__((noinline)) SlotCache *NewSlotCacheFor(Zone *zone, SlotCache *cache) {
  if (!cache->handBackAtExit) {
    std::call_once(gSlotCacheKeyOnce,
                   [] { gSlotCacheKeyMade = pthread_key_create(&gSlotCacheKey, HandBackSlotCache) == 0; });
    if (!gSlotCacheKeyMade || pthread_setspecific(gSlotCacheKey, cache) != 0) return nullptr;
    cache->handBackAtExit = true;
    // Without it the thread simply keeps no blocks.
    if (!cache->kept) cache->kept = new (std::nothrow) KeptBlocks;
  }
  if (cache->kept) DropPairs(cache);
  ZoneLockGuard guard;
  cache->head = cache->tail = nullptr;
  cache->count.store(0, std::memory_order_relaxed);
  cache->handles.Add(-cache->handles.Get());  // counted for an earlier zone
  cache->zoneEpoch = zone->epoch;
  LinkCache(zone, cache);
  return cache;
}

void DrainSlotCache(Zone *zone, SlotCache *cache) {
  uintptr_t *last = cache->head;
  for (int32_t i = 1; i < kSlotCacheKeep; ++i) last = reinterpret_cast<uintptr_t *>(*last & ~uintptr_t{1});
  auto *first = reinterpret_cast<uintptr_t *>(*last & ~uintptr_t{1});
  int32_t count = cache->count.load(std::memory_order_relaxed);
  {
    ZoneLockGuard guard;
    SpliceIntoZone(zone, first, cache->tail, count - kSlotCacheKeep);
  }
  *last = 1;
  cache->tail = last;
  cache->count.store(kSlotCacheKeep, std::memory_order_relaxed);
}

// A thread with a stack takes a cache line's worth of slots at once, the
// rest onto its stack: the chain hands out neighbouring slots, and two
// threads writing slots of one line would pass it between them on every
// handle they make or dispose.
__attribute__((noinline)) uintptr_t *TakeMasterPointerFromZone(Zone *zone) {
  constexpr int32_t kSlotsTakenAtOnce = 64 / static_cast<int32_t>(kSlotBytes);
  SlotCache *cache = SlotCacheFor(zone);  // before the lock: joining the zone takes it
  bool made = true;
  {
    ZoneLockGuard guard;
    while (!zone->freeHead && made) made = MakeMasterBlock(zone);
    if (zone->freeHead) {
      uintptr_t *slot = zone->freeHead;
      zone->freeHead = reinterpret_cast<uintptr_t *>(*slot & ~uintptr_t{1});
      --zone->freeCount;
      *slot = 0;
      for (int32_t i = 1; cache && i < kSlotsTakenAtOnce && zone->freeHead; ++i) {
        uintptr_t *spare = zone->freeHead;
        zone->freeHead = reinterpret_cast<uintptr_t *>(*spare & ~uintptr_t{1});
        --zone->freeCount;
        *spare = reinterpret_cast<uintptr_t>(cache->head) | 1;
        if (!cache->head) cache->tail = spare;
        cache->head = spare;
        cache->count.store(cache->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      }
      return slot;
    }
  }
  NotifyOutOfMemory(kMasterBlockBytes);
  return nullptr;
}

__attribute__((noinline)) void EvictOldestPair(Zone *zone, SlotCache *cache, uint32_t guard) {
  int32_t paired = cache->paired.load(std::memory_order_relaxed);
  Pair const pair = PairAt(cache, static_cast<uint32_t>(paired - 1));
  cache->paired.store(paired - 1, std::memory_order_relaxed);
  PushOnStack(zone, cache, pair.slot);
  if (!pair.data) return;
  // Its class and bytes were counted when it was paired: a block its class
  // has room for moves to the class's stack as it is.
  FUNDO_UNPOISON(pair.data, SizeOfKey(pair.key));
  KeptBlocks *kept = cache->kept;
  BlockAllocation block = AllocationOfData(pair.data, guard);
  if (kept->count[pair.heldClass] < kKeptPerClass) {
    LinkKept(kept, block.allocation, block.capacity, pair.heldClass);
    return;
  }
  kept->bytes -= kClassBytes[pair.heldClass];
  std::free(block.allocation);
}

__attribute__((noinline)) uintptr_t *TakePairedSlot(SlotCache *cache) {
  Pair const pair = PairAt(cache, 0);
  --cache->pairTop;
  cache->paired.store(cache->paired.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  if (pair.data) {
    UnpairBlock(cache->kept, pair);
    ReleaseBlock(AllocationOfData(pair.data, HandleGuardSize()));
  }
  *pair.slot = 0;
  return pair.slot;
}

}  // namespace fundo_internal
