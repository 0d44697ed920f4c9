// The library vector: growth sizes, element lifetimes and aliasing values.
#include "qor/kelp/Vector.h"

#include <gtest/gtest.h>

#include "oslayer/taskmem.h"
#include "qor/kelp/StringBase.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::Text;
using qor::kelp::StringBase;
using qor::kelp::Vector;

TEST(VectorTest, GrowsToTwiceThePlusOne) {
  Vector<uint32_t> v;
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 20; ++i) {
    v.PushBack(i);
    if (capacities.empty() || capacities.back() != v.Capacity()) capacities.push_back(v.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 3, 7, 15, 31}));
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(v[i], i);
}

TEST(VectorTest, ElementByteSizeIsChecked) {
  struct Huge {
    char bytes[0x10000];
  };
  Vector<Huge> v;
  // 0x10000 elements of 64 KiB need 2^32 bytes: refused before allocating.
  EXPECT_TRUE(kelp_test::ThrowsAt<qor::kelp::exception::OutOfRange>([&] { v.Reserve(0x10000); },
                                                                    "qor/kelp/SafeInteger", 163));
  EXPECT_EQ(v.Capacity(), 0u);
}

TEST(VectorTest, StringsAreCopiedAndDestroyed) {
  Vector<StringBase> v;
  v.PushBack(StringBase(u"a"));
  v.PushBack(StringBase(u"bb"));
  v.PushBack(v[0]);  // an element of the vector itself, while it grows
  v.PushBack(v[1]);
  EXPECT_EQ(v.Size(), 4u);
  EXPECT_EQ(Text(v[2]), u"a");
  EXPECT_EQ(Text(v[3]), u"bb");
  Vector<StringBase> copy(v);
  v.Clear();
  EXPECT_EQ(v.Size(), 0u);
  EXPECT_EQ(v.Capacity(), 7u);
  EXPECT_EQ(Text(copy[3]), u"bb");
  copy.Resize(6, copy[0]);
  EXPECT_EQ(Text(copy[5]), u"a");
  copy.Resize(2);
  EXPECT_EQ(copy.Size(), 2u);
  Vector<StringBase> assigned;
  assigned = copy;
  EXPECT_EQ(Text(assigned[1]), u"bb");
}

TEST(VectorTest, FailedGrowthKeepsTheElements) {
  Vector<StringBase> v;
  v.PushBack(StringBase(u"keep"));
  // The argument and the new block are allocated, the copy of "keep" fails.
  oslayer::taskmem::failAfter(2, 1);
  EXPECT_THROW(v.PushBack(StringBase(u"x")), std::bad_alloc);
  oslayer::taskmem::failAfter(0, 0);
  EXPECT_EQ(v.Size(), 1u);
  EXPECT_EQ(Text(v[0]), u"keep");
}

}  // namespace
