#include <gtest/gtest.h>

#include <string>

#include "plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"

namespace {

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
  for (int32_t mode = 0; mode < 5; ++mode) EXPECT_EQ(std::u16string(names[mode]), Zelt5::CacheMeasurementModeText(mode));
  EXPECT_EQ(std::u16string(), Zelt5::CacheMeasurementModeText(5));
  EXPECT_EQ(std::u16string(), Zelt5::CacheMeasurementModeText(-1));
}

}  // namespace
