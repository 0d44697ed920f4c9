// The version record: defaults from the running system, os-release parsing,
// and the two override paths (the environment's only where test seams are built).
#include "oslayer/osinfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testing/support/TestSeams.h"
#include "testing/support/TestSupport.h"

namespace {

using oslayer::osinfo::current;
using suite_testing::TempDir;
using suite_testing::writeFile;

class OsInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("OSLAYER_OSINFO");
    oslayer::osinfo::resetOverrides();
    oslayer::osinfo::setOsReleasePath("");
  }
  void TearDown() override { SetUp(); }
};

TEST_F(OsInfoTest, DefaultsComeFromUnameAndTheSystem) {
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  uint32_t major = 0, minor = 0, build = 0;
  oslayer::osinfo::versionOfRelease(names.release, &major, &minor, &build);
  auto info = current();
  // Compares against the configured processor count rather than the online one, so processors that
  // are offline still count.
  EXPECT_EQ(info.major, major);
  EXPECT_EQ(info.minor, minor);
  EXPECT_EQ(info.build, build);
  EXPECT_GE(info.major, 5u) << "the stack decoder's symbol path needs 5 or more";
  EXPECT_EQ(info.platformId, 2u);
  EXPECT_EQ(info.servicePackMajor, 0);
  EXPECT_EQ(info.servicePackText, "");
  EXPECT_EQ(info.productType, 1);
  EXPECT_FALSE(info.wow64);
  EXPECT_EQ(info.numberOfProcessors, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_CONF)));
  // Only nonzero is required, because which bits are set depends on the machine running the test.
  EXPECT_NE(info.activeProcessorMask, 0u);
  EXPECT_EQ(info.pageSize, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(info.processorArchitecture, 9);
}

// Each case starts all three outputs at 1, so an expected 0 proves the parser wrote that output.
// "6.1.0-18-amd64" stops the build at the first '-'. "x.1.2" gives all zeros because the text does
// not start with a digit. "99999999999.1.2" saturates major at 0xFFFFFFFF while minor and build
// stay 0.
TEST_F(OsInfoTest, KernelReleaseTexts) {
  struct Case {
    const char *release;
    uint32_t major, minor, build;
  } const cases[] = {
      {"6.18.44-fc-v1607", 6, 18, 44}, {"6.1.0-18-amd64", 6, 1, 0}, {"5.10", 5, 10, 0},
      {"4", 4, 0, 0},                  {"", 0, 0, 0},               {"x.1.2", 0, 0, 0},
      {"99999999999.1.2", 0xFFFFFFFFu, 0, 0},
  };
  for (auto const &c : cases) {
    uint32_t major = 1, minor = 1, build = 1;
    oslayer::osinfo::versionOfRelease(c.release, &major, &minor, &build);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(build, c.build) << c.release;
  }
}

// Values follow shell-style quoting. Double or single quotes are stripped, a backslash keeps the
// next character, and an unterminated quote takes the rest of the text. The key only counts at the
// start of a line, so leading blanks or a missing key give "".
TEST_F(OsInfoTest, PrettyNameOfOsReleaseText) {
  struct Case {
    const char *text;
    const char *name;
  } const cases[] = {
      {"NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'", "Single quoted"},
      {"PRETTY_NAME=Unquoted\\ text", "Unquoted text"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
      {"PRETTY_NAME=\"unterminated", "unterminated"},
      {"NAME=\"no pretty name\"", ""},
      {"", ""},
      {" PRETTY_NAME=\"indented is not the key\"", ""},
  };
  for (auto const &c : cases) EXPECT_EQ(oslayer::osinfo::prettyNameOf(c.text), c.name) << c.text;
}

// The second call returns "" rather than the earlier "Test OS 1". So current() uses the path set
// last instead of keeping a name found before.
TEST_F(OsInfoTest, ProductNameFromOsReleaseAndEmptyWhenMissing) {
  TempDir dir;
  writeFile(dir.file("os-release"), "ID=test\nPRETTY_NAME=\"Test OS 1\"\n");
  oslayer::osinfo::setOsReleasePath(dir.file("os-release"));
  EXPECT_EQ(current().productName, "Test OS 1");
  oslayer::osinfo::setOsReleasePath(dir.file("missing"));
  EXPECT_EQ(current().productName, "");
}

// Every field as kEveryField (below) sets it.
void ExpectEveryFieldSet(const oslayer::osinfo::Info &info) {
  // Each expected value mirrors one assignment in kEveryField. Hex texts such as suitemask=0x110
  // and revision=0x0403 arrive as the numbers 0x110 and 0x403.
  EXPECT_EQ(info.major, 5u);
  EXPECT_EQ(info.minor, 1u);
  EXPECT_EQ(info.build, 2600u);
  EXPECT_EQ(info.platformId, 2u);
  EXPECT_EQ(info.servicePackMajor, 3);
  EXPECT_EQ(info.servicePackMinor, 1);
  EXPECT_EQ(info.servicePackText, "Service Pack 3");
  EXPECT_EQ(info.productType, 3);
  EXPECT_EQ(info.suiteMask, 0x110);
  EXPECT_FALSE(info.extendedQuery);
  EXPECT_TRUE(info.wow64);
  EXPECT_EQ(info.productName, "Windows XP");
  EXPECT_EQ(info.processorArchitecture, 0);
  EXPECT_EQ(info.pageSize, 8192u);
  EXPECT_EQ(info.allocationGranularity, 4096u);
  EXPECT_EQ(info.numberOfProcessors, 4u);
  EXPECT_EQ(info.activeProcessorMask, 0xBu);
  EXPECT_EQ(info.processorType, 586u);
  EXPECT_EQ(info.processorLevel, 15);
  EXPECT_EQ(info.processorRevision, 0x403);
}

// Assignments are key=value pairs split on ';'. Numbers may be decimal or 0x hex, and booleans are
// written here as 0 or true. A text value runs to the next ';' with its spaces kept.
constexpr char kEveryField[] =
    "major=5;minor=1;build=2600;platform=2;spmajor=3;spminor=1;sptext=Service Pack 3;"
    "producttype=3;suitemask=0x110;extended=0;wow64=true;productname=Windows XP;arch=0;"
    "pagesize=8192;granularity=4096;processors=4;activemask=0xB;processortype=586;"
    "level=15;revision=0x0403";

TEST_F(OsInfoTest, OverrideSetsEveryField) {
  ASSERT_TRUE(oslayer::osinfo::override(kEveryField));
  ExpectEveryFieldSet(current());
}

TEST_F(OsInfoTest, EnvironmentOverridesEveryField) {
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_OSINFO");
  setenv("OSLAYER_OSINFO", kEveryField, 1);
  ExpectEveryFieldSet(current());
}

// Texts the parser refuses as a whole, through either override path.
constexpr const char *kMalformed[] = {"major=5;bogus=1", "major=5;minor", "major=-1", "major=0x",
                                      "spmajor=65536", "wow64=yes", "major=5;build=12abc"};

// Every text pairs a fault with a valid part, mostly major=5, so a partial apply would show. The
// faults are an unknown key, a key without '=', a negative number, "0x" with no digits, a service
// pack major too large for its field, a boolean spelled yes, and digits followed by letters.
TEST_F(OsInfoTest, MalformedAssignmentsAreRefusedAsAWhole) {
  const auto base = current();
  for (const char *text : kMalformed) {
    EXPECT_FALSE(oslayer::osinfo::override(text)) << text;
    auto info = current();
    EXPECT_EQ(info.major, base.major) << text;
    EXPECT_EQ(info.build, base.build) << text;
    EXPECT_FALSE(info.wow64) << text;
  }
}

// The variable is set anew inside the loop and current() is called after each one, so every text
// is tried on its own. A refused text leaves the system record, checked against the 5 the texts
// carry.
TEST_F(OsInfoTest, MalformedEnvironmentIsIgnoredAsAWhole) {
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_OSINFO");
  for (const char *text : kMalformed) {
    setenv("OSLAYER_OSINFO", text, 1);
    auto info = current();
    EXPECT_NE(info.major, 5u) << text;
    EXPECT_FALSE(info.wow64) << text;
  }
}

// The in-process overrides on the system's record, without the environment.
TEST_F(OsInfoTest, SetterAppliesAndResets) {
  const auto base = current();
  // One past the system's minor guarantees the override is visible whatever the kernel reports.
  const uint32_t minor = base.minor + 1;
  EXPECT_TRUE(oslayer::osinfo::override("minor=" + std::to_string(minor) + ";producttype=2"));
  EXPECT_TRUE(oslayer::osinfo::override("producttype=3"));
  EXPECT_FALSE(oslayer::osinfo::override("major=" + std::to_string(base.major + 1) + ";nonsense=1"));
  auto info = current();
  EXPECT_EQ(info.major, base.major) << "a refused override applies nothing";
  EXPECT_EQ(info.minor, minor);
  EXPECT_EQ(info.productType, 3) << "the later override wins";
  // resetOverrides drops every in-process assignment, so minor and product type return to the
  // system's values.
  oslayer::osinfo::resetOverrides();
  info = current();
  EXPECT_EQ(info.minor, base.minor);
  EXPECT_EQ(info.productType, 1);
}

// The variable's assignments apply first and in-process overrides on top of them. resetOverrides
// removes only the in-process layer, which is why minor falls back to the variable's 1, not the
// kernel's.
TEST_F(OsInfoTest, SetterAppliesAfterTheEnvironmentAndResets) {
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_OSINFO");
  setenv("OSLAYER_OSINFO", "major=6;minor=1;wow64=1", 1);
  EXPECT_TRUE(oslayer::osinfo::override("minor=3;producttype=2"));
  EXPECT_TRUE(oslayer::osinfo::override("producttype=3"));
  EXPECT_FALSE(oslayer::osinfo::override("major=7;nonsense=1"));
  auto info = current();
  EXPECT_EQ(info.major, 6u) << "a refused override applies nothing";
  EXPECT_EQ(info.minor, 3u);
  EXPECT_EQ(info.productType, 3);
  EXPECT_TRUE(info.wow64);
  oslayer::osinfo::resetOverrides();
  info = current();
  EXPECT_EQ(info.minor, 1u);
  EXPECT_EQ(info.productType, 1);
}

}  // namespace
