/*
 * Tests the binding that loads the kds library from a configured bin folder and keeps a count of
 * its uses. The fixture's SetBinDir, InstallLibrary and InstallAndPoint set up the folder and a
 * test library. Counter returns the library's log of load, Init, Cleanup and unload events. The
 * tests check four things: a use counts even when nothing loads, Init and Cleanup run once per
 * use, the last release unloads the library, and wrappers throw kds::Exception with the code named
 * in the KDSEX_FAIL environment variable.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/tests/KdsFixture.h"
#include "qor/kelp/NarrowString.h"

namespace {

using odsplugtools_test::KdsFixture;
namespace kds = qor::kds;

// Converts a library string through Utf8String so that EXPECT_EQ can compare and print it.
std::string utf8(const qor::kelp::StringBase &s) { return qor::kelp::Utf8String(s).CStr(); }

using KdsBinding = KdsFixture;

TEST_F(KdsBinding, LibraryPathComesFromBinDirWithOrWithoutTrailingSeparator) {
  const std::string expected = "/opt/kds/bin/libkdsex.so";
  // Both spellings give the same path, so a separator goes between folder and file name only when
  // the folder lacks one.
  for (const std::string folder : {"/opt/kds/bin", "/opt/kds/bin/"}) {
    SetBinDir(folder);
    EXPECT_EQ(utf8(kds::GetLibraryPath()), expected) << folder;
  }
}

// AcquireLibrary fails here but still adds a use, so ReleaseLibrary must still be called to bring
// the count back to 0. The empty Counter shows that the library never loaded.
TEST_F(KdsBinding, WithoutBinDirNothingIsLoadedAndTheUseStillCounts) {
  InstallLibrary();  // present, but nothing names its folder
  EXPECT_EQ(utf8(kds::GetLibraryPath()), "");
  EXPECT_FALSE(kds::AcquireLibrary());
  EXPECT_EQ(kds::UseCount(), 1);
  kds::ReleaseLibrary();
  EXPECT_EQ(kds::UseCount(), 0);
  EXPECT_EQ(Counter(), "");
}

TEST_F(KdsBinding, OverlongOrEmptyBinDirIsNoFolder) {
  // A 2100-character folder gives an empty path, just as an empty folder does.
  SetBinDir(std::string(2100, 'a'));
  EXPECT_EQ(utf8(kds::GetLibraryPath()), "");
  SetBinDir("");
  EXPECT_EQ(utf8(kds::GetLibraryPath()), "");
  // A failed Startup also needs its Shutdown before the count returns to 0.
  EXPECT_FALSE(kds::Startup());
  kds::Shutdown();
  EXPECT_EQ(kds::UseCount(), 0);
}

TEST_F(KdsBinding, InitAndCleanupFollowTheUsesAndTheLastUseUnloads) {
  InstallAndPoint();
  ASSERT_TRUE(kds::Startup());
  ASSERT_TRUE(kds::Startup());
  EXPECT_EQ(kds::UseCount(), 2);
  kds::Shutdown();
  // The first Startup loads and initialises the library, and the second only initialises it. The
  // first Shutdown runs Cleanup but keeps the library loaded, because one use is still held.
  EXPECT_EQ(Counter(), "load\nInit\nInit\nCleanup\n");
  kds::Shutdown();
  EXPECT_EQ(kds::UseCount(), 0);
  EXPECT_EQ(Counter(), "load\nInit\nInit\nCleanup\nCleanup\nunload\n");
  // The next first use loads it again.
  ASSERT_TRUE(kds::Startup());
  kds::Shutdown();
  EXPECT_EQ(Counter(), "load\nInit\nInit\nCleanup\nCleanup\nunload\nload\nInit\nCleanup\nunload\n");
}

// The partial library lacks some entry point, so Startup refuses it. Cleanup still runs because
// that entry point resolved, and the library is unloaded on the last Shutdown.
TEST_F(KdsBinding, ALibraryWithoutEveryEntryPointIsRefusedButStillCleanedUp) {
  InstallAndPoint("libkdsex_partial.so");
  EXPECT_FALSE(kds::Startup());
  kds::Shutdown();
  // Loaded, never initialised, Cleanup called because it resolved, unloaded.
  EXPECT_EQ(Counter(), "load\nCleanup\nunload\n");
  EXPECT_EQ(kds::UseCount(), 0);
}

TEST_F(KdsBinding, WrappersThrowForAMissingEntryPointOrAReportedError) {
  // No Startup has run yet, so the wrapper throws code -1006 with this fixed message.
  try {
    (void)kds::CreateContainer();
    FAIL() << "no exception";
  } catch (const kds::Exception &e) {
    EXPECT_EQ(e.code, -1006);
    EXPECT_EQ(utf8(e.message), "kds not correctly initialized");
  }
  InstallAndPoint();
  ASSERT_TRUE(kds::Startup());
  struct Row {
    const char *fail;
    bool environment;
  };
  // Each row sets KDSEX_FAIL to "entry=code", which makes that entry point report the code. The
  // wrapper passes the code on in the exception and leaves the message empty.
  for (const Row row : {Row{"kdsGetEnvironment=42", true}, Row{"kdsCreateContainer=7", false}}) {
    ::setenv("KDSEX_FAIL", row.fail, 1);
    try {
      if (row.environment) {
        (void)kds::GetEnvironment(108, qor::kelp::StringBase(), 0x3800000);
      } else {
        (void)kds::CreateContainer();
      }
      ADD_FAILURE() << row.fail << ": no exception";
    } catch (const kds::Exception &e) {
      EXPECT_EQ(e.code, row.environment ? 42 : 7) << row.fail;
      EXPECT_TRUE(e.message.IsEmpty()) << row.fail;
    }
  }
  ::unsetenv("KDSEX_FAIL");
  // With KDSEX_FAIL unset the same wrapper succeeds. The container is released before the use is
  // given back.
  kds::IValueContainer *container = kds::CreateContainer();
  ASSERT_NE(container, nullptr);
  container->Release();
  kds::Shutdown();
}

// Only &, < and > are escaped; double quotes and apostrophes pass through as they are. An empty
// path still yields the filename element.
TEST(KdsOptionText, EscapesOnlyAmpersandAndAngleBrackets) {
  struct Row {
    const char16_t *path;
    const char16_t *option;
  };
  const Row rows[] = {
      {u"/data/out.atfx", u"<filename>/data/out.atfx</filename>"},
      {u"/d/a&b<c>\"q'.xml", u"<filename>/d/a&amp;b&lt;c&gt;\"q'.xml</filename>"},
      {u"", u"<filename></filename>"},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(std::u16string(Zelt5utils::MakeFileNameOption(row.path).CStr()), std::u16string(row.option));
  }
}

}  // namespace
