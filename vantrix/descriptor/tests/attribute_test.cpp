// Name and typedef attributes: sharing, limits, hashes and flat forms.
#include <gtest/gtest.h>

#include <string>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// Appends each element at the current end, so the name keeps the listed order; a failed insert
// only fails the test and leaves that element out.
QualifiedName Q(std::initializer_list<const char *> elements) {
  QualifiedName q;
  for (const char *e : elements) EXPECT_EQ(q.Insert(e, q.NumElts()), mgNoErr);
  return q;
}

// Writes one attribute's saving form through a big-endian writer at the given version. The writer
// sits in an inner scope so it is destroyed, and any error it finished with is reported, before
// the buffer's bytes are taken.
template <class Attr>
Bytes Flatten(Attr const &attr, uint32_t version = kHostVersion) {
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    EXPECT_EQ(attr.FlattenForSaving(&w), 0);
  }
  return TakeBytes(buf);
}

// Two handles made from equal texts must point at one dictionary object, and the dictionary must
// grow by exactly one entry, which holds only if no earlier entry had this text.
TEST(NameAttribute, EqualTextsShareOneObjectAndLongNamesAreCut) {
  int32_t before = TheNameDictionary().NumEntries();
  TDRName a(U("signal")), b(U("signal"));
  EXPECT_EQ(a.GetImp().get(), b.GetImp().get());
  EXPECT_EQ(TheNameDictionary().NumEntries(), before + 1);
  // An empty text gives a null handle, yet a default handle still answers a Pascal string whose
  // length byte is 0.
  EXPECT_FALSE(TDRName(U("")));
  EXPECT_EQ(TDRName().GetNamePStr()[0], 0);  // an empty Pascal string, not NULL

  // A 300-character text is cut to the Pascal limit, so the length byte reads 255.
  std::string longName(300, 'n');
  TDNameImp name(U(longName.c_str()), 300);
  EXPECT_EQ(name.GetNamePStr()[0], 255);
}

// Each case pairs a text with its saved bytes and flat size. "abc" is a length byte plus three
// bytes, 4 in all. "ab" is 3 bytes plus one pad byte to reach 4. The empty name writes nothing and
// sizes 0.
TEST(NameAttribute, FlatFormPadsToEvenLength) {
  struct Case {
    const char *text;
    const char *hex;
    int32_t size;
  } const cases[] = {
      {"abc", "03616263", 4},
      {"ab", "02616200", 4},
      {"", "", 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.text);
    TDNameImp name(U(c.text), static_cast<uint32_t>(strlen(c.text)));
    Bytes bytes = Flatten(name);
    EXPECT_EQ(bytes, FromHex(c.hex));
    int32_t size = 0;
    EXPECT_EQ(name.GetFlatSizeForSaving(&size, nullptr, nullptr), mgNoErr);
    EXPECT_EQ(size, c.size);
    // The empty case has no bytes to read back, so its round trip is skipped.
    if (bytes.empty()) continue;
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Reads with the same version and byte order used to write; the round trip must consume every
    // byte, pad included.
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    TDNameImp back;
    EXPECT_EQ(back.UnflattenFromReader(&r), 0);
    EXPECT_TRUE(back.IsSameAs(&name));
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

// Equal qualified name and equal time stamp share one object; only the stamp differs between a and
// c (5 against 6), and that alone gives a second object.
TEST(TypedefAttribute, TimeStampAndNameMakeTheIdentity) {
  TDRTypedef a(Q({"lib", "ctl"}), 5), b(Q({"lib", "ctl"}), 5), c(Q({"lib", "ctl"}), 6);
  EXPECT_EQ(a.GetImp().get(), b.GetImp().get());
  EXPECT_NE(a.GetImp().get(), c.GetImp().get());
  // Elements + the sum of their text hashes + the time stamp.
  int32_t expected = 2 + GetCStrHashValue(U("lib")) + GetCStrHashValue(U("ctl")) + 5;
  EXPECT_EQ(a.GetImp()->GetHashValue(), expected);
  // A qualified name with no elements is kept, with zero elements, rather than refused.
  EXPECT_EQ(TDRTypedef(Q({}), 0).GetVIName().NumElts(), 0);
}

TEST(TypedefAttribute, FlatFormAndTheOldSingleNameForm) {
  TDTypedefImp t;
  EXPECT_EQ(t.SetVIName(Q({"a", "bc"})), mgNoErr);
  t.SetTimeStamp(0x01020304);
  Bytes bytes = Flatten(t);
  // The time stamp comes first as four bytes, then the element count as four bytes, then each
  // element as a length-prefixed text with no pad between them.
  EXPECT_EQ(bytes, FromHex("01020304 00000002 0161 026263"));
  int32_t size = 0;
  EXPECT_EQ(t.GetFlatSizeForSaving(&size, nullptr, nullptr), mgNoErr);
  EXPECT_EQ(size, 8 + 9);  // count 4, then 2 and 3 bytes of elements
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  TDTypedefImp back;
  EXPECT_EQ(back.UnflattenFromReader(&r), 0);
  EXPECT_TRUE(back.IsSameAs(&t));

  // Streams before the qualified-name form hold one Pascal string.
  Bytes old = FromHex("00000007 03786F79 00");
  MemInputBuf oldIn(old.data(), static_cast<uint32_t>(old.size()));
  // Read at this older version, the bytes give a one-element name and the stamp from the first
  // four bytes.
  VXDataReader oldReader(&oldIn, 0x08006015u, nullptr, BigEndianizer(), kReaderOptionsNone);
  TDTypedefImp single;
  EXPECT_EQ(single.UnflattenFromReader(&oldReader), 0);
  ASSERT_EQ(single.GetVIName().NumElts(), 1);
  EXPECT_EQ(single.GetVIName()[0], "xoy");
  EXPECT_EQ(single.GetTimeStamp(), 7);

  // A truncated stream changes nothing.
  Bytes cut = FromHex("00000009 00000003 0161");
  // The cut stream announces three elements but holds only one. The read fails with the
  // short-stream error, and the object keeps its earlier stamp 7 and element.
  MemInputBuf cutIn(cut.data(), static_cast<uint32_t>(cut.size()));
  VXDataReader cutReader(&cutIn, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  EXPECT_EQ(single.UnflattenFromReader(&cutReader), mgStreamShortErr);
  EXPECT_EQ(single.GetTimeStamp(), 7);
  EXPECT_EQ(single.GetVIName()[0], "xoy");
}

}  // namespace

namespace {

// The kind queries answer 1 or 0 as integers.
TEST(AttributeHandles, KindQueriesDefaultsAndDebugPrint) {
  TDRName name(reinterpret_cast<const unsigned char *>("label"));
  EXPECT_EQ(name.IsNameAttribute(), 1);
  EXPECT_EQ(name.IsTypedefAttribute(), 0);
  // A default typedef handle is not null: it refers to one shared empty typedef, the same object
  // every default handle gets.
  TDRTypedef emptyTypedef;  // a new empty typedef, checked in
  EXPECT_TRUE(emptyTypedef);
  EXPECT_EQ(emptyTypedef.IsTypedefAttribute(), 1);
  EXPECT_EQ(emptyTypedef.GetImp().get(), TDRTypedef().GetImp().get());
  TDWTypedef writable;
  EXPECT_TRUE(writable);
  EXPECT_EQ(writable.SetTimeStamp(4), 0);
  // Changing a writable handle and checking it in gives an object distinct from the shared empty
  // one.
  EXPECT_NE(writable.CheckIn().GetImp().get(), emptyTypedef.GetImp().get());
  // Setters on a writable handle with no object answer mgGenericErr and change nothing.
  EXPECT_EQ(TDWTypedef(TDTypedefImpPtr()).SetTimeStamp(1), mgGenericErr);
  EXPECT_EQ(TDWName().SetNamePStr(nullptr), mgGenericErr);

  // The capture collects the level-0 debug lines; a null name handle prints the generic attribute
  // header with NULL inside.
  DebugCapture capture;
  EXPECT_EQ(name.PrintDebugStr(), 0);
  EXPECT_EQ(TDRName().PrintDebugStr(), 0);
  EXPECT_EQ(capture.Texts(0), (std::vector<std::string>{"TDName {", "name = 'label'", "\t}", "TDAttribute {",
                                                         "\tNULL", "\t}"}));
}

}  // namespace
