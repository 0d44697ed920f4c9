// fundo/memory/MemoryManager.cpp - the handle operations, pointer blocks and byte
// blocks; its stop runs the placement deletors of process-wide singletons.
//
// A handle is a master pointer of the zone (fundo/memory/MemoryZone.cpp) holding
// its data block's address. New handles and disposes take the short way
// through what the thread keeps (fundo/memory/internal/ThreadCaches.h) when they
// can, and the general way here otherwise; resizes are in
// fundo/memory/HandleResize.cpp, a data stream's handover of its block in
// fundo/memory/StreamBlock.cpp.
#include "fundo/memory/MemoryManager.h"

#include <cstdlib>
#include <cstring>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/GuardBytes.h"
#include "fundo/memory/internal/BufferCache.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/MemoryZone.h"
#include "fundo/memory/internal/ThreadCaches.h"
#include "fundo/memory/internal/ZoneState.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "fundo/threads/ThMutex.h"

using namespace fundo_internal;

namespace fundo_internal {

namespace {
// Ids that tag this file's debug reports, so each kind of report can be told apart from the
// others.
constexpr uint32_t kMemoryErrorId = 0x3E3A0001u;
constexpr uint32_t kBadHandleId = 0x3E3A0002u;
}  // namespace

// Sends a level-2 report built from parts, such as "Memory error <err> in DSSetHandleSize". It is
// kept cold and out of line so the hot handle paths carry only the call.
__attribute__((noinline, cold)) void ReportMemoryError(MgErr err, char const *operation) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kMemoryErrorId, "Memory error ", err, " in ", operation);
}

// Fatal-level report with an empty message. Callers still return their own error value (or 0)
// after it.
__attribute__((noinline, cold)) void ReportBadHandle() { FUNDO_DEBUG_REPORT(kDebugFatal, kBadHandleId, ""); }

}  // namespace fundo_internal

namespace {

// Tags the report DSCopyHandle sends when the source and destination are the same handle.
constexpr uint32_t kCopySelfId = 0x3E3A0006u;

// The membership test for an operation, by the handle check level.
inline bool PassesMembership(UHandle handle, int32_t strictFromLevel) {
  // The flag passed to IsHandle is true while the configured level is below strictFromLevel. At
  // level kHandleCheckResize (1), a size query (strictFromLevel 2) passes true and a resize
  // (strictFromLevel 1) passes false.
  return IsHandle(handle, Guards().handleCheckLevel < strictFromLevel);
}

// Dereferences the handle, so it must come after the null and membership tests, as in
// DSGetHandleSize.
inline bool HandleGuardsFail(UHandle handle) {
  return (Guards().handleMode & kGuardCheck) && !CheckGuards(*handle, GuardLayout::kHandle);
}

// Never forces a placement or uses the buffer cache. A failure is reported under the name given,
// so the clearing variants report as "DSSetHSzClr".
FUNDO_NODISCARD MgErr CheckedResize(UHandle handle, uint32_t size, bool clear, char const *reportName) {
  MgErr err = ResizeHandleEx(handle, size, clear, false);
  if (err != mgNoErr) ReportMemoryError(err, reportName);
  return err;
}

// The general way of a new handle: every case, the pairs included.
inline __attribute__((always_inline)) UHandle NewHandleInline(uint32_t size, bool clear, bool selective,
                                                             Placement const *placement) {
  // The master pointer is taken before the data block. If the block cannot be had, the slot goes
  // back to the zone, and the handle is counted only once both exist.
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

// Out-of-line copy of the general way, so callers that first try the thread's pair keep that path
// small.
__attribute__((noinline)) UHandle NewHandleImpl(uint32_t size, bool clear, bool selective, Placement const *placement) {
  return NewHandleInline(size, clear, selective, placement);
}

// The general way for the handles most made: no placement, no cache, not
// cleared (a copy the compiler can cut down to that case).
__attribute__((noinline)) UHandle NewPlainHandle(uint32_t size) { return NewHandleInline(size, false, false, nullptr); }

// The general way of a dispose: every case, the pairs included.
__attribute__((noinline)) MgErr DisposeHandleImpl(UHandle handle, bool selective) {
  // Disposing NULL succeeds and does nothing. Bad handles return mgBadHandleErr without a report
  // here; DisposeHandleReported adds one.
  if (!handle) return mgNoErr;
  GuardSettings const &settings = Guards();
  if (!IsHandle(handle, settings.handleCheckLevel < kHandleCheckAll)) return mgBadHandleErr;
  if ((settings.handleMode & kGuardCheck) && !CheckGuards(*handle, GuardLayout::kHandle)) return mgBadHandleErr;
  Zone *zone = gZone.load(std::memory_order_acquire);
  uint8_t *data = *handle;
  uint32_t guard = HandleGuardSize(settings);
  // The thread's slot cache takes the master pointer and its data together. This happens only when
  // the cache holds a slot and was filled under the zone's current epoch, and never for
  // cache-bound blocks or while pairs are forced off.
  if (SlotCache *cache = &tSlotCache; !selective && !gForceNoPairs.forced() && cache->kept && cache->zoneEpoch == zone->epoch) {
    PairDisposed(zone, cache, reinterpret_cast<uintptr_t *>(handle), data, guard);
    return mgNoErr;
  }
  ReturnMasterPointer(zone, reinterpret_cast<uintptr_t *>(handle));
  // Cache-bound disposes give the data block to the buffer cache when its size falls in the
  // cache's window. Any other block is released to the allocator.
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

}  // namespace

namespace fundo_internal {

// Only plain requests, with no cache and no placement, try the thread's pair. A pair's data is
// cleared here because it comes back uncleared.
UHandle NewHandleEx(uint32_t size, bool clear, bool selective, Placement const *placement) {
  if (!selective && !placement) {
    if (UHandle handle = NewHandleFromPair(size)) {
      if (clear) std::memset(*handle, 0, size);
      return handle;
    }
  }
  return NewHandleImpl(size, clear, selective, placement);
}

// The pair path is skipped for cache-bound blocks, which must reach the buffer cache.
MgErr DisposeHandleEx(UHandle handle, bool selective) {
  if (!selective && DisposeOntoPair(handle)) return mgNoErr;
  return DisposeHandleImpl(handle, selective);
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

// A dispose taken by the pair always succeeds. Errors from the general way are reported under this
// function's name.
MgErr DSDisposeHandle(UHandle handle) {
  if (DisposeOntoPair(handle)) return mgNoErr;
  return DisposeHandleReported(handle);
}

// Returns 0 after a fatal report for a bad handle. That value is the same as a valid empty
// handle's size.
uint32_t DSGetHandleSize(UHandle handle) {
  if (!handle || !PassesMembership(handle, kHandleCheckAll) || HandleGuardsFail(handle)) {
    ReportBadHandle();
    return 0;
  }
  return ViewBlock(*handle, HandleGuardSize()).size;
}

FUNDO_NODISCARD MgErr DSSetHandleSize(UHandle handle, uint32_t size) { return CheckedResize(handle, size, false, "DSSetHandleSize"); }

// A NULL pointer to a handle is an argument error. A NULL handle gets a new one, and if that fails
// *handle stays NULL and mFullErr is returned.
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
    // *destination is set to NULL even when the dispose reports an error.
    MgErr err = DSDisposeHandle(*destination);
    *destination = nullptr;
    return err;
  }
  if (source == *destination) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kCopySelfId, "Should call DSHandToHand. This is a no-op");
    return mgNoErr;
  }
  // The destination is sized before copying, and the copy goes through **destination afterwards
  // because the resize may have moved its data.
  uint32_t size = DSGetHandleSize(source);
  MgErr err = DSSetHandleSizeOrNewHandle(destination, size);
  if (err != mgNoErr) return err;
  std::memcpy(**destination, *source, size);
  return mgNoErr;
}

// Passes false at every check level, unlike the operations that follow VXHandleCheck.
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
  // Alignment 100 with offset 204 steps a through 8, 16, 32, 64 and 128, then gives o = 204 % 128
  // = 76, so the placement is {128, 76}. Alignment 8 with offset 12 gives {8, 4}, offset 0 gives
  // {8, 8}, and alignment 40000 overshoots to 65536 and is rejected.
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

// A rejected alignment or offset returns NULL, the same answer as running out of memory.
UHandle DSNewAlignedHClr(uint32_t size, uint32_t alignment, uint32_t offset) {
  Placement placement{};
  if (!AlignedPlacement(alignment, offset, &placement)) return nullptr;
  return NewHandleEx(size, true, false, &placement);
}

// A rejected placement returns mgArgErr without a report. A forced placement always takes the
// general resize way.
FUNDO_NODISCARD MgErr DSSetAlignedHandleSize(UHandle handle, uint32_t size, uint32_t alignment, uint32_t offset) {
  Placement placement{};
  if (!AlignedPlacement(alignment, offset, &placement)) return mgArgErr;
  MgErr err = ResizeHandleEx(handle, size, false, false, &placement);
  if (err != mgNoErr) ReportMemoryError(err, "DSSetAlignedHandleSize");
  return err;
}

// Tests membership only; guard areas are not checked here.
FUNDO_NODISCARD MgErr DSCheckHandle(UHandle handle) { return IsDSHandle(handle) ? mgNoErr : mgBadHandleErr; }

UPtr DSNewPtr(uint32_t size) {
  GuardSettings const &s = Guards();
  // Guard areas are reserved only when guards are on and the pointer mode has the reserve bit.
  // Otherwise the block comes straight from malloc.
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
  // Blocks are freed directly when neither the reserve nor the check bit is set. This agrees with
  // DSNewPtr because the settings are read once per process.
  if (s.guardsOff || !(s.ptrMode & (kGuardReserve | kGuardCheck))) {
    std::free(pointer);
    return mgNoErr;
  }
  // When a guard check fails, the block is reported and not released.
  if (!CheckPtrGuards(pointer)) {
    ReportMemoryError(mgBadHandleErr, "DSDisposePtr");
    return mgBadHandleErr;
  }
  TrackedRelease(pointer, Guards().ptrMode);
  return mgNoErr;
}

// A zero or negative count, or a NULL pointer, does nothing.
void ClearMem(void *pointer, int32_t count) {
  if (pointer && count > 0) std::memset(pointer, 0, static_cast<size_t>(count));
}

// Uses memmove, so overlapping ranges copy correctly; nonpositive counts and NULL pointers do
// nothing.
void MoveBlock(void const *source, void *destination, int32_t count) {
  if (source && destination && count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

// Bytes compare as unsigned, and the result is -1, 0 or 1 at the first difference. For {1,2,3,4,5}
// against {1,2,3,4,9}, the first word is skipped whole, then 5 < 9 gives -1.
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

// Registers the memory manager with the service system and names the mutex and atomic-operations
// services it depends on.
class MemoryManagerServiceObject : public RefcountedServiceObject_T<MemoryManagerServiceObject> {
 public:
  char const *Name() override { return "MemoryManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(ThMutexService());
    list->Add(ProtectedAtomicOperationsService());
  }

  FUNDO_NODISCARD MgErr DoStart() override { return OpenZone(); }

  // The zone is closed before the placement deletors of process-wide singletons run.
  FUNDO_NODISCARD MgErr DoStop() override {
    CloseZone();
    MGPlacementRunDeletors();
    return mgNoErr;
  }
};

// Returns the single refcounted instance the service system starts and stops.
IServiceObject *MemoryManagerService() { return MemoryManagerServiceObject::Instance(); }
