// The main flow of the program: INI present or not, log, window, silent
// mode and the installer mutex.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "oslayer/osinfo.h"
#include "rampart/ChainLog.h"
#include "rampart/OsInfo.h"
#include "rampart/tests/RampartRun.h"
#include "testing/support/TestSeams.h"

namespace rampart::testing {
namespace {

using suite_testing::readFile;
using suite_testing::writeFile;

// Chainer adds nothing to RampartRun; each test installs the program itself.
class Chainer : public RampartRun {};

// Major, minor, build, service-pack text and service-pack major come from the record SetUp puts in
// OSLAYER_OSINFO. The other fields appear with the values shown.
const char *kOsLine =
    "<< OS Version:  MajorVersion: 6; MinorVersion: 1; BuildNumber: 7601; PlatformId: 2; CSDVersion: "
    "Service Pack 1; ServicePackMajor: 1; ServicePackMinor: 0; SuiteMask: 0; ProductType: 1; >> \r\n\r\n";

// The OS line a run logs: the record the fixture names in OSLAYER_OSINFO
// where test seams are built; elsewhere the running system's own, which
// this process reads alike once no override of its own is left.
std::string osLine() {
  if (suite_testing::kTestSeams) return kOsLine;
  oslayer::osinfo::resetOverrides();
  return narrow(OsVersionLine());
}

// With no rampart.ini the program leaves no trace: an empty journal, no log, and its own copy
// still in place.
TEST_F(Chainer, WithoutIniNothingHappens) {
  installProgram("app");
  auto r = run();
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("", journal());
  EXPECT_EQ("<no log>", log("rampart.log"));
  EXPECT_TRUE(exists(programFolder + "/rampart"));
}

TEST_F(Chainer, NoPrerequisitesLogsOnlyBannerOsLineAndEnd) {
  installProgram("app");
  writeIni({"[GeneralOptions]", "Options=", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The log opens with an empty line before the banner. With no prerequisites, only the OS line
  // comes between the banner and the end line.
  EXPECT_EQ(std::string("\r\n<< Stavely (x86) Log >>\r\n") + osLine() +
                "T-=====================End of Log=====================\r\n\r\n",
            log());
}

TEST_F(Chainer, LogAppendsToAnExistingFileWithoutASecondMark) {
  installProgram("app");
  // `log()` strips only the leading mark. A second mark written on append would show as an extra
  // character before the banner and fail the comparison.
  writeFile(programFolder + "/run.log", "\xFF\xFE" + utf16le("old line\r\n"));
  writeIni({"[PREREQ_CHAINER]", "LogFile=run.log"});
  ASSERT_EQ(0, run().exitCode);
  EXPECT_EQ(std::string("old line\r\n\r\n<< Stavely (x86) Log >>\r\n") + osLine() +
                "T-=====================End of Log=====================\r\n\r\n",
            log());
}

TEST_F(Chainer, EvaluatesLogsAndShowsTheWindowButInstallsNothing) {
  installProgram("app");
  // The version text beside the program supplies the ProductName that the window titles show.
  writeFile(programFolder + "/rampart.exe.version", "[040904e2]\nProductName=Stavely Suite\n");
  regSet("HKLM\\SOFTWARE\\Have", "Version", "REG_SZ", "2.0");
  // " Options = " with spaces still reads as empty options. Have is found through its version and
  // Need is selected, yet nothing is installed or downloaded.
  writeIni({"[GeneralOptions]", " Options = ", "[PREREQUISITES]", "App1=Have", "App2=Need",
            "[Have]", "SetupFile=have.exe", "SearchType1=2", "SearchString1=HKLM\\SOFTWARE\\Have\\Version",
            "VerMin1=1.0", "[Need]", "Url=http://127.0.0.1/need.exe", "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Need", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(std::string("\r\n<< Stavely (x86) Log >>\r\n") + osLine() +
                "T-Searching for:Have\r\n"
                "T-Search result:An acceptable version was found.\r\n"
                "T-Searching for:Need\r\n"
                "T-Search result:No acceptable version found. It must be downloaded.\r\n"
                "T-Prerequisite selected for install:Need\r\n"
                "T-After running prerequisites we have:\r\n"
                "T-  Reboot was required=false\r\n"
                "T-=====================End of Log=====================\r\n\r\n",
            log());
  // The first title already names the product: no empty name in it. The
  // journal holds the window where test seams are built; elsewhere a person
  // reads it on stderr, where a close shows nothing.
  if (suite_testing::kTestSeams) {
    // Where test seams are built, the journal records window 201 with its title set twice and a
    // close.
    EXPECT_EQ(
        "window 201 title=\"Stavely Suite Setup\"\n"
        "window 201 text 1001=\"Preparing...\"\n"
        "window 201 title=\"Stavely Suite Setup\"\n"
        "window 201 text 1001=\"Searching for prerequisites...\"\n"
        "window 201 close\n",
        journal());
  } else {
    EXPECT_NE(std::string::npos,
              r.err.find("== Stavely Suite Setup ==\nPreparing...\n== Stavely Suite Setup ==\n"
                         "Searching for prerequisites...\n"))
        << r.err;
  }
}

TEST_F(Chainer, NothingMissingSaysSoAndTheCaptionFallsBackToThePath) {
  installProgram("app");
  // P carries only OpenSite and is logged as found. With no version text beside the program, the
  // title is built from the program's path.
  writeIni({"[PREREQUISITES]", "App1=P", "App3=Q", "[P]", "OpenSite=http://127.0.0.1/", "[Q]",
            "SetupFile=q.exe", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  ASSERT_EQ(0, r.exitCode) << r.err;
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find("T-Searching for:P\r\nT-Search result:An acceptable version was found.\r\n"
                                         "T-No prerequisite must be installed.\r\nT-====="));
  EXPECT_EQ(std::string::npos, text.find("Searching for:Q"));  // App2 missing ends the list
  // The title in the journal where test seams are built, else on stderr.
  if (suite_testing::kTestSeams) {
    std::string escaped;  // the journal doubles every backslash
    for (char c : design(programFolder)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(std::string::npos,
              journal().find("window 201 title=\"" + escaped + "\\\\rampart.exe Setup\"\n"));
    EXPECT_EQ(std::string::npos, journal().find("title=\" Setup\"")) << "no title with an empty name";
  } else {
    EXPECT_NE(std::string::npos, r.err.find("== " + design(programFolder) + "\\rampart.exe Setup ==\n")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("==  Setup ==")) << "no title with an empty name";
  }
}

TEST_F(Chainer, SilentShowsNoWindow) {
  installProgram("app");
  writeIni({"[GeneralOptions]", "Options=qb", "[PREREQUISITES]", "App1=P", "[P]", "SetupFile=p.exe",
            "Operator=1", "[PREREQ_CHAINER]", "LogFile=run.log"});
  ASSERT_EQ(0, run().exitCode);
  EXPECT_EQ("", journal());
  // P has no Url and is logged as needing its package. Options "qb" still put nothing in the
  // journal.
  EXPECT_NE(std::string::npos, log().find("T-Search result:No acceptable version found. It must be installed from package.\r\n"));
}

TEST_F(Chainer, TinyIniFilesAreEmptyDocuments) {
  // Both an empty file and a lone FF byte, too short for a two-byte mark, must run cleanly with no
  // sanitizer report. Each run gets its own folder, app0 and app1, named after the byte count.
  for (const char *bytes : {"", "\xFF"}) {
    installProgram(std::string("app") + std::to_string(std::char_traits<char>::length(bytes)));
    writeFile(programFolder + "/rampart.ini", bytes);
    auto r = run();
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Sanitizer")) << r.err;
  }
}

TEST_F(Chainer, WaitsForTheInstallerMutexUntilItsHolderLetsGo) {
  installProgram("app");
  writeIni({"[PREREQUISITES]", "App1=P", "[P]", "SetupFile=p.exe", "[PREREQ_CHAINER]", "LogFile=run.log"});
  const std::string ready = dir.file("ready"), release = dir.file("release");
  ::setenv("XDG_RUNTIME_DIR", env["XDG_RUNTIME_DIR"].c_str(), 1);
  // The holder takes the lock named by its second argument, creates `ready` once it holds it, and
  // lets go when `release` appears.
  int holder = suite_testing::startProgram(suite_testing::builtProgram("rampart_holdlock"),
                                           {"rampart_holdlock", "Global\\_MSIExecute", ready, release});
  struct stat st {};
  // Polls for up to 500 × 10 ms, about five seconds, for the holder to take the lock.
  for (int i = 0; i < 500 && ::stat(ready.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(0, ::stat(ready.c_str(), &st));

  int pid = start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // WNOHANG makes `waitpid` return 0 while the child still runs, so after 300 ms rampart must
  // still be waiting.
  EXPECT_EQ(0, ::waitpid(pid, &status, WNOHANG)) << "rampart must wait while the lock is held";
  // waiting happens before the chain: nothing was searched yet
  EXPECT_EQ(std::string::npos, log().find("Searching for:P"));

  writeFile(release, "");
  EXPECT_EQ(0, suite_testing::waitProgram(holder));
  EXPECT_EQ(0, suite_testing::waitProgram(pid));
  EXPECT_NE(std::string::npos, log().find("T-Searching for:P\r\n"));
}

}  // namespace
}  // namespace rampart::testing

namespace rampart {
namespace {

TEST(ErrorTexts, SystemTextOrTheNumber) {
  // Code 2 yields the system's message together with its CR LF. 4242 yields no message and comes
  // back as its decimal digits.
  EXPECT_EQ(u"The system cannot find the file specified.\r\n", SystemErrorText(2));
  EXPECT_EQ(u"4242", SystemErrorText(4242));
}

}  // namespace
}  // namespace rampart

namespace rampart::testing {
namespace {

TEST_F(Chainer, UnreadableRegistryValuesAreNotFoundAndTheRunGoesOn) {
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_REGISTRY_FAULT (the unreadable values)");
  installProgram("app");
  regSet("HKLM\\SOFTWARE\\Have", "Version", "REG_SZ", "2.0");
  // The fault setting makes the value read for V and the key listing for K fail. Both searches
  // must then report their prerequisite missing and let the run continue.
  env["OSLAYER_REGISTRY_FAULT"] = "queryValue@Have=5;enumKey=1016";
  writeIni({"[PREREQUISITES]", "App1=V", "App2=K", "[V]", "SetupFile=v.exe", "SearchType1=2",
            "SearchString1=HKLM\\SOFTWARE\\Have\\Version", "[K]", "SetupFile=k.exe", "SearchType1=1",
            "SearchString1=HKLM\\SOFTWARE", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  const std::string text = log();
  const std::string missing = "T-Search result:No acceptable version found. It must be installed from package.\r\n";
  EXPECT_NE(std::string::npos, text.find("T-Searching for:V\r\n" + missing));
  EXPECT_NE(std::string::npos, text.find("T-Searching for:K\r\n" + missing));
}

}  // namespace
}  // namespace rampart::testing

namespace rampart::testing {
namespace {

TEST_F(Chainer, AnInstallerLockThatCannotBeOpenedStopsWithExitCodeOne) {
  installProgram("app");
  writeIni({"[PREREQUISITES]", "App1=P", "[P]", "SetupFile=p.exe", "[PREREQ_CHAINER]", "LogFile=run.log"});
  // Something is there under the lock's name, but it is no lock.
  ::mkdir((env["XDG_RUNTIME_DIR"] + "/oslayer-lock-Global__MSIExecute").c_str(), 0755);
  // A folder at the lock's path cannot be opened as a lock. The run ends with 1 before any search,
  // yet its clean-up still removes the INI.
  auto r = run();
  EXPECT_EQ(1, r.exitCode) << r.err;
  EXPECT_EQ(std::string::npos, log().find("Searching for:"));
  EXPECT_FALSE(exists(programFolder + "/rampart.ini"));  // the clean-up still ran
}

TEST_F(Chainer, ALogThatCannotBeCreatedLosesItsLinesOnly) {
  installProgram("app");
  writeIni({"[PREREQUISITES]", "App1=P", "[P]", "SetupFile=p.exe", "[PREREQ_CHAINER]",
            "LogFile=no\\such\\folder\\run.log"});
  auto r = run();
  // The log's folders do not exist, so the log cannot be created, but the run still ends 0 and the
  // window text still appears.
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The window's text: in the journal where test seams are built, else on stderr.
  EXPECT_NE(std::string::npos, (suite_testing::kTestSeams ? journal() : r.err).find("Searching for prerequisites..."));
}

}  // namespace
}  // namespace rampart::testing
