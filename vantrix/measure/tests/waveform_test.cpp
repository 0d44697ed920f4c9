// Waveform kinds of measure data: the fifteen analog kinds and their
// element clusters, the factory's flavour table, records at both sides of
// the element-index threshold, waveform data in streams from before and
// after timestamps, the digital waveform and dynamic data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/RecordingVisitor.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/variant/TDVariant.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// kWaveformBeforeEltIndex is the last version tested with the element index in records.
// kBeforeTimestamps and kWithTimestamps sit on either side of 0x07004034, below which waveform
// data uses the old layout.
constexpr uint32_t kWaveformBeforeEltIndex = 0x08006127u;
constexpr uint32_t kBeforeTimestamps = 0x07004033u;
constexpr uint32_t kWithTimestamps = 0x07004034u;

// Flattens one descriptor at `version`, expecting 0, and answers the bytes.
Bytes WaveformRecords(TD const &td, uint32_t version) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  uint32_t index = 0;
  EXPECT_EQ(FlattenTDForSaving(td, &w, &index), 0);
  return TakeBytes(buf);
}

TDR WaveformReadAll(Bytes const &bytes, uint32_t version, int32_t *error = nullptr, uint32_t *left = nullptr) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR last;
  // Reads records until input runs out, the reader reports an error, or a record answers null; the
  // last descriptor read is answered.
  while (in.Remaining() > 0 && r.GetError() == 0) {
    last = r.ConstructEltTD();
    if (last.IsNull()) break;
  }
  if (error) *error = r.GetError();
  if (left) *left = in.Remaining();
  return last;
}

// Names of the element cluster's elements, in order; an empty list when the measure data has no
// element cluster. `imp` must be measure data for the cast to hold.
std::vector<std::string> EltNames(TDImp const *imp) {
  std::vector<std::string> names;
  auto const *m = static_cast<TDMeasureDataImp const *>(imp);
  if (!m->GetEltTD()) return names;
  auto const *c = static_cast<TDMultiContainerImp const *>(m->GetEltTD().get());
  for (uint32_t i = 0; i < c->GetNumElts(); ++i) {
    std::string name;
    EXPECT_EQ(TD(c->GetEltTDNoCopy(i), 1).GetName(&name), mgNoErr);
    names.push_back(name);
  }
  return names;
}

using Query = int32_t (TDImp::*)() const;

// One analog kind: its shared handle, expected flavour, sample type code, its own kind query, and
// flavour text.
struct AnalogKind {
  TDR td;
  int16_t flavor;
  TDTypeCode sample;
  Query query;
  char const *text;
};

// Flavours 1, 2, 3, 5 and 10 to 20. Flavour 4 is invalid, and 6 to 9 are the timestamp, digital
// table, digital waveform and dynamic data. Flavours 1 and 3 share the Float64 sample code 0x0A.
std::vector<AnalogKind> AnalogKinds() {
  return {
      {TDROldFloat64Waveform(), 1, 0x0A, &TDImp::IsOldFloat64Waveform, "MDT old double waveform"},
      {TDRInt16Waveform(), 2, 0x02, &TDImp::IsInt16Waveform, "MDT int16 waveform"},
      {TDRFloat64Waveform(), 3, 0x0A, &TDImp::IsFloat64Waveform, "MDT double waveform"},
      {TDRFloat32Waveform(), 5, 0x09, &TDImp::IsFloat32Waveform, "MDT single waveform"},
      {TDRFloatExtWaveform(), 10, 0x0B, &TDImp::IsFloatExtWaveform, "MDT float extended waveform"},
      {TDRUInt8Waveform(), 11, 0x05, &TDImp::IsUInt8Waveform, "MDT uInt8 waveform"},
      {TDRUInt16Waveform(), 12, 0x06, &TDImp::IsUInt16Waveform, "MDT uInt16 waveform"},
      {TDRUInt32Waveform(), 13, 0x07, &TDImp::IsUInt32Waveform, "MDT uInt32 waveform"},
      {TDRInt8Waveform(), 14, 0x01, &TDImp::IsInt8Waveform, "MDT int8 waveform"},
      {TDRInt32Waveform(), 15, 0x03, &TDImp::IsInt32Waveform, "MDT int32 waveform"},
      {TDRComplex64Waveform(), 16, 0x0C, &TDImp::IsComplex64Waveform, "MDT complex single waveform"},
      {TDRComplex128Waveform(), 17, 0x0D, &TDImp::IsComplex128Waveform, "MDT complex double waveform"},
      {TDRComplexExtWaveform(), 18, 0x0E, &TDImp::IsComplexExtWaveform, "MDT complex extended waveform"},
      {TDRInt64Waveform(), 19, 0x04, &TDImp::IsInt64Waveform, "MDT int64 waveform"},
      {TDRUInt64Waveform(), 20, 0x08, &TDImp::IsUInt64Waveform, "MDT uInt64 waveform"},
  };
}

TEST(Waveform, AnalogKindsQueriesAndElementClusters) {
  // Fourteen per-sample queries plus the old-Float64 one.
  std::vector<Query> const allQueries = {
      &TDImp::IsInt8Waveform,     &TDImp::IsInt16Waveform,     &TDImp::IsInt32Waveform,     &TDImp::IsInt64Waveform,
      &TDImp::IsUInt8Waveform,    &TDImp::IsUInt16Waveform,    &TDImp::IsUInt32Waveform,    &TDImp::IsUInt64Waveform,
      &TDImp::IsFloat32Waveform,  &TDImp::IsFloat64Waveform,   &TDImp::IsFloatExtWaveform,  &TDImp::IsComplex64Waveform,
      &TDImp::IsComplex128Waveform, &TDImp::IsComplexExtWaveform, &TDImp::IsOldFloat64Waveform};
  std::vector<std::string> const current = {"t0", "dt", "Y", "error", "attributes"};
  std::vector<std::string> const old = {"t0", "dt", "Y", "error", "hi res t0", "attributes"};
  for (AnalogKind const &k : AnalogKinds()) {
    SCOPED_TRACE(k.text);
    ASSERT_FALSE(k.td.IsNull());
    TDImp const *imp = k.td.GetImpRaw();
    EXPECT_TRUE(imp->IsReadOnlyTD());
    EXPECT_EQ(TDRMeasureData(k.td.GetImp(), 1).GetFlavor(), k.flavor);
    EXPECT_EQ(std::string(MDTFlavorText(k.flavor)), k.text);
    EXPECT_EQ(imp->IsMDT(), 1);
    EXPECT_EQ(imp->IsAnalogWaveform(), 1);
    EXPECT_EQ(imp->IsAnyWaveform(), 1);
    EXPECT_EQ(imp->IsTimestamp() | imp->IsDigitalWaveform() | imp->IsExpressDynamic(), 0);
    int trueQueries = 0;
    // Each kind answers exactly one query, except flavour 1. Its sample is Float64, so
    // IsFloat64Waveform is true alongside IsOldFloat64Waveform, giving two.
    for (Query q : allQueries) trueQueries += (imp->*q)() ? 1 : 0;
    EXPECT_EQ((imp->*k.query)(), 1);
    // The old Float64 waveform is a Float64 waveform too.
    EXPECT_EQ(trueQueries, k.flavor == 1 ? 2 : 1);
    EXPECT_EQ(EltNames(imp), k.flavor == 1 ? old : current);
    // GetYArrayType answers the sample descriptor, whose code must be the kind's sample code.
    TDR y = TDRAnalogWaveform(k.td.GetImp(), 1).GetYArrayType();
    EXPECT_EQ(y.GetTypeCode(), k.sample);
    auto const *elt = static_cast<TDMultiContainerImp const *>(static_cast<TDMeasureDataImp const *>(imp)->GetEltTD().get());
    // Element 0 is a 16-byte timestamp in every kind but the old layout, whose "t0" is a Float64.
    EXPECT_EQ(elt->GetEltTDNoCopy(0)->IsTimestamp(), k.flavor == 1 ? 0 : 1);
    // Equal descriptors share one implementation.
    EXPECT_EQ(TDR(imp->NewEmptyImp()->CheckIn(), 1), k.td);
  }
}

TEST(Waveform, KindCheckedHandlesAndTheYElement) {
  TDR old = TDROldFloat64Waveform(), f64 = TDRFloat64Waveform();
  // Handles check with the kind's query, so the old kind passes the Float64 check but not the
  // reverse. An `ok` of 0 yields a null handle, and a writable handle refuses a checked-in
  // implementation.
  EXPECT_FALSE(TDRFloat64Waveform(old.GetImp(), 1).IsNull()) << "an old Float64 waveform is a Float64 waveform";
  EXPECT_TRUE(TDROldFloat64Waveform(f64.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRInt16Waveform(f64.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRFloat64Waveform(f64.GetImp(), 0).IsNull());
  EXPECT_TRUE(TDRAnalogWaveform(GetAbsTimeTD().GetImp(), 1).IsNull());
  EXPECT_TRUE(TDWFloat64Waveform(f64.GetImp(), 1).IsNull()) << "checked in";
  // A null handle answers the null-kind descriptor for its sample type.
  EXPECT_TRUE(TDRAnalogWaveform().GetYArrayType().IsNull());
  EXPECT_EQ(TDRAnalogWaveform().GetYArrayType().GetTypeCode(), TDRNull().GetTypeCode());

  // A checked-in waveform answers its own "Y"; a writable one a copy.
  TDRFloat32Waveform f32;
  auto const *mdt = static_cast<TDMeasureDataImp const *>(f32.GetImpRaw());
  auto const *elt = static_cast<TDMultiContainerImp const *>(mdt->GetEltTD().get());
  // Element 2 is "Y". A checked-in waveform answers that element itself, while a checked-out one
  // answers a separate, writable copy.
  EXPECT_EQ(f32.GetWaveformWave().GetImpRaw(), elt->GetEltTDNoCopy(2).get());
  TDWFloat32Waveform out = f32.CheckOut();
  ASSERT_FALSE(out.IsNull());
  TDW wave = out.GetWaveformWave();
  ASSERT_FALSE(wave.IsNull());
  auto const *outElt =
      static_cast<TDMultiContainerImp const *>(static_cast<TDMeasureDataImp const *>(out.GetImpRaw())->GetEltTD().get());
  EXPECT_NE(wave.GetImpRaw(), outElt->GetEltTDNoCopy(2).get());
  EXPECT_EQ(out.GetYArrayType().GetTypeCode(), 0x09);
  EXPECT_FALSE(out.GetYArrayType().GetImpRaw()->IsReadOnlyTD());
  // Checking in the unchanged copy gives back the shared descriptor.
  EXPECT_EQ(out.CheckIn(), f32);
  EXPECT_EQ(TDRMeasureData(TDRDigitalTable().GetImp(), 1).GetWaveformWave().IsNull(), true);
  // Sorting by flavour: 3 against 5.
  EXPECT_EQ(f64.GetImpRaw()->CompareForSorting(f32.GetImpRaw()), -2);
}

TEST(Waveform, RecordsOnBothSidesOfTheElementIndex) {
  std::vector<TDR> tds;
  for (AnalogKind const &k : AnalogKinds()) tds.push_back(k.td);
  tds.push_back(TDRDigitalWaveform());
  tds.push_back(TDRExpressDynamic());
  for (TDR const &td : tds) {
    // The flavour read from the handle builds the expected six-byte record.
    int16_t flavor = TDRMeasureData(td.GetImp(), 1).GetFlavor();
    SCOPED_TRACE(flavor);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0006 0054 %04X", static_cast<unsigned>(flavor));
    // The host version, the first version without the element index, and the old one. At the old
    // version the record is longer, so only the read-back is checked.
    for (uint32_t version : {kHostVersion, 0x08006128u, kWaveformBeforeEltIndex}) {
      Bytes bytes = WaveformRecords(td, version);
      if (version != kWaveformBeforeEltIndex) {
        EXPECT_EQ(bytes, FromHex(hex));
      }
      int32_t error = -1;
      uint32_t left = 1;
      EXPECT_EQ(WaveformReadAll(bytes, version, &error, &left), td) << std::hex << version;
      EXPECT_EQ(error, 0);
      EXPECT_EQ(left, 0u);
    }
  }
  // An old record whose element index names a cluster of another kind's
  // shape: a timestamp's four Int32 cannot hold a waveform.
  Bytes ts = WaveformRecords(GetAbsTimeTD(), kWaveformBeforeEltIndex);
  // The old timestamp record ends with its flavour word and then its index word "0001", so size
  // minus 3 is the flavour's low byte. Setting it to 3 makes the record claim a Float64 waveform
  // over the timestamp's four-Int32 cluster.
  Bytes wave = ts;
  wave[wave.size() - 3] = 0x03;  // the flavour word's low byte
  int32_t error = 0;
  EXPECT_TRUE(WaveformReadAll(wave, kWaveformBeforeEltIndex, &error).IsNull());
  // The read yields null with 116, as the old timestamp records with wrong clusters do.
  EXPECT_EQ(error, 116);
}

TEST(Waveform, FactoryFlavours) {
  struct Case {
    char const *hex;
    int16_t flavor;
    Query query;
  } const cases[] = {
      {"0006 0054 0014", 20, &TDImp::IsUInt64Waveform},    {"0006 0054 0001", 1, &TDImp::IsOldFloat64Waveform},
      {"0006 0054 0008", 8, &TDImp::IsDigitalWaveform},    {"0006 0054 0009", 9, &TDImp::IsExpressDynamic},
      {"0006 0054 0005", 5, &TDImp::IsFloat32Waveform},
  };
  // Bare records of five flavours, read at the host version, must build the right kind with
  // flavour intact and no level-2 report.
  for (auto const &c : cases) {
    int32_t error = -1;
    DebugCapture capture;
    TDR td = WaveformReadAll(FromHex(c.hex), kHostVersion, &error);
    ASSERT_FALSE(td.IsNull()) << c.hex;
    EXPECT_EQ(error, 0);
    EXPECT_EQ((td.GetImpRaw()->*c.query)(), 1) << c.hex;
    EXPECT_EQ(TDRMeasureData(td.GetImp(), 1).GetFlavor(), c.flavor);
    EXPECT_TRUE(capture.Texts(2).empty());
  }
}

// One Float64 waveform value as the stream holds it at a version with
// timestamps: t0 = 1.5 s, dt = 0.25, Y = {1, -2}, error {true, 42, "ab"},
// no attributes.
constexpr char const *kWaveHex =
    "0000000000000001 8000000000000000  3FD0000000000000  00000002 3FF0000000000000 C000000000000000"
    "  01 0000002A 00000002 6162  19008000 00000001 0004 0000 0001 0000 00000000";

// Room for one waveform value; tests assert DataSizeCore fits within 256 bytes.
struct WaveValue {
  alignas(16) uint8_t bytes[256];
};

TEST(Waveform, Float64WaveformDataRoundTrip) {
  TDR td = TDRFloat64Waveform();
  TDImp const *imp = td.GetImpRaw();
  ASSERT_LE(imp->DataSizeCore(nullptr), 256);
  Bytes stream = FromHex(kWaveHex);
  WaveValue value = {};
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  // ReadData answers the bytes consumed, here the whole stream for one value.
  EXPECT_EQ(imp->ReadData(&r, value.bytes, 1, &err), static_cast<int32_t>(stream.size()));
  EXPECT_EQ(err, 0);
  VXTimeStamp128 t0;
  // "t0" occupies the first 16 bytes as a timestamp, and "dt" follows at offset 16.
  std::memcpy(&t0, value.bytes, 16);
  EXPECT_EQ(t0.words[1], 0x80000000u);
  EXPECT_EQ(t0.words[2], 1u);
  double dt;
  std::memcpy(&dt, value.bytes + 16, 8);
  EXPECT_EQ(dt, 0.25);

  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  // Writing the value back reproduces the exact stream.
  EXPECT_EQ(imp->WriteData(&w, value.bytes, 1, &err), static_cast<int32_t>(stream.size()));
  EXPECT_EQ(TakeBytes(buf), stream);

  // Before timestamps nothing is written, with 116 and the report.
  DebugCapture capture;
  HandleOutputBuf oldBuf;
  VXDataWriter oldWriter(&oldBuf, kBeforeTimestamps, BigEndianizer(), kVXDataWriterOptionsNone);
  err = 0;
  // At a version below 0x07004034 the writer refuses real data: it answers 0 bytes and sets 116.
  EXPECT_EQ(imp->WriteData(&oldWriter, value.bytes, 1, &err), 0);
  EXPECT_EQ(err, 116);
  EXPECT_TRUE(TakeBytes(oldBuf).empty());
  EXPECT_TRUE(capture.Contains(2, "TDMeasureDataImp::WriteDataForWaveformsBeforeTimestamps unimplemented"));
  // Without data it writes as usual (the element cluster's empty values).
  HandleOutputBuf nullBuf;
  VXDataWriter nullWriter(&nullBuf, kBeforeTimestamps, BigEndianizer(), kVXDataWriterOptionsNone);
  err = 0;
  imp->WriteData(&nullWriter, nullptr, 1, &err);
  // With no data the refusal does not apply, so `err` must not be 116.
  EXPECT_NE(err, 116);

  static_cast<void>(TD(td).DeflateData(value.bytes, 1));  // clean-up: what freeing answers is not under test
}

// The host's readers and writers of descriptors in old streams (variants
// of those streams name their content's type by them): one 16-bit code.
TDR ReadOldTD(VXDataReader *r) {
  // Code 0x53 maps to the variant descriptor and anything else to void, which covers the
  // attributes part of the old streams used here.
  int16_t code = r->ReadI16();
  return code == 0x53 ? GetVxVariantTD() : GetVoidTD();
}
// Writes only the descriptor's type code as a 16-bit word.
uint32_t WriteOldTD(VXDataWriter *w, TDR const &td) { return w->WriteI16(td.GetTypeCode()); }

class OldWaveformStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old-descriptor procedures stay installed for each test of the fixture, and TearDown
    // clears them so other tests run without them.
    SetReadOldTDProc(&ReadOldTD);
    SetWriteOldTDProc(&WriteOldTD);
  }
  void TearDown() override {
    SetReadOldTDProc(nullptr);
    SetWriteOldTDProc(nullptr);
  }
};

// The attributes part of an old stream as the variant kind writes it there.
Bytes EmptyVariantAt(uint32_t version) {
  // Writes a null variant through the variant kind itself at `version`, so the expected attributes
  // bytes follow whatever that kind writes there.
  TDVXVariantImp variant;
  void *none = nullptr;
  HandleOutputBuf buf;
  VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t err = 0;
  variant.WriteData(&w, &none, 1, &err);
  EXPECT_EQ(err, 0);
  return TakeBytes(buf);
}

TEST_F(OldWaveformStreams, AnalogDataBeforeTimestamps) {
  // Three old-layout values: t0 as a Float64, then dt, Y, error, the
  // "hi res t0" pair (skipped) and the attributes.
  Bytes attributes = EmptyVariantAt(kBeforeTimestamps);
  // Each value pairs one of these t0 values with its Float64 bytes. The rest is the same in each:
  // dt 0.25, a one-sample Y, an empty error, the skipped pair, then the attributes.
  double const t0s[] = {1.5, -2.0, 4.0};
  char const *t0Hex[] = {"3FF8000000000000", "C000000000000000", "4010000000000000"};
  Bytes stream;
  for (int i = 0; i < 3; ++i) {
    Bytes one = FromHex(std::string(t0Hex[i]) +
                        " 3FD0000000000000 00000001 3FF0000000000000 00 00000000 00000000"
                        " 1111111111111111 2222222222222222");
    stream.insert(stream.end(), one.begin(), one.end());
    stream.insert(stream.end(), attributes.begin(), attributes.end());
  }
  // The sentinel must stay unread, so consumption is the stream size minus 1.
  stream.push_back(0xEE);
  for (TDR td : {TDR(TDRFloat64Waveform()), TDR(TDROldFloat64Waveform())}) {
    TDImp const *imp = td.GetImpRaw();
    int32_t size = imp->DataSizeCore(nullptr);
    // Three values plus 16 spare bytes, zeroed.
    std::vector<uint8_t> values(static_cast<size_t>(size) * 3 + 16, 0);
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kBeforeTimestamps, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t err = 0;
    int32_t consumed = imp->ReadData(&r, values.data(), 3, &err);
    if (imp->IsOldFloat64Waveform()) {
      // Flavour 1 is itself the old layout: its element cluster reads it,
      // with no 16-byte timestamp forced into its 8-byte "t0".
      EXPECT_EQ(consumed, static_cast<int32_t>(stream.size() - 1));
      EXPECT_EQ(err, 0);
      for (int i = 0; i < 3; ++i) {
        double t0, dt;
        std::memcpy(&t0, values.data() + static_cast<size_t>(size) * i, 8);
        std::memcpy(&dt, values.data() + static_cast<size_t>(size) * i + 8, 8);
        EXPECT_EQ(t0, t0s[i]);
        EXPECT_EQ(dt, 0.25);
      }
    } else {
      // The current Float64 kind converts each 8-byte Float64 t0 into a 16-byte timestamp equal to
      // Float64ToTimeStamp's result, so "dt" then sits at offset 16 rather than 8.
      EXPECT_EQ(consumed, static_cast<int32_t>(stream.size() - 1));
      EXPECT_EQ(err, 0);
      for (int i = 0; i < 3; ++i) {
        VXTimeStamp128 expect, got;
        Float64ToTimeStamp(t0s[i], &expect);
        std::memcpy(&got, values.data() + static_cast<size_t>(size) * i, 16);
        EXPECT_EQ(std::memcmp(&got, &expect, 16), 0) << i;
        double dt;
        std::memcpy(&dt, values.data() + static_cast<size_t>(size) * i + 16, 8);
        EXPECT_EQ(dt, 0.25);
      }
    }
    for (int i = 0; i < 3; ++i) static_cast<void>(TD(td).DeflateData(values.data() + static_cast<size_t>(size) * i, 1));  // clean-up: what freeing answers is not under test
  }
  // At 0x07004034 the element cluster reads timestamps directly: 16 bytes
  // of t0 where the old stream had 8.
  Bytes now = FromHex(
      "0000000000000001 8000000000000000  3FD0000000000000  00000002 3FF0000000000000 C000000000000000"
      "  01 0000002A 00000002 6162");
  Bytes nowAttributes = EmptyVariantAt(kWithTimestamps);
  now.insert(now.end(), nowAttributes.begin(), nowAttributes.end());
  WaveValue value = {};
  MemInputBuf in(now.data(), static_cast<uint32_t>(now.size()));
  VXDataReader r(&in, kWithTimestamps, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  TDImp const *f64 = TDRFloat64Waveform().GetImpRaw();
  // At kWithTimestamps, "t0" is read straight as 16 bytes: seconds 1 in words[2] and the half
  // second in words[1].
  EXPECT_EQ(f64->ReadData(&r, value.bytes, 1, &err), static_cast<int32_t>(now.size()));
  EXPECT_EQ(err, 0);
  VXTimeStamp128 t0;
  std::memcpy(&t0, value.bytes, 16);
  EXPECT_EQ(t0.words[2], 1u);
  EXPECT_EQ(t0.words[1], 0x80000000u);
  static_cast<void>(TD(TDRFloat64Waveform()).DeflateData(value.bytes, 1));  // clean-up: what freeing answers is not under test
}

TEST_F(OldWaveformStreams, DigitalWaveformLayoutsAndData) {
  TDRDigitalWaveform dw;
  ASSERT_FALSE(dw.IsNull());
  EXPECT_EQ(dw.GetFlavor(), 8);
  EXPECT_EQ(dw.IsAnyWaveform(), 1);
  EXPECT_EQ(dw.GetImpRaw()->IsDigitalWaveform(), 1);
  EXPECT_EQ(dw.GetImpRaw()->IsAnalogWaveform(), 0);
  EXPECT_EQ(EltNames(dw.GetImpRaw()), (std::vector<std::string>{"t0", "dt", "Y", "error", "attributes"}));
  // The `true` constructor builds the old layout, with "hi res t0" before "attributes".
  TDImpPtr old(new TDDigitalWaveformImp(true));
  EXPECT_EQ(EltNames(old.get()), (std::vector<std::string>{"t0", "dt", "Y", "error", "hi res t0", "attributes"}));
  auto const *elt = static_cast<TDMultiContainerImp const *>(static_cast<TDMeasureDataImp const *>(dw.GetImpRaw())->GetEltTD().get());
  // "t0" is a timestamp and "Y" a digital table; as with analog kinds, checkout answers a copy of
  // "Y".
  EXPECT_EQ(elt->GetEltTDNoCopy(0)->IsTimestamp(), 1);
  EXPECT_EQ(elt->GetEltTDNoCopy(2)->IsDigitalTable(), 1);
  EXPECT_EQ(dw.GetWaveformWave().GetImpRaw(), elt->GetEltTDNoCopy(2).get());
  TDWDigitalWaveform out = dw.CheckOut();
  EXPECT_NE(out.GetWaveformWave().GetImpRaw(), elt->GetEltTDNoCopy(2).get());
  EXPECT_TRUE(TDRDigitalWaveform(TDRDigitalTable().GetImp(), 1).IsNull());

  // A value: t0, dt, a table of two transitions over a 2x1 table, error,
  // attributes; round trip at the running version.
  Bytes stream = FromHex(
      "0000000000000002 0000000000000000  3FF0000000000000  00000002 00000000 00000001  00000002 00000001 0A 0B"
      "  00 00000000 00000000  19008000 00000001 0004 0000 0001 0000 00000000");
  WaveValue value = {};
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  EXPECT_EQ(dw.GetImpRaw()->ReadData(&r, value.bytes, 1, &err), static_cast<int32_t>(stream.size()));
  EXPECT_EQ(err, 0);
  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  dw.GetImpRaw()->WriteData(&w, value.bytes, 1, &err);
  EXPECT_EQ(TakeBytes(buf), stream);

  // The same value in the old layout (t0 = 2.0 as a Float64).
  Bytes attributes = EmptyVariantAt(kBeforeTimestamps);
  // The same value in the old layout. Writing it back at the host version yields the current
  // stream, so the Float64 t0 of 2.0 became the timestamp with 2 whole seconds and no fraction,
  // and the filler pair was dropped.
  Bytes oldStream = FromHex(
      "4000000000000000  3FF0000000000000  00000002 00000000 00000001  00000002 00000001 0A 0B"
      "  00 00000000 00000000  0000000000000000 0000000000000000");
  oldStream.insert(oldStream.end(), attributes.begin(), attributes.end());
  WaveValue fromOld = {};
  MemInputBuf oldIn(oldStream.data(), static_cast<uint32_t>(oldStream.size()));
  VXDataReader oldReader(&oldIn, kBeforeTimestamps, nullptr, BigEndianizer(), kReaderOptionsNone);
  err = 0;
  EXPECT_EQ(dw.GetImpRaw()->ReadData(&oldReader, fromOld.bytes, 1, &err), static_cast<int32_t>(oldStream.size()));
  EXPECT_EQ(err, 0);
  HandleOutputBuf again;
  VXDataWriter w2(&again, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  dw.GetImpRaw()->WriteData(&w2, fromOld.bytes, 1, &err);
  EXPECT_EQ(TakeBytes(again), stream);
  static_cast<void>(TD(dw).DeflateData(value.bytes, 1));  // clean-up: what freeing answers is not under test
  static_cast<void>(TD(dw).DeflateData(fromOld.bytes, 1));  // clean-up: what freeing answers is not under test
}

TEST(Waveform, DynamicData) {
  TDRExpressDynamic dyn;
  ASSERT_FALSE(dyn.IsNull());
  EXPECT_EQ(dyn.GetFlavor(), 9);
  EXPECT_EQ(dyn.IsAnyWaveform(), 0);
  // The element cluster holds one 1-D array whose element is the Float64 waveform, flavour 3.
  auto const *elt = static_cast<TDMultiContainerImp const *>(static_cast<TDMeasureDataImp const *>(dyn.GetImpRaw())->GetEltTD().get());
  ASSERT_EQ(elt->GetNumElts(), 1u);
  TDImp const *list = elt->GetEltTDNoCopy(0).get();
  ASSERT_TRUE(list->IsArray());
  EXPECT_EQ(static_cast<TDArrayImp const *>(list)->GetNumDims(), 1);
  TDImpPtr wave = static_cast<TDArrayImp const *>(list)->GetEltTDNoCopy();
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->IsFloat64Waveform(), 1);
  EXPECT_EQ(static_cast<TDMeasureDataImp const *>(wave.get())->GetFlavor(), 3);
  EXPECT_EQ(dyn.CmpTD(TDRExpressDynamic(), 0), 0);
  // The array takes one pointer-sized slot in the cluster's data.
  EXPECT_EQ(elt->DataSizeCore(nullptr), static_cast<int32_t>(sizeof(void *)));
}

// Records the manager's conversions.
class RecordingManager : public IMDTBase, public IMDTManagerForVantrix {
 public:
  struct Call {
    char const *what;
    int16_t from, to;
    int32_t flags;
  };
  MgErr InflateDefault(void *, int32_t) override { return 0; }
  DataShapes GetDataShape(int32_t) override { return kDataShapeNone; }
  // One object serves as both base and manager, so GetMDT answers it for any flavour. The
  // conversions answer 5 and 0, so the returned code shows which path ran.
  IMDTBase *GetMDT(int16_t) override { return this; }
  MgErr CopyConvert(void const *, void *, int16_t from, int16_t to, int32_t flags) override {
    calls.push_back({"CopyConvert", from, to, flags});
    return 0;
  }
  MgErr CopyConvertDynamic(void const *, void *, int16_t from, int16_t to, int32_t flags) override {
    calls.push_back({"CopyConvertDynamic", from, to, flags});
    return 5;
  }
  std::vector<Call> calls;
};

TEST(Waveform, DynamicDataConversionsAndComparison) {
  RecordingManager manager;
  IMDTManagerForVantrix *saved = GetMDTManagerInterface();
  SetMDTManagerInterface(&manager);
  TDR dyn = TDRExpressDynamic();
  uint8_t source[64] = {}, destination[64] = {};
  struct Case {
    TDR from, to;
    char const *what;
    int16_t kindFrom, kindTo;
    MgErr answer;
  } const cases[] = {
      {GetBoolTD(), dyn, "CopyConvertDynamic", -33, 9, 5},
      {GetiB(), dyn, "CopyConvertDynamic", -1, 9, 5},
      {dyn, GetfD(), "CopyConvertDynamic", 9, -10, 5},
      {TDRFloat64Waveform(), dyn, "CopyConvert", 3, 9, 0},
      {dyn, TDROldFloat64Waveform(), "CopyConvert", 9, 1, 0},
  };
  for (auto const &c : cases) {
    manager.calls.clear();
    // Every case passes the flags 0x40 through unchanged.
    EXPECT_EQ(c.from.CopyDataConvert(c.to, source, destination, 0x40), c.answer) << c.kindFrom << " " << c.kindTo;
    ASSERT_EQ(manager.calls.size(), 1u) << c.kindFrom << " " << c.kindTo;
    EXPECT_STREQ(manager.calls[0].what, c.what);
    EXPECT_EQ(manager.calls[0].from, c.kindFrom);
    EXPECT_EQ(manager.calls[0].to, c.kindTo);
    EXPECT_EQ(manager.calls[0].flags, 0x40);
  }
  SetMDTManagerInterface(saved);

  struct Cmp {
    TDR a, b;
    int32_t flags, want;
  } const cmps[] = {
      {GetBoolTD(), dyn, 0, 0x10},
      {GetBoolTD(), dyn, 0x2000, 0x80010},
      {GetBoolTD(), dyn, 0x200000, 0x100},
      {dyn, TDRExpressDynamic(), 0, 0},
      {TDROldFloat64Waveform(), dyn, 0, 0x10},
      {dyn, TDROldFloat64Waveform(), 0, 0x10},
      {TDRInt16Waveform(), TDRFloat64Waveform(), 0, 0x10},
      {TDRDigitalTable(), TDRDigitalWaveform(), 0, 0x10},
      {TDRDigitalTable(), TDRDigitalWaveform(), 0x2000, 0x80010},
      {TDRDigitalWaveform(), TDRDigitalTable(), 0, 0x10},
      {TDRDigitalWaveform(), TDRDigitalTable(), 0x10000, 0x100},
  };
  for (auto const &c : cmps)
    EXPECT_EQ(CmpMDTTypes(c.a.GetImpRaw(), c.b.GetImpRaw(), c.flags), c.want)
        << c.a.GetTypeCode() << " " << c.b.GetTypeCode() << " " << std::hex << c.flags;
}

TEST(Waveform, AnalogWaveformsConvertThroughTheirSamples) {
  RecordingManager manager;
  IMDTManagerForVantrix *saved = GetMDTManagerInterface();
  SetMDTManagerInterface(&manager);
  TDR td = TDRFloat64Waveform();
  TDImp const *imp = td.GetImpRaw();
  Bytes stream = FromHex(kWaveHex);
  WaveValue value = {};
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  imp->ReadData(&r, value.bytes, 1, &err);
  ASSERT_EQ(err, 0);
  // Into a scalar: the last sample, converted.
  double f = 0;
  // A scalar destination takes the last sample, -2, converted to the destination type, here
  // Float64 and Int32.
  EXPECT_EQ(td.CopyDataConvert(GetfD(), value.bytes, &f, 0), 0);
  EXPECT_EQ(f, -2.0);
  int32_t i = 0;
  EXPECT_EQ(td.CopyDataConvert(GetiL(), value.bytes, &i, 0), 0);
  EXPECT_EQ(i, -2);
  // Into an array: all samples.
  TDR array = TDWArray(GetiL(), {V}).CheckIn();
  UHandle out = nullptr;
  // The array destination receives a handle holding the count 2 and then the samples: 1 and -2 as
  // Int32, read here as the three words {2, 1, -2}.
  EXPECT_EQ(td.CopyDataConvert(array, value.bytes, &out, 0), 0);
  ASSERT_NE(out, nullptr);
  int32_t got[3] = {};
  std::memcpy(got, *out, sizeof got);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(got[2], -2);
  static_cast<void>(TD(array).DeflateData(&out, 1));  // clean-up: what freeing answers is not under test
  // No samples: the destination's default.
  WaveValue empty = {};
  f = 7;
  // A value with no samples leaves the destination at its default 0, overwriting the 7.
  EXPECT_EQ(td.CopyDataConvert(GetfD(), empty.bytes, &f, 0), 0);
  EXPECT_EQ(f, 0.0);
  // None of these conversions asks the manager.
  EXPECT_TRUE(manager.calls.empty());
  static_cast<void>(TD(td).DeflateData(value.bytes, 1));  // clean-up: what freeing answers is not under test
  SetMDTManagerInterface(saved);
}

TEST(Waveform, VisitorsReachEachKindsOwnOperations) {
  struct Case {
    TDR td;
    int32_t writeSlot;
  } const cases[] = {
      {TDROldFloat64Waveform(), TDVisitorSlot::kTDWOldFloat64Waveform},
      {TDRInt16Waveform(), TDVisitorSlot::kTDWInt16Waveform},
      {TDRFloat64Waveform(), TDVisitorSlot::kTDWFloat64Waveform},
      {TDRFloat32Waveform(), TDVisitorSlot::kTDWFloat32Waveform},
      {TDRFloatExtWaveform(), TDVisitorSlot::kTDWFloatExtWaveform},
      {TDRUInt8Waveform(), TDVisitorSlot::kTDWUInt8Waveform},
      {TDRUInt16Waveform(), TDVisitorSlot::kTDWUInt16Waveform},
      {TDRUInt32Waveform(), TDVisitorSlot::kTDWUInt32Waveform},
      {TDRInt8Waveform(), TDVisitorSlot::kTDWInt8Waveform},
      {TDRInt32Waveform(), TDVisitorSlot::kTDWInt32Waveform},
      {TDRComplex64Waveform(), TDVisitorSlot::kTDWComplex64Waveform},
      {TDRComplex128Waveform(), TDVisitorSlot::kTDWComplex128Waveform},
      {TDRComplexExtWaveform(), TDVisitorSlot::kTDWComplexExtWaveform},
      {TDRInt64Waveform(), TDVisitorSlot::kTDWInt64Waveform},
      {TDRUInt64Waveform(), TDVisitorSlot::kTDWUInt64Waveform},
      {TDRDigitalWaveform(), TDVisitorSlot::kTDWDigitalWaveform},
      {TDRExpressDynamic(), TDVisitorSlot::kTDWExpressDynamic},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.writeSlot);
    // CloneOrCheckOut gives a writable implementation of the same kind.
    TDW writable = TDW(c.td.GetImpRaw()->CloneOrCheckOut(), 1);
    ASSERT_FALSE(writable.IsNull());
    vantrix_test::RecordingTDVisitor visitor;
    writable.Accept(&visitor);
    c.td.Accept(&visitor);
    ASSERT_EQ(visitor.calls.size(), 2u);
    // The writable one reaches the kind's write slot. The checked-in one reaches that slot plus
    // kTDVisitorReadOffset, each carrying the implementation that accepted the visitor.
    EXPECT_EQ(visitor.calls[0].slot, c.writeSlot);
    EXPECT_EQ(visitor.calls[0].imp, writable.GetImpRaw());
    EXPECT_EQ(visitor.calls[1].slot, c.writeSlot + kTDVisitorReadOffset);
    EXPECT_EQ(visitor.calls[1].imp, c.td.GetImpRaw());
  }
}

}  // namespace
