// Array values in memory: sizing, default data, reset and freeing, for plain
// elements and for arrays of arrays, under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using TDDim::Fixed;

// An element descriptor of a chosen size with plain data.
class BlobImp : public TDImp {
 public:
  explicit BlobImp(int32_t size) : size_(size) {}
  TDTypeCode GetTypeCode() const override { return 0x7E; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new (std::nothrow) BlobImp(size_)); }
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return size_; }

 private:
  int32_t size_;
};

// Stands in for the array kind as an element: its data is a handle of Int32
// elements with its own dimensions, so the outer array must inflate, reset
// and free each element.
class InnerArrayImp : public TDImp {
 public:
  explicit InnerArrayImp(TDDimList dims) : dims_(std::move(dims)) {}
  TDTypeCode GetTypeCode() const override { return 0x40; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new (std::nothrow) InnerArrayImp(dims_)); }
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override { return ArrayDatumSize(target); }
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }
  MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const override {
    return ArrayInflateDefData(Elt(), &dims_, data, a, b, c);
  }
  MgErr DeflateData(void *data, void *end, int32_t dispose, HandleAllocationInterface const &alloc) const override {
    return ArrayDeflateData(Elt(), &dims_, data, end, dispose, alloc);
  }
  MgErr ResetToDefaultData(void *data) const override { return ArrayResetToDefaultData(Elt(), &dims_, data); }

 private:
  static TDImp const *Elt() { return GetiL().GetImpRaw(); }
  TDDimList dims_;
};

class ArrayData : public ::testing::Test {
 protected:
  void TearDown() override {
    NormalHandleAllocationInterface alloc;
    for (auto &d : owned_) {
      if (d.handle && d.element) ArrayDeflateData(d.element, &d.dims, &d.handle, &d.handle + 1, 1, alloc);
      else DSDisposeHandle(d.handle);
    }
  }
  // A datum the fixture frees at the end.
  struct Owned {
    UHandle handle = nullptr;
    TDImp const *element = nullptr;
    TDDimList dims;
  };
  UHandle &Datum(TDImp const *element = nullptr, TDDimList dims = {}) {
    owned_.push_back({nullptr, element, std::move(dims)});
    return owned_.back().handle;
  }
  // Element descriptors made by a test live until the fixture freed its data.
  TDImp const *Keep(TDImp *imp) {
    kept_.emplace_back(imp);
    return imp;
  }
  TDImp const *i32 = GetiL().GetImpRaw();
  vantrix_test::DSAlignScope align_{0};

 private:
  std::vector<TDImpPtr> kept_;
  std::deque<Owned> owned_;
};

TEST_F(ArrayData, SizingAllocatesGrowsAndShrinks) {
  UHandle &h = Datum();
  EXPECT_EQ(ArraySetSize(i32, 1, &h, 0, false, 0), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ArraySetSize(i32, 1, &h, 3, false, 0), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DSGetHandleSize(h), 16u);
  EXPECT_EQ(Words(h)[0], 0);  // the caller writes the size words

  // Growing from 2 to 5 zero-fills exactly the last three elements.
  EXPECT_EQ(ArraySetSize(i32, 1, &h, 2, false, 0), 0);
  Words(h)[0] = 2;
  Words(h)[1] = 11;
  Words(h)[2] = 22;
  EXPECT_EQ(ArraySetSize(i32, 1, &h, 5, false, 0), 0);
  Words(h)[0] = 5;
  EXPECT_EQ(DSGetHandleSize(h), 24u);
  EXPECT_EQ((std::vector<int32_t>(Words(h), Words(h) + 6)), (std::vector<int32_t>{5, 11, 22, 0, 0, 0}));

  // To zero elements: the size words are cleared and a handle of h bytes stays.
  EXPECT_EQ(ArraySetSize(i32, 1, &h, 0, false, 0), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DSGetHandleSize(h), 4u);
  EXPECT_EQ(Words(h)[0], 0);
}

TEST_F(ArrayData, SizingRefusesTheLimitAndMissingElements) {
  BlobImp big(300);
  UHandle &h = Datum();
  // 0x40000000 / 300 = 3,579,139.
  EXPECT_EQ(CheckArrayDataLimit(3579139, 300), 2);
  EXPECT_EQ(CheckArrayDataLimit(3579138, 300), 0);
  EXPECT_EQ(CheckArrayDataLimit(0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(ArraySetSize(&big, 1, &h, 3579139, false, 0), 2);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ArraySetSize(nullptr, 1, &h, 3, false, 0), 1);
}

TEST_F(ArrayData, SizingFromAnotherArrayKeepsItsShape) {
  UHandle &src = Datum();
  src = DSNewHClr(8);
  Words(src)[0] = 0;
  Words(src)[1] = 5;
  UHandle &dst = Datum();
  EXPECT_EQ(ArraySetSizeFromHandle(i32, 2, &dst, src, 0), 0);
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(DSGetHandleSize(dst), 8u);
  EXPECT_EQ(Words(dst)[0], 0);
  EXPECT_EQ(Words(dst)[1], 5);
}

TEST_F(ArrayData, DefaultDataPreallocatesFixedAndBoundedArrays) {
  struct Case {
    TDDimList dims;
    int32_t align;
    bool null;
    uint32_t bytes;
    std::vector<int32_t> words;
  };
  Case const cases[] = {
      {{Fixed(2), Fixed(3)}, 0, false, 8 + 24, {2, 3}},
      {{4}, 0, false, 4 + 16, {0}},
      {{V}, 0, true, 0, {}},
      {{Fixed(0), Fixed(5)}, 0, false, 8, {0, 5}},  // the shape of no elements
      {{Fixed(3)}, 8, false, 8 + 24, {3}},        // Float64-like padding comes from the element
  };
  for (auto const &c : cases) {
    vantrix_test::DSAlignScope align(c.align);
    TDImp const *element = c.align ? GetfD().GetImpRaw() : i32;
    UHandle &h = Datum(element, c.dims);
    h = reinterpret_cast<UHandle>(0x1);  // cleared first by mode 0 with clear
    EXPECT_EQ(ArrayInflateDefData(element, &c.dims, &h, 0, 1, 0), 0);
    if (c.null) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DSGetHandleSize(h), c.bytes);
    EXPECT_EQ(std::vector<int32_t>(Words(h), Words(h) + c.words.size()), c.words);
    int32_t offset = ArrayElementOffset(element, static_cast<int32_t>(c.dims.size()), nullptr);
    for (uint32_t i = static_cast<uint32_t>(offset); i < c.bytes; ++i) ASSERT_EQ((*h)[i], 0) << i;
  }
  TDDimList tooLarge = {Fixed(0x20000000)};
  UHandle &h = Datum();
  EXPECT_EQ(ArrayInflateDefData(i32, &tooLarge, &h, 0, 1, 0), 2);
  EXPECT_EQ(h, nullptr);
}

TEST_F(ArrayData, FreeingKeepsOrDropsTheHandleByItsSizeClass) {
  NormalHandleAllocationInterface alloc;
  TDDimList fixed = {Fixed(3)};
  UHandle &f = Datum(i32, fixed);
  ASSERT_EQ(ArrayInflateDefData(i32, &fixed, &f, 0, 1, 0), 0);
  Words(f)[1] = 7;
  EXPECT_EQ(ArrayDeflateData(i32, &fixed, &f, &f + 1, 0, alloc), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((std::vector<int32_t>(Words(f), Words(f) + 4)), (std::vector<int32_t>{3, 0, 0, 0}));

  TDDimList variable = {V};
  UHandle &v = Datum(i32, variable);
  ASSERT_EQ(ArraySetSize(i32, 1, &v, 4, false, 0), 0);
  Words(v)[0] = 4;
  Words(v)[2] = 9;
  EXPECT_EQ(ArrayDeflateData(i32, &variable, &v, &v + 1, 0, alloc), 20 - 4);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(DSGetHandleSize(v), 4u);
  EXPECT_EQ(Words(v)[0], 0);
  EXPECT_EQ(ArrayDeflateData(i32, &variable, &v, &v + 1, 1, alloc), 4);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(ArrayDeflateData(i32, &variable, &v, &v + 1, 1, alloc), 0);
}

// An array of three arrays of two Int32: one inner handle per element,
// all freed and counted.
TEST_F(ArrayData, ArraysOfArraysInflateAndFreeEveryElement) {
  TDImp const &inner = *Keep(new InnerArrayImp({Fixed(2)}));
  TDDimList outerDims = {Fixed(3)};
  UHandle &h = Datum(&inner, outerDims);
  ASSERT_EQ(ArrayInflateDefData(&inner, &outerDims, &h, 0, 1, 0), 0);
  int32_t offset = ArrayElementOffset(&inner, 1, nullptr);
  EXPECT_EQ(DSGetHandleSize(h), static_cast<uint32_t>(offset + 3 * 8));
  auto element = [&](int i) { return *reinterpret_cast<UHandle *>(*h + offset + 8 * i); };
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(element(i), nullptr);
    EXPECT_EQ(Words(element(i))[0], 2);
    Words(element(i))[1] = 100 + i;
  }
  EXPECT_EQ(ArrayResetToDefaultData(&inner, &outerDims, &h), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Words(element(i))[1], 0);

  NormalHandleAllocationInterface alloc;
  // Outer handle (4 + 24 bytes packed) and three inner ones of 4 + 8.
  EXPECT_EQ(ArrayDeflateData(&inner, &outerDims, &h, &h + 1, 1, alloc), 28 + 3 * 12);
  EXPECT_EQ(h, nullptr);
}

TEST_F(ArrayData, ShrinkingAnArrayOfArraysFreesTheRemovedElements) {
  TDImp const &inner = *Keep(new InnerArrayImp({Fixed(2)}));
  TDDimList outerDims = {V};
  UHandle &h = Datum(&inner, outerDims);
  ASSERT_EQ(ArraySetSize(&inner, 1, &h, 4, false, 0), 0);
  Words(h)[0] = 4;
  int32_t offset = ArrayElementOffset(&inner, 1, nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_NE(*reinterpret_cast<UHandle *>(*h + offset + 8 * i), nullptr);
  ASSERT_EQ(ArraySetSize(&inner, 1, &h, 1, false, 0), 0);
  Words(h)[0] = 1;
  EXPECT_EQ(DSGetHandleSize(h), static_cast<uint32_t>(offset + 8));
  // Growing again inflates fresh elements in the new slots.
  ASSERT_EQ(ArraySetSize(&inner, 1, &h, 2, false, 0), 0);
  Words(h)[0] = 2;
  EXPECT_EQ(Words(*reinterpret_cast<UHandle *>(*h + offset + 8))[0], 2);
}

TEST_F(ArrayData, ResetRestoresTheDefaultWithoutAllocating) {
  TDDimList fixed = {Fixed(3)};
  UHandle &h = Datum(i32, fixed);
  ASSERT_EQ(ArrayInflateDefData(i32, &fixed, &h, 0, 1, 0), 0);
  Words(h)[0] = 1;
  Words(h)[3] = 5;
  EXPECT_EQ(ArrayResetToDefaultData(i32, &fixed, &h), 0);
  EXPECT_EQ((std::vector<int32_t>(Words(h), Words(h) + 4)), (std::vector<int32_t>{3, 0, 0, 0}));

  // A variable array with elements is freed.
  TDDimList variable = {V};
  UHandle &v = Datum(i32, variable);
  ASSERT_EQ(ArraySetSize(i32, 1, &v, 2, false, 0), 0);
  Words(v)[0] = 2;
  EXPECT_EQ(ArrayResetToDefaultData(i32, &variable, &v), 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(ArrayResetToDefaultData(i32, &variable, nullptr), 1);
}

TEST_F(ArrayData, ResetReportsMissingOrTooSmallPreallocation) {
  DebugCapture capture;
  TDDimList fixed = {Fixed(4)};
  UHandle &none = Datum(i32, fixed);
  EXPECT_EQ(ArrayResetToDefaultData(i32, &fixed, &none), 1);
  EXPECT_TRUE(capture.Contains(3, "ResetToDefaultArrayData?"));

  // A handle holding two of the four preallocated elements: refused, not overrun.
  UHandle &small = Datum(i32, fixed);
  small = DSNewHClr(4 + 8);
  Words(small)[1] = 77;
  EXPECT_EQ(ArrayResetToDefaultData(i32, &fixed, &small), 2);
  EXPECT_TRUE(capture.Contains(3, "Array exists whose type thinks it needs more memory than what is preallocated."));
  EXPECT_EQ(Words(small)[1], 77);
}

}  // namespace

namespace {

class ArrayShrink : public ::testing::Test {
 protected:
  vantrix_test::DSAlignScope align_{0};
};

// Shrinking with mode 0 frees a variable array of arrays and counts every
// handle; a bounded array keeps its space with its sizes cleared.
TEST_F(ArrayShrink, FreesVariableAndClearsBoundedSizes) {
  TDImpPtr inner(new InnerArrayImp({Fixed(2)}));
  TDDimList variable = {V};
  UHandle h = nullptr;
  ASSERT_EQ(ArraySetSize(inner.get(), 1, &h, 2, false, 0), 0);
  Words(h)[0] = 2;
  NormalHandleAllocationInterface alloc;
  // Outer 4 + 16 bytes plus 4, and two inner handles of 4 + 8.
  EXPECT_EQ(ArrayShrinkData(inner.get(), &variable, &h, 0, alloc), 20 + 4 + 2 * 12);
  EXPECT_EQ(h, nullptr);

  TDImp const *i32 = GetiL().GetImpRaw();
  TDDimList bounded = {4};
  UHandle b = nullptr;
  ASSERT_EQ(ArrayInflateDefData(i32, &bounded, &b, 0, 1, 0), 0);
  Words(b)[0] = 3;
  EXPECT_EQ(ArrayShrinkData(i32, &bounded, &b, 0, alloc), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Words(b)[0], 0);
  EXPECT_EQ(DSGetHandleSize(b), 20u);
  ArrayDeflateData(i32, &bounded, &b, &b + 1, 1, alloc);
}

}  // namespace
