// The model loads as the host sees them, element by element and in one
// piece: the test host loads libodsplug.so and drives it from a script
// against the test ODS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// Reads an expected dump from the directory in the ZELT5_GOLDEN_DIR build macro; callers compare
// it with EXPECT_EQ, so every space and line break in the file counts.
std::string Golden(const std::string &name) {
  return suite_testing::readFile(std::string(ZELT5_GOLDEN_DIR) + "/" + name);
}

// The operations one session received, in order, without arguments.
std::vector<std::string> SessionCalls(const odsserver::ServerProcess &server) {
  // Collects only operations of the session the record labels [1]; lines of other objects or
  // sessions are skipped.
  std::vector<std::string> calls;
  for (const std::string &line : server.RecordLines()) {
    // The prefix "AoSession[1]::" is 14 characters, so the name runs from index 14 to the opening
    // parenthesis; "AoSession[1]::getContextByName(...)" yields "getContextByName". Without a '('
    // the length wraps to a huge value and substr keeps the rest of the line.
    if (line.find("AoSession[1]::") == 0) calls.push_back(line.substr(14, line.find('(') - 14));
  }
  return calls;
}

size_t CountPrefix(const std::vector<std::string> &lines, const std::string &prefix) {
  // rfind(prefix, 0) == 0 is a starts-with test, so arguments after the prefix may vary; an empty
  // prefix would count every line.
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
}

// Each of `wanted` in `text`, in this order.
void ExpectInOrder(const std::string &text, const std::vector<std::string> &wanted, const std::string &what) {
  // Each search starts at the previous match, not after it, so two wanted strings may match the
  // same log line; a missing string leaves the position unchanged and the later ones are still
  // checked.
  size_t from = 0;
  for (const std::string &line : wanted) {
    size_t found = text.find(line, from);
    EXPECT_NE(found, std::string::npos) << what << ": " << line << "\n" << text;
    // Only a found string moves the start, so one failure does not hide later out-of-order
    // strings.
    if (found != std::string::npos) from = found;
  }
}

// Each TEST_F gets a new fixture and so a new temporary directory; several cases inside one test
// share it unless they make their own folder.
class ModelLoad : public ::testing::Test {
 protected:
  // The registry store, temporary files and debug output are pointed into the test's own directory
  // before the host runs, so tests do not share them.
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ::setenv("OSLAYER_DEBUG_OUTPUT", dir_.file("debugger.txt").c_str(), 1);
  }

  // Runs SetParameter (with `parameters`), Initialize, LoadModel and `rest`;
  // answers the host's output lines.
  std::vector<std::string> Load(const odsserver::ServerProcess &server, const std::string &parameters,
                                const std::string &rest, int level = 1) {
    // The log is removed first so that Log() after a second Load in the same test shows only that
    // run's lines.
    std::remove(dir_.file("plugin.log").c_str());
    // The host answers one line per command, so out[0..3] belong to init, create, setparam and
    // initialize, and out[4] is always the loadmodel answer; `rest` must end each command with a
    // newline, and the closing delete answers last.
    return kdshost_test::RunHostScript(dir_, "init 0\ncreate\nsetparam <cfg loglevel='" + std::to_string(level) + "'>" +
                                                 dir_.file("plugin.log") + "</cfg><corba>" + server.Ior() +
                                                 "</corba><user>anna</user><pwd>geheim</pwd>" + parameters +
                                                 "\ninitialize\nloadmodel 1\n" + rest + "delete\n");
  }
  // The plug-in writes its log in UTF-16; the helper reads it back as a narrow string for find and
  // ExpectInOrder.
  std::string Log() const { return suite_testing::readUtf16Log(dir_.file("plugin.log")); }

  // The dump-model lines that follow the loadmodel line, up to the next call.
  static std::string Dump(const std::vector<std::string> &out) {
    // The result is empty when `out` has five lines or fewer, or when no dump-model follows
    // loadmodel.
    std::string dump;
    // Index 5 is the first line after the loadmodel answer at index 4.
    size_t at = 5;
    // Stops at the next command's answer, which contains ": status=", or at a context answer,
    // which starts with "context:". For out = [..., loadmodel, "entity colour", "context:
    // AID=..."] the dump is "entity colour\n".
    while (at < out.size() && out[at].find(": status=") == std::string::npos && out[at].rfind("context:", 0) != 0)
      dump += out[at++] + "\n";
    return dump;
  }

  // All the paths set in SetUp and used by Load and Log live here.
  suite_testing::TempDir dir_;
  // Appended inside the setparam parameters; the tests call it the slow load, which asks for the
  // model element by element.
  const std::string slow_ = "<modelaccess>ApplicationStructure</modelaccess>";
};

TEST_F(ModelLoad, SlowLoadWalksTheObjectsAndDiffersFromTheFastLoadOnlyWhereItMust) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/loads.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  // The script adds a dump and an AID query, so the dump lines start at out[5] and the context
  // answer follows them.
  auto slow = Load(server, slow_, "dump-model\ncontext 300 get AID\n");
  // Six lines guarantee out[4] and the start of the dump exist before they are indexed.
  ASSERT_GE(slow.size(), 6u);
  EXPECT_EQ(slow[4], "loadmodel: status=0 message=") << Log();
  const std::string slowDump = Dump(slow);
  EXPECT_EQ(slowDump, Golden("slow_load.txt"));
  // The same entities with the same aids as the fast load.
  EXPECT_NE(std::find(slow.begin(), slow.end(),
                      "context: AID=Project=10;Step=20;Meas=30;Unit=40;O'Brien=2147483648"),
            slow.end());
  // Element by element: no structure value, no enumeration call; then the
  // server's character set.
  const std::vector<std::string> calls = SessionCalls(server);
  // getApplicationStructureValue and getEnumerationStructure are absent, so the slow load never
  // asked for the model in one piece or for the enumerations.
  EXPECT_EQ(calls, (std::vector<std::string>{"getApplicationStructure", "getContextByName", "close"}));
  const std::vector<std::string> record = server.RecordLines();
  // Each count of 1 shows the elements, the attributes and the inverse relation were each fetched
  // once, not once per use.
  EXPECT_EQ(CountPrefix(record, "ApplicationStructure::getElements(\"*\")"), 1u);
  EXPECT_EQ(CountPrefix(record, "ApplicationElement[Project]::getAttributes(\"*\")"), 1u);
  EXPECT_EQ(CountPrefix(record, "ApplicationRelation[Step.project]::getInverseRelationName()"), 1u);
  EXPECT_EQ(CountPrefix(record, "EnumerationDefinition["), 0u);
  // The ERROR lines sit between successful Add lines, so the load logs a rejected element or
  // attribute and goes on with the next.
  ExpectInOrder(Log(),
                {"ApplicationStructure.getElements(\"*\") : Try to get Application elements!",
                 "Received 6 ApplicationElements and try to analyze them!", "Add entity (Project, AoTest)",
                 "Add entity (Odd, AoStrange)", "ERROR: Exception: Status(32=eNoSupertypeDa)",
                 "  Add Scalar Attribute     (Colour, \"DT_ENUM\")",
                 "  Add Relation      (\"CHILD\", steps, children, Step, [0...-1], project, [1...1])",
                 "  Add Relation  (i) (\"FATHER\", project, parent_test, Project, [1...1], steps, [0...-1])",
                 "ERROR: (Status(20=eWrongValueTypeDa)): Unable to add Scalar Attribute     (Key, \"DT_ID\")",
                 "  Add Scalar Attribute     (Data, \"DT_BLOB\")",
                 "ERROR: getInverseRelationName() of INFO_FROM returned no inverse type! Assuming INFO_REL!",
                 "  Add Relation      (\"FATHER\", step, test, Step, [1...1], , [0...-1])",
                 "Warning: Inheritance not implemented!",
                 "  Add Relation      (\"INFO_TO\", meas, , Meas, [0...1], , [0...-1])",
                 "Append inverse relations!",
                 "Added inverse relation ('Step'.project -> Attr(Project.steps[B:'children']))",
                 "Added inverse relation ('Project'.steps -> Attr(Step.project[B:'parent_test']))",
                 "Application structure received!", "Application structure loaded!"},
                "slow load");

  // The fast load of the same fixture: the two dumps differ exactly where
  // the slow load must differ (no enumerations, so the enum attribute is a
  // plain long; no attribute filter, so the blob is there).
  auto fast = Load(server, "", "dump-model\n");
  // The second Load removes the log and reuses the same server, whose record now holds both loads'
  // calls.
  const std::string fastDump = Dump(fast);
  // ASSERT, since the line difference below would be meaningless if the fast dump itself were
  // wrong.
  ASSERT_EQ(fastDump, Golden("fast_load.txt"));
  // std::set_difference needs sorted input; a multiset sorts the lines and keeps duplicates, so a
  // line twice in one dump and once in the other shows up once in the difference.
  auto split = [](const std::string &dump) {
    std::vector<std::string> lines = kdshost_test::SplitLines(dump);
    return std::multiset<std::string>(lines.begin(), lines.end());
  };
  const auto fastLines = split(fastDump), slowLines = split(slowDump);
  std::vector<std::string> onlyFast, onlySlow;
  // onlyFast gets the fast dump's lines with no partner in the slow dump; the call below gives the
  // converse.
  std::set_difference(fastLines.begin(), fastLines.end(), slowLines.begin(), slowLines.end(),
                      std::back_inserter(onlyFast));
  std::set_difference(slowLines.begin(), slowLines.end(), fastLines.begin(), fastLines.end(),
                      std::back_inserter(onlySlow));
  // The expected order is the multiset's sort order: "  0 red" comes before "  attr ..." because
  // '0' sorts before 'a', and "enum colour" comes last because 'e' sorts after a space.
  EXPECT_EQ(onlyFast, (std::vector<std::string>{"  0 red", "  1 green", "  2 blue",
                                                "  attr Colour [-] type 3 scalar enum colour", "enum colour"}));
  EXPECT_EQ(onlySlow, (std::vector<std::string>{"  attr Colour [-] type 3 scalar", "  attr Data [-] type 8 scalar"}));
  // Stop answers the server process's exit code, which must be 0 after a normal close.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ModelLoad, SlowLoadOfAGeneratedModelGivesTheFastLoadsEntities) {
  // The arguments to --generate shape the generated model; the test reads only the AID line it
  // yields.
  odsserver::ServerProcess server(dir_.path(), {"--generate", "300,6,300"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Log level 0 and no dump: the output is exactly init, create, setparam, initialize, loadmodel,
  // context and delete, which gives the seven lines asserted below.
  auto fast = Load(server, "", "context 300 get AID\n", 0);
  auto slow = Load(server, slow_, "context 300 get AID\n", 0);
  ASSERT_EQ(fast.size(), 7u);
  ASSERT_EQ(slow.size(), 7u);
  EXPECT_EQ(slow[4], "loadmodel: status=0 message=");
  // Both loads ran against the same server process, so equal AID lines mean both loads registered
  // the same entities with the same ids.
  EXPECT_EQ(slow[5], fast[5]);
  // Spot-checks one entry near the end of the generated list, so a slow load that stopped early
  // would fail here.
  EXPECT_NE(slow[5].find(";E299=1299"), std::string::npos) << slow[5];
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ModelLoad, SlowLoadSkipsAnomaliesAndGoesOn) {
  odsserver::ServerProcess server(
      dir_.path(), {"--model", odsserver::FixtureDir() + "/anomalies.model", "--fail",
                    "ApplicationAttribute[Step.Name]::getDataType=sys:MARSHAL"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  auto out = Load(server, slow_, "dump-model\ncontext 300 get AID\n");
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out[4], "loadmodel: status=0 message=");
  EXPECT_EQ(Dump(out), Golden("slow_anomalies.txt"));
  // Both elements of aid 10 are registered.
  const std::string aids = out.at(out.size() - 2);
  EXPECT_NE(aids.find("Project=10"), std::string::npos) << aids;
  EXPECT_NE(aids.find("Twin=10"), std::string::npos) << aids;
  // The fixture holds elements without a base, with empty names and with a duplicated id; each
  // gets its ERROR or Warning, and later lines such as "Application structure received!" show the
  // load went on.
  ExpectInOrder(Log(),
                {"Warning: The entity 'Loose' has no base element! It should at last be derived from AoAny!",
                 "Add entity (Loose)",
                 "ERROR: Exception: AO_INVALID_ATTRIBUTE_TYPE (15): Application element name is empty so skip it! "
                 "(Zelt5ModelSlow, ",
                 "ERROR: Exception: Status(32=eNoSupertypeDa)", "eEntityExistsAlreadyDa)",
                 "ERROR: Exception: AO_INVALID_ATTRIBUTE_TYPE (15): ApplicationAttribute_ptr->getName() returned "
                 "empty string so skip it!",
                 "ERROR: Exception: CORBA::SystemException (MARSHAL)",
                 "ERROR: Exception: AO_BAD_OPERATION (2): Server returned unexpected NULL values! (Zelt5ModelSlow, ",
                 "ERROR: Exception: AO_INVALID_ATTRIBUTE_TYPE (15): Application name of the attribute is empty so "
                 "skip it!",
                 "ERROR: RelationShip enumeration (\"SUPERTYPE\" -> \"SUPERTYPE\") is unkown!",
                 "  Add Relation      (\"INFO_TO\", link, , Project, [0...1], , [0...-1])",
                 "):  Unable to add Relation      (\"INFO_TO\", link, , Project, [0...1], , [0...-1]) ! It seems to be "
                 "dublicated! Check your application model!",
                 "Warning: (Status(", "): Unable to set inverse relation ('Project'.steps -> "
                 "Attr(Step.project[B:'parent_test'])). Does it already exist?",
                 "Application structure received!"},
                "anomalies");
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ModelLoad, FastLoadSkipsAnomaliesAndGoesOn) {
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/anomalies.model"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  // No dump-model, so out[5] is directly the AID context answer.
  auto out = Load(server, "", "context 300 get AID\n");
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out[4], "loadmodel: status=0 message=");
  // A later element with the same aid takes its place in the aid map; both
  // are registered.
  EXPECT_EQ(out[5], "context: AID=Project=10;Twin=10;Step=20");
  // The fast load reports the same fixture's problems in its own words: entities with an unknown
  // base are listed together, and the duplicated relation and missing inverse are logged without
  // ending the load.
  ExpectInOrder(Log(),
                {"ERROR: (Status(21=eWrongInputDa)): Unable to create '' entity derived from 'AoTest'! Potentially it "
                 "already exists!",
                 "ERROR: (Status(50=eEntityExistsAlreadyDa)): Unable to create 'Project' entity derived from "
                 "'AoTest'! Potentially it already exists!",
                 "ERROR: Unable to create the following entities because of unknown base type: Loose() Odd(AoStrange) !",
                 "ERROR: Failed to find entity with id 99!",
                 "ERROR: Exception: AO_INVALID_ATTRIBUTE_TYPE (15): Application name of the attribute is empty so "
                 "skip it! (Zelt5ModelFast, ",
                 "ERROR: (Status(51=eAttributeExistsAlreadyDa)):  Unable to add Relation      ((Ent('Step',B: "
                 "'aosubtest').link()[0...1] -> Ent('Twin',B: 'aosubtest'))",
                 "ERROR: (Status(35=eNoAttributeDa)): Unable to set inverse relation (Ent('Twin',B: 'aosubtest')."
                 "'steps' -> Attr(Step.project[B:'parent_test']))",
                 "Application structure loaded!"},
                "fast load");
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_F(ModelLoad, EnumerationsThroughTheObjectCallsWhenThe52CallsAreRefused) {
  // The server refuses the one-piece enumeration call with AO_NOT_IMPLEMENTED, which the log shows
  // makes the driver switch to the 5.01 way.
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/loads.model", "--fail",
                                                "AoSession::getEnumerationStructure=ao:AO_NOT_IMPLEMENTED:5.0 only"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  auto out = Load(server, "", "dump-model\n");
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out[4], "loadmodel: status=0 message=");
  // The enumeration comes from its definition object: the same model.
  EXPECT_EQ(Dump(out), Golden("fast_load.txt"));
  // getApplicationStructureValue succeeds first; after the refused enumeration call
  // getApplicationStructure gives the objects from which the enumeration is then read.
  EXPECT_EQ(SessionCalls(server), (std::vector<std::string>{"getApplicationStructureValue", "getEnumerationStructure",
                                                            "getApplicationStructure", "getContextByName", "close"}));
  std::vector<std::string> objectCalls;
  // Dropping session, factory and "stop:" lines leaves only calls on model objects.
  for (const std::string &line : server.RecordLines()) {
    if (line.rfind("AoSession", 0) != 0 && line.rfind("AoFactory", 0) != 0 && line.rfind("stop:", 0) != 0)
      objectCalls.push_back(line);
  }
  // One getItem per name, in the order listItemNames returned them, and no object call beyond the
  // one enumerated attribute.
  EXPECT_EQ(objectCalls, (std::vector<std::string>{
                             "ApplicationStructure::getElementById(10)",
                             "ApplicationElement[Project]::getAttributeByName(\"Colour\")",
                             "ApplicationAttribute[Project.Colour]::getEnumerationDefinition()",
                             "EnumerationDefinition[colour]::getName()",
                             "EnumerationDefinition[colour]::listItemNames()",
                             "EnumerationDefinition[colour]::getItem(\"red\")",
                             "EnumerationDefinition[colour]::getItem(\"green\")",
                             "EnumerationDefinition[colour]::getItem(\"blue\")",
                         }));
  ExpectInOrder(Log(),
                {"Retrieved org::asam::ods::AoException when getting the Enumerations with 5.2 API call. So we switch "
                 "server API Version to 5.01! (\"AoException\":{\"errorCode\":43,\"name\":AoException,\"reason\":5.0 "
                 "only})",
                 "Warning: 'Project'.'Colour' attribute is not in list of retrieved enums but it is marked as enum so "
                 "we try the OO way!",
                 "Application structure loaded!"},
                "5.01");
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// After a slow load the unit ids need the structure value: a server fault
// there reaches the host through the context's call frame, mapped.
TEST_F(ModelLoad, ServerFaultInAContextAfterASlowLoad) {
  // Each case pairs a failure injected into getApplicationStructureValue with the context answer
  // the host must show.
  const struct {
    const char *fail;
    const char *thrown;
  } cases[] = {
      {"ao:AO_QUERY_TIMEOUT_EXCEEDED:too slow", "context: thrown=180 message=AO_QUERY_TIMEOUT_EXCEEDED: too slow"},
      {"ao:AO_NOT_FOUND:gone", "context: thrown=65 message=AO_NOT_FOUND: gone"},
      {"sys:COMM_FAILURE", "context: thrown=65 message="},
  };
  // Each case has its own folder and server, so the record and the injected failure belong to that
  // case alone; Load still removes and rewrites dir_'s plugin.log.
  for (const auto &c : cases) {
    suite_testing::TempDir folder;
    odsserver::ServerProcess server(folder.path(), {"--model", odsserver::FixtureDir() + "/loads.model", "--fail",
                                                    std::string("AoSession::getApplicationStructureValue=") + c.fail});
    ASSERT_TRUE(server.Ok()) << server.Output();
    // Two context calls give eight lines: four setup answers, loadmodel, two context answers and
    // delete.
    auto out = Load(server, slow_, "context 300 get ATTRUNITIDS\ncontext 300 get AID\n");
    ASSERT_EQ(out.size(), 8u) << c.fail;
    EXPECT_EQ(out[4], "loadmodel: status=0 message=") << c.fail;
    // AO_NOT_FOUND and the COMM_FAILURE system exception both reach the host as 65; only the AO
    // error carries its name and reason in the message.
    EXPECT_EQ(out[5], c.thrown) << c.fail;
    // The driver goes on.
    EXPECT_EQ(out[6], "context: AID=Project=10;Step=20;Meas=30;Unit=40;O'Brien=2147483648") << c.fail;
    // The exception is logged by the context entry point that caught it, not by the load.
    EXPECT_NE(Log().find("Exception in Context_Get: "), std::string::npos) << c.fail << Log();
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

// The slow load's first two calls end it with the translated status; the
// device tears down and a new driver in the same process loads the model.
TEST_F(ModelLoad, SlowLoadThatCannotStartAndANewDriverAfterIt) {
  const struct {
    const char *fail;
    const char *status;  // the start of the loadmodel line
  } cases[] = {
      {"AoSession::getApplicationStructure=1*nil",
       "loadmodel: status=65 message=AO_BAD_OPERATION: Server returned unexpected NULL values! ("},
      {"ApplicationStructure::getElements=1*ao:AO_ACCESS_DENIED:not for you",
       "loadmodel: status=181 message=AO_ACCESS_DENIED: not for you"},
      {"ApplicationStructure::getElements=1*sys:TRANSIENT", "loadmodel: status=65 message="},
  };
  // Every case starts a fresh server so its first-call failure hits the first load only, and the
  // reload in the same host process finds the server healthy.
  for (const auto &c : cases) {
    suite_testing::TempDir folder;
    odsserver::ServerProcess server(folder.path(),
                                    {"--model", odsserver::FixtureDir() + "/loads.model", "--fail", c.fail});
    ASSERT_TRUE(server.Ok()) << server.Output();
    // After the failed load the script deletes the device and builds a new one; the expectations
    // below take out[5] as the delete answer, out[6..8] as create, setparam and initialize, and
    // out[9] as the second loadmodel.
    auto out = Load(server, slow_,
                    "status 0\ndelete\ncreate\nsetparam <corba>" + server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>" +
                        slow_ + "\ninitialize\nloadmodel 1\ndump-model\n",
                    3);
    // Eleven lines are needed so that the shifted Dump below starts at out[10].
    ASSERT_GE(out.size(), 11u) << c.fail;
    // A starts-with test, since a message may go on, for example with a location after the "(" of
    // the first case.
    EXPECT_EQ(out[4].rfind(c.status, 0), 0u) << c.fail << "\n" << out[4];
    EXPECT_EQ(out[5], "delete: status=0 message=") << c.fail;
    EXPECT_EQ(out[9], "loadmodel: status=0 message=") << c.fail;
    // The copy from out[5] puts the second loadmodel answer at index 4, so Dump reads out[10]
    // onward: the second device's dump, which must match the slow load of a healthy server.
    EXPECT_EQ(Dump(std::vector<std::string>(out.begin() + 5, out.end())), Golden("slow_load.txt")) << c.fail;
    // The destructor steps of the first device must appear in this order.
    ExpectInOrder(Log(),
                  {" ToDeviceObject::~ToDeviceObject: delete data wrapper",
                   " ToDeviceObject::~ToDeviceObject: delete model cache",
                   " ToDeviceObject::~ToDeviceObject: free connection", " ToDeviceObject::~ToDeviceObject: leave"},
                  c.fail);
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

// A customer ORB configuration with a short client call time-out, so a
// stalled server fails a call instead of hanging the test.
void InstallCallTimeOut(const suite_testing::TempDir &dir, int milliseconds) {
  namespace fs = std::filesystem;
  // The ORB settings file goes under the plug-in directory that the pluginDirEx value below names.
  const std::string plug = dir.file("plug");
  fs::create_directories(plug + "/DataPlugins/Zelt5_64");
  suite_testing::writeFile(plug + "/DataPlugins/Zelt5_64/odsplug_omniorb_custom.cfg",
                           "clientCallTimeOutPeriod = " + std::to_string(milliseconds) + "\n");
  // Helpers using ASSERT must return void; a failed ASSERT returns only from this helper, and the
  // calling test goes on.
  oslayer::reg::Key key = nullptr;
  ASSERT_EQ(oslayer::reg::createKey(oslayer::reg::hiveKey(oslayer::reg::Hive::LocalMachine),
                                    "Software\\Tarnwell\\Common\\KDS", 0, oslayer::reg::Access::kAllAccess, &key,
                                    nullptr),
            0u);
  const std::string kds = dir.file("kds");
  // Each pair deduces a const char* name and a std::string value; the data length counts the
  // terminating NUL.
  for (auto [name, value] : {std::pair{"pluginDirEx", plug}, std::pair{"kdsDir", kds}})
    ASSERT_EQ(oslayer::reg::setValue(key, name, oslayer::reg::Type::kSz, reinterpret_cast<const uint8_t *>(value.c_str()),
                                     static_cast<uint32_t>(value.size() + 1)),
              0u);
  EXPECT_EQ(oslayer::reg::closeKey(key), 0u);
  oslayer::reg::resetStore();
}

TEST_F(ModelLoad, FallbacksWhenTheStructureValueFails) {
  // One second is below the 2500 ms stalls of the last case, so those calls fail with TIMEOUT
  // instead of waiting.
  InstallCallTimeOut(dir_, 1000);
  const std::string retry =
      "Warning: AoSession.getApplicationStructureValue() : Try again because the server may be ready now. This is a "
      "workaround for a server problem!";
  const std::string fallback =
      "Warning: getApplicationStructureValue failed so we try to receive model in the single access. This is assumed "
      "to be slow!";
  const struct {
    const char *what;
    std::vector<std::string> fail;
    const char *status;
    const char *golden;  // or null
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // in this order in the log
    // Only the case where the server exits inside the call expects a nonzero exit code from Stop.
    int exitCode = 0;
  } cases[] = {
      {"refused once: the retry loads in one piece",
       {"AoSession::getApplicationStructureValue=1*sys:TRANSIENT"},
       "loadmodel: status=0 message=",
       "fast_load.txt",
       {"getApplicationStructureValue", "getApplicationStructure", "getApplicationStructureValue",
        "getEnumerationStructure", "getEnumerationAttributes", "getContextByName", "close"},
       {"ERROR: Exception: CORBA::SystemException (TRANSIENT)", retry, "Create model from ApplicationStructureValue!"}},
      // The unit ids after the slow load fetch the structure value: the third
      // call, which the server answers. Code 62 has no name of its own.
      {"refused twice: element by element",
       {"AoSession::getApplicationStructureValue=2*ao:AO_SYSTEM_PROBLEM:busy"},
       "loadmodel: status=0 message=",
       "slow_load.txt",
       {"getApplicationStructureValue", "getApplicationStructure", "getApplicationStructureValue",
        "getApplicationStructure", "getContextByName", "getApplicationStructureValue", "close"},
       {"ERROR: Exception: UNKNOWN (62): busy", retry, fallback,
        "ApplicationStructure.getElements(\"*\") : Try to get Application elements!", "Application structure loaded!"}},
      {"the server dies inside the call",
       {"AoSession::getApplicationStructureValue=exit"},
       "loadmodel: status=65 message=",
       nullptr,
       {"getApplicationStructureValue"},
       {"ERROR: Exception: CORBA::SystemException (", retry, fallback, "ERROR: Exception: CORBA::SystemException ("},
       3},
      {"the server stalls beyond the call time-out",
       {"AoSession::getApplicationStructureValue=stall:2500", "AoSession::getApplicationStructure=stall:2500"},
       "loadmodel: status=65 message=",
       nullptr,
       {"getApplicationStructureValue", "getApplicationStructure", "getApplicationStructureValue",
        "getApplicationStructure"},
       {"ERROR: Exception: CORBA::SystemException (TIMEOUT)", retry, fallback,
        "ERROR: Exception: CORBA::SystemException (TIMEOUT)"}},
  };
  for (const auto &c : cases) {
    suite_testing::TempDir folder;
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/loads.model"};
    // Each failure spec becomes its own "--fail" argument pair, so a case may break several calls.
    for (const std::string &f : c.fail) args.insert(args.end(), {"--fail", f});
    odsserver::ServerProcess server(folder.path(), args);
    ASSERT_TRUE(server.Ok()) << server.Output();
    // No slow_ parameter: the driver starts with the one-piece load and falls back only when it
    // fails.
    auto out = Load(server, "", "dump-model\ncontext 300 get ATTRUNITIDS\n");
    ASSERT_GE(out.size(), 6u) << c.what;
    EXPECT_EQ(out[4], c.status) << c.what << "\n" << Log();
    // A null golden marks the cases where loadmodel fails, which have no dump to compare.
    if (c.golden) {
      EXPECT_EQ(Dump(out), Golden(c.golden)) << c.what;
      // The ATTRUNITIDS answer shows the unit ids come through after either kind of load.
      EXPECT_NE(std::find(out.begin(), out.end(), "context: ATTRUNITIDS=O'Brien.Note=5"), out.end()) << c.what;
    }
    const std::vector<std::string> calls = SessionCalls(server);
    // Only the first c.calls.size() calls are compared, so calls after them are ignored; for the
    // time-out case anything recorded after the fourth call does not count, and a shorter record
    // still fails.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::min(calls.size(), c.calls.size())), c.calls)
        << c.what;
    ExpectInOrder(Log(), c.lines, c.what);
    // The injected exit yields the case's exit code; every other case must close with 0.
    EXPECT_EQ(server.Stop(), c.exitCode) << c.what << server.Output();
  }
}

}  // namespace
