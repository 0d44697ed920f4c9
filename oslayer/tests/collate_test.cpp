#include "oslayer/collate.h"

#include <gtest/gtest.h>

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
