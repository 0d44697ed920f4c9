// Refnums with context and user data: the user data in the saved form and
// where it lives beside a tag, comparison through the host, the datum, the
// handles and the host procedures for embedded data types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDOMIdRefnum.h"
#include "vantrix/refnum/TDRCRefnum.h"
#include "vantrix/refnum/tests/RefnumHosts.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/variant/VxVariant.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::CountedSize;
using vantrix_test::kHostVersion;
using vantrix_test::SaveRecords;

// The OMId name given to each TestRCImp built without an OMId of its own; the default constructor
// uses it, and so does TestRCFactory's branch for a null OMId.
unsigned char const kVisa[] = "VISA";

// A concrete RC refnum over an I/O OMId of kind 14; Tag says whether it
// counts as a refnum tag.
template <int Tag>
class TestRCImp : public TDRCRefnumImp {
 public:
  // Each default-built imp makes a fresh kind-14 I/O OMId, so no two default imps start out
  // holding the same OMId object.
  TestRCImp() : TDRCRefnumImp(TDOMIdImpPtr(new TDIOOMIdImp(14, kVisa)), TDNameImpPtr(), TDTypedefImpPtr()) {}
  explicit TestRCImp(TDOMIdImpPtr const &omid) : TDRCRefnumImp(omid, TDNameImpPtr(), TDTypedefImpPtr()) {}
  // Inside the template the injected class name means TestRCImp<Tag>, so an empty copy made at
  // check-in or check-out keeps the same Tag and the same IsRefnumTag answer.
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new TestRCImp); }
  int32_t IsRefnumTag() const override { return Tag; }
};

// KindScope installs this factory for kind 14, so every refnum read from a stream in these tests
// answers 0 from IsRefnumTag, whatever the stream held.
class TestRCFactory : public TDRefnumFactory {
 public:
  TDImpPtr NewEmptyRefnumImp(TDOMIdImpPtr omid, VXContext const *) const override {
    // With no OMId from the reader it falls back to the default constructor, so this factory never
    // returns an imp without an OMId.
    return omid ? TDImpPtr(new TestRCImp<0>(omid)) : TDImpPtr(new TestRCImp<0>);
  }
};

// Kind 14 reads as the test refnum while the scope lives.
class KindScope {
 public:
  // previous_ is read in the initializer list, before the body registers factory_, so the
  // destructor can put back whatever held kind 14 before, including null.
  KindScope() : previous_(GetRefnumFactory(14)) { RegisterRefnumFactory(14, &factory_); }
  ~KindScope() {
    // Registering again is reported as a replacement, and the capture keeps that out of the
    // output. The destructor body runs before factory_ is destroyed, so the table is switched away
    // from it while it still exists.
    DebugCapture quiet;
    RegisterRefnumFactory(14, previous_);
  }

 private:
  TestRCFactory factory_;
  TDRefnumFactory *previous_;
};

// Owns one VxVariant from creation to destruction; copying is deleted so each variant is destroyed
// exactly once. SetInt and SetDouble store a single value of GetiL's or GetfD's type and fail the
// running test if SetContents does not answer 0.
struct Owned {
  VxVariant *v = VxVariant::Create();
  Owned() = default;
  explicit Owned(int32_t value) { SetInt(value); }
  Owned(Owned const &) = delete;
  ~Owned() { VxVariantDestroy(v); }
  void SetInt(int32_t value) { EXPECT_EQ(v->SetContents(&value, GetiL(), 1, 0, 0, 0, 0, nullptr), 0); }
  void SetDouble(double value) { EXPECT_EQ(v->SetContents(&value, GetfD(), 1, 0, 0, 0, 0, nullptr), 0); }
};

// Reads the first 32-bit word of the variant's data; -1 stands for no variant or no data, which is
// how the tests say 'no user data'.
int32_t IntOf(VxVariant const *v) {
  if (!v || !v->GetData()) return -1;
  return *static_cast<int32_t const *>(v->GetData());
}

// A writable RC refnum whose IsRefnumTag answers 0; when userData is given it also checks that
// SetUserData accepted it.
TDWRCRefnum NewRC(VxVariant const *userData = nullptr) {
  TDWRCRefnum w(TDImpPtr(new TestRCImp<0>), 1);
  if (userData) {
    EXPECT_EQ(w.SetUserData(userData), 0);
  }
  return w;
}

// Like NewRC but built on TestRCImp<1>, the form whose SetTagTD the tests expect to succeed.
TDWRCRefnum NewTagRC() { return TDWRCRefnum(TDImpPtr(new TestRCImp<1>), 1); }

// Distinct, non-null, 16-byte-aligned pointer values that the tests only compare: FakeContext(3)
// is the value 48 and FakeContext(5) is 80.
VXContext *FakeContext(uintptr_t n) { return reinterpret_cast<VXContext *>(n * 16); }

// A reader that reports the context it was given, as a type list's does.
class ContextReader : public TDDataReader {
 public:
  // Version and byte order are fixed for the reader's life; overriding GetContext is what lets a
  // refnum read through it pick up the given context.
  ContextReader(InputBuf *in, uint32_t version, VXContext *context)
      : TDDataReader(in, version, BigEndianizer(), kReaderOptionsNone), context_(context) {}
  VXContext *GetContext() override { return context_; }

 private:
  VXContext *context_;
};

// Reads until `records` have been read or a record after the first comes back null; the i == 0
// test is needed because `last` starts null. With records = 3 and a null second read, the loop
// stops after two reads and returns that null. *used is the input offset, which callers compare
// with the size before their trailing sentinel.
TDR Load(Bytes const &bytes, uint32_t version, int32_t records, VXContext *context, uint32_t *used) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ContextReader r(&in, version, context);
  TDR last;
  for (int32_t i = 0; i < records && (i == 0 || !last.IsNull()); ++i) last = r.ConstructEltTD();
  *used = in.GetOffset();
  EXPECT_EQ(r.GetError(), 0);
  return last;
}

// Unchecked downcast of the raw imp: the TD passed in must really hold a TDRCRefnumImp, which is
// why the check-in test asks IsRCRefnum before calling it.
TDRCRefnumImp const *RC(TD const &td) { return static_cast<TDRCRefnumImp const *>(td.GetImpRaw()); }

// ---- the saved form ----------------------------------------------------------------------

TEST(RCRefnumRecords, UserDataTravelsOnlyInItsVersions) {
  // While this scope lives, kind-14 records read back as TestRCImp<0>, so the loaded imp can be
  // viewed through TDRRCRefnum.
  KindScope kind;
  struct Row {
    uint32_t version;
    bool carried;
  };
  // Each row pairs a stream version with whether RC user data is written at it; the table is
  // checked against RCUserDataInStream and against the saved bytes.
  Row const rows[] = {{0x08508002u, false}, {0x08508003u, true},  {0x08512000u, false},
                      {0x08602020u, false}, {0x08602021u, true},  {0x09002000u, false}, {0x09002001u, true},
                      {0x08208004u, false}, {kHostVersion, true}};
  Owned seven(7);
  // `with` and `without` differ only in user data, so their saved sizes differ by exactly the user
  // data's share of the record.
  TDRRCRefnum with = NewRC(seven.v).CheckIn();
  TDRRCRefnum without = NewRC().CheckIn();
  ASSERT_FALSE(with.IsNull());
  for (Row const &row : rows) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << row.version);
    EXPECT_EQ(RCUserDataInStream(row.version), row.carried);
    int32_t records = 0;
    MgErr err = -1;
    Bytes bytes = SaveRecords(with, row.version, &err, &records);
    ASSERT_EQ(err, 0);
    Bytes plain = SaveRecords(without, row.version);
    // Started after both saves, so only reports from counting and loading are turned into failures
    // below.
    DebugCapture capture;
    EXPECT_EQ(CountedSize(with, row.version), static_cast<int32_t>(bytes.size()));
    // The growth one user datum adds: the variant's flattened size minus that of no variant. The
    // byte check that follows expects exactly this, so a refnum without user data still pays the
    // no-variant size when the version carries user data.
    uint32_t extra = VxVariantGetFlattenedSize(seven.v, row.version) - VxVariantGetFlattenedSize(nullptr, row.version);
    EXPECT_EQ(bytes.size() - plain.size(), row.carried ? extra : 0u);
    // A sentinel byte after the records; the offset check shows the reader stops exactly before
    // it.
    bytes.push_back(0xA5);
    uint32_t used = 0;
    TDR back = Load(bytes, row.version, records, FakeContext(3), &used);
    for (auto const &t : capture.Texts(2)) ADD_FAILURE() << t;
    for (auto const &t : capture.Texts(3)) ADD_FAILURE() << t;
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(used, bytes.size() - 1);
    TDRRCRefnum rc(back.GetImp(), 1);
    ASSERT_FALSE(rc.IsNull());
    // 7 when the version carries user data, -1 (none) when it drops it.
    EXPECT_EQ(IntOf(rc.GetUserData()), row.carried ? 7 : -1);
    // The reader's context is taken whatever the version.
    EXPECT_EQ(rc.GetContext(), FakeContext(3));
  }
}

TEST(RCRefnumRecords, ContextAndUserDataMakeDistinctTypes) {
  // a, b and d get the same variant and c a different value, so only the value, the context or the
  // absence of user data sets them apart.
  Owned one(1), two(2);
  TDWRCRefnum a = NewRC(one.v), b = NewRC(one.v), c = NewRC(two.v), d = NewRC(one.v), e = NewRC();
  // Only d gets a context, after construction and before check-in, so d differs from a in nothing
  // but the context.
  d.GetImp()->SetContext(FakeContext(5));
  TDRRCRefnum ra = a.CheckIn(), rb = b.CheckIn(), rc = c.CheckIn(), rd = d.CheckIn(), re = e.CheckIn();
  EXPECT_EQ(ra.GetImpRaw(), rb.GetImpRaw()) << "equal refnums are shared";
  EXPECT_NE(ra.GetImpRaw(), rc.GetImpRaw());
  EXPECT_NE(ra.GetImpRaw(), rd.GetImpRaw());
  EXPECT_NE(ra.GetImpRaw(), re.GetImpRaw());
  // The context enters the hash as well as the equality test.
  EXPECT_NE(ra.GetImpRaw()->GetHashValue(), rd.GetImpRaw()->GetHashValue());
  EXPECT_EQ(rd.GetContext(), FakeContext(5)) << "check-in keeps the context";
  EXPECT_EQ(IntOf(rc.GetUserData()), 2) << "check-in keeps a copy of the user data";
  // The checked-in refnum holds its own variant, not writable c's; the ternary keeps RC from
  // downcasting an imp that is not an RC refnum.
  EXPECT_NE(rc.GetUserData(), c.GetImp()->IsRCRefnum() ? RC(c)->GetUserData() : nullptr);
  // A check-out is a private copy that carries both along.
  TDWRCRefnum out = rd.CheckOut();
  EXPECT_EQ(out.GetContext(), FakeContext(5));
  VxVariant *copy = nullptr;
  EXPECT_EQ(out.GetUserDataCopy(&copy), 0);
  EXPECT_EQ(IntOf(copy), 1);
  // GetUserDataCopy hands out a variant the caller must destroy.
  VxVariantDestroy(copy);
}

// ---- user data beside a tag ---------------------------------------------------------------

TEST(RCRefnumUserData, ATagTakesTheUserData) {
  Owned five(5), six(6);
  TDWRCRefnum w = NewTagRC();
  // User data set before any tag lives in the refnum itself.
  ASSERT_EQ(w.SetUserData(five.v), 0);
  DebugCapture capture;
  // Attaching a tag moves the refnum's user data into the tag; from then on the writable refnum's
  // own GetUserData answers null and reports at level 3, as the next two checks expect.
  ASSERT_EQ(w.SetTagTD(TDWTagBase(TDWTag().GetImp(), 1)), 0);
  EXPECT_EQ(RC(w)->GetUserData(), nullptr) << "a writable tag answers none";
  EXPECT_TRUE(capture.Contains(3, "TDRCRefnumImp::GetUserData called with writable TD"));
  TDRRCRefnum r = w.CheckIn();
  EXPECT_EQ(IntOf(r.GetUserData()), 5) << "moved into the tag";
  EXPECT_EQ(IntOf(r.GetTagTD().GetUserData()), 5);
  VxVariant *copy = nullptr;
  EXPECT_EQ(r.GetUserDataCopy(&copy), 0);
  EXPECT_EQ(IntOf(copy), 5);
  VxVariantDestroy(copy);

  // Setting user data now changes the tag's; the shared refnum stays.
  TDWRCRefnum again = r.CheckOut();
  ASSERT_EQ(again.SetUserData(six.v), 0);
  EXPECT_EQ(IntOf(again.CheckIn().GetUserData()), 6);
  EXPECT_EQ(IntOf(r.GetUserData()), 5);

  // A tag that has user data keeps it; the refnum's own is dropped.
  TDWTag tagged;
  ASSERT_EQ(tagged.SetUserData(six.v), 0);
  // Here both the tag and the refnum carry user data before they meet: the tag's 6 wins, and a
  // level-3 report warns that the refnum's 5 is dropped.
  TDWRCRefnum both = NewTagRC();
  ASSERT_EQ(both.SetUserData(five.v), 0);
  ASSERT_EQ(both.SetTagTD(TDWTagBase(tagged.GetImp(), 1)), 0);
  EXPECT_TRUE(capture.Contains(3, "User Data on OMId's TagTD will supercede Refnum's local User Data!"));
  EXPECT_EQ(IntOf(both.CheckIn().GetUserData()), 6);

  // A refnum made around a shared OMId leaves that OMId as it was.
  TDRIOOMId shared(14, kVisa);
  TDWRCRefnum aroundShared(TDImpPtr(new TestRCImp<1>(shared.OMIdGetImpForInternalUseOnly())), 1);
  ASSERT_EQ(aroundShared.SetTagTD(TDWTagBase(TDWTag().GetImp(), 1)), 0);
  ASSERT_EQ(aroundShared.SetUserData(five.v), 0);
  EXPECT_TRUE(shared.GetTagTD().IsNull()) << "the shared OMId holds no tag";
  EXPECT_FALSE(aroundShared.GetOMId().GetTagTD().IsNull());
  EXPECT_EQ(IntOf(aroundShared.CheckIn().GetUserData()), 5);

  // Removing the tag leaves no user data behind.
  both.RemoveTagTD();
  EXPECT_TRUE(both.GetTagTD().IsNull());
  EXPECT_EQ(both.CheckIn().GetUserData(), nullptr);
}

TEST(RCRefnumUserData, RefusalsAndNullHandles) {
  Owned five(5);
  TDWRCRefnum notTag = NewRC();
  // 42 is the refusal for a refnum whose IsRefnumTag answers 0 and, on the next line, for a null
  // tag.
  EXPECT_EQ(notTag.SetTagTD(TDWTagBase(TDWTag().GetImp(), 1)), 42) << "only refnum tags take a tag";
  EXPECT_EQ(NewTagRC().SetTagTD(TDWTagBase()), 42);

  // Null handles, and a refnum that is not an RC refnum gives one.
  EXPECT_TRUE(TDRRCRefnum(TDRCallbackRefnum().GetImp(), 1).IsNull());
  TDRRCRefnum r;
  TDWRCRefnum w;
  // out starts at a non-null sentinel so the checks can see the null handle clear it rather than
  // leave it as it was.
  VxVariant *sentinel = five.v;
  VxVariant *out = sentinel;
  // Null handles answer 1 from GetUserDataCopy and SetUserData, null from the getters and 42 from
  // SetTagTD; RemoveTagTD on a null handle only has to return.
  EXPECT_EQ(r.GetUserDataCopy(&out), 1);
  EXPECT_EQ(out, nullptr);
  out = sentinel;
  EXPECT_EQ(w.GetUserDataCopy(&out), 1) << "the writable form answers as the read form";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w.SetUserData(five.v), 1);
  EXPECT_EQ(r.GetUserData(), nullptr);
  EXPECT_TRUE(r.GetTagTD().IsNull());
  EXPECT_TRUE(r.GetOMId().IsNullOMId());
  EXPECT_EQ(w.SetTagTD(TDWTagBase(TDWTag().GetImp(), 1)), 42);
  w.RemoveTagTD();

  // Setting null user data empties it.
  TDWRCRefnum x = NewRC(five.v);
  // Null user data clears what NewRC set rather than being refused.
  ASSERT_EQ(x.SetUserData(nullptr), 0);
  EXPECT_EQ(x.CheckIn().GetUserData(), nullptr);
}

// The host's printer of variants: records the prefix and the value printed.
std::vector<std::pair<std::string, int32_t>> gPrinted;
// Host printer for SetPrintDebugVariantProc: records each prefix with IntOf of the variant, so a
// null variant would show as -1.
void RecordPrint(unsigned char const *prefix, VxVariant *var) {
  gPrinted.emplace_back(reinterpret_cast<char const *>(prefix), IntOf(var));
}

TEST(RCRefnumUserData, DebugPrintHandsTheUserDataToTheHostsPrinter) {
  Owned five(5);
  TDRRCRefnum r = NewRC(five.v).CheckIn();
  // Installed just around the one print and removed right after, so later tests run without it.
  SetPrintDebugVariantProc(&RecordPrint);
  DebugCapture capture;
  r.GetImpRaw()->PrintDebugStr(reinterpret_cast<unsigned char const *>("q"));
  SetPrintDebugVariantProc(nullptr);
  EXPECT_TRUE(capture.Contains(0, "quser data = "));
  using Printed = std::vector<std::pair<std::string, int32_t>>;
  // The library prints the prefix and label itself, then hands the same prefix and the user data
  // to the printer exactly once.
  EXPECT_EQ(gPrinted, (Printed{{"q", 5}}));
}

// ---- comparison ---------------------------------------------------------------------------

struct ComparisonCall {
  // What RecordingComparison saw on its last call and what it should answer; every row resets it
  // to these defaults.
  int calls = 0;
  int32_t answer = 0;
  int status = 0;
  VxVariant *u1 = nullptr, *u2 = nullptr;
  VXContext const *c1 = nullptr, *c2 = nullptr;
  uint16_t kind = 0;
} gCompare;

// Stands in for the host comparison: counts calls, records both user data, both contexts and the
// OMId's object type, and returns the row's answer and status.
int32_t RecordingComparison(TDROMId omid, VxVariant *u1, VxVariant *u2, VXContext const *c1, VXContext const *c2,
                            int *status) {
  ++gCompare.calls;
  gCompare.u1 = u1;
  gCompare.u2 = u2;
  gCompare.c1 = c1;
  gCompare.c2 = c2;
  gCompare.kind = omid.GetObjectType();
  *status = gCompare.status;
  return gCompare.answer;
}

TEST(RCRefnumCompare, UserDataThroughTheHost) {
  // oneAsDouble holds 1.0 of GetfD's type, to show that an equal number of another type still
  // counts as different user data.
  Owned one(1), two(2), oneAsDouble;
  oneAsDouble.SetDouble(1.0);
  TDRRCRefnum a = NewRC(one.v).CheckIn(), a2 = NewRC(one.v).CheckIn(), b = NewRC(two.v).CheckIn();
  TDRRCRefnum none = NewRC().CheckIn(), dbl = NewRC(oneAsDouble.v).CheckIn();
  {
    DebugCapture capture;
    // Clears any comparison function an earlier test left; the capture swallows the replacement
    // report.
    TDRRCRefnum::SetComparisonFunc(nullptr);
  }
  struct Row {
    char const *what;
    TDRRCRefnum const *x, *y;
    int32_t flags;
    bool installed;
    int32_t answer, status;
    int32_t expected;
    int calls;
  };
  // Reading the table: equal user data, or none on both sides, compares 0 without calling the
  // host; with flags 1 any difference gives 0x10, also without a call; with flags 0 a difference
  // goes to the host, giving 0x100 when no function is installed or it answers nonzero (5), and
  // otherwise the status it set (0x20, or 0x22 with flags 0x40000).
  Row const rows[] = {
      {"equal, flags 0", &a, &a2, 0, true, 0, 0x20, 0, 0},
      {"equal, flags 1", &a, &a2, 1, true, 0, 0x20, 0, 0},
      {"one side none, flags 1", &a, &none, 1, true, 0, 0, 0x10, 0},
      {"differ, flags 1", &a, &b, 1, true, 0, 0, 0x10, 0},
      {"equal value, other type, flags 1", &a, &dbl, 1, true, 0, 0, 0x10, 0},
      {"differ, no function", &a, &b, 0, false, 0, 0, 0x100, 0},
      {"differ, function fails", &a, &b, 0, true, 5, 0, 0x100, 1},
      {"differ, status passed on", &a, &b, 0, true, 0, 0x20, 0x20, 1},
      {"differ, bit 2 dropped only for FPGA", &a, &b, 0x40000, true, 0, 0x22, 0x22, 1},
      {"neither has user data", &none, &none, 0, true, 0, 0x20, 0, 0},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    // Reset per row so the call count and captured arguments belong to this row alone.
    gCompare = ComparisonCall{};
    gCompare.answer = row.answer;
    gCompare.status = row.status;
    {
      DebugCapture quiet;
      // Replacing the function is reported; those reports are not what this loop checks, so they
      // are captured away.
      TDRRCRefnum::SetComparisonFunc(row.installed ? RecordingComparison : nullptr);
    }
    EXPECT_EQ(row.x->GetImpRaw()->CmpTD(row.y->GetImpRaw(), row.flags, 0), row.expected);
    EXPECT_EQ(gCompare.calls, row.calls);
  }
  // The host sees this side first.
  gCompare = ComparisonCall{};
  // The last row left RecordingComparison installed. Comparing a (1) with b (2) shows the host
  // receives this side's user data first and the OMId's kind 14.
  TDRRCRefnum::SetComparisonFunc(RecordingComparison);
  a.GetImpRaw()->CmpTD(b.GetImpRaw(), 0, 0);
  EXPECT_EQ(IntOf(gCompare.u1), 1);
  EXPECT_EQ(IntOf(gCompare.u2), 2);
  EXPECT_EQ(gCompare.kind, 14);
  DebugCapture capture;
  // Setting the same function again reports nothing; only the switch to null that follows counts
  // as a redefinition.
  TDRRCRefnum::SetComparisonFunc(RecordingComparison);
  EXPECT_TRUE(capture.Texts(3).empty()) << "the same function again is not a replacement";
  TDRRCRefnum::SetComparisonFunc(nullptr);
  EXPECT_TRUE(capture.Contains(3, "Redefining comparison function in TDRRCRefnum::SetComparisonFunc"));
}

// ---- the datum ----------------------------------------------------------------------------

TEST(RCRefnumData, ZeroWordsOfTheDatumsWidth) {
  TDRRCRefnum r = NewRC().CheckIn();
  TDImp const *imp = r.GetImpRaw();
  // One datum of this refnum is one 32-bit word.
  EXPECT_EQ(imp->DataSizeCore(nullptr), 4);
  uint32_t values[3] = {0x11111111u, 0x22222222u, 0x33333333u};
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t error = 0;
    // WriteData ignores the values passed in: three words in give twelve zero bytes, four per
    // word.
    EXPECT_EQ(imp->WriteData(&w, values, 3, &error), 12);
  }
  Bytes bytes = vantrix_test::TakeBytes(buf);
  EXPECT_EQ(bytes, Bytes(12, 0));
  // Sentinel after the data; the offset check shows it stays unread.
  bytes.push_back(0xA5);
  unsigned char data[16];
  // The 0x77 fill shows which bytes ReadData touched: the first 12 become zero and byte 12 must
  // keep its fill.
  std::memset(data, 0x77, sizeof data);
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader reader(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  // Preset to 9 to show that a successful ReadData leaves the error word alone.
  int32_t error = 9;
  EXPECT_EQ(imp->ReadData(&reader, data, 3, &error), 12);
  EXPECT_EQ(error, 9) << "the error word is not touched";
  EXPECT_EQ(std::vector<unsigned char>(data, data + 12), std::vector<unsigned char>(12, 0));
  EXPECT_EQ(data[12], 0x77) << "nothing past the three words";
  EXPECT_EQ(in.GetOffset(), 12u);
  // A copy moves one 32-bit word and nothing beyond it.
  uint64_t from = 0x1111111122222222ull, to = ~0ull;
  EXPECT_EQ(imp->CopyData(&from, &to, 0, nullptr), 0);
  EXPECT_EQ(to >> 32, 0xFFFFFFFFull);
}

// ---- host procedures ---------------------------------------------------------------------

struct ProcRecord {
  // Shared by the three procedures: the answers and outputs a row wants them to give, and what the
  // last call saw. type is both GetProc's output and where SetProc stores the type it was handed.
  int calls = 0;
  int32_t answer = 0;
  int32_t has = 0;
  bool replace = false;
  int32_t newValue = 0;
  TDR type;
  VxVariant const *seen = nullptr;
  int32_t seenValue = -1;
  VXContext const *context = nullptr;
  uint16_t kind = 0;
} gProc;

// Counts the call, records what it was given and hands gProc.type back as the embedded type; its
// return value is passed on by the library as the call's answer.
int32_t GetProc(TDROMId const &omid, VxVariant const *userData, VXContext const *context, TDR *type) {
  ++gProc.calls;
  gProc.seen = userData;
  gProc.seenValue = IntOf(userData);
  gProc.context = context;
  gProc.kind = omid.GetObjectType();
  *type = gProc.type;
  return gProc.answer;
}

// Records only the value of the user data; *has is written on every call, so whatever the caller
// sees for a nonzero answer comes from the library.
int32_t HasProc(TDROMId const &, VxVariant const *userData, VXContext const *, int32_t *has) {
  ++gProc.calls;
  gProc.seenValue = IntOf(userData);
  *has = gProc.has;
  return gProc.answer;
}

// Gets the user data by address so it can change the variant in place or swap in a new one;
// gProc.newValue is what either way stores.
int32_t SetProc(TDROMId const &, VxVariant **userData, VXContext const *, TDW type) {
  ++gProc.calls;
  gProc.seenValue = IntOf(*userData);
  gProc.type = TDR(type.GetImp(), 1);
  if (gProc.replace) {
    // Replaced, not freed: the library frees the one it gave.
    *userData = VxVariant::Create();
    EXPECT_EQ((*userData)->SetContents(&gProc.newValue, GetiL(), 1, 0, 0, 0, 0, nullptr), mgNoErr);
  } else if (*userData) {
    EXPECT_EQ((*userData)->SetContents(&gProc.newValue, GetiL(), 1, 0, 0, 0, 0, nullptr), mgNoErr);
  }
  return gProc.answer;
}

class ProcScope {
 public:
  // Installs all three procedures for the scope's life and removes them on exit, so later tests
  // start without them.
  ProcScope() { Install(GetProc, HasProc, SetProc); }
  ~ProcScope() { Install(nullptr, nullptr, nullptr); }
  static void Install(TDGetEmbeddedDataTypeProc g, TDHasEmbeddedDataTypeProc h, TDSetEmbeddedDataTypeProc s) {
    // A change of procedure is reported; the capture keeps those reports out.
    DebugCapture quiet;
    TDWRCRefnum::SetGetEmbeddedDataTypeFunc(g);
    TDWRCRefnum::SetHasEmbeddedDataTypeFunc(h);
    TDWRCRefnum::SetSetEmbeddedDataTypeFunc(s);
  }
};

TEST(RCRefnumProcedures, WithoutProcedures) {
  Owned three(3);
  TDWRCRefnum w = NewRC(three.v);
  TDRRCRefnum r = w.CheckIn();
  DebugCapture capture;
  // out starts as GetiL so the check can see GetEmbeddedDataType clear it when no procedure is
  // set.
  TDR out = GetiL();
  EXPECT_EQ(r.GetEmbeddedDataType(&out), 42);
  EXPECT_TRUE(out.IsNull());
  EXPECT_TRUE(capture.Contains(3, "TDRCRefnumImp::GetEmbeddedDataType proc not set!"));
  // Preset to 77: without a procedure the call answers 0 yet never writes the output.
  int32_t has = 77;
  EXPECT_EQ(r.HasEmbeddedDataType(&has), 0);
  EXPECT_EQ(has, 77) << "callers preset it";
  EXPECT_TRUE(capture.Contains(3, "TDRCRefnumImp::HasEmbeddedDataType proc not set!"));
  // The refused set leaves the user data as it was, as the last check of this block shows.
  EXPECT_EQ(w.SetEmbeddedDataType(GetiL().CheckOut()), 42);
  EXPECT_TRUE(capture.Contains(3, "TDRCRefnumImp::SetEmbeddedDataType proc not set!"));
  EXPECT_EQ(IntOf(w.CheckIn().GetUserData()), 3);

  // Null handles answer 1 with or without procedures.
  ProcScope procs;
  TDRRCRefnum nr;
  TDWRCRefnum nw;
  out = GetiL();
  EXPECT_EQ(nr.GetEmbeddedDataType(&out), 1);
  EXPECT_TRUE(out.IsNull());
  has = 77;
  EXPECT_EQ(nr.HasEmbeddedDataType(&has), 1);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(nw.SetEmbeddedDataType(GetiL().CheckOut()), 1);
  EXPECT_EQ(gProc.calls, 0);

  // The call functions without a function clear their output.
  int status = 9;
  // Neither the widen nor the user-data-error function is installed here; status starts at 9 and
  // text at a non-null sentinel, so the checks see both cleared alongside the answer 1.
  EXPECT_EQ(TDCallRCRefnumWidenFunc(TDROMId(), nullptr, nullptr, nullptr, nullptr, nullptr, &status), 1);
  EXPECT_EQ(status, 0);
  // Any non-null pointer serves as the sentinel; it is only compared with nullptr afterwards.
  LStr **text = reinterpret_cast<LStr **>(&status);
  EXPECT_EQ(TDCallRCRefnumGetUserDataErrorFunc(TDROMId(), nullptr, nullptr, nullptr, nullptr, &text), 1);
  EXPECT_EQ(text, nullptr);
  // With the output pointer itself null the call still answers 1 and reports at level 3.
  EXPECT_EQ(TDCallRCRefnumWidenFunc(TDROMId(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(capture.Contains(3, "status in TDCallRCRefnumWidenFunc cannot be NULL"));
  EXPECT_EQ(TDCallRCRefnumGetUserDataErrorFunc(TDROMId(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(capture.Contains(3, "errStr in TDCallRCRefnumGetUserDataErrorFunc cannot be NULL"));
}

TEST(RCRefnumProcedures, GetAndHasPassTheRefnumAlong) {
  ProcScope procs;
  Owned three(3);
  TDWRCRefnum w = NewRC(three.v);
  // Context 7 and user data 3 let every row check that the procedures receive this refnum's own
  // values.
  w.GetImp()->SetContext(FakeContext(7));
  TDRRCRefnum r = w.CheckIn();
  struct Row {
    int32_t answer;
    bool giveType;
    int32_t expected;
    bool typeOut;
  };
  // Answer 0 with a type gives the type; answer 5 gives 5 and a null type even though the
  // procedure set one; answer 0 with no type gives a null type.
  Row const rows[] = {{0, true, 0, true}, {5, true, 5, false}, {0, false, 0, false}};
  for (Row const &row : rows) {
    gProc = ProcRecord{};
    gProc.answer = row.answer;
    // Without giveType gProc.type stays the null TDR from the reset.
    if (row.giveType) gProc.type = GetiL();
    TDR rOut;
    EXPECT_EQ(r.GetEmbeddedDataType(&rOut), row.expected);
    EXPECT_EQ(rOut.IsNull(), !row.typeOut);
    if (row.typeOut) {
      EXPECT_EQ(rOut.GetImpRaw(), GetiL().GetImpRaw()) << "held as the procedure gave it";
    }
    TDW wOut;
    // The writable handle's form of the call gives the same answer, but a non-null type comes back
    // as a writable private copy.
    EXPECT_EQ(r.CheckOut().GetEmbeddedDataType(&wOut), row.expected);
    EXPECT_EQ(wOut.IsNull(), !row.typeOut) << "an empty answer gives the null TD";
    if (row.typeOut) {
      EXPECT_FALSE(wOut.GetImpRaw()->IsReadOnlyTD()) << "a private writable copy";
    }
    EXPECT_EQ(gProc.seenValue, 3);
    EXPECT_EQ(gProc.context, FakeContext(7));
    EXPECT_EQ(gProc.kind, 14);
  }
  struct HasRow {
    int32_t answer, has, expected, hasOut;
  };
  // has starts at 55 each time: with answer 0 the procedure's has comes through, while answer 6
  // comes back with has set to 0.
  for (HasRow const &row : {HasRow{0, 1, 0, 1}, HasRow{0, 0, 0, 0}, HasRow{6, 1, 6, 0}}) {
    gProc = ProcRecord{};
    gProc.answer = row.answer;
    gProc.has = row.has;
    int32_t has = 55;
    EXPECT_EQ(r.HasEmbeddedDataType(&has), row.expected);
    EXPECT_EQ(has, row.hasOut);
  }
}

TEST(RCRefnumProcedures, SetStoresWhatTheProcedureLeft) {
  ProcScope procs;
  Owned three(3);
  struct Row {
    char const *what;
    bool tagged, replace;
    int32_t answer, expected, userData;
  };
  // newValue is 9 and the user data starts at 3. The refused rows keep 3 even when the procedure
  // changed its variant in place or swapped in a new one, so a refusal leaves the stored user data
  // as it was.
  Row const rows[] = {
      {"changed in place", false, false, 0, 0, 9},
      {"replaced", false, true, 0, 0, 9},
      {"refused", false, false, 4, 4, 3},
      {"replaced then refused", false, true, 4, 4, 3},
      {"in the tag", true, true, 0, 0, 9},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    gProc = ProcRecord{};
    gProc.replace = row.replace;
    gProc.answer = row.answer;
    gProc.newValue = 9;
    // Tagged rows attach the tag after the user data, so the user data lives in the tag and the
    // set must change the tag's.
    TDWRCRefnum w = row.tagged ? NewTagRC() : NewRC();
    ASSERT_EQ(w.SetUserData(three.v), 0);
    if (row.tagged) {
      ASSERT_EQ(w.SetTagTD(TDWTagBase(TDWTag().GetImp(), 1)), 0);
    }
    EXPECT_EQ(w.SetEmbeddedDataType(GetfD().CheckOut()), row.expected);
    EXPECT_EQ(gProc.seenValue, 3) << "the procedure starts from the user data";
    // The type handed to SetProc must compare equal to GetfD.
    EXPECT_EQ(gProc.type.CmpTD(GetfD(), 0), 0);
    TDRRCRefnum r = w.CheckIn();
    EXPECT_EQ(IntOf(r.GetUserData()), row.userData);
    if (row.tagged) {
      EXPECT_EQ(IntOf(r.GetTagTD().GetUserData()), row.userData);
    }
  }
}

// Fixed answers, 8 and status 3, so a call through TDCallRCRefnumWidenFunc can be recognised.
int32_t Widen(TDROMId, VxVariant *, VxVariant *, VXContext const *, VXContext const *, VxVariant *, int *status) {
  *status = 3;
  return 8;
}

// An installable user-data error function that only clears the text output.
int32_t UserDataError(TDROMId, VxVariant *, VxVariant *, VXContext const *, VXContext const *, LStr ***text) {
  *text = nullptr;
  return 0;
}

TEST(RCRefnumProcedures, ReplacingAProcedureIsReported) {
  struct Row {
    void (*install)(bool second);
    char const *message;
  };
  // install(false) sets a real function and install(true) sets null; the lambdas capture nothing,
  // so they convert to the plain function pointer Row holds.
  Row const rows[] = {
      {[](bool s) { TDWRCRefnum::SetGetEmbeddedDataTypeFunc(s ? nullptr : GetProc); },
       "Reassigning M_GetEmbeddedDataTypeProc"},
      {[](bool s) { TDWRCRefnum::SetHasEmbeddedDataTypeFunc(s ? nullptr : HasProc); },
       "Reassigning M_HasEmbeddedDataTypeProc"},
      {[](bool s) { TDWRCRefnum::SetSetEmbeddedDataTypeFunc(s ? nullptr : SetProc); },
       "Reassigning M_SetEmbeddedDataTypeProc"},
      {[](bool s) { TDRRCRefnum::SetWidenFunc(s ? nullptr : Widen); },
       "Redefining widen function in TDRRCRefnum::SetWidenFunc"},
      {[](bool s) { TDRRCRefnum::SetGetUserDataErrorFunc(s ? nullptr : UserDataError); },
       "Redefining user data error function in TDRRCRefnum::SetGetUserDataErrorFunc"},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.message);
    DebugCapture capture;
    // Two identical installs in a row: the first fills an empty slot, the second repeats the same
    // function, and neither may report.
    row.install(false);
    row.install(false);
    EXPECT_TRUE(capture.Texts(3).empty()) << "first install and the same again report nothing";
    row.install(true);
    EXPECT_TRUE(capture.Contains(3, row.message));
    size_t reports = capture.Texts(3).size();
    // Null has already replaced the function, so setting null again adds no report.
    row.install(true);
    EXPECT_EQ(capture.Texts(3).size(), reports) << "null into an empty slot";
  }
  // An installed widen function answers through the call function.
  TDRRCRefnum::SetWidenFunc(Widen);
  int status = 0;
  EXPECT_EQ(TDCallRCRefnumWidenFunc(TDROMId(), nullptr, nullptr, nullptr, nullptr, nullptr, &status), 8);
  EXPECT_EQ(status, 3);
  DebugCapture quiet;
  // Removed quietly so later tests see no widen function.
  TDRRCRefnum::SetWidenFunc(nullptr);
}

}  // namespace
