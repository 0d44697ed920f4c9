// Data dispatch tables: one shared table per type and context, the host's
// factory and key hooks, owned copies and copies through the stream form.
#include "vantrix/collection/GData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/collection/tests/CollectionSlots.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/variant/TDVariant.h"

namespace {

using vantrix_collection_test::MakeLStr;
// A null handle reads as an empty string; otherwise exactly cnt bytes are taken, so no terminator
// is needed.
std::string Text(LStrHandle h) { return h ? std::string(reinterpret_cast<char const *>((*h)->str), (*h)->cnt) : ""; }

// Factory keys its cache on type and context, so asking twice for Int32 returns one table holding
// two references, while another type or another context gets its own table.
TEST(DispatchTables, SharedPerTypeAndContext) {
  int32_t before = GDataDispatchTableCacheSize();
  GDataDispatchTable *a = GDataDispatchTable::Factory(GetiL(), nullptr);
  GDataDispatchTable *b = GDataDispatchTable::Factory(GetiL(), nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->GetRefCount(), 2);
  GDataDispatchTable *s = GDataDispatchTable::Factory(GetStringTD(), nullptr);
  EXPECT_NE(s, a);
  // Two distinct stack addresses stand in as two contexts, so variant descriptors bound to them
  // must not share a table.
  int contextA = 0, contextB = 0;
  GDataDispatchTable *va =
      GDataDispatchTable::Factory(TDRVXVariant(nullptr, reinterpret_cast<VXContext const *>(&contextA)), nullptr);
  GDataDispatchTable *vb =
      GDataDispatchTable::Factory(TDRVXVariant(nullptr, reinterpret_cast<VXContext const *>(&contextB)), nullptr);
  EXPECT_NE(va, vb);
  // Four entries, not five: the two Int32 requests share one table, and the string and each
  // variant context add one each.
  EXPECT_EQ(GDataDispatchTableCacheSize(), before + 4);
  // Because a and b are the same table, decrementing both takes its count from 2 to 0, and the
  // cache returns to its starting size.
  for (GDataDispatchTable *t : {a, b, s, va, vb}) GDataDispatchTable::DecrementRefCount(t);
  EXPECT_EQ(GDataDispatchTableCacheSize(), before);
  // A count of 1 shows the released entry was dropped rather than revived with its old count.
  GDataDispatchTable *again = GDataDispatchTable::Factory(GetiL(), nullptr);
  EXPECT_EQ(again->GetRefCount(), 1);
  GDataDispatchTable::DecrementRefCount(again);
}

int gKeyCalls = 0;
// Each call answers a new key ("key1", "key2", ...), so the key computed at release never matches
// the one the table was cached under. It also reports that no variant is contained.
std::string ChangingKey(TDR const &, bool, bool *containsVariant) {
  if (containsVariant) *containsVariant = false;
  return "key" + std::to_string(++gKeyCalls);
}

TEST(DispatchTables, ReleaseForgetsItsOwnEntryWhateverTheKeyNowIs) {
  int32_t before = GDataDispatchTableCacheSize();
  SetTypeToShortStringProc(&ChangingKey);
  GDataDispatchTable *t = GDataDispatchTable::Factory(GetiW(), nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GDataDispatchTableCacheSize(), before + 1);
  // The procedure now answers another key: the freed table must not stay
  // in the cache under the old one.
  GDataDispatchTable::DecrementRefCount(t);
  EXPECT_EQ(GDataDispatchTableCacheSize(), before);
  // Removing the hook lets later tests get the default keys again.
  SetTypeToShortStringProc(nullptr);
}

// Negating the base ordering makes the host's table observable: under it, 2 orders before 1.
class HostTable : public GDataDispatchTable {
 public:
  // Reversed order.
  int32_t Compare(void const *a, void const *b) const override { return -GDataDispatchTable::Compare(a, b); }
};
int gFactoryCalls = 0;
// The key handed to the host starts with "G." (rfind at 0 is a prefix test). The new table is
// bound to the type through SetTD.
GDataDispatchTable *HostFactory(std::string key, TDR const &type, GDataDispatchGenProcs *) {
  ++gFactoryCalls;
  EXPECT_EQ(key.rfind("G.", 0), 0u);
  auto *table = new HostTable;
  table->SetTD(type);
  return table;
}

TEST(DispatchTables, HostFactoryAndOperations) {
  SetGDataDispatchTableFactoryProc(&HostFactory);
  GDataDispatchTable *t = GDataDispatchTable::Factory(GetuW(), nullptr);
  // The factory hook is in place for this one Factory call only.
  SetGDataDispatchTableFactoryProc(nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(gFactoryCalls, 1);
  uint16_t one = 1, two = 2;
  EXPECT_TRUE(t->LessThan(&two, &one));  // through the host's Compare
  // The functor keeps the reversed sign: comparing 1 with 2 gives a positive answer.
  EXPECT_GT((*t->GetCompareFunctor())(&one, &two), 0);
  GDataLessThan less(t);
  EXPECT_TRUE(less(GData{&two}, GData{&one}));
  GDataDispatchTable::DecrementRefCount(t);

  GDataDispatchTable *strings = GDataDispatchTable::Factory(GetStringTD(), nullptr);
  void *block = nullptr;
  ASSERT_EQ(strings->AllocateAndInflate(&block), 0);
  void *kept = block;
  // Inflating into a block that already exists reuses it; the pointer does not change.
  EXPECT_EQ(strings->AllocateAndInflate(&block), 0);
  EXPECT_EQ(block, kept);
  LStrHandle caller = MakeLStr("abc");
  // Copy: a deep copy; exchange: the caller is left with the default.
  void *copy = nullptr;
  // A copy leaves the caller's handle intact, which the lines after it rely on.
  EXPECT_EQ(strings->MakeOwnedCopy(&caller, &copy, kDataCopy), 0);
  EXPECT_EQ(Text(*static_cast<LStrHandle *>(copy)), "abc");
  EXPECT_TRUE(strings->IsEqual(&caller, copy));
  void *moved = nullptr;
  EXPECT_EQ(strings->MakeOwnedCopy(&caller, &moved, kDataExchange), 0);
  EXPECT_EQ(caller, nullptr);
  EXPECT_EQ(Text(*static_cast<LStrHandle *>(moved)), "abc");
  void *adopted = nullptr;
  // Adopting takes over the block itself, so adopted aliases block and is freed with it below, not
  // separately.
  EXPECT_EQ(strings->MakeOwnedCopy(block, &adopted, kDataAdopt), 0);
  EXPECT_EQ(adopted, block);
  // Each owned block is freed once; caller is already null after the exchange.
  for (void *p : {copy, moved, block}) strings->DeflateAndDeallocate(&p);
  GDataDispatchTable::DecrementRefCount(strings);
}

TEST(DispatchTables, FlattenAndUnflattenMakesADeepCopy) {
  LStrHandle source = MakeLStr("deep");
  LStrHandle destination = nullptr;
  // The source is flattened with the first descriptor and read back through the second, so the
  // destination gets a new handle of its own.
  EXPECT_EQ(FlattenAndUnflattenData(GetStringTD(), &source, GetStringTD(), &destination), 0);
  EXPECT_EQ(Text(destination), "deep");
  EXPECT_NE(destination, source);
  // Into another length: the reader's rules apply.
  LStrHandle bounded = nullptr;
  // The destination is a string bounded to two, so reading "deep" keeps only "de".
  EXPECT_EQ(FlattenAndUnflattenData(GetStringTD(), &source, TDRString(nullptr, 2), &bounded), 0);
  EXPECT_EQ(Text(bounded), "de");
  // No destination type: nothing is read, and that is no success.
  LStrHandle untouched = nullptr;
  EXPECT_EQ(FlattenAndUnflattenData(GetStringTD(), &source, TDR(), &untouched), mgArgErr);
  EXPECT_EQ(untouched, nullptr);
  // untouched stays null and needs no disposal.
  for (LStrHandle h : {source, destination, bounded}) DSDisposeHandle(reinterpret_cast<UHandle>(h));
}

}  // namespace
