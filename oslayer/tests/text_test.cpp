/*
 * Table-driven checks of the single-byte text helpers. Each comparison case runs in both argument
 * orders and is judged by sign. Integer parsing saturates at the int limits, case mapping is
 * checked for all 256 byte values against plain ASCII folding, and charNext steps one byte but
 * never past the terminator.
 */
#include "oslayer/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace txt = oslayer::text;

namespace {

// Reduces a comparison result to -1, 0 or 1, because compareNoCase only promises its sign.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(OsText, CompareNoCase) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"File", "FILE", 0}, {"file0", "FILE1", -1}, {"abc", "ab", 1}, {"", "", 0}, {"", "a", -1},
      {"[", "a", -1},  // '[' sits between 'Z' and 'a': folding to lower puts it before letters
      {"\xe9", "\xc9", 1},  // bytes above ASCII do not fold
      {"fundo_SH_19_0.dll", "FUNDO_sh_19_0.DLL", 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.expected, sign(txt::compareNoCase(c.a, c.b))) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(-c.expected, sign(txt::compareNoCase(c.b, c.a))) << c.b << " / " << c.a;
  }
  EXPECT_EQ(0, txt::compareNoCase(nullptr, nullptr));
  // A null string sorts before any non-null one.
  EXPECT_LT(txt::compareNoCase(nullptr, "a"), 0);
}

TEST(OsText, CompareCountedNoCase) {
  struct Case {
    const char *a;
    int lenA;
    const char *b;
    int lenB;
    int expected;
  } cases[] = {
      {"FileCount", 4, "file", -1, 0},   // only the first four characters
      {"File0", 4, "FILEx", 4, 0},
      {"File", -1, "FileCount", -1, -1},
      {"abc", 3, "ABD", 3, -1},
      {"a\0b", 3, "A\0B", 3, 0},         // counted texts may hold NULs
      {"a\0b", 3, "A\0C", 3, -1},
      {"", 0, "x", 0, 0},
      {"zz", -1, "ZZ", 1, 1},
  };
  for (const auto &c : cases) {
    // The counted form answers exactly -1, 0 or 1, so no sign() is applied. A length of -1 means
    // up to the NUL, so "zz" with -1 against "ZZ" with 1 compares two characters to one and
    // answers 1.
    EXPECT_EQ(c.expected, txt::compareNoCase(c.a, c.lenA, c.b, c.lenB)) << c.a << "/" << c.b;
    EXPECT_EQ(-c.expected, txt::compareNoCase(c.b, c.lenB, c.a, c.lenA)) << c.b << "/" << c.a;
  }
}

TEST(OsText, ToIntLeadingDigits) {
  struct Case {
    const char *text;
    int expected;
  } cases[] = {
      {"19", 19}, {"20x", 20}, {"+7", 7}, {"-12abc", -12}, {"x", 0}, {"", 0}, {"-", 0},
      {" 5", 0},  // no leading blanks
      {"0", 0}, {"007", 7}, {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN},
  };
  // "2147483648" is one past INT_MAX and clamps to it, while "-2147483648" reaches INT_MIN
  // exactly.
  for (const auto &c : cases) EXPECT_EQ(c.expected, txt::toIntLeadingDigits(c.text)) << c.text;
  EXPECT_EQ(0, txt::toIntLeadingDigits(nullptr));
}

TEST(OsText, CaseOfEverySingleByte) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    // Only A-Z and a-z move, by 32 places; every other byte, including those above 0x7F, maps to
    // itself.
    const char lower = (i >= 'A' && i <= 'Z') ? static_cast<char>(i + 32) : c;
    const char upper = (i >= 'a' && i <= 'z') ? static_cast<char>(i - 32) : c;
    EXPECT_EQ(lower, txt::toLower(c)) << i;
    EXPECT_EQ(upper, txt::toUpper(c)) << i;
  }
}

TEST(OsText, CharNextStopsAtTheEnd) {
  const char *s = "ab";
  EXPECT_EQ(s + 1, txt::charNext(s));
  EXPECT_EQ(s + 2, txt::charNext(s + 1));
  // At the terminator charNext hands back the same pointer.
  EXPECT_EQ(s + 2, txt::charNext(s + 2));
  const char *high = "\xc3\xa9";  // one step per byte
  EXPECT_EQ(high + 1, txt::charNext(high));
  EXPECT_EQ(nullptr, txt::charNext(nullptr));
}

}  // namespace
