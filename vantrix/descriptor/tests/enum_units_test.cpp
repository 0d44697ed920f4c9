// Enum and units attributes: items and exponents, flat forms byte for byte,
// sharing through their dictionaries, comparison.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/TDEnumUnits.h"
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

// Starts from a new enum object, because a default handle has no object and its appends fail with
// 42, as ItemChanges shows.
TDWEnum MakeEnum(std::vector<std::string> const &items) {
  TDWEnum e = TDWEnum::New();
  for (auto const &item : items) EXPECT_EQ(e.AppendString(U(item.c_str())), 0);
  return e;
}

// Reads each item as a Pascal string: byte 0 is the length and the text follows it, so an empty
// item gives an empty std::string.
std::vector<std::string> Items(TDEnumImp const &e) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < e.GetNumItems(); ++i)
    out.emplace_back(reinterpret_cast<char const *>(e.GetItem(i) + 1), e.GetItem(i)[0]);
  return out;
}

// Flattens at the host version and checks that the writer took no error. When asked, it resets
// *size to 0 before sizing, because GetFlatSizeForSaving adds to the value it is given, as the
// running-size check in the units test shows.
Bytes EnumFlatten(TDAttributeImp const &attribute, int32_t *size = nullptr) {
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    EXPECT_EQ(attribute.FlattenForSaving(&w), 0);
    EXPECT_EQ(w.GetError(), 0);
  }
  if (size) {
    *size = 0;
    EXPECT_EQ(attribute.GetFlatSizeForSaving(size, nullptr, nullptr), 0);
  }
  return TakeBytes(buf);
}

// The saved form is a 16-bit item count, then each item as a length-prefixed text, then one pad
// byte if the total is odd. One item "a" is 2+2 = 4 bytes with no pad. "ab" is 2+3 = 5 bytes,
// padded to 6. Items "" and "x" are 2+1+2 = 5 bytes, padded to 6.
TEST(EnumAttribute, FlatFormWithAndWithoutPad) {
  struct Case {
    std::vector<std::string> items;
    char const *hex;
  } const cases[] = {
      {{}, "0000"},
      {{"a"}, "0001 0161"},
      {{"ab"}, "0001 026162 00"},
      {{"a", "bc"}, "0002 0161 026263 00"},
      {{"", "x"}, "0002 00 0178 00"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    TDWEnum e = MakeEnum(c.items);
    int32_t size = -1;
    Bytes bytes = EnumFlatten(*e.GetImp(), &size);
    EXPECT_EQ(bytes, FromHex(c.hex));
    // The reported flat size must equal the bytes written, pad included.
    EXPECT_EQ(static_cast<size_t>(size), bytes.size());

    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    TDEnumImp back;
    EXPECT_EQ(back.UnflattenFromReader(&r), 0);
    // Reading back must consume the pad byte as well, and give an enum the same as the original.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(Items(back), c.items);
    EXPECT_TRUE(back.IsSameAs(e.GetImp().get()));
  }
}

// The count claims 65535 items but the stream holds two. Reading stops at the reader's
// short-stream error, and the two items already read stay in the object.
TEST(EnumAttribute, ShortStreamStopsAtTheReadersError) {
  Bytes bytes = FromHex("FFFF 0161 0162");  // announces 65535 items
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  TDEnumImp back;
  EXPECT_EQ(back.UnflattenFromReader(&r), mgStreamShortErr);
  EXPECT_EQ(back.GetNumItems(), 2u);
}

// A count of 65536 no longer fits in 16 bits, so flattening and sizing both answer 1 and nothing
// is written. After one removal, 65535 empty items take one length byte each: 2 + 65535 = 65537
// bytes, which is odd, so one pad byte follows.
TEST(EnumAttribute, MoreItemsThanTheCountFieldHoldsAreNotSaved) {
  TDWEnum e = TDWEnum::New();
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(e.AppendString(U("")), 0);
  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  EXPECT_EQ(e.GetImp()->FlattenForSaving(&w), 1);
  EXPECT_EQ(buf.GetBytesWritten(), 0u);
  int32_t size = 0;
  EXPECT_EQ(e.GetImp()->GetFlatSizeForSaving(&size, nullptr, nullptr), 1);
  EXPECT_EQ(e.RemoveString(0), 0);
  EXPECT_EQ(e.GetImp()->FlattenForSaving(&w), 0);
  EXPECT_EQ(buf.GetBytesWritten(), 2u + 65535u + 1u);  // the count, the empty items, the pad
}

// Insert accepts an index up to the count, where it appends, and answers 1 beyond it. Replace and
// remove answer 1 for any index at or past the count, here 4 and then 3.
TEST(EnumAttribute, ItemChanges) {
  TDWEnum e = MakeEnum({"a", "b"});
  EXPECT_EQ(e.InsertStringAt(U("c"), 2), 0);  // at the count: appends
  EXPECT_EQ(e.InsertStringAt(U("d"), 4), 1);
  EXPECT_EQ(e.InsertStringAt(U("z"), 0), 0);
  EXPECT_EQ(Items(*e.GetImp()), (std::vector<std::string>{"z", "a", "b", "c"}));
  EXPECT_EQ(e.GetEltPStr(4), nullptr);
  EXPECT_EQ(e.ReplaceStringAt(U("y"), 0), 0);
  EXPECT_EQ(e.ReplaceStringAt(U("y"), 4), 1);
  EXPECT_EQ(e.RemoveString(1), 0);
  EXPECT_EQ(e.RemoveString(3), 1);
  EXPECT_EQ(Items(*e.GetImp()), (std::vector<std::string>{"y", "b", "c"}));
  // FindItem takes a Pascal string and answers the item's index, or -1 when no item matches.
  EXPECT_EQ(e.GetImp()->FindItem(U("\x01" "c")), 2);
  EXPECT_EQ(e.GetImp()->FindItem(U("\x01" "q")), -1);
  // A null Pascal string is refused with 1.
  EXPECT_EQ(e.AppendPStr(nullptr), 1);

  // An item longer than 255 characters is cut, so its length byte reads 255.
  std::string longText(300, 'k');
  EXPECT_EQ(e.AppendString(U(longText.c_str())), 0);
  EXPECT_EQ(e.GetEltPStr(3)[0], 255);
  EXPECT_EQ(e.RemoveAllStrings(), 0);
  EXPECT_EQ(e.GetNumStrings(), 0u);
  // Reserving 0x40000000 item slots throws std::length_error rather than answering an error code.
  EXPECT_THROW(static_cast<void>(e.GetImp()->ReserveStringCount(0x40000000)), std::length_error);  // throws, never answers

  // A handle with no object answers 42 for an append and reports 0 items.
  TDWEnum none;
  EXPECT_EQ(none.AppendString(U("a")), 42);
  EXPECT_EQ(none.GetNumStrings(), 0u);
}

// On failure, the << chain reports the error at level 2 and returns the same still-null handle, so
// every later append fails too. On a live handle the items are appended in order.
TEST(EnumAttribute, ChainedAppendsStopAfterAFailure) {
  DebugCapture capture;
  TDWEnum none;
  TDWEnum &after = none << "a" << "b";
  EXPECT_FALSE(after);
  EXPECT_TRUE(capture.Contains(2, "TDWEnum::operator<<: AppendString failed (42)"));
  TDWEnum e = TDWEnum::New();
  e << "one" << "two";
  EXPECT_EQ(Items(*e.GetImp()), (std::vector<std::string>{"one", "two"}));
}

// Compare answers bits. Bit 1 means a's items match b's leading items, and bit 2 means b's match
// a's, so equal lists give 3 and an empty a against {"a"} gives 1. ItemsDiffer answers 1 when some
// index both lists hold has different items there.
TEST(EnumAttribute, CompareAndItemDifference) {
  struct Case {
    std::vector<std::string> a, b;
    int32_t bits;
    int32_t differ;
  } const cases[] = {
      {{"a", "b"}, {"a", "b", "c"}, 1, 0},
      {{"a", "b", "c"}, {"a", "b"}, 2, 0},
      {{"a", "b"}, {"a", "b"}, 3, 0},
      {{"a"}, {"b"}, 0, 1},
      {{"x", "b"}, {"a", "b", "c"}, 0, 1},  // differs at index 0 only
      {{}, {"a"}, 1, 0},
  };
  for (auto const &c : cases) {
    TDWEnum a = MakeEnum(c.a), b = MakeEnum(c.b);
    EXPECT_EQ(a.Compare(b), c.bits);
    // The checked-in read-only handles must answer the same bits as the writable ones.
    EXPECT_EQ(a.CheckIn().Compare(b.CheckIn()), c.bits);
    EXPECT_EQ(a.GetImp()->ItemsDiffer(b.GetImp().get()), c.differ);
  }
  // The level-3 report's identifier for each handle class.
  auto lastSerious = [](DebugCapture const &capture) {
    CapturedMessage found{};
    for (auto const &m : capture.Messages())
      if (m.level == 3) found = m;
    return found;
  };
  // Compare on a null read-only or a null writable handle answers 0 and reports "Not implemented"
  // at level 3. Each handle class uses its own identifier.
  DebugCapture capture;
  EXPECT_EQ(TDREnum().Compare(MakeEnum({"a"}).CheckIn()), 0);
  EXPECT_EQ(lastSerious(capture).text, "Not implemented");
  EXPECT_EQ(lastSerious(capture).id, 0xD740144Eu);
  EXPECT_EQ(TDWEnum().Compare(TDWEnum()), 0);
  EXPECT_EQ(lastSerious(capture).id, 0x796B5566u);
}

// Equal item lists in the same order share one checked-in object and one dictionary entry, and a
// reordered list makes a second entry. Checking out gives a private copy, so appending to it
// leaves the shared object with two items.
TEST(EnumAttribute, EqualEnumsShareOneCheckedInObject) {
  int32_t before = TheEnumDictionary().NumEntries();
  {
    TDREnum first = MakeEnum({"red", "green"}).CheckIn();
    TDREnum second = MakeEnum({"red", "green"}).CheckIn();
    TDREnum reordered = MakeEnum({"green", "red"}).CheckIn();
    EXPECT_EQ(first.GetImp().get(), second.GetImp().get());
    EXPECT_NE(first.GetImp().get(), reordered.GetImp().get());
    EXPECT_EQ(TheEnumDictionary().NumEntries(), before + 2);
    EXPECT_EQ(first.GetImp()->GetHashValue(), second.GetImp()->GetHashValue());
    TDWEnum copy = first.CheckOut();
    EXPECT_NE(copy.GetImp().get(), first.GetImp().get());
    EXPECT_EQ(copy.AppendString(U("blue")), 0);
    EXPECT_EQ(first.GetNumStrings(), 2u);  // the shared one is untouched
  }
  // All handles were released when the inner scope ended, so garbage collection drops both entries
  // and the count returns to its start.
  TheEnumDictionary().GarbageCollect();
  EXPECT_EQ(TheEnumDictionary().NumEntries(), before);
}

// A list sorts before a longer list that begins with it, and items order by text. Comparing any
// enum against null answers 1.
TEST(EnumAttribute, SortOrder) {
  EXPECT_LT(MakeEnum({"a"}).GetImp()->CompareForSorting(MakeEnum({"a", "b"}).GetImp().get()), 0);
  EXPECT_GT(MakeEnum({"b"}).GetImp()->CompareForSorting(MakeEnum({"a"}).GetImp().get()), 0);
  EXPECT_EQ(MakeEnum({"a"}).GetImp()->CompareForSorting(MakeEnum({"a"}).GetImp().get()), 0);
  EXPECT_EQ(MakeEnum({"a"}).GetImp()->CompareForSorting(nullptr), 1);
}

// Every printed line starts with the given prefix. The count line comes first, and each item is
// indented by a tab inside the braces.
TEST(EnumAttribute, DebugPrint) {
  DebugCapture capture;
  MakeEnum({"a", "bc"}).GetImp()->PrintDebugStr(">");
  EXPECT_EQ(capture.Texts(0), (std::vector<std::string>{">" "# enum elements = 2", ">enum = {", ">\ta", ">\tbc", ">\t}"}));
}

// A negative key is a polymorphic unit: -13 is stored under -3, and -10 folds to radians, while
// key 10 is refused with 1. GetExponent does not fold, so -13 reads 0. Exponents add in 16 bits: 5
// + 32767 wraps to -32764.
TEST(UnitsAttribute, KeysFoldAndZeroExponentsVanish) {
  TDWUnits u;
  EXPECT_EQ(u.SetUnit(kUnitMeters, 1), 0);
  EXPECT_EQ(u.SetUnit(-13, 2), 0);  // polymorphic 3
  EXPECT_EQ(u.SetUnit(-10, 5), 0);  // folds to radians
  EXPECT_EQ(u.SetUnit(10, 1), 1);
  EXPECT_EQ(u.GetExponent(-3), 2);
  EXPECT_EQ(u.GetExponent(-13), 0);  // looked up as given
  EXPECT_EQ(u.GetExponent(kUnitRadians), 5);
  EXPECT_EQ(u.HasPolyUnits(), 1);
  // Bringing an exponent to 0 removes that entry rather than keeping a zero.
  EXPECT_EQ(u.IncreaseExponent(kUnitMeters, -1), 0);
  EXPECT_EQ(u.GetExponent(kUnitMeters), 0);
  EXPECT_EQ(u.IncreaseExponent(kUnitRadians, 0x7FFF), 0);  // 16-bit arithmetic
  EXPECT_EQ(u.GetExponent(kUnitRadians), static_cast<int16_t>(5 + 0x7FFF));
  // Setting key -3 to 0 removes the last polymorphic entry, so only radians remains.
  EXPECT_EQ(u.SetUnit(-3, 0), 0);
  EXPECT_EQ(u.HasPolyUnits(), 0);
  EXPECT_EQ(u.GetNumUnits(), 1u);
  EXPECT_EQ(u.ClearAllUnits(), 0);
  EXPECT_EQ(u.GetNumUnits(), 0u);

  DebugCapture capture;
  // Unlike the enum chain, a failed SetUnit inside a units chain is reported at level 2, but the
  // handle keeps its object and the next pair is still applied.
  u << std::make_pair(static_cast<TDBaseUnits>(12), int16_t{1}) << std::make_pair(kUnitSeconds, int16_t{-1});
  EXPECT_TRUE(capture.Contains(2, "TDWUnits::operator<<: SetUnit failed (1)"));
  EXPECT_EQ(u.GetExponent(kUnitSeconds), -1);  // the handle came back for the next one
}

// Units are saved as a 16-bit count, then one 16-bit key and one 16-bit exponent per entry, in
// ascending key order whatever the setting order. Key -1 therefore comes first, and the size is 2
// + 3×4 = 14.
TEST(UnitsAttribute, FlatFormInKeyOrder) {
  TDWUnits u;
  u << std::make_pair(kUnitMeters, int16_t{1}) << std::make_pair(kUnitSeconds, int16_t{-2})
    << std::make_pair(static_cast<TDBaseUnits>(-1), int16_t{1});
  int32_t size = 0;
  Bytes bytes = EnumFlatten(*u.GetImp(), &size);
  EXPECT_EQ(bytes, FromHex("0003 FFFF0001 0002FFFE 00030001"));
  EXPECT_EQ(size, 14);
  // Sizing adds to the value it is given: 10 + 14 = 24.
  int32_t running = 10;
  EXPECT_EQ(u.GetImp()->GetFlatSizeForSaving(&running, nullptr, nullptr), 0);
  EXPECT_EQ(running, 24);  // added to the running size

  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  TDUnitsImp back;
  EXPECT_EQ(back.UnflattenFromReader(&r), 0);
  EXPECT_TRUE(back.IsSameAs(u.GetImp().get()));
  // An empty units object saves only its zero count.
  EXPECT_EQ(EnumFlatten(TDUnitsImp()), FromHex("0000"));
}

// Reading applies SetUnit's rules. An exponent of 0 stores nothing and -13 folds to -3. A refused
// key stops the read with 1 before any later entry. A short stream keeps the entries read before
// it ran out.
TEST(UnitsAttribute, ReadingAppliesTheKeyRulesAndStopsAtTheFirstError) {
  struct Case {
    char const *hex;
    MgErr err;
    uint32_t entries;
  } const cases[] = {
      {"0002 00030000 FFF30002", 0, 1},  // exponent 0 stores nothing; -13 folds to -3
      {"0002 000C0001 00030001", 1, 0},  // key 12 refused, the rest unread
      {"0003 00030001", mgStreamShortErr, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes bytes = FromHex(c.hex);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    TDUnitsImp back;
    EXPECT_EQ(back.UnflattenFromReader(&r), c.err);
    EXPECT_EQ(back.GetNumUnits(), c.entries);
  }
}

// The same units set in different orders check in as one shared object, and a different exponent
// makes a second dictionary entry.
TEST(UnitsAttribute, SharingMatchAndOrder) {
  int32_t before = TheUnitsDictionary().NumEntries();
  {
    TDWUnits a, b, c;
    a << std::make_pair(kUnitMeters, int16_t{1}) << std::make_pair(kUnitSeconds, int16_t{-1});
    b << std::make_pair(kUnitSeconds, int16_t{-1}) << std::make_pair(kUnitMeters, int16_t{1});
    c << std::make_pair(kUnitMeters, int16_t{1}) << std::make_pair(kUnitSeconds, int16_t{-2});
    TDRUnits ra = a.CheckIn(), rb = b.CheckIn(), rc = c.CheckIn();
    EXPECT_EQ(ra.GetImp().get(), rb.GetImp().get());
    EXPECT_EQ(ra.UnitsMatch(rb), 1);
    EXPECT_EQ(ra.UnitsMatch(rc), 0);
    EXPECT_EQ(TheUnitsDictionary().NumEntries(), before + 2);
    EXPECT_GT(ra.GetImp()->CompareForSorting(rc.GetImp().get()), 0);  // -1 - (-2)
    // GetUnits fills the array in key order, so seconds comes before meters here.
    TDUnitPair pairs[3] = {};
    EXPECT_EQ(ra.GetUnits(3, pairs), 1);
    EXPECT_EQ(pairs[0].unit, kUnitSeconds);
    EXPECT_EQ(pairs[1].exponent, 1);
  }
  // All handles were released when the inner scope ended, so garbage collection brings the
  // dictionary back to its starting count.
  TheUnitsDictionary().GarbageCollect();
  EXPECT_EQ(TheUnitsDictionary().NumEntries(), before);
}

// The polymorphic entry prints before kilograms, and its key prints without the sign as
// "polymorphic unit 4".
TEST(UnitsAttribute, DebugPrint) {
  DebugCapture capture;
  TDWUnits u;
  u << std::make_pair(kUnitKilograms, int16_t{2}) << std::make_pair(static_cast<TDBaseUnits>(-4), int16_t{-1});
  u.GetImp()->PrintDebugStr("");
  EXPECT_EQ(capture.Texts(0), (std::vector<std::string>{"# of units = 2", "units = {", "\tpolymorphic unit 4 ^ -1",
                                                         "\tkilograms ^ 2", "\t}"}));
}

}  // namespace
