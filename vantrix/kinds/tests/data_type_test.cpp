// Array handles sized by their element descriptor, numeric conversion
// between descriptors and the array queries of the data code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fundo/Endianizer.h"
#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/data/TDDataType.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

using TDDim::Fixed;

TDR Array(TDR const &element, TDDimList dims) { return TDWArray(element, std::move(dims)).CheckIn(); }

// An array datum the test owns; its elements are freed with their type.
struct ArrayDatum {
  TDR element;
  int32_t rank;
  UHandle h = nullptr;
  ArrayDatum(TDR e, int32_t r) : element(std::move(e)), rank(r) {}
  ~ArrayDatum() {
    // A destructor: the handle is disposed next whatever this answers.
    if (h) static_cast<void>(SetArraySizeFromTDR(element, rank, &h, 0, 0));
    DSDisposeHandle(h);
  }
};

// The alignment the memory manager gives a requested block alignment.
uintptr_t Honoured(uint32_t requested) {
  uintptr_t a = 8;
  while (a < requested) a <<= 1;
  return a;
}

TEST(ArraySizing, EveryAlignmentClassSizesAndAlignsItsElements) {
  // Totals in each class of block alignment, the 1,024-16,383-byte class
  // (alignment 22) included: none may fail, and the elements start on the
  // power of two the class was rounded up to.
  struct Case {
    uint32_t count;
    uint32_t alignment;
  } const cases[] = {
      {10, 8},         {127, 8},        {128, 22},       {1000, 22},    {2047, 22},
      {2048, 64},      {8191, 64},      {8192, 256},     {32767, 256},  {32768, 1024},
      {131071, 1024},  {131072, 4096},  {300000, 4096},
  };
  for (auto const &c : cases) {
    ArrayDatum a(GetfD(), 1);
    uint32_t header = static_cast<uint32_t>(GetfD().GetImpRaw()->AlignDatumCore(4, nullptr));
    uint32_t total = header + 8 * c.count;
    EXPECT_EQ(ArrayHandleAlignment(total), c.alignment) << c.count;
    ASSERT_EQ(VectorSetSize(GetfD(), &a.h, static_cast<int32_t>(c.count)), mgNoErr) << c.count;
    ASSERT_NE(a.h, nullptr);
    EXPECT_EQ(DSGetHandleSize(a.h), total);
    EXPECT_EQ(Words(a.h)[0], static_cast<int32_t>(c.count));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(*a.h + header) % Honoured(c.alignment), 0u) << c.count;
    // Growing across a class boundary keeps the values and stays aligned.
    double last = 1.5;
    std::memcpy(*a.h + header + 8 * (c.count - 1), &last, 8);
    ASSERT_EQ(VectorSetSize(GetfD(), &a.h, static_cast<int32_t>(c.count * 2)), mgNoErr);
    uint32_t grown = header + 16 * c.count;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(*a.h + header) % Honoured(ArrayHandleAlignment(grown)), 0u);
    double back = 0;
    std::memcpy(&back, *a.h + header + 8 * (c.count - 1), 8);
    EXPECT_EQ(back, 1.5);
    double fresh = -1;
    std::memcpy(&fresh, *a.h + header + 8 * c.count, 8);
    EXPECT_EQ(fresh, 0.0) << "gained elements are zeroed";
  }
}

TEST(ArraySizing, LimitsAndRefusals) {
  DebugCapture capture;
  // 2^30 / 8 is not above the count.
  ArrayDatum f64(GetfD(), 1);
  EXPECT_EQ(SetArraySizeFromTDR(GetfD(), 1, &f64.h, 134217728u, 0), mFullErr);
  EXPECT_EQ(f64.h, nullptr);
  EXPECT_EQ(SetArraySizeFromTDR(GetiB(), 1, &f64.h, 0x40000000u, 0), mFullErr);

  // An array element is refused.
  TDR inner = Array(GetiL(), {V});
  ArrayDatum arrays(GetiL(), 1);
  EXPECT_EQ(SetArraySizeFromTDR(inner, 1, &arrays.h, 3, 0), mgArgErr);
  EXPECT_TRUE(capture.Contains(3, "SetArraySizeFromTDR: array element cannot be an array"));

  // Size words whose product overflows are refused before anything moves.
  ArrayDatum big(GetiL(), 2);
  big.h = DSNewHClr(8);
  Words(big.h)[0] = 65536;
  Words(big.h)[1] = 16384;
  EXPECT_EQ(SetArraySizeFromTDR(GetiL(), 2, &big.h, 1, 0), mgArgErr);
  EXPECT_TRUE(capture.Contains(3, "SetArraySizeFromTDR: array too large? nstrt=0"));
  EXPECT_EQ(DSGetHandleSize(big.h), 8u);
  Words(big.h)[0] = Words(big.h)[1] = 0;

  // A handle too short for its own size words is not read.
  UHandle shortHandle = DSNewHClr(4);
  EXPECT_EQ(SetArraySizeFromTDR(GetiL(), 2, &shortHandle, 1, 0), mgArgErr);
  DSDisposeHandle(shortHandle);
}

TEST(ArraySizing, EmptyHandlesAndShrinking) {
  // No handle, no elements: the flag decides whether a header-only handle
  // is made.
  ArrayDatum none(GetiL(), 2);
  EXPECT_EQ(SetArraySizeFromTDR(GetiL(), 2, &none.h, 0, 0), mgNoErr);
  EXPECT_EQ(none.h, nullptr);
  EXPECT_EQ(SetArraySizeFromTDR(GetiL(), 2, &none.h, 0, 1), mgNoErr);
  ASSERT_NE(none.h, nullptr);
  EXPECT_EQ(DSGetHandleSize(none.h), 8u);

  // Shrinking keeps the leading elements; emptying without the flag zeroes
  // the size words.
  ArrayDatum v(GetiL(), 1);
  ASSERT_EQ(VectorSetSize(GetiL(), &v.h, 5), mgNoErr);
  for (int32_t i = 0; i < 5; ++i) Words(v.h)[1 + i] = 10 + i;
  ASSERT_EQ(VectorSetSize(GetiL(), &v.h, 2), mgNoErr);
  EXPECT_EQ(DSGetHandleSize(v.h), 12u);
  EXPECT_EQ(Words(v.h)[0], 2);
  EXPECT_EQ(Words(v.h)[2], 11);
  EXPECT_EQ(SetArraySizeFromTDR(GetiL(), 1, &v.h, 0, 0), mgNoErr);
  EXPECT_EQ(DSGetHandleSize(v.h), 4u);
  EXPECT_EQ(Words(v.h)[0], 0);

  // Size words that claim more than the handle holds: shrinking to a count
  // above what it held zeroes the gained elements instead of exposing stale
  // bytes.
  ArrayDatum liar(GetiL(), 1);
  liar.h = DSNewHClr(8);
  Words(liar.h)[0] = 1000;
  Words(liar.h)[1] = 7;
  ASSERT_EQ(SetArraySizeFromTDR(GetiL(), 1, &liar.h, 4, 0), mgNoErr);
  EXPECT_EQ(DSGetHandleSize(liar.h), 20u);
  EXPECT_EQ(Words(liar.h)[1], 7);
  EXPECT_EQ(Words(liar.h)[2], 0);
  EXPECT_EQ(Words(liar.h)[4], 0);
  Words(liar.h)[0] = 4;

  // VectorResizeTDR takes the model's count (0 for none).
  ArrayDatum model(GetiW(), 1);
  ASSERT_EQ(VectorSetSize(GetiW(), &model.h, 7), mgNoErr);
  ArrayDatum copy(GetiL(), 1);
  ASSERT_EQ(VectorResizeTDR(GetiL(), &copy.h, model.h), mgNoErr);
  EXPECT_EQ(Words(copy.h)[0], 7);
  EXPECT_EQ(VectorResizeTDR(GetiL(), &copy.h, nullptr), mgNoErr);
  EXPECT_EQ(Words(copy.h)[0], 0);
}

TEST(ArraySizing, ElementsHoldingFixedArraysAreInflatedAndFreed) {
  // A cluster holding a fixed array of three Int32: every new element gets
  // its own handle of three zeros, every removed one is freed (LeakSanitizer
  // holds the test to it).
  TDWCluster w(nullptr);
  w << GetiL() << Array(GetiL(), {Fixed(3)});
  TDR cluster = w.CheckIn();
  ASSERT_TRUE(NeedsInflateForArrayElts(cluster));
  ArrayDatum a(cluster, 1);
  ASSERT_EQ(VectorSetSize(cluster, &a.h, 4), mgNoErr);
  int32_t size = cluster.GetImpRaw()->DataSizeCore(nullptr);
  int32_t header = cluster.GetImpRaw()->AlignDatumCore(4, nullptr);
  uint32_t offset = TDRCluster(cluster.GetImp(), 1).GetEltOffset(1, nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    UHandle inner;
    std::memcpy(&inner, *a.h + header + i * size + offset, sizeof inner);
    ASSERT_NE(inner, nullptr) << i;
    EXPECT_EQ(Words(inner)[0], 3);
    EXPECT_EQ(DSGetHandleSize(inner), 16u);
  }
  ASSERT_EQ(VectorSetSize(cluster, &a.h, 1), mgNoErr);
  ASSERT_EQ(VectorSetSize(cluster, &a.h, 2), mgNoErr);
  UHandle again;
  std::memcpy(&again, *a.h + header + size + offset, sizeof again);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Words(again)[0], 3);
}

TEST(ArraySizing, WhichElementsNeedTheirDefault) {
  TDWCluster plain(nullptr);
  plain << GetiL() << Array(GetfD(), {V});
  TDWCluster nested(nullptr);
  TDWCluster inner(nullptr);
  inner << GetiB() << Array(GetiL(), {5});
  nested << GetfD() << inner.CheckIn();
  struct Case {
    char const *what;
    TDR td;
    bool contains;
  } const cases[] = {
      {"Int32", GetiL(), false},
      {"variable array", Array(GetiL(), {V}), false},
      {"bounded array", Array(GetiL(), {5}), true},
      {"fixed array", Array(GetiL(), {Fixed(2), Fixed(3)}), true},
      {"fixed and variable dimensions", Array(GetiL(), {Fixed(2), V}), false},
      {"cluster of a variable array", plain.CheckIn(), false},
      {"bounded array two clusters deep", nested.CheckIn(), true},
      {"null", TDR(), false},
  };
  for (auto const &c : cases) {
    EXPECT_EQ(TDContainsBoundedOrFixed(c.td), c.contains) << c.what;
    EXPECT_EQ(NeedsInflateForArrayElts(c.td), c.contains) << c.what;
  }
  // The host's hook is asked only when the descriptor itself says no.
  SetNeedsInflateForArrayEltsProc([](TDR const &td) { return td.GetTypeCode() == 0x03; });
  EXPECT_TRUE(NeedsInflateForArrayElts(GetiL()));
  EXPECT_FALSE(NeedsInflateForArrayElts(GetfD()));
  EXPECT_TRUE(NeedsInflateForArrayElts(Array(GetfD(), {5})));
  SetNeedsInflateForArrayEltsProc(nullptr);
}

TEST(ArrayQueries, FixedTotalsRanksAndDimensions) {
  DebugCapture capture;
  struct Case {
    char const *what;
    TDDimList dims;
    uint32_t total;
    int32_t overflow;
  } const cases[] = {
      {"fixed 3 x 4", {Fixed(3), Fixed(4)}, 12, 0},
      {"one variable", {Fixed(3), V}, 0, 0},
      {"one bounded", {7, Fixed(3)}, 0, 0},
      {"fixed 65,536 x 16,384", {Fixed(65536), Fixed(16384)}, 0, 1},
      {"fixed 1,024 x 1,024 x 511", {Fixed(1024), Fixed(1024), Fixed(511)}, 1024u * 1024u * 511u, 0},
  };
  for (auto const &c : cases) {
    TDR a = Array(GetiL(), c.dims);
    int32_t overflow = -1;
    EXPECT_EQ(FixedArrayTDR(a, &overflow), c.total) << c.what;
    EXPECT_EQ(overflow, c.overflow) << c.what;
    EXPECT_EQ(FixedArrayTDR(a, nullptr), c.total) << c.what;
    EXPECT_EQ(ArrayTypeNDims(a), static_cast<int32_t>(c.dims.size())) << c.what;
    EXPECT_EQ(ArrayTypeDimSize(a, 1), c.dims[1]) << c.what;
    EXPECT_EQ(ArrayTypeDimSize(a, 9), 0) << c.what;
  }
  int32_t overflow = -1;
  EXPECT_EQ(FixedArrayTDR(GetiL(), &overflow), 0u);
  EXPECT_EQ(overflow, 0);
  EXPECT_TRUE(capture.Contains(3, "This is not an array type!"));
  EXPECT_EQ(ArrayTypeNDims(GetiL()), 0);
  EXPECT_EQ(ArrayTypeDimSize(GetiL(), 0), 0);
  EXPECT_EQ(ArrayTypeNDims(TDWArray(GetiL(), {V, V, V})), 3);
}

TEST(ConvertNumTDR, ConvertsBetweenNumericsAndTouchesNothingElse) {
  int32_t big = 65537;
  int16_t narrowed = 0;
  ConvertNumTDR(GetiL(), &big, GetiW(), &narrowed, 0);
  EXPECT_EQ(narrowed, 32767) << "saturates, never wraps";

  double half = 2.5;
  int32_t rounded = 0;
  ConvertNumTDR(GetfD(), &half, GetiL(), &rounded, 0);
  EXPECT_EQ(rounded, 2);

  long double wide = 0;
  ConvertNumTDR(GetfD(), &half, GetfX(), &wide, 0);
  EXPECT_EQ(wide, 2.5L);

  int32_t untouched = 99;
  uint8_t yes = 1;
  ConvertNumTDR(GetBoolTD(), &yes, GetiL(), &untouched, 0);
  EXPECT_EQ(untouched, 99);
  ConvertNumTDR(GetiL(), &big, GetBoolTD(), &untouched, 0);
  EXPECT_EQ(untouched, 99);
  ConvertNumTDR(TDR(), &big, GetiL(), &untouched, 0);
  EXPECT_EQ(untouched, 99);
}

TEST(FlatSizeTDR, IsTheFlattenedSizeOfTheDatum) {
  int32_t i = 0;
  EXPECT_EQ(FlatSizeTDR(GetiL(), &i, vantrix_test::kHostVersion, nullptr, false), 4);
  long double x = 0;
  EXPECT_EQ(FlatSizeTDR(GetfX(), &x, vantrix_test::kHostVersion, BigEndianizer(), false), 16);
  ArrayDatum a(GetfD(), 1);
  ASSERT_EQ(VectorSetSize(GetfD(), &a.h, 3), mgNoErr);
  EXPECT_EQ(FlatSizeTDR(Array(GetfD(), {V}), &a.h, vantrix_test::kHostVersion, nullptr, false), 4 + 24);
  EXPECT_EQ(FlatSizeTDR(TDR(), &i, vantrix_test::kHostVersion, nullptr, false), 0);
}

}  // namespace
