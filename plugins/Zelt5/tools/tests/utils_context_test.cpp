// The "UTILS" context of the plug-in, run through the test host: the runner
// is bound from the plug-in's own folder and runs on the plug-in's session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

using suite_testing::builtProgram;

// Each test gets its own temporary folder and a test server started on the files model and
// content, and SetUp points the registry and TMPDIR into that folder for the host runs that
// follow.
class UtilsContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    // The server was already started during member construction; SetUp only stops the test when
    // that start failed, and shows the server's output.
    ASSERT_TRUE(server_.Ok()) << server_.Output();
  }
  // The host's output lines after "initialize"; the plug-in is loaded from `plugin`.
  std::vector<std::string> Run(const std::string &plugin, const std::string &commands) {
    // The script opens with init, create, a parameter line naming the log file at level 3, the
    // server's reference and the credentials, then initialize; the caller's commands follow, and
    // delete closes the script.
    std::vector<std::string> lines = kdshost_test::RunHostScript(
        dir_,
        "init 0\ncreate\nsetparam <cfg loglevel='3'>" + dir_.file("plugin.log") + "</cfg><corba>" + server_.Ior() +
            "</corba><user>anna</user><pwd>geheim</pwd>\ninitialize\n" + commands + "delete\n",
        plugin);
    // Skips the replies to the four setup lines and drops the last line, the reply to delete, so a
    // script with one command leaves one line.
    return std::vector<std::string>(lines.begin() + std::min<size_t>(4, lines.size()), lines.end() - 1);
  }
  std::string Log() const { return suite_testing::readUtf16Log(dir_.file("plugin.log")); }

  // Declared before server_, which is built from its path; members initialise in declaration
  // order.
  suite_testing::TempDir dir_;
  // Instances with content, so a Set can download one.
  odsserver::ServerProcess server_{dir_.path(),
                                   {"--model", odsserver::FixtureDir() + "/files.model", "--files",
                                    odsserver::FixtureDir() + "/files.content"}};
};

TEST_F(UtilsContext, ABinfileSetDownloadsOnThePluginsOwnSession) {
  const std::string target = dir_.file("blob.bin");
  const std::vector<std::string> out =
      Run(builtProgram("libodsplug.so"),
          "context 301 setget UTILS=/instkey \"Meas 1\" /attribute picture /blocksize 16 /targetpath " + target +
              "\n");
  ASSERT_EQ(out.size(), 1u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0], "context: UTILS=0");
  EXPECT_EQ(suite_testing::readFile(target), "0123456789abcdefghijklmnopqrstuvwxyz");
  // The plug-in's one session made every call, and it was not closed by the runner.
  const std::vector<std::string> calls = server_.RecordLines();
  // The last line starting with "AoFactory -> " names the session; 13 is the length of that
  // prefix.
  std::string session;
  for (const std::string &call : calls) {
    if (call.rfind("AoFactory -> ", 0) == 0) session = call.substr(13);
  }
  ASSERT_FALSE(session.empty());
  size_t gets = 0;
  bool structureOnSession = false;
  for (const std::string &call : calls) {
    // Three reads fit 36 bytes fetched in blocks of 16: 16, 16, then 4.
    gets += call.find("::get(") != std::string::npos ? 1 : 0;
    structureOnSession = structureOnSession || call == session + "::getApplicationStructure()";
  }
  EXPECT_EQ(gets, 3u);
  EXPECT_TRUE(structureOnSession);
  // A single session line overall shows that the runner opened no session of its own.
  size_t sessions = 0;
  for (const std::string &call : calls) sessions += call.rfind("AoFactory -> ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(sessions, 1u);
}

TEST_F(UtilsContext, SetRunsTheRunnerOnThePluginsSessionAndGetShowsItsStatus) {
  const std::vector<std::string> out =
      Run(builtProgram("libodsplug.so"),
          "context 301 list\ncontext 301 get UTILS\n"
          "context 301 setget utils=/mode none /auth \"USER=anna,PASSWORD=geheim\"\n"
          "context 301 setget UTILS=/mode binfile\n"
          "context 301 set OTHER=x\ncontext 301 remove UTILS\n");
  const std::vector<std::string> expected = {
      "context: UTILS", "context: UTILS=", "context: utils=-383", "context: UTILS=-20", "context: ",
      "context: thrown=73 message=",
  };
  EXPECT_EQ(out, expected);
  const std::string log = Log();
  // The /auth value is masked both in the plug-in's own log line and in the runner's line, and the
  // clear password text never reaches the log.
  EXPECT_NE(log.find("  Execute '/mode none /auth \"*************************\"'"), std::string::npos) << log;
  EXPECT_NE(log.find("Execute utils '/mode none /auth \"*************************\"'"), std::string::npos) << log;
  EXPECT_EQ(log.find("PASSWORD=geheim"), std::string::npos) << log;
  // Binfile mode without /instkey is refused with this log text.
  EXPECT_NE(log.find("no instkey given"), std::string::npos) << log;
}

TEST_F(UtilsContext, AMissingRunnerFailsUntilItIsPutInPlace) {
  // A plug-in folder without the runner.
  const std::string plugin = dir_.file("libodsplug.so");
  // Only the plug-in is copied, so the runner it looks for beside itself is absent until copyfile
  // puts it there.
  suite_testing::writeFile(plugin, suite_testing::readFile(builtProgram("libodsplug.so")));
  const std::string runner = dir_.file("libodsplugtools.so");
  const std::vector<std::string> out =
      Run(plugin, "context 301 setget UTILS=/mode none\n"
                  "copyfile " + builtProgram("libodsplugtools.so") + " " + runner + "\n"
                  "context 301 setget UTILS=/mode none\ncontext 301 setget UTILS=/mode none\n");
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  // The first setget names the missing runner file; out[1] is the reply to copyfile and goes
  // unchecked, and both later setgets answer alike.
  EXPECT_EQ(out[0].rfind("context: thrown=65 message=", 0), 0u) << out[0];
  EXPECT_NE(out[0].find("Unable to load '" + runner + "'"), std::string::npos) << out[0];
  EXPECT_EQ(out[2], "context: UTILS=-383");
  EXPECT_EQ(out[3], "context: UTILS=-383");
}

}  // namespace
