// Array copies and conversions: same-type copies (plain, nested,
// preallocated), Boolean widths, conversions between element types, arrays
// and subarray views, the kept-shape copy, and the cluster's converting copy
// and special shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDTypeUtility.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using TDDim::Fixed;

// Checks in a new array descriptor of `element` with `dims`, for tests that need only the readable
// form.
TDR ArrayOf(TDR const &element, TDDimList dims) { return TDWArray(element, std::move(dims)).CheckIn(); }

// A view record: the address, then (size, stride) pairs.
std::vector<uint8_t> Record(void const *address, std::vector<int32_t> const &pairs) {
  // The pointer comes first, then 4 bytes per entry of `pairs`. With 8-byte pointers and pairs {2,
  // 6, 3, 2} that is 8 + 16 = 24 bytes.
  std::vector<uint8_t> r(sizeof(void *) + 4 * pairs.size());
  std::memcpy(r.data(), &address, sizeof address);
  std::memcpy(r.data() + sizeof(void *), pairs.data(), 4 * pairs.size());
  return r;
}
// The entry count is the bytes after the pointer divided by 4, e.g. (24 - 8) / 4 = 4 entries.
std::vector<int32_t> PairsOf(std::vector<uint8_t> const &record) {
  std::vector<int32_t> pairs((record.size() - sizeof(void *)) / 4);
  std::memcpy(pairs.data(), record.data() + sizeof(void *), pairs.size() * 4);
  return pairs;
}
// The pointer is copied out with `memcpy` because the byte vector gives no alignment for a pointer
// read.
void const *AddressOf(std::vector<uint8_t> const &record) {
  void const *p;
  std::memcpy(&p, record.data(), sizeof p);
  return p;
}

// Array datums the fixture frees through their types at the end.
class ArrayCopy : public ::testing::Test {
 protected:
  // Each slot still holding a handle is freed through its own type, so nested arrays release their
  // inner handles too.
  void TearDown() override {
    NormalHandleAllocationInterface alloc;
    for (auto &[type, slot] : owned_) {
      // The answer is the bytes released, which no test here is about.
      if (slot) (void)type.GetImpRaw()->DeflateData(&slot, &slot + 1, 1, alloc);
    }
  }
  // The slot starts null and pairs with its type. A deque keeps earlier references valid as later
  // slots are appended, so tests can hold several at once.
  UHandle &Slot(TDR const &type) {
    owned_.emplace_back(type, nullptr);
    return owned_.back().second;
  }
  // A value of `type` (plain elements of T) holding these sizes and values.
  template <class T>
  UHandle &Value(TDR const &type, std::vector<int32_t> const &sizes, std::vector<T> const &values) {
    // The handle is cleared and sized for the header plus the values. The header is `h` =
    // `ArrayElementOffset` for `n` dimensions: the size words and any padding before the elements.
    // For two Int32 dimensions, h = 8.
    UHandle &slot = Slot(type);
    auto const *imp = static_cast<TDArrayBaseImp const *>(type.GetImpRaw());
    TDImp const *e = imp->GetEltTDNoCopy().get();
    int32_t n = static_cast<int32_t>(sizes.size());
    int32_t h = ArrayElementOffset(e, n, nullptr);
    slot = DSNewHClr(static_cast<uint32_t>(h + sizeof(T) * values.size()));
    std::memcpy(*slot, sizes.data(), 4 * sizes.size());
    // No values means only the size words are written.
    if (!values.empty()) std::memcpy(*slot + h, values.data(), sizeof(T) * values.size());
    return slot;
  }
  // Reads back every element. The count comes from `NArrayElts` over the size words (sizes {2, 3}
  // give 6), and the elements start at the same `ArrayElementOffset` as in `Value`.
  template <class T>
  static std::vector<T> Elements(TDR const &type, UHandle h) {
    auto const *imp = static_cast<TDArrayBaseImp const *>(type.GetImpRaw());
    int32_t n = static_cast<int32_t>(imp->GetNumDims());
    int32_t overflow = 0;
    uint32_t count = NArrayElts(n, Words(h), &overflow);
    std::vector<T> out(count);
    std::memcpy(out.data(), *h + ArrayElementOffset(imp->GetEltTDNoCopy().get(), n, nullptr), sizeof(T) * count);
    return out;
  }
  // The first `n` int32 words of the handle are the dimension sizes.
  static std::vector<int32_t> Sizes(UHandle h, int32_t n) { return std::vector<int32_t>(Words(h), Words(h) + n); }

  // Held for each test's whole run so every layout computed in the fixture sees the same alignment
  // setting.
  vantrix_test::DSAlignScope align_{0};

 private:
  // Pairs of type and handle that `TearDown` frees; a test clears a slot it no longer owns.
  std::deque<std::pair<TDR, UHandle>> owned_;
};

// Plain and nested same-type copies, and what a null source leaves behind in each.
TEST_F(ArrayCopy, SameTypeCopiesOfPlainAndNestedValues) {
  TDR i32x2 = ArrayOf(GetiL(), {V, V});
  UHandle &src = Value<int32_t>(i32x2, {2, 3}, {1, 2, 3, 4, 5, 6});
  UHandle &dst = Slot(i32x2);
  ASSERT_EQ(i32x2.GetImpRaw()->CopyData(&src, &dst, 0, nullptr), 0);
  ASSERT_NE(dst, nullptr);
  // Two size words (8 bytes) plus six Int32 elements (24 bytes).
  EXPECT_EQ(DSGetHandleSize(dst), 8u + 24u);
  EXPECT_EQ(Sizes(dst, 2), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Elements<int32_t>(i32x2, dst), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // A null source frees a plain destination.
  UHandle none = nullptr;
  EXPECT_EQ(i32x2.GetImpRaw()->CopyData(&none, &dst, 0, nullptr), 0);
  EXPECT_EQ(dst, nullptr);

  // An array of arrays copies each inner array; a null source then frees
  // the inner arrays and leaves a handle of only the (zero) size words.
  TDR inner = ArrayOf(GetiW(), {V});
  TDR outer = ArrayOf(inner, {V});
  UHandle &a = Value<int16_t>(inner, {2}, {7, 8});
  UHandle &nested = Value<UHandle>(outer, {2}, {nullptr, a});
  a = nullptr;  // now owned by `nested`
  UHandle &copy = Slot(outer);
  ASSERT_EQ(outer.GetImpRaw()->CopyData(&nested, &copy, 0, nullptr), 0);
  std::vector<UHandle> inners = Elements<UHandle>(outer, copy);
  ASSERT_EQ(inners.size(), 2u);
  EXPECT_EQ(inners[0], nullptr);
  ASSERT_NE(inners[1], nullptr);
  // The inner array is a fresh handle, not shared with the source.
  EXPECT_NE(inners[1], Elements<UHandle>(outer, nested)[1]);
  EXPECT_EQ(Elements<int16_t>(inner, inners[1]), (std::vector<int16_t>{7, 8}));
  EXPECT_EQ(outer.GetImpRaw()->CopyData(&none, &copy, 0, nullptr), 0);
  ASSERT_NE(copy, nullptr);
  // The handle keeps only the one size word, now 0.
  EXPECT_EQ(DSGetHandleSize(copy), 4u);
  EXPECT_EQ(Words(copy)[0], 0);
}

// Fixed-size arrays: copies into place, and refusals when a handle is shorter than its type says.
TEST_F(ArrayCopy, PreallocatedCopiesAndShortHandles) {
  DebugCapture capture;
  TDR fixed = ArrayOf(GetiL(), {Fixed(3)});
  UHandle &src = Value<int32_t>(fixed, {3}, {4, 5, 6});
  UHandle &dst = Slot(fixed);
  ASSERT_EQ(fixed.GetImpRaw()->CopyData(&src, &dst, 0, nullptr), 0);
  EXPECT_EQ(Elements<int32_t>(fixed, dst), (std::vector<int32_t>{4, 5, 6}));
  // A null source is handled before the capacity checks.
  UHandle none = nullptr;
  EXPECT_EQ(fixed.GetImpRaw()->CopyData(&none, &dst, 0, nullptr), 0);
  EXPECT_EQ(Words(dst)[0], 0);

  // The sizes claim 3 elements but the handle holds only one, so the copy answers 2 and logs at
  // level 3.
  UHandle &shortSource = Value<int32_t>(fixed, {3}, {1});
  EXPECT_EQ(fixed.GetImpRaw()->CopyData(&shortSource, &dst, 0, nullptr), 2);
  EXPECT_TRUE(capture.Contains(3, "Attempting to copy from array whose type thinks it needs more memory"));
  UHandle &shortDestination = Value<int32_t>(fixed, {3}, {1});
  EXPECT_EQ(fixed.GetImpRaw()->CopyData(&src, &shortDestination, 0, nullptr), 2);
  EXPECT_TRUE(capture.Contains(3, "Attempting to copy to an array whose type thinks it needs more memory"));
}

// Flag 1 changes the Boolean width: byte Booleans pack into 16-bit words and unpack back to bytes.
TEST_F(ArrayCopy, BooleanWidthsPackAndUnpack) {
  TDR bytes = ArrayOf(GetBoolTD(), {V});
  TDR words = ArrayOf(TDRBooleanU16(), {V});
  std::vector<uint8_t> values(17, 0);
  // Elements 0, 15 and 16 are true, so the packing crosses a word boundary.
  values[0] = values[15] = values[16] = 1;
  UHandle &src = Value<uint8_t>(bytes, {17}, values);
  UHandle &packed = Slot(words);
  ASSERT_EQ(bytes.GetImpRaw()->CopyData(&src, &packed, 1, nullptr), 0);
  ASSERT_NE(packed, nullptr);
  // One size word and two 16-bit words: 17 bits need two words.
  EXPECT_EQ(DSGetHandleSize(packed), 4u + 4u);
  EXPECT_EQ(Words(packed)[0], 17);
  uint16_t w[2];
  std::memcpy(w, *packed + 4, sizeof w);
  // Packing starts at the top bit. Element 0 is bit 15 and element 15 is bit 0, giving 0x8001.
  // Element 16 opens the second word at bit 15, giving 0x8000.
  EXPECT_EQ(w[0], 0x8001);
  EXPECT_EQ(w[1], 0x8000);
  UHandle &back = Slot(bytes);
  ASSERT_EQ(words.GetImpRaw()->CopyData(&packed, &back, 1, nullptr), 0);
  EXPECT_EQ(Elements<uint8_t>(bytes, back), values);

  // Rows of a 2 x 3 Boolean array start new words.
  TDR grid = ArrayOf(GetBoolTD(), {V, V});
  TDR gridWords = ArrayOf(TDRBooleanU16(), {V, V});
  UHandle &g = Value<uint8_t>(grid, {2, 3}, {1, 0, 1, 0, 1, 1});
  UHandle &gp = Slot(gridWords);
  ASSERT_EQ(grid.GetImpRaw()->CopyData(&g, &gp, 1, nullptr), 0);
  // The two size words take 8 bytes, so the first row's word follows them.
  std::memcpy(w, *gp + 8, sizeof w);
  // Row {1, 0, 1} sets bits 15 and 13, giving 0xA000. Row {0, 1, 1} starts its own word and gives
  // 0x6000.
  EXPECT_EQ(w[0], 0xA000);
  EXPECT_EQ(w[1], 0x6000);

  // Booleans inside elements: clusters {Boolean, Int16} become {Boolean16, Int16}.
  TDWCluster pairW(nullptr);
  pairW << GetBoolTD() << GetiW();
  TDR pair = pairW.CheckIn();
  TDR pairs = ArrayOf(pair, {V});
  // Packed three-byte elements: a Boolean, then the Int16 in host order (0x34, 0x12 is 0x1234).
  UHandle &ps = Value<uint8_t>(pairs, {2}, {1, 0x34, 0x12, 0, 0x78, 0x56});
  UHandle &pd = Slot(pairs);
  ASSERT_EQ(pairs.GetImpRaw()->CopyData(&ps, &pd, 1, nullptr), 0);
  // One size word, then two elements of a 16-bit Boolean and an Int16 each.
  ASSERT_EQ(DSGetHandleSize(pd), 4u + 8u);
  uint16_t out[4];
  std::memcpy(out, *pd + 4, sizeof out);
  // A true byte Boolean becomes 0x8000; the false one becomes 0.
  EXPECT_EQ(out[0], 0x8000);
  EXPECT_EQ(out[1], 0x1234);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0x5678);
  std::memset(*pd, 0, DSGetHandleSize(pd));  // not a value of `pairs`: nothing to free inside

  DebugCapture capture;
  // A type code of 0x03 is not a Boolean width this conversion knows, so it answers 1 and logs.
  EXPECT_EQ(ConvertBoolArrayElts(w, values.data(), 3, 3, 0x03), 1);
  EXPECT_TRUE(capture.Contains(3, "ConvertBoolArrayElts bad type="));
}

// An Int32 array of five converted into double arrays of several dimension kinds; the stored size
// follows the destination's kind.
TEST_F(ArrayCopy, ConversionsBetweenElementTypesAndShapes) {
  TDR ints = ArrayOf(GetiL(), {V});
  UHandle &five = Value<int32_t>(ints, {5}, {1, 2, 3, 4, 5});
  struct Case {
    TDDimList dims;
    int32_t size;
    std::vector<double> values;
  } const cases[] = {
      {{V}, 5, {1, 2, 3, 4, 5}},
      {{Fixed(3)}, 3, {1, 2, 3}},     // the rest of the source is ignored
      {{2}, 2, {1, 2}},               // bounded: stores its bound
      {{Fixed(7)}, 7, {1, 2, 3, 4, 5, 0, 0}},  // places past the source are reset
  };
  for (auto const &c : cases) {
    TDR doubles = ArrayOf(GetfD(), c.dims);
    UHandle &d = Slot(doubles);
    // The source stays {1, 2, 3, 4, 5} for every case; only the destination type changes.
    ASSERT_EQ(ints.CopyDataConvert(doubles, &five, &d, 0), 0);
    EXPECT_EQ(Words(d)[0], c.size);
    std::vector<double> got(static_cast<size_t>(c.size));
    std::memcpy(got.data(), *d + 4, got.size() * sizeof(double));
    EXPECT_EQ(got, c.values);
  }
  DebugCapture capture;
  UHandle &d2 = Slot(ArrayOf(GetfD(), {V, V}));
  // Differing dimension counts (2 against 1) are refused with 1.
  EXPECT_EQ(ints.CopyDataConvert(ArrayOf(GetfD(), {V, V}), &five, &d2, 0), 1);
  EXPECT_TRUE(capture.Contains(0, "CopyDataConvert dims=2, dimsSrc=1"));
  // A non-array destination is refused with 1.
  EXPECT_EQ(ints.CopyDataConvert(GetfD(), &five, &d2, 0), 1);
  EXPECT_TRUE(capture.Contains(0, "CopyDataConvert tcDst="));
}

// A view made from a 2 x 3 Int16 array points at its first element, `*src + 8` (past two size
// words). Its pairs are byte strides: 2 rows of stride 6, and 3 columns of stride 2.
TEST_F(ArrayCopy, ViewsOfArraysTakeTheSourceSizes) {
  TDR i16 = ArrayOf(GetiW(), {V, V});
  UHandle &src = Value<int16_t>(i16, {2, 3}, {1, 2, 3, 4, 5, 6});
  struct Case {
    TDDimList dims;
    std::vector<int32_t> pairs;
  } const cases[] = {
      {{Fixed(2), Fixed(3)}, {2, 6, 3, 2}},
      {{V, V}, {2, 6, 3, 2}},  // a variable dimension carries the source's size
      {{1, V}, {1, 6, 3, 2}},  // a bounded one the smaller
  };
  for (auto const &c : cases) {
    TDWSubArray view(GetiW(), c.dims);
    std::vector<uint8_t> record = Record(nullptr, {0, 0, 0, 0});
    ASSERT_EQ(i16.CopyDataConvert(view, &src, record.data(), 0), 0);
    EXPECT_EQ(AddressOf(record), *src + 8);
    EXPECT_EQ(PairsOf(record), c.pairs);

    // A view of the view keeps the strides and takes the sizes alike.
    std::vector<uint8_t> again = Record(nullptr, {0, 0, 0, 0});
    ASSERT_EQ(view.CopyDataConvert(view, record.data(), again.data(), 0), 0);
    EXPECT_EQ(again, record);
  }
  DebugCapture capture;
  // A fixed outer size of 3 is more than the source's 2 rows, so the conversion answers 1 and
  // logs.
  TDWSubArray tooBig(GetiW(), {Fixed(3), V});
  std::vector<uint8_t> record = Record(nullptr, {0, 0, 0, 0});
  EXPECT_EQ(i16.CopyDataConvert(tooBig, &src, record.data(), 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyArrayToSubArray dim=3 dimsrc=2"));
}

// Views over a 2 x 4 Int16 grid, with a row stride of 8 bytes and a column stride of 2, copied
// into new arrays.
TEST_F(ArrayCopy, ViewsIntoArrays) {
  int16_t grid[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  TDWSubArray view(GetiW(), {V, V});
  TDR i16 = ArrayOf(GetiW(), {V, V});
  struct Case {
    std::vector<int32_t> pairs;
    std::vector<int16_t> expected;
  } const cases[] = {
      {{2, 8, 4, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},  // contiguous: one move
      {{2, 8, 2, 4}, {1, 3, 5, 7}},              // every second column
      {{4, 2, 2, 8}, {1, 5, 2, 6, 3, 7, 4, 8}},  // transposed
  };
  for (auto const &c : cases) {
    std::vector<uint8_t> record = Record(&grid[0][0], c.pairs);
    UHandle &d = Slot(i16);
    ASSERT_EQ(view.CopyDataConvert(i16, record.data(), &d, 0), 0);
    // The new array's sizes are the view's sizes, pairs[0] and pairs[2].
    EXPECT_EQ(Sizes(d, 2), (std::vector<int32_t>{c.pairs[0], c.pairs[2]}));
    EXPECT_EQ(Elements<int16_t>(i16, d), c.expected);
  }
  // Into doubles: element by element, converted.
  TDR f64 = ArrayOf(GetfD(), {V, V});
  // Starting at `grid[1][1]` (6), one row of three columns with stride 2 gives 6, 7 and 8.
  std::vector<uint8_t> record = Record(&grid[1][1], {1, 8, 3, 2});
  UHandle &d = Slot(f64);
  ASSERT_EQ(view.CopyDataConvert(f64, record.data(), &d, 0), 0);
  EXPECT_EQ(Elements<double>(f64, d), (std::vector<double>{6, 7, 8}));
  // Reading a view from a stream is refused elsewhere; a view with a null
  // address empties the destination's sizes.
  std::vector<uint8_t> empty = Record(nullptr, {0, 0, 0, 0});
  ASSERT_EQ(view.CopyDataConvert(f64, empty.data(), &d, 0), 0);
  EXPECT_EQ(Sizes(d, 2), (std::vector<int32_t>{0, 0}));
}

// A view into the destination array itself: the transposed view must give
// the transpose, the contiguous tail must shrink the array to that tail.
TEST_F(ArrayCopy, ViewOntoItsOwnArray) {
  TDR i32 = ArrayOf(GetiL(), {V, V});
  TDWSubArray view(GetiL(), {V, V});
  UHandle &a = Value<int32_t>(i32, {2, 3}, {1, 2, 3, 4, 5, 6});
  // Three columns of stride 4 outermost and two rows of stride 12 inside read the 2 x 3 array
  // column by column, giving {1, 4, 2, 5, 3, 6}.
  std::vector<uint8_t> transposed = Record(*a + 8, {3, 4, 2, 12});
  ASSERT_EQ(view.CopyDataConvert(i32, transposed.data(), &a, 0), 0);
  EXPECT_EQ(Sizes(a, 2), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(Elements<int32_t>(i32, a), (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));

  // The address skips four Int32 elements to reach the 3 in {1, 4, 2, 5, 3, 6}. One row of two
  // adjacent elements then gives {3, 6}.
  std::vector<uint8_t> tail = Record(*a + 8 + 4 * 4, {1, 8, 2, 4});
  ASSERT_EQ(view.CopyDataConvert(i32, tail.data(), &a, 0), 0);
  EXPECT_EQ(Sizes(a, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Elements<int32_t>(i32, a), (std::vector<int32_t>{3, 6}));
  // Two size words plus two Int32 elements.
  EXPECT_EQ(DSGetHandleSize(a), 8u + 8u);
}

// `CopyArrayFixedSize` keeps the destination's sizes. Source values fill the front, converted, and
// the rest is set to zero.
TEST_F(ArrayCopy, KeptShapeCopy) {
  TDR src4 = ArrayOf(GetiL(), {V});
  TDR dstType = ArrayOf(GetfD(), {V});
  auto const *s = static_cast<TDArrayBaseImp const *>(src4.GetImpRaw());
  auto const *t = static_cast<TDArrayBaseImp const *>(dstType.GetImpRaw());
  UHandle &two = Value<int32_t>(src4, {2}, {7, 8});
  UHandle &d = Value<double>(dstType, {4}, {1, 1, 1, 1});
  auto *dd = reinterpret_cast<uint8_t *>(&d);
  // Both arguments are the addresses of the handles, seen as bytes.
  ASSERT_EQ(s->CopyArrayFixedSize(t, dd, reinterpret_cast<uint8_t *>(&two)), 0);
  EXPECT_EQ(Sizes(d, 1), (std::vector<int32_t>{4}));
  EXPECT_EQ(Elements<double>(dstType, d), (std::vector<double>{7, 8, 0, 0}));
  UHandle none = nullptr;
  std::memcpy(*d + 4, std::vector<double>{1, 1, 1, 1}.data(), 32);
  // A null source keeps the four-element shape and zeroes every element.
  ASSERT_EQ(s->CopyArrayFixedSize(t, dd, reinterpret_cast<uint8_t *>(&none)), 0);
  EXPECT_EQ(Elements<double>(dstType, d), (std::vector<double>{0, 0, 0, 0}));

  // Same plain type: whole contiguous rows move as blocks; a 2 x 2 source
  // into a 3 x 3 destination keeps the 3 x 3 shape.
  TDR grid = ArrayOf(GetiL(), {V, V});
  auto const *g = static_cast<TDArrayBaseImp const *>(grid.GetImpRaw());
  UHandle &small = Value<int32_t>(grid, {2, 2}, {1, 2, 3, 4});
  UHandle &big = Value<int32_t>(grid, {3, 3}, {9, 9, 9, 9, 9, 9, 9, 9, 9});
  // Each 2-element source row lands at the start of a 3-element row, giving {1, 2, 0, 3, 4, 0, 0,
  // 0, 0}.
  ASSERT_EQ(g->CopyArrayFixedSize(g, reinterpret_cast<uint8_t *>(&big), reinterpret_cast<uint8_t *>(&small)), 0);
  EXPECT_EQ(Elements<int32_t>(grid, big), (std::vector<int32_t>{1, 2, 0, 3, 4, 0, 0, 0, 0}));

  // Into a view: the viewed positions only.
  int32_t backing[6] = {9, 9, 9, 9, 9, 9};
  TDWSubArray view(GetiL(), {V});
  auto const *v = static_cast<TDArrayBaseImp const *>(view.GetImpRaw());
  // Three elements with a stride of 8 bytes touch only `backing[0]`, `[2]` and `[4]`. They receive
  // 7, 8 and a reset 0; the odd places stay 9.
  std::vector<uint8_t> record = Record(backing, {3, 8});
  ASSERT_EQ(s->CopyArrayFixedSize(v, record.data(), reinterpret_cast<uint8_t *>(&two)), 0);
  EXPECT_EQ((std::vector<int32_t>(backing, backing + 6)), (std::vector<int32_t>{7, 9, 8, 9, 0, 9}));
  // Nothing happens for an empty destination or differing dimension counts.
  UHandle &empty = Slot(dstType);
  // A null destination handle stays null.
  EXPECT_EQ(s->CopyArrayFixedSize(t, reinterpret_cast<uint8_t *>(&empty), reinterpret_cast<uint8_t *>(&two)), 0);
  EXPECT_EQ(empty, nullptr);
  // A one-dimensional source against a two-dimensional destination leaves `big` as it was.
  EXPECT_EQ(s->CopyArrayFixedSize(g, reinterpret_cast<uint8_t *>(&big), reinterpret_cast<uint8_t *>(&two)), 0);
  EXPECT_EQ(Elements<int32_t>(grid, big)[0], 1);
}

TEST_F(ArrayCopy, ClusterConversions) {
  DebugCapture capture;
  TDWCluster fromW(nullptr);
  fromW << GetiB() << GetiL();
  TDR from = fromW.CheckIn();
  TDWCluster toW(nullptr);
  toW << GetfD() << GetiW();
  TDR to = toW.CheckIn();
  uint8_t src[5] = {0xFE, 0x10, 0, 0, 0};  // -2, 16 (packed layout)
  uint8_t dst[10] = {};
  // Each member converts to its counterpart. The destination's double sits at byte 0 and its Int16
  // at byte 8.
  ASSERT_EQ(from.CopyDataConvert(to, src, dst, 0), 0);
  double d;
  int16_t w;
  std::memcpy(&d, dst, 8);
  std::memcpy(&w, dst + 8, 2);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(w, 16);

  // Into a variable one-dimensional array, element by element.
  TDR doubles = ArrayOf(GetfD(), {V});
  UHandle &h = Slot(doubles);
  // Each cluster member becomes one double, so the array gets size 2.
  ASSERT_EQ(from.CopyDataConvert(doubles, src, &h, 0), 0);
  EXPECT_EQ(Words(h)[0], 2);
  double two[2];
  std::memcpy(two, *h + 4, sizeof two);
  EXPECT_EQ(two[0], -2.0);
  EXPECT_EQ(two[1], 16.0);

  TDWCluster oneW(nullptr);
  oneW << GetiL();
  // Two source members against one destination member are refused with 1.
  EXPECT_EQ(from.CopyDataConvert(oneW.CheckIn(), src, dst, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert elts=1, eltsSrc=2"));
  // A non-cluster destination is refused with 1.
  EXPECT_EQ(from.CopyDataConvert(GetfD(), src, dst, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert:  destination is not a cluster!"));

  // Flag 0x2 leaves array elements out.
  TDR ints = ArrayOf(GetiL(), {V});
  TDWCluster withArrayW(nullptr);
  withArrayW << GetiL() << ints;
  TDR withArray = withArrayW.CheckIn();
  UHandle &elements = Value<int32_t>(ints, {1}, {3});
  // An Int32 5 at byte 0, then the array's handle stored at byte 4.
  uint8_t a[12] = {5, 0, 0, 0};
  std::memcpy(a + 4, &elements, sizeof elements);
  uint8_t b[12] = {};
  // With flag 0x2 the Int32 is copied but the array member's handle stays null in `b`.
  ASSERT_EQ(withArray.CopyDataConvert(withArray, a, b, 0x2), 0);
  EXPECT_EQ(b[0], 5);
  UHandle copied;
  std::memcpy(&copied, b + 4, sizeof copied);
  EXPECT_EQ(copied, nullptr);

  // Booleans of a cluster copied with flag 0x1 take the other width.
  TDWCluster boolsW(nullptr);
  boolsW << GetBoolTD() << GetiW();
  uint8_t bs[3] = {1, 0x34, 0x12};
  uint8_t bd[4] = {};
  // With flag 1 the byte Boolean becomes a 16-bit 0x8000 and the Int16 follows at byte 2.
  ASSERT_EQ(boolsW.CheckIn().GetImpRaw()->CopyData(bs, bd, 1, nullptr), 0);
  EXPECT_EQ(bd[0] | bd[1] << 8, 0x8000);
  EXPECT_EQ(bd[2] | bd[3] << 8, 0x1234);
}

// A stand-in string kind (strings come with a later step).
class StringLikeImp : public TDImp {
 public:
  // Reports type code 0x30, an 8-byte datum and the string flag, which is all the cluster shape
  // checks below look at.
  TDTypeCode GetTypeCode() const override { return 0x30; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new StringLikeImp); }
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 8; }
  int32_t IsStringOnly() const override { return 1; }
};

// Checks out a writable copy of `base` and names it, expecting no error.
TDW CopyNamed(TDR const &base, char const *name) {
  TDW w = base.CheckOut();
  EXPECT_EQ(w.SetName(std::string(name)), mgNoErr);
  return w;
}

TEST_F(ArrayCopy, SpecialClusterShapes) {
  TDR str = TDW(TDImpPtr(new StringLikeImp), 1).CheckIn();
  struct ErrorCase {
    TDR code;
    int32_t strict, lenient;
  } const errors[] = {{GetiL(), 1, 1}, {GetiW(), 0, 1}, {GetuL(), 0, 1}, {GetfD(), 0, 0}};
  // Each cluster is {Boolean, code, string}. Strict checking accepts only the Int32 code. Lenient
  // checking also accepts Int16 and UInt32, but never the double.
  for (auto const &c : errors) {
    TDWCluster e(nullptr);
    e << GetBoolTD() << c.code << str;
    EXPECT_EQ(e.CheckIn().IsErrorCluster(0), c.strict);
    EXPECT_EQ(e.CheckIn().IsErrorCluster(1), c.lenient);
  }
  TDWCluster history(nullptr);
  history << GetiL() << GetiL() << GetiL() << ArrayOf(GetfD(), {V});
  TDWCluster chart(nullptr);
  // History, Int32, Int16, Int16, UInt32, history is recognised; the same shape with the Int32
  // named "n" is not.
  chart << history << GetiL() << GetiW() << GetiW() << GetuL() << history;
  EXPECT_EQ(chart.CheckIn().IsChartHistTD(), 1);
  TDWCluster notChart(nullptr);
  notChart << history << CopyNamed(GetiL(), "n") << GetiW() << GetiW() << GetuL() << history;
  EXPECT_EQ(notChart.CheckIn().IsChartHistTD(), 0);

  TDWCluster udf(nullptr);
  EXPECT_EQ(udf.SetName(std::string("udf")), mgNoErr);
  udf << CopyNamed(GetuL(), "a") << CopyNamed(GetuL(), "b") << CopyNamed(GetuL(), "c");
  TDWCluster op(nullptr);
  op << udf << GetfD() << CopyNamed(GetfD(), "dfd") << CopyNamed(GetfD(), "exd") << CopyNamed(GetfD(), "txd")
     << CopyNamed(GetfD(), "old");
  // A named cluster of three named UInt32, an unnamed double, then doubles named dfd, exd, txd and
  // old is recognised. Renaming element 2 to "xxx" breaks the match.
  EXPECT_EQ(op.CheckIn().IsFPDCOOpData(), 1);
  EXPECT_EQ(op.ReplaceEltTDAt(CopyNamed(GetfD(), "xxx"), 2), 0);
  EXPECT_EQ(op.CheckIn().IsFPDCOOpData(), 0);

  // The debug offset check.
  DebugCapture capture;
  TDWCluster rec(nullptr);
  rec << GetuB() << CopyNamed(GetfD(), "x");
  // Without a target the double lies at offset 1, right after the byte. Asking for 1 answers 1.
  EXPECT_EQ(rec.GetEltOffsetByNameDebug(reinterpret_cast<unsigned char const *>("x"), nullptr, 1), 1u);
  // Asking for 8 without a target answers 8 and logs that 1 was found.
  EXPECT_EQ(rec.GetEltOffsetByNameDebug(reinterpret_cast<unsigned char const *>("x"), nullptr, 8), 8u);
  EXPECT_TRUE(capture.Contains(3, "Unexpected offset for x: 1 Expected: 8"));
  vantrix_test::ConfigurableTarget target(8, 0, 8);
  // With this configured target the double's offset is 8, and the answer is 8 though 1 was asked.
  EXPECT_EQ(rec.GetEltOffsetByNameDebug(reinterpret_cast<unsigned char const *>("x"), &target, 1), 8u);
}

}  // namespace
