/*
 * Runs the built odsfetch as a child process whose log goes into a per-test temporary folder, and
 * checks exit codes and log text. Set-up failures are checked without a server. OdsfetchOnServer
 * starts a test ODS server that writes a session reference to a file and records the calls it
 * receives, so tests can see which sessions were created and closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

using suite_testing::builtProgram;
using suite_testing::readFile;
using suite_testing::readUtf16Log;
using suite_testing::runProgram;
using suite_testing::TempDir;

// odsfetch as a child process with its log in the test's folder.
class Odsfetch : public ::testing::Test {
 protected:
  suite_testing::ChildResult Run(std::vector<std::string> args) {
    // Every run gets the program name, the same log path and the mask 0x7 ahead of the test's own
    // arguments.
    args.insert(args.begin(), {"odsfetch", "/cfg", log(), "/loglevel", "0x7"});
    return runProgram(builtProgram("odsfetch"), args);
  }
  std::string log() const { return dir_.file("odsfetch.log"); }
  std::string LogText() const { return readUtf16Log(log()); }

  TempDir dir_;
};

// The low byte of a negative status, as the exit code shows it.
int Low(int status) { return status & 0xFF; }

TEST_F(Odsfetch, SetUpFailuresGiveTheirCodes) {
  struct Row {
    std::vector<std::string> args;
    int status;
    const char *line;
  };
  const Row rows[] = {
      {{}, -17, "no url given"},
      {{"/sessionurl", "IOR:zz"}, -1003, "\"CORBA::SystemException\":{\"minor\":"},
      {{"/sessionurl", "corbaloc::127.0.0.1:1/Nothing"}, -1003, "\"CORBA::SystemException\":{\"minor\":"},
  };
  for (const Row &row : rows) {
    const suite_testing::ChildResult r = Run(row.args);
    // Only the low byte survives: -17 shows as 239, -1003 as 21.
    EXPECT_EQ(r.exitCode, Low(row.status)) << r.err;
    // The log keeps earlier rows' entries, so each row's line is searched anywhere in it.
    EXPECT_NE(LogText().find(row.line), std::string::npos) << LogText();
  }
  // An argument the option reader cannot carry is refused before anything else.
  const suite_testing::ChildResult quoted = Run({"/sessionurl", "a\"b"});
  // Refused in main, before any ORB exists.
  EXPECT_EQ(quoted.exitCode, Low(-17));
}

class OdsfetchOnServer : public Odsfetch {
 protected:
  // A server that failed to start stops each test here, with its output.
  void SetUp() override { ASSERT_TRUE(server_.Ok()) << server_.Output(); }
  std::string SessionIor() const { return readFile(dir_.file("session.ior")); }
  std::vector<std::string> Calls() const { return server_.RecordLines(); }

  // The base's dir_ is constructed before this member, so the folder exists when the server writes
  // session.ior into it.
  odsserver::ServerProcess server_{dir_.path(), {"--session-ior", dir_.file("session.ior")}};
};

TEST_F(OdsfetchOnServer, AFactoryGivesANewSessionThatIsClosedAtTheEnd) {
  const suite_testing::ChildResult r =
      Run({"/sessionurl", server_.Ior() + "\r\n", "/auth", "USER=anna,PASSWORD=geheim", "/mode", "none"});
  // -383 is the status ExecuteFunctions gives for "/mode none" on this server, not a set-up code;
  // the trailing line end on the reference is trimmed before use.
  EXPECT_EQ(r.exitCode, Low(-383)) << r.err;
  const std::string text = LogText();
  EXPECT_NE(text.find("Leave odsfetch with status -383"), std::string::npos) << text;
  // The password reaches newSession but must never appear in the log.
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "AoFactory::newSession(\"USER=anna,PASSWORD=geheim\")");
  // The owned factory session is closed as the last recorded call.
  EXPECT_NE(calls.back().find("::close()"), std::string::npos);
  // A refused login is the server's exception.
  EXPECT_EQ(Run({"/sessionurl", server_.Ior(), "/auth", "USER=anna,PASSWORD=wrong"}).exitCode, Low(-1002));
  // The server's refusal comes back as an AoException, traced with its error code.
  EXPECT_NE(LogText().find("\"AoException\":{\"errorCode\":1,"), std::string::npos) << LogText();
  // Without /auth the factory is not asked.
  EXPECT_EQ(Run({"/sessionurl", server_.Ior()}).exitCode, Low(-17));
  EXPECT_NE(LogText().find("factory need auth string"), std::string::npos);
}

TEST_F(OdsfetchOnServer, AGivenSessionStaysOpenAndACoSessionIsClosed) {
  EXPECT_EQ(Run({"/sessionurl", SessionIor(), "/mode", "none"}).exitCode, Low(-383));
  // A session given by reference is borrowed, so no close is recorded for it.
  for (const std::string &call : Calls()) EXPECT_EQ(call.find("close"), std::string::npos) << call;
  EXPECT_EQ(Run({"/sessionurl", SessionIor(), "/auth", "cosession", "/mode", "none"}).exitCode, Low(-383));
  const std::vector<std::string> calls = Calls();
  // The co-session is created on the given session [1], and only it, as [2], is closed at the end.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "AoSession[1]::createCoSession()");
  EXPECT_EQ(calls[2], "AoSession[2]::close()");
}

}  // namespace
