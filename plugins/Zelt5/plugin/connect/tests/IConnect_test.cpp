// The connection against the test ODS server and omniNames, over the wire.
// Every case is a process of its own, so each starts its own ORB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/log/LogImp.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// Widens each char, which keeps ASCII text as it is.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string &s) {
  std::string out;
  // Non-ASCII units become '?'.
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The log file's UTF-16LE bytes as text we can search.
struct Result {
  // Stays eOkDa when CreateConnection throws nothing.
  DataCache::cErrCodeDa code = DataCache::eOkDa;
  // Filled only when a ToIntMsgDa is caught; a bare code leaves it empty.
  std::string message;
};

class Connection : public ::testing::Test {
 protected:
  // Registry and temporary files go into the test folder; the naming service must already be
  // running.
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ASSERT_TRUE(names_.Ok());
  }

  // Connects with the parameter string, keeps the connection open in
  // `connection_` (or reports the failure).
  Result Connect(const std::u16string &parameters) {
    Zelt5::PluginParameters p;
    Zelt5::ParseParameters(p, parameters);
    Result r;
    try {
      // Overwrites connection_, so Close must run before the next Connect.
      connection_ = Zelt5::CreateConnection(p, log_);
    } catch (DataCache::cErrCodeDa code) {
      r.code = code;
    } catch (const DataCache::ToIntMsgDa &status) {
      r.code = status.GetCode();
      r.message = N(std::u16string(status.GetMessage().CStr(), status.GetMessage().Length()));
    }
    return r;
  }
  void Close() {
    if (connection_) connection_->Release();
    connection_ = nullptr;
  }

  suite_testing::TempDir dir_;
  // Members are built in declaration order, so dir_ exists before the naming service and the log
  // write into it.
  odsserver::NamingService names_{dir_.file("names")};
  unsigned mask_ = 0x7;
  qor::util::file::log::ILogImp log_{W(dir_.file("plugin.log")).c_str(), u"odsplug", mask_, nullptr};
  Zelt5::IConnect *connection_ = nullptr;
};

TEST_F(Connection, EveryMethodAndCredentialReachesTheServer) {
  // A free port for the server, which the corbaloc case addresses directly.
  const int port = odsserver::FreePort();
  odsserver::ServerProcess server(dir_.path(), {"--naming", names_.Url(), "--bind", "ods/factory", "--port",
                                                std::to_string(port), "--session-ior", dir_.file("session.ior")});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string ns = std::to_string(names_.Port());
  // IOR files as every encoding writes them, each ending in a line end.
  std::string ior = server.Ior();
  suite_testing::writeFile(dir_.file("crlf.ior"), ior + "\r\n");
  std::string utf16 = "\xFF\xFE";
  // Each char followed by a zero byte forms a UTF-16LE unit.
  for (char c : ior + "\r\n") utf16 += std::string{c, '\0'};
  suite_testing::writeFile(dir_.file("utf16.ior"), utf16);
  suite_testing::writeFile(dir_.file("bom.ior"), "\xEF\xBB\xBF" + ior + "\n");
  const std::u16string anna = u"<user>anna</user><pwd>geheim</pwd>";
  // The scrambled password is expected to reach the server in its plain form, like the unscrambled
  // case.
  const std::u16string scrambled = u"<user>anna</user><pwd c='1'>" + Zelt5::ScrambleToHex(u"geheim") + u"</pwd>";
  const struct {
    const char *name;
    std::u16string parameters;
    const char *sessionText;  // what newSession receives; null: no newSession
  } cases[] = {
      {"nameserver", u"<corba typ='nameserver'><server port='" + W(ns) + u"'>127.0.0.1</server><path>ods/factory</path></corba>" + anna,
       "USER=anna,PASSWORD=geheim"},
      {"nameserverurl", u"<corba typ='nameserverurl'><server>corbaloc::127.0.0.1:" + W(ns) + u"/NameService</server><path>ods/factory</path></corba>" + scrambled,
       "USER=anna,PASSWORD=geheim"},
      {"locator", u"<corba typ='locator'><server port='" + W(ns) + u"'>127.0.0.1</server><path>ods/factory</path></corba>" + anna +
       u"<openmode>read</openmode>", "USER=anna,PASSWORD=geheim,OPENMODE=read"},
      {"file crlf", u"<corba typ='file'><path>" + W(dir_.file("crlf.ior")) + u"</path></corba>" + anna, "USER=anna,PASSWORD=geheim"},
      {"file utf16", u"<corba typ='file'><path>" + W(dir_.file("utf16.ior")) + u"</path></corba>" + anna, "USER=anna,PASSWORD=geheim"},
      {"file bom", u"<corba typ='file'><path>" + W(dir_.file("bom.ior")) + u"</path></corba>" + anna, "USER=anna,PASSWORD=geheim"},
      {"factory ior", u"<corba typ='sessionior'>" + W(ior) + u"</corba>" + anna, "USER=anna,PASSWORD=geheim"},
      {"corbaloc", u"<corba>corbaloc::127.0.0.1:" + W(std::to_string(port)) + u"/AoFactory</corba>" + anna, "USER=anna,PASSWORD=geheim"},
      {"session ior", u"<corba typ='sessionior'><path>" + W(dir_.file("session.ior")) + u"</path></corba>", nullptr},
  };
  // The cases cover naming service by host and port, by URL, the locator with an open mode, the
  // three IOR files, an inline factory IOR, a direct corbaloc to the server's port, and a session
  // IOR file that skips newSession.
  for (const auto &c : cases) {
    // lines[before] is the first call the server records for this case.
    size_t before = server.RecordLines().size();
    Result r = Connect(c.parameters);
    ASSERT_EQ(r.code, DataCache::eOkDa) << c.name << ": " << r.message;
    ASSERT_NE(connection_, nullptr);
    // rfind with position 0 tests the prefix: the session reference must begin with "IOR:".
    EXPECT_EQ(N(std::u16string(connection_->GetSessionIOR().CStr(), connection_->GetSessionIOR().Length())).rfind("IOR:", 0), 0u);
    Close();
    auto lines = server.RecordLines();
    ASSERT_GT(lines.size(), before) << c.name;
    if (c.sessionText) {
      EXPECT_EQ(lines[before], "AoFactory::newSession(\"" + std::string(c.sessionText) + "\")") << c.name;
    } else {
      EXPECT_EQ(lines[before].find("newSession"), std::string::npos) << c.name;
    }
    // The last recorded call of each case is a close.
    EXPECT_NE(lines.back().find("::close()"), std::string::npos) << c.name;
  }
  log_.Flush();
  std::string text = suite_testing::readUtf16Log(dir_.file("plugin.log"));
  // The log shows the password masked, and the plain password never appears.
  EXPECT_NE(text.find("PASSWORD=******"), std::string::npos);
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(Connection, CoSessionAndSessionsLeftOpenOnRequest) {
  // This server runs without a naming service; the session IOR file is all the client needs.
  odsserver::ServerProcess server(dir_.path(), {"--session-ior", dir_.file("session.ior")});
  ASSERT_TRUE(server.Ok()) << server.Output();
  std::u16string ior = W(suite_testing::readFile(dir_.file("session.ior")));
  // The co-session is made from session 1, and closing the connection closes only session 2.
  ASSERT_EQ(Connect(u"<corba>" + ior + u"</corba><createcosession>yes</createcosession>").code, DataCache::eOkDa);
  Close();
  // With closesessiononclose set to no, session 1 is not closed, so no close line is recorded for
  // it.
  ASSERT_EQ(Connect(u"<corba typ='sessionior'>" + ior + u"</corba><closesessiononclose>no</closesessiononclose>").code,
            DataCache::eOkDa);
  Close();
  auto lines = server.RecordLines();
  // Exactly these three lines: no newSession, since the session IOR is used directly, and session
  // 1 is never closed.
  const std::vector<std::string> expected = {"AoSession[1]::createCoSession()", "AoSession[1] -> AoSession[2]",
                                             "AoSession[2]::close()"};
  EXPECT_EQ(lines, expected);
  EXPECT_NE(suite_testing::readUtf16Log(dir_.file("plugin.log")).find("AoSession stays open on plugin close like configured"),
            std::string::npos);
}

TEST_F(Connection, RefusalsAndUnreachableServersGiveTheirStatus) {
  // --fail makes createCoSession answer nil, which the nil co-session case needs.
  odsserver::ServerProcess server(dir_.path(), {"--fail", "AoSession::createCoSession=nil",
                                                "--session-ior", dir_.file("session.ior")});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::u16string ior = W(server.Ior());
  const std::string closedPort = std::to_string(odsserver::FreePort());
  // Each case gives the expected code and the start of the status message; an empty start only
  // checks the code.
  const struct {
    const char *name;
    std::u16string parameters;
    DataCache::cErrCodeDa code;
    const char *messageStart;
  } cases[] = {
      {"wrong password", u"<corba>" + ior + u"</corba><user>anna</user><pwd>wrong</pwd>",
       static_cast<DataCache::cErrCodeDa>(181), "AO_ACCESS_DENIED: unknown user or wrong password"},
      {"nil ior", u"<corba>IOR:01000000010000000000000000000000</corba>", DataCache::eInterfaceNoConnectionDa,
       "AO_CONNECT_FAILED: Unable to AoSession via IOR! (Zelt5IConnectImp, "},
      {"nil co-session", u"<corba>" + W(suite_testing::readFile(dir_.file("session.ior"))) +
       u"</corba><createcosession>yes</createcosession>", DataCache::eInterfaceNoConnectionDa,
       "AO_CONNECT_FAILED: Unexpected NULL received as when creating cosession! (Zelt5IConnectImp, "},
      {"closed port", u"<corba typ='locator'><server port='" + W(closedPort) + u"'>127.0.0.1</server><path>x</path></corba>",
       DataCache::eInterfaceNoConnectionDa, ""},
      {"no corba", u"<user>anna</user>", DataCache::eInterfaceNoConnectionDa, ""},
      {"typ in capitals", u"<corba typ='NameServer'><server>127.0.0.1</server></corba>", DataCache::eInterfaceNoConnectionDa, ""},
      {"missing file", u"<corba typ='file'><path>" + W(dir_.file("none.ior")) + u"</path></corba>",
       DataCache::eInterfaceNoConnectionDa, ""},
      {"missing token tool args only", u"<corba>" + ior + u"</corba><user>anna</user><authtoken>--exit 3 s3cret</authtoken>",
       DataCache::eFileNotOpen, "Zelt5AuthToken("},
  };
  for (const auto &c : cases) {
    Result r = Connect(c.parameters);
    // A failed connection leaves connection_ null.
    EXPECT_EQ(connection_, nullptr) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.message;
    // A prefix test, which an empty messageStart always passes.
    EXPECT_EQ(r.message.rfind(c.messageStart, 0), 0u) << c.name << ": " << r.message;
    // The token tool's arguments must not leak into the status message.
    EXPECT_EQ(r.message.find("s3cret"), std::string::npos) << c.name;
    Close();
  }
  // The process and its ORB still work after every failure.
  ASSERT_EQ(Connect(u"<corba>" + ior + u"</corba><user>anna</user><pwd>geheim</pwd>").code, DataCache::eOkDa);
  Close();
  std::string text = suite_testing::readUtf16Log(dir_.file("plugin.log"));
  // At least one of the failing cases must have logged an unknown connection method.
  EXPECT_NE(text.find("Unknown connection method!"), std::string::npos);
  EXPECT_NE(text.find("Unable to open IOR file '"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(Connection, TokenFromTheToolReplacesThePassword) {
  // A plain server with default options.
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::u16string ior = W(server.Ior());
  const std::string record = dir_.file("tool.txt");
  // Each case makes the tool write its token in another encoding, without a line end.
  const struct {
    const char *encoding, *newline, *expectedPassword;
  } cases[] = {
      {"utf8", "none", "geheim"},
      {"utf8bom", "none", "geheim"},
      {"utf16le", "none", "geheim"},
  };
  for (const auto &c : cases) {
    // The pwd value is meant to be replaced by the tool's token, so the server must see the token
    // as the password.
    std::u16string parameters = u"<corba>" + ior + u"</corba><user>anna</user><pwd>ignored</pwd><authtoken>--token geheim --encoding " +
                                W(c.encoding) + u" --newline " + W(c.newline) + u" --record " + W(record) +
                                u" /realm \"a b\"</authtoken>";
    Result r = Connect(parameters);
    EXPECT_EQ(r.code, DataCache::eOkDa) << c.encoding << ": " << r.message;
    Close();
  }
  std::string calls = suite_testing::readFile(record);
  // The tool gets -out with a path under TMPDIR starting with QRA, and the quoted "a b" arrives as
  // one argument.
  EXPECT_NE(calls.find("argv[1]=-out\nargv[2]=" + dir_.path() + "/QRA"), std::string::npos) << calls;
  EXPECT_NE(calls.find("argv[11]=/realm\nargv[12]=a b\nend\n"), std::string::npos) << calls;
  // No output file of the tool is left behind.
  std::vector<std::string> left;
  // Collects any file in the test folder whose name starts with QRA; none may be left after the
  // calls.
  for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("QRA", 0) == 0) left.push_back(e.path().string());
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
