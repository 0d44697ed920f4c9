/*
 * Checks that DescramblePassword undoes ScrambleToHex for many kinds of text, and how the hex is
 * laid out. Each unit becomes two uppercase hex digits, or 'g' and four digits. Decoding stops at
 * the first group that is malformed or incomplete, and XmlEscape replaces the five markup
 * characters.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"

namespace {

TEST(Scrambler, DescrambleInvertsScrambleForEveryKindOfUnit) {
  std::u16string all;
  // Units 1 to 0x2FF cover both the two-digit group and the 'g' group.
  for (char16_t c = 1; c < 0x300; ++c) all += c;
  const std::u16string texts[] = {u"geheim", u"p w=x,\u00e4\u20ac", u"ab", all, std::u16string(500, u'z'),
                                  u"\U0001F600 surrogates"};
  for (const auto &t : texts) EXPECT_EQ(Zelt5::DescramblePassword(Zelt5::ScrambleToHex(t)), t);
}

TEST(Scrambler, GroupsAreTwoDigitsOrGAndFour) {
  std::u16string hex = Zelt5::ScrambleToHex(u"a\u20acb");
  // 'a' and 'b' take two digits each, and the euro sign takes 'g' plus four.
  ASSERT_EQ(hex.size(), 2u + 5u + 2u);
  EXPECT_EQ(hex[2], u'g');
  for (size_t i : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u}) EXPECT_TRUE(isxdigit(hex[i]) && !islower(hex[i])) << i;
  EXPECT_EQ(Zelt5::ScrambleToHex(u""), u"");
}

TEST(Scrambler, MalformedTextEndsTheResult) {
  std::u16string hex = Zelt5::ScrambleToHex(u"abc");
  // One digit is no group; five digits decode two groups; "zz" in the second group keeps only the
  // first.
  EXPECT_EQ(Zelt5::DescramblePassword(hex.substr(0, 1)), u"");
  EXPECT_EQ(Zelt5::DescramblePassword(hex.substr(0, 5)), u"ab");
  EXPECT_EQ(Zelt5::DescramblePassword(hex.substr(0, 2) + u"zz" + hex.substr(4)), u"a");
  EXPECT_EQ(Zelt5::DescramblePassword(u"g12"), u"");
}

TEST(Scrambler, XmlEscapeEscapesTheFiveCharacters) {
  EXPECT_EQ(Zelt5::XmlEscape(u"a&b<c>\"d'"), u"a&amp;b&lt;c&gt;&quot;d&apos;");
}

}  // namespace
