/*
 * Checks how a level from a parameter string is applied to the log's info mask. The first test
 * shows that a mask raised by Enable wins over the string until Disable clears it, and that the
 * level then applies again. The second shows that level 0 keeps the constructor's mask, and that a
 * string without a file item keeps the file given at construction.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/connect/Zelt5LogParameters.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "qor/log/LogImp.h"
#include "testing/support/TestSupport.h"

namespace {

TEST(LogParameters, ConfiguredLevelComesBackAfterAnEventTracingSession) {
  suite_testing::TempDir dir;
  unsigned initial = 0;
  // A null file name gives a log with no file, so only the mask is observed here.
  qor::util::file::log::ILogImp log(nullptr, u"Zelt5", initial, nullptr);
  Zelt5::PluginParameters p;
  const std::u16string text = u"<cfg loglevel='2'></cfg>";
  Zelt5::ParseParameters(p, text);
  Zelt5::ApplyLogParameters(p, log);
  EXPECT_EQ(log.GetInfoMask(), 0x3u);
  log.Enable(0x7);  // a tracing controller raises the mask ...
  Zelt5::ApplyLogParameters(p, log);
  EXPECT_EQ(log.GetInfoMask(), 0x7u);  // ... which a parameter string leaves alone during its session
  log.Disable();    // ... and its session ends with the mask cleared
  EXPECT_EQ(log.GetInfoMask(), 0u);
  // Parsing and applying again after Disable returns the mask to 0x3, the value level 2 gave at
  // the start.
  Zelt5::ParseParameters(p, text);
  Zelt5::ApplyLogParameters(p, log);
  EXPECT_EQ(log.GetInfoMask(), 0x3u);
}

TEST(LogParameters, LevelZeroFirstLeavesTheMaskAndEmptyFileKeepsTheFile) {
  suite_testing::TempDir dir;
  unsigned initial = 0x1;
  const std::string path = dir.file("a.log");
  // Widens the path byte by byte, which keeps it equal to the log's name only while the temporary
  // path is ASCII.
  std::u16string file(path.begin(), path.end());
  qor::util::file::log::ILogImp log(file.c_str(), u"Zelt5", initial, nullptr);
  Zelt5::PluginParameters p;
  Zelt5::ParseParameters(p, u"<cfg loglevel='0'></cfg>");
  Zelt5::ApplyLogParameters(p, log);
  // The constructor's mask 0x1 survives, so level 0 does not clear it.
  EXPECT_EQ(log.GetInfoMask(), 0x1u);
  char16_t name[256];
  log.GetFileName(name, 256);
  EXPECT_EQ(std::u16string(name), file);
}

}  // namespace
