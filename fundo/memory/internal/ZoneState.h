// fundo/memory/internal/ZoneState.h - the zone of master pointers as the memory
// manager's parts share it: the zone, its lock, the published block set and
// the membership test.
//
// The zone hands out master pointers from blocks of 10000 slots; a free slot
// holds the address of the next free slot with bit 0 set, a slot in use holds
// its handle's data address. Telling a real handle from any other pointer
// (the membership test) needs no lock: the addresses of the master-pointer
// blocks are published as an immutable sorted array, replaced whole when a
// block is added, and the two most recently hit blocks are tried first.
//
// The membership test runs on every handle operation: it is inline here so
// that the common paths make no call; the walk it falls back to is not.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fundo/FundoTypes.h"
#include "fundo/memory/internal/MemoryZone.h"
#include "fundo/threads/ThMutex.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FUNDO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FUNDO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define FUNDO_POISON(p, n) ((void)(p), (void)(n))
#define FUNDO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fundo_internal {

class BufferCache;
struct SlotCache;

constexpr uintptr_t kSlotBytes = sizeof(uintptr_t);
// A slot pointer p belongs to block b when b < p <= b + kBlockSpan.
constexpr uintptr_t kBlockSpan = kMasterPointersPerBlock * kSlotBytes;  // 80000

// A statistic counted without a locked instruction on the hot paths: two
// threads counting at once may lose one, which a statistic can afford.
class Tally {
 public:
  void Add(int32_t n = 1) { value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  int32_t Get() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_{0};
};

struct Zone {
  std::atomic<uintptr_t *> newest{nullptr};  // each block's word 0 links the one made before it
  std::atomic<uintptr_t *> recent[2] = {};
  // Under the zone lock:
  uintptr_t *freeHead = nullptr;
  int32_t blocks = 0;
  int32_t freeCount = 0;
  int32_t blockAttempts = 0;
  SlotCache *caches = nullptr;
  uint64_t epoch = 0;  // tells this zone from those of earlier starts
  // Statistics, on a line of their own: every thread reads the fields above
  // on each handle operation. New handles are counted by each thread's
  // stack (handles of threads without one, or ended, here), so threads
  // making handles at once do not pass one line between them.
  alignas(64) Tally handles;
  Tally resizeRequests;
  Tally resizeMoves;
};

// The block addresses in ascending order. Never changed once published; the
// sets replaced are kept until the zone goes, so a reader never sees one
// freed under it.
struct BlockSet {
  std::vector<uintptr_t *> blocks;
  BlockSet *older = nullptr;
};

extern std::atomic<Zone *> gZone;
extern ThMutex gZoneLock;
extern std::atomic<BufferCache *> gCache;
extern std::atomic<OutOfMemoryNotifier> gOutOfMemory;

inline void NotifyOutOfMemory(uint32_t size) {
  if (OutOfMemoryNotifier notifier = gOutOfMemory.load()) notifier(size);
}

// The reports of the handle operations (the bad handle one ends the process).
void ReportMemoryError(MgErr err, char const *operation);
void ReportBadHandle();

class ZoneLockGuard {
 public:
  ZoneLockGuard() { ThMutexLock(gZoneLock); }
  ~ZoneLockGuard() { ThMutexUnlock(gZoneLock); }
  ZoneLockGuard(const ZoneLockGuard &) = delete;
  ZoneLockGuard &operator=(const ZoneLockGuard &) = delete;
};

inline bool BlockHolds(uintptr_t *block, uintptr_t p) {
  auto b = reinterpret_cast<uintptr_t>(block);
  return block && b < p && p <= b + kBlockSpan;
}

// Puts the chain first..last (count slots) in front of the zone's free
// chain. Zone lock held.
inline void SpliceIntoZone(Zone *zone, uintptr_t *first, uintptr_t *last, int32_t count) {
  *last = reinterpret_cast<uintptr_t>(zone->freeHead) | 1;
  zone->freeHead = first;
  zone->freeCount += count;
}

// Adds a block of master pointers to the free chain. Zone lock held.
bool MakeMasterBlock(Zone *zone);

// The block holding p, found in the block set or, failing that, by the walk
// of the block list (reported); NULL when p is in no block.
uintptr_t *FindBlock(Zone *zone, uintptr_t p);

// Whether p is a master pointer in use. quick: only the slot's content is
// looked at. Nothing is written through p.
inline __attribute__((always_inline)) bool IsHandle(void const *pointer, bool quick) {
  Zone *zone = gZone.load(std::memory_order_acquire);
  if (!zone || !pointer) return false;
  auto p = reinterpret_cast<uintptr_t>(pointer);
  if (!quick) {
    uintptr_t *hit = zone->recent[0].load(std::memory_order_relaxed);
    if (!BlockHolds(hit, p)) {
      hit = zone->recent[1].load(std::memory_order_relaxed);
      if (!BlockHolds(hit, p)) hit = FindBlock(zone, p);
      if (!hit) return false;
    }
    // Inside a block but between two slots is no handle either.
    if ((p - reinterpret_cast<uintptr_t>(hit)) % kSlotBytes != 0) return false;
  }
  uintptr_t content;
  std::memcpy(&content, pointer, sizeof content);
  return content != 0 && (content & 1) == 0;
}

// Opens the zone and its buffer cache at memory-manager start, and closes
// them at its stop (the leak report and the recovery of every handle still
// allocated included).
MgErr OpenZone();
void CloseZone();

}  // namespace fundo_internal
