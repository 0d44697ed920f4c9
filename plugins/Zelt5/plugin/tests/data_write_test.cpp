// Creating instances and writing them back, as the host sees it: the test
// host drives libodsplug.so against the test ODS server, whose call record
// shows every write and whose members keep what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/tests/host_driver.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

class DataWrite : public zelt5_test::HostDriver {
 protected:
  static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) { return FixtureArgs("write", extra); }
  // Runs one driver; answers the printed lines after the model load and
  // before the driver goes.
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &parameters,
                               const std::string &script) {
    std::vector<std::string> out;
    for (const std::string &line :
         AfterLoad(kdshost_test::RunHostScript(dir_, "init 0\n" + CreateAndLoad(server, parameters) + script + "delete\n"))) {
      if (line.rfind("delete: ", 0) != 0) out.push_back(line);
    }
    return out;
  }
};

struct Case {
  const char *script;
  const char *expected;
};

std::string Script(const std::vector<Case> &cases) {
  std::string script;
  for (const Case &c : cases) script += std::string("status 0\n") + c.script + "\n";
  return script;
}

void ExpectTable(const std::vector<std::string> &out, const std::vector<Case> &cases) {
  ASSERT_EQ(out.size(), cases.size()) << ::testing::PrintToString(out);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i], cases[i].expected) << cases[i].script;
}

// Create, read back, key, path, change per attribute and through element
// access, commit, delete twice: the life of one measurement over two drivers.
TEST_F(DataWrite, LifeCycleOfOneMeasurement) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Instance 0 the step, 1 the new measurement.
  const std::vector<Case> first = {
      {"bykey Step 0 10", "bykey: status=0 message= out=Step 0 10"},
      {"newinstance Measurement Name=:string:M1 Description=:string:first Begin=:time:20200102030405 "
       "Weight=:double:2.5 Quality=:string:good step=:ref:0",
       "newinstance: status=0 message= out=Measurement 0 1 modified=-"},
      {"values 1 Name", "values: status=0 message= out=M1"},
      {"values 1 Description", "values: status=0 message= out=first"},
      {"values 1 Begin", "values: status=0 message= out=time[20200102030405000000000]"},
      {"values 1 Weight", "values: status=0 message= out=double[2.5]"},
      {"values 1 Quality", "values: status=0 message= out=good"},
      {"values 1 step", "values: status=0 message= out=instance[Step 0 10]"},
      {"key 1", "key: status=0 message= out=Measurement 0 1"},
      {"bykey Measurement 0 1", "bykey: status=0 message= out=Measurement 0 1 same=1"},
      {"bykey /[Measurement]M1", "bykey: status=0 message= out=Measurement 0 1 same=1"},
      {"set 1 Description :string:second", "set: status=0 message="},
      {"set 1 Weight :double:3.75", "set: status=0 message="},
      {"values 1 Description", "values: status=0 message= out=second"},
      {"savemodel 0", "savemodel: status=0 message="},
  };
  // The same measurement through element access: one updateInstances.
  const std::vector<Case> second = {
      {"bykey /[Measurement]M1", "bykey: status=0 message= out=Measurement 0 1"},
      {"makeextern 0 Id=:longlong:1 Weight=:double:4.5 Quality=:string:bad", "makeextern: status=0 message= out=modified=Id,Weight,Quality"},
      {"values 0 Weight", "values: status=0 message= out=double[4.5]"},
      {"savemodel 0", "savemodel: status=0 message="},
      {"deleteinstance 0", "deleteinstance: status=0 message="},
      {"deleteinstance 0", "deleteinstance: status=16 message=AO_NOT_FOUND: no instance 1 of Measurement"},
      {"key 0", "key: status=0 message= out=Measurement 0 1"},
  };
  // Two host runs: each host's model is loaded once.
  ExpectTable(Run(server, "", Script(first)), first);
  ExpectTable(Run(server, "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>", Script(second)), second);

  const auto record = server.RecordLines();
  // Created under its name, every other attribute per attribute, the reference as a relation.
  EXPECT_EQ(Matching(record, "ApplicationElement[Measurement]::createInstance"),
            (std::vector<std::string>{"ApplicationElement[Measurement]::createInstance(\"M1\")"}));
  EXPECT_EQ(Matching(record, "::setValueSeq("),
            (std::vector<std::string>{
                "InstanceElement[Measurement:1]::setValueSeq(\"Description\" DT_STRING 'first' flag 15)",
                // The fast load registers no date descriptions: full-length dates.
                "InstanceElement[Measurement:1]::setValueSeq(\"Begin\" DT_DATE '20200102030405000000000' flag 15)",
                "InstanceElement[Measurement:1]::setValueSeq(\"Weight\" DT_DOUBLE 2.5 flag 15)",
                "InstanceElement[Measurement:1]::setValueSeq(\"Quality\" DT_ENUM 1 flag 15)",
                "InstanceElement[Measurement:1]::setValueSeq(\"Description\" DT_STRING 'second' flag 15)",
                "InstanceElement[Measurement:1]::setValueSeq(\"Weight\" DT_DOUBLE 3.75 flag 15)"}));
  EXPECT_EQ(Matching(record, "createRelation"),
            (std::vector<std::string>{"InstanceElement[Measurement:1]::createRelation(ApplicationRelation["
                                      "Measurement.step], InstanceElement[Step:10])"}));
  // Reading back asked the server nothing.
  EXPECT_TRUE(Matching(record, "::getValue").empty()) << ::testing::PrintToString(record);
  EXPECT_TRUE(Matching(record, "getInstancesExt").empty()) << ::testing::PrintToString(record);
  // "id" leads the one update and is not among the values.
  EXPECT_EQ(Matching(record, "updateInstances"),
            (std::vector<std::string>{"ApplElemAccess::updateInstances(3: \"Id\" DT_LONGLONG 1 flag 15, \"Weight\" "
                                      "DT_DOUBLE 4.5 flag 15, \"Quality\" DT_ENUM 2 flag 15)"}));
  // Each driver commits once, after its last write.
  const std::vector<std::pair<std::string, std::string>> lastWrites = {
      {"AoSession[1]", "InstanceElement[Measurement:1]::setValueSeq(\"Weight\" DT_DOUBLE 3.75 flag 15)"},
      {"AoSession[2]", Matching(record, "updateInstances").at(0)}};
  for (const auto &[session, lastWrite] : lastWrites) {
    SCOPED_TRACE(session);
    const auto commits = Matching(record, session + "::commitTransaction()");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_LT(std::find(record.begin(), record.end(), lastWrite), std::find(record.begin(), record.end(), commits[0]));
  }
  EXPECT_EQ(Matching(record, "removeInstance").size(), 2u);
}

// Source line numbers in status texts are no part of the contract.
std::string NoLine(std::string text) {
  const size_t close = text.find("): ERROR(");
  if (close != std::string::npos) {
    const size_t open = text.rfind('(', close);
    text.replace(open + 1, close - open - 1, "0");
  }
  return text;
}

TEST_F(DataWrite, CreatesPerAttributeOrWithOneInsert) {
  struct Road {
    const char *parameters;
    std::vector<Case> cases;
    std::vector<std::string> creates;  // createInstance and insertInstances
    std::vector<std::string> writes;   // setValueSeq and updateInstances
    std::vector<std::string> relations;
  };
  // Instances 0 to 2: the step and the two tags the new measurements refer to.
  const std::string held = "bykey Step 0 10\nbykey Tag 0 20\nbykey Tag 0 21\n";
  const std::vector<Road> roads = {
      {"",
       {// "id" and "name" are not written as values; every visited mark is cleared.
        {"newinstance Measurement Id=:longlong:77 Name=:string:M1 Weight=:double:1.5 Quality=:string:good "
         "step=:ref:0 tags=:ref:1;~;2",
         "newinstance: status=0 message= out=Measurement 0 1 modified=-"},
        // No "name" request, or an empty one: the instance gets the entity's name
        // (an entry without a request is not visited, so its mark stays).
        {"newinstance Measurement !Name Weight=:double:2",
         "newinstance: status=0 message= out=Measurement 0 2 modified=Name"},
        {"newinstance Measurement Name=:string: Description=:string:x",
         "newinstance: status=0 message= out=Measurement 0 3 modified=-"},
        // An item name the enumeration does not know costs only that attribute.
        {"newinstance Measurement Name=:string:M4 Quality=:string:awful Weight=:double:4",
         "newinstance: status=0 message= out=Measurement 0 4 modified=-"},
        {"values 3 Weight", "values: status=0 message= out=double[1.5]"},
        {"values 3 tags", "values: status=0 message= out=instance[Tag 0 20,Tag 0 21]"},
        // The failed attribute does not fail the operation: its siblings are committed.
        {"savemodel 0", "savemodel: status=0 message="}},
       {"ApplicationElement[Measurement]::createInstance(\"M1\")",
        "ApplicationElement[Measurement]::createInstance(\"Measurement\")",
        "ApplicationElement[Measurement]::createInstance(\"Measurement\")",
        "ApplicationElement[Measurement]::createInstance(\"M4\")"},
       {"InstanceElement[Measurement:1]::setValueSeq(\"Weight\" DT_DOUBLE 1.5 flag 15)",
        "InstanceElement[Measurement:1]::setValueSeq(\"Quality\" DT_ENUM 1 flag 15)",
        "InstanceElement[Measurement:2]::setValueSeq(\"Weight\" DT_DOUBLE 2 flag 15)",
        "InstanceElement[Measurement:3]::setValueSeq(\"Description\" DT_STRING 'x' flag 15)",
        "InstanceElement[Measurement:4]::setValueSeq(\"Weight\" DT_DOUBLE 4 flag 15)"},
       {"InstanceElement[Measurement:1]::createRelation(ApplicationRelation[Measurement.step], InstanceElement[Step:10])",
        "InstanceElement[Measurement:1]::createRelation(ApplicationRelation[Measurement.tags], InstanceElement[Tag:20])",
        "InstanceElement[Measurement:1]::createRelation(ApplicationRelation[Measurement.tags], InstanceElement[Tag:21])"}},
      {"<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>",
       {// One insert with every modified attribute but "id"; the marks stay for the host.
        {"newinstance Measurement Id=:longlong:77 Name=:string:M1 Weight=:double:1.5 Quality=:string:good "
         "step=:ref:0 tags=:ref:1;~;2 Description=:string: Begin=:time:",
         "newinstance: status=0 message= out=Measurement 0 1 modified=Id,Name,Description,Begin,Weight,Quality,step,tags"},
        {"newinstance Measurement Id=:longlong:5",
         "newinstance: status=16 message=Zelt5Data(0): ERROR(16): CreateInstance contains no modified attributes out=null "
         "modified=Id"},
        // A local column is inserted without its flags and generation parameters; they follow.
        {"newinstance Column Name=:string:C1 flags=:short:15;0 generation_parameters=:double:0;0.5",
         "newinstance: status=0 message= out=Column 0 1 modified=Name"},
        {"values 3 Name", "values: status=0 message= out=M1"}},
       {"ApplElemAccess::insertInstances(3: \"Name\" DT_STRING 'M1' flag 15, \"Description\" DT_STRING '' flag 0, "
        "\"Begin\" DT_DATE '19040101000000' flag 0, \"Weight\" DT_DOUBLE 1.5 flag 15, \"Quality\" DT_ENUM 1 flag 15, "
        "\"step\" DT_LONGLONG 10 flag 15, \"tags\" DS_LONGLONG [20,21] flag 15)",
        "ApplElemAccess::insertInstances(4: \"Name\" DT_STRING 'C1' flag 15)"},
       {"ApplElemAccess::updateInstances(4: \"Id\" DT_LONGLONG 1 flag 15, \"generation_parameters\" DS_DOUBLE [0,0.5] "
        "flag 15)",
        "ApplElemAccess::updateInstances(4: \"Id\" DT_LONGLONG 1 flag 15, \"flags\" DS_SHORT [15,0] flag 15)"},
       {}},
      // Without bulk the late attributes go per attribute.
      {"<writemetausingapplelemaccess bulk='no'>yes</writemetausingapplelemaccess>",
       {{"newinstance Column Name=:string:C1 flags=:short:15;0 generation_parameters=:double:0;0.5",
         "newinstance: status=0 message= out=Column 0 1 modified=Name"}},
       {"ApplElemAccess::insertInstances(4: \"Name\" DT_STRING 'C1' flag 15)"},
       {"InstanceElement[Column:1]::setValueSeq(\"generation_parameters\" DS_DOUBLE [0,0.5] flag 15)",
        "InstanceElement[Column:1]::setValueSeq(\"flags\" DS_SHORT [15,0] flag 15)"},
       {}},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.parameters);
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs());
    ASSERT_TRUE(server.Ok()) << server.Output();
    auto out = Run(server, road.parameters, held + Script(road.cases));
    ASSERT_EQ(out.size(), road.cases.size() + 3) << ::testing::PrintToString(out);
    out.erase(out.begin(), out.begin() + 3);
    for (std::string &line : out) line = NoLine(line);
    ExpectTable(out, road.cases);
    const auto record = server.RecordLines();
    std::vector<std::string> creates = Matching(record, "createInstance(");
    for (const auto &l : Matching(record, "insertInstances(")) creates.push_back(l);
    EXPECT_EQ(creates, road.creates);
    std::vector<std::string> writes = Matching(record, "setValueSeq(");
    for (const auto &l : Matching(record, "updateInstances(")) writes.push_back(l);
    EXPECT_EQ(writes, road.writes);
    EXPECT_EQ(Matching(record, "createRelation"), road.relations);
    // Each road's writes share one transaction, committed by SaveModel only.
    EXPECT_EQ(Matching(record, "::commitTransaction()").size(),
              Matching(std::vector<std::string>{road.cases.back().script}, "savemodel").size());
  }
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "Unable to write attribute Attr("), 1u) << log;
  EXPECT_NE(log.find("Unable to write attribute Attr(Measurement.Quality"), std::string::npos) << log;
  EXPECT_NE(log.find("      Remove localcolumn.flags from modified attributes to be written later on"), std::string::npos);
}

TEST_F(DataWrite, FailedWritesAreStatusesAndTheDriverGoesOn) {
  struct Row {
    const char *parameters;
    const char *failure;
    const char *call;  // fails once, then succeeds
    const char *expected;
  };
  const char *elementAccess = "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>";
  const std::vector<Row> rows = {
      // The instance exists on the server, but the host learns nothing of it.
      {elementAccess, "ApplElemAccess::insertInstances=2*nil", "newinstance Measurement Name=:string:M2",
       "newinstance: status=16 message=Zelt5Data(0): ERROR(16): insertInstances returned no ElemId but succeeded! "
       "out=null modified=Name"},
      {elementAccess, "ApplElemAccess::insertInstances=2*sys:TRANSIENT", "newinstance Measurement Name=:string:M2",
       "newinstance: status=16 message=Unable to create instance on server! out=null modified=Name"},
      {"", "ApplicationElement::createInstance=2*ao:AO_ACCESS_DENIED:not yours", "newinstance Measurement Name=:string:M2",
       "newinstance: status=181 message=AO_ACCESS_DENIED: not yours out=null modified=Name"},
      {"", "ApplicationElement::createInstance=2*ao:AO_BAD_PARAMETER:no", "newinstance Measurement Name=:string:M2",
       "newinstance: status=16 message=AO_BAD_PARAMETER: no out=null modified=Name"},
      // Writing a whole instance back reports ORB failures with the creation's text.
      {elementAccess, "ApplElemAccess::updateInstances=1*sys:TRANSIENT", "makeextern 0 Weight=:double:1",
       "makeextern: status=16 message=Unable to create instance on server! out=modified=Weight"},
      {elementAccess, "ApplElemAccess::updateInstances=1*ao:AO_NO_MEMORY:full", "set 0 Weight :double:1",
       "set: status=81 message=AO_NO_MEMORY: full"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.failure);
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs({"--fail", row.failure}));
    ASSERT_TRUE(server.Ok()) << server.Output();
    // The first creation of a failing creation road fails too; the measurement is made by then.
    const std::string call = row.call;
    auto out = Run(server, row.parameters,
                   "newinstance Measurement Name=:string:M1\nstatus 0\n" + call + "\nstatus 0\n" + call + "\n");
    ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
    EXPECT_EQ(NoLine(out[1]), row.expected);
    EXPECT_NE(out[2].find(" status=0 "), std::string::npos) << out[2];
  }
}

TEST_F(DataWrite, ElementAccessWritesOneColumnEntryPerRequest) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs({"--fail", "ApplElemAccess::updateInstances=1*sys:TRANSIENT"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Instance 0 the new measurement, 1 the step, 2 the note without an id attribute.
  const std::vector<Case> cases = {
      {"newinstance Measurement Name=:string:M1", "newinstance: status=0 message= out=Measurement 0 1 modified=Name"},
      {"bykey Step 0 10", "bykey: status=0 message= out=Step 0 10"},
      {"bykey Note 0 40", "bykey: status=0 message= out=Note 0 40"},
      // The server's failure is the host's status; the next write goes through.
      {"set 0 Weight :double:1", "set: status=16 message=Unable to SetValuesAea_!"},
      {"set 0 Weight :double:", "set: status=0 message="},
      {"set 0 Counts :long:1;2", "set: status=0 message="},
      {"set 0 Begin :time:20200102030405", "set: status=0 message="},
      {"set 0 Picture :string:abc", "set: status=1 message=Zelt5Util(0): ERROR(1): Writing DT_BLOB not implemented"},
      {"set 0 Raw :string:abc", "set: status=1 message=Zelt5Util(0): ERROR(1): Writing DT_BYTESTR not implemented"},
      {"set 0 Weight :id:~", "set: status=23 message=Zelt5Util(0): ERROR(23): Unknown data type 9 in AssignContainer"},
      // A reference column holds instances: text is refused before anything is sent.
      {"set 0 step :string:Step", "set: status=23 message="},
      {"set 0 Counts 2 :long:3", "set: status=1 message="},
      // The children side of a relation has no column: nothing is sent.
      {"set 1 measurements :ref:0", "set: status=0 message="},
      {"set 0 step :ref:1", "set: status=0 message="},
      // Only "id" modified: no update.
      {"makeextern 0 Id=:longlong:1", "makeextern: status=0 message= out=modified=Id"},
      {"makeextern 2 Name=:string:N2", "makeextern: status=42 message= out=modified=Name"},
      {"set 2 Name :string:N2", "set: status=42 message="},
  };
  const auto out = Run(server, "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>"
                               "<blobandbytestreamattributes>yes</blobandbytestreamattributes>",
                       Script(cases));
  std::vector<std::string> lines;
  for (const std::string &line : out) lines.push_back(NoLine(line));
  ExpectTable(lines, cases);
  EXPECT_EQ(Matching(server.RecordLines(), "updateInstances"),
            (std::vector<std::string>{
                "ApplElemAccess::updateInstances(3: \"Id\" DT_LONGLONG 1 flag 15, \"Weight\" DT_DOUBLE 1 flag 15)",
                "ApplElemAccess::updateInstances(3: \"Id\" DT_LONGLONG 1 flag 15, \"Weight\" DT_DOUBLE nan flag 0)",
                "ApplElemAccess::updateInstances(3: \"Id\" DT_LONGLONG 1 flag 15, \"Counts\" DS_LONG [1,2] flag 15)",
                "ApplElemAccess::updateInstances(3: \"Id\" DT_LONGLONG 1 flag 15, \"Begin\" DT_DATE "
                "'20200102030405000000000' flag 15)",
                "ApplElemAccess::updateInstances(3: \"Id\" DT_LONGLONG 1 flag 15, \"step\" DT_LONGLONG 10 flag 15)"}));
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "SetValuesAea_: Offset != 0 is not implemented!"), 1u);
  // Five blanks for one request, six for a whole instance, after the line head's ": ".
  EXPECT_EQ(Occurrences(log, ":      No attribute modified that can be updated on server side"), 1u) << log;
  EXPECT_EQ(Occurrences(log, ":       No attribute modified that can be updated on server side"), 1u) << log;
  EXPECT_NE(log.find("The entity Ent('Note'"), std::string::npos) << log;
}

// A listing by query caches every value; a write replaces the cached value
// instead of leaving the old one to be read back.
TEST_F(DataWrite, AWriteReplacesTheValueAQueryCached) {
  odsserver::ServerProcess server(dir_.path(),
                                  {"--model", odsserver::FixtureDir() + "/data_query.model", "--members",
                                   odsserver::FixtureDir() + "/data.members", "--rows",
                                   odsserver::FixtureDir() + "/data.rows"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<Case> cases = {
      {"list Project 0 1", "list: status=0 message= out=0 instance[Project 0 1]"},
      {"values 0 Budget", "values: status=0 message= out=double[2.5]"},
      {"set 0 Budget :double:7.5", "set: status=0 message="},
      {"values 0 Budget", "values: status=0 message= out=double[7.5]"},
      {"set 0 Name :string:Omega", "set: status=0 message="},
      {"values 0 Name", "values: status=0 message= out=Omega"},
  };
  for (const char *parameters : {"", "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>"}) {
    SCOPED_TRACE(parameters);
    ExpectTable(Run(server, std::string("<usequerytobrowse>ext</usequerytobrowse>") + parameters, Script(cases)),
                cases);
  }
  // One listing per driver and no other read.
  const auto record = server.RecordLines();
  EXPECT_EQ(Matching(record, "getInstancesExt").size(), 2u);
  EXPECT_TRUE(Matching(record, "::getValue").empty());
}

}  // namespace
