// Memory handles, master pointers, pointer blocks and byte blocks, and the
// memory manager's start and stop.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "fundo/memory/MemoryManager.h"
#include "fundo/memory/TrackedMalloc.h"
#include "fundo/memory/internal/BlockClasses.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/MemoryZone.h"
#include "fundo/memory/internal/StreamBlock.h"
#include "fundo/services/Services.h"
#include "fundo/tests/MemoryFixture.h"
#include "testing/support/DebugCapture.h"

namespace {

using namespace fundo_internal;

uintptr_t Address(void const *p) { return reinterpret_cast<uintptr_t>(p); }

uint32_t SizeWord(UHandle h) {
  uint32_t size;
  std::memcpy(&size, *h - kHandleHeaderSize, sizeof size);
  return size;
}

ZoneCounters Counters() {
  ZoneCounters c{};
  EXPECT_TRUE(ReadZoneCounters(&c));
  return c;
}

#ifdef SUITE_TEST_SEAMS
// The failure switch hits exactly the n-th allocation from when it is set,
// once, and can be taken back.
TEST(TrackedMallocSwitch, FailsTheNthAllocationOnce) {
  struct Row {
    unsigned n;
    std::vector<bool> failed;  // of the next allocations, in order
  } const rows[] = {
      {1, {true, false, false}},
      {3, {false, false, true, false}},
      {0, {false, false}},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.n);
    TrackedMallocFailNth(row.n);
    for (size_t i = 0; i < row.failed.size(); ++i) {
      void *p = TrackedMalloc(16);
      EXPECT_EQ(p == nullptr, row.failed[i]) << i;
      TrackedFree(p);
    }
  }
  TrackedMallocFailNth(2);
  TrackedMallocFailNth(0);
  void *a = TrackedMalloc(8), *b = TrackedMalloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr) << "taken back before it fired";
  TrackedFree(a);
  TrackedFree(b);
}
#endif

TEST(MemoryLayout, NativeConstants) {
  // A link word and 10000 pointer-sized slots; a 16-byte header (size word,
  // origin pointer) before the data.
  EXPECT_EQ(kMasterBlockBytes, 80008u);
  EXPECT_EQ(kHandleHeaderSize, 16u);
  EXPECT_EQ(kHandleSizeBack, 24u);
  EXPECT_EQ(kTrackedSizeBack, 12u);

  struct Case {
    uint32_t size, alignment, offset, bytes, guardedBytes;
  };
  // bytes: no guard areas; guardedBytes: 8 bytes before and after the data.
  const Case cases[] = {
      {0, 8, 8, 16, 32},
      {1, 8, 8, 24, 40},
      {12, 8, 4, 32, 48},
      {16, 8, 8, 32, 48},
      {1000, 8, 8, 1016, 1032},
      {1020, 8, 4, 1040, 1056},
      {1024, 64, 8, 1152, 1152},
      {1028, 64, 4, 1152, 1152},
      {1030, 64, 0, 1152, 1152},
      {2u << 20, 4096, 8, (2u << 20) + 8192, (2u << 20) + 8192},
      {(2u << 20) + 1, 4096, 0, (2u << 20) + 8192, (2u << 20) + 8192},
      {0xFFFFFF00u, 4096, 8, 0, 0},  // leaves 32 bits: no memory
      {0xFFFFFFF0u, 4096, 8, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Placement p = PlacementFor(c.size);
    EXPECT_EQ(p.alignment, c.alignment);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(AllocationSize(c.size, p, 0), c.bytes);
    EXPECT_EQ(AllocationSize(c.size, p, 8), c.guardedBytes);
  }
}

class MemoryHandles : public MemoryManagerTest {
 protected:
#ifdef SUITE_TEST_SEAMS
  void TearDown() override { ForceNewBlockOnResize(false); }
#endif
};

TEST_F(MemoryHandles, NewResizeDispose) {
  struct Case {
    uint32_t size, resized;
  };
  const Case cases[] = {{0, 16}, {16, 0}, {1000, 1100}, {5000, 10}, {2u << 20, 3u << 20}, {100, 96}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    UHandle h = DSNewHandle(c.size);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(DSGetHandleSize(h), c.size);
    EXPECT_EQ(SizeWord(h), c.size);
    std::memset(*h, 0x5A, c.size);
    EXPECT_EQ(DSSetHandleSize(h, c.resized), 0);
    EXPECT_EQ(DSGetHandleSize(h), c.resized);
    uint32_t kept = std::min(c.size, c.resized);
    for (uint32_t i = 0; i < kept; i += 97) ASSERT_EQ((*h)[i], 0x5A) << i;
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}

TEST_F(MemoryHandles, DataAlignmentFollowsTheSize) {
  struct Case {
    uint32_t size, alignment, offset;
  };
  // data + offset lands at a multiple of the alignment. A 2 MiB handle is a
  // multiple of 8, so it is data + 8 that sits on the 4096 boundary.
  const Case cases[] = {{0, 8, 8},      {1000, 8, 8},   {1004, 8, 4},         {1028, 64, 4},
                        {1024, 64, 8},  {1030, 64, 0},  {2u << 20, 4096, 8}, {(2u << 20) + 1, 4096, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    UHandle h = DSNewHandle(c.size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((Address(*h) + c.offset) % c.alignment, 0u);
    BlockView view = ViewBlock(*h, 0);
    EXPECT_EQ(view.placement, (Placement{c.alignment, c.offset}));
    // Only blocks that need more than 8-byte placement carry a record.
    EXPECT_EQ(view.hasRecord, c.alignment > 8 || c.offset == 4);
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}

TEST_F(MemoryHandles, GrowingPast1024MovesToTheNewAlignment) {
  UHandle h = DSNewHandle(1000);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 1000; ++i) (*h)[i] = static_cast<uint8_t>(i);
  uint8_t *before = *h;
  int32_t moves = Counters().resizeMoves;
  ASSERT_EQ(DSSetHandleSize(h, 1100), 0);
  EXPECT_NE(*h, before);
  EXPECT_EQ((Address(*h) + 4) % 64, 0u);  // 1100 mod 8 is 4
  EXPECT_EQ(Counters().resizeMoves, moves + 1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ((*h)[i], static_cast<uint8_t>(i)) << i;
  EXPECT_EQ(DSDisposeHandle(h), 0);
}

#ifdef SUITE_TEST_SEAMS
TEST_F(MemoryHandles, SpareAlignmentUnitsAbsorbSmallResizes) {
  ForceNewBlockOnResize(true);  // only the record may keep the data in place
  UHandle h = DSNewHandle(2000);   // alignment 64, offset 8, 2112 bytes
  ASSERT_NE(h, nullptr);
  uint8_t *data = *h;
  struct Step {
    uint32_t size;
    uint32_t spare;
    bool moves;
  };
  const Step steps[] = {
      {1936, 1, false},  // 64 bytes less: one spare unit
      {1808, 3, false},  // two more units
      {2000, 0, false},  // growth eats the three units
      {1744, 0, true},   // four units would not fit the two bits: a new block
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.size);
    ASSERT_EQ(DSSetHandleSize(h, s.size), 0);
    EXPECT_EQ(DSGetHandleSize(h), s.size);
    EXPECT_EQ(*h != data, s.moves);
    EXPECT_EQ(ViewBlock(*h, 0).spare, s.spare);
    data = *h;
  }
  EXPECT_EQ(DSDisposeHandle(h), 0);
}
#endif

TEST_F(MemoryHandles, LargeDataSitsOnAPageBoundarySoGrowthPast1MiBNeedsNoShift) {
  // From 16 KiB, data + offset lands on a page boundary whatever alignment
  // up to a page the size asks for; the block's allocation is what the
  // runtime library handed out, lead bytes before the alignment record.
  struct Step {
    uint32_t size, alignment, offset;
  };
  const Step steps[] = {{16384, 64, 8},       {100000, 64, 8},  {(512u << 10) + 4, 64, 4},
                        {512u << 10, 64, 8},   {1u << 20, 4096, 8}, {3u << 20, 4096, 8},
                        {(1u << 20) - 8, 64, 8}, {20000, 64, 8}};
  UHandle h = DSNewHandle(steps[0].size);
  ASSERT_NE(h, nullptr);
  uint32_t kept = steps[0].size;
  for (uint32_t i = 0; i < kept; ++i) (*h)[i] = static_cast<uint8_t>(i * 7);
  for (const Step &s : steps) {
    SCOPED_TRACE(s.size);
    ASSERT_EQ(DSSetHandleSize(h, s.size), 0);
    BlockView view = ViewBlock(*h, 0);
    EXPECT_EQ(view.placement, (Placement{s.alignment, s.offset}));
    EXPECT_EQ((Address(*h) + s.offset) % 4096, 0u);
    EXPECT_LT(view.lead, 4096u);
    EXPECT_GE(malloc_usable_size(static_cast<uint8_t *>(view.start) - view.lead), view.lead + size_t{s.size});
    kept = std::min(kept, s.size);
    for (uint32_t i = 0; i < kept; i += 61) ASSERT_EQ((*h)[i], static_cast<uint8_t>(i * 7)) << i;
  }
  EXPECT_EQ(DSDisposeHandle(h), 0);
  // Below 16 KiB nothing changes: the block starts where the library's does.
  UHandle small = DSNewHandle(8000);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(ViewBlock(*small, 0).lead, 0u);
  EXPECT_EQ(DSDisposeHandle(small), 0);
}

TEST(BlockClasses, EveryRequestFitsItsClassAndEveryBlockItsHeldClass) {
  for (uint64_t n = 1; n <= kLargestKeptBlock + 100; n += (n < 4096 ? 1 : 13)) {
    int c = BlockClassFor(n);
    if (n > kLargestKeptBlock) {
      ASSERT_EQ(c, kBlockClasses) << n;
      continue;
    }
    ASSERT_LT(c, kBlockClasses) << n;
    ASSERT_GE(BlockClassSize(c), n) << n;
    if (c > 0) {
      ASSERT_LT(BlockClassSize(c - 1), n) << n;
    }
    // A block of exactly a class's size is held by that class.
    ASSERT_EQ(BlockClassHeldBy(BlockClassSize(c)), c) << n;
    int held = BlockClassHeldBy(n);
    if (n < kSmallestBlockClass) {
      ASSERT_EQ(held, -1) << n;
    } else {
      ASSERT_LE(BlockClassSize(held), n) << n;
      if (held + 1 < kBlockClasses) {
        ASSERT_GT(BlockClassSize(held + 1), n) << n;
      }
    }
  }
}

TEST_F(MemoryHandles, ADisposedBlockServesTheThreadsNextHandleOfItsSize) {
  // Large blocks hold only what they asked for, less than their class: the
  // same size again must still find them.
  for (uint32_t size : {16u, 1024u, 5000u, 16000u, 20000u, 65536u, 65540u, 100000u}) {
    SCOPED_TRACE(size);
    UHandle h = DSNewHandle(size);
    ASSERT_NE(h, nullptr);
    uint8_t *start = static_cast<uint8_t *>(ViewBlock(*h, 0).start) - ViewBlock(*h, 0).lead;
    std::memset(*h, 0x33, size);
    EXPECT_EQ(DSDisposeHandle(h), 0);
    UHandle again = DSNewHandle(size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(ViewBlock(*again, 0).start) - ViewBlock(*again, 0).lead, start);
    EXPECT_EQ(DSGetHandleSize(again), size);
    EXPECT_EQ(DSDisposeHandle(again), 0);
  }
  // Blocks a thread kept go back to the runtime library when it ends (the
  // leak checker of the sanitizer builds sees any that do not).
  std::thread([] {
    std::vector<UHandle> handles;
    for (int i = 0; i < 100; ++i) handles.push_back(DSNewHandle(static_cast<uint32_t>(100 + i * 300)));
    for (UHandle h : handles) EXPECT_EQ(DSDisposeHandle(h), 0);
  }).join();
}


// The lead word records what the allocation holds, so that disposal need not
// ask the runtime library. The record never files a block above what the
// library's own answer gives, nor below the class of the layout it holds,
// and its capacity covers that layout.
// How far the library's answer lies above the record is the library's
// affair: it may hand over more than was asked (a free neighbour taken
// whole by realloc, a remainder too small to split, size classes of its
// own), so a bound from its answer would hold only for one allocator in one
// state of its heap (a request of 48 bytes grown in place held 72 there
// once tests had run before, three classes up).
void ExpectTheRecordAgreesWithTheLibrary(UHandle h) {
  uint32_t guard = HandleGuardSize();
  BlockView view = ViewBlock(*h, guard);
  ASSERT_NE(view.heldClass, kHeldClassUnknown);
  size_t usable = malloc_usable_size(AllocationOf(view));
  size_t layout = view.lead + size_t{AllocationSize(view.size, view.placement, guard)};
  EXPECT_LE(view.heldClass, BlockClassHeldBy(usable)) << usable;
  EXPECT_GE(view.heldClass, BlockClassHeldBy(layout)) << layout;
  EXPECT_LE(view.capacity, usable);
  if (view.capacity < kMaxRecordedCapacity) {
    uint32_t grain = view.capacity >= kCapacityPagesFrom ? kCapacityPage : kCapacityUnit;
    EXPECT_GE(view.capacity + grain, layout);
  }
  BlockAllocation forDisposal = AllocationOfData(*h, guard);
  EXPECT_EQ(static_cast<void *>(forDisposal.allocation), AllocationOf(view));
  EXPECT_EQ(forDisposal.heldClass, view.heldClass);
}

TEST_F(MemoryHandles, TheRecordedCapacityAgreesWithTheLibraryOnEveryPath) {
  struct Row {
    char const *path;
    std::function<UHandle()> make;
  };
  auto grown = [](uint32_t from, std::vector<uint32_t> sizes) {
    return [from, sizes] {
      UHandle h = DSNewHandle(from);
      for (uint32_t size : sizes)
        if (h && DSSetHandleSize(h, size) != 0) ADD_FAILURE() << size;
      return h;
    };
  };
  auto reused = [](uint32_t size) {
    return [size] {
      (void)DSDisposeHandle(DSNewHandle(size));  // leaves a kept block behind
      return DSNewHandle(size);
    };
  };
  const Row rows[] = {
      {"new 0", [] { return DSNewHandle(0); }},
      {"new 16", [] { return DSNewHandle(16); }},
      {"new 20 (offset 4)", [] { return DSNewHandle(20); }},
      {"new 1024", [] { return DSNewHandle(1024); }},
      {"new 16000", [] { return DSNewHandle(16000); }},
      {"new 65536 (page-phased)", [] { return DSNewHandle(65536); }},
      {"new 200000 (past the kept classes)", [] { return DSNewHandle(200000); }},
      {"new 3 MiB (capacity counted in pages)", [] { return DSNewHandle(3u << 20); }},
      {"new 40 MiB (capacity past the record)", [] { return DSNewHandle(40u << 20); }},
      {"aligned 4096/12", [] { return DSNewAlignedHClr(3000, 4096, 12); }},
      {"reused 48", reused(48)},
      {"reused 1024", reused(1024)},
      {"reused 65536", reused(65536)},
      {"grown by realloc", grown(16, {2000, 40000, 1u << 20})},
      {"grown by realloc in small steps", grown(20000, {20008, 24000, 150000, 150008, 300000})},
      {"shrunk in place", grown(96, {48})},
      {"spare units", grown(2000, {1936, 1808, 2000})},
      {"grown and shrunk across classes", grown(70000, {100, 70000, 20000})},
      {"taken from the buffer cache and resized there",
       [] {
         UHandle h = NewHandleEx(40000, false, false);
         EXPECT_EQ(DisposeHandleEx(h, true), 0);
         return NewHandleEx(30000, false, true);
       }},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.path);
    UHandle h = row.make();
    ASSERT_NE(h, nullptr);
    ExpectTheRecordAgreesWithTheLibrary(h);
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}

#ifdef SUITE_TEST_SEAMS
// The straight resize and the general one must leave a block alike in all
// that the layout fixes and callers see: the answer, the size, the kept and
// cleared bytes, the alignment record (placement and spare units) and where
// the data sits against its alignment. Where the data lies and what the
// allocation holds may differ (the straight way grows within the room the
// allocation is known to have where the general one asks the library), so
// both ways must only keep a truthful record of it.
constexpr uint32_t kFillTheRoom = UINT32_MAX;      // the greatest size the allocation holds as it is
constexpr uint32_t kPastTheRoom = UINT32_MAX - 1;  // one alignment unit past it

struct ResizeStep {
  uint32_t size;
  bool clear;
};

struct BlockFacts {
  MgErr answer;
  uint32_t size, sizeQuery;
  bool hasRecord;
  Placement placement;
  uint32_t spare;
  uint64_t phase;  // (data + offset) mod alignment
  int32_t requestsCounted;
  bool operator==(const BlockFacts &) const = default;
};

std::ostream &operator<<(std::ostream &os, const BlockFacts &f) {
  return os << "answer " << f.answer << " size " << f.size << "/" << f.sizeQuery << " record " << f.hasRecord << " {"
            << f.placement.alignment << "," << f.placement.offset << "} spare " << f.spare << " phase " << f.phase
            << " requests " << f.requestsCounted;
}

// The size a step stands for on this block (the room markers resolved).
uint32_t ResolveStep(UHandle h, uint32_t size) {
  if (size != kFillTheRoom && size != kPastTheRoom) return size;
  BlockView view = ViewBlock(*h, 0);
  uint32_t fits = view.size;
  for (uint32_t next = fits + 1;; ++next) {
    Placement placement = PlacementFor(next);
    if (placement.alignment != view.placement.alignment) break;
    if (placement != view.placement) continue;  // another offset
    if (view.lead + size_t{AllocationSize(next, placement, 0)} > view.capacity) break;
    fits = next;
  }
  return size == kFillTheRoom ? fits : fits + view.placement.alignment;
}

// Runs the steps from a new handle of `from` bytes; `sizes` gets the resolved
// sizes on the first run and gives them on the second.
std::vector<BlockFacts> RunResizes(uint32_t from, std::vector<ResizeStep> const &steps, std::vector<uint32_t> *sizes) {
  std::vector<BlockFacts> facts;
  UHandle h = DSNewHandle(from);
  EXPECT_NE(h, nullptr);
  if (!h) return facts;
  uint32_t size = from;
  auto pattern = [](uint32_t i) { return static_cast<uint8_t>(i * 13 + 5); };
  for (uint32_t i = 0; i < size; ++i) (*h)[i] = pattern(i);
  bool resolve = sizes->size() < steps.size();
  for (size_t k = 0; k < steps.size(); ++k) {
    if (resolve) sizes->push_back(ResolveStep(h, steps[k].size));
    uint32_t next = (*sizes)[k];
    SCOPED_TRACE(testing::Message() << "step " << k << " to " << next);
    ZoneCounters before = Counters();
    MgErr answer = steps[k].clear ? DSSetHSzClr(h, next) : DSSetHandleSize(h, next);
    BlockView view = ViewBlock(*h, 0);
    facts.push_back(BlockFacts{answer, view.size, DSGetHandleSize(h), view.hasRecord, view.placement, view.spare,
                               (Address(*h) + view.placement.offset) % view.placement.alignment,
                               Counters().resizeRequests - before.resizeRequests});
    ExpectTheRecordAgreesWithTheLibrary(h);
    if (answer != 0) continue;
    uint32_t kept = std::min(size, next);
    for (uint32_t i = 0; i < kept; ++i)
      if ((*h)[i] != pattern(i)) {
        ADD_FAILURE() << "byte " << i << " of " << kept << " not kept";
        break;
      }
    for (uint32_t i = kept; i < next; ++i) {
      if (steps[k].clear && (*h)[i] != 0) {
        ADD_FAILURE() << "byte " << i << " not cleared";
        break;
      }
      (*h)[i] = pattern(i);
    }
    size = next;
  }
  EXPECT_EQ(DSDisposeHandle(h), 0);
  return facts;
}

TEST_F(MemoryHandles, TheStraightResizeLeavesWhatTheGeneralResizeLeaves) {
  auto grown = [](uint32_t from, uint32_t to, auto next) {
    std::vector<ResizeStep> steps;
    for (uint32_t size = from; size < to;) {
      size = std::min<uint32_t>(next(size), to);
      steps.push_back({size, false});
    }
    return steps;
  };
  struct Row {
    char const *what;
    uint32_t from;
    std::vector<ResizeStep> steps;
  };
  const Row rows[] = {
      {"doubling to 2 MiB", 16, grown(16, 2u << 20, [](uint32_t s) { return s * 2; })},
      {"4 KiB steps past the page-phased sizes and the page-counted room", 16,
       grown(16, 300000, [](uint32_t s) { return s + 4096; })},
      {"odd steps (offsets 0, 4 and 8)", 1000, grown(1000, 40000, [](uint32_t s) { return s + 1234; })},
      {"halving from 1 MiB", 1u << 20,
       {{1u << 19, false}, {1u << 18, false}, {1u << 14, false}, {1u << 13, false}, {1000, false}, {8, false},
        {0, false}, {8, false}}},
      {"across the small, large and page-aligned sizes and back", 100,
       {{1000, false}, {1024, false}, {1023, false}, {1028, false}, {20, false}, {16384, false}, {16383, false},
        {16385, false}, {70000, false}, {1u << 20, false}, {(1u << 20) - 1, false}, {(1u << 20) + 4, false},
        {100, false}, {200000, false}}},
      {"at and past the room of a small block", 100,
       {{kFillTheRoom, false}, {kPastTheRoom, false}, {kFillTheRoom, false}, {kPastTheRoom, true}, {96, false}}},
      {"at and past the room of a page-phased block", 20000,
       {{kFillTheRoom, false}, {kPastTheRoom, true}, {kFillTheRoom, true}, {kPastTheRoom, false}, {20000, false}}},
      {"at and past the room of a block counted in pages", 140000,
       {{kFillTheRoom, false}, {kPastTheRoom, false}, {kFillTheRoom, false}, {kPastTheRoom, false}}},
      {"spare units taken and given back", 2000,
       {{1936, false}, {1808, false}, {2000, false}, {2064, false}, {1872, false}, {2128, false}, {2192, true}}},
      {"offset 4 with a record at alignment 8", 20,
       {{28, false}, {36, true}, {1020, false}, {12, false}, {44, true}, {4, false}}},
      {"the same size again and size 0", 300, {{300, false}, {0, false}, {0, true}, {300, true}, {300, false}}},
      {"grown into another placement from each offset", 1018,
       {{1020, false}, {1030, true}, {1032, false}, {1036, false}, {16380, false}, {16390, true}, {16392, false},
        {(1u << 20) - 4, false}, {(1u << 20) + 4, true}, {(1u << 20) + 14, false}, {(1u << 20) + 24, false}}},
      {"grown with the new bytes cleared", 16,
       {{40, true}, {1500, true}, {1504, true}, {18000, true}, {18004, true}, {300000, true}, {1u << 20, true}}},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint32_t> sizes;
    std::vector<BlockFacts> straight = RunResizes(row.from, row.steps, &sizes);
    ForceGeneralResize(true);
    std::vector<BlockFacts> general = RunResizes(row.from, row.steps, &sizes);
    ForceGeneralResize(false);
    ASSERT_EQ(straight.size(), general.size());
    for (size_t k = 0; k < straight.size(); ++k) {
      EXPECT_EQ(straight[k], general[k]) << "step " << k << " to " << sizes[k];
      EXPECT_EQ(straight[k].phase, 0u) << "step " << k;
      EXPECT_EQ(straight[k].requestsCounted, 1) << "step " << k;
    }
  }
}

TEST_F(MemoryHandles, AGrowthWithinTheKnownRoomAsksTheLibraryForNothing) {
  // 36800 bytes take 36928 with their header and alignment, 41008 with the
  // page-phase lead: the allocation is rounded up to the next class step,
  // 48 KiB, and the handle then grows by 8 KiB in small steps where it lies.
  UHandle h = DSNewHandle(16);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(DSSetHandleSize(h, 36800), 0);
  BlockView grown = ViewBlock(*h, 0);
  EXPECT_EQ(grown.capacity, 49152u);
  uint32_t room = ResolveStep(h, kFillTheRoom);
  EXPECT_GE(room, 36800u + 8000u);
  uint8_t *data = *h;
  ZoneCounters before = Counters();
  for (uint32_t size = 36808; size <= room; size += 8) ASSERT_EQ(DSSetHandleSize(h, size), 0) << size;
  ASSERT_EQ(DSSetHandleSize(h, room), 0);
  EXPECT_EQ(*h, data);
  EXPECT_EQ(Counters().resizeMoves, before.resizeMoves);
  EXPECT_EQ(ViewBlock(*h, 0).capacity, grown.capacity);
  // One unit past the room the library is asked, and the room grows.
  ASSERT_EQ(DSSetHandleSize(h, room + 64), 0);
  EXPECT_GT(ViewBlock(*h, 0).capacity, grown.capacity);
  EXPECT_EQ(DSDisposeHandle(h), 0);
}
#endif

// A block its caller filled and hands over becomes a handle no one can tell
// from a new handle of its size: size, placement, where in its page the
// data lies, the alignment record, what disposal and resizing do with it,
// and the poisoning of what disposal left. Sizes on both sides of the
// page-phased start, the kept classes' end and the 1 MiB alignment step,
// the bytes written where the layout puts them or a few bytes off; a size
// below the phased start or an allocation too small is refused untouched.
TEST_F(MemoryHandles, AnAdoptedBlockIsAHandleLikeANewOneOfItsSize) {
  struct Case {
    uint32_t size;
    int32_t off;   // where the caller's bytes lie, from where the layout wants them
    int32_t room;  // bytes allocated beyond PhasedBytesUpTo(size); kTight: the data's own only
    bool adopted;
  };
  constexpr int32_t kTight = INT32_MIN;
  const Case cases[] = {
      {16380, 0, 16, false},          {16383, 0, 16, false},      {16384, 0, 16, true},
      {16385, 0, 16, true},           {16388, 8, 16, true},       {16392, -4, 16, true},
      {20000, 0, kTight, false},       {131068, 0, 16, true},      {131072, 4, 16, true},
      {131076, -8, 16, true},         {(1u << 20) - 4, 0, 16, true}, {1u << 20, 0, 16, true},
      {(1u << 20) + 1, -8, 16, true}, {(1u << 20) + 4, 8, 0, true},  {3u << 20, 0, 16, true},
      // Far more than the layout needs, as a buffer grown by doubling holds:
      // the handle keeps about what a new one would.
      {20000, 4, 20000, true},        {(1u << 20) + 4, -4, 1u << 20, true},
  };
  uint32_t guard = HandleGuardSize();
  auto pattern = [](uint32_t i) { return static_cast<uint8_t>(i * 13 + (i >> 9)); };
  for (Case const &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.off << " off, room " << c.room);
    Placement placement = PlacementFor(c.size);
    size_t bytes = PhasedBytesUpTo(c.size) + (c.room == kTight ? 0 : c.room);
    auto *allocation = static_cast<uint8_t *>(std::malloc(bytes + 8));
    ASSERT_NE(allocation, nullptr);
    uint8_t *data = PhasedDataAddress(allocation, placement, guard) + c.off;
    if (c.room == kTight) bytes = static_cast<size_t>(data + c.size - allocation);
    for (uint32_t i = 0; i < c.size; ++i) data[i] = pattern(i);
    UHandle h = AdoptDataBlock(allocation, bytes, data, c.size);
    if (!c.adopted) {
      EXPECT_EQ(h, nullptr);
      for (uint32_t i = 0; i < c.size; i += 97) ASSERT_EQ(data[i], pattern(i)) << i;
      std::free(allocation);
      continue;
    }
    ASSERT_NE(h, nullptr);
    UHandle made = DSNewHandle(c.size);
    ASSERT_NE(made, nullptr);
    for (uint32_t i = 0; i < c.size; ++i) (*made)[i] = pattern(i);
    EXPECT_TRUE(IsDSHandle(h));
    BlockView adopted = ViewBlock(*h, guard);
    size_t layout = adopted.lead + size_t{AllocationSize(c.size, placement, guard)};
    if (c.room <= 16) {
      EXPECT_EQ(AllocationOf(adopted), static_cast<void *>(allocation));
    }
    EXPECT_LE(malloc_usable_size(AllocationOf(adopted)), std::max(bytes, layout + layout / 4 + kMaxLead));
    EXPECT_LE(malloc_usable_size(AllocationOf(adopted)), layout + layout / 4 + kMaxLead + 64);
    ExpectTheRecordAgreesWithTheLibrary(h);
    // Then both are resized the same way, which must treat them alike:
    // the same size, shrunk within the spare units, grown past them and
    // across the 1 MiB step, and disposed.
    uint32_t kept = c.size;
    for (uint32_t size : {c.size, c.size + 1, c.size - 4, c.size * 2, c.size * 2 + 4}) {
      SCOPED_TRACE(size);
      ASSERT_EQ(DSSetHandleSize(h, size), 0);
      ASSERT_EQ(DSSetHandleSize(made, size), 0);
      kept = std::min(kept, size);
      BlockView ours = ViewBlock(*h, guard), theirs = ViewBlock(*made, guard);
      EXPECT_EQ(DSGetHandleSize(h), size);
      EXPECT_EQ(ours.size, theirs.size);
      EXPECT_EQ(ours.placement, theirs.placement);
      EXPECT_EQ(ours.spare, theirs.spare);
      EXPECT_EQ(ours.hasRecord, theirs.hasRecord);
      // Where in its page the data lies is the layout's promise only from
      // the page-phased sizes on. Below them (16380 after 16384) a block
      // laid out afresh starts where the runtime library's block starts,
      // and the header below the data then depends on that start: two
      // handles, or a new one, agree there only when the library happens
      // to hand out blocks at the same place in their pages.
      if (PhasedFor(size, ours.placement)) {
        EXPECT_EQ(*h - ours.start, *made - theirs.start);
        EXPECT_EQ(Address(*h) % 4096, Address(*made) % 4096);
        EXPECT_EQ((Address(*h) + ours.placement.offset) % kPhasePage, 0u);
      }
      EXPECT_EQ((Address(*h) + ours.placement.offset) % ours.placement.alignment, 0u);
      ASSERT_EQ(std::memcmp(*h, *made, kept), 0);
    }
    uint8_t *staleOurs = *h, *staleTheirs = *made;
    EXPECT_EQ(DSDisposeHandle(h), 0);
    EXPECT_EQ(DSDisposeHandle(made), 0);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(staleOurs));
    EXPECT_EQ(__asan_address_is_poisoned(staleOurs), __asan_address_is_poisoned(staleTheirs));
#else
    (void)staleOurs;
    (void)staleTheirs;
#endif
  }
}

TEST_F(MemoryHandles, ABlockWithoutARecordIsFiledByTheLibrarysAnswer) {
  // The general path of disposal: with the record cleared, the runtime
  // library's size files the block, and it serves the same size again.
  for (uint32_t size : {16u, 100u, 1024u, 16000u, 65536u}) {
    SCOPED_TRACE(size);
    UHandle h = DSNewHandle(size);
    ASSERT_NE(h, nullptr);
    uint8_t *leadWord = *h - HandleGuardSize() - kHandleHeaderSize + kLeadOffset;
    uint32_t word;
    std::memcpy(&word, leadWord, sizeof word);
    word &= kLeadMask;
    std::memcpy(leadWord, &word, sizeof word);
    ASSERT_EQ(ViewBlock(*h, HandleGuardSize()).heldClass, kHeldClassUnknown);
    void *allocation = AllocationOf(ViewBlock(*h, HandleGuardSize()));
    EXPECT_EQ(DSDisposeHandle(h), 0);
    UHandle again = DSNewHandle(size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(AllocationOf(ViewBlock(*again, HandleGuardSize())), allocation);
    ExpectTheRecordAgreesWithTheLibrary(again);
    EXPECT_EQ(DSDisposeHandle(again), 0);
  }
}

#ifdef SUITE_TEST_SEAMS
// A script of handle operations on a thread of its own; steps name handles
// by the order they were made in.
enum class HandleOp { kNew, kNewClear, kNewAligned, kNewFromCache, kDispose, kDisposeToCache, kResize, kForgetRecord };
struct HandleStep {
  HandleOp op;
  uint32_t a = 0;  // size, or the handle's number
  uint32_t b = 0;  // the new size; the alignment
  uint32_t c = 0;  // the offset
};

// Every answer of the script, step by step: error codes, sizes, cleared
// bytes, the layout of each new block, which handles are valid, the zone's
// free master pointers and handles made since the start, and which master
// pointer each new handle got, named by the step that first gave it
// (another run takes other master pointers from the zone). Which data
// block a new handle gets is left to each way; its record must agree with
// the runtime library.
std::vector<std::string> RunHandleScript(std::vector<HandleStep> const &steps) {
  std::vector<std::string> log;
  std::thread([&] {
    ZoneCounters start = Counters();
    std::vector<UHandle> handles;
    std::vector<bool> live;
    std::map<uintptr_t, size_t> masterNames;
    uint32_t guard = HandleGuardSize();
    auto describe = [&](UHandle h) {
      ExpectTheRecordAgreesWithTheLibrary(h);
      BlockView view = ViewBlock(*h, guard);
      auto *allocation = static_cast<uint8_t *>(AllocationOf(view));
      uint32_t lead = PhasedFor(view.size, view.placement) ? PhasedLead(allocation, view.placement, guard) : 0;
      return " master " + std::to_string(masterNames.emplace(Address(h), masterNames.size()).first->second) +
             " size " + std::to_string(DSGetHandleSize(h)) + " placement " +
             std::to_string(view.placement.alignment) + "/" + std::to_string(view.placement.offset) + " spare " +
             std::to_string(view.spare) + " lead as laid out " + std::to_string(view.lead == lead);
    };
    auto made = [&](UHandle h, bool cleared, uint32_t size) {
      if (!h) return std::string("no handle");
      bool zero = true;
      for (uint32_t i = 0; i < size; ++i) zero = zero && (*h)[i] == 0;
      std::string text = describe(h) + (cleared ? (zero ? " cleared" : " NOT CLEARED") : "");
      std::memset(*h, 0xA5, size);  // so that a later clear has something to clear
      handles.push_back(h);
      live.push_back(true);
      return text;
    };
    for (HandleStep const &step : steps) {
      std::string text;
      switch (step.op) {
        case HandleOp::kNew:
          text = "new" + made(DSNewHandle(step.a), false, step.a);
          break;
        case HandleOp::kNewClear:
          text = "new cleared" + made(DSNewHClr(step.a), true, step.a);
          break;
        case HandleOp::kNewAligned:
          text = "new aligned" + made(DSNewAlignedHClr(step.a, step.b, step.c), true, step.a);
          break;
        case HandleOp::kNewFromCache:
          text = "new from the cache" + made(NewHandleEx(step.a, false, true), false, step.a);
          break;
        case HandleOp::kDispose:
        case HandleOp::kDisposeToCache: {
          UHandle h = handles.at(step.a);
          MgErr err = step.op == HandleOp::kDispose ? DSDisposeHandle(h) : DisposeHandleEx(h, true);
          live[step.a] = false;
          text = "dispose " + std::to_string(step.a) + ": " + std::to_string(err) + " valid " +
                 std::to_string(IsDSHandle(h));
          break;
        }
        case HandleOp::kResize: {
          UHandle h = handles.at(step.a);
          text = "resize " + std::to_string(step.a) + ": " + std::to_string(DSSetHandleSize(h, step.b)) + describe(h);
          break;
        }
        case HandleOp::kForgetRecord: {
          // As a block laid out before the record was kept.
          uint8_t *leadWord = *handles.at(step.a) - guard - kHandleHeaderSize + kLeadOffset;
          uint32_t word;
          std::memcpy(&word, leadWord, sizeof word);
          word &= kLeadMask;
          std::memcpy(leadWord, &word, sizeof word);
          text = "record forgotten";
          break;
        }
      }
      ZoneCounters now = Counters();
      text += " | free " + std::to_string(now.freeMasterPointers - start.freeMasterPointers) + " made " +
              std::to_string(now.handlesAllocated - start.handlesAllocated);
      log.push_back(text);
    }
    std::string validity = "valid:";
    for (size_t i = 0; i < handles.size(); ++i)
      validity += " " + std::to_string(live[i]) + std::to_string(IsDSHandle(handles[i]));
    log.push_back(validity);
    for (size_t i = 0; i < handles.size(); ++i) {
      if (live[i]) {
        EXPECT_EQ(DSDisposeHandle(handles[i]), 0) << i;
      }
    }
  }).join();
  // The thread's master pointers, paired or not, are back in the zone.
  log.push_back("after the thread: free " + std::to_string(Counters().freeMasterPointers));
  return log;
}

TEST_F(MemoryHandles, PairedHandlesGiveTheAnswersOfTheGeneralWay) {
  using S = HandleStep;
  constexpr HandleOp kNew = HandleOp::kNew, kClear = HandleOp::kNewClear, kDispose = HandleOp::kDispose,
                     kResize = HandleOp::kResize;
  std::vector<HandleStep> manyThenBack;  // more than a thread pairs at once, disposed out of order
  for (uint32_t i = 0; i < 40; ++i) manyThenBack.push_back(S{kNew, 16 + (i % 5) * 24});
  for (uint32_t i = 0; i < 40; ++i) manyThenBack.push_back(S{kDispose, (i * 7) % 40});
  for (uint32_t i = 0; i < 40; ++i) manyThenBack.push_back(S{i % 3 ? kNew : kClear, 16 + ((i + 2) % 5) * 24});
  struct Row {
    char const *name;
    std::vector<HandleStep> steps;
  };
  const std::vector<Row> rows = {
      {"the same size again", {S{kNew, 16}, S{kDispose, 0}, S{kNew, 16}, S{kDispose, 1}, S{kNew, 16}}},
      {"1 KiB, three at once",
       {S{kNew, 1024}, S{kNew, 1024}, S{kNew, 1024}, S{kDispose, 1}, S{kDispose, 0}, S{kDispose, 2},
        S{kNew, 1024}, S{kNew, 1024}, S{kNew, 1024}}},
      {"cleared after a filled one", {S{kNew, 100}, S{kDispose, 0}, S{kClear, 100}, S{kDispose, 1}, S{kClear, 100}}},
      {"another size of the same class", {S{kNew, 100}, S{kDispose, 0}, S{kNew, 104}, S{kDispose, 1}, S{kNew, 100}}},
      {"another class", {S{kNew, 32}, S{kDispose, 0}, S{kNew, 4}}},
      {"size 0 and sizes near the placement changes",
       {S{kNew, 0}, S{kNew, 1020}, S{kNew, 1028}, S{kNew, 16384}, S{kDispose, 3}, S{kDispose, 2}, S{kDispose, 1},
        S{kDispose, 0}, S{kNew, 0}, S{kNew, 1020}, S{kNew, 1028}, S{kNew, 16384}}},
      {"large blocks", {S{kNew, 65536}, S{kDispose, 0}, S{kNew, 65536}, S{kNew, 100000}, S{kDispose, 2},
                        S{kNew, 100000}, S{kDispose, 1}, S{kNew, 200000}, S{kDispose, 4}, S{kNew, 200000}}},
      {"spare units in the record", {S{kNew, 2000}, S{kResize, 0, 1936}, S{kDispose, 0}, S{kNew, 1936}}},
      {"a lead its size no longer asks for", {S{kNew, 20000}, S{kResize, 0, 12000}, S{kDispose, 0}, S{kNew, 12000}}},
      {"grown by the runtime library", {S{kNew, 16}, S{kResize, 0, 3000}, S{kDispose, 0}, S{kNew, 3000}}},
      {"aligned", {S{HandleOp::kNewAligned, 3000, 4096, 12}, S{kDispose, 0}, S{kNew, 3000},
                   S{HandleOp::kNewAligned, 3000, 4096, 12}}},
      {"without a record", {S{kNew, 100}, S{HandleOp::kForgetRecord, 0}, S{kDispose, 0}, S{kNew, 100}}},
      {"through the buffer cache",
       {S{kNew, 40000}, S{kNew, 48}, S{HandleOp::kDisposeToCache, 0}, S{kDispose, 1},
        S{HandleOp::kNewFromCache, 30000}, S{kNew, 48}, S{kNew, 40000}}},
      {"disposed twice", {S{kNew, 24}, S{kNew, 24}, S{kDispose, 0}, S{kDispose, 0}, S{kNew, 24}, S{kDispose, 1}}},
      {"more than are paired at once", manyThenBack},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.name);
    ForceNoPairs(true);
    std::vector<std::string> general = RunHandleScript(row.steps);
    ForceNoPairs(false);
    std::vector<std::string> paired = RunHandleScript(row.steps);
    ASSERT_EQ(paired.size(), general.size());
    for (size_t i = 0; i < general.size(); ++i) EXPECT_EQ(paired[i], general[i]) << "step " << i;
  }
}
#endif

#ifdef SUITE_TEST_SEAMS
TEST_F(MemoryHandles, InPlaceResizeOrANewBlock) {
  // 96 -> 48 bytes keeps alignment 8 and offset 8: the runtime library's
  // block can simply be used shorter. Without in-place resizing the data moves.
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace);
    ForceNewBlockOnResize(!inPlace);
    UHandle h = DSNewHandle(96);
    ASSERT_NE(h, nullptr);
    std::memset(*h, 7, 96);
    uint8_t *before = *h;
    ASSERT_EQ(DSSetHandleSize(h, 48), 0);
    EXPECT_EQ(*h == before, inPlace);
    EXPECT_EQ((*h)[47], 7);
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}
#endif

TEST_F(MemoryHandles, ClearedAndMadeOnDemand) {
  UHandle h = DSNewHClr(64);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ((*h)[i], 0);
  std::memset(*h, 0xEE, 64);
  // Gained bytes are cleared, kept ones stay.
  ASSERT_EQ(DSSetHSzOrNewHClr(&h, 3000), 0);
  EXPECT_EQ((*h)[63], 0xEE);
  for (int i = 64; i < 3000; ++i) ASSERT_EQ((*h)[i], 0) << i;
  DSDisposeHandle(h);

  UHandle made = nullptr;
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(&made, 12), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(DSGetHandleSize(made), 12u);
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(&made, 40), 0);
  EXPECT_EQ(DSGetHandleSize(made), 40u);
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(nullptr, 4), 1);
  UHandle cleared = nullptr;
  EXPECT_EQ(DSSetHSzOrNewHClr(&cleared, 20), 0);
  ASSERT_NE(cleared, nullptr);
  for (int i = 0; i < 20; ++i) EXPECT_EQ((*cleared)[i], 0);
  EXPECT_EQ(DSSetHSzOrNewHClr(nullptr, 4), 1);
  DSDisposeHandle(made);
  DSDisposeHandle(cleared);
}

TEST_F(MemoryHandles, DisposingSomethingElseAnswers3AndChangesNothing) {
  DebugCapture capture;
  EXPECT_EQ(DSDisposeHandle(nullptr), 0);
  UHandle h = DSNewHandle(32);
  UHandle other = DSNewHandle(8);
  ZoneCounters before = Counters();
  uint8_t *local[2] = {nullptr, nullptr};
  const std::vector<UHandle> impostors = {
      reinterpret_cast<UHandle>(*h + 8),                                  // inside a data block
      reinterpret_cast<UHandle>(local),                                   // on the stack
      reinterpret_cast<UHandle>(reinterpret_cast<uint8_t *>(other) + 4),  // between two slots
  };
  for (UHandle impostor : impostors) EXPECT_EQ(DSDisposeHandle(impostor), 3);
  EXPECT_EQ(DSDisposeHandle(h), 0);
  EXPECT_EQ(DSDisposeHandle(h), 3);  // already disposed
  EXPECT_EQ(capture.Texts(2), std::vector<std::string>(4, "Memory error 3 in DSDisposeHandle"));
  // Only the real dispose gave a master pointer back; the other handle is intact.
  EXPECT_EQ(Counters().freeMasterPointers, before.freeMasterPointers + 1);
  EXPECT_EQ(DSGetHandleSize(other), 8u);
  UHandle again = DSNewHandle(4);
  EXPECT_EQ(again, h);  // the freed master pointer is the free chain's head
  DSDisposeHandle(again);
  DSDisposeHandle(other);
}

TEST_F(MemoryHandles, MembershipTest) {
  UHandle h = DSNewHandle(4);
  EXPECT_TRUE(IsDSHandle(h));
  EXPECT_FALSE(IsDSHandle(*h));
  EXPECT_FALSE(IsDSHandle(nullptr));
  int onStack = 0;
  EXPECT_FALSE(IsDSHandle(&onStack));
  DSDisposeHandle(h);
  EXPECT_FALSE(IsDSHandle(h));
}

TEST_F(MemoryHandles, ABlockMissingFromTheSetIsFoundByTheWalkAndReported) {
  UHandle h = DSNewHandle(4);
  PublishEmptyBlockSetForTests();
  DebugCapture capture;
  EXPECT_TRUE(IsDSHandle(h));
  std::vector<std::string> reports = capture.Texts(1);
  ASSERT_EQ(reports.size(), 1u);
  const std::string head = "FastCheckHandleInZone failed - actual masterblock 0x";
  EXPECT_EQ(reports[0].substr(0, head.size()), head);
  EXPECT_NE(reports[0].find(" expected at 0x00000000 nextBlock 0x00000000"), std::string::npos)
      << reports[0];
  // The block is remembered as recently hit: the next test needs no walk.
  capture.Clear();
  EXPECT_TRUE(IsDSHandle(h));
  EXPECT_TRUE(capture.Texts(1).empty());
  EXPECT_EQ(DSDisposeHandle(h), 0);
}

TEST_F(MemoryHandles, TheSixthMasterPointerBlockComesAfter50000Handles) {
  ZoneCounters start = Counters();
  EXPECT_EQ(start.blocks, kMasterBlocksAtStart);
  EXPECT_EQ(start.freeMasterPointers, 50000);
  std::vector<UHandle> handles;
  handles.reserve(50001);
  for (int i = 0; i < 50000; ++i) handles.push_back(DSNewHandle(0));
  EXPECT_EQ(Counters().blocks, 5);
  EXPECT_EQ(Counters().freeMasterPointers, 0);
  handles.push_back(DSNewHandle(8));
  ASSERT_NE(handles.back(), nullptr);
  EXPECT_EQ(Counters().blocks, 6);
  EXPECT_EQ(Counters().freeMasterPointers, 9999);
  EXPECT_TRUE(IsDSHandle(handles.back()));
  EXPECT_TRUE(IsDSHandle(handles.front()));
  for (UHandle handle : handles) ASSERT_EQ(DSDisposeHandle(handle), 0);
  EXPECT_EQ(Counters().freeMasterPointers, 60000);
}

uint32_t gOutOfMemorySize = 0;

TEST_F(MemoryHandles, SizesNear4GiBAreNoMemory) {
  SetOutOfMemoryNotifier([](uint32_t size) { gOutOfMemorySize = size; });
  DebugCapture capture;
  EXPECT_EQ(DSNewHandle(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(gOutOfMemorySize, 0xFFFFFFF0u);
  UHandle h = DSNewHandle(16);
  uint8_t *data = *h;
  EXPECT_EQ(DSSetHandleSize(h, 0xFFFFFFF8u), 2);
  EXPECT_EQ(*h, data);
  EXPECT_EQ(DSGetHandleSize(h), 16u);
  UHandle made = nullptr;
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(&made, 0xFFFFFFFFu), 2);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(DSSetHSzOrNewHClr(&h, 0xFFFFFFF8u), 2);
  EXPECT_EQ(*h, data);
  EXPECT_EQ(capture.Texts(2),
            (std::vector<std::string>{"Memory error 2 in DSSetHandleSize", "Memory error 2 in DSSetHSzClr"}));
  DSDisposeHandle(h);
}

TEST_F(MemoryHandles, CopyHandle) {
  UHandle source = DSNewHandle(5);
  std::memcpy(*source, "abcde", 5);
  UHandle copy = nullptr;
  ASSERT_EQ(DSCopyHandle(&copy, source), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_EQ(DSGetHandleSize(copy), 5u);
  EXPECT_EQ(std::memcmp(*copy, "abcde", 5), 0);

  UHandle bigger = DSNewHandle(300);
  ASSERT_EQ(DSCopyHandle(&bigger, source), 0);
  EXPECT_EQ(DSGetHandleSize(bigger), 5u);
  EXPECT_EQ(std::memcmp(*bigger, "abcde", 5), 0);

  DebugCapture capture;
  UHandle same = source;
  EXPECT_EQ(DSCopyHandle(&same, source), 0);
  EXPECT_EQ(same, source);
  EXPECT_EQ(capture.Texts(2), std::vector<std::string>{"Should call DSHandToHand. This is a no-op"});

  EXPECT_EQ(DSCopyHandle(&copy, nullptr), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_FALSE(IsDSHandle(copy));
  EXPECT_EQ(DSCopyHandle(nullptr, source), 1);
  DSDisposeHandle(bigger);
  DSDisposeHandle(source);
}

TEST_F(MemoryHandles, NormalHandleAllocationInterface) {
  NormalHandleAllocationInterface normal;
  HandleAllocationInterface const &alloc = normal;
  UHandle h = nullptr;
  ASSERT_EQ(alloc.SetHandleSizeOrNew(&h, 8), 0);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, "12345678", 8);
  EXPECT_EQ(alloc.SetHandleSize(h, 4), 0);
  EXPECT_EQ(DSGetHandleSize(h), 4u);
  EXPECT_EQ(std::memcmp(*h, "1234", 4), 0);
  EXPECT_EQ(alloc.SetHandleSizeClear(h, 6), 0);
  EXPECT_EQ((*h)[5], 0);
  EXPECT_EQ(alloc.DisposeHandle(h), 0);
  EXPECT_FALSE(IsDSHandle(h));
  UHandle c = alloc.NewHandleClear(3);
  EXPECT_EQ((*c)[2], 0);
  UHandle d = nullptr;
  EXPECT_EQ(alloc.SetHandleSizeOrNewClear(&d, 2), 0);
  EXPECT_EQ((*d)[1], 0);
  alloc.DisposeHandle(c);
  alloc.DisposeHandle(d);
  alloc.DisposeHandle(alloc.NewHandle(1));
}

TEST_F(MemoryHandles, CountersFollowTheWork) {
  ZoneCounters before = Counters();
  UHandle h = DSNewHandle(10);
  EXPECT_EQ(DSSetHandleSize(h, 10), mgNoErr);  // nothing to do, still a request
  EXPECT_EQ(DSSetHandleSize(h, 2000), mgNoErr);
  DSDisposeHandle(h);
  ZoneCounters after = Counters();
  EXPECT_EQ(after.handlesAllocated, before.handlesAllocated + 1);
  EXPECT_EQ(after.resizeRequests, before.resizeRequests + 2);
  EXPECT_EQ(after.resizeMoves, before.resizeMoves + 1);
  EXPECT_EQ(after.blockAllocations, 5);
}

TEST_F(MemoryHandles, ThreadsShareTheZone) {
  // Four threads take 60000 master pointers between them, so blocks are made
  // while other threads test membership.
  constexpr int kThreads = 4, kEach = 15000;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  std::atomic<int> allocated{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &allocated] {
      std::vector<UHandle> mine;
      mine.reserve(kEach);
      for (int i = 0; i < kEach; ++i) {
        UHandle h = DSNewHandle(static_cast<uint32_t>(i % 100));
        if (!h || !IsDSHandle(h)) ++failures[t];
        if (h) mine.push_back(h);
      }
      // All 60000 are live at once before any goes.
      allocated.fetch_add(1);
      while (allocated.load() < kThreads) std::this_thread::yield();
      for (size_t i = 0; i < mine.size(); i += 7)
        if (DSSetHandleSize(mine[i], 200) != 0 || DSGetHandleSize(mine[i]) != 200) ++failures[t];
      for (UHandle h : mine)
        if (DSDisposeHandle(h) != 0) ++failures[t];
    });
  }
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  ZoneCounters c = Counters();
  EXPECT_EQ(c.blocks, 6);
  EXPECT_EQ(c.freeMasterPointers, 60000);
}

// A thread that runs the steps handed to it, one at a time, and stays alive
// between them: its stack of disposed master pointers outlives each step.
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    Run(nullptr);
    thread_.join();
  }
  // Runs step on the worker and waits for it (nullptr ends the thread).
  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> lock(mutex_);
    steps_.push_back(std::move(step));
    ++posted_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_ == posted_; });
  }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !steps_.empty(); });
      std::function<void()> step = std::move(steps_.front());
      steps_.pop_front();
      lock.unlock();
      if (step) step();
      lock.lock();
      ++done_;
      changed_.notify_all();
      if (!step) return;
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> steps_;
  int posted_ = 0, done_ = 0;
  std::thread thread_;
};

TEST_F(MemoryHandles, HandlesOfEveryThreadAreCountedWhileItRunsAndAfterItEnds) {
  ZoneCounters before = Counters();
  {
    Worker worker;
    // The first handle of a thread comes from the zone, the later ones from
    // its own stack; disposed, each result is dropped as it can only be 0.
    worker.Run([] {
      for (int i = 0; i < 5; ++i) (void)DSDisposeHandle(DSNewHandle(16));
    });
    EXPECT_EQ(Counters().handlesAllocated, before.handlesAllocated + 5);
    (void)DSDisposeHandle(DSNewHandle(16));
    EXPECT_EQ(Counters().handlesAllocated, before.handlesAllocated + 6);
  }
  EXPECT_EQ(Counters().handlesAllocated, before.handlesAllocated + 6);
}

TEST_F(MemoryHandles, ThreadsMakingHandlesAtOnceWriteMasterPointersOnLinesOfTheirOwn) {
  // The zone hands out neighbouring slots; threads sharing a cache line of
  // master pointers would pass it between them on every new and dispose.
  Worker workers[3];
  std::vector<uintptr_t> lines;
  std::vector<UHandle> handles(4);
  for (int i = 0; i < 3; ++i) workers[i].Run([&handles, i] { handles[i] = DSNewHandle(16); });
  handles[3] = DSNewHandle(16);
  for (UHandle h : handles) {
    ASSERT_NE(h, nullptr);
    lines.push_back(Address(h) / 64);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
  for (UHandle h : handles) EXPECT_EQ(DSDisposeHandle(h), 0);
}

TEST_F(MemoryHandles, AThreadGivesItsDisposedMasterPointersBackWhenItEnds) {
  std::thread([] {
    std::vector<UHandle> handles;
    for (int i = 0; i < 100; ++i) handles.push_back(DSNewHandle(8));
    for (UHandle h : handles) DSDisposeHandle(h);
  }).join();
  EXPECT_EQ(Counters().freeMasterPointers, 50000);
  // Every one of the 50000 can be had here without a sixth block.
  std::vector<UHandle> handles;
  for (int i = 0; i < 50000; ++i) handles.push_back(DSNewHandle(0));
  EXPECT_EQ(Counters().blocks, 5);
  EXPECT_EQ(Counters().freeMasterPointers, 0);
  for (UHandle h : handles) ASSERT_EQ(DSDisposeHandle(h), 0);
}

TEST_F(MemoryHandles, DisposedMasterPointersPastTheThreadLimitReachOtherThreads) {
  std::vector<UHandle> handles;
  for (int i = 0; i < 2 * kSlotCacheLimit; ++i) handles.push_back(DSNewHandle(8));
  for (UHandle h : handles) DSDisposeHandle(h);
  EXPECT_EQ(Counters().freeMasterPointers, 50000);
  // This thread keeps at most the limit; the zone has the rest for others.
  int32_t blocks = -1;
  std::thread([&blocks] {
    std::vector<UHandle> theirs;
    for (int i = 0; i < 50000 - kSlotCacheLimit; ++i) theirs.push_back(DSNewHandle(0));
    blocks = Counters().blocks;
    for (UHandle h : theirs) DSDisposeHandle(h);
  }).join();
  EXPECT_EQ(blocks, 5);
  EXPECT_EQ(Counters().freeMasterPointers, 50000);
}

TEST(MemoryManager, MasterPointersAThreadKeepsAreFreeAtStopAndStaleAfterARestart) {
  Worker worker;
  std::vector<UHandle> kept;
  DebugCapture capture;
  {
    RunningMemoryManager memory;
    ASSERT_EQ(memory.StartResult(), 0);
    worker.Run([&kept] {
      std::vector<UHandle> handles;
      for (int i = 0; i < 3; ++i) handles.push_back(DSNewHandle(24));
      DSDisposeHandle(handles[0]);
      DSDisposeHandle(handles[2]);
      kept.push_back(handles[1]);
    });
    capture.Clear();
  }
  // The worker still holds two disposed master pointers: they are no leak.
  std::vector<std::string> report = capture.Texts(0);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].substr(report[0].size() - 26), ", size 24 still allocated.");
  EXPECT_EQ(report[1], "Recovered 1 Handles for 24 bytes.");

  // After a restart the worker's old stack belongs to the freed zone: its
  // handles come from the new one (ASan would see a freed slot reused).
  RunningMemoryManager memory;
  ASSERT_EQ(memory.StartResult(), 0);
  UHandle fresh = nullptr;
  worker.Run([&fresh] { fresh = DSNewHandle(8); });
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(IsDSHandle(fresh));
  ZoneCounters c{};
  ASSERT_TRUE(ReadZoneCounters(&c));
  EXPECT_EQ(c.blocks, 5);
  EXPECT_EQ(c.freeMasterPointers, 49999);
  worker.Run([fresh] { DSDisposeHandle(fresh); });
  ASSERT_TRUE(ReadZoneCounters(&c));
  EXPECT_EQ(c.freeMasterPointers, 50000);
}

using MemoryHandlesDeathTest = MemoryHandles;

#if defined(__SANITIZE_ADDRESS__)
TEST_F(MemoryHandlesDeathTest, DataOfADisposedHandleStaysPoisonedWhileKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        UHandle h = DSNewHandle(1024);
        volatile uint8_t *stale = *h;
        (void)DSDisposeHandle(h);  // disposed to leave the pointer stale
        stale[10] = 1;
      },
      "use-after-poison");
}
#endif

TEST_F(MemoryHandlesDeathTest, SizeOrResizeOfSomethingElseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uint8_t *notAHandle[1] = {nullptr};
  EXPECT_EXIT(DSGetHandleSize(notAHandle), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(static_cast<void>(DSSetHandleSize(notAHandle, 4)), ::testing::ExitedWithCode(1), "");  // exits, never answers
  EXPECT_EXIT(DSGetHandleSize(nullptr), ::testing::ExitedWithCode(1), "");
}

TEST(MemoryPointers, NewAndDispose) {
  UPtr p = DSNewPtr(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(DSDisposePtr(p), 0);
  UPtr z = DSNewPClr(33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(DSDisposePtr(z), 0);
  DebugCapture capture;
  EXPECT_EQ(DSDisposePtr(nullptr), 1);
  EXPECT_TRUE(capture.Texts(2).empty());
  UPtr empty = DSNewPtr(0);
  EXPECT_NE(empty, nullptr);
  DSDisposePtr(empty);
}

TEST(ByteBlocks, ClearMoveCompare) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  MoveBlock(bytes, bytes + 2, 8);  // overlapping, source first
  const uint8_t moved[16] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(std::memcmp(bytes, moved, 16), 0);
  MoveBlock(bytes, bytes + 4, 0);
  ClearMem(bytes + 12, 4);
  ClearMem(bytes, 0);
  EXPECT_EQ(bytes[11], 12);
  EXPECT_EQ(bytes[12] | bytes[13] | bytes[14] | bytes[15], 0);

  struct Case {
    const char *a, *b;
    int32_t n, expected;
  };
  const Case cases[] = {
      {"abcdefgh", "abcdefgh", 8, 0}, {"abcdefgX", "abcdefgh", 8, -1}, {"abcdefgh", "abcdXfgh", 8, 1},
      {"abc\x80", "abc\x7f", 4, 1},   {"abcdefgh", "abcdefgX", 7, 0}, {"x", "y", 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(BlockCmp(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;
}

TEST(MemoryManager, HandlesFailBeforeTheStartAndAfterTheStop) {
  uint8_t *fake[1] = {reinterpret_cast<uint8_t *>(fake)};
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(DSNewHandle(8), nullptr);
    EXPECT_EQ(DSDisposeHandle(fake), 3);
    EXPECT_FALSE(IsDSHandle(fake));
    RunningMemoryManager memory;
    ASSERT_EQ(memory.StartResult(), 0);
    UHandle h = DSNewHandle(8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}

TEST(MemoryManager, StopReportsAndRecoversLeakedHandles) {
  EXPECT_STREQ(MemoryManagerService()->Name(), "MemoryManager");
  DebugCapture capture;
  UHandle leaked;
  {
    RunningMemoryManager memory;
    ASSERT_EQ(memory.StartResult(), 0);
    leaked = DSNewHandle(16);
    ASSERT_NE(leaked, nullptr);
    capture.Clear();
  }
  std::vector<std::string> report = capture.Texts(0);
  ASSERT_EQ(report.size(), 2u);
  const std::string head = "handle 0x", tail = ", size 16 still allocated.";
  ASSERT_GT(report[0].size(), head.size() + tail.size() + 7) << report[0];
  EXPECT_EQ(report[0].substr(0, head.size()), head);
  EXPECT_EQ(report[0].substr(report[0].size() - tail.size()), tail);
  EXPECT_EQ(std::stoull(report[0].substr(head.size()), nullptr, 16), Address(leaked));
  EXPECT_EQ(report[1], "Recovered 1 Handles for 16 bytes.");
  EXPECT_FALSE(IsDSHandle(leaked));
}

TEST(MemoryManager, StopWithNothingLeftStillSaysSo) {
  DebugCapture capture;
  { RunningMemoryManager memory; }
  // Other services speak at level 0 too (processors this process may not use).
  std::vector<std::string> recovered;
  for (const std::string &text : capture.Texts(0))
    if (text.rfind("Recovered ", 0) == 0) recovered.push_back(text);
  EXPECT_EQ(recovered, std::vector<std::string>{"Recovered 0 Handles for 0 bytes."});
}

}  // namespace
