// Search and editing of the UTF-16 string.
#include <gtest/gtest.h>

#include <string>

#include "qor/kelp/StringBase.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::Text;
using kelp_test::ThrowsAt;
using qor::kelp::npos;
using qor::kelp::StringBase;
using qor::kelp::exception::BoundExceeded2;
using qor::kelp::exception::OutOfRange;
using qor::kelp::exception::OutOfRange2;

// kFile is the file stamp that ThrowsAt expects on exceptions from the StringBase range checks,
// paired with each check's line.
constexpr const char *kFile = "qor\\kelp\\StringBase";

// MakeBase builds from a counted range, so embedded NULs in the literal are kept.
StringBase MakeBase(const std::u16string &text) { return StringBase(text.data(), uint32_t(text.size())); }

// The results are computed when the table is built and compared in one loop. The empty pattern
// matches at positions 0 and 3 but gives npos at the length 6 and on an empty string. "bc" is
// found at 4, the last start where 4 + 2 fits within 6. FindFirstNotOf with an empty set returns
// the start position, 4.
TEST(StringBaseSearch, ForwardForms) {
  StringBase s(u"abcabc");
  StringBase empty;
  const struct {
    const char *name;
    uint32_t result, expected;
  } cases[] = {
      {"Find substring", s.Find(StringBase(u"ca")), 2},
      {"Find substring from pos", s.Find(StringBase(u"abc"), 1), 3},
      {"Find substring too long", s.Find(StringBase(u"abcabca")), npos},
      {"Find substring at the last start", s.Find(StringBase(u"bc"), 4), 4},
      {"Find empty at 0", s.Find(empty, 0), 0},
      {"Find empty at pos", s.Find(empty, 3), 3},
      {"Find empty at length", s.Find(empty, 6), npos},
      {"Find any at length", s.Find(StringBase(u"c"), 6), npos},
      {"Find in empty", empty.Find(empty), npos},
      {"Find unit", s.Find(u'c', 3), 5},
      {"Find unit missing", s.Find(u'z'), npos},
      {"FindFirstOf", s.FindFirstOf(StringBase(u"xc")), 2},
      {"FindFirstOf empty set", s.FindFirstOf(empty), npos},
      {"FindFirstNotOf", s.FindFirstNotOf(StringBase(u"ab")), 2},
      {"FindFirstNotOf empty set", s.FindFirstNotOf(empty, 4), 4},
      {"FindFirstNotOf none", s.FindFirstNotOf(StringBase(u"abc")), npos},
  };
  for (const auto &c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

// RFind finds the last match starting at or before pos, so "ab" searched back from 2 is at 0. The
// empty pattern searched from npos gives the length, 6. A unit search from 100 is clipped to the
// last unit. In "ab c  ", FindLastNotOf skips the trailing spaces and lands on 'c' at 3.
TEST(StringBaseSearch, BackwardForms) {
  StringBase s(u"abcabc");
  StringBase spaces(u"   ");
  StringBase padded(u"ab c  ");
  StringBase empty;
  StringBase blank(u" ");
  const struct {
    const char *name;
    uint32_t result, expected;
  } cases[] = {
      {"RFind substring", s.RFind(StringBase(u"ab")), 3},
      {"RFind substring before pos", s.RFind(StringBase(u"ab"), 2), 0},
      {"RFind substring at 0 only", s.RFind(StringBase(u"abcabc")), 0},
      {"RFind substring too long", s.RFind(StringBase(u"abcabcd")), npos},
      {"RFind empty substring", s.RFind(empty, 2), 2},
      {"RFind empty from npos", s.RFind(empty), 6},
      {"RFind in empty", empty.RFind(empty), npos},
      {"RFind unit beyond the end", s.RFind(u'a', 100), 3},
      {"RFind unit", s.RFind(u'c', 4), 2},
      {"RFind unit missing", s.RFind(u'z'), npos},
      {"FindLastOf", s.FindLastOf(StringBase(u"ab")), 4},
      {"FindLastOf empty set", s.FindLastOf(empty), npos},
      {"FindLastOf unit", s.FindLastOf(u'a', 2), 0},
      {"FindLastNotOf spaces", padded.FindLastNotOf(blank), 3},
      {"FindLastNotOf unit", padded.FindLastNotOf(u' '), 3},
      {"FindLastNotOf all spaces", spaces.FindLastNotOf(blank), npos},
      {"FindLastNotOf empty set", s.FindLastNotOf(empty, 2), 2},
      {"FindLastNotOf in empty", empty.FindLastNotOf(blank), npos},
  };
  for (const auto &c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

// Embedded NUL units are found like any other unit, but the terminator after End never is, so "ab"
// gives npos.
TEST(StringBaseSearch, NulUnitsAreOrdinary) {
  StringBase s = MakeBase(std::u16string(u"a\0b\0", 4));
  EXPECT_EQ(s.Find(u'\0'), 1u);
  EXPECT_EQ(s.Find(u'\0', 2), 3u);
  StringBase t(u"ab");
  EXPECT_EQ(t.Find(u'\0'), npos);  // never the terminator
  EXPECT_TRUE(s.HasEmbeddedNul());
  EXPECT_FALSE(t.HasEmbeddedNul());
  EXPECT_FALSE(StringBase().HasEmbeddedNul());
}

// Erase(6, 5) starts at the length and removes nothing, while position 7 throws. The iterator form
// returns a pointer to the first unit after the removed range: removing "de" from "adef" leaves
// "af" and points at 'f'. Erase(0) removes everything.
TEST(StringBaseEdit, Erase) {
  StringBase s(u"abcdef");
  s.Erase(6, 5);
  EXPECT_EQ(Text(s), u"abcdef");
  EXPECT_TRUE(ThrowsAt<OutOfRange2>([&] { s.Erase(7, 0); }, kFile, 1355));
  s.Erase(1, 2);
  EXPECT_EQ(Text(s), u"adef");
  char16_t *next = s.Erase(s.Begin() + 1, s.Begin() + 3);
  EXPECT_EQ(Text(s), u"af");
  EXPECT_EQ(*next, u'f');
  s.Erase(0);
  EXPECT_TRUE(s.IsEmpty());
}

// kShrinkToFit reallocates to the new length of 2, while kKeepBuffer keeps the old capacity of 10.
// Both leave the same text.
TEST(StringBaseEdit, EraseShrinkModes) {
  StringBase fit(10, u'x');
  fit.Erase(2, 8, StringBase::kShrinkToFit);
  EXPECT_EQ(fit.Capacity(), 2u);
  EXPECT_EQ(Text(fit), u"xx");
  StringBase keep(10, u'x');
  keep.Erase(2, 8, StringBase::kKeepBuffer);
  EXPECT_EQ(keep.Capacity(), 10u);
  EXPECT_EQ(Text(keep), u"xx");
}

// Resizing to the current length ignores the fill unit. Reserve below the current capacity changes
// nothing, and Reserve above it grows to exactly the requested 20 while keeping the text.
TEST(StringBaseEdit, ResizeAndReserve) {
  StringBase s(u"abcde");
  s.Resize(3, u'x');
  EXPECT_EQ(Text(s), u"abc");
  s.Resize(5, u'x');
  EXPECT_EQ(Text(s), u"abcxx");
  s.Resize(5, u'y');
  EXPECT_EQ(Text(s), u"abcxx");
  StringBase r(10, u'r');
  r.Reserve(4);
  EXPECT_EQ(r.Capacity(), 10u);
  r.Reserve(20);
  EXPECT_EQ(r.Capacity(), 20u);
  EXPECT_EQ(Text(r), std::u16string(10, u'r'));
}

TEST(StringBaseEdit, Replace) {
  const struct {
    const char *name;
    uint32_t pos, count;
    std::u16string source;
    uint32_t sourcePos, sourceCount;
    std::u16string expected;
  } cases[] = {
      {"insert at 2", 2, 0, u"XY", 0, npos, u"abXYcdef"},
      {"empty the string", 0, npos, u"", 0, npos, u""},
      {"shrink", 1, 4, u"Z", 0, npos, u"aZf"},
      {"grow", 1, 1, u"WXYZ", 0, npos, u"aWXYZcdef"},
      {"same size", 2, 2, u"12", 0, npos, u"ab12ef"},
      {"source range", 0, 1, u"0123", 1, 2, u"12bcdef"},
      {"count clipped at the end", 4, 100, u"!", 0, npos, u"abcd!"},
      {"append at the end", 6, 0, u"gh", 0, npos, u"abcdefgh"},
      {"source pos at its end", 0, 0, u"xy", 2, 5, u"abcdef"},
  };
  // Each row edits a fresh "abcdef". Count 100 at position 4 is clipped to the 2 remaining units.
  // A source position equal to the source length (2) inserts nothing. After every edit, the unit
  // at End must be the zero terminator.
  for (const auto &c : cases) {
    StringBase s(u"abcdef");
    s.Replace(c.pos, c.count, MakeBase(c.source), c.sourcePos, c.sourceCount);
    EXPECT_EQ(Text(s), c.expected) << c.name;
    EXPECT_EQ(*s.End(), 0) << c.name;
  }
  StringBase s(u"abcdef");
  // Position 7 on the 6-unit string and source position 2 on the 1-unit "x" both throw with the
  // same stamp and leave s unchanged.
  EXPECT_TRUE(ThrowsAt<OutOfRange2>([&] { s.Replace(7, 0, StringBase(u"x")); }, kFile, 1391));
  EXPECT_TRUE(ThrowsAt<OutOfRange2>([&] { s.Replace(0, 0, StringBase(u"x"), 2); }, kFile, 1391));
  EXPECT_EQ(Text(s), u"abcdef");
}

TEST(StringBaseEdit, ReplaceResultTooLarge) {
  StringBase s(u"abc");
  const char16_t unit = u'x';
  // Checked before the source is read or anything changes.
  EXPECT_TRUE(ThrowsAt<BoundExceeded2>([&] { s.Replace(0, 0, &unit, 0xFFFFFFFDu); }, kFile, 1397));
  // Replacing one unit with the same count gives 3 - 1 + 0xFFFFFFFD = 0xFFFFFFFF, which is refused
  // as well.
  EXPECT_TRUE(ThrowsAt<BoundExceeded2>([&] { s.Replace(1, 1, &unit, 0xFFFFFFFDu); }, kFile, 1397));
  try {
    s.Replace(0, 0, &unit, 0xFFFFFFFDu);
  } catch (const BoundExceeded2 &e) {
    EXPECT_STREQ(e.what(), "A request was made that would exceed the bounds: Resulting string too large");
  }
  EXPECT_EQ(Text(s), u"abc");
}

// SubStr at the length 6 gives an empty string. A count of 0xFFFFFFFF, or a count past the end
// such as (4, 10), is clipped to the end. The result's capacity equals its length. From position 2
// a count of 0xFFFFFFFE throws OutOfRange stamped by the integer check, not by kFile.
TEST(StringBaseEdit, SubStrAndCopyTo) {
  StringBase s(u"abcdef");
  EXPECT_TRUE(s.SubStr(6).IsEmpty());
  EXPECT_EQ(Text(s.SubStr(1, 0xFFFFFFFFu)), u"bcdef");
  EXPECT_EQ(Text(s.SubStr(2, 3)), u"cde");
  EXPECT_EQ(Text(s.SubStr(4, 10)), u"ef");
  EXPECT_EQ(s.SubStr(2, 3).Capacity(), 3u);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { s.SubStr(2, 0xFFFFFFFEu); }, "qor/kelp/SafeInteger", 125));
  EXPECT_THROW(s.SubStr(7), OutOfRange2);
  // CopyTo takes the count and then the position. From position 4 only 2 of the 3 requested units
  // exist, so it copies "ef" and returns 2. Position 6 copies nothing, and position 7 throws.
  char16_t buffer[8] = {};
  EXPECT_EQ(s.CopyTo(buffer, 3, 4), 2u);
  EXPECT_EQ(std::u16string(buffer, 2), u"ef");
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(s.CopyTo(buffer, 5, 6), 0u);
  EXPECT_TRUE(ThrowsAt<OutOfRange2>([&] { s.CopyTo(buffer, 1, 7); }, kFile, 1183));
}

}  // namespace
