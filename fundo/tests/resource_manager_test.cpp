// Cookie jars and the resource manager service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fundo/config/ConfigManager.h"
#include "fundo/config/ResourceManager.h"
#include "fundo/config/ResourceStore.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestApp.h"
#include "testing/support/TestSupport.h"

namespace {

TEST(CookieJars, SlotSizesAndEmptyStatistics) {
  ASSERT_EQ(FundoStartServices(), 0);
  // The second argument asks for alignment. A jar for four-byte cookies has 12-byte slots plain
  // and 64-byte slots aligned.
  MCJar plain = MCCreateJar(4, 0);
  MCJar aligned = MCCreateJar(4, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ((*plain)->slotSize, 12);
  EXPECT_EQ((*aligned)->slotSize, 64);
  // Jar ids fall in 1..0xFFF.
  EXPECT_GE((*plain)->id, 1u);
  EXPECT_LE((*plain)->id, 0xFFFu);
  int32_t count = -1;
  EXPECT_EQ(MCJarCookieCount(plain, &count), 0);
  EXPECT_EQ(count, 0);
  // A null jar is refused with 1.
  EXPECT_EQ(MCJarCookieCount(nullptr, &count), 1);
  MCJarStats stats = MCJarStatistics(plain);
  EXPECT_EQ(stats.treeNodes, 0);
  EXPECT_EQ(stats.pouches, 0);
  // An empty jar's statistics count no tree nodes and no pouches, and its size is just the jar
  // record itself.
  EXPECT_EQ(stats.size, static_cast<int32_t>(sizeof(CookieJarRecord)));
  EXPECT_EQ(MCDisposeJar(plain), 0);
  EXPECT_EQ(MCDisposeJar(aligned), 0);
  EXPECT_EQ(FundoStopServices(), 0);
}

// SetUp installs the test application and points the preset preference file into a fresh temporary
// folder. TearDown clears both again.
class ResourceManagerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    MGSetApp(&app_);
    MGSetPresetPrefFile(file_.c_str());
  }
  void TearDown() override {
    MGSetPresetPrefFile(nullptr);
    MGSetApp(nullptr);
  }
  suite_testing::TempDir dir_;
  // Members are initialised in declaration order, so dir_ must stay above file_ for file_ to be
  // built from it.
  std::string file_ = dir_.file("settings.ini");
  TestApp app_{"rm"};
};

TEST_F(ResourceManagerRun, StopReportsTheEmptyTable) {
  ASSERT_EQ(FundoStartServices(), 0);
  ASSERT_EQ(FundoInit(), 0);
  ASSERT_NE(OpenResourceFiles(), nullptr);
  EXPECT_NE(ResourceFileLock(), nullptr);
  EXPECT_NE(SharedReadOnlyResourceFileLock(), nullptr);
  // Without a settings file, read-only resource files are shared and weak validation is off.
  EXPECT_TRUE(ShareReadOnlyResourceFiles());
  EXPECT_FALSE(UseWeakRsrcFileValidation());
  DebugCapture capture;
  // FundoDeinit disposes the resource table's jar. The resulting level-0 line must show an empty
  // jar: high water 0, no nodes, no pouches, and the record size.
  ASSERT_EQ(FundoDeinit(), 0);
  bool reported = false;
  std::string size = "size=" + std::to_string(sizeof(CookieJarRecord)) + ";";
  for (const std::string &text : capture.Texts(0))
    reported = reported || (text.rfind("MCDisposeJar(", 0) == 0 && text.find("highWater=0; nTreeNodes=0; nPouches=0; " + size) != std::string::npos);
  EXPECT_TRUE(reported);
  // No level-2 "open files" message may appear, since no resource file was left open.
  EXPECT_FALSE(capture.Contains(2, "open files"));
  EXPECT_EQ(OpenResourceFiles(), nullptr);
  EXPECT_EQ(FundoStopServices(), 0);
}

TEST_F(ResourceManagerRun, SettingsComeFromTheConfiguration) {
  // The section is named after the test app "rm". "False" and "on" are both read as booleans.
  suite_testing::writeFile(file_, "[rm]\r\nShareReadOnlyResourceFiles=False\r\nUseWeakRsrcFileValidation=on\r\n");
  ASSERT_EQ(FundoStartServices(), 0);
  ASSERT_EQ(FundoInit(), 0);
  EXPECT_FALSE(ShareReadOnlyResourceFiles());
  EXPECT_TRUE(UseWeakRsrcFileValidation());
  EXPECT_NE(ResourceFileLock(), nullptr);
  // With sharing turned off, no shared read-only lock is made.
  EXPECT_EQ(SharedReadOnlyResourceFileLock(), nullptr);
  ASSERT_EQ(FundoDeinit(), 0);
  EXPECT_EQ(FundoStopServices(), 0);
}

// Makes a handle exactly as long as the text, without its terminator, and copies the bytes in. The
// caller owns the handle.
UHandle Bytes(char const *text) {
  UHandle h = DSNewHandle(static_cast<uint32_t>(std::char_traits<char>::length(text)));
  std::memcpy(*h, text, DSGetHandleSize(h));
  return h;
}

TEST_F(ResourceManagerRun, ResourcesLiveWhileTheManagerRuns) {
  constexpr uint32_t kType = 0x4C547970;  // 'LTyp'
  uint8_t *notTouched = nullptr;
  UHandle out = nullptr;
  // Before any resource manager runs, RAdd and RGet both answer 42.
  EXPECT_EQ(RAdd(&notTouched, kType, kResourceTypeData, 1, 0), 42) << "no resource manager running";
  EXPECT_EQ(RGet(kType, kResourceTypeData, 1, &out), 42);

  ASSERT_EQ(FundoStartServices(), 0);
  ASSERT_EQ(FundoInit(), 0);
  UHandle a = Bytes("alpha"), b = Bytes("beta"), again = Bytes("again");
  EXPECT_EQ(RAdd(a, kType, kResourceTypeData, 128, 0), 0);
  EXPECT_EQ(RAdd(b, kType, kResourceTypeCode, 128, 0), 0) << "the resource type is part of the key";
  // An existing key answers 10 and the handle stays with the caller, which is why `again` is
  // disposed right after.
  EXPECT_EQ(RAdd(again, kType, kResourceTypeData, 128, 0), 10) << "a taken key leaves the handle with the caller";
  DSDisposeHandle(again);
  EXPECT_EQ(RAdd(nullptr, kType, kResourceTypeData, 5, 0), 1);
  // RGet hands back the very handle that was added, not a copy.
  ASSERT_EQ(RGet(kType, kResourceTypeData, 128, &out), 0);
  EXPECT_EQ(out, a);
  ASSERT_EQ(RGet(kType, kResourceTypeCode, 128, &out), 0);
  EXPECT_EQ(out, b);
  // An unknown id or an unknown type both answer 7, and so does removing an entry that is already
  // gone. A null output pointer answers 1.
  EXPECT_EQ(RGet(kType, kResourceTypeData, 129, &out), 7);
  EXPECT_EQ(RGet(kType + 1, kResourceTypeData, 128, &out), 7);
  EXPECT_EQ(RGet(kType, kResourceTypeData, 128, nullptr), 1);
  EXPECT_EQ(RRemove(kType, kResourceTypeCode, 128), 0);
  EXPECT_EQ(RGet(kType, kResourceTypeCode, 128, &out), 7);
  EXPECT_EQ(RRemove(kType, kResourceTypeCode, 128), 7);
  // Stopping frees what is left (LeakSanitizer holds the test to it); a
  // new run starts empty.
  ASSERT_EQ(FundoDeinit(), 0);
  ASSERT_EQ(FundoInit(), 0);
  // The new run starts with an empty table, so the key added in the previous run is not found.
  EXPECT_EQ(RGet(kType, kResourceTypeData, 128, &out), 7);
  ASSERT_EQ(FundoDeinit(), 0);
  EXPECT_EQ(FundoStopServices(), 0);
}

TEST(NullResources, AnswerTheirFixedCodes) {
  NULLResFile file;
  // The null resource file answers these fixed codes without doing any work.
  EXPECT_EQ(file.Slot1(), 13);
  EXPECT_EQ(file.Slot5(0, 0, 0), 15);
  EXPECT_EQ(file.Slot7(0, 0), 15);
  EXPECT_EQ(file.Slot24(0), 8);
  NULLResource resource;
  DebugCapture capture;
  // Releasing the null resource writes a level-2 message as well as returning its code.
  EXPECT_EQ(resource.Slot1(), 15);
  EXPECT_TRUE(capture.Contains(2, "Releasing a non-resource"));
  EXPECT_EQ(resource.Slot8(), 0);
  EXPECT_EQ(resource.Slot9(), 15);
}

}  // namespace
