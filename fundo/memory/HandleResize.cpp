// fundo/memory/HandleResize.cpp - a handle's data block grown or shrunk: the
// straight way for the common resize (no guard areas, no cache, the size's
// own placement) and the general way for every other; both take a change of
// whole alignment units from the record's spare units first, and both move
// a block by reallocating it and shifting the kept data into the new layout.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "fundo/memory/internal/BlockClasses.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/ThreadCaches.h"
#include "fundo/memory/internal/ZoneState.h"
#include "oslayer/testseam.h"

namespace fundo_internal {

namespace {

// Forced: every resize goes the general way, so tests can hold what the
// straight way makes against it.
constinit oslayer::seam::ForceSwitch gForceGeneralResize;

enum class ResizeWay { kDone, kGeneral };

// Whether the spare alignment units a record holds take up a change of the
// allocation from `current` to `bytes` bytes (they differ, by whole units
// of the alignment, a power of two); the record is rewritten when they do.
// A block without a record (NULL) has none. The units are read here, where
// they are used, so the straight way keeps no register for them; always
// inline, as that way's common case comes here on every resize.
inline __attribute__((always_inline)) bool SpareUnitsTakeUp(uint8_t *record, Placement placement, uint32_t current,
                                                            uint32_t bytes) {
  if (!record) return false;
  uint32_t spare = ReadRecordHalves(record).offsetWord & 3u;
  int unitShift = std::countr_zero(placement.alignment);
  if (bytes < current) {
    uint32_t freed = (current - bytes) >> unitShift;
    if (spare + freed > 3) return false;
    SetRecord(record, placement, spare + freed);
    return true;
  }
  uint32_t taken = (bytes - current) >> unitShift;
  if (spare < taken) return false;
  SetRecord(record, placement, spare - taken);
  return true;
}

// What a block whose layout takes `bytes` is reallocated to: `exact`, what
// the layout needs (with the room a page-phased start may lead by), and
// `total`, what is asked for: growth rounded up to the class step, so a
// handle growing by small steps asks the runtime library again only once it
// has grown by about a quarter.
struct Reallocation {
  size_t exact;
  size_t total;
};

inline Reallocation ReallocationFor(uint32_t bytes, bool phased, bool growing) {
  size_t exact = size_t{bytes} + (phased ? kMaxLead : 0);
  return Reallocation{exact, growing ? RoundedToClassStep(exact) : exact};
}

// Reallocates to *total bytes; when that much cannot be had, to the `exact`
// bytes the layout needs if the `kept` bytes before the data's end fit them.
// NULL (the allocation unchanged) when neither can.
inline uint8_t *Reallocate(uint8_t *allocation, size_t exact, size_t kept, size_t *total) {
  if (void *block = std::realloc(allocation, *total)) return static_cast<uint8_t *>(block);
  if (*total == exact || kept > exact) return nullptr;
  *total = exact;
  return static_cast<uint8_t *>(std::realloc(allocation, exact));
}

// Moves a block by the runtime library, which keeps it where it lies
// whenever it can (and moves large blocks without copying), and lays it out
// afresh for (size, placement): the `keep` bytes of data found `dataOffset`
// bytes into the allocation shift to where the new layout puts them, which
// for a page-phased block that kept its phase is where they already are.
// The data address, or NULL (nothing changed) when the library cannot give
// the bytes. The kept bytes fit the total where they lie (checked by the
// caller). Always inline, so each resize folds in its own guard settings.
inline __attribute__((always_inline)) uint8_t *ReallocateAndShift(uint8_t *allocation, size_t dataOffset, uint32_t keep,
                                                                  Reallocation sized, uint32_t size,
                                                                  Placement placement, uint32_t guard,
                                                                  bool writeGuards) {
  size_t total = sized.total;
  uint8_t *block = Reallocate(allocation, sized.exact, dataOffset + keep, &total);
  if (!block) return nullptr;
  uint32_t lead = PhasedFor(size, placement) ? PhasedLead(block, placement, guard) : 0;
  uint8_t *moved = DataAddressFor(block + lead, placement, guard);
  if (moved != block + dataOffset) std::memmove(moved, block + dataOffset, keep);
  return LayOutBlock(block + lead, size, placement, guard, lead, HeldBlock{total, BlockClassHeldBy(total)},
                     writeGuards);
}

// Grows a block without guard areas by the runtime library into the layout of
// `placement`, whatever layout it had. kGeneral (nothing changed) when the
// kept bytes would not fit the new allocation where they are. Inline: a
// doubling handle comes here on every step, and out of line the call costs
// those steps more than the straight way's common case, which asks nothing,
// gains from the registers it frees.
inline ResizeWay GrowByLibrary(UHandle handle, uint8_t *start, uint32_t lead, uint32_t oldSize, uint32_t size,
                               uint32_t bytes, Placement placement, bool clear, Zone *zone, MgErr *result) {
  uint8_t *data = *handle;
  uint8_t *allocation = start - lead;
  size_t dataOffset = static_cast<size_t>(data - allocation);
  Reallocation sized = ReallocationFor(bytes, PhasedFor(size, placement), true);
  if (dataOffset + oldSize > sized.total) return ResizeWay::kGeneral;
  uint8_t *moved = ReallocateAndShift(allocation, dataOffset, oldSize, sized, size, placement, 0, false);
  if (!moved) {
    NotifyOutOfMemory(bytes);
    *result = mFullErr;
    return ResizeWay::kDone;
  }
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
  bool samePlacement;
  if (origin) {
    auto [alignment, offsetWord] = ReadRecordHalves(origin);
    samePlacement = alignment == placement.alignment && (offsetWord & ~3u) == placement.offset;
  } else {
    samePlacement = placement == kPlainPlacement;
  }
  // The allocation sizes of both sizes from one padding (AllocationSize).
  uint64_t padding = AllocationPadding(placement, 0);
  uint64_t mask = ~(uint64_t{placement.alignment} - 1);
  uint64_t wide = (size + padding) & mask;
  if (!samePlacement) [[unlikely]] {
    // Growth into another placement (the alignment steps at 1 KiB and 1 MiB,
    // an offset that changes) is laid out afresh in what the runtime library
    // gives back, which is all the general way would do with it. Rare: only
    // the steps change a placement.
    if (size <= oldSize || wide > UINT32_MAX) return ResizeWay::kGeneral;
    return GrowByLibrary(handle, origin ? origin : header, words[1] & kLeadMask, oldSize, size,
                         static_cast<uint32_t>(wide), placement, clear, zone, result);
  }
  *result = mgNoErr;
  if (size == oldSize) return ResizeWay::kDone;
  if (wide > UINT32_MAX) return ResizeWay::kGeneral;
  uint32_t bytes = static_cast<uint32_t>(wide);
  uint32_t current = static_cast<uint32_t>((oldSize + padding) & mask);
  // Whether the allocation holds the new layout, from the header words at
  // hand before the record is consulted.
  uint32_t lead = words[1] & kLeadMask;
  bool fitsRoom = size_t{lead} + bytes <= CapacityOf(words[1]);
  if (bytes != current && !SpareUnitsTakeUp(origin, placement, current, bytes)) {
    if (fitsRoom && (bytes < current || size < kPhasedFrom || oldSize >= kPhasedFrom)) {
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
// buffer cache, placement changes, a new block forced. The handle has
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
    bool kept = false;
    if (current == bytes || SpareUnitsTakeUp(view.hasRecord ? view.start : nullptr, placement, current, bytes)) {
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
    Reallocation sized = ReallocationFor(bytes, PhasedFor(size, placement), size > view.size);
    if (!selective && inPlaceAllowed && dataOffset + keep <= sized.total) {
      result = ReallocateAndShift(allocation, dataOffset, keep, sized, size, placement, guard, writeGuards);
      if (!result) {
        NotifyOutOfMemory(bytes);
        return mFullErr;
      }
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

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
void ForceGeneralResize(bool forced) { gForceGeneralResize.set(forced); }
#endif

FUNDO_NODISCARD MgErr ResizeHandleEx(UHandle handle, uint32_t size, bool clear, bool selective,
                                     Placement const *forced) {
  GuardSettings const &settings = Guards();
  if (!handle || !IsHandle(handle, settings.handleCheckLevel < kHandleCheckResize) ||
      ((settings.handleMode & kGuardCheck) && !CheckGuards(*handle, GuardLayout::kHandle))) {
    ReportBadHandle();
    return mgBadHandleErr;
  }
  Zone *zone = gZone.load(std::memory_order_acquire);
  zone->resizeRequests.Add();
  bool reserve = ReservesHandleGuards(settings);
  if (!reserve && !forced && !selective && InPlaceResizeAllowed() && !gForceGeneralResize.forced()) {
    MgErr result;
    if (StraightResize(handle, size, clear, zone, &result) == ResizeWay::kDone) return result;
  }
  return GeneralResize(handle, size, clear, selective, forced, settings, zone);
}

}  // namespace fundo_internal
