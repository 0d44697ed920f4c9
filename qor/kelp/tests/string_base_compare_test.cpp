// Comparison of the UTF-16 string: case-insensitive across embedded NULs,
// exact by code unit, and the ordering that keys every name map.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qor/kelp/CompareOrdinal.h"
#include "qor/kelp/StringBase.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::ThrowsAt;
using qor::kelp::npos;
using qor::kelp::StringBase;

// S builds from a counted range, so the embedded NULs in these literals reach the StringBase.
StringBase S(const std::u16string &text) { return StringBase(text.data(), uint32_t(text.size())); }
// CompareSign reduces a result to -1, 0 or 1. For example, 12 gives 1.
int CompareSign(int32_t v) { return (v > 0) - (v < 0); }

TEST(StringBaseCompare, CaseInsensitiveSegments) {
  // At a NUL, the unit compares below any other unit. "a\0b" against "ab" meets NUL against 'b' at
  // index 1, giving -1. "a\0" against "a" is longer, giving 1.
  const struct {
    const char *name;
    std::u16string a, b;
    int sign;
  } cases[] = {
      {"case only", u"Name", u"NAME", 0},
      {"prefix", u"name", u"NAMES", -1},
      {"empty vs text", u"", u"a", -1},
      {"both empty", u"", u"", 0},
      {"text vs empty", u"a", u"", 1},
      {"NUL inside, case differs", std::u16string(u"a\0b", 3), std::u16string(u"A\0B", 3), 0},
      {"NUL sorts before a unit", std::u16string(u"a\0b", 3), u"ab", -1},
      {"unit sorts after a NUL", u"ab", std::u16string(u"a\0b", 3), 1},
      {"longer NUL run", std::u16string(u"a\0\0b", 4), std::u16string(u"a\0b", 3), -1},
      {"shorter range ends before any NUL", std::u16string(u"abc\0x", 5), u"abc", 1},
      {"second segment decides", std::u16string(u"x\0abc", 5), std::u16string(u"X\0ABD", 5), -1},
      {"trailing NUL", std::u16string(u"a\0", 2), u"a", 1},
      {"non-ASCII case", u"\u00C9t\u00C9", u"\u00E9T\u00E9", 0},
      {"Greek case", u"\u03A3\u039F\u03A6\u0399\u0391", u"\u03C3\u03BF\u03C6\u03B9\u03B1", 0},
      // An ASCII head, then units that fold into ASCII, sort between ASCII
      // signs, or stop the head (NUL, end of one text).
      {"head equal, Kelvin sign folds to k", u"Run K\u212A", u"RUN kk", 0},
      {"head equal, sharp s folds to ss", u"Stra\u00DFe", u"STRASSE", 0},
      {"head decides before non-ASCII", u"Ab\u00E9", u"AC\u00C9", -1},
      {"ASCII prefix of a non-ASCII text", u"ab", u"AB\u00DF", -1},
      {"folding is to lower case", u"a_", u"AZ", -1},
      {"head then NUL segment", std::u16string(u"Key\0b", 5), std::u16string(u"KEY\0B", 5), 0},
      {"head then NUL against longer unit", std::u16string(u"ab\0", 3), u"AB", 1},
      {"lone surrogates compare as themselves", std::u16string(1, char16_t(0xD800)),
       std::u16string(1, char16_t(0xDC00)), -1},
  };
  // Each row is checked in both directions and through all four operators, so the operators must
  // agree with the sign of CompareNoCase. In "folding is to lower case", '_' (0x5F) is below 'z'
  // (0x7A) but above 'Z' (0x5A), so only folding to lower case gives -1.
  for (const auto &c : cases) {
    StringBase a = S(c.a);
    StringBase b = S(c.b);
    EXPECT_EQ(CompareSign(a.CompareNoCase(b)), c.sign) << c.name;
    EXPECT_EQ(a == b, c.sign == 0) << c.name;
    EXPECT_EQ(a != b, c.sign != 0) << c.name;
    EXPECT_EQ(a < b, c.sign < 0) << c.name;
    EXPECT_EQ(a > b, c.sign > 0) << c.name;
    EXPECT_EQ(CompareSign(b.CompareNoCase(a)), -c.sign) << c.name << " (reversed)";
  }
}

// Against a C string, s compares only up to its own first NUL, so "abc\0x" equals "ABC". A null
// pointer compares as an empty text.
TEST(StringBaseCompare, CStringFormStopsAtTheFirstNul) {
  StringBase s = S(std::u16string(u"abc\0x", 5));
  EXPECT_EQ(s.CompareNoCase(u"ABC"), 0);
  EXPECT_TRUE(s == u"abc");
  EXPECT_TRUE(StringBase(u"abc") < u"abd");
  EXPECT_TRUE(StringBase(u"b") > u"A");
  EXPECT_EQ(StringBase().CompareNoCase(static_cast<const char16_t *>(nullptr)), 0);
  EXPECT_EQ(StringBase(u"a").CompareNoCase(static_cast<const char16_t *>(nullptr)), 1);
}

// A count of npos runs to the end. Position 5 equals the length, so it gives an empty range that
// matches a null pointer, while position 6 throws OutOfRange2.
TEST(StringBaseCompare, SubstringForm) {
  StringBase s(u"abcde");
  EXPECT_EQ(s.CompareNoCase(1, 3, u"BCD"), 0);
  EXPECT_EQ(s.CompareNoCase(1, npos, u"BCDE"), 0);
  EXPECT_LT(s.CompareNoCase(1, 3, u"BCDX", 4), 0);
  EXPECT_EQ(s.CompareNoCase(1, 3, u"BCDX", 3), 0);
  EXPECT_EQ(s.CompareNoCase(5, 3, nullptr), 0);
  EXPECT_TRUE(ThrowsAt<qor::kelp::exception::OutOfRange2>([&] { s.CompareNoCase(6, 1, u"x"); },
                                                          "qor\\kelp\\StringBase", 699));
}

// Compare is exact by unit, so 'N' (0x4E) sorts before 'n' (0x6E). Against a counted StringBase a
// trailing NUL makes "ab\0" greater, but against the C string u"ab" the text "ab\0c" stops at its
// NUL and compares equal.
TEST(StringBaseCompare, ExactComparison) {
  EXPECT_LT(StringBase(u"NAME").Compare(StringBase(u"name")), 0);
  EXPECT_EQ(StringBase(u"name").Compare(StringBase(u"name")), 0);
  EXPECT_LT(StringBase(u"ab").Compare(StringBase(u"abc")), 0);
  EXPECT_GT(S(std::u16string(u"ab\0", 3)).Compare(StringBase(u"ab")), 0);
  // Units compare unsigned: a surrogate sorts after every BMP letter.
  EXPECT_GT(S(std::u16string(1, char16_t(0xD800))).Compare(StringBase(u"z")), 0);
  EXPECT_EQ(StringBase(u"abc").Compare(u"abc"), 0);
  // Against a C string, the result here is exactly -1 or 1, not just a sign.
  EXPECT_EQ(StringBase(u"abc").Compare(u"abd"), -1);
  EXPECT_EQ(StringBase(u"abc").Compare(u"ab"), 1);
  EXPECT_EQ(StringBase().Compare(static_cast<const char16_t *>(nullptr)), 0);
  EXPECT_EQ(S(std::u16string(u"ab\0c", 4)).Compare(u"ab"), 0);
}

// std::map orders keys with operator<, which ignores case. "SERVER" therefore replaces the value
// stored under "Server", the two spellings of the accented name share one key, and 3 keys remain.
TEST(StringBaseCompare, NamesDifferingInCaseAreOneMapKey) {
  std::map<StringBase, int> map;
  map[StringBase(u"Server")] = 1;
  map[StringBase(u"SERVER")] = 2;
  map[StringBase(u"server2")] = 3;
  map[StringBase(u"\u00C9cole")] = 4;
  map[StringBase(u"\u00E9COLE")] = 5;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[StringBase(u"server")], 2);
  EXPECT_EQ(map[StringBase(u"\u00E9cole")], 5);
}

}  // namespace

namespace {

// The expectations fit comparing upper-cased units one by one and then the lengths. The sharp s
// matches itself unit for unit here, and an accented letter differs from its plain letter. The
// counted form treats NUL as a unit, the pointer forms stop at it, and the char form folds only
// ASCII letters.
TEST(OrdinalCompare, UpperCasedUnitsThenLength) {
  using qor::kelp::CompareNoCaseOrdinal;
  const std::u16string a = u"Stra\u00DFe";
  const std::u16string b = u"STRA\u00DFE";
  EXPECT_EQ(CompareNoCaseOrdinal(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size())), 0);
  EXPECT_LT(CompareNoCaseOrdinal(u"ab", 2, u"ABC", 3), 0);
  EXPECT_GT(CompareNoCaseOrdinal(u"\u00E9", 1, u"E", 1), 0);  // no folding of accents
  EXPECT_EQ(CompareNoCaseOrdinal(u"\u03C3", 1, u"\u03A3", 1), 0);
  const std::u16string nul(u"a\0b", 3);
  EXPECT_GT(CompareNoCaseOrdinal(nul.data(), 3, u"A", 1), 0);  // counted: NULs are units
  EXPECT_EQ(CompareNoCaseOrdinal(nul.data(), u"A"), 0);          // C strings stop at NUL
  EXPECT_EQ(CompareNoCaseOrdinal(static_cast<const char16_t *>(nullptr), u""), 0);
  EXPECT_LT(CompareNoCaseOrdinal(nullptr, u"a"), 0);
  EXPECT_EQ(CompareNoCaseOrdinal("HeLLo", 5, "hello", 5), 0);
  EXPECT_LT(CompareNoCaseOrdinal("abc", 3, "abd", 3), 0);
  EXPECT_GT(CompareNoCaseOrdinal("abcd", 4, "ABC", 3), 0);
  EXPECT_NE(CompareNoCaseOrdinal("\xC3\xA9", 2, "\xC3\x89", 2), 0);  // bytes: ASCII letters only
}

}  // namespace
