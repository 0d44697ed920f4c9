// What sets and maps share in their data, checked on both kinds: duplicates,
// negative and empty counts, skipping, copies from an empty datum, and the
// comparison of their descriptors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vantrix/collection/GMap.h"
#include "vantrix/collection/GSet.h"
#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/collection/tests/CollectionSlots.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"

namespace {

using namespace vantrix_collection_test;

// A set of Int32, its entries one word each.
struct SetKind {
  using Collection = GSet;
  static TDR Of(TDR const &element) { return TDRSetCollection(element, nullptr); }
  static std::string Entry(char const *key) { return key; }
  static constexpr MgErr kDuplicate = 130;
};

// A map from Int32 to Int32, each entry its key and a value.
struct MapKind {
  using Collection = GMap;
  static TDR Of(TDR const &element) { return TDRMapCollection(element, GetiL(), nullptr); }
  static std::string Entry(char const *key) { return std::string(key) + " 0000000A"; }
  static constexpr MgErr kDuplicate = 131;
};

template <class Kind>
class CollectionData : public ::testing::Test {};
using Kinds = ::testing::Types<SetKind, MapKind>;
TYPED_TEST_SUITE(CollectionData, Kinds);

TYPED_TEST(CollectionData, MalformedAndEmptyData) {
  using Collection = typename TypeParam::Collection;
  auto entries = [](std::string count, std::initializer_list<char const *> keys) {
    for (char const *key : keys) count += " " + TypeParam::Entry(key);
    return FromHex(count);
  };
  TDR ints = TypeParam::Of(GetiL());
  Owned<Collection> s;
  // A duplicate stops the read with the kind's code; what was read stays.
  EXPECT_EQ(ReadSlot(ints, entries("00000002", {"00000001", "00000001"}), &s.held), TypeParam::kDuplicate);
  ASSERT_NE(s.held, nullptr);
  EXPECT_EQ(s.held->Size(), 1u);
  // A negative count is refused; an empty one empties the collection in place.
  EXPECT_EQ(ReadSlot(ints, FromHex("ffffffff"), &s.held), 116);
  Collection *before = s.held;
  EXPECT_EQ(ReadSlot(ints, FromHex("00000000"), &s.held), 0);
  EXPECT_EQ(s.held, before);
  EXPECT_TRUE(s.held->IsEmpty());
  EXPECT_EQ(WriteSlot<Collection>(ints, nullptr), FromHex("00000000"));
  // Skipping reads the same bytes; a count the input cannot hold fails fast.
  Bytes three = entries("00000003", {"00000001", "00000002", "00000003"});
  MemInputBuf in(three.data(), static_cast<uint32_t>(three.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  EXPECT_EQ(ints.GetImpRaw()->ReadData(&r, nullptr, 1, &err), static_cast<int32_t>(three.size()));
  EXPECT_EQ(err, 0);
  Owned<Collection> huge;
  EXPECT_NE(ReadSlot(ints, FromHex("7fffffff 00000001"), &huge.held), 0);
  // Copy from an empty slot empties the destination.
  Owned<Collection> full;
  ASSERT_EQ(ReadSlot(ints, three, &full.held), 0);
  Collection *none = nullptr;
  EXPECT_EQ(ints.GetImpRaw()->CopyData(&none, &full.held, 0, nullptr), 0);
  EXPECT_TRUE(full.held->IsEmpty());
  EXPECT_EQ(ints.GetImpRaw()->CmpTD(GetiL().GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(ints.GetImpRaw()->CmpTD(TypeParam::Of(GetiL()).GetImpRaw(), 0, 0), 0);
  EXPECT_NE(ints.GetImpRaw()->CmpTD(TypeParam::Of(GetStringTD()).GetImpRaw(), 0, 0), 0);
}

}  // namespace
