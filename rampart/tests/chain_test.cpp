// The chain run by the real program: downloads from a loopback nginx with
// resume and MD5 checks, setups with their exit codes, the reboot and the
// next run after it, the basic-UI dialog and its cancel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "rampart/Downloader.h"
#include "rampart/tests/RampartRun.h"
#include "testing/netpeers/NetPeers.h"
#include "testing/support/TestSeams.h"

namespace rampart::testing {
namespace {

using suite_testing::builtProgram;
using suite_testing::readFile;
using suite_testing::runProgram;
using suite_testing::writeFile;

// A setup stand-in: records its arguments, reports its exit code, and
// makes its prerequisite present by creating HKLM\SOFTWARE\<key> (no key:
// it leaves the prerequisite missing). Its exit status carries the code's
// low 8 bits, all a process status keeps; where test seams are built it also
// writes the full code to the file OSLAYER_EXIT_CODE_FILE names, which then
// counts instead.
std::string SetupScript(const std::string &record, const std::string &key, unsigned long long exitCode) {
  // The script appends each argument on its own line and then "ran". A record of "/quiet\na
  // b\nx\nran\n" therefore means one launch with three arguments. The exit status is the low byte
  // only: 3010 exits as 194, 1602 as 66 and 0xC0000005 as 5. Rows that check the full value need
  // OSLAYER_EXIT_CODE_FILE.
  return "#!/bin/sh\n"
         "for a in \"$@\"; do echo \"$a\"; done >> '" + record + "'\n"
         "echo ran >> '" + record + "'\n" +
         (key.empty() ? std::string()
                      : "'" + builtProgram("regtool") + "' set 'HKLM\\SOFTWARE\\" + key + "' Installed REG_SZ yes >/dev/null\n") +
         "[ -z \"$OSLAYER_EXIT_CODE_FILE\" ] || echo " + std::to_string(exitCode) + " > \"$OSLAYER_EXIT_CODE_FILE\"\n" +
         "exit " + std::to_string(exitCode & 0xFF) + "\n";
}

// Every Chain test gets the program in "app", a `www` folder for the local servers, and a
// `downloads` path that the program creates when a test has not already made it.
class Chain : public RampartRun {
 protected:
  void SetUp() override {
    RampartRun::SetUp();
    // A scale of 0.01 shortens the program's timed waits, so runs that wait or retry finish
    // quickly.
    env["OSLAYER_TIME_SCALE"] = "0.01";
    // The program stays for the next run: its clean-up batch files do nothing here.
    env["OSLAYER_BATCH_INTERPRETER"] = "/bin/true";
    installProgram("app");
    www = dir.file("www");
    ::mkdir(www.c_str(), 0755);
    downloads = dir.file("downloads");
  }

  // regtool's exit code 0 for a query means the key exists. `query` returns regtool's printed
  // output for substring checks.
  bool keyExists(const std::string &key) {
    std::vector<std::string> e = {"OSLAYER_REGISTRY=" + dir.file("registry.db")};
    return runProgram(builtProgram("regtool"), {"regtool", "query", key}, &e).exitCode == 0;
  }
  std::string query(const std::string &key) {
    std::vector<std::string> e = {"OSLAYER_REGISTRY=" + dir.file("registry.db")};
    return runProgram(builtProgram("regtool"), {"regtool", "query", key}, &e).out;
  }
  // Each answer goes on its own line of the script file the program reads through
  // OSLAYER_UI_SCRIPT. An empty list leaves an empty script.
  void script(const std::vector<std::string> &answers) {
    std::string text;
    for (const auto &a : answers) text += a + "\n";
    writeFile(dir.file("script.txt"), text);
    env["OSLAYER_UI_SCRIPT"] = dir.file("script.txt");
  }

  std::string www, downloads;
};

// Casting to unsigned char keeps `toupper` defined for bytes above 0x7F.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

TEST_F(Chain, SilentDownloadResumesVerifiesRunsAndReevaluates) {
  const std::string record = dir.file("record.txt");
  const std::string setup = SetupScript(record, "Need", 0);
  writeFile(www + "/setup.sh", setup);
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  // A part file from an earlier attempt.
  ::mkdir(downloads.c_str(), 0755);
  writeFile(downloads + "/setup.sh.part", setup.substr(0, 100));
  // The digest is upper-case here and lower-case in the other tests, and both spellings are
  // accepted.
  const std::string md5 = Upper(suite_testing::md5sumOf(www + "/setup.sh"));
  writeIni({"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads), "[PREREQUISITES]", "App1=Need",
            "[Need]", "Url=http://127.0.0.1:" + std::to_string(nginx.port()) + "/setup.sh", "MD5=" + md5,
            "ExactSize=" + std::to_string(setup.size()), "NoUiCommandLine=/quiet \"a b\" %NOSUCHVAR%x",
            "CommandLine=/full", "Options=m", "RetValPropName=NEED_RC", "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Need", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The quotes kept "a b" together as one argument, and the undefined %NOSUCHVAR% reference
  // vanished, leaving "x". In silent mode CommandLine=/full was not used.
  EXPECT_EQ("/quiet\na b\nx\nran\n", readFile(record));
  // The server saw a request for the range starting at byte 100, the size of the part file, and
  // answered 206. The download therefore resumed rather than started over.
  EXPECT_NE(nginx.accessLog().find("/setup.sh|bytes=100-|Stavely|206"), std::string::npos) << nginx.accessLog();
  const std::string target = design(downloads) + "\\setup.sh";
  const std::string l = log();
  // Each expected piece is searched for separately, so other log lines may come between the
  // pieces.
  for (const std::string &line : std::vector<std::string>{"T-Starting installing prerequisites in silent mode.\r\n", "T-Starting download of:Need\r\n",
        "T-Download completed succesfully.\r\nT-Downloaded file was accepted.\r\n",
        "T-Launching file:" + target + "\r\nT-Return code of launched file:0\r\n",
        "T-After running prerequisites we have:\r\nT-  Reboot was required=false\r\n"}) {
    EXPECT_NE(l.find(line), std::string::npos) << line << "\n" << l;
  }
  // Downloaded files go at the end; nothing is kept for a next run.
  EXPECT_FALSE(exists(downloads + "/setup.sh"));
  EXPECT_FALSE(exists(downloads + "/setup.sh.part"));
  // A run that needs no reboot leaves no HKCU\InterbootContext key behind.
  EXPECT_FALSE(keyExists("HKCU\\InterbootContext"));
}

TEST_F(Chain, AWrongMd5IsRefusedTheSetupNotRunAndTheNextNotDownloaded) {
  const std::string record = dir.file("record.txt");
  writeFile(www + "/one.sh", SetupScript(record, "One", 0));
  writeFile(www + "/two.sh", SetupScript(record, "Two", 0));
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  // Taking 31 of the 32 hex digits gives a digest that can never match, so One is rejected before
  // its script runs.
  const std::string md5 = suite_testing::md5sumOf(www + "/one.sh");
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  writeIni({"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads), "[PREREQUISITES]", "App1=One",
            "App2=Two", "[One]", "Url=" + base + "/one.sh", "MD5=" + md5.substr(0, 31), "Options=m",
            "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\One", "[Two]", "Url=" + base + "/two.sh",
            "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\Two", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(1, r.exitCode) << r.err;  // the mandatory one is still missing
  EXPECT_EQ("", readFile(record));
  EXPECT_NE(log().find("T-Downloaded file was rejected.(Invalid size or MD5).\r\n"), std::string::npos) << log();
  EXPECT_FALSE(exists(downloads + "/one.sh"));
  // Two is optional and still missing, yet it is never requested: after the rejection the run
  // downloads nothing more.
  EXPECT_EQ(nginx.accessLog().find("/two.sh"), std::string::npos) << nginx.accessLog();
}

// A part kept from an earlier attempt that no longer matches the server's
// file: the resumed file is wrong, and the digest taken while it arrived must
// reject it as a digest of the finished file would.
TEST_F(Chain, AResumedDownloadOverACorruptedPartIsRejected) {
  const std::string record = dir.file("record.txt");
  const std::string setup = SetupScript(record, "Need", 0);
  writeFile(www + "/setup.sh", setup);
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  ::mkdir(downloads.c_str(), 0755);
  std::string part = setup.substr(0, 100);
  // Flipping one byte within the first 100 keeps the part's length right but its content wrong.
  // The resume request still starts at byte 100, so only the digest can catch the error.
  part[20] = part[20] == 'x' ? 'y' : 'x';
  writeFile(downloads + "/setup.sh.part", part);
  writeIni({"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads), "[PREREQUISITES]", "App1=Need",
            "[Need]", "Url=http://127.0.0.1:" + std::to_string(nginx.port()) + "/setup.sh",
            "MD5=" + suite_testing::md5sumOf(www + "/setup.sh"), "Options=m", "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Need", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(1, r.exitCode) << r.err;
  EXPECT_EQ("", readFile(record));
  EXPECT_NE(nginx.accessLog().find("/setup.sh|bytes=100-|Stavely|206"), std::string::npos) << nginx.accessLog();
  EXPECT_NE(log().find("T-Downloaded file was rejected.(Invalid size or MD5).\r\n"), std::string::npos) << log();
  EXPECT_FALSE(exists(downloads + "/setup.sh"));
}

TEST_F(Chain, AStaleFileOfTheSameNameIsCheckedAndDownloadedAgain) {
  const std::string record = dir.file("record.txt");
  writeFile(www + "/setup.sh", SetupScript(record, "Need", 0));
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  ::mkdir(downloads.c_str(), 0755);
  // A file already at the target name is not run as it stands. The record holds "ran" but not
  // "stale", and the server saw a plain request with no range, answered 200.
  writeFile(downloads + "/setup.sh", "#!/bin/sh\necho stale >> '" + record + "'\n");
  writeIni({"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads), "[PREREQUISITES]", "App1=Need",
            "[Need]", "Url=http://127.0.0.1:" + std::to_string(nginx.port()) + "/setup.sh",
            "MD5=" + suite_testing::md5sumOf(www + "/setup.sh"), "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Need", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("ran\n", readFile(record)) << log();
  EXPECT_NE(nginx.accessLog().find("/setup.sh|-|Stavely|200"), std::string::npos) << nginx.accessLog();
}

TEST_F(Chain, AFileAddressIsInstalledFromItsPathWithoutDownload) {
  const std::string record = dir.file("record.txt");
  writeFile(dir.file("local.sh"), SetupScript(record, "Local", 0));
  writeIni({"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads), "[PREREQUISITES]", "App1=Local",
            "[Local]", "Url=file://" + design(dir.file("local.sh")), "MD5=00000000000000000000000000000000",
            "NoUiCommandLine=-s", "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\Local", "[PREREQ_CHAINER]",
            "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The script ran from its own path with NoUiCommandLine's "-s". No download is logged, and the
  // local file is left in place afterwards.
  EXPECT_EQ("-s\nran\n", readFile(record)) << log();
  EXPECT_EQ(log().find("Starting download of:"), std::string::npos) << log();
  EXPECT_TRUE(exists(dir.file("local.sh")));
}

// Setups beside the program, each with an exit code and reboot options.
TEST_F(Chain, LaunchOutcomes) {
  // An `expectExit` of 255 is main's low byte of -1 (-1 & 0xFF). It is the code of a run left
  // waiting for a reboot, and the log shows it as "Exit code=-1".
  struct Case {
    const char *name;
    std::string uiOptions;  // GeneralOptions Options
    std::string file;
    unsigned long long exitCode;
    std::string options;  // the prerequisite's
    std::vector<std::string> answers;
    int expectExit;
    bool secondRan;
    const char *summary;
    bool rebootFails = false;
    const char *seam = nullptr;  // what the row steers through, when it needs a test seam
  } cases[] = {
      {"silent reboot", "q", "a.sh", 0, "r", {}, 255, false,
       "T-  Reboot was required=true\r\nT-  Reboot was refused=false\r\nT-  Reboot in Progress=false\r\n"},
      {"reboot accepted", "b", "a.sh", 0, "r", {"IDYES"}, 255, false,
       "T-  Reboot was required=true\r\nT-  Reboot was refused=false\r\n"},
      // A restart the system refuses still leaves it pending.
      {"reboot fails", "q", "a.sh", 0, "r", {}, 255, false, "T-  Reboot was refused=false\r\n", true,
       "OSLAYER_REBOOT_FAIL"},
      {"reboot refused", "b", "a.sh", 0, "r", {"IDNO"}, 0, false,
       "T-  Reboot was required=true\r\nT-  Reboot was refused=true\r\n", false, "OSLAYER_UI_SCRIPT"},
      {"3010 without r", "q", "a.sh", 3010, "", {}, 0, true, "T-  Reboot was required=false\r\n", false,
       "OSLAYER_EXIT_CODE_FILE"},
      {"msi cancelled", "q", "a.msi", 1602, "r", {}, 0, false, "T-  Reboot was required=false\r\n", false,
       "OSLAYER_EXIT_CODE_FILE"},
      {"crash code", "q", "a.sh", 0xC0000005ull, "", {}, 0, true, "T-  Reboot was required=false\r\n", false,
       "OSLAYER_EXIT_CODE_FILE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A row without a seam holds in every build: without the script the
    // reboot question takes its default button, Yes, as "reboot accepted" answers.
    if (!suite_testing::kTestSeams && c.seam != nullptr) continue;
    const std::string record = dir.file(std::string("record-") + c.name);
    // A's file carries the row's code, while b.sh always exits 0. Because both scripts write to
    // the same record, `secondRan` tells whether the chain went on to B.
    writeFile(programFolder + "/" + c.file, SetupScript(record, "A", c.exitCode));
    writeFile(programFolder + "/b.sh", SetupScript(record, "B", 0));
    ::unlink((programFolder + "/run.log").c_str());
    // The deletes below make each row start fresh: A and B missing again, no saved interboot
    // values and no earlier shutdown request. This matters because all rows share one registry
    // file.
    std::vector<std::string> e = {"OSLAYER_REGISTRY=" + dir.file("registry.db")};
    runProgram(builtProgram("regtool"), {"regtool", "delete", "HKLM\\SOFTWARE\\A"}, &e);
    runProgram(builtProgram("regtool"), {"regtool", "delete", "HKLM\\SOFTWARE\\B"}, &e);
    runProgram(builtProgram("regtool"), {"regtool", "delete", "HKCU\\InterbootContext"}, &e);
    script(c.answers);
    env["OSLAYER_REBOOT_FAIL"] = c.rebootFails ? "1" : "0";
    // The shutdown key is cleared before every row, so the check further down sees only this row's
    // reboot request.
    runProgram(builtProgram("regtool"), {"regtool", "delete", "HKCU\\Software\\oslayer\\Shutdown"}, &e);
    writeIni({"[GeneralOptions]", "Options=" + c.uiOptions, "[PREREQUISITES]", "App1=A", "App2=B", "[A]",
              "SetupFile=" + design(programFolder + "/" + c.file), "Options=" + c.options, "RetValPropName=A_RC", "SearchType1=5",
              "SearchString1=HKLM\\SOFTWARE\\A", "[B]", "SetupFile=" + design(programFolder + "/b.sh"),
              "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\B", "[PREREQ_CHAINER]", "LogFile=run.log"});
    auto r = run();
    EXPECT_EQ(c.expectExit, r.exitCode) << r.err;
    const std::string l = log();
    // The log keeps the full code even where the process status carried less, for example 3010
    // where the status held 194.
    EXPECT_NE(l.find("T-Return code of launched file:" + std::to_string(c.exitCode) + "\r\n"), std::string::npos) << l;
    EXPECT_NE(l.find(c.summary), std::string::npos) << l;
    // Only "3010 without r" and "crash code" go on to launch B. The reboot rows and the .msi row
    // stop after A.
    EXPECT_EQ(readFile(record), c.secondRan ? "ran\nran\n" : "ran\n");
    // main logs any code outside 0..255 before masking it. A pending reboot's -1 therefore appears
    // as "Exit code=-1" while the child's status is 255.
    if (c.expectExit == 255) {
      EXPECT_NE(l.find("T-Rebooting machine...\r\n"), std::string::npos);
      EXPECT_NE(l.find("Exit code=-1"), std::string::npos) << l;
      // The reboot was asked for, not carried out, and the exit code waits for the next run.
      EXPECT_EQ(query("HKCU\\Software\\oslayer\\Shutdown").find("RebootRequests") != std::string::npos,
                !c.rebootFails);
      // A's return value, under the RetValPropName name A_RC, is kept in HKCU\InterbootContext for
      // the run after the reboot.
      EXPECT_NE(query("HKCU\\InterbootContext").find("A_RC"), std::string::npos) << query("HKCU\\InterbootContext");
    }
    // The journal records each scripted answer only where test seams are built. The first answer
    // is enough, since every row has at most one.
    if (suite_testing::kTestSeams && !c.answers.empty()) {
      EXPECT_NE(journal().find("answer=" + c.answers[0]), std::string::npos) << journal();
    }
  }
  // Placed after the loop, so the rows that need no seam still run before the test is reported as
  // skipped.
  SUITE_SKIP_WITHOUT_SEAMS(
      "OSLAYER_REBOOT_FAIL, OSLAYER_UI_SCRIPT, OSLAYER_UI_JOURNAL and OSLAYER_EXIT_CODE_FILE (the rows and the "
      "answer that need them; the other rows were checked)");
}

// Which sequence runs, which command line a setup gets, and the exit code
// when a mandatory prerequisite is still missing afterwards.
TEST_F(Chain, SequencesCommandLinesAndMandatoryPrerequisites) {
  // Rows pair GeneralOptions with whether the setup makes M present. "qb" logs silent mode but
  // passes the basic command line. The last row, with empty options, launches nothing and ends 0
  // even though the mandatory M is still missing.
  struct Case {
    const char *options;
    bool makesPresent;
    int expectExit;
    const char *commandLine;  // what the setup received
    const char *logLine;
  } cases[] = {
      {"q", true, 0, "/none", "T-Starting installing prerequisites in silent mode.\r\n"},
      {"qb", true, 0, "/basic", "T-Starting installing prerequisites in silent mode.\r\n"},
      {"b", true, 0, "/basic", "T-Starting installing prerequisites in basic UI mode.\r\n"},
      {"q", false, 1, "/none", "T-Starting installing prerequisites in silent mode.\r\n"},
      {"b", false, 1, "/basic", "T-Starting installing prerequisites in basic UI mode.\r\n"},
      {"", false, 0, "", "T-  Reboot was required=false\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.makesPresent ? " present" : " missing"));
    const std::string record = dir.file("record.txt");
    ::unlink(record.c_str());
    ::unlink((programFolder + "/run.log").c_str());
    std::vector<std::string> e = {"OSLAYER_REGISTRY=" + dir.file("registry.db")};
    runProgram(builtProgram("regtool"), {"regtool", "delete", "HKLM\\SOFTWARE\\M"}, &e);
    // An empty key makes the script run without registering M, so M is still missing afterwards.
    writeFile(programFolder + "/m.sh", SetupScript(record, c.makesPresent ? "M" : "", 0));
    writeIni({"[GeneralOptions]", std::string("Options=") + c.options, "[PREREQUISITES]", "App1=M", "[M]",
              "SetupFile=" + design(programFolder + "/m.sh"), "CommandLine=/full", "BasicUiCommandLine=/basic",
              "NoUiCommandLine=/none", "Options=m", "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\M",
              "[PREREQ_CHAINER]", "LogFile=run.log"});
    auto r = run();
    EXPECT_EQ(c.expectExit, r.exitCode) << r.err;
    // An empty expected command line means no launch at all, so the record must read as empty.
    EXPECT_EQ(*c.commandLine == '\0' ? std::string() : std::string(c.commandLine) + "\nran\n", readFile(record));
    EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
  }
}

// A mandatory prerequisite whose download fails is deselected, yet still
// missing at the end: the run fails and says which one.
TEST_F(Chain, AMandatoryPrerequisiteWhoseDownloadFailsFailsTheRun) {
  // The server has no missing.sh, so every row's download fails. Only rows with Options=m end with
  // 1 and log the still-missing line.
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  struct Case {
    const char *options;      // GeneralOptions Options
    const char *needOptions;  // the prerequisite's
    int expectExit;
  } cases[] = {
      {"q", "m", 1},
      {"b", "m", 1},
      {"q", "", 0},
      {"b", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " options=" + c.needOptions);
    ::unlink((programFolder + "/run.log").c_str());
    writeIni({"[GeneralOptions]", std::string("Options=") + c.options, "DownloadFolder=" + design(downloads),
              "[PREREQUISITES]", "App1=Need", "[Need]",
              "Url=http://127.0.0.1:" + std::to_string(nginx.port()) + "/missing.sh",
              std::string("Options=") + c.needOptions, "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\Need",
              "[PREREQ_CHAINER]", "LogFile=run.log"});
    auto r = run();
    EXPECT_EQ(c.expectExit, r.exitCode) << r.err;
    const std::string l = log();
    EXPECT_NE(l.find("T-Download failed. Error:"), std::string::npos) << l;
    // The still-missing line appears exactly when the run fails, naming the prerequisite after the
    // colon.
    EXPECT_EQ(l.find("T-Mandatory prerequisite is still missing:Need\r\n") != std::string::npos,
              c.expectExit != 0)
        << l;
  }
}

// Each failure keeps its line as it was and gets its reason in words after it.
TEST_F(Chain, DownloadErrorsAreToldInWords) {
  suite_testing::NginxPeer nginx(dir.file("nginx"), www, true);
  const std::string http = "http://127.0.0.1:" + std::to_string(nginx.port());
  // The log shows codes as signed 32-bit numbers, so a code above 0x7FFFFFFF is printed negative.
  // `asLogged` applies the same conversion to build the expected text.
  const auto asLogged = [](uint32_t code) { return std::to_string(static_cast<int32_t>(code)); };
  struct Case {
    std::string url;
    std::string error;   // the number as the line has always shown it
    std::string reason;  // the start of the words after it
  } cases[] = {
      {http + "/status/404", asLogged(DownloadCode::kNotFound), "HTTP 404 Not Found"},
      {http + "/status/403", asLogged(DownloadCode::kForbidden), "HTTP 403 Forbidden"},
      {http + "/status/500", asLogged(DownloadCode::kHttpStatusBase + 500), "HTTP 500 Internal Server Error"},
      {"https://127.0.0.1:" + std::to_string(nginx.tlsPort()) + "/x.sh", "12045", "certificate not trusted"},
      {"http://127.0.0.1:" + std::to_string(suite_testing::freePort()) + "/x.sh", "12029", "connection refused"},
  };
  std::vector<std::string> ini = {"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads),
                                  "[PREREQUISITES]"};
  // App1 to App5 name P0 to P4, one per case, so a single run logs every failure. The second loop
  // writes their sections in the same order.
  for (size_t i = 0; i < std::size(cases); ++i) ini.push_back("App" + std::to_string(i + 1) + "=P" + std::to_string(i));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ini.insert(ini.end(), {"[P" + std::to_string(i) + "]", "Url=" + cases[i].url, "SearchType1=5",
                           "SearchString1=HKLM\\SOFTWARE\\P" + std::to_string(i)});
  }
  ini.insert(ini.end(), {"[PREREQ_CHAINER]", "LogFile=run.log"});
  writeIni(ini);
  auto r = run();
  // None of them is mandatory, so all five failures still end the run with 0.
  EXPECT_EQ(0, r.exitCode) << r.err;
  const std::string l = log();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_NE(l.find("T-Starting download of:P" + std::to_string(i) + "\r\nT-Download failed. Error:" +
                     cases[i].error + "\r\nT-Reason:" + cases[i].reason),
              std::string::npos)
        << l;
  }
}

// A setup that came over plain HTTP or FTP without an MD5 still runs, with
// a warning; an MD5 or a local file needs none.
TEST_F(Chain, AnUncheckedPlainDownloadRunsWithAWarning) {
  const std::string record = dir.file("record.txt");
  writeFile(www + "/plain.sh", SetupScript(record, "Plain", 0));
  writeFile(www + "/ftp.sh", SetupScript(record, "Ftp", 0));
  writeFile(www + "/checked.sh", SetupScript(record, "Checked", 0));
  writeFile(dir.file("local.sh"), SetupScript(record, "Local", 0));
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  suite_testing::FtpPeer ftp(dir.file("ftp"), www);
  const std::string http = "http://127.0.0.1:" + std::to_string(nginx.port());
  writeIni({"[GeneralOptions]", "Options=q", "DownloadFolder=" + design(downloads), "[PREREQUISITES]",
            "App1=Plain", "App2=Ftp", "App3=Checked", "App4=Local",
            "[Plain]", "Url=" + http + "/plain.sh", "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\Plain",
            "[Ftp]", "Url=ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/ftp.sh", "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Ftp",
            "[Checked]", "Url=" + http + "/checked.sh", "MD5=" + suite_testing::md5sumOf(www + "/checked.sh"),
            "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\Checked",
            "[Local]", "Url=file://" + design(dir.file("local.sh")), "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Local", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("ran\nran\nran\nran\n", readFile(record));
  const std::string l = log();
  const std::string warning = "T-Warning: the file was neither authenticated nor checked (plain HTTP or FTP, no MD5):";
  // Plain and Ftp are each warned about by their downloaded path in the download folder.
  EXPECT_NE(l.find(warning + design(downloads) + "\\plain.sh\r\n"), std::string::npos) << l;
  EXPECT_NE(l.find(warning + design(downloads) + "\\ftp.sh\r\n"), std::string::npos) << l;
  size_t warnings = 0;
  // Counting the warnings proves that Checked, which has an MD5, and Local, a file address, get
  // none. Searching on from at + 1 never counts the same warning twice.
  for (size_t at = l.find(warning); at != std::string::npos; at = l.find(warning, at + 1)) ++warnings;
  EXPECT_EQ(2u, warnings) << l;
}

// Two runs share one registry: the first stops for A's reboot, and the second plays the run after
// the reboot.
TEST_F(Chain, TheRunAfterARebootResumesFromTheStore) {
  const std::string record = dir.file("record.txt");
  writeFile(programFolder + "/a.sh", SetupScript(record, "A", 0));
  writeFile(programFolder + "/b.sh", SetupScript(record, "B", 7));
  const auto writeTheIni = [&] {
    writeIni({"[GeneralOptions]", "Options=q", "[PREREQUISITES]", "App1=A", "App2=B", "[A]",
              "SetupFile=" + design(programFolder + "/a.sh"), "Options=r", "RetValPropName=A_RC", "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\A", "[B]",
              "SetupFile=" + design(programFolder + "/b.sh"), "RetValPropName=B_RC", "SearchType1=5", "SearchString1=HKLM\\SOFTWARE\\B",
              "[PREREQ_CHAINER]", "LogFile=run.log"});
  };
  writeTheIni();
  // A's Options=r ends the first run with 255 before B is launched.
  EXPECT_EQ(255, run().exitCode);
  EXPECT_EQ("ran\n", readFile(record));
  // The second half depends on the saved context, so a missing key stops the test here.
  ASSERT_TRUE(keyExists("HKCU\\InterbootContext"));
  // After the reboot: A is present, B runs, its code joins A's, and the key goes.
  writeTheIni();
  // The INI is written again before this run, and A's key, set by the first run, now counts A as
  // present.
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("ran\nran\n", readFile(record));
  // B's 7 is a low byte the status keeps whole, so the log matches without any seam.
  EXPECT_NE(log().find("T-Return code of launched file:7\r\n"), std::string::npos) << log();
  EXPECT_FALSE(keyExists("HKCU\\InterbootContext"));
}

TEST_F(Chain, BasicUiShowsProgressAndCancelsADownloadKeepingItsPart) {
  // A person's console has no cancel button, and the window shows on stderr.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_UI_SCRIPT and OSLAYER_UI_JOURNAL (the cancel and the window shown)");
  // 2u << 20 is 2097152 bytes, served from the /slow/ path so the download is still under way when
  // the cancel is read.
  const std::string big = suite_testing::patternBytes(2u << 20, 5);
  writeFile(www + "/big.bin", big);
  suite_testing::NginxPeer nginx(dir.file("nginx"), www);
  // Texts: the progress window's two, the dialog's "Preparing..." and "Downloading Big".
  script({"cancel after text 4"});
  // An earlier attempt's part file; the cancel comes as the download starts.
  ::mkdir(downloads.c_str(), 0755);
  // The first 1000 bytes match the server's file, so the resumed download continues a correct
  // prefix.
  writeFile(downloads + "/big.bin.part", big.substr(0, 1000));
  writeIni({"[GeneralOptions]", "Options=b", "DownloadFolder=" + design(downloads), "[PREREQUISITES]", "App1=Big",
            "[Big]", "Url=http://127.0.0.1:" + std::to_string(nginx.port()) + "/slow/big.bin", "SearchType1=5",
            "SearchString1=HKLM\\SOFTWARE\\Big", "[PREREQ_CHAINER]", "LogFile=run.log"});
  auto r = run();
  EXPECT_EQ(0, r.exitCode) << r.err;
  const std::string j = journal();
  EXPECT_NE(j.find("window 216 text 1034=\"Preparing...\"\n"), std::string::npos) << j;
  EXPECT_NE(j.find("window 216 progress 0/3\n"), std::string::npos) << j;
  EXPECT_NE(j.find("window 216 text 1034=\"Downloading Big\"\nwindow 216 progress 1/3\n"), std::string::npos) << j;
  EXPECT_NE(j.find("window 216 close"), std::string::npos) << j;
  EXPECT_NE(log().find("T-Starting installing prerequisites in basic UI mode.\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find("T-Download was canceled.\r\n"), std::string::npos) << log();
  // The part file stays, with whatever arrived before the cancel was seen.
  const std::string part = readFile(downloads + "/big.bin.part");
  // The part is at least the 1000 bytes kept, shorter than the whole file, and equal to its
  // prefix, so the bytes that arrived were added after it.
  EXPECT_GE(part.size(), 1000u);
  EXPECT_LT(part.size(), big.size());
  EXPECT_TRUE(part == big.substr(0, part.size()));
  EXPECT_FALSE(exists(downloads + "/big.bin"));
}

}  // namespace
}  // namespace rampart::testing
