/*
 * Checks the conversions between debug levels, info masks and their text, and the names of the
 * cache-measurement modes. Each test runs a table of input and expected output and prints the
 * input on a mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"

namespace {

// The level is the position of the highest set bit among the three low bits: 2 gives 2, and 4 or 5
// give 3. Higher bits are ignored, so 16 gives 0 and 17 gives 1. The last check reads the mask
// from a log set up with 0x3.
TEST(ContextInfo, DebugLevelFromTheMask) {
  struct Case {
    unsigned mask;
    int32_t level;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {3, 2}, {7, 3}, {2, 2}, {4, 3}, {5, 3}, {16, 0}, {17, 1}};
  for (const Case &c : cases) EXPECT_EQ(c.level, Zelt5::InfoMaskToDebugLevel(c.mask)) << c.mask;
  zelt5_test::CapturedLog log(0x3);
  EXPECT_EQ(2, Zelt5::InfoMaskToDebugLevel(log.log()));
}

TEST(ContextInfo, DebugLevelAsText) {
  struct Case {
    const char16_t *text;
    uint32_t number;
  };
  // Leading blanks, tabs and a plus sign are skipped, and digits are read up to the first
  // non-digit, so "3x" gives 3 and "2.7" gives 2. Text that does not start with a digit gives 0.
  // "-1" and values too large both end at 4294967295, the largest 32-bit value.
  const Case cases[] = {
      {u"2", 2},         {u"3x", 3},          {u"  \t1", 1},          {u"+3", 3},
      {u"", 0},          {u"x3", 0},          {u"-1", 4294967295u},   {u"99999999999", 4294967295u},
      {u"007", 7},       {u"2.7", 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.number, Zelt5::DebugLevelFromText(qor::kelp::StringBase(c.text)))
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
  EXPECT_EQ(0u, Zelt5::DebugLevelFromText(qor::kelp::StringBase()));
}

TEST(ContextInfo, CacheMeasurementModeNames) {
  const char16_t *names[] = {u"no", u"metaonly", u"byquery", u"byvaluematrix", u"bydatatypequery"};
  // Modes 0 to 4 index the name table. Values on either side of it give the empty text.
  for (int32_t mode = 0; mode < 5; ++mode) EXPECT_EQ(std::u16string(names[mode]), Zelt5::CacheMeasurementModeText(mode));
  EXPECT_EQ(std::u16string(), Zelt5::CacheMeasurementModeText(5));
  EXPECT_EQ(std::u16string(), Zelt5::CacheMeasurementModeText(-1));
}

// A mode is set only by its exact name; its name reads back through the
// parameters, and a mode outside the table reads back empty.
TEST(ContextInfo, CacheMeasurementModeSetByExactNameAndNamedBack) {
  struct Case {
    const char16_t *text;
    Zelt5::CacheMeasurementMode expected;
  };
  // Every case starts from byvaluematrix. Input that does not match a name exactly, such as upper
  // case, a leading space or empty text, leaves the mode unchanged.
  const Case cases[] = {
      {u"no", Zelt5::kCacheMeasurementNo},
      {u"metaonly", Zelt5::kCacheMeasurementMetaOnly},
      {u"byquery", Zelt5::kCacheMeasurementByQuery},
      {u"byvaluematrix", Zelt5::kCacheMeasurementByValueMatrix},
      {u"bydatatypequery", Zelt5::kCacheMeasurementByDataTypeQuery},
      {u"BYQUERY", Zelt5::kCacheMeasurementByValueMatrix},
      {u" byquery", Zelt5::kCacheMeasurementByValueMatrix},
      {u"", Zelt5::kCacheMeasurementByValueMatrix},
  };
  for (const Case &c : cases) {
    Zelt5::PluginParameters parameters;
    parameters.cacheMeasurement = Zelt5::kCacheMeasurementByValueMatrix;
    Zelt5::SetCacheMeasurementMode(parameters, c.text);
    const std::u16string text(c.text);
    EXPECT_EQ(c.expected, parameters.cacheMeasurement) << std::string(text.begin(), text.end());
    // The name read back through the parameters equals the table text for the same mode.
    EXPECT_EQ(std::u16string(Zelt5::CacheMeasurementModeText(c.expected)),
              std::u16string(Zelt5::CacheMeasurementModeName(parameters).CStr()));
  }
  Zelt5::PluginParameters outside;
  // 7 lies outside the table, so the name is empty rather than an error.
  outside.cacheMeasurement = Zelt5::CacheMeasurementMode(7);
  EXPECT_EQ(std::u16string(), std::u16string(Zelt5::CacheMeasurementModeName(outside).CStr()));
}

TEST(ContextInfo, DebugLevelToInfoMask) {
  const struct {
    int32_t level;
    uint32_t mask;
  } cases[] = {{1, 0x1u}, {2, 0x3u}, {3, 0x7u}, {0, 0u}, {4, 0u}, {-1, 0u}};
  for (const auto &c : cases) EXPECT_EQ(c.mask, Zelt5::DebugLevelToInfoMask(c.level)) << c.level;
}

}  // namespace
