// C string, Pascal string, pointer, pointer-to and polymorphic-VI kinds:
// old-stream pointer words, copies, records and the polymorphic VI's
// refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
// An older stream version, at which pointers still take 4 bytes a value in data.
constexpr uint32_t kOld = 0x08602000u;  // before pointer data was dropped

// Casts a literal to the unsigned-char name form the descriptor API takes.
unsigned char const *N(char const *text) { return reinterpret_cast<unsigned char const *>(text); }

// Flattens one descriptor big-endian at the host version and unflattens it again, so a caller can
// compare the result with the original; names and time stamps must survive the trip.
TDR RoundTrip(TDR const &td) {
  PersistTDData persist(kHostVersion);
  UHandle h = nullptr;
  EXPECT_EQ(FlattenOneType(&persist, td, &h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  DSDisposeHandle(h);
  return back;
}

TEST(PointerKinds, PointerWordsInOldAndNewStreams) {
  TDRPtr ptr;
  // The values are non-null, so the 12 zero bytes expected at the old version show that pointer
  // values are never written.
  void *values[3] = {&values, &values, &values};
  struct Case {
    uint32_t version;
    Bytes written;
  } cases[] = {{kOld, FromHex("00000000 00000000 00000000")}, {kHostVersion, {}}};
  for (auto const &c : cases) {
    SCOPED_TRACE(c.version);
    HandleOutputBuf buf;
    int32_t err = 0, n;
    {
      VXDataWriter w(&buf, c.version, BigEndianizer(), kVXDataWriterOptionsNone);
      n = ptr.GetImpRaw()->WriteData(&w, values, 3, &err);
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, static_cast<int32_t>(c.written.size()));
    EXPECT_EQ(vantrix_test::TakeBytes(buf), c.written);

    Bytes stream = FromHex("11111111 22222222");
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, c.version, nullptr, BigEndianizer(), kReaderOptionsNone);
    // Both slots start non-null, so null afterwards shows that reading sets them at every version.
    void *read[2] = {&values, &values};
    // The old stream consumes 8 bytes for two words, and the host version consumes none; both
    // leave nulls.
    EXPECT_EQ(ptr.GetImpRaw()->ReadData(&r, read, 2, &err), c.version == kOld ? 8 : 0);
    EXPECT_EQ(read[0], nullptr);
    EXPECT_EQ(read[1], nullptr);
  }
  EXPECT_EQ(ptr.GetImpRaw()->FlatDataSize(nullptr, nullptr), 4u);
  // With a 4-byte pointer target the in-memory size is 4; with no target it is the host's 8, while
  // the flat size stays 4.
  vantrix_test::ConfigurableTarget target32(4, 0, 4);
  EXPECT_EQ(ptr.GetImpRaw()->DataSizeCore(&target32), 4);
  EXPECT_EQ(ptr.GetImpRaw()->DataSizeCore(nullptr), 8);
}

TEST(PointerKinds, CopiesAndConversions) {
  // from points at itself so a successful copy is easy to recognise.
  void *from = &from, *to = nullptr;
  EXPECT_EQ(TDRPtr().GetImpRaw()->CopyData(&from, &to, 0, nullptr), 0);
  EXPECT_EQ(to, from);
  to = nullptr;
  EXPECT_EQ(TDRPtr().GetImpRaw()->CopyDataConvertCore(TDRPtr(N("p")).GetImpRaw(), &from, &to, 0), 0);
  EXPECT_EQ(to, from);
  DebugCapture capture;
  // An integer destination fails with 1 and logs both codes in hex.
  EXPECT_EQ(TDRPtr().GetImpRaw()->CopyDataConvertCore(GetiL().GetImpRaw(), &from, &to, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert tcDst=3, tcSrc=80"));
  // Each of these four kinds refuses a data copy with 1.
  for (TDR td : {TDR(TDRCStr()), TDR(TDRPStr()), TDR(TDRPtrTo()), TDR(TDRPolyVI(1u))})
    EXPECT_EQ(td.GetImpRaw()->CopyData(&from, &to, 0, nullptr), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyData bad type=34"));
  EXPECT_TRUE(capture.Contains(3, "CopyData bad type=f2"));
}

TEST(PointerKinds, RecordsAndIdentity) {
  TDRPtrTo toInt(GetiL(), nullptr);
  EXPECT_EQ(toInt.GetEltTD(), GetiL());
  EXPECT_EQ(toInt.CheckOut().GetEltTD().GetTypeCode(), GetiL().GetTypeCode());
  EXPECT_TRUE(toInt.IsContainer());
  EXPECT_EQ(TDRPtrTo(), GetPtrToTD());
  // An empty name gives a descriptor without a name.
  TDRPolyVI seven(N(""), 7u);
  EXPECT_FALSE(seven.HasName());
  EXPECT_EQ(seven.GetTimeStamp(), 7u);
  EXPECT_EQ(seven.CheckOut().GetTimeStamp(), 7u);
  TDRPolyVI eight(8u);
  EXPECT_NE(seven, eight);
  EXPECT_EQ(seven.GetImpRaw()->CmpTD(eight.GetImpRaw(), 0, 0), 1);
  EXPECT_EQ(seven.GetImpRaw()->CmpTD(TDRPolyVI(7u).GetImpRaw(), 0, 0), 0);
  EXPECT_EQ(seven.GetImpRaw()->CmpTD(GetiL().GetImpRaw(), 0, 0), 0x100);
  EXPECT_LT(seven.CompareForSorting(eight), 0);
  // These cover named and unnamed forms, pointer-to with two element kinds, and a polymorphic VI
  // with a large stamp.
  for (TDR td : {TDR(TDRCStr(N("c"))), TDR(TDRPStr()), TDR(TDRPtr()), TDR(toInt), TDR(TDRPtrTo(GetfD(), N("p"))),
                 TDR(seven), TDR(TDRPolyVI(N("poly"), 0xDEADBEEFu))}) {
    SCOPED_TRACE(td.GetTypeCode());
    EXPECT_EQ(RoundTrip(td), td);
  }
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 0;
    EXPECT_EQ(FlattenTDForSaving(seven, &w, &index), 0);
  }
  // Size word 8, type word f2, stamp 7.
  EXPECT_EQ(vantrix_test::TakeBytes(buf), FromHex("0008 00f2 00000007"));
}

TEST(PointerKinds, PolyVIHasNoData) {
  TDImp const *poly = TDRPolyVI(1u).GetImpRaw();
  NormalHandleAllocationInterface alloc;
  DebugCapture capture;
  int32_t err = 0;
  Bytes stream = FromHex("00000001");
  MemInputBuf in(stream.data(), 4);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  // Reading consumes nothing and returns 0 bytes, but sets the error to 1.
  EXPECT_EQ(poly->ReadData(&r, nullptr, 1, &err), 0);
  EXPECT_EQ(err, 1);
  // Inflating fails with 1, while deflating and shrinking return 0; each one still logs a report.
  EXPECT_EQ(poly->InflateDefData(nullptr, 0, 0, 0), 1);
  EXPECT_EQ(poly->DeflateData(nullptr, nullptr, 0, alloc), 0);
  EXPECT_EQ(poly->ShrinkData(nullptr, nullptr, 0, alloc), 0);
  EXPECT_EQ(poly->FlatDataSize(nullptr, nullptr), 0u);
  EXPECT_EQ(poly->GetAlignment(nullptr), 0);
  for (char const *text : {"ReadData does not handle polyVIs!", "InflateDefData makes no sense on a polyVI TD.",
                           "DeflateData makes no sense on a polyVI TD.", "ShrinkData makes no sense on a polyVI TD.",
                           "FlatDataSize makes no sense on a polyVI TD.", "What's the caller doing?"})
    EXPECT_TRUE(capture.Contains(3, text)) << text;
}

}  // namespace
