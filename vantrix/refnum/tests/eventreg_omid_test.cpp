// Event registrations: entries and their sharing, the OMId's list, its
// saved form byte by byte, order, equality and comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Entries built from equal values share one entry from construction on, even empty ones with a
// null descriptor.
TEST(EventRegEntries, SharingOrderAndHandles) {
  TDREventRegOMIdInfo a(1, 0x10, GetiL()), b(1, 0x10, GetiL());
  EXPECT_EQ(a.GetImpRaw(), b.GetImpRaw());
  TDREventRegOMIdInfo empty1(0, 0, TDR()), empty2(0, 0, TDR());
  EXPECT_EQ(empty1.GetImpRaw(), empty2.GetImpRaw());
  EXPECT_TRUE(empty1.GetSubTD().IsNull());
  // Sorting treats flags as signed: 0x8000 as int16_t is negative and sorts below 0. It treats
  // codes as unsigned: 0xFFFFFFFF sorts above 1.
  auto order = [](TDREventRegOMIdInfo const &x, TDREventRegOMIdInfo const &y) {
    return x.GetImpRaw()->CompareForSorting(y.GetImpRaw());
  };
  EXPECT_LT(order(TDREventRegOMIdInfo(static_cast<int16_t>(0x8000), 0, GetiL()), TDREventRegOMIdInfo(0, 0, GetiL())), 0);
  EXPECT_GT(order(TDREventRegOMIdInfo(0, 0xFFFFFFFFu, GetiL()), TDREventRegOMIdInfo(0, 1, GetiL())), 0);
  EXPECT_STREQ(TheEventRegOMIdInfoDictionary().GetName(), "EventRegOMId");

  // Changing the code of a writable entry changes its hash. A TDW that wraps the shared integer
  // imp directly is not kept as a sub-descriptor, so that entry's sub-descriptor is null.
  TDWEventRegOMIdInfo w(2, 7, GetiL().CheckOut());
  int32_t before = w.GetImpRaw()->GetHashValue();
  EXPECT_EQ(w.SetEventCode(8), 0);
  EXPECT_NE(w.GetImpRaw()->GetHashValue(), before);
  EXPECT_FALSE(w.GetSubTD().IsNull());
  EXPECT_TRUE(TDWEventRegOMIdInfo(2, 7, TDW(GetiL().GetImp(), 1)).GetSubTD().IsNull());
  EXPECT_EQ(a.GetSubTD(), GetiL());

  DebugCapture capture;
  // A writable handle over a null entry reads code 0 and refuses SetEventCode with 42. Both calls
  // print the no-internals message.
  TDWEventRegOMIdInfo null{TDEventRegOMIdInfoImpPtr()};
  EXPECT_EQ(null.GetEventCode(), 0u);
  EXPECT_EQ(null.SetEventCode(1), 42);
  EXPECT_EQ(capture.Texts(2), (std::vector<std::string>{"This type descriptor has no internals!",
                                                         "This type descriptor has no internals!"}));
  capture.Clear();
  // A writable handle over a shared entry refuses the change with 1, leaves the shared code as it
  // was, and prints one message.
  EXPECT_EQ(TDWEventRegOMIdInfo(a.GetImp()).SetEventCode(99), 1) << "a shared entry does not change";
  EXPECT_EQ(a.GetEventCode(), 0x10u);
  EXPECT_EQ(capture.Texts(2).size(), 1u);
}

// Entries are saved by save-table index, so the given descriptors are appended to the table first,
// in order. A null counted skips sizing, which would otherwise add the missing descriptors itself.
Bytes EventRegParts(TDOMIdImp const &omid, std::vector<TDR> const &saved, MgErr *error, int32_t *counted) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    for (TDR const &td : saved) EXPECT_EQ(w.AppendTDToSaveTable(td.GetImp(), nullptr), mgNoErr);
    // Sizing enters missing descriptors in the save table: only when asked.
    MgErr sized = mgNoErr;
    if (counted) {
      *counted = 0;
      sized = omid.GetFlatSizeForSaving(counted, &w);
    }
    *error = omid.FlattenOMIdPartsForSaving(&w);
    // Sizing refuses what flattening refuses.
    if (counted) {
      EXPECT_EQ(sized, *error);
    }
  }
  return vantrix_test::TakeBytes(buf);
}

// The first and third entries both refer to the integer descriptor, which sits in the save table
// once. The sized count must equal the number of bytes written.
TEST(EventRegOMIds, SavedFormAndReadingBack) {
  TDWEventRegOMId w;
  ASSERT_EQ(w.AppendEltInfo(TDWEventRegOMIdInfo(1, 0x10, GetiL().CheckOut())), 0);
  ASSERT_EQ(w.AppendEltInfo(TDWEventRegOMIdInfo(-1, 0xFFFFFFFFu, GetfD().CheckOut())), 0);
  ASSERT_EQ(w.AppendEltInfo(TDWEventRegOMIdInfo(0, 3, GetiL().CheckOut())), 0);
  TDREventRegOMId three = w.CheckIn();
  MgErr err = -1;
  int32_t counted = 0;
  std::vector<TDR> saved = {GetiL(), GetfD()};
  Bytes bytes = EventRegParts(*three.GetImpRaw(), saved, &err, &counted);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bytes, FromHex("0017 00000003 0001 00000010 0000 FFFF FFFFFFFF 0001 0000 00000003 0000"));
  EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));

  // The load table gets the same descriptors in the same order as the save table, so the saved
  // indexes resolve. The reader must consume every byte, and checking the result in yields the
  // original shared OMId.
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  for (TDR const &td : saved) r.AppendTDToLoadTable(td.GetImp());
  TDOMIdImpPtr back = ConstructEltOMId(&r);
  ASSERT_TRUE(back);
  EXPECT_EQ(in.GetOffset(), bytes.size());
  EXPECT_EQ(back->CheckIn().get(), three.GetImpRaw());
  EXPECT_EQ(TDREventRegOMId(back).GetEltInfo(1).GetEventCode(), 0xFFFFFFFFu);

  // An empty list saves six bytes, and sizing counts the same six.
  EXPECT_EQ(EventRegParts(*TDWEventRegOMId().GetImpRaw(), {}, &err, &counted), FromHex("0017 00000000"));
  EXPECT_EQ(counted, 6);
  // Entries whose descriptors the save table lacks have no index: refused.
  EXPECT_TRUE(EventRegParts(*three.GetImpRaw(), {GetiL()}, &err, nullptr).empty());
  EXPECT_EQ(err, 42);
}

// Appending copies the entry's descriptor, so renaming mine afterwards does not reach the list.
// Inserting at GetNumElts appends, but replacing there and inserting past it are both refused with
// 1. A negative reserve gives 2, and an entry without a descriptor is refused.
TEST(EventRegOMIds, ListOperations) {
  TDW mine = GetiL().CheckOut();
  TDWEventRegOMIdInfo entry(1, 5, mine);
  TDWEventRegOMId w;
  ASSERT_EQ(w.AppendEltInfo(entry), 0);
  EXPECT_EQ(mine.SetName("changed"), mgNoErr);
  EXPECT_EQ(w.GetEltInfo(0).GetSubTD().HasName(), 0) << "the OMId keeps its own copy";
  EXPECT_EQ(w.InsertEltInfoAt(entry, w.GetNumElts()), 0) << "at the end appends";
  EXPECT_EQ(w.InsertEltInfoAt(entry, w.GetNumElts() + 1), 1);
  EXPECT_EQ(w.ReplaceEltInfoAt(entry, w.GetNumElts()), 1);
  EXPECT_EQ(w.ReserveElementCount(-1), 2);
  EXPECT_EQ(w.AppendEltInfo(TDWEventRegOMIdInfo(1, 5, TDW())), 1) << "no descriptor";
  EXPECT_EQ(w.GetNumElts(), 2u);
  // Reading past the end gives a zeroed entry with no descriptor rather than an error.
  TDWEventRegOMIdInfo fallback = w.GetEltInfo(5);
  EXPECT_EQ(fallback.GetEventCode(), 0u);
  EXPECT_EQ(fallback.GetEventCodeFlags(), 0);
  EXPECT_TRUE(fallback.GetSubTD().IsNull());
  // With two entries, index 2 is out of range and index 1 is removed. Handles over no OMId, or
  // over a checked-in one, refuse changes with 1.
  EXPECT_EQ(w.RemoveEltInfo(2), 1);
  EXPECT_EQ(w.RemoveEltInfo(1), 0);
  EXPECT_EQ(TDWEventRegOMId(TDOMIdImpPtr()).AppendEltInfo(entry), 1);
  TDREventRegOMId shared = w.CheckIn();
  EXPECT_EQ(TDWEventRegOMId(shared.OMIdGetImpForInternalUseOnly()).RemoveAllEltInfos(), 1);
  EXPECT_EQ(shared.GetNumElts(), 1u);
}

TEST(EventRegOMIds, EqualityOrderAndComparison) {
  // Builds a list from (flags, code, descriptor) tuples and checks it in, so equal lists come back
  // as one shared OMId.
  auto list = [](std::vector<std::tuple<int16_t, uint32_t, TDR>> const &entries) {
    TDWEventRegOMId w;
    for (auto const &[flags, code, td] : entries) EXPECT_EQ(w.AppendEltInfo(TDWEventRegOMIdInfo(flags, code, td.CheckOut())), mgNoErr);
    return w.CheckIn();
  };
  TDREventRegOMId ab = list({{0, 1, GetiL()}, {0, 2, GetfD()}}), ba = list({{0, 2, GetfD()}, {0, 1, GetiL()}});
  EXPECT_NE(ab.GetImpRaw(), ba.GetImpRaw());
  EXPECT_EQ(ab.GetImpRaw(), list({{0, 1, GetiL()}, {0, 2, GetfD()}}).GetImpRaw());
  EXPECT_LT(list({{0, 1, GetiL()}}).GetImpRaw()->CompareForSorting(ab.GetImpRaw()), 0);
  // OMIdCmp ignores flags but reports 0x40 for the same entries in another order or for a shorter
  // list.
  EXPECT_EQ(ab.OMIdCmp(list({{7, 1, GetiL()}, {9, 2, GetfD()}})), 0) << "flags are not compared";
  EXPECT_EQ(ab.OMIdCmp(ba), 0x40);
  EXPECT_EQ(ab.OMIdCmp(list({{0, 1, GetiL()}})), 0x40);
  EXPECT_EQ(ab.OMIdCmpSubNameChk(ab), 0);
  // A one-entry OMId built from an entry handle is the same shared OMId as the list built by
  // appending. An entry without a descriptor leaves the OMId empty.
  TDREventRegOMId one(TDREventRegOMIdInfo(0, 1, GetiL()));
  EXPECT_EQ(one.GetImpRaw(), list({{0, 1, GetiL()}}).GetImpRaw());
  EXPECT_EQ(TDREventRegOMId(TDREventRegOMIdInfo(0, 1, TDR())).GetNumElts(), 0u) << "an entry without descriptor";
}

}  // namespace
