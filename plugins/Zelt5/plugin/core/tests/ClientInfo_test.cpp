/*
 * Tests the client-information record: its defaults, its XML form and token, and how product
 * versions are read from a ".version" file beside a module.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/core/Zelt5ClientInfo.h"
#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"
#include "testing/support/TestSupport.h"

namespace {

TEST(ClientInfo, TokenIsTheScrambledXmlOfProgramVersionAndTime) {
  Zelt5::ClientInfo info;
  EXPECT_EQ(info.application, u"zelt5_core_tests");
  EXPECT_EQ(info.version, u"");  // the test program has no version resource
  // The timestamp is taken when the record is built, so a few seconds of drift are allowed.
  EXPECT_LE(std::abs(info.timestamp - static_cast<int64_t>(std::time(nullptr))), 5);
  info.application = u"a&b";
  info.timestamp = 1700000000;
  EXPECT_EQ(info.ToXml(),
            u"<application>a&amp;b</application><version></version><timestamp>1700000000</timestamp>");
  // The token descrambles back to exactly the XML form.
  EXPECT_EQ(Zelt5::DescramblePassword(info.ToToken()), info.ToXml());
}

TEST(ClientInfo, ProductVersionFromTheFirstTranslation) {
  suite_testing::TempDir dir;
  const std::string file = dir.file("libhost.so");
  suite_testing::writeFile(file, "");
  suite_testing::writeFile(file + ".version",
                           "ProductVersion=1.2.3.4\n[04070000]\nProductVersion=7.1 de\n[040904b0]\nProductVersion=7.1\n");
  EXPECT_EQ(Zelt5::GetProductVersion(file), u"7.1 de");
  EXPECT_EQ(Zelt5::GetProductVersion(dir.file("none")), u"");
  suite_testing::writeFile(dir.file("noname") + ".version", "[040904b0]\nProductName=x\n");
  // A section without ProductVersion gives an empty version.
  EXPECT_EQ(Zelt5::GetProductVersion(dir.file("noname")), u"");
  EXPECT_EQ(Zelt5::GetModuleProductVersion("not_loaded_anywhere.dll"), u"");
}

}  // namespace
