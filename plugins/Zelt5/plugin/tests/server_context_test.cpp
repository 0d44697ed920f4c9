// The server context as the host sees it: the test host drives libodsplug.so
// against the test ODS server, whose call record shows what arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/tests/host_driver.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// Runs the host with init 0, the driver's create line, the script and delete. Only output lines
// starting with "context: " are kept, with that prefix removed, so each index counts one context
// command.
class ServerContext : public zelt5_test::HostDriver {
 protected:
  // Runs the test host with the lines after a connected driver's set-up.
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &extraParameters,
                               const std::string &script) {
    std::vector<std::string> lines;
    for (const std::string &line :
         kdshost_test::RunHostScript(dir_, "init 0\n" + Create(server, extraParameters) + script + "delete\n")) {
      // rfind at position 0 tests for the prefix; 9 is the length of "context: ".
      if (line.rfind("context: ", 0) == 0) lines.push_back(line.substr(9));
    }
    return lines;
  }
};

TEST_F(ServerContext, VariablesOfEveryTypeReadWrittenAndListedInServerOrder) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/contexts.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "",
                       "initialize\nloadmodel 1\n"
                       "context 100 list\n"
                       "context 100 get S_STRING S_SHORT S_LONG S_BYTE S_BOOLEAN S_FLOAT S_DOUBLE S_LONGLONG S_DATE\n"
                       "context 100 get S_COMPLEX S_DCOMPLEX S_EXTREF S_ENUM\n"
                       "context 100 get Q_STRING Q_DOUBLE Q_BOOLEAN Q_LONGLONG Q_DATE Q_EXTREF\n"
                       "context 100 get S_ID S_LONG Q_EMPTY\n"
                       "context 100 getkeep S_LONG NOSUCH S_SHORT\n"
                       "context 100 get DB_PASSWORD\n");
  // Seven context commands in the script give seven lines.
  ASSERT_EQ(out.size(), 7u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0],
            "ZETA,S_STRING,S_SHORT,S_LONG,S_BYTE,S_BOOLEAN,S_FLOAT,S_DOUBLE,S_LONGLONG,S_DATE,S_COMPLEX,S_DCOMPLEX,"
            "S_EXTREF,S_ENUM,S_ID,Q_STRING,Q_DOUBLE,Q_BOOLEAN,Q_LONGLONG,Q_DATE,Q_EXTREF,Q_EMPTY,DB_PASSWORD,"
            "SERVER_CHARSET");
  EXPECT_EQ(out[1],
            "S_STRING=Me\xC3\x9Fwert S_SHORT=short[-7] S_LONG=123456 S_BYTE=byte[200] S_BOOLEAN=short[1] "
            "S_FLOAT=float[1.5] S_DOUBLE=double[-2.25] S_LONGLONG=longlong[-4294967298] "
            "S_DATE=time[20200229123045123000000]");
  EXPECT_EQ(out[2],
            "S_COMPLEX=float[1.5,-2.5] S_DCOMPLEX=double[0.25,4] "
            "S_EXTREF=string['doc','text/plain','file:///x'] S_ENUM=3");
  EXPECT_EQ(out[3],
            "Q_STRING=string['a','b','c'] Q_DOUBLE=double[1,2.5,-3] Q_BOOLEAN=short[1,0,1] "
            "Q_LONGLONG=longlong[1,-1] Q_DATE=time[20200101000000000000000,19040101000000000000000] "
            "Q_EXTREF=string['d0','m0','l0','d1','m1','l1']");
  // DT_ID: the two Warning lines and the entry untouched; the next entry still read.
  EXPECT_EQ(out[4], "S_ID=<none> S_LONG=123456 Q_EMPTY=<none>");
  // A name the session lacks: 65 with the server's error, earlier entries keep their values.
  EXPECT_EQ(out[5].rfind("thrown=65 message=AO_NOT_FOUND", 0), 0u) << out[5];
  EXPECT_NE(out[5].find("| S_LONG=123456 NOSUCH=<none> S_SHORT=<none>"), std::string::npos) << out[5];
  EXPECT_EQ(out[6], "DB_PASSWORD=s3cret");
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "CountValues: Unknown how to count values of datatype \"DT_ID\"."), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Unable to retrieve values of context variable 'S_ID' correctly!"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "context variable 'Q_EMPTY'"), 0u);
  // Names only, never values, reach the log.
  EXPECT_NE(log.find("  AoSession::getContextByName('DB_PASSWORD')"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ServerContext, HostValuesArriveAsTheirOdsValuesAndReadBackEqual) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/contexts.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  struct Case {
    const char *value;     // the script's form
    const char *received;  // the record's rendering of the NameValue's value
    const char *readBack;  // the host's value after a Get
  };
  const Case cases[] = {
      {"text", "DT_STRING 'text' flag 15", "text"},
      {":string:a;b", "DS_STRING ['a','b'] flag 15", "string['a','b']"},
      {"#42", "DT_LONG 42 flag 15", "42"},
      {":long:1;2;3", "DS_LONG [1,2,3] flag 15", "long[1,2,3]"},
      {":short:-5", "DT_SHORT -5 flag 15", "short[-5]"},
      {":short:1;2", "DS_SHORT [1,2] flag 15", "short[1,2]"},
      {":byte:255", "DT_BYTE 255 flag 15", "byte[255]"},
      {":byte:0;7", "DS_BYTE [0,7] flag 15", "byte[0,7]"},
      {":longlong:-4294967298", "DT_LONGLONG -4294967298 flag 15", "longlong[-4294967298]"},
      {":longlong:1;-1", "DS_LONGLONG [1,-1] flag 15", "longlong[1,-1]"},
      {":float:0.5", "DT_FLOAT 0.5 flag 15", "float[0.5]"},
      {":float:0.5;-1", "DS_FLOAT [0.5,-1] flag 15", "float[0.5,-1]"},
      {"%2.5", "DT_DOUBLE 2.5 flag 15", "double[2.5]"},
      {":double:1e300;-0.125", "DS_DOUBLE [1.0000000000000001e+300,-0.125] flag 15", "double[1.0000000000000001e+300,-0.125]"},
      {":time:20200229123045123456789", "DT_DATE '20200229123045123456789' flag 15", "time[20200229123045123456789]"},
      {":time:2020;1904", "DS_DATE ['20200101000000000000000','19040101000000000000000'] flag 15",
       "time[20200101000000000000000,19040101000000000000000]"},
      {":string:", "DS_STRING [] flag 15", "<none>"},
  };
  std::string script = "initialize\nloadmodel 1\n";
  // sizeof cases over sizeof cases[0] is the number of cases.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    script += "context 100 set V" + std::to_string(i) + "=" + cases[i].value + "\n";
    script += "context 100 get V" + std::to_string(i) + "\n";
  }
  const auto out = Run(server, "", script);
  ASSERT_EQ(out.size(), 2 * (sizeof cases / sizeof cases[0])) << ::testing::PrintToString(out);
  const auto record = server.RecordLines();
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].value);
    const std::string name = "V" + std::to_string(i);
    EXPECT_EQ(out[2 * i], "");
    EXPECT_EQ(out[2 * i + 1], name + "=" + cases[i].readBack);
    // Matching keeps the record lines that contain the text; each variable must reach the server
    // by exactly one setContext.
    const auto sent = Matching(record, "::setContext(\"" + name + "\", ");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(std::string("\"") + name + "\", " + cases[i].received), std::string::npos) << sent[0];
  }
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ServerContext, RefusalsRemovalAndTheCallsBeforeTheModel) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/contexts.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Expected lines, in order: list, empty get, get, set and remove before initialize; list after
  // initialize but before loadmodel; setmany; get FIRST; two removes; list; remove *; list. That
  // makes 13.
  const auto out = Run(server, "",
                       // Before the model: every call with an entry fails with 60, none with 0 entries.
                       "context 100 list\ncontext 100 get\ncontext 100 get ZETA\ncontext 100 set ZETA=x\n"
                       "context 100 remove ZETA\n"
                       "initialize\n"
                       "context 100 list\n"
                       "loadmodel 1\n"
                       // A container the conversion cannot take: 23, and the earlier entry kept its effect.
                       "context 100 setmany FIRST=#1 BAD=:id:0 LATER=#3\n"
                       "context 100 get FIRST\n"
                       "context 100 remove ZETA\ncontext 100 remove Q_*\n"
                       "context 100 list\n"
                       // No variables left: the names container is cleared.
                       "context 100 remove *\ncontext 100 list\n");
  ASSERT_EQ(out.size(), 13u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[12], "");
  // Each call with a name fails with 60 before the model, and so does the list after initialize;
  // get with no names yields an empty line.
  const std::vector<std::string> before = {"thrown=60 message=", "", "thrown=60 message=", "thrown=60 message=",
                                           "thrown=60 message=", "thrown=60 message="};
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 6), before);
  EXPECT_EQ(out[6], "thrown=23 message=");
  EXPECT_EQ(out[7], "FIRST=1");
  EXPECT_EQ(out[10].find("ZETA"), std::string::npos);
  EXPECT_EQ(out[10].find("Q_"), std::string::npos);
  EXPECT_EQ(out[10].rfind("S_STRING,", 0), 0u) << out[10];
  EXPECT_NE(out[10].find(",FIRST"), std::string::npos) << out[10];
  const auto record = server.RecordLines();
  // setmany stops at BAD: FIRST reached the server, while BAD and LATER never did.
  EXPECT_EQ(Matching(record, "setContext(\"FIRST\"").size(), 1u);
  EXPECT_TRUE(Matching(record, "setContext(\"BAD\"").empty());
  EXPECT_TRUE(Matching(record, "setContext(\"LATER\"").empty());
  EXPECT_EQ(Matching(record, "removeContext(\"Q_*\")").size(), 1u);
  // The last List found no names: no nextN after its listContext.
  size_t lastList = 0;
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].find("::listContext(") != std::string::npos) lastList = i;
  }
  for (size_t i = lastList; i < record.size(); ++i) EXPECT_EQ(record[i].find("::nextN("), std::string::npos) << record[i];
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ServerContext, ServerCharsetTurnsUnicodeOnUnlessTheParametersSayOtherwise) {
  struct Case {
    const char *fixture;
    const char *parameters;
    bool charsetLines;
  };
  // In these cases the lines depend only on the fixture: contexts.model logs each of them once,
  // with or without the parameter, and nocharset.model logs neither.
  const Case cases[] = {
      {"contexts.model", "", true},
      {"contexts.model", "<serversupportsunicode>no</serversupportsunicode>", true},
      {"nocharset.model", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + c.parameters);
    // Each case runs its own server in its own directory.
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), {"--model", odsserver::FixtureDir() + "/" + c.fixture});
    ASSERT_TRUE(server.Ok()) << server.Output();
    ::unlink(dir_.file("plugin.log").c_str());
    Run(server, c.parameters, "initialize\nloadmodel 1\n");
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "SERVER_CHARSET=utf-8"), c.charsetLines ? 1u : 0u) << log;
    EXPECT_EQ(Occurrences(log, "Server accepts UNICODE characters."), c.charsetLines ? 1u : 0u) << log;
    // SERVER_CHARSET occurs exactly as often as the charset line, so no other log line mentions
    // it.
    EXPECT_EQ(Occurrences(log, "SERVER_CHARSET"), c.charsetLines ? 1u : 0u) << log;
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

}  // namespace
