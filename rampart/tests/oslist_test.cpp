// OS lists and the language test against OS records and locales.
#include <gtest/gtest.h>

#include "rampart/tests/RampartRun.h"
#include "testing/support/TestSeams.h"

namespace rampart::testing {
namespace {

// One run of the program: the OS record passed through OSLAYER_OSINFO, the locale in LANG, and one
// list key with its value in the prerequisite's section. acceptable tells whether the run should
// search for the prerequisite rather than report it as the wrong OS or language.
struct OslistRow {
  const char *osinfo;
  const char *lang;
  const char *key;    // the list's key in the prerequisite section
  const char *value;
  bool acceptable;
};

// RampartRun provides installProgram, env, writeIni, run and log, used here to start the program
// against a written configuration and read its log.
class OsLists : public RampartRun {};

TEST_F(OsLists, ExcludedNamesAndLanguagesDecideTheState) {
  const char *xpSp3 = "major=5;minor=1;build=2600;spmajor=3;sptext=Service Pack 3";
  const char *win7x64 = "major=6;minor=1;build=7601;spmajor=1;wow64=1";
  // The OS lists name systems to leave out: XP SP3 matches "Windows XP x86 Service Pack 3" and is
  // excluded, while SP2 is not. The language list names the IDs allowed: German 1031 passes with
  // "1033;1031" and fails with "1033" alone, and the C locale passes " +1033".
  const OslistRow rows[] = {
      {xpSp3, "C", "WinNTVersions", "Windows XP x86 Service Pack 3", false},
      {"major=5;minor=1;spmajor=2", "C", "WinNTVersions", "Windows XP x86 Service Pack 3", true},
      {"major=5;minor=1;spmajor=3;extended=0", "C", "WinNTVersions", "Windows XP x86", false},
      // on 64-bit Windows only the 64-bit list counts
      {win7x64, "C", "WinNTVersions", "Windows 7 x64 Service Pack 1", true},
      {win7x64, "C", "WinNT64Versions", "Windows Vista x64, Windows 7 x64 Service Pack 1", false},
      {win7x64, "C", "WinNT64Versions", "Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64", false},
      {"major=6;minor=3", "C", "WinNTVersions",
       "Windows 9x/ME/NT/2000/XP/Vista/Windows 7/Windows 8 x86/Windows 8.1 x86", false},
      {"major=6;minor=3;producttype=3;wow64=1", "C", "WinNT64Versions", "Windows Server 2012 R2 x64", false},
      {"major=6;minor=2", "C", "WinNTVersions", "Windows 8 x86", false},  // what a later system reports
      {"major=5;minor=2;producttype=3;spmajor=2", "C", "WinNTVersions", "Windows Server 2003 x86 Service Pack 2", false},
      {"platform=1;major=4;minor=10;sptext= A", "C", "Win9xVersions", "Windows 98 SE", false},
      {"platform=1;major=4;minor=10", "C", "Win9xVersions", "Windows 98 SE", true},
      {"platform=1;major=4;minor=0", "C", "Win9xVersions", "Windows 9x/ME", false},
      {xpSp3, "de_DE.UTF-8", "LanguageList", "1033;1031", true},
      {xpSp3, "de_DE.UTF-8", "LanguageList", "1033", false},
      {xpSp3, "C", "LanguageList", " +1033", true},
      {xpSp3, "ja_JP.UTF-8", "LanguageList", "66577", true},  // the low 16 bits: 66577 & 0xFFFF = 1041
  };
  int n = 0;
  for (const OslistRow &r : rows) {
    // The language list asks the locale alone; every other row needs its OS record.
    if (!suite_testing::kTestSeams && std::string(r.key) != "LanguageList") continue;
    // a folder per run: each run's clean-up removes its own program
    installProgram("app" + std::to_string(++n));
    env["OSLAYER_OSINFO"] = r.osinfo;
    env["LANG"] = r.lang;
    // A configuration with one prerequisite P carrying the row's list; the [PREREQ_CHAINER]
    // LogFile names the run.log that log() reads back.
    writeIni({"[PREREQUISITES]", "App1=P", "[P]", "Url=http://127.0.0.1/p.exe",
              std::string(r.key) + "=" + r.value, "[PREREQ_CHAINER]", "LogFile=run.log"});
    auto result = run();
    ASSERT_EQ(0, result.exitCode) << result.err;
    const std::string text = log();
    // The two log texts exclude each other: a row is either reported as the wrong OS or language,
    // or searched for and found acceptable.
    const bool excluded = text.find("T-Wrong OS or Os language for:P\r\n") != std::string::npos;
    const bool searched = text.find("T-Searching for:P\r\nT-Search result:An acceptable version was found.\r\n") !=
                          std::string::npos;
    EXPECT_EQ(r.acceptable, searched) << r.osinfo << " / " << r.lang << " / " << r.value << "\n" << text;
    EXPECT_EQ(!r.acceptable, excluded) << r.osinfo << " / " << r.value;
  }
  // When the seams are absent the test is marked skipped, but only after the loop has checked the
  // language rows.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_OSINFO (the rows of OS names; the language rows were checked)");
}

// With LANG de_DE.UTF-8, the log names system language 1031 as German (Germany) just before the
// search for P, since 1031 is in the list.
TEST_F(OsLists, TheLanguageTestLogsTheSystemLanguage) {
  installProgram("app");
  env["LANG"] = "de_DE.UTF-8";
  writeIni({"[PREREQUISITES]", "App1=P", "[P]", "SetupFile=p.exe", "LanguageList=1031",
            "[PREREQ_CHAINER]", "LogFile=run.log"});
  ASSERT_EQ(0, run().exitCode);
  EXPECT_NE(std::string::npos, log().find("T-SystemDefault LangID=1031-German (Germany)\r\nT-Searching for:P\r\n"));
}

}  // namespace
}  // namespace rampart::testing
