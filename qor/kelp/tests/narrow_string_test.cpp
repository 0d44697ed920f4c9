// The narrow strings: shared design on bytes, conversions and comparison.
#include <gtest/gtest.h>

#include <string>

#include "qor/kelp/StringBase.h"
#include "qor/kelp/osdep/CharacterAttributes.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::Text;
using kelp_test::ThrowsAt;
using qor::kelp::AnsiString;
using qor::kelp::AsciiString;
using qor::kelp::npos;
using qor::kelp::StringBase;
using qor::kelp::Utf8String;
using qor::kelp::exception::InvalidSequence;
using qor::kelp::exception::OutOfRange2;

// Sign reduces a comparison result to -1, 0 or 1, so that only the direction of the order is
// matched. For example, Sign(-7) is -1.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

template <class T>
class NarrowStringTyped : public ::testing::Test {};
using NarrowTypes = ::testing::Types<AsciiString, AnsiString, Utf8String>;
// Each TYPED_TEST in this suite runs once for every class in NarrowTypes, with TypeParam set to
// that class.
TYPED_TEST_SUITE(NarrowStringTyped, NarrowTypes);

// Building up s gives "abc" + "def" + 'g' + "hh" + "12" (two bytes of "0123" from offset 1) + "!",
// which is 12 bytes. The null pointer with count 4 adds nothing.
TYPED_TEST(NarrowStringTyped, SharedDesignOnBytes) {
  using T = TypeParam;
  T empty(static_cast<const char *>(nullptr));
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.CStr()[0], 0);
  T s("abc");
  s += "def";
  s += 'g';
  s.Append(2, 'h');
  s.Append(T("0123"), 1, 2);
  s += T("!");
  s.Append(static_cast<const char *>(nullptr), 4);
  EXPECT_EQ(Text(s), "abcdefghh12!");
  EXPECT_EQ(Text(T(s, 3, 3)), "def");
  // Offset 13 is past the 12-byte length, so the substring constructor throws OutOfRange2 carrying
  // the expected file and line stamp.
  EXPECT_TRUE(ThrowsAt<OutOfRange2>([&] { T(s, 13, 0); }, "qor\\kelp\\StringBase", 699));
  EXPECT_EQ(s.Find(T("gh")), 6u);
  // FindLastNotOf skips the '!' at offset 11 and lands on '2' at offset 10.
  EXPECT_EQ(s.FindLastNotOf('!'), 10u);
  // Replacing the 3 bytes at offset 0 with "X" shortens the string by two, so later offsets move
  // down by two.
  s.Replace(0, 3, T("X"));
  EXPECT_EQ(Text(s), "Xdefghh12!");
  EXPECT_EQ(Text(s.SubStr(1, 3)), "def");
  EXPECT_EQ(Text(T("ab") + T("cd")), "abcd");
  EXPECT_EQ(T("ab").Compare(T("ab")), 0);
  // Compare is exact and uses byte values, so "AB" sorts before "ab".
  EXPECT_LT(T("AB").Compare(T("ab")), 0);
}

// Growing a full 10-byte string by one byte gives capacity 22, more than the 11 needed. Assign of
// 3 bytes into a 7-byte string leaves capacity 3, and a sum is sized to exactly 4, so neither
// keeps extra room.
TYPED_TEST(NarrowStringTyped, GrowthAndFitRules) {
  using T = TypeParam;
  T s(10u, 'x');
  s += 'y';
  EXPECT_EQ(s.Capacity(), 22u);
  T t(7u, 'x');
  t.Assign("abc", 3);
  EXPECT_EQ(t.Capacity(), 3u);
  T c = T("ab") + T("cd");
  EXPECT_EQ(c.Capacity(), 4u);
}

// Each case uses part of the string itself as the source. The expected texts hold only if every
// edit reads its source as it was before the edit changed or moved the buffer.
TYPED_TEST(NarrowStringTyped, AliasingSources) {
  using T = TypeParam;
  T s("abcdef");
  s += s;
  EXPECT_EQ(Text(s), "abcdefabcdef");
  T r("abcdef");
  // Replacing 4 bytes at offset 0 with r's own bytes 2 and 3 ("cd") leaves "cd" + "ef", which is
  // "cdef".
  r.Replace(0, 4, r, 2, 2);
  EXPECT_EQ(Text(r), "cdef");
  T a("0123456789");
  // The pointer aims 7 bytes into a's own buffer, so "789" is assigned from the text it replaces.
  a = a.CStr() + 7;
  EXPECT_EQ(Text(a), "789");
  T p("abcdef");
  p.Append(p.Begin() + 3, 3);
  EXPECT_EQ(Text(p), "abcdefdef");
  T i("abcdef");
  // Inserting all of "abcdef" into itself at offset 3 gives "abc" + "abcdef" + "def".
  i.Insert(3, i);
  EXPECT_EQ(Text(i), "abcabcdefdef");
}

// The ==, !=, < and > operators ignore case, unlike Compare. For example, "name" < "NAMES" holds
// because "name" is a case-insensitive prefix of "NAMES".
TYPED_TEST(NarrowStringTyped, CaseInsensitiveOperators) {
  using T = TypeParam;
  EXPECT_TRUE(T("Name") == T("NAME"));
  EXPECT_TRUE(T("name") < T("NAMES"));
  EXPECT_TRUE(T("b") > "A");
  EXPECT_TRUE(T("abc") != "abd");
  EXPECT_TRUE(T() < T("a"));
  // The compared range is bytes 1 to 3 of "abcde", which is "bcd". The four-argument form reads
  // only 3 bytes of "BCDX", so it matches as well. Offset 4 is past the length 3 of "abc", so that
  // call throws.
  EXPECT_EQ(T("abcde").CompareNoCase(1, 3, "BCD"), 0);
  EXPECT_EQ(T("abcde").CompareNoCase(1, 3, "BCDX", 3), 0);
  EXPECT_THROW(T("abc").CompareNoCase(4, 1, "x"), OutOfRange2);
}

// Building one narrow class from another copies the bytes; nothing goes
// through UTF-16, so no byte is replaced or substituted on the way.
TEST(NarrowStringCrossClass, BuildCopiesBytesAsTheyAre) {
  // The 10 bytes contain a zero byte, so the std::string and every narrow string are built with an
  // explicit length rather than stopping at that byte.
  const std::string bytes("caf\xC3\xA9\xFF\0\xED\xA0\x80", 10);
  const AnsiString ansi(bytes.data(), uint32_t(bytes.size()));
  const AsciiString ascii(bytes.data(), uint32_t(bytes.size()));
  const Utf8String utf8(bytes.data(), uint32_t(bytes.size()));
  const std::string built[] = {
      Text(AsciiString(ansi)), Text(Utf8String(ansi)), Text(AnsiString(utf8)),
      Text(AsciiString(utf8)), Text(AnsiString(ascii)), Text(Utf8String(ascii)),
  };
  for (const std::string &b : built) EXPECT_EQ(b, bytes);
  // The copy has capacity 10, which shows that building from another class allocates exactly the
  // source length.
  EXPECT_EQ(AsciiString(ansi).Capacity(), 10u);
}

// The ANSI form of the wide string is the byte pair shown for the accented letter, and converting
// back to StringBase gives the original units.
TEST(AnsiStringTest, ConvertsThroughTheAnsiCodePage) {
  StringBase wide(u"caf\u00E9");
  AnsiString ansi(wide);
  EXPECT_EQ(Text(ansi), "caf\xC3\xA9");
  EXPECT_EQ(Text(StringBase(ansi)), u"caf\u00E9");
  AnsiString appended("x");
  // Building up appended gives "x" + the whole wide text + one unit of it from offset 3 + the euro
  // sign + the first unit of u"ab".
  appended += wide;
  appended.Append(wide, 3, 1);
  appended += u"\u20AC";
  appended.Append(u"ab", 1);
  EXPECT_EQ(Text(appended), "xcaf\xC3\xA9\xC3\xA9\xE2\x82\xAC" "a");
  // Each + accepts a different operand type (StringBase, a char16_t pointer, a char and a char
  // pointer) and appends it in order.
  EXPECT_EQ(Text(AnsiString(u"a", 1) + StringBase(u"b") + u"c" + 'd' + "e"), "abcde");
}

TEST(AsciiStringTest, SubstitutesWhatAsciiLacks) {
  // The accented letter has no ASCII form, so the conversion writes '?' in its place.
  EXPECT_EQ(Text(AsciiString(u"a\u00E9b")), "a?b");
  EXPECT_EQ(Text(StringBase(AsciiString("ok"))), u"ok");
}

TEST(Utf8StringTest, KeepsEveryUnit) {
  const std::u16string units = u"na\u00EFve";
  Utf8String s(units.data(), uint32_t(units.size()));
  // Length counts bytes: the text has 5 characters but its accented letter takes 2 bytes, giving
  // 6.
  EXPECT_EQ(s.Length(), 6u);
  EXPECT_EQ(Text(s), "na\xC3\xAFve");
  EXPECT_EQ(Text(StringBase(s)), units);
  std::u16string lone(1, char16_t(0xDC00));
  // The lone surrogate unit is written out as three bytes rather than dropped or replaced.
  EXPECT_EQ(Text(Utf8String(lone.data(), 1u)), "\xED\xB0\x80");
  // Bytes given as narrow text are taken as they are.
  EXPECT_EQ(Text(Utf8String("\xFF\xFE")), "\xFF\xFE");
}

TEST(Utf8StringTest, CharacterWiseComparison) {
  const struct {
    const char *name;
    std::string a, b;
    int sign;
  } cases[] = {
      {"ASCII case", "Name", "nAME", 0},
      {"shorter first", "abc", "abcd", -1},
      {"by character not byte", "\xC3\xA9", "z", 1},
      {"three-byte characters", "\xE4\xB8\xAD", "\xE4\xB8\xAE", -1},
  };
  for (const auto &c : cases) {
    // Only the sign of CompareNoCase is checked, since the tests fix no magnitude.
    EXPECT_EQ(Sign(Utf8String(c.a.c_str()).CompareNoCase(Utf8String(c.b.c_str()))), c.sign) << c.name;
  }
  // CompareCase is exact, so 'N' sorts before 'n'.
  EXPECT_LT(Utf8String("Name").CompareCase(Utf8String("name")), 0);
  // The bytes after 'a' do not form a complete sequence. Equality therefore throws
  // InvalidSequence, stamped with the conversion's file and line.
  EXPECT_TRUE(ThrowsAt<InvalidSequence>([] { (void)(Utf8String("a\xE2\x82") == Utf8String("a\xE2\x82")); },
                                        "qor\\kelp\\Utf8ToWide", 322));
}

// Whether the accented letter folds depends on the default locale, so the expected equality is
// computed with ToUpper in that locale rather than fixed.
TEST(Utf8StringTest, NonAsciiCaseFollowsTheDefaultLocale) {
  auto locale = qor::kelp::osdep::DefaultLocale();
  bool folds = qor::kelp::osdep::ToUpper(u'\u00E9', locale) == u'\u00C9';
  EXPECT_EQ(Utf8String("\xC3\xA9t\xC3\xA9") == Utf8String("\xC3\x89T\xC3\x89"), folds);
}

TEST(AnsiStringTest, InvalidBytesStayDistinctKeys) {
  // Bytes that are no valid text in the ANSI code page are not folded into
  // one replacement character: different bytes stay different keys.
  EXPECT_TRUE(AnsiString("\xFF") != AnsiString("\xFE"));
  // The two strings differ only in a final byte that is not valid text. They must still compare
  // unequal rather than both becoming one replacement character.
  EXPECT_TRUE(AnsiString("a\xC3") != AnsiString("a\xC4"));
  // The ASCII letters fold while the stray byte is compared as it is, so the two strings are
  // equal.
  EXPECT_TRUE(AnsiString("ab\xFF") == AnsiString("AB\xFF"));
  EXPECT_TRUE(AnsiString("\xFE") < AnsiString("\xFF"));
  // Folding also reaches the accented letter here, so its two byte forms compare equal.
  EXPECT_TRUE(AnsiString("caf\xC3\xA9") == AnsiString("CAF\xC3\x89"));
}

// a and b differ only in ASCII case on each side of the zero byte, so they are equal. c differs
// after the zero byte, so the comparison must read the full 3-byte length.
TEST(AnsiStringTest, EmbeddedZeroBytesCompareWithFullLength) {
  AnsiString a("a\0b", 3u);
  AnsiString b("A\0B", 3u);
  AnsiString c("a\0c", 3u);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a == "a");  // the C-string form stops at the zero byte
  // In a NUL run bytes compare as signed characters: 0x80 sorts before NUL.
  EXPECT_GT(AnsiString("a\0", 2u).CompareNoCase(AnsiString("a\x80", 2u)), 0);
}

}  // namespace
