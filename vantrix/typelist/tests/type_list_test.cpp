// Type lists: numbering, free slots, share numbers.
#include <gtest/gtest.h>

#include "fundo/MemoryManager.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/typelist/TMTypeList.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// AppendType and InsertType give one-based numbers, while GetType takes a zero-based index. After
// number 2 is deleted, InsertType fills that freed slot, so it returns 2 and the count stays 3.
// ReplaceType refuses 0 and numbers past the end, and GetType out of range gives a null
// descriptor.
TEST(TypeList, NumbersAreOneBasedAndFreeSlotsAreReused) {
  TMTypeList list;
  uint32_t number = 0;
  EXPECT_EQ(list.AppendType(GetBoolTD(), &number), 0);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(list.GetType(0), GetBoolTD());
  EXPECT_EQ(list.AppendType(GetVoidTD(), &number), mgNoErr);
  EXPECT_EQ(list.AppendType(TDRBooleanU16(), &number), mgNoErr);
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(list.DeleteType(2), 0);
  EXPECT_TRUE(list.GetType(1).IsNull());
  EXPECT_EQ(list.InsertType(TDRBoolean(U("n")), &number), 0);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(list.GetNumTypes(), 3);
  EXPECT_EQ(list.ReplaceType(0, GetBoolTD()), mgArgErr);
  EXPECT_EQ(list.ReplaceType(4, GetBoolTD()), mgArgErr);
  EXPECT_TRUE(list.GetType(99).IsNull());
  EXPECT_EQ(list.FindNullType(), -1);

  // The copy and the list filled by ReplaceAllTypes both keep their three entries after the source
  // is emptied.
  TMTypeList copy(list);
  EXPECT_EQ(copy.GetType(1), list.GetType(1));
  TMTypeList other;
  EXPECT_EQ(other.ReplaceAllTypes(list), 0);
  EXPECT_EQ(other.GetNumTypes(), 3);
  EXPECT_EQ(list.DeleteAllTypes(), 0);
  EXPECT_EQ(list.GetNumTypes(), 0);
  EXPECT_EQ(copy.GetNumTypes(), 3);
}

// BuildShareList numbers groups from 0, and descriptors that compare equal share a number.
// GetBoolTD and TDRBoolean() both get 0, void gets 1 and the null entry gets 2, so count is 3. A
// null array pointer is refused with mgArgErr.
TEST(TypeList, ShareNumbersGroupEqualDescriptors) {
  TMTypeList list;
  EXPECT_EQ(list.AppendType(GetBoolTD(), nullptr), mgNoErr);
  EXPECT_EQ(list.AppendType(GetVoidTD(), nullptr), mgNoErr);
  EXPECT_EQ(list.AppendType(TDRBoolean(), nullptr), mgNoErr);
  EXPECT_EQ(list.AppendType(GNullTD(), nullptr), mgNoErr);
  uint32_t *share = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(list.BuildShareList(&share, &count), 0);
  EXPECT_EQ(share[0], 0u);
  EXPECT_EQ(share[1], 1u);
  EXPECT_EQ(share[2], 0u);
  EXPECT_EQ(share[3], 2u);  // a null entry gets a number of its own
  EXPECT_EQ(count, 3u);
  DSDisposePtr(reinterpret_cast<UPtr>(share));
  EXPECT_EQ(list.BuildShareList(nullptr, &count), mgArgErr);
}

}  // namespace
