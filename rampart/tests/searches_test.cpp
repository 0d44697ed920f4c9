/*
 * Exercises the prerequisite-search helpers through table-driven gtest cases. It covers version
 * text parsing and formatting, range checks on found versions, the one-letter codes of
 * CompareRefContent, and how RunSearches combines searches under its operator argument. Each row
 * pairs an input with every observable output, and every failure message prints the narrowed input
 * so the failing row can be found. The RunSearches test reuses one results vector and checks its
 * size after each call.
 */
#include "rampart/Searches.h"

#include <gtest/gtest.h>

namespace rampart {
namespace {

TEST(VersionText, ParseFormatAndOverflow) {
  struct Case {
    const char16_t *text;
    bool ok;
    int32_t parts[4];
    int count;
    const char16_t *formatted;
  } cases[] = {
      {u"1.2.3.4", true, {1, 2, 3, 4}, 4, u"1.2.3.4"},
      {u"v10, build 7", true, {10, 7, 0, 0}, 2, u"10.7"},
      {u"5", true, {5, 0, 0, 0}, 1, u"5.0"},
      {u"1.0.0.0", true, {1, 0, 0, 0}, 4, u"1.0"},
      {u"0.0.65535.0", true, {0, 0, 65535, 0}, 4, u"0.0.0.0"},
      {u"0.9.0.9", true, {0, 9, 0, 9}, 4, u"0.9.0.9"},
      {u"1.2.3.4.5", true, {1, 2, 3, 4}, 4, u"1.2.3.4"},
      {u"2147483647.1", true, {2147483647, 1, 0, 0}, 2, u"2147483647.1"},
      {u"2147483648", false, {0, 0, 0, 0}, 0, u"0.0.0.0"},    // one past the 32-bit range
      {u"1.2147483649", false, {0, 0, 0, 0}, 0, u"0.0.0.0"},
      {u"99999999999999999999", false, {0, 0, 0, 0}, 0, u"0.0.0.0"},
      {u"no digits", false, {0, 0, 0, 0}, 0, u"0.0.0.0"},
      {u"", false, {0, 0, 0, 0}, 0, u"0.0.0.0"},
  };
  for (const auto &c : cases) {
    // A fresh Version for each row means the expected zeros check what ParseVersion wrote, not
    // what an earlier row left.
    Version v;
    EXPECT_EQ(c.ok, ParseVersion(c.text, v)) << narrow(c.text);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.parts[i], v.parts[i]) << narrow(c.text) << " part " << i;
    EXPECT_EQ(c.count, v.count) << narrow(c.text);
    EXPECT_EQ(c.formatted, FormatVersion(v)) << narrow(c.text);
  }
}

TEST(VersionText, RangesAndFoundValues) {
  PrerequisiteSearch s;
  s.verMin = u"1.0";
  SearchResult r;
  // An empty found list never matches, even with only a lower bound.
  EXPECT_FALSE(MatchFoundVersions(s, r));  // nothing found
  r.found = {u"0.9.9", u"0.0.0.0"};
  EXPECT_FALSE(MatchFoundVersions(s, r));
  r.found.push_back(u"1.0.0.1");
  EXPECT_TRUE(MatchFoundVersions(s, r));
  s.verMax = u"1.0.0.0";
  EXPECT_FALSE(MatchFoundVersions(s, r));
  s.verMin = s.verMax = u"";
  r.found = {u"garbage"};
  EXPECT_TRUE(MatchFoundVersions(s, r));  // no bounds: anything found counts

  // The default-constructed `none` acts as no lower bound here. `ones` (all parts 65535) acts as
  // no upper bound.
  Version none, ones, v;
  ParseVersion(u"65535.65535.65535.65535", ones);
  ParseVersion(u"3.0", v);
  EXPECT_TRUE(VersionInRange(none, ones, v));  // all-0xFFFF is no bound
  Version min;
  ParseVersion(u"3.0.0.1", min);
  EXPECT_FALSE(VersionInRange(min, ones, v));
  EXPECT_EQ(-1, CompareVersions(v, min));
}

// The rows pin each code. C contains, D differs, E ends with (case-sensitive), S starts with, X
// excludes, M equals. G and L compare as numbers: leading zeros are allowed and values past 64
// bits still compare, but an empty or non-numeric value fails. An unknown code such as Q is false.
TEST(RefContent, EveryCode) {
  struct Case {
    const char16_t *value;
    const char16_t *reference;
    char16_t code;
    bool result;
  } cases[] = {
      {u"abcdef", u"cd", u'C', true},  {u"abcdef", u"x", u'C', false},
      {u"abc", u"abd", u'D', true},    {u"abc", u"abc", u'D', false},
      {u"abcdef", u"ef", u'E', true},  {u"abcdef", u"EF", u'E', false},
      {u"12", u"10", u'G', true},      {u"9", u"10", u'G', false},
      {u"9a", u"1", u'G', false},      {u"", u"1", u'G', false},
      {u"99999999999999999999999", u"99999999999999999999998", u'G', true},
      {u"0010", u"9", u'G', true},     {u"9", u"10", u'L', true},
      {u"10", u"10", u'L', false},     {u"abc", u"abc", u'M', true},
      {u"abc", u"ab", u'S', true},     {u"abc", u"bc", u'S', false},
      {u"abc", u"x", u'X', true},      {u"abc", u"b", u'X', false},
      {u"abc", u"abc", u'Q', false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.result, CompareRefContent(c.value, c.reference, c.code))
        << narrow(c.value) << " " << static_cast<char>(c.code) << " " << narrow(c.reference);
  }
}

TEST(RunSearches, OperatorsCombineAndStopEarly) {
  PrerequisiteSearch always;
  always.type = 99;  // unknown kinds match
  PrerequisiteSearch never;
  never.type = 5;
  never.searchString = u"HKCC\\nothing";  // a root that does not open here
  std::vector<SearchResult> results;
  // With no searches, operator 0 (all-of) is true, while operator 1 (any-of) and the unknown
  // operator 7 are false.
  EXPECT_TRUE(RunSearches(results, {}, 0, false, nullptr));
  EXPECT_FALSE(RunSearches(results, {}, 1, false, nullptr));
  EXPECT_FALSE(RunSearches(results, {}, 7, false, nullptr));
  // `never` misses first, so `always` is not evaluated and only one result is recorded.
  EXPECT_FALSE(RunSearches(results, {never, always}, 0, false, nullptr));
  EXPECT_EQ(1u, results.size());  // all-of stops at the first miss
  EXPECT_TRUE(RunSearches(results, {always, never}, 1, false, nullptr));
  EXPECT_EQ(1u, results.size());  // any-of stops at the first match
  // Any-of evaluates `never`, then matches on `always`, so both results are recorded.
  EXPECT_TRUE(RunSearches(results, {never, always}, 1, false, nullptr));
  EXPECT_EQ(2u, results.size());
  EXPECT_FALSE(RunSearches(results, {always, always}, 2, false, nullptr));
  EXPECT_EQ(2u, results.size());
}

}  // namespace
}  // namespace rampart
