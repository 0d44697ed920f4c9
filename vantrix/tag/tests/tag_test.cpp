// Tag descriptors: tag types, user data and class across the record's
// version gates, the tag-type rule, comparison with the host's procedure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/variant/VxVariant.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Casts a length-prefixed class string, whose first byte is the count, to the unsigned bytes the
// tag constructors take. A null pointer passes through as null, which the class cases below use
// for a tag with no class.
unsigned char const *P(char const *pascal) { return reinterpret_cast<unsigned char const *>(pascal); }

// Writes td on its own with a big-endian writer at the given version. The writer lives in an inner
// scope, so it is gone before the bytes are taken from the buffer. The save-table index that
// FlattenTDForSaving returns is discarded.
Bytes Record(TD const &td, uint32_t version) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 0;
    EXPECT_EQ(FlattenTDForSaving(td, &w, &index), 0);
  }
  return vantrix_test::TakeBytes(buf);
}

// Flattens td into a handle through a PersistTDData of the given version, then reads it back from
// that handle. The handle is disposed only after the read. A failed step is recorded by EXPECT_EQ,
// and whatever `back` holds is still returned.
TDR TagRoundTrip(TDR const &td, uint32_t version) {
  PersistTDData persist(version);
  UHandle h = nullptr;
  EXPECT_EQ(FlattenOneType(&persist, td, &h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  DSDisposeHandle(h);
  return back;
}

// A variant with one Int32 value.
struct Data {
  // Data owns the variant: it is created with the object and destroyed in ~Data.
  VxVariant *v = VxVariant::Create();
  // Stores one value typed by GetiL (count 1); the test fails here if SetContents does not answer
  // mgNoErr.
  explicit Data(int32_t n) { EXPECT_EQ(v->SetContents(&n, GetiL(), 1, 0, 0, 0, 0, nullptr), mgNoErr); }
  ~Data() { VxVariantDestroy(v); }
};

TEST(Tag, RecordsAcrossTheVersionGates) {
  // The later two cases differ from the first by a word equal to their own version followed by
  // these bytes. The first case's record has neither.
  std::string emptyVariant = " 00000001 0004 0000 0001 0000 00000000";
  struct Case {
    uint32_t version;
    std::string hex;
  } cases[] = {
      {0x08300000u, "000a 0037 ffffffff 0003"},
      {0x08208003u, "001e 0037 ffffffff 0003 08208003" + emptyVariant},
      {0x08502031u, "001e 0037 ffffffff 0003 08502031" + emptyVariant},
  };
  // Tag type 3 with no user data. Every version must produce the expected bytes and read back
  // equal.
  TDRTag tag(3, nullptr);
  for (auto const &c : cases) {
    SCOPED_TRACE(c.version);
    // Compares the whole record, so any change in field order or width for a version shows up
    // here.
    EXPECT_EQ(Record(tag, c.version), FromHex(c.hex));
    EXPECT_EQ(TagRoundTrip(tag, c.version), tag);
  }
  // The class field keeps an even size.
  struct ClassCase {
    // The expected last bytes of the record. The class field ends a user-defined tag's record at
    // 0x08300000.
    char const *tagClass;
    std::string field;
  } classes[] = {{"\x02" "ab", "02 6162 00"}, {"\x03" "abc", "03 616263"}, {nullptr, "00 00"}};
  for (auto const &c : classes) {
    // A null class builds a tag with no class.
    TDRUserDefinedTag user(P(c.tagClass));
    Bytes record = Record(user, 0x08300000u);
    Bytes field = FromHex(c.field);
    ASSERT_GE(record.size(), field.size());
    // Compares only the record's tail of field.size() bytes. Worked: "\x02ab" is 3 bytes, so one
    // zero pads it to 4. "\x03abc" is already 4 bytes and gets no pad. No class writes a zero
    // count plus one pad byte.
    EXPECT_EQ(Bytes(record.end() - static_cast<long>(field.size()), record.end()), field);
    EXPECT_EQ(TagRoundTrip(user, 0x08300000u), user);
    EXPECT_EQ(TagRoundTrip(user, kHostVersion), user);
  }
  // User data travels with the record and takes part in identity.
  Data five(5), six(6);
  // A writable tag. SetUserData answers 0 when it takes the variant.
  TDWTag withData(4, nullptr);
  ASSERT_EQ(withData.SetUserData(five.v), 0);
  // CheckIn yields the shared read descriptor, which carries the user data.
  TDRTagBase shared = withData.CheckIn();
  // The same tag type without user data is a different descriptor, so user data is part of
  // identity.
  EXPECT_NE(shared, TDRTagBase(TDRTag(4, nullptr).GetImp(), 1));
  TDR back = TagRoundTrip(shared, kHostVersion);
  EXPECT_EQ(back, shared);
  // The user data read back at the host version matches five according to VxVariantIsSameAs.
  EXPECT_TRUE(VxVariantIsSameAs(TDRTagBase(back.GetImp(), 1).GetUserData(), five.v));
  // The 0x08300000 record has no variant, so the read-back tag is the same as a plain tag 4 with
  // no data.
  EXPECT_EQ(TagRoundTrip(shared, 0x08300000u).GetImpRaw()->IsSameAs(*TDRTag(4, nullptr).GetImpRaw()), 1);
}

TEST(Tag, InvalidTagTypesInRecords) {
  struct Case {
    char const *hex;
    TagType type;
    bool replaced;
  } cases[] = {{"000a 0037 ffffffff 0300", 3, true}, {"000a 0037 ffffffff 0000", 0, false}};
  for (auto const &c : cases) {
    DebugCapture capture;
    // Wraps the tag record the way FlattenListOfTypes lays a list out. The leading word is the
    // patched save-table count (1). The tail is the list count 1 and index 0.
    Bytes record = FromHex(std::string("00000001 ") + c.hex + " 0001 0000");
    PersistTDData persist(0x08300000u);
    // UnFlattenOneType reads from a handle, so the bytes are copied into a new DS handle first.
    UHandle h = DSNewHandle(static_cast<uint32_t>(record.size()));
    std::memcpy(*h, record.data(), record.size());
    TDR back;
    EXPECT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
    DSDisposeHandle(h);
    // A stored 0x0300 (768) is replaced by 3 and reported at level 0. A stored 0 is kept. Both
    // cases report "invalid tag type:" at level 2.
    EXPECT_EQ(TDRTagBase(back.GetImp(), 1).GetTagType(), c.type);
    EXPECT_TRUE(capture.Contains(2, "invalid tag type:"));
    EXPECT_EQ(capture.Contains(0, "replacing invalid tag type:768 with:3"), c.replaced);
  }
}

TEST(Tag, TagTypeRuleAndAccessors) {
  TDWTag tag(3, nullptr);
  DebugCapture capture;
  // 5 is the user-defined number. The setter refuses it, reports at level 2 and keeps 3, while 4
  // is accepted.
  tag.SetTagType(5);
  EXPECT_EQ(tag.GetTagType(), 3);
  EXPECT_TRUE(capture.Contains(2, "Illegal SetTagType setting!"));
  tag.SetTagType(4);
  EXPECT_EQ(tag.GetTagType(), 4);
  // A default descriptor answers tag type 0.
  EXPECT_EQ(TDRTagBase().GetTagType(), 0);
  EXPECT_EQ(tag.GetUserData(), nullptr);
  // A default writable base refuses user data and answers 1.
  EXPECT_EQ(TDWTagBase().SetUserData(nullptr), 1);
  TDWUserDefinedTag user;
  EXPECT_EQ(user.HasTagClass(), 0);
  EXPECT_EQ(user.SetTagClassCStr(reinterpret_cast<unsigned char const *>("Klass")), 0);
  // GetTagClass returns count-prefixed bytes, so the first byte is skipped before comparing the 5
  // characters.
  EXPECT_EQ(std::string(reinterpret_cast<char const *>(user.GetTagClass()) + 1, 5), "Klass");
  EXPECT_TRUE(user.IsUserDefinedTag());
  EXPECT_TRUE(user.CheckIn().IsTag());
  // A plain tag made with the user-defined number keeps it through check-in.
  EXPECT_EQ(TDRTag(5, nullptr).GetTagType(), 5);
  // GetTagTD equals a plain tag of type 0 with no user data.
  EXPECT_EQ(GetTagTD(), TDRTag(0, nullptr));
}

// Shared between HostCompare and the comparison test: the call count, the status to report and the
// answer to return.
int gCalls = 0;
int gStatus = 0;
int32_t gAnswer = 0;
// Has the shape SetComparisonFunc takes. It reports gStatus through status and returns gAnswer.
int32_t HostCompare(TDRTagBase const &tag, VxVariant *, VxVariant *, VXContext *, VXContext *, int *status) {
  ++gCalls;
  EXPECT_TRUE(tag.GetImpRaw()->IsReadOnlyTD());  // marked for the call
  *status = gStatus;
  return gAnswer;
}

TEST(Tag, ComparisonAndTheHostsProcedure) {
  TDRTag one(1, nullptr), two(2, nullptr), three(3, nullptr);
  // Each pair pins the exact bits CmpTD answers for tags differing in type, kind, string length or
  // class.
  EXPECT_EQ(one.GetImpRaw()->CmpTD(two.GetImpRaw(), 0, 0), 0x10);
  EXPECT_EQ(one.GetImpRaw()->CmpTD(three.GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(one.GetImpRaw()->CmpTD(GetStringTD().GetImpRaw(), 0, 0), 2);
  EXPECT_EQ(one.GetImpRaw()->CmpTD(TDRSubString().GetImpRaw(), 0, 0), 0xA);
  EXPECT_EQ(one.GetImpRaw()->CmpTD(GetiL().GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(TDRTag(TDStringLen::Fixed(2), 1, nullptr).GetImpRaw()->CmpTD(one.GetImpRaw(), 0x2000, 0), 0x80008);
  EXPECT_EQ(TDRUserDefinedTag(P("\x01" "a")).GetImpRaw()->CmpTD(TDRUserDefinedTag(P("\x01" "b")).GetImpRaw(), 0, 0),
            0x100);

  Data five(5), six(6);
  TDWTag a(3, nullptr), b(3, nullptr);
  EXPECT_EQ(a.SetUserData(five.v), mgNoErr);
  EXPECT_EQ(b.SetUserData(six.v), mgNoErr);
  TDImp const *x = a.GetImpRaw();
  TDImp const *y = b.GetImpRaw();
  // With no procedure installed, differing user data give 0x10 whether the second argument is 1 or
  // 0.
  EXPECT_EQ(x->CmpTD(y, 1, 0), 0x10);
  // No procedure installed: differing user data are a difference.
  EXPECT_EQ(x->CmpTD(y, 0, 0), 0x10);
  TDRTagBase::SetComparisonFunc(&HostCompare);
  gAnswer = 0;
  gStatus = 0;
  // Once a procedure is installed, an answer of 0 with status 0 makes the tags compare equal.
  EXPECT_EQ(x->CmpTD(y, 0, 0), 0);
  gStatus = 0x20;
  // A nonzero status is passed through as the comparison result.
  EXPECT_EQ(x->CmpTD(y, 0, 0), 0x20);
  gAnswer = 1;
  // A nonzero answer counts as a difference, giving the same 0x10 as with no procedure.
  EXPECT_EQ(x->CmpTD(y, 0, 0), 0x10);
  // The procedure was called once per comparison made after it was installed.
  EXPECT_EQ(gCalls, 3);
  EXPECT_FALSE(x->IsReadOnlyTD());  // restored
  DebugCapture capture;
  // Clearing the procedure still counts as redefining it and is reported at level 3.
  TDRTagBase::SetComparisonFunc(nullptr);
  EXPECT_TRUE(capture.Contains(3, "Redefining comparison function in TDRTagBase::SetComparisonFunc"));
  int status = 0;
  // With nothing installed, the call answers 1 with or without a status pointer.
  EXPECT_EQ(TDCallTagBaseComparisonFunc(TDRTagBase(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(TDCallTagBaseComparisonFunc(TDRTagBase(), nullptr, nullptr, nullptr, nullptr, &status), 1);
}

// The host's printer of variants: records the prefix and the variant.
std::vector<std::pair<std::string, VxVariant const *>> gPrinted;
// Copies the prefix into a std::string and keeps the variant pointer as given.
void RecordPrint(unsigned char const *prefix, VxVariant *var) {
  gPrinted.emplace_back(reinterpret_cast<char const *>(prefix), var);
}

TEST(Tag, DebugPrintHandsTheUserDataToTheHostsPrinter) {
  Data five(5);
  TDWTag w(3, nullptr);
  ASSERT_EQ(w.SetUserData(five.v), 0);
  TDRTagBase tag = w.CheckIn();
  for (bool installed : {true, false}) {
    gPrinted.clear();
    SetPrintDebugVariantProc(installed ? &RecordPrint : nullptr);
    DebugCapture capture;
    tag.GetImpRaw()->PrintDebugStr(reinterpret_cast<unsigned char const *>("p"));
    SetPrintDebugVariantProc(nullptr);
    // The "user data = " line is written either way. The host printer is called only when one is
    // installed, with the prefix "p\t" and the tag's own variant.
    EXPECT_TRUE(capture.Contains(0, "p\tuser data = "));
    ASSERT_EQ(gPrinted.size(), installed ? 1u : 0u);
    if (installed) {
      EXPECT_EQ(gPrinted[0].first, "p\t");
      EXPECT_EQ(gPrinted[0].second, tag.GetUserData());
    }
  }
  // The printer is called for a variant as it is given.
  gPrinted.clear();
  SetPrintDebugVariantProc(&RecordPrint);
  PrintDebugVariant(reinterpret_cast<unsigned char const *>("x"), nullptr);
  SetPrintDebugVariantProc(nullptr);
  PrintDebugVariant(reinterpret_cast<unsigned char const *>("y"), five.v);
  ASSERT_EQ(gPrinted.size(), 1u);
  EXPECT_EQ(gPrinted[0].first, "x");
  EXPECT_EQ(gPrinted[0].second, nullptr);
}

}  // namespace
