// Typed sets and the set collection descriptor: specialisations and their
// orders, insert modes, flattened data with duplicates refused, transforms
// that fail part way, copies and memory reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/collection/GSet.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/collection/tests/CollectionSlots.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"

namespace {

using namespace vantrix_collection_test;
using OwnedSet = Owned<GSet>;

// Each integer width and signedness maps to its own specialisation and strings map to the handle
// one, while doubles and void have none and fall back to the generic set.
TEST(Sets, Specialisations) {
  struct Case {
    TDR td;
    StdSetSpecialization spec;
  } cases[] = {
      {GetiB(), kSetInt8},   {GetiW(), kSetInt16},  {GetiL(), kSetInt32},   {GetiQ(), kSetInt64},
      {GetuB(), kSetUInt8},  {GetuW(), kSetUInt16}, {GetuL(), kSetUInt32},  {GetuQ(), kSetUInt64},
      {GetfD(), kSetGeneric}, {GetStringTD(), kSetLStrHandle}, {GetVoidTD(), kSetGeneric},
  };
  // The type code goes into the failure message so the failing row can be told apart.
  for (auto const &c : cases) EXPECT_EQ(GSet::FindSpecialization(c.td), c.spec) << c.td.GetTypeCode();
}

// Elements go in unsorted and come out ascending, after a four-byte count: {5, 1, 3} as int32
// writes 3, then 1, 3, 5. The order follows the element's signedness, so {1, -1} as int8 gives ff
// 01 but {0xFF, 0x01} as uint8 gives 01 ff. Each flattened form must also read back whole and
// rewrite to the same bytes.
TEST(Sets, OrdersAndFlattenedData) {
  struct Case {
    TDR element;
    std::vector<int64_t> values;
    std::string hex;
  } cases[] = {
      {GetiL(), {5, 1, 3}, "00000003 00000001 00000003 00000005"},
      {GetiB(), {1, -1}, "00000002 ff 01"},
      {GetuB(), {0xFF, 0x01}, "00000002 01 ff"},
      {GetiQ(), {-2, 7}, "00000002 fffffffffffffffe 0000000000000007"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    TDRSetCollection td(c.element, nullptr);
    OwnedSet s;
    // With kSetFindSpecialization, Factory picks the specialisation from the element type itself.
    s.held = GSet::Factory(kSetFindSpecialization, c.element, nullptr, nullptr);
    ASSERT_NE(s.held, nullptr);
    for (int64_t v : c.values) {
      // Eight bytes cover the widest element in the table, so one buffer serves every case.
      uint8_t datum[8];
      std::memcpy(datum, &v, 8);  // little-endian: the low bytes first
      ASSERT_EQ(s.held->Insert(datum, kDataCopy, nullptr), 0);
    }
    Bytes bytes = WriteSlot(td, s.held);
    EXPECT_EQ(bytes, FromHex(c.hex));
    // FlatDataSize is given the slot that holds the set pointer, not the set, as descriptor data
    // always is.
    EXPECT_EQ(td.GetImpRaw()->FlatDataSize(nullptr, &s.held), bytes.size());
    OwnedSet back;
    uint32_t consumed = 0;
    // A consumed count equal to the input size shows the reader left no trailing bytes.
    EXPECT_EQ(ReadSlot(td, bytes, &back.held, &consumed), 0);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(WriteSlot(td, back.held), bytes);
    // Compare answers 0 for equal contents.
    EXPECT_EQ(back.held->Compare(*s.held, false, false), 0);
  }
}

// Strings sort bytewise as unsigned bytes, with a prefix before its longer forms: "", "ab", "abc",
// "z", then e9, which sorts after 7a. Each is written as a four-byte length and its bytes.
TEST(Sets, Strings) {
  OwnedSet s;
  s.held = GSet::Factory(kSetFindSpecialization, GetStringTD(), nullptr, nullptr);
  for (char const *text : {"abc", "ab", "z", "\xe9"}) {
    LStrHandle h = MakeLStr(text);
    // With kDataAdopt the set takes over the handle and nulls the caller's copy, as the next line
    // checks.
    ASSERT_EQ(s.held->Insert(&h, kDataAdopt, nullptr), 0);
    EXPECT_EQ(h, nullptr);
  }
  LStrHandle none = nullptr;
  LStrHandle empty = MakeLStr("");
  bool present = false;
  // A null handle goes in as the empty element. The real empty string inserted after it is then
  // found present and adds nothing, so the set still holds five elements.
  ASSERT_EQ(s.held->Insert(&none, kDataCopy, &present), 0);
  ASSERT_EQ(s.held->Insert(&empty, kDataCopy, &present), 0);
  EXPECT_TRUE(present);  // a null handle equals an empty string
  // kDataCopy left the handle with the caller, so the test disposes it.
  DSDisposeHandle(reinterpret_cast<UHandle>(empty));
  EXPECT_EQ(WriteSlot(TDRSetCollection(GetStringTD(), nullptr), s.held),
            FromHex("00000005 00000000 00000002 6162 00000003 616263 00000001 7a 00000001 e9"));
  void *it = nullptr;
  ASSERT_EQ(s.held->NewIterator(&it), 0);
  // The sentinel's address can be no element's, so NextElement returning it marks the end.
  int sentinel = 0;
  int seen = 0;
  while (s.held->NextElement(it, &sentinel) != &sentinel) ++seen;
  EXPECT_EQ(seen, 5);
  // Once at the end, the iterator keeps answering with the sentinel.
  EXPECT_EQ(s.held->NextElement(it, &sentinel), &sentinel);
  s.held->DeleteIterator(&it);
}

// Fails on the n-th element and maps every other to one value.
class Collapse : public GElementMutator {
 public:
  // failAt 0 never matches, because the count is raised before it is compared and so starts at 1.
  explicit Collapse(int failAt) : failAt_(failAt) {}
  MgErr Mutate(void *datum) override {
    // The count goes up on every call, the failing one included. The 42 is the error Transform
    // must pass back.
    if (++calls_ == failAt_) return 42;
    double one = 1.0;
    // Rewrites the datum in place, so every element that succeeds becomes 1.0.
    std::memcpy(datum, &one, sizeof one);
    return 0;
  }

 private:
  int failAt_;
  int calls_ = 0;
};

// Doubles have no specialisation, so they go through the generic set. Their flattened form is the
// four-byte count plus eight bytes per element.
TEST(Sets, GenericElementsThroughTheirTable) {
  OwnedSet s;
  s.held = GSet::Factory(kSetFindSpecialization, GetfD(), nullptr, nullptr);
  for (double v : {3.0, -1.0, 2.0}) ASSERT_EQ(s.held->Insert(&v, kDataCopy, nullptr), 0);
  TDRSetCollection doubles(GetfD(), nullptr);
  Bytes bytes = WriteSlot(doubles, s.held);
  EXPECT_EQ(bytes.size(), 4u + 3u * 8u);
  OwnedSet clone;
  // The clone is owned through its own OwnedSet, so transforming it leaves the source untouched.
  clone.held = s.held->Clone();
  ASSERT_NE(clone.held, nullptr);
  EXPECT_EQ(clone.held->Compare(*s.held, true, false), 0);
  // Every element collapses onto one value: merged.
  bool merged = false;
  // Failing at 0 never fails, so all three doubles become 1.0 and merge into one element.
  Collapse all(0);
  EXPECT_EQ(clone.held->Transform(all, &merged), 0);
  EXPECT_TRUE(merged);
  EXPECT_EQ(clone.held->Size(), 1u);
  // A failure on the second element: what was re-inserted stays, the rest
  // is released (the leak checker would see otherwise).
  Collapse failing(2);
  // The first element is re-inserted before the second fails, so one element remains. Two blocks
  // then fit the sizes in the plain-insert test: one for the set and one per element.
  EXPECT_EQ(s.held->Transform(failing, &merged), 42);
  EXPECT_EQ(s.held->Size(), 1u);
  int32_t blocks = 0, bytesUsed = 0;
  s.held->GetMemoryUsage(&blocks, &bytesUsed);
  EXPECT_EQ(blocks, 2);
}

// The two contexts are only distinct addresses. CopyData is given the target context, and a new
// set is built in to.held.
TEST(Sets, CopiesBetweenContextsGoThroughTheStreamForm) {
  int a = 0, b = 0;
  auto const *ca = reinterpret_cast<VXContext const *>(&a);
  auto const *cb = reinterpret_cast<VXContext const *>(&b);
  TDRSetCollection variants(GetVxVariantTD(), nullptr);
  OwnedSet from, to;
  from.held = GSet::Factory(kSetFindSpecialization, GetVxVariantTD(), ca, nullptr);
  VxVariant *v = VxVariant::Create();
  int32_t seven = 7;
  // Stores one int32 of value 7 in the variant.
  ASSERT_EQ(v->SetContents(&seven, GetiL(), 1, 0, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(from.held->Insert(&v, kDataCopy, nullptr), 0);
  // The set copied the variant under kDataCopy, so the caller destroys its own.
  VxVariantDestroy(v);
  ASSERT_EQ(variants.GetImpRaw()->CopyData(&from.held, &to.held, 0, cb), 0);
  ASSERT_NE(to.held, nullptr);
  EXPECT_EQ(to.held->Size(), 1u);
  // Passing true as the last argument makes the comparison ignore the differing contexts, as the
  // plain-insert test shows.
  EXPECT_EQ(to.held->Compare(*from.held, true, true), 0);
}

// The host's complete-data-size procedure: one more block and ten bytes per
// byte of each datum it is asked about, which it records.
struct SizeCall {
  // Stays empty for a null handle or a non-string datum.
  std::string text;  // the string a string datum holds
  // The byte count the set passed for the datum.
  int32_t size;
  TDTypeCode code;
};
// The hook is a plain function pointer with no context, so its calls are kept in a global.
std::vector<SizeCall> gSizeCalls;
// Reads the handle out of the datum's bytes and copies its text for the record. It then adds one
// block and ten bytes for each byte of the reported size.
void SetCountTenPerByte(void const *datum, int32_t size, TDR const &type, uint32_t *blocks, uint32_t *bytes) {
  std::string text;
  if (type.IsString()) {
    LStrHandle h;
    std::memcpy(&h, datum, sizeof h);
    if (h) text.assign(reinterpret_cast<char const *>((*h)->str), static_cast<size_t>((*h)->cnt));
  }
  gSizeCalls.push_back({text, size, type.GetTypeCode()});
  *blocks += 1;
  *bytes += 10u * static_cast<uint32_t>(size);
}

// The string set holds "bc" and "a", and the host is asked about them in sorted order. With the
// hook, each string counts 1 block and 8 bytes itself plus 1 block and 80 bytes from the host, for
// an 8-byte handle. The set adds 1 block and 20 bytes: 5 blocks and 196 bytes in all. Without the
// hook only the set's own figures remain.
TEST(Sets, MemoryReportsAskTheHostAboutWhatElementsOwn) {
  OwnedSet strings, shorts;
  strings.held = GSet::Factory(kSetLStrHandle, GetStringTD(), nullptr, nullptr);
  for (char const *text : {"bc", "a"}) {
    LStrHandle h = MakeLStr(text);
    ASSERT_EQ(strings.held->Insert(&h, kDataAdopt, nullptr), 0);
  }
  shorts.held = GSet::Factory(kSetInt16, GetiW(), nullptr, nullptr);
  int16_t one = 1;
  ASSERT_EQ(shorts.held->Insert(&one, kDataCopy, nullptr), 0);
  struct Row {
    GSet *held;
    bool installed;
    int32_t blocks, bytes;
    std::vector<std::string> asked;
  } rows[] = {
      // Each string: one block and 8 bytes, plus the host's figures.
      {strings.held, true, 2 + 2 + 1, 2 * 8 + 2 * 80 + 20, {"a", "bc"}},
      {strings.held, false, 3, 2 * 8 + 20, {}},
      // Plain numbers own nothing: the host is not asked.
      {shorts.held, true, 2, 10 + 16, {}},
  };
  for (auto const &row : rows) {
    gSizeCalls.clear();
    // Installs the hook for this row only.
    SetCompleteDataSizeProc(row.installed ? &SetCountTenPerByte : nullptr);
    int32_t blocks = 0, bytes = 0;
    row.held->GetMemoryUsage(&blocks, &bytes);
    // Removed before any ASSERT can return early, so no later test finds it installed.
    SetCompleteDataSizeProc(nullptr);
    EXPECT_EQ(blocks, row.blocks) << (&row - rows);
    EXPECT_EQ(bytes, row.bytes) << (&row - rows);
    ASSERT_EQ(gSizeCalls.size(), row.asked.size()) << (&row - rows);
    for (size_t i = 0; i < gSizeCalls.size(); ++i) {
      EXPECT_EQ(gSizeCalls[i].text, row.asked[i]);
      // The size passed is the handle slot's size, which is why each string adds ten times that
      // many bytes.
      EXPECT_EQ(gSizeCalls[i].size, static_cast<int32_t>(sizeof(LStrHandle)));
      EXPECT_EQ(gSizeCalls[i].code, 0x30);
    }
  }
  // Releasing the contents reports the same figure.
  SetCompleteDataSizeProc(&SetCountTenPerByte);
  // Releasing the contents returns the byte count the hooked report gave, 196, and empties the
  // set.
  EXPECT_EQ(strings.held->DeflateContents(true), 2 * 8 + 2 * 80 + 20);
  SetCompleteDataSizeProc(nullptr);
  EXPECT_EQ(strings.held->Size(), 0u);
}

// An empty int16 set is 1 block of 16 bytes, and each element adds 1 block and 10 bytes. After
// three inserts that is 4 blocks and 16 + 30 = 46 bytes.
TEST(Sets, PlainInsertModesAndMemory) {
  OwnedSet s;
  s.held = GSet::Factory(kSetInt16, GetiW(), nullptr, nullptr);
  int32_t blocks = 0, bytes = 0;
  s.held->GetMemoryUsage(&blocks, &bytes);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(bytes, 16);
  for (int16_t v : {1, 2, 3}) ASSERT_EQ(s.held->Insert(&v, kDataCopy, nullptr), 0);
  s.held->GetMemoryUsage(&blocks, &bytes);
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(bytes, 46);
  OwnedSet ints;
  ints.held = GSet::Factory(kSetInt32, GetiL(), nullptr, nullptr);
  // A raw pointer block of four bytes, handed over under kDataAdopt.
  auto *block = reinterpret_cast<int32_t *>(DSNewPtr(4));
  *block = 9;
  EXPECT_EQ(ints.held->Insert(block, kDataAdopt, nullptr), 0);  // the block is freed
  int32_t nine = 9;
  EXPECT_TRUE(ints.held->Contains(&nine));
  int a = 0, b = 0;
  OwnedSet other;
  other.held = GSet::Factory(kSetInt32, GetiL(), reinterpret_cast<VXContext const *>(&a), nullptr);
  OwnedSet third;
  third.held = GSet::Factory(kSetInt32, GetiL(), reinterpret_cast<VXContext const *>(&b), nullptr);
  // Sets that differ only in their context compare unequal unless the last flag is true.
  EXPECT_NE(other.held->Compare(*third.held, false, false), 0);
  EXPECT_EQ(other.held->Compare(*third.held, false, true), 0);
}

}  // namespace

// IteratorFactory makes a cell from a specialisation and element type alone, and ResetIterator
// binds it to a set. One cell must then walk each of two sets from their first element to their
// last. The cases show it also accepts kSetFindSpecialization.
TEST(Sets, IteratorCellsMadeWithoutASet) {
  struct Case {
    TDR element;
    StdSetSpecialization spec;
  } cases[] = {
      {GetiL(), kSetFindSpecialization}, {GetuB(), kSetUInt8}, {GetiQ(), kSetFindSpecialization},
      {GetfD(), kSetGeneric},            {GetStringTD(), kSetFindSpecialization},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.element.GetTypeCode());
    // Two sets of the specialization, so the cell is seen to belong to neither.
    OwnedSet sets[2];
    for (int k = 0; k < 2; ++k) {
      sets[k].held = GSet::Factory(c.spec, c.element, nullptr, nullptr);
      ASSERT_NE(sets[k].held, nullptr);
      // The sets differ in their largest value, 5 or 6, so each walk sees its own set's contents.
      for (int v : {5 + k, 1, 3}) {
        if (c.element.IsString()) {
          // The numbers are stored as their decimal text.
          LStrHandle h = MakeLStr(std::to_string(v));
          ASSERT_EQ(sets[k].held->Insert(&h, kDataAdopt, nullptr), 0);
        } else if (c.element.GetTypeCode() == GetfD().GetTypeCode()) {
          double d = v;
          ASSERT_EQ(sets[k].held->Insert(&d, kDataCopy, nullptr), 0);
        } else {
          int64_t n = v;  // little-endian: the low bytes serve every width
          ASSERT_EQ(sets[k].held->Insert(&n, kDataCopy, nullptr), 0);
        }
      }
    }
    void *cell = GSet::IteratorFactory(c.spec, c.element);
    ASSERT_NE(cell, nullptr);
    for (auto const &s : sets) {
      // Rebinds the cell to this set before each walk; without it the second walk would continue
      // the first.
      s.held->ResetIterator(cell);
      void *first = nullptr, *last = nullptr;
      s.held->GetFirstAndLast(&first, &last);
      std::vector<void *> seen;
      // Elements are collected by address and checked against the pointers GetFirstAndLast
      // returns.
      for (; !s.held->IteratorAtEnd(cell); s.held->AdvanceIterator(cell)) seen.push_back(s.held->IteratorElement(cell));
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_EQ(seen.front(), first);
      EXPECT_EQ(seen.back(), last);
    }
    // Frees the cell and nulls the caller's pointer.
    GSet::IteratorUnfactory(c.spec, c.element, &cell);
    EXPECT_EQ(cell, nullptr);
  }
  GSet::IteratorUnfactory(kSetInt32, GetiL(), nullptr);  // nothing to free
}

// Fatal reports go to the host, which keeps the process alive.
struct HostReports {
  // Keeps each report as "level:text"; the arguments between them are not used.
  static void Record(void *context, int32_t level, char const *, int32_t, uint32_t, char const *text) {
    static_cast<HostReports *>(context)->seen.push_back(std::to_string(level) + ":" + text);
  }
  std::vector<std::string> seen;
};

TEST(Sets, UnknownSpecialisationsAreReported) {
  // A value none of the three functions handle.
  auto const bad = static_cast<StdSetSpecialization>(11);
  HostReports reports;
  // The hook sends reports to the recorder instead of ending the process, and it is removed before
  // the expectations run.
  SetDebugOutputHostHook(&HostReports::Record, &reports);
  GSet *set = GSet::Factory(bad, GetiL(), nullptr, nullptr);
  void *made = GSet::IteratorFactory(bad, GetiL());
  int kept = 0;
  // The cell points at a local so the test can see IteratorUnfactory leave it unchanged instead of
  // nulling it.
  void *cell = &kept;
  GSet::IteratorUnfactory(bad, GetiL(), &cell);
  SetDebugOutputHostHook(nullptr, nullptr);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(cell, &kept);
  // One report per call, in call order, each ending with the value.
  EXPECT_EQ(reports.seen, (std::vector<std::string>{"4:Set specialization not implemented in Factory 11",
                                                    "4:Set specialization not implemented in IteratorFactory 11",
                                                    "4:Set specialization not implemented in IteratorUnfactory 11"}));
}
