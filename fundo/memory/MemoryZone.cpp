// fundo/memory/MemoryZone.cpp - the zone of master pointers: its blocks, the block
// set the membership test reads, its start and stop with the leak report,
// and its counters (see fundo/memory/internal/ZoneState.h).
#include <algorithm>
#include <new>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/GuardBytes.h"
#include "fundo/memory/internal/BufferCache.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/ThreadCaches.h"
#include "fundo/memory/internal/ZoneState.h"

namespace fundo_internal {

// The running zone. It is null before OpenZone publishes it and after RecoverLeakedHandles clears
// it, and readers load it with acquire so they see the zone's blocks as they were set up.
std::atomic<Zone *> gZone{nullptr};
// Created by OpenZone after the initial blocks exist, and destroyed and reset to null by
// CloseZone.
ThMutex gZoneLock = nullptr;
std::atomic<BufferCache *> gCache{nullptr};
std::atomic<OutOfMemoryNotifier> gOutOfMemory{nullptr};

namespace {

constexpr uint32_t kLeakId = 0x3E3A0003u;
constexpr uint32_t kRecoveredId = 0x3E3A0004u;
constexpr uint32_t kZoneWalkId = 0x3E3A0005u;

// The newest sorted set of master blocks. Each set links to the one it replaced through older, and
// none is freed before DeleteBlockSets, so a reader holding an older set without the lock still
// reads live memory.
std::atomic<BlockSet *> gBlockSet{nullptr};
// Its low bit alternates which of the zone's two recent entries the next hit overwrites.
std::atomic<uint32_t> gRecentTurn{0};
// Each OpenZone takes the next value, so the first zone has epoch 1 and a later zone never shares
// an epoch with an earlier one.
std::atomic<uint64_t> gZoneEpochs{0};

// Publishes a set holding every block of the zone (under the zone lock, or
// at start when the start-up thread is alone).
void PublishBlocks(Zone *zone) {
  // Copy-on-write: the new set starts as a copy of the current one. The chain runs newest first,
  // so the walk stops at the first block already present. Example: the set holds {A,B} and the
  // chain is C->B->A; C is inserted, B is found, and the walk ends.
  BlockSet *current = gBlockSet.load(std::memory_order_acquire);
  auto *next = new BlockSet;
  if (current) next->blocks = current->blocks;
  for (uintptr_t *b = zone->newest.load(); b; b = reinterpret_cast<uintptr_t *>(b[0])) {
    auto at = std::lower_bound(next->blocks.begin(), next->blocks.end(), b);
    if (at != next->blocks.end() && *at == b) break;  // it and every older one are in
    next->blocks.insert(at, b);
  }
  next->older = current;
  gBlockSet.store(next, std::memory_order_release);
}

void RememberHit(Zone *zone, uintptr_t *block) {
  zone->recent[gRecentTurn.fetch_add(1, std::memory_order_relaxed) & 1].store(block, std::memory_order_relaxed);
}

void DeleteBlockSets() {
  for (BlockSet *set = gBlockSet.exchange(nullptr); set;) {
    BlockSet *older = set->older;
    delete set;
    set = older;
  }
}

// The leak report and the recovery of every handle still allocated.
void RecoverLeakedHandles(Zone *zone) {
  int32_t count = 0;
  uint64_t bytes = 0;
  uint32_t guard = HandleGuardSize();
  // Free slots hold a link tagged with the low bit, and a taken slot holds 0 until it gets data.
  // Only slots holding a data pointer count as leaked, and each size is read before the handle is
  // disposed.
  for (uintptr_t *block = zone->newest.load(); block; block = reinterpret_cast<uintptr_t *>(block[0])) {
    for (uint32_t i = 1; i <= kMasterPointersPerBlock; ++i) {
      uintptr_t content = block[i];
      if (content == 0 || (content & 1)) continue;
      auto handle = reinterpret_cast<UHandle>(&block[i]);
      uint32_t size = ViewBlock(*handle, guard).size;
      FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kLeakId, "handle ", DbgFmtPtr(handle), ", size ", size,
                               " still allocated.");
      DSDisposeHandle(handle);
      ++count;
      bytes += size;
    }
  }
  // The block addresses are collected before any release, because each block's link to the older
  // one lives in its own first word.
  std::vector<uintptr_t *> blocks;
  for (uintptr_t *block = zone->newest.load(); block; block = reinterpret_cast<uintptr_t *>(block[0]))
    blocks.push_back(block);
  gZone.store(nullptr, std::memory_order_release);
  int32_t ptrMode = Guards().ptrMode;
  for (uintptr_t *block : blocks) TrackedRelease(block, ptrMode);
  DeleteBlockSets();
  delete zone;

  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kRecoveredId, "Recovered ", count, " Handles for ",
                           static_cast<long long>(bytes), " bytes.");
}

// A zone that never opened: its blocks go without a report.
void DestroyZone(Zone *zone) {
  int32_t ptrMode = Guards().ptrMode;
  for (uintptr_t *block = zone->newest.load(); block;) {
    auto *older = reinterpret_cast<uintptr_t *>(block[0]);
    TrackedRelease(block, ptrMode);
    block = older;
  }
  DeleteBlockSets();
  delete zone;
}

}  // namespace

// Runs under the zone lock, or at start while the start-up thread is alone. Slot 0 links to the
// older block; slots 1 to N become a free chain tagged with the low bit, and the last slot links
// to the old free head. blockAttempts also counts failed tries. Only an allocation failure answers
// false.
bool MakeMasterBlock(Zone *zone) {
  ++zone->blockAttempts;
  auto *block = static_cast<uintptr_t *>(TrackedAllocate(kMasterBlockBytes, Guards().ptrMode));
  if (!block) return false;
  for (uint32_t i = 1; i < kMasterPointersPerBlock; ++i) block[i] = reinterpret_cast<uintptr_t>(&block[i + 1]) | 1;
  block[kMasterPointersPerBlock] = reinterpret_cast<uintptr_t>(zone->freeHead) | 1;
  zone->freeHead = &block[1];
  zone->freeCount += static_cast<int32_t>(kMasterPointersPerBlock);
  ++zone->blocks;
  block[0] = reinterpret_cast<uintptr_t>(zone->newest.load());
  zone->newest.store(block, std::memory_order_release);
  try {
    PublishBlocks(zone);
  } catch (const std::bad_alloc &) {
    // The set stays behind; the membership test finds the block by the walk.
  }
  return true;
}

// A binary search picks the greatest published block at or below p. If that block does not hold p,
// for example because its set failed to publish or a test emptied the set, the whole chain is
// walked and a hit is reported at level 1.
__attribute__((noinline)) uintptr_t *FindBlock(Zone *zone, uintptr_t p) {
  uintptr_t *expected = nullptr, *following = nullptr;
  if (BlockSet *set = gBlockSet.load(std::memory_order_acquire)) {
    auto above = std::upper_bound(set->blocks.begin(), set->blocks.end(), reinterpret_cast<uintptr_t *>(p));
    if (above != set->blocks.begin()) expected = *(above - 1);
    if (above != set->blocks.end()) following = *above;
  }
  if (BlockHolds(expected, p)) {
    RememberHit(zone, expected);
    return expected;
  }
  uintptr_t *hit = nullptr;
  for (uintptr_t *b = zone->newest.load(std::memory_order_acquire); b; b = reinterpret_cast<uintptr_t *>(b[0])) {
    if (BlockHolds(b, p)) {
      hit = b;
      break;
    }
  }
  if (!hit) return nullptr;
  RememberHit(zone, hit);
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel1, kZoneWalkId, "FastCheckHandleInZone failed - actual masterblock ",
                           DbgFmtPtr(hit), " expected at ", DbgFmtPtr(expected), " nextBlock ", DbgFmtPtr(following));
  return hit;
}

// Each failure undoes what was already made and answers mFullErr. Blocks that fail to allocate
// here are ignored, because taking a master pointer makes blocks again when the free chain is
// empty.
MgErr OpenZone() {
  auto *cache = new BufferCache;
  if (cache->Init() != mgNoErr) {
    delete cache;
    return mFullErr;
  }
  auto *zone = new (std::nothrow) Zone;
  if (!zone) {
    delete cache;
    return mFullErr;
  }
  zone->epoch = gZoneEpochs.fetch_add(1) + 1;
  // The start-up thread is alone until the zone is published.
  for (int32_t i = 0; i < kMasterBlocksAtStart; ++i) MakeMasterBlock(zone);
  if (ThMutexCreate(&gZoneLock, "MemoryManagerZone") != mgNoErr) {
    DestroyZone(zone);
    delete cache;
    return mFullErr;
  }
  // The cache is stored before the zone, so a thread that acquires a non-null gZone also sees the
  // cache.
  gCache.store(cache, std::memory_order_release);
  gZone.store(zone, std::memory_order_release);
  return mgNoErr;
}

// The notifier is cleared so a later start begins with none, and the lock is reset to null before
// a new OpenZone creates it again.
void CloseZone() {
  delete gCache.exchange(nullptr);
  if (Zone *zone = gZone.load(std::memory_order_acquire)) RecoverLeakedHandles(zone);
  ThMutexDestroy(gZoneLock);
  gZoneLock = nullptr;
  gOutOfMemory.store(nullptr);
}

void SetOutOfMemoryNotifier(OutOfMemoryNotifier notifier) { gOutOfMemory.store(notifier); }

// Under the zone lock, so the list of thread caches cannot change while the free slots and handles
// of the zone and of every linked thread cache are added up.
bool ReadZoneCounters(ZoneCounters *out) {
  Zone *zone = gZone.load(std::memory_order_acquire);
  if (!zone || !out) return false;
  ZoneLockGuard guard;
  int32_t freeSlots = zone->freeCount;
  int32_t handles = zone->handles.Get();
  for (SlotCache *cache = zone->caches; cache; cache = cache->next) {
    freeSlots += cache->count.load(std::memory_order_relaxed) + cache->paired.load(std::memory_order_relaxed);
    handles += cache->handles.Get();
  }
  *out = ZoneCounters{zone->blocks,        freeSlots,                    handles,
                      zone->blockAttempts, zone->resizeRequests.Get(), zone->resizeMoves.Get()};
  return true;
}

BufferCache *CurrentBufferCache() { return gCache.load(std::memory_order_acquire); }

// Hides every block from the binary search and clears both recent entries, so lookups must go
// through the walk. The replaced set stays chained for DeleteBlockSets.
void PublishEmptyBlockSetForTests() {
  Zone *zone = gZone.load(std::memory_order_acquire);
  if (!zone) return;
  ZoneLockGuard guard;
  auto *empty = new BlockSet;
  empty->older = gBlockSet.load(std::memory_order_acquire);
  gBlockSet.store(empty, std::memory_order_release);
  zone->recent[0].store(nullptr);
  zone->recent[1].store(nullptr);
}

}  // namespace fundo_internal
