// Typed maps and the map collection descriptor: string and generic keys,
// insert modes, flattened entries with duplicate keys refused, the key and
// value type editing of the descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/collection/GMap.h"
#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/collection/tests/CollectionSlots.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using namespace vantrix_collection_test;
using OwnedMap = Owned<GMap>;

TEST(Maps, StringKeysAndFlattenedEntries) {
  TDRMapCollection td(GetStringTD(), GetiL(), nullptr);
  ASSERT_FALSE(td.IsNull());
  OwnedMap m;
  // The map has string keys and Int32 values, built without a context or host hooks.
  m.held = GMap::Factory(kMapFindSpecialization, GetStringTD(), GetiL(), nullptr, nullptr, nullptr);
  ASSERT_NE(m.held, nullptr);
  // Keys go in as b then a, so the stream below shows that entries come out in key order, not
  // insertion order.
  for (auto const &[text, value] : {std::pair<char const *, int32_t>{"b", 2}, {"a", 1}}) {
    LStrHandle key = MakeLStr(text);
    int32_t v = value;
    bool existed = true;
    // Adopting the key takes the caller's handle and leaves it null, while the value is copied
    // from v.
    ASSERT_EQ(m.held->Insert(&key, kDataAdopt, &v, kDataCopy, &existed, nullptr), 0);
    EXPECT_FALSE(existed);
    EXPECT_EQ(key, nullptr);
  }
  Bytes bytes = WriteSlot(td, m.held);
  // Each entry is the key's length word and bytes, then the value word. The stream is led by the
  // count word.
  EXPECT_EQ(bytes, FromHex("00000002 00000001 61 00000001 00000001 62 00000002"));
  // With no writer, the size still matches: 4 for the count plus 9 per entry gives 22.
  EXPECT_EQ(td.GetImpRaw()->FlatDataSize(nullptr, &m.held), bytes.size());
  OwnedMap back;
  EXPECT_EQ(ReadSlot(td, bytes, &back.held), 0);
  EXPECT_EQ(WriteSlot(td, back.held), bytes);
  EXPECT_EQ(back.held->Compare(*m.held, false, false), 0);
  // Insert over an existing key: unchanged values are noticed; a copy replaces.
  LStrHandle a = MakeLStr("a");
  int32_t one = 1, nine = 9;
  bool existed = false, unchanged = false;
  // Inserting the same value again reports both existed and unchanged; inserting 9 afterwards
  // replaces the value and clears unchanged.
  EXPECT_EQ(m.held->Insert(&a, kDataCopy, &one, kDataCopy, &existed, &unchanged), 0);
  EXPECT_TRUE(existed);
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(m.held->Insert(&a, kDataCopy, &nine, kDataCopy, &existed, &unchanged), 0);
  EXPECT_FALSE(unchanged);
  EXPECT_EQ(*static_cast<int32_t *>(m.held->Lookup(&a)), 9);
  int32_t removed = 0;
  bool notFound = true;
  // Remove hands back the old value and reports that the key was found.
  m.held->Remove(&a, &removed, &notFound);
  EXPECT_FALSE(notFound);
  EXPECT_EQ(removed, 9);
  EXPECT_EQ(m.held->Lookup(&a), nullptr);
  // a was only ever copied into the map, so the test still owns it.
  DSDisposeHandle(reinterpret_cast<UHandle>(a));
  // Duplicate keys and negative counts in a stream.
  OwnedMap dup;
  // The second entry repeats the first key. The read stops with 131 and keeps the first entry.
  EXPECT_EQ(ReadSlot(td, FromHex("00000002 00000001 61 00000001 00000001 61 00000002"), &dup.held), 131);
  EXPECT_EQ(dup.held->Size(), 1u);
}

TEST(Maps, GenericKeysEntriesAndTransforms) {
  OwnedMap m;
  m.held = GMap::Factory(kMapFindSpecialization, GetiL(), GetStringTD(), nullptr, nullptr, nullptr);
  ASSERT_NE(m.held, nullptr);
  for (int32_t k : {3, 1, 2}) {
    LStrHandle value = MakeLStr(std::string(static_cast<size_t>(k), 'x'));
    // Exchanging the value moves the handle into the map; the key is copied from the loop
    // variable.
    ASSERT_EQ(m.held->Insert(&k, kDataCopy, &value, kDataExchange, nullptr, nullptr), 0);
    EXPECT_EQ(value, nullptr);  // the caller is left with the default
  }
  void *first = nullptr, *last = nullptr;
  // The keys went in as 3, 1, 2, yet first and last are the smallest and largest.
  m.held->GetFirstAndLastKeys(&first, &last);
  EXPECT_EQ(*static_cast<int32_t *>(first), 1);
  EXPECT_EQ(*static_cast<int32_t *>(last), 3);
  void *it = nullptr;
  ASSERT_EQ(m.held->NewIterator(&it), 0);
  // The entry buffer holds one Int32 key followed by one string handle. NextEntry fills it and
  // returns it, and the key is read back from its first four bytes.
  uint8_t entry[4 + sizeof(LStrHandle)];
  EXPECT_EQ(m.held->NextEntry(it, nullptr, entry), entry);
  int32_t key = 0;
  std::memcpy(&key, entry, 4);
  EXPECT_EQ(key, 1);
  m.held->DeleteIterator(&it);
  OwnedMap clone;
  clone.held = m.held->Clone();
  ASSERT_NE(clone.held, nullptr);
  EXPECT_EQ(clone.held->Compare(*m.held, true, false), 0);

  // A key mutator that fails on the second entry: what cannot go back is
  // released (the leak checker would see otherwise).
  struct Failing : GElementMutator {
    int calls = 0;
    MgErr Mutate(void *) override { return ++calls == 2 ? 42 : 0; }
  } failing;
  bool merged = false;
  // The mutator fails on its second call; Transform returns that error and leaves the clone with
  // one entry.
  EXPECT_EQ(clone.held->Transform(&failing, nullptr, &merged), 42);
  EXPECT_EQ(clone.held->Size(), 1u);
  int32_t blocks = 0, bytes = 0;
  m.held->GetMemoryUsage(&blocks, &bytes);
  EXPECT_EQ(blocks, 4);
  // With three entries the report is 4 blocks and 56 bytes.
  EXPECT_EQ(bytes, 3 * 8 + 32);
}

TEST(Maps, DescriptorEditingAndComparison) {
  TDWMapCollection empty;
  // A fresh descriptor has no key type until a value type is set, which makes the key void.
  EXPECT_TRUE(empty.GetKeyTD().IsNull());
  ASSERT_EQ(empty.SetValueTD(GetiL().CheckOut()), 0);
  EXPECT_TRUE(empty.GetKeyTD().IsVoid());
  EXPECT_EQ(empty.GetValueTD().GetTypeCode(), GetiL().GetTypeCode());
  TDWMapCollection keyOnly;
  ASSERT_EQ(keyOnly.SetKeyTD(GetStringTD().CheckOut()), 0);
  // When only the key is set, the cluster still has two elements, with the value void.
  TDWCluster cluster = keyOnly.MakeClusterOfKeyAndValueTypes();
  ASSERT_EQ(cluster.GetNumElts(), 2u);
  EXPECT_TRUE(cluster.GetEltTD(1).IsVoid());
  TDRMapCollection a(GetStringTD(), GetiL(), nullptr), b(GetStringTD(), GetiL(), nullptr);
  EXPECT_EQ(a.GetImpRaw()->CmpTD(b.GetImpRaw(), 0, 0), 0);
  // A map compared with a set gets the same answer a collection gets against a plain Int32.
  EXPECT_EQ(a.GetImpRaw()->CmpTD(TDRSetCollection(GetiL(), nullptr).GetImpRaw(), 0, 0), 0x100);
  EXPECT_NE(a.GetImpRaw()->CmpTD(TDRMapCollection(GetiL(), GetiL(), nullptr).GetImpRaw(), 0, 0), 0);
  EXPECT_TRUE(TDRMapCollection(TDR(), GetiL(), nullptr).IsNull());
  OwnedMap m;
  // A negative count is refused with 116, as it is for sets.
  EXPECT_EQ(ReadSlot(a, FromHex("ffffffff"), &m.held), 116);
}

// The host's complete-data-size procedure: one more block and ten bytes per
// byte of each datum, recording the type codes it was asked about.
std::vector<std::pair<TDTypeCode, int32_t>> gAsked;
// Each datum asked about adds one block and ten bytes per byte, and is recorded as its type code
// and size.
void CountTenPerByte(void const *, int32_t size, TDR const &type, uint32_t *blocks, uint32_t *bytes) {
  gAsked.emplace_back(type.GetTypeCode(), size);
  *blocks += 1;
  *bytes += 10u * static_cast<uint32_t>(size);
}

TEST(Maps, MemoryReportsAskTheHostAboutKeysAndValues) {
  OwnedMap m;
  m.held = GMap::Factory(kMapFindSpecialization, GetStringTD(), GetiL(), nullptr, nullptr, nullptr);
  for (char const *text : {"a", "b"}) {
    LStrHandle key = MakeLStr(text);
    int32_t v = 1;
    bool existed = false;
    ASSERT_EQ(m.held->Insert(&key, kDataAdopt, &v, kDataCopy, &existed, nullptr), 0);
  }
  int32_t blocks = 0, bytes = 0;
  m.held->GetMemoryUsage(&blocks, &bytes);
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(bytes, 2 * 8 + 28);
  SetCompleteDataSizeProc(&CountTenPerByte);
  m.held->GetMemoryUsage(&blocks, &bytes);
  // The hook is removed before the checks, so a failed expectation cannot leave it installed.
  SetCompleteDataSizeProc(nullptr);
  EXPECT_EQ(blocks, 3 + 4);
  // Each entry's key reports 8 bytes and its value 4, so the hook adds 2 × (80 + 40) = 240 bytes
  // and four blocks.
  EXPECT_EQ(bytes, 2 * 8 + 28 + 2 * (80 + 40));
  using Asked = std::vector<std::pair<TDTypeCode, int32_t>>;
  TDTypeCode int32Code = GetiL().GetTypeCode();
  // The host is asked key then value for each entry, strings under 0x30 with size 8. This relies
  // on gAsked starting empty.
  EXPECT_EQ(gAsked, (Asked{{0x30, 8}, {int32Code, 4}, {0x30, 8}, {int32Code, 4}}));
}

}  // namespace
