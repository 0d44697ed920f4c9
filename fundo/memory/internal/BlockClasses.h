// fundo/memory/internal/BlockClasses.h - the size classes of the data blocks a
// thread keeps after disposing handles, for its next new handles.
//
// Four classes per power of two from 32 bytes: 32, 40, 48, 56, 64, 80, ...
// A small block is allocated at its class's size, so a block kept in a class
// serves every request that rounds up to it; a disposed block goes to the
// greatest class its real capacity covers.
#pragma once

#include <bit>
#include <cstdint>

namespace fundo_internal {

constexpr uint32_t kSmallestBlockClass = 32;
// Classes up to 128 KiB are kept; larger blocks go back to the runtime library.
constexpr int kBlockClasses = 49;
constexpr uint32_t kLargestKeptBlock = 131072;
// Blocks up to this size are allocated at their class's size.
constexpr uint32_t kRoundedBlocksUpTo = 16384;
// What one thread keeps at most: blocks per class, and bytes in all.
constexpr int kKeptPerClass = 8;
constexpr uint64_t kKeptBytes = 1u << 20;

constexpr uint32_t BlockClassSize(int c) {
  int e = 5 + c / 4;
  return (uint32_t{1} << e) + static_cast<uint32_t>(c % 4) * (uint32_t{1} << (e - 2));
}

// The smallest class whose size is at least n; kBlockClasses when none is kept.
constexpr int BlockClassFor(uint64_t n) {
  if (n <= kSmallestBlockClass) return 0;
  if (n > kLargestKeptBlock) return kBlockClasses;
  uint32_t m = static_cast<uint32_t>(n - 1);
  int e = std::bit_width(m) - 1;
  return (e - 5) * 4 + static_cast<int>((m >> (e - 2)) & 3) + 1;
}

// The greatest class whose size is at most the capacity; -1 below the smallest.
constexpr int BlockClassHeldBy(uint64_t capacity) {
  if (capacity < kSmallestBlockClass) return -1;
  if (capacity >= kLargestKeptBlock) return kBlockClasses - 1;
  uint32_t m = static_cast<uint32_t>(capacity);
  int e = std::bit_width(m) - 1;
  return (e - 5) * 4 + static_cast<int>((m >> (e - 2)) & 3);
}

// n rounded up to the next step of the classes' progression, which goes on
// past the kept classes (a quarter of the power of two below n per step).
// A handle grown by the runtime library asks for this much, so one growing
// by small steps asks again only once it has grown by about a quarter.
constexpr uint64_t RoundedToClassStep(uint64_t n) {
  if (n <= kSmallestBlockClass) return kSmallestBlockClass;
  int e = std::bit_width(n - 1) - 1;
  uint64_t step = uint64_t{1} << (e - 2);
  return (n + step - 1) & ~(step - 1);
}

static_assert(BlockClassSize(kBlockClasses - 1) == kLargestKeptBlock);
static_assert(RoundedToClassStep(1153) == BlockClassSize(BlockClassFor(1153)));
static_assert(RoundedToClassStep(kLargestKeptBlock + 1) == kLargestKeptBlock + kLargestKeptBlock / 4);
static_assert(BlockClassFor(33) == 1 && BlockClassSize(1) == 40);
static_assert(BlockClassFor(1152) == 21 && BlockClassSize(21) == 1280);
static_assert(BlockClassHeldBy(1288) == 21 && BlockClassHeldBy(1279) == 20);

}  // namespace fundo_internal
