// The plug-in as its host sees it: the test host loads libodsplug.so by full
// path and drives its entry points from a script, against the test ODS
// server and omniNames on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSeams.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// A UTF-16LE log file as UTF-8-ish text for searching (ASCII kept).
class Host : public ::testing::Test {
 protected:
  // Each variable is overwritten, not just set if absent. This keeps the registry store, temporary
  // files and debugger output inside this test's own TempDir, so no test sees another's registry
  // entries. It is also why tests can read debugger.txt from dir_.
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ::setenv("OSLAYER_DEBUG_OUTPUT", dir_.file("debugger.txt").c_str(), 1);
  }

  // Runs the script; answers the host's output lines (exit code checked).
  std::vector<std::string> Run(const std::string &script) {
    // Only commands that print give a line; the status commands give none. Tests therefore count
    // lines by script order: after init, create and setparam, the initialize line is out[3].
    return kdshost_test::RunHostScript(dir_, script);
  }
  // The plugin writes plugin.log only when the setparam line carries a cfg element from Cfg.
  // Without one, this reads whatever an earlier run left there, or nothing.
  std::string Log() const { return suite_testing::readUtf16Log(dir_.file("plugin.log")); }
  // For example, Cfg(3) gives "<cfg loglevel='3'>" followed by dir_/plugin.log and "</cfg>". Tests
  // that compare Error and Warning counts use level 1; the generated-model test uses level 0.
  std::string Cfg(int level) const {
    return "<cfg loglevel='" + std::to_string(level) + "'>" + dir_.file("plugin.log") + "</cfg>";
  }

  // Every path the scripts and checks use is taken from this one directory through file() and
  // path().
  suite_testing::TempDir dir_;
};

// No server is started. The corba element only names a file path, and each entry point's printed
// status and out value is compared in script order. The model and data calls answer failing
// statuses; NiceDescriptionGet answers that path as both the short and the long name.
TEST_F(Host, EntryPointsAnswerTheirStatusCodesWithoutAServer) {
  // The status commands set the host status handed to the next calls without printing. The final
  // "status 5" therefore makes the last create answer 5 with out=null.
  auto out = Run("init 1\ninit 0\ninit 2\nstatus 0\ncreate\n"
                 "setparam " + Cfg(3) + "<corba typ='file'><path>/x/y.ior</path></corba>\n"
                 "getparam <method><NiceDescriptionGet></NiceDescriptionGet></method>\n"
                 "getparam <method><FilePathGet></FilePathGet></method>\n"
                 "getparam <method><Unknown></Unknown></method>\n"
                 "filterop 13\nfilterop 8\nfilterop -1\nfunction 7\nfunction 9\nfunction 10\nisvalid 77\n"
                 "query unknown\nquery contextfactory\nquery other\n"
                 "countinstances\nstatus 0\nchannellength 4\nchannelinsert\nstatus 0\nchanneldelete\nstatus 0\n"
                 "loadmodel 0\nstatus 0\nloadmodel 1\nstatus 0\nsavemodel 2\nsavemodel 1\nstatus 0\n"
                 "refresh\nstatus 0\ndescription\nstatus 0\nfullpath\nstatus 0\n"
                 "setparam <usequerytobrowse>yes</usequerytobrowse>\nfilterop 13\ndelete\n"
                 // A host status that is not 0: the driver is made, released again, and null comes back.
                 "status 5\ncreate\n");
  // Two shown pairs here: init 0 and init 1 answer 0 while init 2 does not, and filterop 13
  // answers 1 at first but 0 once usequerytobrowse is set to yes.
  const std::vector<std::string> expected = {
      "init: status=0 message=",
      "init: status=0 message=",
      "init: status=157 message=",
      "create: status=0 message= out=driver",
      "setparam: status=0 message=",
      "getparam: status=0 message= out=<method><NiceDescriptionGetresponse><nicename>/x/y.ior</nicename>"
      "<nicenamelong>/x/y.ior</nicenamelong></NiceDescriptionGetresponse></method>",
      "getparam: status=0 message= out=<method><FilePathGetresponse><filepath></filepath></FilePathGetresponse></method>",
      "getparam: status=0 message=",
      "filterop: status=0 message= out=1",
      "filterop: status=0 message= out=0",
      "filterop: status=0 message= out=0",
      "function: status=0 message= out=0",
      "function: status=0 message= out=1",
      "function: status=0 message= out=0",
      "isvalid: status=0 message=",
      "query: status=0 message= out=interface",
      "query: status=0 message= out=interface",
      "query: status=39 message= out=null",
      "countinstances: status=60 message= out=99",
      "channellength: status=0 message=",
      "channelinsert: status=1 message=",
      "channeldelete: status=1 message=",
      "loadmodel: status=1 message=",
      "loadmodel: status=60 message=",
      "savemodel: status=0 message=",
      "savemodel: status=1 message=",
      "refresh: status=60 message=",
      "description: status=1 message=",
      "fullpath: status=1 message=",
      "setparam: status=0 message=",
      "filterop: status=0 message= out=0",
      "delete: status=0 message=",
      "create: status=5 message= out=null",
  };
  // The whole vectors are compared, so one extra or missing printed line fails the test, not just
  // a wrong status.
  EXPECT_EQ(out, expected);
  std::string log = Log();
  // Log level 3 is needed for this Info line. The failing channelinsert shows up in the log as a
  // caught status 1, named eNotImplementedDa.
  EXPECT_NE(log.find("Zelt5: Info(02): ToDriver::ChannelLengthSet NULL, NULL, 4: has no effect"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Zelt5: ERROR: Exception in ChannelInsertIn: Status(1=eNotImplementedDa) catched!"),
            std::string::npos);
}

// Cfg(1) keeps the log at level 1, yet the statistics still appear because they are written as
// Warning lines once benchmarkcalls is yes.
TEST_F(Host, CallStatisticsAreDumpedWhenBenchmarkingIsOn) {
  auto out = Run("init 0\ncreate\nsetparam " + Cfg(1) + "<benchmarkcalls>yes</benchmarkcalls>\n"
                 "function 1\nfunction 2\nrefresh\ndelete\n");
  // The seven lines are init, create, setparam, two function calls, refresh and delete.
  ASSERT_EQ(out.size(), 7u);
  std::string log = Log();
  EXPECT_NE(log.find("Zelt5: Warning: ---- Plugin Interface                          ----------"), std::string::npos)
      << log;
  // List of the context interface was never called here, so it shows count 0. ParameterSet shows
  // count 1 for the single setparam.
  EXPECT_NE(log.find("Zelt5: Warning: IContext::List    : 0 (count: 0)"), std::string::npos) << log;
  EXPECT_NE(log.find("Zelt5: Warning: ParameterSet                      : 0 (count: 1)"), std::string::npos) << log;
  EXPECT_NE(log.find("Zelt5: Warning: FunctionSupported                 : "), std::string::npos) << log;
  // This line only proves that some row counted 2, as the two function commands should give
  // FunctionSupported; it does not tie that count to that row.
  EXPECT_NE(log.find(" (count: 2)"), std::string::npos) << log;
}

// One naming service and one server serve all cases. Each case connects its own way and checks two
// things in the server's call record: the credentials string in newSession, and whether delete
// ended with close().
TEST_F(Host, InitializeOpensTheSessionAndDeleteClosesIt) {
  odsserver::NamingService names(dir_.file("names"));
  ASSERT_TRUE(names.Ok());
  odsserver::ServerProcess server(dir_.path(), {"--naming", names.Url(), "--bind", "ods/factory"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  // The naming service's port goes into the server element of the nameserver case; the host stays
  // 127.0.0.1.
  const std::string ns = std::to_string(names.Port());
  const struct {
    const char *name;
    std::string parameters;
    // sessionText is only a prefix of the first newSession argument. In the client-token case,
    // anything after "CLIENTINFOTOKEN=" is therefore left unchecked.
    const char *sessionText;
    // Whether the last record line of the case contains ::close(); it is false only where
    // closesessiononclose is no.
    bool closed;
  } cases[] = {
      {"nameserver", "<corba typ='nameserver'><server port='" + ns + "'>127.0.0.1</server><path>ods/factory</path></corba>"
                     "<user>anna</user><pwd>geheim</pwd>", "USER=anna,PASSWORD=geheim", true},
      {"ior text kept open", "<corba>" + server.Ior() + "</corba><user>bob</user><pwd> p w=x </pwd>"
                             "<closesessiononclose>no</closesessiononclose>", "USER=bob,PASSWORD=p w=x", false},
      {"client token", "<corba>" + server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>"
                       "<addclientinfotoken>yes</addclientinfotoken>", "USER=anna,PASSWORD=geheim,CLIENTINFOTOKEN=", true},
  };
  // The server is shared, so `before` marks where this case's records begin. lines[before] must
  // then be this case's newSession, and the blanks around " p w=x " must arrive trimmed while the
  // inner blanks and '=' stay.
  for (const auto &c : cases) {
    size_t before = server.RecordLines().size();
    auto out = Run("init 0\ncreate\nsetparam " + c.parameters + "\ninitialize\ndelete\n");
    ASSERT_EQ(out.size(), 5u) << c.name;
    EXPECT_EQ(out[3], "initialize: status=0 message=") << c.name;
    auto lines = server.RecordLines();
    // At least two new records are needed: newSession and a later call whose last line is checked
    // below.
    ASSERT_GT(lines.size(), before + 1) << c.name;
    EXPECT_EQ(lines[before].rfind("AoFactory::newSession(\"" + std::string(c.sessionText), 0), 0u)
        << c.name << ": " << lines[before];
    EXPECT_EQ(lines.back().find("::close()") != std::string::npos, c.closed) << c.name << ": " << lines.back();
  }
  // Stop answers the server's exit code; anything but 0 fails the test and shows the server
  // output.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// One host run holds four drivers, each after status 0 and a new create: a wrong password, an
// unusable IOR, an auth token command that fails, and one that succeeds. Afterwards, neither
// password nor token argument may appear in the log, debugger output, ETW output or printed
// messages.
TEST_F(Host, SecretsReachNoOutputAndALaterDriverStillWorks) {
  ::setenv("OSLAYER_ETW", "5,0xFFFFFFFF", 1);
  ::setenv("OSLAYER_ETW_OUTPUT", dir_.file("etw.txt").c_str(), 1);
  // The server runs without arguments because only connection and login behaviour is under test
  // here, not a model.
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string ior = server.Ior();
  auto out = Run("init 0\ncreate\nsetparam " + Cfg(3) + "<outbitmask>6</outbitmask><corba>" + ior +
                 "</corba><user>anna</user><pwd>Wr0ngPass</pwd>\ninitialize\ndelete\n"
                 "status 0\ncreate\nsetparam " + Cfg(3) + "<corba>IOR:01000000010000000000000000000000</corba>\n"
                 "initialize\ndelete\nstatus 0\ncreate\nsetparam " + Cfg(3) + "<corba>" + ior +
                 "</corba><user>anna</user><authtoken>--token geheim --exit 4 S3cretArg</authtoken>\ninitialize\ndelete\n"
                 "status 0\ncreate\nsetparam " + Cfg(3) + "<corba>" + ior +
                 "</corba><user>anna</user><authtoken>--token geheim S3cretArg</authtoken>\ninitialize\ndelete\n");
  // The count is the leading init plus four runs of create, setparam, initialize and delete (1 + 4
  // × 4 = 17). The initialize lines are out[3], out[7], out[11] and out[15].
  ASSERT_EQ(out.size(), 17u);
  EXPECT_EQ(out[3], "initialize: status=181 message=AO_ACCESS_DENIED: unknown user or wrong password");
  // Only the start of the message is fixed, because the rest depends on the connection failure
  // text.
  EXPECT_EQ(out[7].rfind("initialize: status=60 message=AO_CONNECT_FAILED: Unable to AoSession via IOR! (Zelt5IConnectImp, ", 0), 0u)
      << out[7];
  // The third driver's token command fails with status 80 and the message names Zelt5AuthToken.
  // The fourth, which lacks "--exit 4" in its arguments, initializes with status 0.
  EXPECT_EQ(out[11].rfind("initialize: status=80 message=Zelt5AuthToken(", 0), 0u) << out[11];
  EXPECT_NE(out[11].find("): ERROR(80): Create auth token failed! ('\""), std::string::npos) << out[11];
  EXPECT_EQ(out[15], "initialize: status=0 message=");
  // The printed initialize messages count as an output too, since the host echoes the driver's
  // error text.
  const std::string outputs[] = {Log(), suite_testing::readFile(dir_.file("debugger.txt")),
                                 suite_testing::readFile(dir_.file("etw.txt")), out[3] + out[7] + out[11]};
  for (const auto &text : outputs) {
    EXPECT_EQ(text.find("Wr0ngPass"), std::string::npos);
    EXPECT_EQ(text.find("S3cretArg"), std::string::npos);
    EXPECT_EQ(text.find("geheim"), std::string::npos);
  }
  // The pwd element is still logged, but its value is written as asterisks.
  EXPECT_NE(Log().find("<pwd>*********</pwd>"), std::string::npos);
  // A non-empty ETW file shows the tracing variables took effect; otherwise the absence checks
  // above would pass on an empty file.
  EXPECT_FALSE(suite_testing::readFile(dir_.file("etw.txt")).empty());
  // No file whose name starts with QRA may remain in the temporary directory after the four
  // drivers are deleted.
  for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(e.path().filename().string().rfind("QRA", 0), 0u) << e.path();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// Registry values name a plugin folder and a kds folder. The first start extracts the ORB
// configuration file into the plugin folder and passes it to the ORB; the second start finds that
// file already there.
TEST_F(Host, ConfigurationFileFromTheRegistryAndTheSslTransport) {
  namespace fs = std::filesystem;
  const std::string plug = dir_.file("plug"), kds = dir_.file("kds");
  fs::create_directories(kds + "/DataPlugins/Zelt5");
  fs::create_directories(plug + "/DataPlugins");
  fs::copy_file(suite_testing::builtProgram("libodsplug.so"), kds + "/DataPlugins/Zelt5/libodsplug.so");
  oslayer::reg::Key key = nullptr;
  ASSERT_EQ(oslayer::reg::createKey(oslayer::reg::hiveKey(oslayer::reg::Hive::LocalMachine),
                                    "Software\\Tarnwell\\Common\\KDS", 0, oslayer::reg::Access::kAllAccess, &key, nullptr),
            0u);
  // Each value is stored as kSz, with size()+1 bytes so that the terminating NUL is included.
  for (auto [name, value] : {std::pair{"pluginDirEx", plug}, std::pair{"kdsDir", kds}})
    ASSERT_EQ(oslayer::reg::setValue(key, name, oslayer::reg::Type::kSz, reinterpret_cast<const uint8_t *>(value.c_str()),
                                     static_cast<uint32_t>(value.size() + 1)),
              0u);
  EXPECT_EQ(oslayer::reg::closeKey(key), 0u);
  // The key is closed and the store reset before the host runs, so the host reads the values as
  // written to the store file that OSLAYER_REGISTRY names.
  oslayer::reg::resetStore();
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_TRUE(server.Ok()) << server.Output();
  // The file is expected under the pluginDirEx folder, in DataPlugins/Zelt5_64, not under kdsDir.
  const std::string target = plug + "/DataPlugins/Zelt5_64/odsplug_omniorb.cfg";
  auto out = Run("init 0\ncreate\nsetparam " + Cfg(3) + "<corba>" + server.Ior() +
                 "</corba><user>anna</user><pwd>geheim</pwd>\ninitialize\ndelete\n");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[3], "initialize: status=0 message=") << Log();
  std::string cfg = suite_testing::readFile(target);
  // The extracted file has exactly 459 bytes with CRLF line ends. 262144000 is 250 × 1048576,
  // matching the file's own comment.
  EXPECT_EQ(cfg.size(), 459u);
  EXPECT_NE(cfg.find("giopMaxMsgSize = 262144000    # 250 MBytes.\r\n"), std::string::npos);
  std::string log = Log();
  EXPECT_NE(log.find("Extracted config file from resource of odsplug.dll to '"), std::string::npos) << log;
  // The ORB must have been started with -ORBconfigFile pointing at that same target path.
  EXPECT_NE(log.find("-ORBconfigFile \"" + target + "\")"), std::string::npos) << log;
  // The SSL transport lies beside the ORB library: loaded without a word.
  EXPECT_EQ(log.find("ssliop transport system is not installed"), std::string::npos);

  // A second start finds the standard file; without the SSL transport the
  // ORB still starts. Only builds with test seams can take the transport
  // away (ZELT5_TEST_SSL_FOLDER names a folder without it); elsewhere the
  // second start finds it beside the ORB library again.
  if (suite_testing::kTestSeams) ::setenv("ZELT5_TEST_SSL_FOLDER", dir_.file("nossl").c_str(), 1);
  // Removing the log means the "Found config file" line below can only come from the second start.
  fs::remove(dir_.file("plugin.log"));
  out = Run("init 0\ncreate\nsetparam " + Cfg(3) + "<corba>" + server.Ior() +
            "</corba><user>anna</user><pwd>geheim</pwd>\ninitialize\ndelete\n");
  // Unlike the first run, the output size is not asserted here; only out[3] is read.
  EXPECT_EQ(out[3], "initialize: status=0 message=");
  log = Log();
  EXPECT_NE(log.find("Found config file at '"), std::string::npos) << log;
  if (suite_testing::kTestSeams) {
    EXPECT_NE(log.find("libomnisslTP4.so.2' ssliop transport system is not installed! SSL stack not initialized"),
              std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("ssliop transport system is not installed"), std::string::npos) << log;
  }
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  // The skip comes last, so every check above has already run before a build without seams reports
  // the test as skipped.
  SUITE_SKIP_WITHOUT_SEAMS("ZELT5_TEST_SSL_FOLDER (the start without the SSL transport; the rest was checked)");
}

// Searching resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". An empty `what` matches at every position and counts text.size()+1.
size_t CountOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Host, InformationContextOfALiveDriver) {
  odsserver::ServerProcess server(dir_.path(), {});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string plugin = suite_testing::builtProgram("libodsplug.so");
  const std::string folder = plugin.substr(0, plugin.rfind('/') + 1);
  auto out = Run("init 0\ncreate\n"
                 "setparam " + Cfg(1) + "<corba>" + server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>"
                 "<benchmarkcalls>yes</benchmarkcalls>\n"
                 "initialize\n"
                 "context 300 list\n"
                 // The level as text with trailing non-digits, as a long and as a double.
                 "context 300 set debuglevel=2x\ncontext 300 get DEBUGLEVEL\n"
                 "context 300 set DEBUGLEVEL=#5\ncontext 300 get DebugLevel\n"
                 "context 300 set DEBUGLEVEL=%2.7\ncontext 300 get DEBUGLEVEL\n"
                 "context 300 set DEBUGLEVEL=#1\n"
                 // Exact mode names only.
                 "context 300 set CACHEMEASUREMENT=byvaluematrix\ncontext 300 get CACHEMEASUREMENT\n"
                 "context 300 set CACHEMEASUREMENT=BYQUERY\ncontext 300 get CACHEMEASUREMENT\n"
                 "context 300 get TOOLFOLDER SERVERVERSION NOSUCH\n"
                 "context 300 set ERRORCOUNT=#7\n"
                 // Without a model cache, and the one operation that always fails.
                 "context 300 get AID\ncontext 300 get ATTRUNITIDS\ncontext 300 remove DEBUGLEVEL\n"
                 "context 300 get ERRORCOUNT WARNINGCOUNT\n"
                 "context 300 get SESSIONIOR\n"
                 "context 300 set DEBUGLEVEL=y\ncontext 300 get DEBUGLEVEL\n"
                 "context 300 set ODS_LOGFILE=" + dir_.file("second.log") + "\n"
                 "context 300 set DEBUGLEVEL=#3\n"
                 "context 300 get ODS_LOGFILE\n"
                 "context 100 list\ncontext 301 list\ncontext 7 list\n"
                 "delete\n");
  // The count is 32: four lines up to initialize, 27 context lines, then delete. PrintToString
  // shows all of them if the count is wrong.
  ASSERT_EQ(out.size(), 32u) << ::testing::PrintToString(out);
  // out[4] to out[20] are the 17 context lines from list through remove. The text "2x" and the
  // double 2.7 both leave level 2.
  const std::vector<std::string> head(out.begin() + 4, out.begin() + 21);
  const std::vector<std::string> expected = {
      "context: DEBUGLEVEL,ERRORCOUNT,WARNINGCOUNT,SESSIONIOR,TOOLFOLDER,CACHEMEASUREMENT,ODS_LOGFILE,AID,"
      "SERVERVERSION,ATTRUNITIDS",
      "context: ",
      "context: DEBUGLEVEL=2",
      "context: ",
      "context: DebugLevel=0",
      "context: ",
      "context: DEBUGLEVEL=2",
      "context: ",
      "context: ",
      "context: CACHEMEASUREMENT=byvaluematrix",
      "context: ",
      "context: CACHEMEASUREMENT=byvaluematrix",
      "context: TOOLFOLDER=" + folder + " SERVERVERSION=1.0.0.0 NOSUCH=<none>",
      "context: ",
      "context: thrown=60 message=",
      "context: thrown=60 message=",
      "context: thrown=73 message=",
  };
  // The setting of ERRORCOUNT to 7 is answered with an empty line. The counters read later still
  // equal the lines actually counted in the log.
  EXPECT_EQ(head, expected);
  // Three Error lines so far: AID, ATTRUNITIDS and Remove (the level is 1,
  // the configuration file and registry lines come before the counters).
  const std::string log = Log();
  const std::string counters = out[21];
  // At level 1, the counters must match the ERROR and Warning lines in the log exactly, so each
  // error on the way, including the three context failures, is counted once.
  EXPECT_EQ(counters, "context: ERRORCOUNT=" + std::to_string(CountOf(log, ": ERROR: ")) +
                          " WARNINGCOUNT=" + std::to_string(CountOf(log, ": Warning: ")))
      << log;
  EXPECT_NE(log.find("Exception in Context_Get: DataCache::cErrCodeDa (Status(60=eInterfaceNoConnectionDa))"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Exception in Context_Remove: DataCache::cErrCodeDa (Status(73=eInterfaceListDataErrorDa))"),
            std::string::npos) << log;
  EXPECT_EQ(out[22].rfind("context: SESSIONIOR=IOR:", 0), 0u) << out[22];
  // The SESSIONIOR answer must be an IOR, but not the factory IOR the driver was given.
  EXPECT_NE(out[22], "context: SESSIONIOR=" + server.Ior());  // the session's, not the factory's
  // A level given as text without digits ("y") reads back as 0.
  EXPECT_EQ(out[24], "context: DEBUGLEVEL=0");  // a text without digits
  // Level 3 is set after the log file is switched, so the rest of the run, down to delete, is
  // written to second.log.
  EXPECT_EQ(out[27], "context: ODS_LOGFILE=" + dir_.file("second.log"));
  // The server context answers without a loaded model with 60.
  EXPECT_EQ(out[28], "context: thrown=60 message=");
  // Context 301 answers UTILS, and an unknown context number such as 7 answers null.
  EXPECT_EQ(out[29], "context: UTILS");
  EXPECT_EQ(out[30], "context: null");
  // The next lines went to the new file, UTF-16LE with its byte-order mark,
  // and no context variable carried the password.
  const std::string second = suite_testing::readFile(dir_.file("second.log"));
  ASSERT_GE(second.size(), 2u);
  // FF FE is the UTF-16LE byte-order mark at the start of the new file.
  EXPECT_EQ(second.substr(0, 2), "\xFF\xFE");
  // The destructor's line in second.log shows that logging followed the switch through to delete.
  EXPECT_NE(suite_testing::utf16Text(second).find("ToDeviceObject::~ToDeviceObject"), std::string::npos) << suite_testing::utf16Text(second);
  for (const std::string &line : out) EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
  EXPECT_EQ(log.find("geheim"), std::string::npos);
  EXPECT_EQ(suite_testing::utf16Text(second).find("geheim"), std::string::npos);
  // Calls of every context of the driver count in its statistics.
  EXPECT_NE(suite_testing::utf16Text(second).find("IContext::Get     : "), std::string::npos) << suite_testing::utf16Text(second);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// The dump-model output after a successful load must equal the golden file. The inverse relations
// missing from the model are written as SQL to inverse.sql, and X=1 is sent to the session after
// the load.
TEST_F(Host, FastLoadBuildsTheModelFromOneStructureValue) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/loads.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  auto out = Run("init 0\ncreate\n"
                 "setparam " + Cfg(1) + "<corba>" + server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>"
                 "<geninvsql all='yes'>" + dir_.file("inverse.sql") + "</geninvsql>"
                 "<contextparameter>X=1</contextparameter>\n"
                 "initialize\nloadmodel 1\ndump-model\ncontext 300 get AID ATTRUNITIDS\ncountinstances\ndelete\n");
  const std::string golden = suite_testing::readFile(std::string(ZELT5_GOLDEN_DIR) + "/fast_load.txt");
  ASSERT_FALSE(golden.empty());
  std::string dump;
  // Index 4 is the loadmodel line, after init, create, setparam and initialize. The dump is every
  // line from there up to the first context answer.
  size_t at = 4;
  ASSERT_EQ(out.at(at++), "loadmodel: status=0 message=");
  while (at < out.size() && out[at].rfind("context:", 0) != 0) dump += out[at++] + "\n";
  EXPECT_EQ(dump, golden);
  ASSERT_LT(at, out.size());
  // An aid of 2147483648, which is 2^31, must come back unchanged, and a name with an apostrophe
  // is kept as it is.
  EXPECT_EQ(out[at], "context: AID=Project=10;Step=20;Meas=30;Unit=40;O'Brien=2147483648 ATTRUNITIDS=O'Brien.Note=5");
  // Data operations after the load reach the data object: an entity the model does not know counts 0.
  EXPECT_EQ(out.at(at + 1), "countinstances: status=0 message= out=0");
  // One structure value and the two enumeration calls; no call per element.
  std::vector<std::string> calls;
  for (const std::string &line : server.RecordLines()) {
    // 14 is the length of "AoSession[1]::". The method name runs from there to the first '(', and
    // only session 1's calls are collected.
    if (line.find("AoSession[1]::") == 0) calls.push_back(line.substr(14, line.find('(') - 14));
  }
  // After the load, the server's character set is asked for, then the context parameters are sent.
  EXPECT_EQ(calls, (std::vector<std::string>{"getApplicationStructureValue", "getEnumerationStructure",
                                             "getEnumerationAttributes", "getContextByName", "setContextString",
                                             "close"}));
  const std::string log = Log();
  for (const char *line : {
           "Unable to create the following entities because of unknown base type: Odd(AoStrange) !",
           "DataType \"DT_ID\" for attribute 'Ent('Meas',B: 'aomeasurement').Key' not supported by the plugin! "
           "The attribute is ignored!",
           "Inheritance not implemented!",
           " Inverse Relation derived from base model is missing!",
           "Zelt5!:  Enumeration attribute 'Missing' is given but the related enum 'nosuch' does not exist! So we "
           "ignore it.",
           "Application structure loaded!",
           "SetInitContextParameters calls AoSession.setContextString('X','1'",
       }) {
    // Each line may appear anywhere in the log; the order is not checked here.
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The missing inverses as statements, names quoted with doubled quotes,
  // aids in full.
  EXPECT_EQ(suite_testing::readFile(dir_.file("inverse.sql")),
            suite_testing::readFile(std::string(ZELT5_GOLDEN_DIR) + "/fast_load_inverse.sql"));
  // The password reaches neither the log nor the debugger output.
  EXPECT_EQ(log.find("geheim"), std::string::npos);
  // The debugger output is the file that OSLAYER_DEBUG_OUTPUT names in SetUp.
  EXPECT_EQ(suite_testing::readFile(dir_.file("debugger.txt")).find("geheim"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// Each case starts its own server in a fresh folder, with --fail making one session method fail.
// The load must still answer the given status, the session calls must match exactly, and the
// expected log lines must appear in the given order.
TEST_F(Host, FastLoadWhenTheServerRefuses) {
  const struct {
    const char *what;
    std::string fail;
    const char *status;
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // in this order in the log
    // These defaults let a case leave out the model and extra parameters when it uses basic.model
    // without extra settings.
    std::string model = "basic.model";
    std::string parameters = "";
  } cases[] = {
      {"5.2 enumeration calls refused", "AoSession::getEnumerationStructure=ao:43:no enums",
       "loadmodel: status=0 message=",
       {"getApplicationStructureValue", "getEnumerationStructure", "getContextByName", "close"},
       {"Retrieved org::asam::ods::AoException when getting the Enumerations with 5.2 API call. So we switch server "
        "API Version to 5.01! (\"AoException\":{\"errorCode\":43,\"name\":AoException,\"reason\":no enums})",
        "Application structure received!"}},
      // The element-by-element load follows.
      {"structure value refused twice", "AoSession::getApplicationStructureValue=sys:TRANSIENT",
       "loadmodel: status=0 message=",
       {"getApplicationStructureValue", "getApplicationStructure", "getApplicationStructureValue",
        "getApplicationStructure", "getContextByName", "close"},
       {"ERROR: Exception: CORBA::SystemException (TRANSIENT)",
        "Warning: AoSession.getApplicationStructureValue() : Try again because the server may be ready now. This is "
        "a workaround for a server problem!",
        "Warning: getApplicationStructureValue failed so we try to receive model in the single access. This is "
        "assumed to be slow!"}},
      // An enumeration attribute the enumeration calls do not list: the
      // object calls are tried (the server knows no enumeration for it
      // either), or not at all.
      {"enumeration by object calls", "AoSession::startTransaction=nil", "loadmodel: status=0 message=",
       {"getApplicationStructureValue", "getEnumerationStructure", "getEnumerationAttributes",
        "getApplicationStructure", "getContextByName", "close"},
       {"Warning: 'T'.'Status' attribute is not in list of retrieved enums but it is marked as enum so we try the OO "
        "way!",
        "ERROR: Exception: AO_INVALID_DATATYPE (21): attribute Status has no enumeration"},
       "enums.model"},
      {"enumeration without object calls", "AoSession::startTransaction=nil", "loadmodel: status=0 message=",
       {"getApplicationStructureValue", "getEnumerationStructure", "getEnumerationAttributes", "getContextByName",
        "close"},
       {"Warning: 'T'.'Status' is marked as enum but it was not returned by enumStruct methods! Retry with OO "
        "methods is disabled!",
        "Application structure received!"},
       "enums.model", "<supplementenumsbyoocalls>no</supplementenumsbyoocalls>"},
  };
  for (const auto &c : cases) {
    suite_testing::TempDir folder;
    odsserver::ServerProcess server(folder.path(),
                                    {"--model", odsserver::FixtureDir() + "/" + c.model, "--fail", c.fail});
    ASSERT_TRUE(server.Ok()) << server.Output();
    // dir_ and its plugin.log outlive each case, so the log is removed to keep one case's lines
    // from satisfying the next.
    std::remove(dir_.file("plugin.log").c_str());
    auto out = Run("init 0\ncreate\n"
                   "setparam " + Cfg(1) + "<corba>" + server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>" +
                   c.parameters + "\ninitialize\nloadmodel 1\ndump-model\ndelete\n");
    ASSERT_GE(out.size(), 6u) << c.what;
    EXPECT_EQ(out[4], c.status) << c.what;
    if (c.model == "enums.model") {
      // Without its enumeration the attribute is a plain long.
      EXPECT_NE(std::find(out.begin(), out.end(), "  attr Status [-] type 3 scalar"), out.end()) << c.what;
    }
    std::vector<std::string> calls;
    for (const std::string &line : server.RecordLines()) {
      if (line.find("AoSession[1]::") == 0) calls.push_back(line.substr(14, line.find('(') - 14));
    }
    EXPECT_EQ(calls, c.calls) << c.what;
    const std::string log = Log();
    size_t from = 0;
    // Each line is searched from where the previous one was found. A missing line leaves `from`
    // unchanged, so the lines after it are still checked.
    for (const std::string &line : c.lines) {
      size_t found = log.find(line, from);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << line << "\n" << log;
      if (found != std::string::npos) from = found;
    }
    // Each case stops its own server, because the next case starts another on a new folder.
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

// The session here holds the generated entities plus the basic fixture's, 302 in all by the count
// below.
TEST_F(Host, FastLoadOfAGeneratedModel) {
  // A few hundred elements made by the server's rule, beside the basic fixture.
  odsserver::ServerProcess server(dir_.path(), {"--generate", "300,6,300"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  auto out = Run("init 0\ncreate\n"
                 "setparam " + Cfg(0) + "<corba>" + server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>\n"
                 "initialize\nloadmodel 1\ncontext 300 get AID\ndelete\n");
  // Log level 0 is used; only the single error counted below still has to reach the log.
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[4], "loadmodel: status=0 message=");
  const std::string aids = out[5];
  // Each entity adds "name=aid", and the leading "AID=" adds one more '='. This holds only while
  // no entity name contains '='.
  EXPECT_EQ(CountOf(aids, "="), 302u + 1u) << aids;  // "AID=" and one per entity
  // The generated aids are 1000 plus the index, from E0=1000 to E299=1299.
  EXPECT_NE(aids.find("E0=1000;E1=1001;"), std::string::npos);
  EXPECT_NE(aids.find(";E299=1299"), std::string::npos);
  // Every generated relation and its inverse were set (the basic fixture's
  // one-way relation is refused its inverse, as it should be).
  const std::string log = Log();
  // Exactly one "Unable to" line is allowed, and it must not concern a generated E entity. That
  // leaves the basic fixture's one-way relation as its only source.
  EXPECT_EQ(CountOf(log, "Unable to"), 1u) << log;
  EXPECT_EQ(log.find("Unable to set inverse relation (Ent('E"), std::string::npos) << log;
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
