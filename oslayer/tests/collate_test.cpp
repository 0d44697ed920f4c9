#include "oslayer/collate.h"

#include <gtest/gtest.h>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "oslayer/lasterror.h"

namespace col = oslayer::collate;
using col::Order;

namespace {

Order reversed(Order o) {
  return o == Order::kLess ? Order::kGreater : o == Order::kGreater ? Order::kLess : o;
}

TEST(OsCollate, WideTextsInBothDirections) {
  struct Case {
    const char *what;
    bool ignoreCase;
    const char16_t *a;
    const char16_t *b;
    Order expected;
  } cases[] = {
      {"same text", false, u"Probe", u"Probe", Order::kEqual},
      {"case counts without ignoreCase", false, u"probe", u"Probe", Order::kGreater},
      {"simple folding", true, u"probe", u"PROBE", Order::kEqual},
      {"full folding: sharp s is ss", true, u"stra\u00DFe", u"STRASSE", Order::kEqual},
      {"prefix sorts first", true, u"Prob", u"probe", Order::kLess},
      // By code point, not by UTF-16 unit: U+10000 (D800 DC00) sorts after U+FFFD.
      {"supplementary after the BMP", false, u"\U00010000", u"\uFFFD", Order::kGreater},
      {"supplementary after the BMP ignoring case", true, u"\U00010000", u"\uFFFD", Order::kGreater},
      {"empty first", false, u"", u"a", Order::kLess},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.expected, col::compare(c.ignoreCase, c.a, -1, c.b, -1)) << c.what;
    EXPECT_EQ(reversed(c.expected), col::compare(c.ignoreCase, c.b, -1, c.a, -1)) << c.what;
  }
  // Counts cut the texts; a null text with count 0 is empty.
  EXPECT_EQ(Order::kEqual, col::compare(true, u"ABCdef", 3, u"abcXYZ", 3));
  EXPECT_EQ(Order::kEqual, col::compare(false, nullptr, 0, u"", -1));
}

// Ignoring case, every pair of short texts orders as ICU's folded comparison
// of the whole texts does: ASCII heads that decide alone, and non-ASCII
// characters whose folding reaches ASCII (Kelvin sign, long s, sharp s) or
// sorts between ASCII signs, at any position, with explicit counts and NULs.
TEST(OsCollate, IgnoringCaseAgreesWithIcuOnMixedTexts) {
  const std::u16string alphabet[] = {u"",  u"A",      u"a",      u"Z",      u"z",      u"_",      u"[",
                                     u"`", u"0",      u"k",      u"\u212A", u"s",      u"\u017F", u"\u00DF",
                                     u"S", u"\u00E9", u"\u00C9", u"\u0130", u"\uFFFD", u"\U00010000"};
  std::vector<std::u16string> texts;
  for (const auto &x : alphabet) {
    for (const auto &y : alphabet) {
      for (const char16_t *tail : {u"", u"1", u"ss", u"\u00DF", u":12"}) texts.push_back(u"K" + x + y + tail);
    }
  }
  auto icu = [](const std::u16string &a, int32_t na, const std::u16string &b, int32_t nb) {
    UErrorCode status = U_ZERO_ERROR;
    const int r = u_strCaseCompare(reinterpret_cast<const UChar *>(a.c_str()), na,
                                   reinterpret_cast<const UChar *>(b.c_str()), nb,
                                   U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
    return r < 0 ? Order::kLess : r > 0 ? Order::kGreater : Order::kEqual;
  };
  int disagreements = 0;
  for (size_t i = 0; i < texts.size(); i += 3) {
    for (size_t j = 0; j < texts.size(); j += 2) {
      const auto &a = texts[i];
      const auto &b = texts[j];
      const bool same = col::compare(true, a.c_str(), -1, b.c_str(), -1) == icu(a, -1, b, -1) &&
                        col::compare(true, a.c_str(), int32_t(a.size()), b.c_str(), int32_t(b.size())) ==
                            icu(a, int32_t(a.size()), b, int32_t(b.size()));
      if (!same && ++disagreements < 5) ADD_FAILURE() << "texts " << i << " and " << j;
    }
  }
  EXPECT_EQ(0, disagreements);
  // A NUL inside a counted text is a character, not an end.
  const std::u16string withNul(u"ab\0c", 4), withNulUpper(u"AB\0C", 4), withNulLater(u"ab\0d", 4);
  EXPECT_EQ(Order::kEqual, col::compare(true, withNul.c_str(), 4, withNulUpper.c_str(), 4));
  EXPECT_EQ(Order::kLess, col::compare(true, withNul.c_str(), 4, withNulLater.c_str(), 4));
  EXPECT_EQ(Order::kGreater, col::compare(true, withNul.c_str(), 4, u"ab", -1));
  // Case-blind keys as the instance map builds them.
  EXPECT_EQ(Order::kEqual, col::compare(true, u"RUN:123", -1, u"run:123", -1));
  EXPECT_EQ(Order::kLess, col::compare(true, u"Run:123", -1, u"run:1234", -1));
  // Folding is to lower case: '_' sorts before 'Z' as 'z', though after it by code.
  EXPECT_EQ(Order::kLess, col::compare(true, u"Run_1", -1, u"RunZ1", -1));
}

TEST(OsCollate, NarrowTextsKeepInvalidBytesApart) {
  EXPECT_EQ(Order::kEqual, col::compare(true, "\xC3\xA9t\xC3\xA9", -1, "\xC3\x89T\xC3\x89", -1));  // é/É
  // Two different invalid bytes are different characters, in byte order.
  EXPECT_EQ(Order::kLess, col::compare(false, "a\x80", -1, "a\x81", -1));
  EXPECT_EQ(Order::kGreater, col::compare(true, "a\x81", -1, "A\x80", -1));
  EXPECT_EQ(Order::kEqual, col::compare(true, "a\xFF", -1, "A\xFF", -1));
}

TEST(OsCollate, BadArgumentsFailWith87) {
  struct Case {
    const char *what;
    Order (*call)();
  } cases[] = {
      {"null wide text with a count",
       [] { return col::compare(false, static_cast<const char16_t *>(nullptr), 1, u"a", 1); }},
      {"wide count below -1", [] { return col::compare(true, u"a", -2, u"a", 1); }},
      {"null narrow text with a count",
       [] { return col::compare(false, "a", 1, static_cast<const char *>(nullptr), 3); }},
      {"narrow count below -1", [] { return col::compare(true, "a", 1, "a", -5); }},
  };
  for (const auto &c : cases) {
    oslayer::lasterror::set(0);
    EXPECT_EQ(Order::kFailed, c.call()) << c.what;
    EXPECT_EQ(oslayer::lasterror::kErrorInvalidParameter, oslayer::lasterror::get()) << c.what;
  }
}

TEST(OsCollate, UpperCaseOfOneUnit) {
  EXPECT_EQ(u'A', col::upperCase(u'a'));
  EXPECT_EQ(u'\u00C9', col::upperCase(u'\u00E9'));
  EXPECT_EQ(u'\u00DF', col::upperCase(u'\u00DF'));  // no single-unit upper case
  EXPECT_EQ(u'\xD800', col::upperCase(u'\xD800'));  // surrogates map to themselves
  EXPECT_EQ(u'1', col::upperCase(u'1'));
}

}  // namespace
