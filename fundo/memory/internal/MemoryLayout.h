// fundo/memory/internal/MemoryLayout.h - the byte layout of handle data blocks and
// tracked blocks, shared by the memory manager, its buffer cache, the guard
// checks and the tracked malloc.
//
// A handle's data block, from its start as the runtime library returned it:
//   [alignment record: u16 alignment, u16 offset word (offset | spare units)]
//   [padding]
//   header: u32 size, u32 lead, origin pointer (the block start when there
//           is an alignment record, else NULL)               16 bytes
//   [front guard, 8 bytes]
//   data (size bytes)
//   [back guard, 8 bytes]
// The lead word: bits 0-11 the lead, bits 12-17 the class of kept blocks the
// allocation can serve (BlockClasses.h) plus 2, bits 18-31 the bytes the
// runtime library is known to hold for it, rounded down: with bit 31 clear
// in 16-byte units (below 128 KiB), with it set in pages, at most what the
// field holds (both fields 0: not recorded). Disposal files the block by
// them without asking the library for its real size. The lead is 0 when the
// block start is what the runtime library returned. A large block may start up to a page into its allocation (the
// lead), placed so that its data stays where it is whatever alignment up to
// a page its size asks for: growth past 1 MiB, where the alignment turns from
// 64 to 4096, and growth the runtime library can do where the block lies
// (at the end of the heap, or by remapping pages) then move no byte.
// A tracked block with guard areas: u32 unused, u32 size, 8 pattern bytes,
// the data, 8 pattern bytes; the data is 16 bytes into the allocation.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fundo/memory/GuardBytes.h"
#include "oslayer/testseam.h"

namespace fundo_internal {

constexpr uint32_t kHandleHeaderSize = 16;
constexpr uint32_t kOriginOffset = 8;
constexpr uint32_t kAlignRecordSize = 4;
constexpr uint32_t kGuardSize = 8;
constexpr uint32_t kTrackedHeaderSize = 16;
constexpr uint32_t kTrackedTrailerSize = 8;
constexpr uint32_t kTrackedSizeOffset = 4;
constexpr uint32_t kLeadOffset = 4;
constexpr uint32_t kLeadMask = 0xFFF;
constexpr uint32_t kHeldClassShift = 12;
constexpr uint32_t kHeldClassMask = 0x3F;
constexpr uint32_t kCapacityShift = 18;
constexpr uint32_t kCapacityUnit = 16;
// Capacities from here on are counted in pages: grown handles reach
// megabytes, and one that knows its room grows without asking the library.
constexpr uint32_t kCapacityInPages = 0x2000;
constexpr uint64_t kCapacityPagesFrom = uint64_t{kCapacityInPages} * kCapacityUnit;  // 128 KiB
constexpr uint32_t kCapacityPage = 4096;
constexpr uint64_t kMaxRecordedCapacity = uint64_t{kCapacityInPages - 1} * kCapacityPage;
// What the held-class field gives when nothing was recorded.
constexpr int kHeldClassUnknown = -2;
// Blocks of this many bytes and more get a page-phased start (see above);
// below it a lead of up to a page would cost too much of the block.
constexpr uint32_t kPhasedFrom = 16384;
constexpr uint32_t kPhasePage = 4096;
// The greatest lead: the runtime library's blocks start at multiples of 16.
constexpr uint32_t kMaxLead = kPhasePage - 16;
// Before the data: the size word of a guarded handle and of a tracked block.
constexpr uint32_t kHandleSizeBack = kHandleHeaderSize + kGuardSize;                  // 24
constexpr uint32_t kTrackedSizeBack = kTrackedHeaderSize - kTrackedSizeOffset;        // 12

// The guard pattern; bytes 3 and 4 ("14") are this build's version mark.
inline constexpr unsigned char kGuardPattern[8] = {'Q', 'R', 'X', '1', '4', 'M', 'E', 'M'};

// Alignment and offset of a handle's data: data + offset is a multiple of
// the alignment.
struct Placement {
  uint32_t alignment;
  uint32_t offset;
  bool operator==(const Placement &) const = default;
};

// A block without an alignment record counts as this.
inline constexpr Placement kPlainPlacement{8, 8};




// An alignment record's two 16-bit halves, read as one word and split in
// registers: a 16-bit half the compiler keeps on the stack and reads back
// wider stalls the store forwarding on every resize.
// The offset word's low two bits are the spare alignment units.
struct RecordHalves {
  uint32_t alignment;
  uint32_t offsetWord;
};

inline RecordHalves ReadRecordHalves(uint8_t const *record) {
  uint32_t word;
  std::memcpy(&word, record, sizeof word);
  uint32_t low = word & 0xFFFFu, high = word >> 16;
  return std::endian::native == std::endian::little ? RecordHalves{low, high} : RecordHalves{high, low};
}

// What the layout says about the block holding data.
struct BlockView {
  uint8_t *header;
  uint8_t *start;  // origin, or the header when there is no record
  uint32_t size;
  uint32_t lead;   // bytes of the allocation before start
  uint32_t capacity;  // bytes the allocation is known to hold (0: not recorded)
  int heldClass;      // the kept-block class it can serve (kHeldClassUnknown: not recorded)
  Placement placement;
  uint32_t spare;  // spare alignment units recorded (0-3)
  bool hasRecord;
};

// The guard settings, read on first use (see ReadGuardSettings).
extern GuardSettings gGuardSettings;
extern std::atomic<bool> gGuardSettingsRead;
inline GuardSettings const &Guards() {
  if (!gGuardSettingsRead.load(std::memory_order_acquire)) ReadGuardSettings();
  return gGuardSettings;
}

// Whether handle blocks carry guard areas under these settings.
inline bool ReservesHandleGuards(GuardSettings const &s) { return !s.guardsOff && (s.handleMode & kGuardReserve); }

// The guard bytes of handle blocks under these settings (8 or 0).
inline uint32_t HandleGuardSize(GuardSettings const &s) { return ReservesHandleGuards(s) ? kGuardSize : 0; }

// The guard bytes of handle blocks in the current settings.
inline uint32_t HandleGuardSize() { return HandleGuardSize(Guards()); }

// The layout operations below run on every handle operation: they are
// inline so that the common paths make no calls besides malloc and free.

// Data of this size and more is aligned to the page.
constexpr uint32_t kPageAlignedFrom = 1048576;

inline Placement PlacementFor(uint32_t size) {
  uint32_t alignment = size < 1024 ? 8 : size < kPageAlignedFrom ? 64 : 4096;
  uint32_t offset;
  if (size != 0 && size % 8 == 0)
    offset = 8;
  else if (size % 8 == 4)
    offset = 4;
  else
    offset = size < 1024 ? 8 : 0;
  return Placement{alignment, offset};
}

// What AllocationSize adds to a size before rounding down to the alignment;
// one placement's sizes all differ from their allocations by it.
inline uint64_t AllocationPadding(Placement placement, uint32_t guard) {
  uint64_t a = placement.alignment;
  uint64_t fixed = kHandleHeaderSize + 2 * uint64_t{guard};
  if (a == 8) return fixed + ((placement.offset & 4) ? kAlignRecordSize : 0) + 7;
  return fixed + placement.offset + kAlignRecordSize + ((placement.offset & 4) ? 0 : 4) + a + a - 1;
}

// The bytes to ask the runtime library for; 0 when the computation leaves
// 32 bits (the size would not fit the size word's world: "no memory").
inline uint32_t AllocationSize(uint32_t size, Placement placement, uint32_t guard) {
  // Alignments are powers of two: rounding is masking.
  uint64_t bytes = (size + AllocationPadding(placement, guard)) & ~(uint64_t{placement.alignment} - 1);
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

// Whether a block for (size, placement) starts page-phased: large, and
// aligned to at least 64 and at most a page, with an offset the start can
// make up for within its lead.
inline bool PhasedFor(uint32_t size, Placement placement) {
  return size >= kPhasedFrom && placement.alignment >= 64 && placement.alignment <= kPhasePage &&
         placement.offset < 64;
}

// The lead that puts a block allocated at `allocation` page-phased: the data
// then lands on a page boundary (less the offset) for every alignment from 64
// to a page, as the header sits below a point 20 to 63 bytes under the page.
inline uint32_t PhasedLead(uint8_t const *allocation, Placement placement, uint32_t guard) {
  auto a = reinterpret_cast<uintptr_t>(allocation);
  uintptr_t want = (kPhasePage - 64 - kAlignRecordSize - kHandleHeaderSize - guard - placement.offset + 15) & ~uintptr_t{15};
  return static_cast<uint32_t>((want - a) & (kPhasePage - 1));
}

// Rewrites the alignment record (placement and spare units).
inline void SetRecord(uint8_t *start, Placement placement, uint32_t spare) {
  uint16_t alignment = static_cast<uint16_t>(placement.alignment);
  uint16_t offsetWord = static_cast<uint16_t>((placement.offset & ~3u) | (spare & 3u));
  std::memcpy(start, &alignment, sizeof alignment);
  std::memcpy(start + sizeof alignment, &offsetWord, sizeof offsetWord);
}

inline uint8_t *HeaderFor(uint8_t *start, Placement placement, uint32_t guard) {
  if (placement.alignment > 8) {
    auto m = reinterpret_cast<uintptr_t>(start);
    uintptr_t a = placement.alignment;
    uintptr_t end = (m + guard + a + placement.offset + kAlignRecordSize + kHandleHeaderSize) & ~(a - 1);
    return reinterpret_cast<uint8_t *>(end - guard - placement.offset - kHandleHeaderSize);
  }
  return (placement.offset & 4) ? start + kAlignRecordSize : start;
}

// Where LayOutBlock would put the data (nothing is written).
inline uint8_t *DataAddressFor(uint8_t *start, Placement placement, uint32_t guard) {
  return HeaderFor(start, placement, guard) + kHandleHeaderSize + guard;
}

// Where a page-phased block laid out in `allocation` keeps its data: the
// same place for every alignment from 64 to a page, so only the offset of
// the placement matters.
inline uint8_t *PhasedDataAddress(uint8_t *allocation, Placement placement, uint32_t guard) {
  return DataAddressFor(allocation + PhasedLead(allocation, placement, guard), placement, guard);
}

// The bytes an allocation needs so that a page-phased block of any size up
// to `size`, in any guard setting, can be laid out in it.
inline size_t PhasedBytesUpTo(uint32_t size) {
  Placement widest{PlacementFor(size).alignment, 8};
  return size_t{AllocationSize(size, widest, kGuardSize)} + kMaxLead;
}

// Whether the handle mode writes the guard pattern into the guard areas.
inline bool HandleWritesGuards() {
  GuardSettings const &s = Guards();
  return !s.guardsOff && (s.handleMode & kGuardWrite) && (s.handleMode & kGuardReserve);
}

// An allocation as disposal files it: known to hold `capacity` bytes (0:
// not recorded), serving kept-block class `heldClass` (-1: none).
struct HeldBlock {
  uint64_t capacity;
  int heldClass;
};

// The lead word for a block `lead` bytes into an allocation. Rounded down,
// the recorded capacity never exceeds the real one.
inline uint32_t LeadWord(uint32_t lead, HeldBlock held) {
  if (held.capacity == 0) return lead;
  uint64_t capacity = held.capacity < kMaxRecordedCapacity ? held.capacity : kMaxRecordedCapacity;
  uint64_t field = capacity < kCapacityPagesFrom ? capacity / kCapacityUnit : kCapacityInPages | (capacity / kCapacityPage);
  return lead | (static_cast<uint32_t>(held.heldClass + 2) << kHeldClassShift) |
         static_cast<uint32_t>(field << kCapacityShift);
}

// The capacity a lead word records (0: none).
inline uint32_t CapacityOf(uint32_t leadWord) {
  uint32_t field = leadWord >> kCapacityShift;
  // 16-byte units shift by 4, pages by 12.
  return (field & (kCapacityInPages - 1)) << (4 + ((field >> 10) & 8));
}

inline int HeldClassOf(uint32_t leadWord) {
  return static_cast<int>((leadWord >> kHeldClassShift) & kHeldClassMask) - 2;
}

// Lays a fresh block out at its start: alignment record, header, size, guard
// areas (written when the handle mode writes them), and the lead word.
// Returns the data address.
inline __attribute__((always_inline)) uint8_t *LayOutBlock(uint8_t *start, uint32_t size, Placement placement, uint32_t guard, uint32_t lead = 0,
                            HeldBlock held = HeldBlock{0, -1}, bool writeGuards = HandleWritesGuards()) {
  uint8_t *header = HeaderFor(start, placement, guard);
  uint8_t *origin = (placement.alignment > 8 || (placement.offset & 4)) ? start : nullptr;
  if (origin) SetRecord(origin, placement, 0);
  uint32_t words[2] = {size, LeadWord(lead, held)};
  std::memcpy(header, words, sizeof words);
  std::memcpy(header + kOriginOffset, &origin, sizeof origin);
  uint8_t *data = header + kHandleHeaderSize + guard;
  if (writeGuards) WriteHandleGuards(data);
  return data;
}

inline BlockView ViewBlock(uint8_t *data, uint32_t guard) {
  BlockView view{};
  view.header = data - guard - kHandleHeaderSize;
  std::memcpy(&view.size, view.header, sizeof view.size);
  uint32_t leadWord;
  std::memcpy(&leadWord, view.header + kLeadOffset, sizeof leadWord);
  view.lead = leadWord & kLeadMask;
  view.capacity = CapacityOf(leadWord);
  view.heldClass = HeldClassOf(leadWord);
  uint8_t *origin;
  std::memcpy(&origin, view.header + kOriginOffset, sizeof origin);
  view.hasRecord = origin != nullptr;
  if (origin) {
    auto [alignment, offsetWord] = ReadRecordHalves(origin);
    view.start = origin;
    view.placement = Placement{alignment, offsetWord & ~3u};
    view.spare = offsetWord & 3u;
  } else {
    view.start = view.header;
    view.placement = kPlainPlacement;
    view.spare = 0;
  }
  return view;
}

inline void SetSizeWord(uint8_t *data, uint32_t guard, uint32_t size) {
  std::memcpy(data - guard - kHandleHeaderSize, &size, sizeof size);
}

// The allocation the runtime library returned for a block.
inline void *AllocationOf(BlockView const &view) { return view.start - view.lead; }

// What disposal needs of a block: its allocation and recorded capacity, read
// without the alignment record.
struct BlockAllocation {
  uint8_t *allocation;
  uint32_t capacity;  // 0: not recorded
  int heldClass;      // kHeldClassUnknown: not recorded
};
inline BlockAllocation AllocationOfData(uint8_t *data, uint32_t guard) {
  uint8_t *header = data - guard - kHandleHeaderSize;
  uint32_t leadWord;
  uint8_t *origin;
  std::memcpy(&leadWord, header + kLeadOffset, sizeof leadWord);
  std::memcpy(&origin, header + kOriginOffset, sizeof origin);
  uint8_t *start = origin ? origin : header;
  return BlockAllocation{start - (leadWord & kLeadMask), CapacityOf(leadWord),
                         HeldClassOf(leadWord)};
}

// Grows or shrinks a runtime-library block without moving it: works when the
// new size fits what the library actually reserved for it.
bool ResizeInPlace(void *block, size_t newSize);
// Forced: every in-place resize fails, and a resize that moves the data
// then always takes a fresh block and copies.
extern oslayer::seam::ForceSwitch gForceNewBlockOnResize;
#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
void ForceNewBlockOnResize(bool forced);
#endif
inline bool InPlaceResizeAllowed() { return !gForceNewBlockOnResize.forced(); }

// A tracked block of n bytes in a guard mode (bits of GuardBytes.h), and its
// release (no check). The 32-bit size word bounds a guarded block.
void *TrackedAllocate(size_t n, int32_t mode);
void TrackedRelease(void *p, int32_t mode);

}  // namespace fundo_internal
