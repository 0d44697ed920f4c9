// I/O, user-defined and IVI object ids: their parts byte by byte at the tag
// gate, reading back, sharing, order and the class comparisons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDIOOMId.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/tests/RefnumHosts.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

Bytes IOParts(TDOMIdImp const &omid, uint32_t version, MgErr *error, std::vector<TDR> const &saved = {},
            int32_t *counted = nullptr) {
  HandleOutputBuf buf;
  {
    // The writer lives only in this block, so it is gone before the buffer's bytes are taken at
    // the end.
    TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    for (TDR const &td : saved) EXPECT_EQ(w.AppendTDToSaveTable(td.GetImp(), nullptr), mgNoErr);
    MgErr sized = mgNoErr;
    if (counted) {
      *counted = 0;
      // The count starts at zero here, so afterwards it can be set against the number of bytes
      // flattened.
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

// Reads one OMId back from bytes whose first word gives its kind, so no kind is passed in. The
// loaded descriptors become the reader's load table, so a tag index in the bytes picks the
// descriptor at that position. *used reports the bytes consumed, which lets callers check that a
// read stops exactly where the written bytes end. A failed read answers a null pointer.
TDOMIdImpPtr IORead(Bytes const &bytes, uint32_t version, std::vector<TDR> const &loaded, uint32_t *used) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  for (TDR const &td : loaded) r.AppendTDToLoadTable(td.GetImp());
  TDOMIdImpPtr omid = ConstructEltOMId(&r);
  *used = in.GetOffset();
  return omid;
}

// Each row's hex is laid out as follows. It starts with a two-byte kind (000E for 14), a length
// byte and the name bytes. A zero pad follows when the length byte plus the name make an odd
// count. At versions with a tag part, a two-byte tag flag comes next, then a two-byte save-table
// index when the flag is 1. Worked: a 4-byte name gives 1+4=5 bytes, so one pad byte; a 5-byte
// name gives 6 and none; no name gives a zero length byte and a pad.
TEST(IOOMIdRecords, ClassNamePadAndTheTagGate) {
  TDWIOOMId tagged(14, U("Instr"));
  // The tag is set before the rows are built and stays for every row that uses tagged; the assert
  // stops the test if it is refused.
  ASSERT_EQ(tagged.SetTagTD(GetiL()), 0);
  struct Row {
    char const *what;
    TDOMIdImp const *omid;
    uint32_t version;
    std::vector<TDR> saved;
    char const *hex;
  };
  TDRIOOMId instr(14, U("Instr")), inst(14, U("Inst")), none(14, nullptr);
  // Six descriptors with iL last, at position 5, which is the index the tagged row expects after
  // its flag.
  std::vector<TDR> five = {GetiB(), GetiW(), GetfD(), GetiQ(), GetuB(), GetiL()};
  // The versions bracket the tag part: 0x08208003 has none and 0x08208004 has one. 0x08212000
  // through 0x08502031 lie in a gap without it, and 0x08502032 has it again. Below the tag part
  // even a tagged OMId writes no flag and answers no error.
  Row const rows[] = {
      {"odd name", instr.GetImpRaw(), 0x08208004u, {}, "000E 05 496E737472 0000"},
      {"even name, padded", inst.GetImpRaw(), kHostVersion, {}, "000E 04 496E7374 00 0000"},
      {"no name", none.GetImpRaw(), kHostVersion, {}, "000E 00 00 0000"},
      {"before the tag part", instr.GetImpRaw(), 0x08208003u, {}, "000E 05 496E737472"},
      {"in the gap", instr.GetImpRaw(), 0x08212000u, {}, "000E 05 496E737472"},
      {"end of the gap", instr.GetImpRaw(), 0x08502031u, {}, "000E 05 496E737472"},
      {"after the gap", instr.GetImpRaw(), 0x08502032u, {}, "000E 05 496E737472 0000"},
      {"with a tag", tagged.GetImpRaw(), kHostVersion, five, "000E 05 496E737472 0001 0005"},
      {"with a tag before the tag part", tagged.GetImpRaw(), 0x08208003u, {}, "000E 05 496E737472"},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    MgErr err = -1;
    int32_t counted = 0;
    Bytes bytes = IOParts(*row.omid, row.version, &err, row.saved, &counted);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bytes, FromHex(row.hex));
    // The size pass must count exactly the bytes the flatten wrote, pad and tag part included.
    EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));
    uint32_t used = 0;
    // Reading uses the row's version and its save table as the load table, so index 5 in the
    // tagged row resolves to iL again.
    TDRIOOMId back(IORead(bytes, row.version, row.saved, &used));
    ASSERT_FALSE(back.IsNullOMId());
    // Consuming exactly the written length shows the reader skips the pad and expects the tag part
    // only at the versions that write it.
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(back.HasOMIdClassName(), 1) << "read back, a missing name is the empty one";
  }
  // A tag the save table does not hold has no index: refused, nothing written.
  MgErr err = 0;
  // No save table is given, so iL has no index; no counted pointer is passed, so only the flatten
  // runs.
  EXPECT_TRUE(IOParts(*tagged.GetImpRaw(), kHostVersion, &err).empty());
  EXPECT_EQ(err, 42);
  // A flag naming no descriptor fails the read.
  uint32_t used = 0;
  // The load table is empty, so index 9 names no descriptor.
  EXPECT_FALSE(IORead(FromHex("000E 05 496E737472 0001 0009"), kHostVersion, {}, &used));
}

// Read handles with the same kind and name share one implementation. That identity is
// case-sensitive while OMIdCmp is not. Ordering puts the nameless OMId first and 'Instr' before
// 'instr'.
TEST(IOOMIdShare, NamesTagsAndOrder) {
  TDRIOOMId a(11, U("Instr")), b(11, U("Instr")), lower(11, U("instr")), none(11, nullptr), empty(11, U(""));
  EXPECT_EQ(a.GetImpRaw(), b.GetImpRaw());
  EXPECT_NE(a.GetImpRaw(), lower.GetImpRaw());
  EXPECT_NE(none.GetImpRaw(), empty.GetImpRaw()) << "no name is not the empty name";
  EXPECT_EQ(none.HasOMIdClassName(), 0);
  EXPECT_EQ(empty.HasOMIdClassName(), 1);
  EXPECT_LT(none.GetImpRaw()->CompareForSorting(a.GetImpRaw()), 0);
  EXPECT_LT(a.GetImpRaw()->CompareForSorting(lower.GetImpRaw()), 0);
  EXPECT_EQ(a.OMIdCmp(lower), 0) << "the class comparison ignores case";

  // CheckOut yields a writable copy; setting a null TD is refused with 1 and leaves the fD tag in
  // place, as the check-in below shows.
  TDWIOOMId w = a.CheckOut();
  EXPECT_EQ(w.SetTagTD(GetfD()), 0);
  EXPECT_EQ(w.GetTagTD(), GetfD());
  EXPECT_EQ(w.SetTagTD(TD()), 1);
  TDRIOOMId tagged = w.CheckIn();
  // Checking in the tagged copy gives a different shared OMId, which sorts after the untagged one.
  EXPECT_NE(tagged.GetImpRaw(), a.GetImpRaw());
  EXPECT_EQ(tagged.GetTagTD(), GetfD());
  EXPECT_LT(a.GetImpRaw()->CompareForSorting(tagged.GetImpRaw()), 0);
  // A plain tag on one side only: the same class.
  EXPECT_EQ(a.OMIdCmp(tagged), 0);
  TDWIOOMId w2 = a.CheckOut();
  EXPECT_EQ(w2.SetTagTD(GetiL()), mgNoErr);
  // With tags on both sides, the class comparison answers the tag descriptors' own comparison in
  // mode 8, fD against iL in that order.
  EXPECT_EQ(tagged.OMIdCmp(w2.CheckIn()), GetfD().GetImpRaw()->CmpTDCommon(GetiL().GetImpRaw(), 8));

  // Names the saved form cannot hold are refused.
  std::string tooLong(256, 'n');
  // 256 name characters are refused and 255 accepted, the most the saved form's single length byte
  // can count.
  EXPECT_TRUE(TDRIOOMId(14, U(tooLong.c_str())).IsNullOMId());
  EXPECT_FALSE(TDRIOOMId(14, U(tooLong.substr(1).c_str())).IsNullOMId());
  TDWIOOMId named(14, U("x"));
  // The setter refuses with 1 and the old name stays, as the next line checks.
  EXPECT_EQ(named.SetOMIdClassName(U(tooLong.c_str())), 1);
  EXPECT_STREQ(reinterpret_cast<char const *>(named.GetOMIdClassName()), "x");
  // A default write handle has no OMId to change and answers 42.
  EXPECT_EQ(TDWIOOMId().SetOMIdClassName(U("x")), 42);
  // A shared OMId is not changed through a write handle.
  DebugCapture capture;
  // The handle wraps a's shared implementation directly; the change is refused with 1, and any
  // report it makes is caught by the capture above.
  EXPECT_EQ(TDWIOOMId(a.OMIdGetImpForInternalUseOnly()).SetOMIdClassName(U("y")), 1);
  EXPECT_STREQ(reinterpret_cast<char const *>(a.GetOMIdClassName()), "Instr");
}

// OMIds of one kind but different class names answer 64 while no object manager is installed.
// OMIds of different kinds, 14 against 11, answer 16384 from OMIdCmp. Once the host's managers are
// in scope and the pair {0, 0} is marked convertible, mode 2 answers 16 while mode 0 still answers
// 64. An OMId against itself answers 0.
TEST(IOOMIdCompare, OtherClassesThroughTheObjectManager) {
  TDRIOOMId visa(14, U("Instr")), other(14, U("Serial")), glimr(11, U("Instr"));
  EXPECT_EQ(visa.OMIdCompare(other, 2), 64) << "no object manager";
  EXPECT_EQ(visa.OMIdCmp(glimr), 16384);
  vantrix_test::HostManagersScope hosts;
  hosts.objects.convertible = {{0, 0}};
  EXPECT_EQ(visa.OMIdCompare(other, 0), 64);
  EXPECT_EQ(visa.OMIdCompare(other, 2), 16);
  EXPECT_EQ(visa.OMIdCompare(visa, 16), 0);
}

}  // namespace

namespace {

// The user-defined OMId writes the I/O parts first, then its type name in the same length-and-pad
// form. Worked: 2 kind bytes (0014 for 20), then 00 length and 00 pad for the missing class name,
// then 2 tag-flag bytes. Then come 08, eight name bytes and a pad since 1+8 is odd, 16 bytes in
// all.
TEST(UserDefinedOMIdRecords, TypeNameAfterTheIOBaseParts) {
  TDRUserDefinedOMId variable(20, U("Variable"), nullptr);
  MgErr err = -1;
  int32_t counted = 0;
  Bytes bytes = IOParts(*variable.GetImpRaw(), kHostVersion, &err, {}, &counted);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bytes, FromHex("0014 00 00 0000 08 5661726961626C65 00"));
  EXPECT_EQ(counted, 16);
  uint32_t used = 0;
  TDRUserDefinedOMId back(IORead(bytes, kHostVersion, {}, &used));
  ASSERT_FALSE(back.IsNullOMId());
  EXPECT_EQ(used, bytes.size());
  EXPECT_STREQ(reinterpret_cast<char const *>(back.GetOMIdTypeName()), "Variable");
  // Read back, the missing class name becomes the empty one, as with I/O OMIds.
  EXPECT_EQ(TDRIOBaseOMId(back.OMIdGetImpForInternalUseOnly()).HasOMIdClassName(), 1);

  // Kind 21 with class c and no type name, saved before the tag part. It writes 2 kind bytes, then
  // 01 and one name byte with no pad, then no tag flag. It ends with 00 and a pad for the type
  // name, 6 bytes.
  TDRUserDefinedOMId none(21, nullptr, U("c"));
  bytes = IOParts(*none.GetImpRaw(), 0x08208003u, &err, {}, &counted);
  EXPECT_EQ(bytes, FromHex("0015 01 63 00 00"));
  EXPECT_EQ(counted, 6);
  TDRUserDefinedOMId emptyType(IORead(bytes, 0x08208003u, {}, &used));
  EXPECT_EQ(emptyType.HasOMIdTypeName(), 1);
  EXPECT_STREQ(reinterpret_cast<char const *>(emptyType.GetOMIdTypeName()), "");
  // The reread OMId has an empty type name where none had no type name at all, so the two are not
  // the same.
  EXPECT_FALSE(emptyType.GetImpRaw()->IsSameAs(*none.GetImpRaw()));

  std::string tooLong(256, 't');
  // A 256-character type name makes the constructor answer a null OMId, as with class names.
  EXPECT_TRUE(TDRUserDefinedOMId(20, U(tooLong.c_str()), nullptr).IsNullOMId());
  TDWUserDefinedOMId w(20, U("a"), nullptr);
  EXPECT_EQ(w.SetOMIdTypeName(U(tooLong.c_str())), 1);
  EXPECT_EQ(w.SetOMIdTypeName(U("Table")), 0);
  // After a refused set and an accepted one, the checked-in OMId is the one shared with a freshly
  // built OMId of the same kind and names.
  EXPECT_EQ(w.CheckIn().GetImpRaw(), TDRUserDefinedOMId(20, U("Table"), nullptr).GetImpRaw());
  EXPECT_EQ(TDWUserDefinedOMId().SetOMIdTypeName(U("x")), 42);
}

TEST(UserDefinedOMIdCompare, TypeNamesClassFlavorsAndTags) {
  // Builds a checked-in user-defined OMId of kind 20 with the given type name, a class name or
  // none, and a tag when one is given.
  auto ud = [](char const *type, char const *cls, TDR const &tag = TDR()) {
    TDWUserDefinedOMId w(20, U(type), cls ? U(cls) : nullptr);
    if (!tag.IsNull()) { EXPECT_EQ(w.SetTagTD(tag), mgNoErr); }
    return TDRUserDefinedOMId(w.CheckIn());
  };
  // Without the host's object manager classes cannot be related.
  EXPECT_EQ(ud("T", "a").OMIdCompare(ud("T", "b"), 0), 64);
  // The host's managers stay in scope for all rows; each row rewrites the object manager's flavor,
  // related and convertible switches before comparing.
  vantrix_test::HostManagersScope hosts;
  struct Row {
    char const *what;
    TDRUserDefinedOMId a, b;
    int32_t flavor, related, mode;
    bool convertible;
    int32_t expected;
  };
  // Computed in the rows' order, the first OMId's iL against the second's fD, in the same mode 8
  // the tag comparison uses above.
  int32_t tagDiff = GetiL().GetImpRaw()->CmpTDCommon(GetfD().GetImpRaw(), 8);
  // Worked from the rows: differing type names answer 256 before tags are looked at, and their
  // case is ignored. Flavor 0 relates any classes. With flavor 3, mode 3 answers 16 only when the
  // pair is convertible, while modes 1 and 4 answer 64 even then. Related 0 and flavor 2 answer
  // 64. For type Variable, differing tags keep 64, while for type T the tag comparison is answered
  // instead. One tag absent answers 256 unless mode 16 skips tags.
  Row const rows[] = {
      {"the same OMId", ud("T", "a"), ud("T", "a"), 3, 1, 0, false, 0},
      {"type names differ", ud("Variable", "a"), ud("Table", "a", GetiL()), 3, 1, 0, false, 256},
      {"type names differ in case only", ud("abc", "a"), ud("ABC", "a"), 3, 1, 0, false, 0},
      {"flavor 0 ignores the class", ud("T", "a"), ud("T", "b"), 0, 1, 0, false, 0},
      {"flavor 3, convertible", ud("T", "a"), ud("T", "b"), 3, 1, 3, true, 16},
      {"flavor 3, not convertible", ud("T", "a"), ud("T", "b"), 3, 1, 3, false, 64},
      {"flavor 3, mode 1", ud("T", "a"), ud("T", "b"), 3, 1, 1, true, 64},
      {"flavor 1, mode 3", ud("T", "a"), ud("T", "b"), 1, 1, 3, false, 0},
      {"unrelated classes", ud("T", "a"), ud("T", "b"), 3, 0, 3, true, 64},
      {"flavor 2", ud("T", "a"), ud("T", "b"), 2, 1, 3, true, 64},
      {"skip the flavor test", ud("T", "a"), ud("T", "b"), 3, 1, 4, true, 64},
      {"a shared variable's class mismatch", ud("Variable", "a", GetiL()), ud("Variable", "b", GetfD()), 3, 1, 1, false, 64},
      {"a tag difference replaces it", ud("T", "a", GetiL()), ud("T", "b", GetfD()), 3, 1, 1, false, tagDiff},
      {"one tag absent", ud("T", "a", GetiL()), ud("T", "a"), 3, 1, 1, false, 256},
      {"tags skipped", ud("T", "a", GetiL()), ud("T", "a"), 3, 1, 16, false, 0},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    hosts.objects.flavor = row.flavor;
    hosts.objects.related = row.related;
    // Cleared first, so a row without the flag does not inherit the previous row's convertible
    // pair.
    hosts.objects.convertible.clear();
    if (row.convertible) hosts.objects.convertible = {{0, 0}};
    EXPECT_EQ(row.a.OMIdCompare(row.b, row.mode), row.expected);
  }
}

}  // namespace

namespace {

// The IVI OMId layout starts with kind 000F. The default class name follows as a length byte and
// three bytes, with no pad since 1+3 is even. Then come a tag flag 0000 and a two-byte sub-type
// count. Each sub-type adds its two-byte number and its nested OMId, here the basic OMId of type 0
// as the word 0000.
TEST(IVIOMIdRecords, ClassNameTagAndSubTypes) {
  TDRIVIOMId plain(nullptr);
  TDWIVIOMId w(nullptr);
  ASSERT_EQ(w.AppendSubType(TDWIVISubType(2, TDWBasicOMId(static_cast<uint16_t>(0)))), 0);
  TDRIVIOMId one = w.CheckIn();
  struct Row {
    TDOMIdImp const *omid;
    char const *hex;
  } const rows[] = {
      {plain.GetImpRaw(), "000F 03 495649 0000 0000"},
      {one.GetImpRaw(), "000F 03 495649 0000 0001 0002 0000"},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.hex);
    MgErr err = -1;
    int32_t counted = 0;
    Bytes bytes = IOParts(*row.omid, kHostVersion, &err, {}, &counted);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bytes, FromHex(row.hex));
    EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));
    uint32_t used = 0;
    TDOMIdImpPtr back = IORead(bytes, kHostVersion, {}, &used);
    ASSERT_TRUE(back);
    EXPECT_EQ(used, bytes.size());
    // Checking in the read OMId answers the very shared OMId the row started from.
    EXPECT_EQ(back->CheckIn().get(), row.omid) << "reads back to the same shared OMId";
  }
  // A nested kind without factory, or an IVI OMId inside a sub-type, fails
  // the whole OMId with 2.
  uint32_t used = 0;
  // After sub-type number 2, the nested word 0006 is a kind with no factory.
  EXPECT_FALSE(IORead(FromHex("000F 03 495649 0000 0001 0002 0006"), kHostVersion, {}, &used));
  // Each added segment opens another IVI OMId as a sub-type's nested OMId, 201 levels before the
  // closing 0000.
  std::string nested = "000F 03 495649 0000 0001 0002";
  for (int i = 0; i < 200; ++i) nested += " 000F 03 495649 0000 0001 0002";
  nested += " 0000";
  Bytes deep = FromHex(nested);
  EXPECT_FALSE(IORead(deep, kHostVersion, {}, &used));
  TDWIVIOMId outer(nullptr);
  TDWIVISubType holdsIVI(1, TDWIVIOMId(nullptr));
  // Appending a sub-type that holds an IVI OMId is refused with 2, and the list stays empty.
  EXPECT_EQ(outer.AppendSubType(holdsIVI), 2);
  EXPECT_EQ(outer.GetNumSubTypes(), 0u);
}

// Sub-types are shared by number and nested OMId: the same pair gives one implementation, an
// absent nested OMId another. Ordering goes by number first, -1 before 1.
TEST(IVIOMIdShare, SubTypeListsAndSharing) {
  TDRIVISubType three(3, TDRBasicOMId(static_cast<uint16_t>(0)));
  EXPECT_EQ(three.GetImpRaw(), TDRIVISubType(3, TDRBasicOMId(static_cast<uint16_t>(0))).GetImpRaw());
  EXPECT_NE(three.GetImpRaw(), TDRIVISubType(3, TDROMId()).GetImpRaw());
  EXPECT_LT(TDRIVISubType(-1, TDROMId()).GetImpRaw()->CompareForSorting(TDRIVISubType(1, TDROMId()).GetImpRaw()), 0);
  EXPECT_LT(TDRIVISubType(3, TDROMId()).GetImpRaw()->CompareForSorting(three.GetImpRaw()), 0)
      << "an absent nested OMId sorts first";
  EXPECT_STREQ(TheIVISubTypeDictionary().GetName(), "IVISubType");

  DebugCapture capture;
  // A read handle without an implementation answers 0 and leaves one message in Texts(2); a write
  // handle without one answers 0 and leaves none.
  EXPECT_EQ(TDRIVISubType().GetSubType(), 0);
  EXPECT_EQ(capture.Texts(2), std::vector<std::string>{"This type descriptor has no internals!"});
  capture.Clear();
  EXPECT_EQ(TDWIVISubType().GetSubType(), 0);
  EXPECT_TRUE(capture.Messages().empty());

  TDWIVIOMId w(U("Scope"));
  TDWIVISubType entry(2, TDWBasicOMId(static_cast<uint16_t>(3)));
  EXPECT_EQ(w.AppendSubType(entry), 0);
  EXPECT_EQ(entry.SetSubType(9), 0);
  EXPECT_EQ(w.GetSubType(0).GetSubType(), 2) << "the list holds its own copy";
  EXPECT_EQ(w.InsertSubTypeAt(entry, 1), 0) << "at the end appends";
  // With one entry, index 1 appended; with two, index 3 is past the end and refused with 1.
  // Replacing at 2, also past the last entry, is refused, so the count stays 2.
  EXPECT_EQ(w.InsertSubTypeAt(entry, 3), 1);
  EXPECT_EQ(w.ReplaceSubTypeAt(entry, 2), 1);
  EXPECT_EQ(w.GetNumSubTypes(), 2u);
  // An index past the end answers a default sub-type, number 0 with a nested OMId of object type
  // 0, as a null IVI OMId also does.
  TDWIVISubType fallback = w.GetSubType(5);
  EXPECT_EQ(fallback.GetSubType(), 0);
  EXPECT_EQ(fallback.GetSubOMId().GetObjectType(), 0);
  EXPECT_EQ(TDRIVIOMId().GetSubType(0).GetSubType(), 0);

  TDRIVIOMId shared = w.CheckIn();
  ASSERT_FALSE(shared.IsNullOMId());
  auto *imp = static_cast<TDIVIOMIdImp const *>(shared.GetImpRaw());
  EXPECT_TRUE(imp->GetSubTypeNoCopy(0)->IsShared()) << "a shared IVI OMId holds shared sub-types";
  // Checking in again answers the same shared OMId.
  EXPECT_EQ(shared.GetImpRaw(), w.CheckIn().GetImpRaw());
  // A write handle over the shared implementation refuses to clear it with 1, leaving both
  // sub-types.
  EXPECT_EQ(TDWIVIOMId(shared.OMIdGetImpForInternalUseOnly()).RemoveAllSubTypes(), 1);
  EXPECT_EQ(shared.GetNumSubTypes(), 2u);

  // The same entries under another class name: ordered alike, not equal.
  TDWIVIOMId other = shared.CheckOut();
  EXPECT_EQ(other.SetOMIdClassName(U("DMM")), 0);
  TDRIVIOMId dmm = other.CheckIn();
  // Ordering ignores the class name, so DMM and Scope with equal sub-types compare 0; identity and
  // OMIdCmp (64) still tell them apart.
  EXPECT_EQ(dmm.GetImpRaw()->CompareForSorting(shared.GetImpRaw()), 0);
  EXPECT_FALSE(dmm.GetImpRaw()->IsSameAs(*shared.GetImpRaw()));
  EXPECT_EQ(dmm.OMIdCmp(shared), 64);
  // The checked-out copy keeps two sub-types: index 5 is refused with 1, index 0 removed.
  EXPECT_EQ(other.RemoveSubType(5), 1);
  EXPECT_EQ(other.RemoveSubType(0), 0);
  EXPECT_EQ(other.GetNumSubTypes(), 1u);
}

}  // namespace

namespace {

// Nested prints extend the prefix at each level: a long one is cut to fit
// the print's buffer at every level, never written past it.
TEST(IVIOMIdPrint, NestedPrefixesStayBounded) {
  // One sub-type whose nested I/O OMId has class name Sub, so the print has a second level.
  TDWIVIOMId w(nullptr);
  EXPECT_EQ(w.AppendSubType(TDWIVISubType(1, TDWIOOMId(11, U("Sub")))), mgNoErr);
  std::string longPrefix(600, 'p');
  DebugCapture capture;
  w.GetImpRaw()->PrintDebugStr(U(longPrefix.c_str()));
  std::vector<std::string> lines = capture.Texts(0);
  // More than five lines means both levels printed. Each line must stay under 296 characters
  // though the prefix alone is 600, and the message shows the tail of any line that does not.
  ASSERT_GT(lines.size(), 5u);
  bool sawNested = false;
  for (std::string const &line : lines) {
    EXPECT_LT(line.size(), 256u + 40u) << line.substr(250);
    sawNested |= line.find("class name = 'Sub'") != std::string::npos;
  }
  EXPECT_TRUE(sawNested);
}

}  // namespace
