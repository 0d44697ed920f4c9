// fundo/MemoryManager.cpp - the zone of master pointers, handle data blocks,
// pointer blocks, byte blocks and the placement deletors of process-wide
// singletons.
//
// The zone hands out master pointers from blocks of 10000 slots; a free slot
// holds the address of the next free slot with bit 0 set, a slot in use holds
// its handle's data address. Telling a real handle from any other pointer
// (the membership test) needs no lock: the addresses of the master-pointer
// blocks are published as an immutable sorted array, replaced whole when a
// block is added, and the two most recently hit blocks are tried first.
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
#include "fundo/MemoryManager.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "fundo/DebugStream.h"
#include "fundo/GuardBytes.h"
#include "fundo/ServiceObject.h"
#include "fundo/Services.h"
#include "fundo/ThMutex.h"
#include "fundo/internal/BlockClasses.h"
#include "fundo/internal/BufferCache.h"
#include "fundo/internal/MemoryLayout.h"
#include "fundo/internal/MemoryZone.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FUNDO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FUNDO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define FUNDO_POISON(p, n) ((void)(p), (void)(n))
#define FUNDO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using namespace fundo_internal;

namespace {

constexpr uint32_t kMemoryErrorId = 0x3E3A0001u;
constexpr uint32_t kBadHandleId = 0x3E3A0002u;
constexpr uint32_t kLeakId = 0x3E3A0003u;
constexpr uint32_t kRecoveredId = 0x3E3A0004u;
constexpr uint32_t kZoneWalkId = 0x3E3A0005u;
constexpr uint32_t kCopySelfId = 0x3E3A0006u;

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

struct Zone;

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

#ifdef SUITE_TEST_SEAMS
std::atomic<bool> gPairsAllowed{true};
inline bool PairsAllowed() { return gPairsAllowed.load(std::memory_order_relaxed); }
#else
constexpr bool PairsAllowed() { return true; }
#endif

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

std::atomic<Zone *> gZone{nullptr};
std::atomic<BlockSet *> gBlockSet{nullptr};
std::atomic<uint32_t> gRecentTurn{0};
ThMutex gZoneLock = nullptr;
std::atomic<BufferCache *> gCache{nullptr};
std::atomic<OutOfMemoryNotifier> gOutOfMemory{nullptr};
std::atomic<uint64_t> gZoneEpochs{0};

// The calling thread's stack of disposed master pointers, in the thread's
// static storage. Initial-exec: the general model costs two calls per
// handle; a module loaded later with dlopen takes these few bytes from the
// spare static thread storage the dynamic linker keeps for such modules.
__attribute__((tls_model("initial-exec"))) constinit thread_local SlotCache tSlotCache;
// The allocation of the handle AdoptDataBlock made last on this thread: a
// stream's block, which the thread's next stream takes back from the ring
// once that handle was disposed here (TakeBackStreamBlock). A stale value
// (the handle moved, or went elsewhere) matches no pair, or at worst some
// other large block of this thread, which is as good a block for a stream.
__attribute__((tls_model("initial-exec"))) constinit thread_local uint8_t *tStreamBlock = nullptr;
pthread_key_t gSlotCacheKey;
std::once_flag gSlotCacheKeyOnce;
bool gSlotCacheKeyMade = false;

void NotifyOutOfMemory(uint32_t size) {
  if (OutOfMemoryNotifier notifier = gOutOfMemory.load()) notifier(size);
}

__attribute__((noinline, cold)) void ReportMemoryError(MgErr err, char const *operation) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kMemoryErrorId, "Memory error ", err, " in ", operation);
}

__attribute__((noinline, cold)) void ReportBadHandle() { FUNDO_DEBUG_REPORT(kDebugFatal, kBadHandleId, ""); }

class ZoneLockGuard {
 public:
  ZoneLockGuard() { ThMutexLock(gZoneLock); }
  ~ZoneLockGuard() { ThMutexUnlock(gZoneLock); }
  ZoneLockGuard(const ZoneLockGuard &) = delete;
  ZoneLockGuard &operator=(const ZoneLockGuard &) = delete;
};

bool BlockHolds(uintptr_t *block, uintptr_t p) {
  auto b = reinterpret_cast<uintptr_t>(block);
  return block && b < p && p <= b + kBlockSpan;
}

// Publishes a set holding every block of the zone (under the zone lock, or
// at start when the start-up thread is alone).
void PublishBlocks(Zone *zone) {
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

// Adds a block of master pointers to the free chain. Zone lock held.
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

// Puts the chain first..last (count slots) in front of the zone's free
// chain. Zone lock held.
void SpliceIntoZone(Zone *zone, uintptr_t *first, uintptr_t *last, int32_t count) {
  *last = reinterpret_cast<uintptr_t>(zone->freeHead) | 1;
  zone->freeHead = first;
  zone->freeCount += count;
}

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

constexpr auto kClassBytes = [] {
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

// Readies the calling thread's stack for this zone (emptied of an earlier
// zone's slots) and joins it to the zone; NULL when the thread's end could
// not be arranged for.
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

// The calling thread's stack for this zone; NULL when none can be had.
inline SlotCache *SlotCacheFor(Zone *zone) {
  SlotCache *cache = &tSlotCache;
  if (cache->zoneEpoch == zone->epoch) return cache;
  return NewSlotCacheFor(zone, cache);
}

// Gives all but kSlotCacheKeep of the stack's slots to the zone.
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

// A master pointer from the zone's free chain (its lock taken).
// A master pointer from the zone's free chain. A thread with a stack takes
// a cache line's worth of slots at once, the rest onto its stack: the
// chain hands out neighbouring slots, and two threads writing slots of one
// line would pass it between them on every handle they make or dispose.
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

void RememberHit(Zone *zone, uintptr_t *block) {
  zone->recent[gRecentTurn.fetch_add(1, std::memory_order_relaxed) & 1].store(block, std::memory_order_relaxed);
}

// The block holding p, found in the block set or, failing that, by the walk
// of the block list (reported); NULL when p is in no block.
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

// The membership test for an operation, by the handle check level.
inline bool PassesMembership(UHandle handle, int32_t strictFromLevel) {
  return IsHandle(handle, Guards().handleCheckLevel < strictFromLevel);
}

inline bool HandleGuardsFail(UHandle handle) {
  return (Guards().handleMode & kGuardCheck) && !CheckGuards(*handle, GuardLayout::kHandle);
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

FUNDO_NODISCARD MgErr CheckedResize(UHandle handle, uint32_t size, bool clear, char const *reportName) {
  MgErr err = ResizeHandleEx(handle, size, clear, false);
  if (err != mgNoErr) ReportMemoryError(err, reportName);
  return err;
}

// The leak report and the recovery of every handle still allocated.
void RecoverLeakedHandles(Zone *zone) {
  int32_t count = 0;
  uint64_t bytes = 0;
  uint32_t guard = HandleGuardSize();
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
  std::vector<uintptr_t *> blocks;
  for (uintptr_t *block = zone->newest.load(); block; block = reinterpret_cast<uintptr_t *>(block[0]))
    blocks.push_back(block);
  gZone.store(nullptr, std::memory_order_release);
  int32_t ptrMode = Guards().ptrMode;
  for (uintptr_t *block : blocks) TrackedRelease(block, ptrMode);
  for (BlockSet *set = gBlockSet.exchange(nullptr); set;) {
    BlockSet *older = set->older;
    delete set;
    set = older;
  }
  delete zone;

  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, kRecoveredId, "Recovered ", count, " Handles for ",
                           static_cast<long long>(bytes), " bytes.");
}

// The short way of a new handle of `size` (no placement, no cache): the
// thread's newest pair, when its block is laid out as a fresh layout for
// that size would lay it out, needs no layout. NULL when anything else is
// needed; the general way then does all of it. It makes no call, so that it
// costs no more than the work itself.
inline __attribute__((always_inline)) UHandle NewHandleFromPair(uint32_t size) {
  if (!PairsAllowed()) return nullptr;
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
  if (!PairsAllowed() || !handle || !gGuardSettingsRead.load(std::memory_order_acquire)) return false;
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

// The general way of a new handle: every case, the pairs included.
inline __attribute__((always_inline)) UHandle NewHandleInline(uint32_t size, bool clear, bool selective,
                                                             Placement const *placement) {
  Zone *zone = gZone.load(std::memory_order_acquire);
  uintptr_t *slot = TakeMasterPointer(zone);
  if (!slot) {
    NotifyOutOfMemory(size);
    return nullptr;
  }
  uint8_t *data = NewDataBlock(size, placement ? *placement : PlacementFor(size), selective);
  if (!data) {
    ReturnMasterPointer(zone, slot);
    NotifyOutOfMemory(size);
    return nullptr;
  }
  *slot = reinterpret_cast<uintptr_t>(data);
  if (clear) std::memset(data, 0, size);
  CountNewHandle(zone);
  return reinterpret_cast<UHandle>(slot);
}

__attribute__((noinline)) UHandle NewHandleImpl(uint32_t size, bool clear, bool selective, Placement const *placement) {
  return NewHandleInline(size, clear, selective, placement);
}

// The general way for the handles most made: no placement, no cache, not
// cleared (a copy the compiler can cut down to that case).
__attribute__((noinline)) UHandle NewPlainHandle(uint32_t size) { return NewHandleInline(size, false, false, nullptr); }

// The general way of a dispose: every case, the pairs included.
__attribute__((noinline)) MgErr DisposeHandleImpl(UHandle handle, bool selective) {
  if (!handle) return mgNoErr;
  GuardSettings const &settings = Guards();
  if (!IsHandle(handle, settings.handleCheckLevel < kHandleCheckAll)) return mgBadHandleErr;
  if ((settings.handleMode & kGuardCheck) && !CheckGuards(*handle, GuardLayout::kHandle)) return mgBadHandleErr;
  Zone *zone = gZone.load(std::memory_order_acquire);
  uint8_t *data = *handle;
  uint32_t guard = HandleGuardSize(settings);
  if (SlotCache *cache = &tSlotCache; !selective && PairsAllowed() && cache->kept && cache->zoneEpoch == zone->epoch) {
    PairDisposed(zone, cache, reinterpret_cast<uintptr_t *>(handle), data, guard);
    return mgNoErr;
  }
  ReturnMasterPointer(zone, reinterpret_cast<uintptr_t *>(handle));
  if (selective) {
    BlockView view = ViewBlock(data, guard);
    if (BufferCache *cache = gCache.load(std::memory_order_acquire); cache && cache->InWindow(view.size)) {
      cache->Add(data, view.size);
      return mgNoErr;
    }
  }
  ReleaseBlock(AllocationOfData(data, guard));
  return mgNoErr;
}

MGPlacementDeletor *gDeletors = nullptr;
std::mutex gDeletorLock;

}  // namespace

namespace fundo_internal {

UHandle NewHandleEx(uint32_t size, bool clear, bool selective, Placement const *placement) {
  if (!selective && !placement) {
    if (UHandle handle = NewHandleFromPair(size)) {
      if (clear) std::memset(*handle, 0, size);
      return handle;
    }
  }
  return NewHandleImpl(size, clear, selective, placement);
}

MgErr DisposeHandleEx(UHandle handle, bool selective) {
  if (!selective && DisposeOntoPair(handle)) return mgNoErr;
  return DisposeHandleImpl(handle, selective);
}

#ifdef SUITE_TEST_SEAMS
void SetHandlePairsAllowed(bool allowed) { gPairsAllowed.store(allowed, std::memory_order_relaxed); }
#endif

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
  if (!tStreamBlock || !PairsAllowed()) return nullptr;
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

namespace {

#ifdef SUITE_TEST_SEAMS
std::atomic<bool> gStraightResizeAllowed{true};
#endif

inline bool StraightResizeAllowed() {
#ifdef SUITE_TEST_SEAMS
  return gStraightResizeAllowed.load(std::memory_order_relaxed);
#else
  return true;
#endif
}

enum class ResizeWay { kDone, kGeneral };

// Reallocates to *total bytes, rounded up for growth; when that much cannot
// be had, to the `exact` bytes the layout needs if the `kept` bytes before
// the data's end fit them. NULL (the allocation unchanged) when neither can.
inline uint8_t *Reallocate(uint8_t *allocation, size_t exact, size_t kept, size_t *total) {
  if (void *block = std::realloc(allocation, *total)) return static_cast<uint8_t *>(block);
  if (*total == exact || kept > exact) return nullptr;
  *total = exact;
  return static_cast<uint8_t *>(std::realloc(allocation, exact));
}

// Grows a block without guard areas by the runtime library into the layout of
// `placement`, whatever layout it had, the library keeping the block where it
// lies whenever it can; a page-phased block keeps its data where it is, other
// data shifts to its new place. kGeneral (nothing changed)
// when the kept bytes would not fit the new allocation where they are.
inline ResizeWay GrowByLibrary(UHandle handle, uint8_t *start, uint32_t lead, uint32_t oldSize, uint32_t size,
                               uint32_t bytes, Placement placement, bool clear, Zone *zone, MgErr *result) {
  uint8_t *data = *handle;
  uint8_t *allocation = start - lead;
  size_t dataOffset = static_cast<size_t>(data - allocation);
  bool phased = PhasedFor(size, placement);
  size_t exact = size_t{bytes} + (phased ? kMaxLead : 0);
  size_t total = RoundedToClassStep(exact);
  if (dataOffset + oldSize > total) return ResizeWay::kGeneral;
  uint8_t *block = Reallocate(allocation, exact, dataOffset + oldSize, &total);
  if (!block) {
    NotifyOutOfMemory(bytes);
    *result = mFullErr;
    return ResizeWay::kDone;
  }
  uint32_t newLead = phased ? PhasedLead(block, placement, 0) : 0;
  uint8_t *moved = DataAddressFor(block + newLead, placement, 0);
  if (moved != block + dataOffset) std::memmove(moved, block + dataOffset, oldSize);
  (void)LayOutBlock(block + newLead, size, placement, 0, newLead, HeldBlock{total, BlockClassHeldBy(total)}, false);
  if (moved != data) {
    zone->resizeMoves.Add();
    *handle = moved;
  }
  if (clear) std::memset(moved + oldSize, 0, size - oldSize);
  *result = mgNoErr;
  return ResizeWay::kDone;
}

// The common resize in one pass: a block without guard areas, not for the
// buffer cache, that keeps the placement it has or grows into another. The
// header and the record are read once and only the words that change are
// written; a block whose allocation is known to hold the new layout stays
// without asking the runtime library. Anything else gives kGeneral with
// nothing changed.
inline __attribute__((always_inline)) ResizeWay StraightResize(UHandle handle, uint32_t size, bool clear, Zone *zone,
                                                               MgErr *result) {
  uint8_t *data = *handle;
  uint8_t *header = data - kHandleHeaderSize;
  uint32_t words[2];
  std::memcpy(words, header, sizeof words);
  uint8_t *origin;
  std::memcpy(&origin, header + kOriginOffset, sizeof origin);
  uint32_t const oldSize = words[0];
  Placement const placement = PlacementFor(size);
  uint32_t spare = 0;
  bool samePlacement;
  if (origin) {
    uint16_t alignment, offsetWord;
    std::memcpy(&alignment, origin, sizeof alignment);
    std::memcpy(&offsetWord, origin + sizeof alignment, sizeof offsetWord);
    samePlacement = alignment == placement.alignment && (offsetWord & ~3u) == placement.offset;
    spare = offsetWord & 3u;
  } else {
    samePlacement = placement == kPlainPlacement;
  }
  // The allocation sizes of both sizes from one padding (AllocationSize).
  uint64_t padding = AllocationPadding(placement, 0);
  uint64_t mask = ~(uint64_t{placement.alignment} - 1);
  uint64_t wide = (size + padding) & mask;
  if (!samePlacement) {
    // Growth into another placement (the alignment steps at 1 KiB and 1 MiB,
    // an offset that changes) is laid out afresh in what the runtime library
    // gives back, which is all the general way would do with it.
    if (size <= oldSize || wide > UINT32_MAX) return ResizeWay::kGeneral;
    return GrowByLibrary(handle, origin ? origin : header, words[1] & kLeadMask, oldSize, size,
                         static_cast<uint32_t>(wide), placement, clear, zone, result);
  }
  *result = mgNoErr;
  if (size == oldSize) return ResizeWay::kDone;
  if (wide > UINT32_MAX) return ResizeWay::kGeneral;
  uint32_t bytes = static_cast<uint32_t>(wide);
  uint32_t current = static_cast<uint32_t>((oldSize + padding) & mask);
  if (bytes != current) {
    // Sizes differ by whole alignment units, a power of two.
    int unitShift = std::countr_zero(placement.alignment);
    uint32_t lead = words[1] & kLeadMask;
    uint32_t capacity = CapacityOf(words[1]);
    if (origin && bytes < current && spare + ((current - bytes) >> unitShift) <= 3) {
      SetRecord(origin, placement, spare + ((current - bytes) >> unitShift));
    } else if (origin && bytes > current && spare >= ((bytes - current) >> unitShift)) {
      SetRecord(origin, placement, spare - ((bytes - current) >> unitShift));
    } else if (size_t{lead} + bytes <= capacity &&
               (bytes < current || size < kPhasedFrom || oldSize >= kPhasedFrom)) {
      // What the runtime library would grant in place, known without asking;
      // a growth into the page-phased sizes is left to the library, which
      // lays the block out phased.
      if (origin) SetRecord(origin, placement, 0);
    } else if (bytes > current) {
      return GrowByLibrary(handle, origin ? origin : header, lead, oldSize, size, bytes, placement, clear, zone,
                           result);
    } else {
      return ResizeWay::kGeneral;
    }
  }
  SetSizeWord(data, 0, size);
  if (clear && size > oldSize) std::memset(data + oldSize, 0, size - oldSize);
  return ResizeWay::kDone;
}

// Every resize the straight path leaves: forced placements, guard areas, the
// buffer cache, placement changes, the in-place switch off. The handle has
// passed its checks and the request is counted.
__attribute__((noinline)) MgErr GeneralResize(UHandle handle, uint32_t size, bool clear, bool selective,
                                              Placement const *forced, GuardSettings const &settings, Zone *zone) {
  bool reserve = ReservesHandleGuards(settings);
  bool inPlaceAllowed = InPlaceResizeAllowed();
  uint32_t guard = reserve ? kGuardSize : 0;
  bool writeGuards = reserve && (settings.handleMode & kGuardWrite);
  uint8_t *data = *handle;
  BlockView view = ViewBlock(data, guard);
  Placement placement = forced ? *forced : PlacementFor(size);
  if (size == view.size && placement == view.placement) return mgNoErr;
  uint32_t bytes = AllocationSize(size, placement, guard);
  if (bytes == 0) {
    NotifyOutOfMemory(size);
    return mFullErr;
  }
  uint8_t *result = nullptr;
  if (placement == view.placement) {
    uint32_t current = AllocationSize(view.size, placement, guard);
    // Sizes differ by whole alignment units, a power of two.
    int unitShift = std::countr_zero(placement.alignment);
    bool kept = false;
    if (current == bytes) {
      kept = true;
    } else if (view.hasRecord && bytes < current && view.spare + ((current - bytes) >> unitShift) <= 3) {
      SetRecord(view.start, placement, view.spare + ((current - bytes) >> unitShift));
      kept = true;
    } else if (view.hasRecord && bytes > current && view.spare >= ((bytes - current) >> unitShift)) {
      SetRecord(view.start, placement, view.spare - ((bytes - current) >> unitShift));
      kept = true;
    } else if ((bytes < current || selective || !inPlaceAllowed) &&
               ResizeInPlace(AllocationOf(view), size_t{view.lead} + bytes)) {
      // Growth goes to realloc below, which keeps the block where it lies
      // whenever it can, and asks the runtime library only once.
      if (view.hasRecord) SetRecord(view.start, placement, 0);
      kept = true;
    }
    if (kept) {
      SetSizeWord(data, guard, size);
      // The trailing guard follows the size; a fresh layout below writes its own.
      if (writeGuards) WriteHandleGuards(data);
      result = data;
    }
  }
  if (!result) {
    uint32_t keep = std::min(view.size, size);
    auto *allocation = static_cast<uint8_t *>(AllocationOf(view));
    size_t dataOffset = static_cast<size_t>(data - allocation);
    bool phased = PhasedFor(size, placement);
    size_t exact = size_t{bytes} + (phased ? kMaxLead : 0);
    size_t total = size > view.size ? RoundedToClassStep(exact) : exact;
    if (!selective && inPlaceAllowed && dataOffset + keep <= total) {
      // The runtime library moves the block with its bytes (large blocks
      // without copying); the kept data then shifts to its new place, which
      // for a page-phased block that kept its phase is where it already is.
      uint8_t *block = Reallocate(allocation, exact, dataOffset + keep, &total);
      if (!block) {
        NotifyOutOfMemory(bytes);
        return mFullErr;
      }
      uint32_t lead = phased ? PhasedLead(block, placement, guard) : 0;
      uint8_t *moved = DataAddressFor(block + lead, placement, guard);
      if (moved != block + dataOffset) std::memmove(moved, block + dataOffset, keep);
      result = LayOutBlock(block + lead, size, placement, guard, lead, HeldBlock{total, BlockClassHeldBy(total)},
                           writeGuards);
    } else {
      result = NewDataBlock(size, placement, selective);
      if (!result) {
        NotifyOutOfMemory(bytes);
        return mFullErr;
      }
      std::memcpy(result, data, keep);
      // A block taken whole from the cache keeps the guards of its last layout.
      if (selective && writeGuards) WriteHandleGuards(result);
      ReleaseBlock(BlockAllocation{allocation, view.capacity, view.heldClass});
    }
  }
  if (result != data) {
    zone->resizeMoves.Add();
    *handle = result;
  }
  if (clear && size > view.size) std::memset(result + view.size, 0, size - view.size);
  return mgNoErr;
}

}  // namespace

#ifdef SUITE_TEST_SEAMS
void SetStraightResizeAllowed(bool allowed) { gStraightResizeAllowed.store(allowed, std::memory_order_relaxed); }
#endif

FUNDO_NODISCARD MgErr ResizeHandleEx(UHandle handle, uint32_t size, bool clear, bool selective, Placement const *forced) {
  GuardSettings const &settings = Guards();
  if (!handle || !IsHandle(handle, settings.handleCheckLevel < kHandleCheckResize) ||
      ((settings.handleMode & kGuardCheck) && !CheckGuards(*handle, GuardLayout::kHandle))) {
    ReportBadHandle();
    return mgBadHandleErr;
  }
  Zone *zone = gZone.load(std::memory_order_acquire);
  zone->resizeRequests.Add();
  bool reserve = ReservesHandleGuards(settings);
  if (!reserve && !forced && !selective && InPlaceResizeAllowed() && StraightResizeAllowed()) {
    MgErr result;
    if (StraightResize(handle, size, clear, zone, &result) == ResizeWay::kDone) return result;
  }
  return GeneralResize(handle, size, clear, selective, forced, settings, zone);
}

void SetOutOfMemoryNotifier(OutOfMemoryNotifier notifier) { gOutOfMemory.store(notifier); }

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

UHandle DSNewHandle(uint32_t size) {
  if (UHandle handle = NewHandleFromPair(size)) return handle;
  return NewPlainHandle(size);
}

UHandle DSNewHClr(uint32_t size) {
  if (UHandle handle = NewHandleFromPair(size)) {
    std::memset(*handle, 0, size);
    return handle;
  }
  return NewHandleImpl(size, true, false, nullptr);
}

namespace {
__attribute__((noinline)) MgErr DisposeHandleReported(UHandle handle) {
  MgErr err = DisposeHandleImpl(handle, false);
  if (err != mgNoErr) ReportMemoryError(err, "DSDisposeHandle");
  return err;
}
}  // namespace

MgErr DSDisposeHandle(UHandle handle) {
  if (DisposeOntoPair(handle)) return mgNoErr;
  return DisposeHandleReported(handle);
}

uint32_t DSGetHandleSize(UHandle handle) {
  if (!handle || !PassesMembership(handle, kHandleCheckAll) || HandleGuardsFail(handle)) {
    ReportBadHandle();
    return 0;
  }
  return ViewBlock(*handle, HandleGuardSize()).size;
}

FUNDO_NODISCARD MgErr DSSetHandleSize(UHandle handle, uint32_t size) { return CheckedResize(handle, size, false, "DSSetHandleSize"); }

FUNDO_NODISCARD MgErr DSSetHandleSizeOrNewHandle(UHandle *handle, uint32_t size) {
  if (!handle) return mgArgErr;
  if (*handle) return CheckedResize(*handle, size, false, "DSSetHandleSize");
  *handle = DSNewHandle(size);
  return *handle ? mgNoErr : mFullErr;
}

FUNDO_NODISCARD MgErr DSSetHSzOrNewHClr(UHandle *handle, uint32_t size) {
  if (!handle) return mgArgErr;
  if (*handle) return CheckedResize(*handle, size, true, "DSSetHSzClr");
  *handle = DSNewHClr(size);
  return *handle ? mgNoErr : mFullErr;
}

FUNDO_NODISCARD MgErr DSCopyHandle(UHandle *destination, UHandle source) {
  if (!destination) return mgArgErr;
  if (!source) {
    MgErr err = DSDisposeHandle(*destination);
    *destination = nullptr;
    return err;
  }
  if (source == *destination) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kCopySelfId, "Should call DSHandToHand. This is a no-op");
    return mgNoErr;
  }
  uint32_t size = DSGetHandleSize(source);
  MgErr err = DSSetHandleSizeOrNewHandle(destination, size);
  if (err != mgNoErr) return err;
  std::memcpy(**destination, *source, size);
  return mgNoErr;
}

bool IsDSHandle(void const *pointer) { return IsHandle(pointer, false); }

FUNDO_NODISCARD MgErr DSSetHSzClr(UHandle handle, uint32_t size) {
  if (!handle) return mgArgErr;
  return CheckedResize(handle, size, true, "DSSetHSzClr");
}

namespace {

// The placement for data + offset at a multiple of alignment: an alignment
// that is no power of two is rounded up to the next one, alignments below 8
// become 8. Offsets are kept in units of 4 bytes: one that is not a multiple
// of 4 (after reduction modulo the alignment), or an alignment above 32768,
// cannot be laid out.
bool AlignedPlacement(uint32_t alignment, uint32_t offset, Placement *out) {
  uint32_t a = 8;
  while (a < alignment && a <= 32768) a <<= 1;
  if (a > 32768) return false;
  uint32_t o = offset % a;
  if (o % 4 != 0) return false;
  // With 8-byte alignment only the 4-byte unit of the offset matters.
  *out = a == 8 ? Placement{8, o == 4 ? 4u : 8u} : Placement{a, o};
  return true;
}

}  // namespace

UHandle DSNewAlignedHClr(uint32_t size, uint32_t alignment, uint32_t offset) {
  Placement placement{};
  if (!AlignedPlacement(alignment, offset, &placement)) return nullptr;
  return NewHandleEx(size, true, false, &placement);
}

FUNDO_NODISCARD MgErr DSSetAlignedHandleSize(UHandle handle, uint32_t size, uint32_t alignment, uint32_t offset) {
  Placement placement{};
  if (!AlignedPlacement(alignment, offset, &placement)) return mgArgErr;
  MgErr err = ResizeHandleEx(handle, size, false, false, &placement);
  if (err != mgNoErr) ReportMemoryError(err, "DSSetAlignedHandleSize");
  return err;
}

FUNDO_NODISCARD MgErr DSCheckHandle(UHandle handle) { return IsDSHandle(handle) ? mgNoErr : mgBadHandleErr; }

UPtr DSNewPtr(uint32_t size) {
  GuardSettings const &s = Guards();
  if (s.guardsOff || !(s.ptrMode & kGuardReserve)) return static_cast<UPtr>(std::malloc(size));
  return static_cast<UPtr>(TrackedAllocate(size, s.ptrMode));
}

UPtr DSNewPClr(uint32_t size) {
  UPtr p = DSNewPtr(size);
  if (p) std::memset(p, 0, size);
  return p;
}

MgErr DSDisposePtr(UPtr pointer) {
  if (!pointer) return mgArgErr;
  GuardSettings const &s = Guards();
  if (s.guardsOff || !(s.ptrMode & (kGuardReserve | kGuardCheck))) {
    std::free(pointer);
    return mgNoErr;
  }
  if (!CheckPtrGuards(pointer)) {
    ReportMemoryError(mgBadHandleErr, "DSDisposePtr");
    return mgBadHandleErr;
  }
  TrackedRelease(pointer, Guards().ptrMode);
  return mgNoErr;
}

void ClearMem(void *pointer, int32_t count) {
  if (pointer && count > 0) std::memset(pointer, 0, static_cast<size_t>(count));
}

void MoveBlock(void const *source, void *destination, int32_t count) {
  if (source && destination && count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

int32_t BlockCmp(void const *a, void const *b, int32_t count) {
  if (count <= 0 || a == b) return 0;
  auto const *x = static_cast<unsigned char const *>(a);
  auto const *y = static_cast<unsigned char const *>(b);
  size_t n = static_cast<size_t>(count), i = 0;
  // Equal words are passed over four bytes at a time.
  while (n - i >= 4 && std::memcmp(x + i, y + i, 4) == 0) i += 4;
  for (; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

HandleAllocationInterface::~HandleAllocationInterface() = default;
NormalHandleAllocationInterface::NormalHandleAllocationInterface() = default;
NormalHandleAllocationInterface::~NormalHandleAllocationInterface() = default;
UHandle NormalHandleAllocationInterface::NewHandle(uint32_t size) const { return DSNewHandle(size); }
UHandle NormalHandleAllocationInterface::NewHandleClear(uint32_t size) const { return DSNewHClr(size); }
MgErr NormalHandleAllocationInterface::SetHandleSize(UHandle handle, uint32_t size) const {
  return DSSetHandleSize(handle, size);
}
MgErr NormalHandleAllocationInterface::SetHandleSizeClear(UHandle handle, uint32_t size) const {
  return DSSetHSzOrNewHClr(&handle, size);
}
MgErr NormalHandleAllocationInterface::SetHandleSizeOrNew(UHandle *handle, uint32_t size) const {
  return DSSetHandleSizeOrNewHandle(handle, size);
}
MgErr NormalHandleAllocationInterface::SetHandleSizeOrNewClear(UHandle *handle, uint32_t size) const {
  return DSSetHSzOrNewHClr(handle, size);
}
MgErr NormalHandleAllocationInterface::DisposeHandle(UHandle handle) const { return DSDisposeHandle(handle); }

void MGPlacementNewRegisterDeletor(MGPlacementDeletor *deletor) {
  if (!deletor) return;
  std::lock_guard<std::mutex> guard(gDeletorLock);
  deletor->next = gDeletors;
  gDeletors = deletor;
}

void MGPlacementRunDeletors() {
  MGPlacementDeletor *list;
  {
    std::lock_guard<std::mutex> guard(gDeletorLock);
    list = gDeletors;
    gDeletors = nullptr;
  }
  while (list) {
    MGPlacementDeletor *next = list->next;
    delete list;
    list = next;
  }
}

class MemoryManagerServiceObject : public RefcountedServiceObject_T<MemoryManagerServiceObject> {
 public:
  char const *Name() override { return "MemoryManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(ThMutexService());
    list->Add(ProtectedAtomicOperationsService());
  }

  FUNDO_NODISCARD MgErr DoStart() override {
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
    gCache.store(cache, std::memory_order_release);
    gZone.store(zone, std::memory_order_release);
    return mgNoErr;
  }

  FUNDO_NODISCARD MgErr DoStop() override {
    delete gCache.exchange(nullptr);
    if (Zone *zone = gZone.load(std::memory_order_acquire)) RecoverLeakedHandles(zone);
    ThMutexDestroy(gZoneLock);
    gZoneLock = nullptr;
    gOutOfMemory.store(nullptr);
    MGPlacementRunDeletors();
    return mgNoErr;
  }

 private:
  static void DestroyZone(Zone *zone) {
    int32_t ptrMode = Guards().ptrMode;
    for (uintptr_t *block = zone->newest.load(); block;) {
      auto *older = reinterpret_cast<uintptr_t *>(block[0]);
      TrackedRelease(block, ptrMode);
      block = older;
    }
    for (BlockSet *set = gBlockSet.exchange(nullptr); set;) {
      BlockSet *older = set->older;
      delete set;
      set = older;
    }
    delete zone;
  }
};

IServiceObject *MemoryManagerService() { return MemoryManagerServiceObject::Instance(); }
