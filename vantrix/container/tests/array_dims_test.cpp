// The dimension words of an array descriptor: size class, consistency,
// order, hash and edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vantrix/container/TDArrayDims.h"
#include "vantrix/tests/Shorthand.h"

namespace {

using TDDim::Fixed;

// Each word holds a kind and a size. V is -1 (0xFFFFFFFF), and Fixed(n) sets the high bit over n,
// so Fixed(3) is 0x80000003. A plain n is a bounded size. The answer is 0xFFFFFFFF if any word is
// variable. Otherwise it is the product of the sizes, with the high bit only when every word is
// fixed: 3 x 4 = 12 gives 0x8000000C, or 0x0000000C once one word is bounded.
TEST(ArrayDims, BoundedOrFixedClassifiesTheWholeList) {
  struct Case {
    TDDimList dims;
    uint32_t expected;
  };
  // A zero size answers 0 even for fixed words. The empty list is a fixed product of 1.
  // Fixed(0x20000000) and 0x10000 x 0x4000 are refused as 0x80000000, while 0x1FFFFFFF still fits.
  Case const cases[] = {
      {{V}, 0xFFFFFFFFu},
      {{Fixed(3), Fixed(4)}, 0x8000000Cu},
      {{3, Fixed(4)}, 0x0000000Cu},
      {{Fixed(0), Fixed(5)}, 0u},
      {{}, 0x80000001u},
      {{Fixed(2), V}, 0xFFFFFFFFu},
      // The bit-length test is conservative: 30 + 1 bits already refuse.
      {{Fixed(0x20000000)}, 0x80000000u},
      {{Fixed(0x10000), Fixed(0x4000)}, 0x80000000u},
      {{Fixed(0x1FFFFFFF)}, 0x9FFFFFFFu},
      {{2, 3, 4}, 24u},
  };
  for (auto const &c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(DimsBoundedOrFixed(&c.dims)), c.expected) << ::testing::PrintToString(c.dims);
  }
  // A null list answers the same word as a refused product.
  EXPECT_EQ(static_cast<uint32_t>(DimsBoundedOrFixed(nullptr)), 0x80000000u);
}

// Codes: 3 for all variable, 1 for all fixed, 2 for all bounded or empty, 0 for fixed followed by
// bounded, and -1 for a variable word beside another kind or a null list.
TEST(ArrayDims, IsWellFormedFollowsTheFirstWordUnlessKindsMix) {
  struct Case {
    TDDimList dims;
    int32_t expected;
  };
  Case const cases[] = {
      {{V}, 3}, {{V, V}, 3}, {{V, Fixed(2)}, -1}, {{Fixed(2), V}, -1}, {{Fixed(2), 3}, 0},
      {{2, 3}, 2}, {{Fixed(2), Fixed(3)}, 1}, {{}, 2}, {{Fixed(2), 3, V}, -1},
  };
  for (auto const &c : cases) EXPECT_EQ(DimsIsWellFormed(&c.dims), c.expected) << ::testing::PrintToString(c.dims);
  EXPECT_EQ(DimsIsWellFormed(nullptr), -1);
}

// A wrapping difference would order -1 > 0x80000003 > 5 > -1; the signed
// comparison is a total order.
TEST(ArrayDims, WordOrderIsSignedAndTransitive) {
  // Fixed(0) is 0x80000000, the most negative word, so fixed words order before V (-1), and V
  // before every bounded size up to 0x7FFFFFFF.
  std::vector<int32_t> words = {V, Fixed(3), 5, 0, 0x7FFFFFFF, Fixed(0), Fixed(0x7FFFFFFE)};
  for (int32_t a : words)
    for (int32_t b : words) {
      EXPECT_EQ(CompareDimWords(a, b), a < b ? -1 : (a > b ? 1 : 0)) << a << " " << b;
      EXPECT_EQ(CompareDimWords(a, b), -CompareDimWords(b, a));
    }
  std::vector<int32_t> sorted = words;
  // Sorting with CompareDimWords must agree with the plain int order that is_sorted checks.
  std::sort(sorted.begin(), sorted.end(), [](int32_t a, int32_t b) { return CompareDimWords(a, b) < 0; });
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));

  TDDimList one = {V};
  TDDimList two = {V, V};
  TDDimList a = {V, Fixed(3)};
  TDDimList b = {V, 5};
  // {V, Fixed(3)} orders before {V, 5} because the second words compare signed: 0x80000003 is
  // negative.
  EXPECT_LT(CompareDimLists(&one, &two), 0);
  EXPECT_LT(CompareDimLists(&a, &b), 0);
  EXPECT_GT(CompareDimLists(&b, &a), 0);
  EXPECT_EQ(CompareDimLists(&a, &a), 0);
  // A null list counts as zero words against two.
  EXPECT_EQ(CompareDimLists(nullptr, &a), -2);  // the difference of the counts
}

TEST(ArrayDims, HashRotatesEachWordByItsPosition) {
  TDDimList dims = {V, Fixed(3)};
  // rotl(0xFFFFFFFF, 1) + rotl(0x80000003, 2) = 0xFFFFFFFF + 0x0000000E.
  EXPECT_EQ(DimsHash(&dims), 0x0000000Du);
  TDDimList other = {V, Fixed(4)};
  EXPECT_NE(DimsHash(&dims), DimsHash(&other));
  EXPECT_EQ(DimsHash(nullptr), 0u);
}

TEST(ArrayDims, EditsInsertAppendRemoveAndResize) {
  TDDimList dims = {V};
  // Position -1 appends and position 0 inserts at the front.
  EXPECT_EQ(DimsAdd(&dims, 7, -1), 0);
  EXPECT_EQ(dims, (TDDimList{V, 7}));
  EXPECT_EQ(DimsAdd(&dims, 8, 0), 0);
  EXPECT_EQ(dims, (TDDimList{8, V, 7}));
  EXPECT_EQ(DimsAdd(&dims, 9, 3), 0);  // at the count: appended
  EXPECT_EQ(dims, (TDDimList{8, V, 7, 9}));
  // Index 4 on four words is past the end: refused with 1 and the list unchanged.
  EXPECT_EQ(DimsRemove(&dims, 4), 1);
  EXPECT_EQ(DimsRemove(&dims, 1), 0);
  EXPECT_EQ(dims, (TDDimList{8, 7, 9}));
  EXPECT_EQ(DimsSetSize(&dims, 3, 1), 1);
  EXPECT_EQ(DimsSetSize(&dims, 2, Fixed(2)), 0);
  EXPECT_EQ(DimsGetSize(&dims, 2), Fixed(2));
  // Reading past the end answers 0, not an error.
  EXPECT_EQ(DimsGetSize(&dims, 3), 0);
  // Growing the count pads with V; shrinking keeps the leading words.
  EXPECT_EQ(DimsSetCount(&dims, 5), 0);
  EXPECT_EQ(dims, (TDDimList{8, 7, Fixed(2), V, V}));
  EXPECT_EQ(DimsSetCount(&dims, 1), 0);
  EXPECT_EQ(dims, (TDDimList{8}));
  EXPECT_EQ(DimsRemoveAll(&dims), 0);
  EXPECT_TRUE(dims.empty());

  // Each edit answers 42 on a null list, while the read at 423 answers 0.
  for (MgErr err : {DimsAdd(nullptr, 1, 0), DimsRemove(nullptr, 0), DimsRemoveAll(nullptr),
                    DimsSetSize(nullptr, 0, 1), DimsSetCount(nullptr, 1)})
    EXPECT_EQ(err, 42);
  EXPECT_EQ(DimsGetSize(nullptr, 0), 0);
}

}  // namespace
