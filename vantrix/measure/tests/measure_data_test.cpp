// Measure data: flavour records (and the element cluster's index of older
// streams), invalid flavours, timestamps in streams and memory, the
// element-cluster handles, the type comparison, and the manager's calls
// through a recording double.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// kBeforeEltIndex is a version at which flavour records still carry the element cluster's index.
// kEltIndexGone, one above it, already writes the short six-byte record, as the first two cases
// show.
constexpr uint32_t kBeforeEltIndex = 0x08006127u;
constexpr uint32_t kEltIndexGone = 0x08006128u;

// Flattens each descriptor in turn into one big-endian stream, expecting 0 from each call and
// discarding the index each one answers. savedCount reports the writer's save-table count once all
// are written.
Bytes Records(std::vector<TD> const &tds, uint32_t version, int32_t *savedCount = nullptr) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  for (TD const &td : tds) {
    uint32_t index = 0;
    EXPECT_EQ(FlattenTDForSaving(td, &w, &index), 0);
  }
  if (savedCount) *savedCount = w.SaveTableCount();
  return TakeBytes(buf);
}

// Reads every record; the last descriptor and the reader's error.
TDR ReadAll(Bytes const &bytes, uint32_t version, int32_t *error = nullptr, uint32_t *left = nullptr) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR last;
  // The loop stops at the first null descriptor, so a record that fails leaves `last` null even
  // when earlier ones were read. `left` then tells how much input the failing record did not
  // consume.
  while (in.Remaining() > 0 && r.GetError() == 0) {
    last = r.ConstructEltTD();
    if (last.IsNull()) break;
  }
  if (error) *error = r.GetError();
  if (left) *left = in.Remaining();
  return last;
}

// One recorded manager call. `a` and `b` hold the two flavour or kind arguments, and the raw
// pointers are kept so a test can check they reached the manager unchanged.
struct Call {
  std::string what;
  void const *source;
  void *destination;
  int32_t a, b, flags;
};

class FakeBase : public IMDTBase {
 public:
  explicit FakeBase(int16_t flavor) : flavor_(flavor) {}
  MgErr InflateDefault(void *data, int32_t arg) override {
    lastArg = arg;
    // Writes 0xD0 plus the base's flavour into the first byte, so flavour 6 yields 0xD6 and a test
    // can tell which flavour's base served the default.
    static_cast<uint8_t *>(data)[0] = static_cast<uint8_t>(0xD0 + flavor_);
    return 0;
  }
  // Answers 100 plus the argument, so DataShapeCore(1) giving 101 proves the argument reached the
  // base.
  DataShapes GetDataShape(int32_t inMemory) override { return static_cast<DataShapes>(100 + inMemory); }
  int32_t lastArg = -1;

 private:
  int16_t flavor_;
};

class FakeManager : public IMDTManagerForVantrix {
 public:
  FakeManager() {
    // One base per flavour 0 to 20, so a base's index equals its flavour; GetMDT answers null
    // outside that range.
    for (int16_t f = 0; f <= 20; ++f) bases_.emplace_back(f);
  }
  IMDTBase *GetMDT(int16_t flavor) override { return flavor >= 0 && flavor <= 20 ? &bases_[static_cast<size_t>(flavor)] : nullptr; }
  // Both conversions record their arguments and answer `answer`, so a test can choose a code and
  // see it come back through CopyData.
  MgErr CopyConvert(void const *s, void *d, int16_t sf, int16_t df, int32_t flags) override {
    calls.push_back({"CopyConvert", s, d, sf, df, flags});
    return answer;
  }
  MgErr CopyConvertDynamic(void const *s, void *d, int16_t sk, int16_t dk, int32_t flags) override {
    calls.push_back({"CopyConvertDynamic", s, d, sk, dk, flags});
    return answer;
  }
  std::vector<Call> calls;
  MgErr answer = 0;

 private:
  std::vector<FakeBase> bases_;
};

class ManagerScope {
 public:
  // Installs a manager for one scope and restores the previous one on destruction, so a failing
  // assertion cannot leave the fake installed for later tests.
  explicit ManagerScope(IMDTManagerForVantrix *m) : saved_(GetMDTManagerInterface()) { SetMDTManagerInterface(m); }
  ~ManagerScope() { SetMDTManagerInterface(saved_); }

 private:
  IMDTManagerForVantrix *saved_;
};

TEST(MeasureData, FlavourRecordsAndTheOldElementIndex) {
  TDR ts = GetAbsTimeTD();
  ASSERT_FALSE(ts.IsNull());
  struct Case {
    TD td;
    uint32_t version;
    char const *hex;
  } const cases[] = {
      {ts, kHostVersion, "0006 0054 0006"},
      {ts, kEltIndexGone, "0006 0054 0006"},
      {TDRDigitalTable(), kHostVersion, "0006 0054 0007"},
      {TDRTimestamp(const_cast<unsigned char *>(U("ab"))), kHostVersion, "000A 4054 0006 026162 00"},
      // Older readers take the element cluster's index after the flavour:
      // its elements and itself are saved first.
      {ts, kBeforeEltIndex, "0004 0003  000E 0050 0004 0000 0000 0000 0000  0008 0054 0006 0001"},
  };
  // Each case writes the record, compares the bytes, and reads them back. Equality with c.td
  // checks that reading yields the shared implementation, and `left` of 0 checks that the record
  // was consumed exactly.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes bytes = Records({c.td}, c.version);
    EXPECT_EQ(bytes, FromHex(c.hex));
    // `left` and `error` start at values the reader must overwrite, so a stale value cannot pass.
    uint32_t left = 1;
    int32_t error = -1;
    EXPECT_EQ(ReadAll(bytes, c.version, &error, &left), c.td) << "the same shared implementation";
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(error, 0);
  }
  // The size rule: two bytes for the flavour.
  TDDataWriter sizer(nullptr, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t size = 0;
  EXPECT_EQ(GetFlatSizeForSaving(ts, &size, &sizer), 0);
  // Six matches the first word of each six-byte record above, which equals the record's length;
  // "000A" heads the ten-byte named record in the same way.
  EXPECT_EQ(size, 6);
}

TEST(MeasureData, InvalidFlavoursAndOldIndicesAreRefused) {
  struct Case {
    char const *flavor;
    char const *message;
  } const cases[] = {
      {"0000", "ConstructEltTD(): MDT flavor 0 is invalid."},
      {"0004", "ConstructEltTD(): MDT flavor 4 is invalid."},
      {"0015", "ConstructEltTD(): MDT flavor 21 is invalid."},
      {"FFFF", "ConstructEltTD(): MDT flavor -1 is invalid."},
  };
  // 0x0015 is flavour 21 and FFFF is -1 as a signed 16-bit flavour. Flavours 0 and 4 are refused
  // even though they lie inside the 1 to 20 range.
  for (auto const &c : cases) {
    // A fresh capture per case, so each case's message is checked on its own.
    DebugCapture capture;
    int32_t error = 0;
    EXPECT_TRUE(ReadAll(FromHex(std::string("0006 0054 ") + c.flavor), kHostVersion, &error).IsNull());
    EXPECT_EQ(error, 42);
    EXPECT_TRUE(capture.Contains(2, c.message)) << c.flavor;
  }
  // An old record whose element index names a descriptor that cannot hold
  // a timestamp (an Int32, or a cluster of the wrong size).
  for (char const *hex : {"0004 0003  0008 0054 0006 0000", "0004 0003  0008 0050 0001 0000  0008 0054 0006 0001"}) {
    int32_t error = 0;
    EXPECT_TRUE(ReadAll(FromHex(hex), kBeforeEltIndex, &error).IsNull()) << hex;
    // Both old records fail with 116 rather than 42: the flavour itself is valid and only the
    // indexed cluster is refused.
    EXPECT_EQ(error, 116);
  }
}

TEST(MeasureData, TimestampDataInStreamsAndMemory) {
  TDImp const *ts = GetAbsTimeTD().GetImpRaw();
  // A timestamp occupies 16 bytes and aligns like the descriptor GetiQ answers.
  EXPECT_EQ(ts->DataSizeCore(nullptr), 16);
  EXPECT_EQ(ts->GetAlignment(nullptr), GetiQ().GetImpRaw()->GetAlignment(nullptr));

  // 1.5 seconds: whole seconds first, then the fraction, big-endian.
  Bytes one = FromHex("0000000000000001 8000000000000000");
  // Memory holds the value as four 32-bit words, low word first. The fraction 0x8000000000000000
  // fills words[0] and words[1] as 0 and 0x80000000, and the seconds 1 fill words[2] and words[3]
  // as 1 and 0.
  VXTimeStamp128 expect = {{0, 0x80000000u, 1, 0}};
  struct Case {
    uint32_t version;
    int32_t count;
    size_t consumed;
    int32_t stored;
  } const cases[] = {
      {0x07004034u, 3, 16, 1}, {0x07004035u, 3, 48, 3}, {0x07004034u, 0, 0, 0}, {kHostVersion, 0, 0, 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version << " " << c.count);
    Bytes bytes;
    // Three copies of the value, then a 0xEE sentinel that no case may consume.
    for (int i = 0; i < 3; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
    bytes.push_back(0xEE);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, c.version, nullptr, BigEndianizer(), kReaderOptionsNone);
    VXTimeStamp128 out[4];
    // The 0x55 fill marks slots the read must leave untouched.
    std::memset(out, 0x55, sizeof out);
    int32_t err = 0;
    // The address is null only for the cases that neither count nor store anything.
    EXPECT_EQ(ts->ReadData(&r, c.stored || c.count ? out : nullptr, c.count, &err), static_cast<int32_t>(c.consumed));
    for (int32_t i = 0; i < 4; ++i) {
      if (i < c.stored)
        EXPECT_EQ(std::memcmp(&out[i], &expect, 16), 0) << i;
      else
        EXPECT_EQ(out[i].words[0], 0x55555555u) << "nothing stored past the values read";
    }
  }
  // A null address consumes and stores nothing; writing two answers 32.
  MemInputBuf in(one.data(), 16);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  // Even with no address, one value still consumes its 16 bytes.
  EXPECT_EQ(ts->ReadData(&r, nullptr, 1, &err), 16);
  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  // The second value writes as the seconds words[3]:words[2] = 0x8000000000000003, then the
  // fraction words[1]:words[0] = 0x0000000200000001, matching the expected tail.
  VXTimeStamp128 two[2] = {expect, {{1, 2, 3, 0x80000000u}}};
  EXPECT_EQ(ts->WriteData(&w, two, 2, &err), 32);
  EXPECT_EQ(TakeBytes(buf), FromHex("0000000000000001 8000000000000000 8000000000000003 0000000200000001"));
}

TEST(MeasureData, TimestampHandlesAndNames) {
  EXPECT_EQ(GetAbsTimeTD(), GetAbsTimeTD());
  EXPECT_EQ(TDRTimestamp(), GetAbsTimeTD());
  // A writable timestamp given an empty name ends up unnamed and checks in to the shared
  // descriptor. A read handle built from a zero-length name keeps that name and differs from the
  // shared descriptor.
  TDWTimestamp unnamed(U(""));
  EXPECT_EQ(unnamed.HasName(), 0);
  EXPECT_EQ(unnamed.CheckIn(), GetAbsTimeTD());
  unsigned char empty[1] = {0};
  TDRTimestamp named(empty);
  EXPECT_EQ(named.HasName(), 1);
  EXPECT_NE(named, GetAbsTimeTD()) << "a name of length 0 is still a name";

  // The checked-out element cluster is a copy of four elements. Only SetEltTD makes the measure
  // data hold the changed cluster, here one with an extra Int32.
  TDWTimestamp out = TDRTimestamp().CheckOut();
  TDWCluster elt = out.GetEltTD();
  ASSERT_FALSE(elt.IsNull());
  EXPECT_EQ(static_cast<TDMultiContainerImp *>(elt.GetImpRaw())->GetNumElts(), 4u);
  EXPECT_NE(elt.GetImpRaw(), static_cast<TDMeasureDataImp *>(out.GetImpRaw())->GetEltTD().get());
  elt << GetiL();
  out.SetEltTD(elt);
  EXPECT_EQ(static_cast<TDMeasureDataImp *>(out.GetImpRaw())->GetEltTD().get(), elt.GetImpRaw());

  // The digital-table handle refuses a timestamp, while the measure-data handle takes any measure
  // data but not an Int32.
  EXPECT_TRUE(TDRDigitalTable(GetAbsTimeTD().GetImp(), 1).IsNull());
  EXPECT_FALSE(TDRMeasureData(GetAbsTimeTD().GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRMeasureData(GetiL().GetImp(), 1).IsNull());
  EXPECT_EQ(TDRMeasureData(GetAbsTimeTD().GetImp(), 1).GetFlavor(), 6);
  EXPECT_TRUE(TDRMeasureData(GetAbsTimeTD().GetImp(), 1).GetWaveformWave().IsNull());
}

TEST(MeasureData, DigitalTableElementCluster) {
  TDRDigitalTable t;
  TDRCluster c = t.GetEltTD();
  ASSERT_FALSE(c.IsNull());
  auto const *imp = static_cast<TDMultiContainerImp const *>(c.GetImpRaw());
  ASSERT_EQ(imp->GetNumElts(), 2u);
  std::string name;
  EXPECT_EQ(TD(imp->GetEltTDNoCopy(0), 1).GetName(&name), mgNoErr);
  EXPECT_EQ(name, "transitions");
  EXPECT_EQ(TD(imp->GetEltTDNoCopy(1), 1).GetName(&name), mgNoErr);
  EXPECT_EQ(name, "data");
  EXPECT_EQ(t.IsAnyWaveform(), 1);
  EXPECT_EQ(GetAbsTimeTD().IsAnyWaveform(), 0);
  // Sorting answers the flavour difference: digital table 7 against timestamp 6 gives 1.
  EXPECT_EQ(t.GetImpRaw()->CompareForSorting(GetAbsTimeTD().GetImpRaw()), 1);
}

TEST(MeasureData, TypeComparison) {
  TDR ts = GetAbsTimeTD(), table = TDRDigitalTable();
  TDRTimestamp named(const_cast<unsigned char *>(U("when")));
  struct Case {
    TD a, b;
    int32_t flags, want;
  } const cases[] = {
      {ts, GetfD(), 0, 0x100},  {GetfD(), ts, 0, 0x100},     {ts, named, 0, 0},
      {ts, table, 0, 0x100},    {table, ts, 0x2000, 0x100},  {ts, ts, 0x2000, 0},
  };
  // Names do not matter here: a named and an unnamed timestamp compare as 0. Differing kinds give
  // 0x100, with or without 0x2000.
  for (auto const &c : cases)
    EXPECT_EQ(c.a.CmpTD(c.b, c.flags), c.want) << c.a.GetTypeCode() << " " << c.b.GetTypeCode() << " " << c.flags;
  DebugCapture capture;
  // With neither side measure data, the comparison answers 0x100 and reports at level 2.
  EXPECT_EQ(CmpMDTTypes(GetfD().GetImpRaw(), GetiL().GetImpRaw(), 0), 0x100);
  EXPECT_TRUE(capture.Contains(2, "At least one of the types must be MeasurementData!"));
}

TEST(MeasureData, ManagerCalls) {
  FakeManager fake;
  ManagerScope scope(&fake);
  TDImp const *ts = GetAbsTimeTD().GetImpRaw();
  uint8_t a[16] = {}, b[16] = {};
  fake.answer = 7;
  // Both calls return the manager's 7. The copy passes flavour 6 as both source and destination,
  // and the conversion passes the digital table's 7 as destination with its flags unchanged.
  EXPECT_EQ(ts->CopyData(a, b, 0, nullptr), 7);
  EXPECT_EQ(ts->CopyDataConvertCore(TDRDigitalTable().GetImpRaw(), a, b, 0x40), 7);
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0].what, "CopyConvert");
  EXPECT_EQ(fake.calls[0].source, a);
  EXPECT_EQ(fake.calls[0].destination, b);
  EXPECT_EQ(fake.calls[0].a, 6);
  EXPECT_EQ(fake.calls[0].b, 6);
  EXPECT_EQ(fake.calls[1].b, 7);
  EXPECT_EQ(fake.calls[1].flags, 0x40);

  std::memset(b, 0x77, sizeof b);
  // With a second argument of 0 the data is cleared before the manager's default is written; with
  // 1, only the manager writes.
  EXPECT_EQ(ts->InflateDefData(b, 0, 1, 0), 0);
  EXPECT_EQ(b[0], 0xD6) << "the manager's default for flavour 6";
  EXPECT_EQ(b[1], 0) << "cleared first";
  std::memset(b, 0x77, sizeof b);
  EXPECT_EQ(ts->InflateDefData(b, 1, 1, 0), 0);
  EXPECT_EQ(b[1], 0x77) << "not cleared";
  EXPECT_EQ(ts->DataShapeCore(1), 101);
  EXPECT_NE(TDRMeasureData(GetAbsTimeTD().GetImp(), 1).ToMDT(), nullptr);
  // ToMDT answers null on a null handle without asking the manager.
  EXPECT_EQ(TDRMeasureData().ToMDT(), nullptr);
}

TEST(MeasureDataDeathTest, MissingManagerEndsTheProcess) {
  // The manager is removed for this test only; the scope restores the previous one when the test
  // ends.
  ManagerScope scope(nullptr);
  TDImp const *ts = GetAbsTimeTD().GetImpRaw();
  uint8_t a[16] = {}, b[16] = {};
  // The child shows the report on its standard error.
  EXPECT_DEATH(
      {
        setenv("OSLAYER_DEBUG_OUTPUT", "stderr", 1);
        (void)ts->CopyData(a, b, 0, nullptr);  // never answers: the missing manager ends the process
      },
      "MDTManager not initialized");
  EXPECT_DEATH(
      {
        setenv("OSLAYER_DEBUG_OUTPUT", "stderr", 1);
        TDRMeasureData(GetAbsTimeTD().GetImp(), 1).ToMDT();
      },
      "MDTManager not initialized");
}

TEST(MeasureData, DebugPrint) {
  DebugCapture capture;
  std::string prefix(500, 'x');
  GetAbsTimeTD().GetImpRaw()->PrintDebugStr(U(prefix.c_str()));
  ASSERT_FALSE(capture.Texts(0).empty());
  // Of the 500-character prefix, only 294 characters appear before the tab and the type text.
  EXPECT_EQ(capture.Texts(0)[0], std::string(294, 'x') + "\ttype = MDT timestamp");
}

}  // namespace
