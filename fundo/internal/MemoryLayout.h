// fundo/internal/MemoryLayout.h - the byte layout of handle data blocks and
// tracked blocks, shared by the memory manager, its buffer cache, the guard
// checks and the tracked malloc.
//
// A handle's data block, from its start as the runtime library returned it:
//   [alignment record: u16 alignment, u16 offset word (offset | spare units)]
//   [padding]
//   header: u32 size, 4 bytes padding, origin pointer (the block start when
//           there is an alignment record, else NULL)       16 bytes
//   [front guard, 8 bytes]
//   data (size bytes)
//   [back guard, 8 bytes]
// A tracked block with guard areas: u32 unused, u32 size, 8 pattern bytes,
// the data, 8 pattern bytes; the data is 16 bytes into the allocation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "fundo/GuardBytes.h"

namespace fundo::internal {

constexpr uint32_t kHandleHeaderSize = 16;
constexpr uint32_t kOriginOffset = 8;
constexpr uint32_t kAlignRecordSize = 4;
constexpr uint32_t kGuardSize = 8;
constexpr uint32_t kTrackedHeaderSize = 16;
constexpr uint32_t kTrackedTrailerSize = 8;
constexpr uint32_t kTrackedSizeOffset = 4;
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

Placement PlacementFor(uint32_t size);

// The bytes to ask the runtime library for; 0 when the computation leaves
// 32 bits (the size would not fit the size word's world: "no memory").
uint32_t AllocationSize(uint32_t size, Placement placement, uint32_t guard);

// Lays a fresh block out at its start: alignment record, header, size, guard
// areas (written when the handle mode writes them). Returns the data address.
uint8_t *LayOutBlock(uint8_t *start, uint32_t size, Placement placement, uint32_t guard);
// Where LayOutBlock would put the data (nothing is written).
uint8_t *DataAddressFor(uint8_t *start, Placement placement, uint32_t guard);

// What the layout says about the block holding data.
struct BlockView {
  uint8_t *header;
  uint8_t *start;  // origin, or the header when there is no record
  uint32_t size;
  Placement placement;
  uint32_t spare;  // spare alignment units recorded (0-3)
  bool hasRecord;
};
BlockView ViewBlock(uint8_t *data, uint32_t guard);
void SetSizeWord(uint8_t *data, uint32_t guard, uint32_t size);
// Rewrites the alignment record (placement and spare units).
void SetRecord(uint8_t *start, Placement placement, uint32_t spare);

// The guard settings, read on first use (see ReadGuardSettings).
extern GuardSettings gGuardSettings;
extern std::atomic<bool> gGuardSettingsRead;
inline GuardSettings const &Guards() {
  if (!gGuardSettingsRead.load(std::memory_order_acquire)) ReadGuardSettings();
  return gGuardSettings;
}

// The guard bytes of handle blocks in the current settings (8 or 0).
inline uint32_t HandleGuardSize() {
  GuardSettings const &s = Guards();
  return (!s.guardsOff && (s.handleMode & kGuardReserve)) ? kGuardSize : 0;
}

// Grows or shrinks a runtime-library block without moving it: works when the
// new size fits what the library actually reserved for it.
bool ResizeInPlace(void *block, size_t newSize);
// Test seam: false makes every in-place resize fail, and a resize that
// moves the data then always takes a fresh block and copies.
void SetInPlaceResizeAllowed(bool allowed);
bool InPlaceResizeAllowed();

// A tracked block of n bytes in a guard mode (bits of GuardBytes.h), and its
// release (no check). The 32-bit size word bounds a guarded block.
void *TrackedAllocate(size_t n, int32_t mode);
void TrackedRelease(void *p, int32_t mode);

}  // namespace fundo::internal
