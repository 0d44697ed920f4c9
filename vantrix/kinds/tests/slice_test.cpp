// Slices over array handles: the record a handle fills, the walk order, a
// copy into a strided region, refused geometries and the descriptor forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/data/SliceSupport.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// An Int32 array handle of the given sizes, elements numbered from 1.
UHandle Int32Array(std::vector<int32_t> const &sizes) {
  int32_t n = 1;
  for (int32_t s : sizes) n *= s;
  uint32_t header = static_cast<uint32_t>(4 * sizes.size());
  UHandle h = DSNewHClr(header + 4u * static_cast<uint32_t>(n));
  std::memcpy(*h, sizes.data(), header);
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = i + 1;
    std::memcpy(*h + header + 4 * i, &v, 4);
  }
  return h;
}

// A record with room for rank 4. The library takes it by its rank-1 head and
// reads as many dimensions as the rank says; the test reads and writes them
// through the record's full form, whose dims[] holds all four.
struct Slice {
  alignas(8) uint8_t bytes[SliceRecordSize(4)];
  NDimensionalSubArray<1> *get() { return reinterpret_cast<NDimensionalSubArray<1> *>(bytes); }
  NDimensionalSubArray<4> *full() { return reinterpret_cast<NDimensionalSubArray<4> *>(bytes); }
};
static_assert(sizeof(NDimensionalSubArray<4>) == SliceRecordSize(4));

class Recorder : public SliceIterationFunctor {
 public:
  int32_t Visit(void *element) override {
    seen.push_back(static_cast<uint8_t *>(element));
    return 0;
  }
  std::vector<uint8_t *> seen;
};

TEST(Slice, FillFromAHandleAndWalkInRowMajorOrder) {
  TDR td = TDWArray(GetiL(), {V, V}).CheckIn();
  UHandle h = Int32Array({2, 3});
  Slice s;
  ASSERT_EQ(FillInSliceByTDR(td, s.get(), h), 0);
  EXPECT_EQ(s.get()->start, *h + 8);
  EXPECT_EQ(s.full()->dims[0].size, 2);
  EXPECT_EQ(s.full()->dims[0].stride, 12);
  EXPECT_EQ(s.full()->dims[1].size, 3);
  EXPECT_EQ(s.full()->dims[1].stride, 4);
  Recorder r;
  EXPECT_EQ(IterateOverSlice(td, *s.get(), r), 0);
  std::vector<uint8_t *> want;
  for (int i = 0; i < 6; ++i) want.push_back(*h + 8 + 4 * i);
  EXPECT_EQ(r.seen, want);

  s.full()->dims[1].size = 0;
  Recorder none;
  EXPECT_EQ(IterateOverSlice(td, *s.get(), none), 0);
  EXPECT_TRUE(none.seen.empty());

  // A null handle clears the record: 8 + 8 x rank bytes here.
  std::memset(s.bytes, 0xAA, sizeof s.bytes);
  FillInSlice(2, 8, 4, s.get(), nullptr);
  for (size_t i = 0; i < sizeof s.bytes; ++i) EXPECT_EQ(s.bytes[i], i < SliceRecordSize(2) ? 0 : 0xAA) << i;
  DSDisposeHandle(h);
}

TEST(Slice, CopyIntoAStridedRegion) {
  TDR td = TDWArray(GetiL(), {V, V}).CheckIn();
  UHandle big = Int32Array({4, 5});
  std::memset(*big + 8, 0, 80);
  UHandle small = Int32Array({2, 3});
  // The 2 x 3 region of the 4 x 5 array starting at row 1, column 2.
  Slice s;
  s.get()->start = *big + 8 + 4 * (1 * 5 + 2);
  s.full()->dims[0] = {2, 20};
  s.full()->dims[1] = {3, 4};
  EXPECT_EQ(CopyHandleIntoSliceByTDR(td, s.get(), small), 0);
  std::vector<int32_t> got(20);
  std::memcpy(got.data(), *big + 8, 80);
  std::vector<int32_t> want = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0};
  EXPECT_EQ(got, want);

  DebugCapture capture;
  TDR vec = TDWArray(GetiL(), {V}).CheckIn();
  UHandle three = Int32Array({3});
  s.full()->dims[0] = {4, 4};
  EXPECT_EQ(CopyHandleIntoSliceByTDR(vec, s.get(), three), 1);
  EXPECT_TRUE(capture.Contains(3, "Copying from an Array with dimension 0 of size 3 to a slice of size 4"));
  DSDisposeHandle(big);
  DSDisposeHandle(small);
  DSDisposeHandle(three);
}

TEST(Slice, HeaderOffsetsBeyondTheRecordAreRefused) {
  // 32 dimension words put the first element 128 bytes into the block.
  TDR wide = TDWArray(GetiB(), std::vector<int32_t>(32, V)).CheckIn();
  ASSERT_FALSE(wide.IsNull());
  UHandle h = DSNewHClr(256);
  Slice s;
  std::memset(s.bytes, 0x5A, sizeof s.bytes);
  DebugCapture capture;
  EXPECT_EQ(FillInSliceByTDR(wide, s.get(), h), 1);
  EXPECT_EQ(s.bytes[0], 0x5A) << "nothing written";
  EXPECT_EQ(CopyHandleIntoSliceByTDR(wide, s.get(), h), 1);
  EXPECT_TRUE(capture.Contains(3, "Slice header offset or rank too large"));
  DSDisposeHandle(h);
}

TEST(Slice, DescriptorForms) {
  TDR array = TDWArray(GetiL(), {V, 3}).CheckIn();
  TDR slice = GetSliceType(array);
  EXPECT_TRUE(slice.IsSubArrayOnly());
  EXPECT_TRUE(IsSliceType(slice));
  EXPECT_EQ(GetSliceType(slice), slice);
  EXPECT_EQ(GetNonSliceType(slice), array);
  EXPECT_EQ(GetNonSliceType(array), array);
  EXPECT_TRUE(IsSliceableType(array));
  TDWCluster c(nullptr);
  c << GetiL();
  EXPECT_FALSE(IsSliceableType(c.CheckIn()));
  EXPECT_FALSE(IsSliceableType(GetiL()));
}

}  // namespace
