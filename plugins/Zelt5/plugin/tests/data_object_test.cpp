// The data object as the host sees it: the test host drives libodsplug.so
// against the test ODS server, whose instances (element members) and call
// record show what the plug-in asked for.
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

class DataObject : public zelt5_test::HostDriver {
 protected:
  static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) { return FixtureArgs("data", extra); }
  // Runs the test host: connect in the browse mode of browse_, load the model, then
  // the script; answers the printed lines after the model load.
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &extraParameters,
                               const std::string &script) {
    return AfterLoad(kdshost_test::RunHostScript(
        dir_, "init 0\n" + CreateAndLoad(server, "<usequerytobrowse>" + browse_ + "</usequerytobrowse>" + extraParameters) +
                  script + "delete\n"));
  }

  std::string browse_ = "no";  // the element road unless a test says otherwise
};

struct Case {
  const char *script;    // one host call (the status is reset before it)
  const char *expected;  // what the host prints for it
};

// Every case runs after "list Project 0 0", so instances 0 to 2 are the
// projects 1, 2 and 4294967299 in id order.
void RunTable(DataObject *, const std::vector<std::string> &out, const std::vector<Case> &cases) {
  ASSERT_EQ(out.size(), cases.size() + 2) << ::testing::PrintToString(out);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i + 1], cases[i].expected) << cases[i].script;
}

std::string Script(const std::vector<Case> &cases) {
  std::string script = "list Project 0 0\n";
  for (const Case &c : cases) script += std::string("status 0\n") + c.script + "\n";
  return script;
}

TEST_F(DataObject, CountsAndListsOnTheElementRoadWithTheWindowOfTheIterator) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<Case> cases = {
      {"count Project", "count: status=0 message= out=3"},
      {"count Step", "count: status=0 message= out=2"},
      {"count Nosuch", "count: status=0 message= out=0"},
      {"list Project 1 5", "list: status=0 message= out=1 instance[Project 0 2,Project 1 3]"},
      {"list Project 1 1", "list: status=0 message= out=1 instance[Project 0 2]"},
      {"list Project 3 1", "list: status=0 message= out=3 <none>"},
      {"list Step 0 0", "list: status=0 message= out=0 instance[Step 0 7,Step 0 8]"},
      {"list Nosuch 0 0", "list: status=0 message= out=0 <none>"},
      {"list Nosuch 1 0", "list: status=14 message= out=0 <none>"},
  };
  const auto out = Run(server, "", Script(cases));
  EXPECT_EQ(out[0], "list: status=0 message= out=0 instance[Project 0 1,Project 0 2,Project 1 3]");
  RunTable(this, out, cases);
  // Each listing asks for the iterator's first start + count elements and skips the first start.
  const auto record = server.RecordLines();
  EXPECT_EQ(Matching(record, "Iterator::nextN"),
            (std::vector<std::string>{"ApplicationElement[Project]Iterator::nextN(3)",
                                      "ApplicationElement[Project]Iterator::nextN(3)",
                                      "ApplicationElement[Project]Iterator::nextN(2)",
                                      "ApplicationElement[Step]Iterator::nextN(2)"}));
  // Every iterator is given back; every reference the host received was given back too.
  EXPECT_EQ(Matching(record, "Iterator::destroy").size(), Matching(record, "::getInstances(").size());
}

TEST_F(DataObject, BrowseModesAgreeOnInstancesAndValues) {
  struct Row {
    const char *script;
    const char *expected;
    const char *elementRoad;  // where the element road answers otherwise
  };
  // Instances: 0 to 2 the projects, 3 the window's one, 4 and 5 the steps.
  const std::vector<Row> rows = {
      {"count Project", "count: status=0 message= out=3", nullptr},
      {"count Step", "count: status=0 message= out=2", nullptr},
      {"list Project 0", "list: status=0 message= out=0 instance[Project 0 1,Project 0 2,Project 1 3]", nullptr},
      {"list Project 1 1", "list: status=0 message= out=1 instance[Project 0 2]", nullptr},
      {"list Project 3", "list: status=0 message= out=3 <none>", nullptr},
      {"list Project 4", "list: status=14 message= out=0 <none>", "list: status=0 message= out=4 <none>"},
      {"list Step 0", "list: status=0 message= out=0 instance[Step 0 7,Step 0 8]", nullptr},
      {"values 0 Name", "values: status=0 message= out=Alpha", nullptr},
      {"values 0 Budget", "values: status=0 message= out=double[2.5]", nullptr},
      {"values 3 Name", "values: status=0 message= out=Beta", nullptr},
      {"valuescount 1 Budget", "valuescount: status=0 message= out=1", nullptr},
      {"values 5 Name", "values: status=0 message= out=second", nullptr},
  };
  for (const char *mode : {"no", "yes", "ext"}) {
    SCOPED_TRACE(mode);
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(),
                                    {"--model", odsserver::FixtureDir() + "/data_query.model", "--members",
                                     odsserver::FixtureDir() + "/data.members", "--rows",
                                     odsserver::FixtureDir() + "/data.rows"});
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::string script;
    for (const Row &row : rows) script += std::string("status 0\n") + row.script + "\n";
    browse_ = mode;
    const auto out = Run(server, "", script);
    ASSERT_EQ(out.size(), rows.size() + 1) << ::testing::PrintToString(out);
    const bool elementRoad = std::string(mode) == "no";
    for (size_t i = 0; i < rows.size(); ++i) {
      const char *expected = elementRoad && rows[i].elementRoad ? rows[i].elementRoad : rows[i].expected;
      EXPECT_EQ(out[i], expected) << rows[i].script;
    }
    // The query road brings the values along with the listing: no value is read one by one.
    const auto record = server.RecordLines();
    EXPECT_EQ(Matching(record, "::getValue").empty(), !elementRoad);
    EXPECT_EQ(Matching(record, "ApplElemAccess::getInstances").empty(), elementRoad);
  }
}

TEST_F(DataObject, VanishedInstanceIsAnErrorOnTheQueryRoad) {
  odsserver::ServerProcess server(dir_.path(),
                                  {"--model", odsserver::FixtureDir() + "/data_query.model", "--members",
                                   odsserver::FixtureDir() + "/data.members", "--rows",
                                   odsserver::FixtureDir() + "/data.rows"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  browse_ = "ext";
  // A key makes the instance object without asking the server; reading it re-reads it by query.
  const auto out = Run(server, "", "bykey Project 0 99\nvalues 0 Name\nstatus 0\nvaluescount 0 Budget\n");
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0], "bykey: status=0 message= out=Project 0 99");
  EXPECT_EQ(out[1], "values: status=65 message= out=<none>");
  EXPECT_EQ(out[2], "valuescount: status=65 message= out=99");
  const std::string log = Log();
  EXPECT_NE(log.find("Query for I(Project:99) by its id but if wasn't found any more!"), std::string::npos) << log;
}

TEST_F(DataObject, RefreshKeepsOnlyTheValuesOfSessionEntities) {
  odsserver::ServerProcess server(dir_.path(),
                                  {"--model", odsserver::FixtureDir() + "/data_query.model", "--members",
                                   odsserver::FixtureDir() + "/data.members", "--rows",
                                   odsserver::FixtureDir() + "/data.rows"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  browse_ = "ext";
  const auto out = Run(server, "<cacheentitiesforsession>Step</cacheentitiesforsession>",
                       "list Project\nlist Step\nrefresh\nvalues 0 Name\nvalues 3 Name\n"
                       "refreshinstance 3\nvalues 3 Name\n");
  ASSERT_EQ(out.size(), 8u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[3], "values: status=0 message= out=Alpha");
  EXPECT_EQ(out[4], "values: status=0 message= out=first");
  EXPECT_EQ(out[6], "values: status=0 message= out=first");
  // Two listings, then one re-read of the project after Refresh and one of
  // the step after RefreshInstance; the step's values outlived Refresh.
  const auto queries = Matching(server.RecordLines(), "ApplElemAccess::getInstancesExt");
  ASSERT_EQ(queries.size(), 4u) << ::testing::PrintToString(queries);
  EXPECT_NE(queries[2].find("cond=[1.Id"), std::string::npos) << queries[2];
  EXPECT_NE(queries[3].find("cond=[2.Id"), std::string::npos) << queries[3];
}

TEST_F(DataObject, ShortIteratorAnswerIsAServerFailureAndTheDriverGoesOn) {
  odsserver::ServerProcess server(dir_.path(),
                                  ServerArgs({"--fail", "ApplicationElement[Project]Iterator::nextN=1*nil"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "", "list Project 0 0\nstatus 0\nlist Project 0 0\n");
  ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0].rfind("list: status=65 ", 0), 0u) << out[0];
  EXPECT_EQ(out[1], "list: status=0 message= out=0 instance[Project 0 1,Project 0 2,Project 1 3]");
}

TEST_F(DataObject, NilIteratorsEndListingWithAStatusAndCountingWithZero) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs({"--fail", "ApplicationElement[Project]::getInstances=nil"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "", "list Project 0 0\nstatus 0\ncount Project\nstatus 0\nlist Step 0 0\n");
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  // The element road leaves a nil iterator to the driver, which has no translation for it.
  EXPECT_EQ(out[0], "list: status=39 message= out=0 <none>");
  EXPECT_EQ(out[1], "count: status=0 message= out=0");
  EXPECT_EQ(out[2], "list: status=0 message= out=0 instance[Step 0 7,Step 0 8]");
  const std::string log = Log();
  EXPECT_NE(log.find("Exception in InstancesGet: Unexpected exception occured!"), std::string::npos) << log;
  EXPECT_NE(log.find("Server returned unexpected NULL values! (Zelt5Data, "), std::string::npos) << log;
}

TEST_F(DataObject, ReadsValuesAndCountsThroughTheInstanceElement) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<Case> cases = {
      {"values 0 Name", "values: status=0 message= out=Alpha"},
      {"values 0 Budget", "values: status=0 message= out=double[2.5]"},
      {"values 0 Samples", "values: status=0 message= out=long[1,2,3,4,5]"},
      {"values 0 Samples 2 2", "values: status=0 message= out=long[2,3]"},
      {"values 0 Samples 5 9", "values: status=0 message= out=5"},
      {"values 1 Samples", "values: status=0 message= out=<none>"},
      // The server spells it "mixed": another attribute for an exact comparison.
      {"values 0 Mixed", "values: status=0 message= out=<none>"},
      {"values 0 Nosuch", "values: status=21 message= out=<none>"},
      {"valuescount 0 Samples", "valuescount: status=0 message= out=5"},
      {"valuescount 0 Name", "valuescount: status=0 message= out=1"},
      {"valuescount 1 Samples", "valuescount: status=0 message= out=0"},
      {"intern 1 Name Budget Samples", "intern: status=0 message= out=Beta double[-1] <none>"},
      {"valuescount 9 Name", "valuescount: status=16 message= out=99"},
  };
  const auto out = Run(server, "", Script(cases));
  RunTable(this, out, cases);
  const auto record = server.RecordLines();
  // All attributes of one MakeIntern in one call.
  EXPECT_EQ(Matching(record, "InstanceElement[Project:2]::getValueSeq").back(),
            "InstanceElement[Project:2]::getValueSeq(\"Name\", \"Budget\", \"Samples\")");
  EXPECT_EQ(Matching(record, "::getValue(").size(), 3u);  // the three counts
}

TEST_F(DataObject, FailedValueSequenceFallsBackToSingleReadsAfterOneWarning) {
  odsserver::ServerProcess server(dir_.path(),
                                  ServerArgs({"--fail", "InstanceElement::getValueSeq=ao:AO_NOT_IMPLEMENTED:no"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "", "list Project 0 0\nintern 0 Name Budget Samples\n");
  ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[1], "intern: status=0 message= out=Alpha double[2.5] long[1,2,3,4,5]");
  EXPECT_EQ(Matching(server.RecordLines(), "InstanceElement[Project:1]::getValue("),
            (std::vector<std::string>{"InstanceElement[Project:1]::getValue(\"Name\")",
                                      "InstanceElement[Project:1]::getValue(\"Budget\")",
                                      "InstanceElement[Project:1]::getValue(\"Samples\")"}));
  const std::string log = Log();
  size_t warnings = 0;
  for (size_t at = log.find("getValueSeq failed so we try"); at != std::string::npos;
       at = log.find("getValueSeq failed so we try", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u);
}

TEST_F(DataObject, PersistentKeysResolveToTheSameObjects) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<Case> cases = {
      {"key 0", "key: status=0 message= out=Project 0 1"},
      {"key 2", "key: status=0 message= out=Project 1 3"},
      // From the map, also in another letter case.
      {"bykey Project 0 2", "bykey: status=0 message= out=Project 0 2 same=1"},
      {"bykey PROJECT 1 3", "bykey: status=0 message= out=Project 1 3 same=2"},
      // Not in the map: by entity name, then by aid; the instance is made from the key alone.
      {"bykey Step 0 8", "bykey: status=0 message= out=Step 0 8"},
      {"bykey 2 0 9", "bykey: status=0 message= out=Step 0 9"},
      {"bykey Step 0 9", "bykey: status=0 message= out=Step 0 9 same=6"},
      {"bykey 0 0 17",
       "bykey: status=16 message=Zelt5Data(0): ERROR(16): key '0 0 17' contains entity '0' that is not known by the "
       "model out=null"},
      {"bykey 77 0 17", "bykey: status=22 message= out=null"},
      // ASAM paths always ask the server; the answer is the object of the instance's own key.
      {"bykey /[Project]Alpha", "bykey: status=0 message= out=Project 0 1 same=0"},
      {"bykey /[Project]Beta;1", "bykey: status=0 message= out=Project 0 2 same=1"},
      {"bykey /[Project]Nobody", "bykey: status=16 message= out=null"},
      // Cached values go, the instance stays.
      {"refreshinstance 0", "refreshinstance: status=0 message="},
      {"bykey", "bykey: status=16 message=Zelt5keyInfo(0): ERROR(16): Instance key '' not valid for plugin out=null"},
      {"key 99", "key: status=16 message="},
  };
  const auto out = Run(server, "", Script(cases));
  ASSERT_EQ(out.size(), cases.size() + 2) << ::testing::PrintToString(out);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string got = out[i + 1];
    // Source line numbers are no part of the contract.
    const size_t close = got.find("): ERROR(");
    if (close != std::string::npos) {
      const size_t open = got.rfind('(', close);
      got.replace(open + 1, close - open - 1, "0");
    }
    EXPECT_EQ(got, cases[i].expected) << cases[i].script;
  }
  // Only the ASAM paths went to the server.
  EXPECT_EQ(Matching(server.RecordLines(), "getInstanceByAsamPath").size(), 3u);
}

TEST_F(DataObject, DeletedInstancesLeaveTheKeyMapButStayValidForTheHost) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<Case> cases = {
      {"deleteinstance 1", "deleteinstance: status=0 message="},
      // The host's pointer still works, and its key text no longer finds it in the map.
      {"key 1", "key: status=0 message= out=Project 0 2"},
      {"bykey Project 0 2", "bykey: status=0 message= out=Project 0 2"},
      {"list Project 0 0", "list: status=0 message= out=0 instance[Project 0 1,Project 1 3]"},
      // Deleting again asks the server again; its refusal is the host's answer.
      {"deleteinstance 1",
       "deleteinstance: status=16 message=AO_NOT_FOUND: no instance 2 of Project"},
      {"key 0", "key: status=0 message= out=Project 0 1"},
      // Instances of another class are not the plug-in's to delete.
      {"deleteinstance 99", "deleteinstance: status=0 message="},
  };
  const auto out = Run(server, "", Script(cases));
  RunTable(this, out, cases);
  const auto record = server.RecordLines();
  EXPECT_EQ(Matching(record, "removeInstance"),
            (std::vector<std::string>{"ApplicationElement[Project]::removeInstance(2, true)",
                                      "ApplicationElement[Project]::removeInstance(2, true)"}));
  // With global commit the removal leaves the server transaction open; no
  // SaveModel commits it, so the driver's end aborts it.
  EXPECT_EQ(Matching(record, "startTransaction").size(), 1u);
  EXPECT_TRUE(Matching(record, "commitTransaction").empty());
  EXPECT_EQ(Matching(record, "abortTransaction").size(), 1u);
}

TEST_F(DataObject, WritesValuesPerAttributeAndSaveModelCommitsOnceAfterThem) {
  odsserver::ServerProcess server(
      dir_.path(), ServerArgs({"--fail", "InstanceElement[Project:2]::setValueSeq=ao:AO_BAD_PARAMETER:refused"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<Case> cases = {
      {"set 0 Name :string:Omega", "set: status=0 message="},
      {"set 0 Budget :double:7.25", "set: status=0 message="},
      {"set 0 Samples :long:9;8", "set: status=0 message="},
      {"values 0 Name", "values: status=0 message= out=Omega"},
      {"values 0 Budget", "values: status=0 message= out=double[7.25]"},
      {"values 0 Samples", "values: status=0 message= out=long[9,8]"},
      // A window that does not start at the first value is not written.
      {"set 0 Samples 2 :long:1", "set: status=1 message="},
      // No values: nothing to write.
      {"set 0 Name :string:", "set: status=0 message="},
      {"set 1 Name :string:x", "set: status=65 message=AO_BAD_PARAMETER: refused"},
      {"values 1 Name", "values: status=0 message= out=Beta"},
      {"savemodel 0", "savemodel: status=0 message="},
  };
  const auto out = Run(server, "", Script(cases));
  RunTable(this, out, cases);
  const auto record = server.RecordLines();
  const auto writes = Matching(record, "::setValueSeq(");
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "InstanceElement[Project:1]::setValueSeq(\"Name\" DT_STRING 'Omega' flag 15)",
                        "InstanceElement[Project:1]::setValueSeq(\"Budget\" DT_DOUBLE 7.25 flag 15)",
                        "InstanceElement[Project:1]::setValueSeq(\"Samples\" DS_LONG [9,8] flag 15)",
                        "InstanceElement[Project:2]::setValueSeq(\"Name\" DT_STRING 'x' flag 15)"}));
  // One server transaction around all writes, committed once by SaveModel.
  const auto transactions = Matching(record, "Transaction()");
  EXPECT_EQ(transactions, (std::vector<std::string>{"AoSession[1]::startTransaction()",
                                                    "AoSession[1]::commitTransaction()"}));
  const auto commit = std::find(record.begin(), record.end(), "AoSession[1]::commitTransaction()");
  EXPECT_EQ(std::find(commit, record.end(), writes.back()), record.end());
  EXPECT_NE(Log().find("SetAttributes: Offset != 0 is not implemented!"), std::string::npos);
}

TEST_F(DataObject, ReferencesBecomeRelationsAndFailuresAreNoSuccess) {
  struct Road {
    const char *parameters;
    std::vector<Case> cases;
    std::vector<std::string> relations;
  };
  // Instances: 0 to 2 the projects, 3 and 4 the steps; the server refuses relations of step 8.
  const std::vector<Road> roads = {
      {"",
       {{"set 3 project :ref:0", "set: status=0 message="},
        // The children side waits for setinversereferences.
        {"set 0 steps :ref:3;~;3", "set: status=0 message="},
        // A reference column holds instances: strings are refused before anything is sent.
        {"set 3 project :string:Alpha", "set: status=23 message="},
        // Part of a relation list is not written: refused, not reported as done.
        {"set 3 project 2 :ref:0", "set: status=1 message="},
        {"set 4 project :ref:1", "set: status=65 message=AO_BAD_PARAMETER: refused"},
        {"set 3 project :ref:2", "set: status=0 message="}},
       {"InstanceElement[Step:7]::createRelation(ApplicationRelation[Step.project], InstanceElement[Project:1])",
        "InstanceElement[Step:8]::createRelation(ApplicationRelation[Step.project], InstanceElement[Project:2])",
        "InstanceElement[Step:7]::createRelation(ApplicationRelation[Step.project], "
        "InstanceElement[Project:4294967299])"}},
      {"<setinversereferences>yes</setinversereferences>",
       {{"set 0 steps :ref:3;~;3", "set: status=0 message="}},
       {"InstanceElement[Project:1]::createRelation(ApplicationRelation[Project.steps], InstanceElement[Step:7])",
        "InstanceElement[Project:1]::createRelation(ApplicationRelation[Project.steps], InstanceElement[Step:7])"}},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.parameters);
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(
        serverDir.path(),
        ServerArgs({"--fail", "InstanceElement[Step:8]::createRelation=ao:AO_BAD_PARAMETER:refused"}));
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::string script = "list Project 0 0\nlist Step 0 0\n";
    for (const Case &c : road.cases) script += std::string("status 0\n") + c.script + "\n";
    const auto out = Run(server, road.parameters, script);
    ASSERT_EQ(out.size(), road.cases.size() + 3) << ::testing::PrintToString(out);
    for (size_t i = 0; i < road.cases.size(); ++i) EXPECT_EQ(out[i + 2], road.cases[i].expected) << road.cases[i].script;
    EXPECT_EQ(Matching(server.RecordLines(), "createRelation"), road.relations);
  }
}

TEST_F(DataObject, ContextParametersAreSentItemByItemAndSecretsNeverLogged) {
  odsserver::ServerProcess server(dir_.path(),
                                  ServerArgs({"--fail", "AoSession::setContextString=1*ao:AO_BAD_PARAMETER:refused"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string secret = "Hunter2Secret";
  const auto out = Run(server,
                       "<contextparameter>R=first;A=1;B; C=x=y ;D=; = v ;;DB_PASSWORD=" + secret +
                           ";api_Token = " + secret + ";E= </contextparameter>",
                       "savemodel 0\n");
  ASSERT_EQ(out.size(), 2u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0], "savemodel: status=0 message=");
  const auto record = server.RecordLines();
  EXPECT_EQ(Matching(record, "setContextString"),
            (std::vector<std::string>{"AoSession[1]::setContextString(\"R\", \"first\")",
                                      "AoSession[1]::setContextString(\"A\", \"1\")",
                                      "AoSession[1]::setContextString(\"C\", \"x=y\")",
                                      "AoSession[1]::setContextString(\"\", \"v\")",
                                      "AoSession[1]::setContextString(\"DB_PASSWORD\", \"" + secret + "\")",
                                      "AoSession[1]::setContextString(\"api_Token\", \"" + secret + "\")"}));
  // Commit at transaction depth 0 asks the server nothing.
  EXPECT_TRUE(Matching(record, "commitTransaction").empty());
  const std::string log = Log();
  EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_NE(log.find("setContextString('DB_PASSWORD','*************'"), std::string::npos) << log;
  EXPECT_NE(log.find("setContextString('A','1'"), std::string::npos);
  EXPECT_NE(log.find("AO_BAD_PARAMETER"), std::string::npos);
}

}  // namespace
