// fundo/HandleLayout.cpp - where a handle's size word, alignment record and
// guard areas sit in its data block (see fundo/internal/MemoryLayout.h).
#include <malloc.h>

#include <atomic>
#include <cstring>

#include "fundo/GuardBytes.h"
#include "fundo/internal/MemoryLayout.h"

namespace fundo::internal {

namespace {

std::atomic<bool> gInPlaceAllowed{true};

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }
uintptr_t RoundDown(uintptr_t value, uintptr_t unit) { return value / unit * unit; }

uint8_t *OriginOf(uint8_t *header) {
  uint8_t *origin;
  std::memcpy(&origin, header + kOriginOffset, sizeof origin);
  return origin;
}

void WriteHeader(uint8_t *header, uint32_t size, uint8_t *origin) {
  std::memcpy(header, &size, sizeof size);
  std::memset(header + sizeof size, 0, kOriginOffset - sizeof size);
  std::memcpy(header + kOriginOffset, &origin, sizeof origin);
}

}  // namespace

Placement PlacementFor(uint32_t size) {
  uint32_t alignment = size < 1024 ? 8 : size < 1048576 ? 64 : 4096;
  uint32_t offset;
  if (size != 0 && size % 8 == 0)
    offset = 8;
  else if (size % 8 == 4)
    offset = 4;
  else
    offset = size < 1024 ? 8 : 0;
  return Placement{alignment, offset};
}

uint32_t AllocationSize(uint32_t size, Placement placement, uint32_t guard) {
  uint64_t base = uint64_t{size} + kHandleHeaderSize + 2 * uint64_t{guard};
  uint64_t bytes;
  if (placement.alignment == 8) {
    bytes = RoundUp(base + ((placement.offset & 4) ? kAlignRecordSize : 0), 8);
  } else {
    bytes = RoundUp(base + placement.offset + kAlignRecordSize + ((placement.offset & 4) ? 0 : 4) +
                        placement.alignment,
                    placement.alignment);
  }
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void SetRecord(uint8_t *start, Placement placement, uint32_t spare) {
  uint16_t alignment = static_cast<uint16_t>(placement.alignment);
  uint16_t offsetWord = static_cast<uint16_t>((placement.offset & ~3u) | (spare & 3u));
  std::memcpy(start, &alignment, sizeof alignment);
  std::memcpy(start + sizeof alignment, &offsetWord, sizeof offsetWord);
}

namespace {

uint8_t *HeaderFor(uint8_t *start, Placement placement, uint32_t guard) {
  auto m = reinterpret_cast<uintptr_t>(start);
  if (placement.alignment > 8)
    return reinterpret_cast<uint8_t *>(
        RoundDown(m + guard + placement.alignment + placement.offset + kAlignRecordSize + kHandleHeaderSize,
                  placement.alignment) -
        guard - placement.offset - kHandleHeaderSize);
  return (placement.offset & 4) ? start + kAlignRecordSize : start;
}

}  // namespace

uint8_t *DataAddressFor(uint8_t *start, Placement placement, uint32_t guard) {
  return HeaderFor(start, placement, guard) + kHandleHeaderSize + guard;
}

uint8_t *LayOutBlock(uint8_t *start, uint32_t size, Placement placement, uint32_t guard) {
  uint8_t *header = HeaderFor(start, placement, guard);
  uint8_t *origin = (placement.alignment > 8 || (placement.offset & 4)) ? start : nullptr;
  if (origin) SetRecord(origin, placement, 0);
  WriteHeader(header, size, origin);
  uint8_t *data = header + kHandleHeaderSize + guard;
  WriteHandleGuards(data);
  return data;
}

BlockView ViewBlock(uint8_t *data, uint32_t guard) {
  BlockView view{};
  view.header = data - guard - kHandleHeaderSize;
  std::memcpy(&view.size, view.header, sizeof view.size);
  uint8_t *origin = OriginOf(view.header);
  view.hasRecord = origin != nullptr;
  if (origin) {
    uint16_t alignment, offsetWord;
    std::memcpy(&alignment, origin, sizeof alignment);
    std::memcpy(&offsetWord, origin + sizeof alignment, sizeof offsetWord);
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

void SetSizeWord(uint8_t *data, uint32_t guard, uint32_t size) {
  std::memcpy(data - guard - kHandleHeaderSize, &size, sizeof size);
}

bool ResizeInPlace(void *block, size_t newSize) {
  return gInPlaceAllowed.load(std::memory_order_relaxed) && block && malloc_usable_size(block) >= newSize;
}

void SetInPlaceResizeAllowed(bool allowed) { gInPlaceAllowed.store(allowed); }

bool InPlaceResizeAllowed() { return gInPlaceAllowed.load(std::memory_order_relaxed); }

}  // namespace fundo::internal
