// Data layout: the base alignment rule, the aggregate rule under the
// default alignment and under a target, and descriptors asked for their
// datum alignment.
#include <gtest/gtest.h>

#include <vector>

#include "vantrix/container/TDArrayData.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::DSAlignScope;
using TargetDouble = vantrix_test::ConfigurableTarget;

TEST(Layout, BaseRuleCapsTheAlignmentByTheMaximum) {
  struct Case {
    int32_t offset, alignment, max, expected;
  };
  Case const cases[] = {
      {5, 4, 8, 8}, {5, 4, 1, 5}, {5, 16, 4, 8}, {5, 4, 0, 5}, {8, 8, 8, 8},
      {3, 0, 8, 3},  // no alignment of its own
      {1, 2, 2, 2}, {9, 8, 2, 10},
  };
  for (auto const &c : cases)
    EXPECT_EQ(AlignOffset(c.offset, c.alignment, c.max), c.expected)
        << c.offset << " align " << c.alignment << " max " << c.max;
}

// Elements (UInt8, Float64, Int16) under each default maximum alignment.
TEST(Layout, AggregateUnderEachDefaultAlignment) {
  std::vector<AggregateElement> const elements = {{1, 1}, {8, 8}, {2, 2}};
  struct Case {
    int32_t max;
    std::vector<int32_t> offsets;
    int32_t size, alignment;
  };
  Case const cases[] = {
      {0, {0, 1, 9}, 11, 0}, {1, {0, 1, 9}, 11, 1}, {2, {0, 2, 10}, 12, 2},
      {4, {0, 4, 12}, 16, 4}, {8, {0, 8, 16}, 24, 8},
  };
  for (auto const &c : cases) {
    AggregateLayout layout = LayOutAggregate(elements, c.max, 0);
    EXPECT_EQ(layout.offsets, c.offsets) << "max " << c.max;
    EXPECT_EQ(layout.size, c.size) << "max " << c.max;
    EXPECT_EQ(layout.alignment, c.alignment) << "max " << c.max;
  }
}

TEST(Layout, AggregateModeOneTakesTheMaximumAlignment) {
  std::vector<AggregateElement> const bytes = {{1, 1}, {1, 1}};
  AggregateLayout plain = LayOutAggregate(bytes, 8, 0);
  EXPECT_EQ(plain.size, 2);
  EXPECT_EQ(plain.alignment, 1);
  AggregateLayout mode1 = LayOutAggregate(bytes, 8, 1);
  EXPECT_EQ(mode1.offsets, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(mode1.size, 8);
  EXPECT_EQ(mode1.alignment, 8);
  EXPECT_EQ(LayOutAggregate({}, 8, 0).size, 0);
  EXPECT_EQ(LayOutAggregate({}, 8, 0).alignment, 1);
}

// A nested aggregate lies at its own alignment and its padded size; an
// array datum is a pointer of the target.
TEST(Layout, NestedAggregatesAndArrayDatums) {
  AggregateLayout inner = LayOutAggregate({{2, 2}, {1, 1}}, 4, 0);
  EXPECT_EQ(inner.size, 4);
  EXPECT_EQ(inner.alignment, 2);
  AggregateLayout outer = LayOutAggregate({{1, 1}, {inner.size, inner.alignment}, {8, 8}}, 4, 0);
  EXPECT_EQ(outer.offsets, (std::vector<int32_t>{0, 2, 8}));
  EXPECT_EQ(outer.size, 16);

  TargetDouble target32(4, 0, 4);
  int32_t p32 = ArrayDatumSize(&target32);
  EXPECT_EQ(p32, 4);
  EXPECT_EQ(ArrayDatumSize(nullptr), 8);
  // (UInt8, array, Int16) on a 32-bit target with maximum alignment 4.
  AggregateLayout withArray = LayOutAggregate({{1, 1}, {p32, p32}, {2, 2}}, target32.GetMaxAlignment(), 0);
  EXPECT_EQ(withArray.offsets, (std::vector<int32_t>{0, 4, 8}));
  EXPECT_EQ(withArray.size, 12);
}

class LayoutDescriptors : public ::testing::Test {
  DSAlignScope restore_{0};
};

TEST_F(LayoutDescriptors, DatumAlignmentFollowsTheTargetOrTheDefault) {
  TDImp const *f64 = GetfD().GetImpRaw();
  TDImp const *i32 = GetiL().GetImpRaw();
  TargetDouble max8(8, 0, 8);
  TargetDouble max1(1, 0, 8);
  TargetDouble max4(4, 0, 8);
  EXPECT_EQ(i32->AlignDatumCore(5, &max8), 8);
  EXPECT_EQ(i32->AlignDatumCore(5, &max1), 5);
  EXPECT_EQ(f64->AlignDatumCore(5, &max4), 8);
  EXPECT_EQ(f64->AlignDatumCore(5, nullptr), 5);  // packed until set
  SetDSAlign(8);
  EXPECT_EQ(f64->AlignDatumCore(5, nullptr), 8);
  EXPECT_EQ(i32->AlignDatumCore(5, nullptr), 8);
  SetDSAlign(2);
  EXPECT_EQ(f64->AlignDatumCore(5, nullptr), 6);
  // The element offset of array data: after the size words, aligned.
  SetDSAlign(8);
  EXPECT_EQ(ArrayElementOffset(f64, 1, nullptr), 8);
  EXPECT_EQ(ArrayElementOffset(i32, 1, nullptr), 4);
  EXPECT_EQ(ArrayElementOffset(f64, 2, nullptr), 8);
  EXPECT_EQ(ArrayElementOffset(f64, 3, &max4), 12);
}

}  // namespace
