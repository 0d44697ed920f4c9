// Query objects against the test ODS server: the host's filters through the
// normal and the extended query, ids and references, counting, the value
// caches of the instances returned, and the refusals on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/query/tests/query_support.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/kdshost/HostModel.h"
#include "testing/kdshost/HostQuery.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::kelp::StringBase;
using suite_testing::kdshost::HostQueryStructure;
using zelt5_test::TestInstance;

// Runs queries against a test ODS server process that is started per test from model and row
// fixtures. Start connects the plug-in to that process and loads the model; Create picks the
// normal (browse mode 1) or extended (browse mode 3) query, and List selects all attributes and
// fetches up to 100 instances. The server records every call, so tests compare the server ids
// returned with what the last getInstances call received. They also check the instances' value
// caches, refusals before or from the server, and anomalies injected into the answers.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class QueryObjects : public ::testing::Test {
 protected:
  void TearDown() override {
    // The cache was built on the connection, so it is deleted before the connection's reference is
    // released.
    delete cache_;
    if (connection_) connection_->Release();
  }

  // An ASSERT in here only leaves Start, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  void Start(const std::u16string &parameters = u"", std::vector<std::string> extra = {}) {
    zelt5_test::BindTestAllocator();
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    // Empty file names fall back to the query fixtures; extra arguments such as --fail or
    // --anomaly are appended after the fixture arguments.
    std::vector<std::string> args = {"--model", modelFile_.empty() ? odsserver::FixtureDir() + "/query.model" : modelFile_,
                                     "--rows", rowsFile_.empty() ? odsserver::FixtureDir() + "/query.rows" : rowsFile_};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<odsserver::ServerProcess>(dir_.path(), args);
    ASSERT_TRUE(server_->Ok()) << server_->Output();
    // The server's IOR is wrapped in a corba element, and any further parameter text is appended
    // after it, for example the asterisk selection.
    Zelt5::ParseParameters(parameters_, u"<corba>" + W(server_->Ior()) + u"</corba>" + parameters);
    connection_ = Zelt5::CreateConnection(parameters_, log_.log());
    cache_ = new Zelt5::ModelCache(connection_, &model_, &parameters_, log_.log());
    Zelt5::LoadModel(parameters_, *cache_, log_.log());
    run_ = model_.FindEntity(StringBase(u"Run"));
    channel_ = model_.FindEntity(StringBase(u"Channel"));
    ASSERT_TRUE(run_ && channel_);
  }

  std::unique_ptr<Zelt5::IQuery> Create(bool extended, DataCache::IEntityDa *entity, HostQueryStructure *filter) {
    // Sets the browse mode on the shared parameters before creating the query, so the setting
    // persists for later queries until the next Create.
    parameters_.browseMode = extended ? 3 : 1;
    // Without a filter the overload without a host structure is used; with one, the structure is
    // handed over as the host's query structure interface.
    if (!filter) return std::unique_ptr<Zelt5::IQuery>(Zelt5::CreateQuery(parameters_, *cache_, entity, conversions_, log_.log()));
    return std::unique_ptr<Zelt5::IQuery>(
        Zelt5::CreateQuery(parameters_, *cache_, entity, static_cast<DataCache::IQueryStructureDa *>(filter),
                           conversions_, log_.log()));
  }

  // The server ids of the instances listed, in the order returned.
  std::string Ids(const std::vector<DataCache::IPluginInstanceDa *> &found) {
    std::string text;
    // The instances come from the test's TestInstances factory, so each cast gives the server id
    // the instance was created for.
    for (auto *i : found) text += (text.empty() ? "" : ",") + std::to_string(static_cast<TestInstance *>(i)->ServerId());
    return text;
  }

  std::vector<DataCache::IPluginInstanceDa *> List(bool extended, HostQueryStructure *filter,
                                                   DataCache::IEntityDa *entity = nullptr) {
    auto query = Create(extended, entity ? entity : run_, filter);
    query->SelectAllAttributes();
    std::vector<DataCache::IPluginInstanceDa *> found;
    query->GetInstances(instances_, found, 100);
    return found;
  }

  // The structure of the last query call the server received.
  std::string LastQueryCall() const {
    std::string last;
    for (const std::string &line : server_->RecordLines()) {
      // The prefix test also matches getInstancesExt, so normal and extended calls are both
      // recorded; the last match wins.
      if (line.rfind("ApplElemAccess::getInstances", 0) == 0) last = line;
    }
    return last;
  }
  size_t QueryCalls() const {
    size_t n = 0;
    for (const std::string &line : server_->RecordLines()) n += line.rfind("ApplElemAccess::getInstances", 0) == 0;
    return n;
  }
  bool Logged(const std::u16string &part) const {
    for (const std::u16string &line : log_.lines) {
      if (line.find(part) != std::u16string::npos) return true;
    }
    return false;
  }

  suite_testing::TempDir dir_;
  std::string modelFile_, rowsFile_;  // empty: the query fixtures
  zelt5_test::CapturedLog log_;
  suite_testing::kdshost::HostModel model_;
  Zelt5::PluginParameters parameters_;
  Zelt5::IConnect *connection_ = nullptr;
  Zelt5::ModelCache *cache_ = nullptr;
  std::unique_ptr<odsserver::ServerProcess> server_;
  zelt5_test::TestInstances instances_;
  Zelt5::QueryConversions conversions_ = zelt5_test::TestConversions();
  DataCache::IEntityDa *run_ = nullptr;
  DataCache::IEntityDa *channel_ = nullptr;
};

using Build = void (*)(HostQueryStructure &);

// Each case runs the extended query first and then the normal one. The normal query either matches
// given ids and recorded conditions, or is refused before reaching the server.
TEST_F(QueryObjects, HostFiltersThroughBothQueries) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char *what;
    Build build;
    const char *ids;           // extended query
    const char *extended;      // its conditions and joins as received
    const char *classicIds;    // normal query; null where it refuses
    const char *classic;       // its conditions and operators as received
  };
  const Case cases[] = {
      {"string equality with case", [](HostQueryStructure &q) { q.Condition(u"Name", 0, u"run a"); }, "10",
       "cond=[2.Name EQ 'run a'] join=[]", "10", "cond=[2.Name EQ 'run a'] oper=[]"},
      {"string equality without case",
       [](HostQueryStructure &q) { q.Condition(u"Name", 0, u"RUN B").CaseSensitive(false); }, "11",
       "cond=[2.Name CI_EQ 'RUN B'] join=[]", "11", "cond=[2.Name CI_EQ 'RUN B'] oper=[]"},
      {"numbers stay exact", [](HostQueryStructure &q) { q.Condition(u"Size", 5, int32_t(7)).CaseSensitive(false); },
       "11,13", "cond=[2.Size GTE 7] join=[]", "11,13", "cond=[2.Size GTE 7] oper=[]"},
      {"the host's wildcards",
       [](HostQueryStructure &q) { q.Condition(u"Name", 10, u"run%").Wildcards(u'_', u'%'); }, "10,12",
       "cond=[2.Name LIKE 'run*'] join=[]", "10,12", "cond=[2.Name LIKE 'run*'] oper=[]"},
      {"pattern without case",
       [](HostQueryStructure &q) { q.Condition(u"Name", 10, u"R_N%").Wildcards(u'_', u'%').CaseSensitive(false); },
       "10,11,12", "cond=[2.Name CI_LIKE 'R?N*'] join=[]", "10,11,12", "cond=[2.Name CI_LIKE 'R?N*'] oper=[]"},
      {"the related instance's id is the reference",
       [](HostQueryStructure &q) { q.PathCondition(u"Project.Id", 0, int64_t(1)); }, "10,11",
       "cond=[2.Project EQ 1L] join=[]", "10,11", "cond=[2.Project EQ 1L] oper=[]"},
      {"another attribute of the related entity joins once",
       [](HostQueryStructure &q) {
         q.PathCondition(u"Project.Name", 0, u"Alpha");
         q.Or();
         q.PathCondition(u"Project.Name", 0, u"beta");
       },
       "10,11,12", "cond=[1.Name EQ 'Alpha' OR 1.Name EQ 'beta'] join=[2>1 Project]", nullptr, nullptr},
      {"a conjunction with a condition left to the host",
       [](HostQueryStructure &q) {
         q.PathCondition(u"Project.Name", 0, u"Alpha");
         q.And().Condition(u"Size", 3, int32_t(7));
       },
       "10,11", "cond=[1.Name EQ 'Alpha' AND 2.Size LTE 7] join=[2>1 Project]", "10,11",
       "cond=[2.Size LTE 7] oper=[]"},
      {"OR, NOT and brackets",
       [](HostQueryStructure &q) {
         q.Open().Condition(u"Size", 0, int32_t(5));
         q.Or().Condition(u"Size", 0, int32_t(9));
         q.Close().And().Not().Condition(u"Name", 10, u"run*");
       },
       "13", "cond=[( 2.Size EQ 5 OR 2.Size EQ 9 ) AND NOT 2.Name LIKE 'run*'] join=[]", "13",
       "cond=[2.Size EQ 5 2.Size EQ 9 2.Name LIKE 'run*'] oper=[(,OR,),AND,NOT]"},
      {"a multi-valued reference joins over its inverse",
       [](HostQueryStructure &q) { q.PathCondition(u"Channels.Name", 10, u"*e*"); }, "10,11",
       "cond=[3.Name LIKE '*e*'] join=[3>2 Run]", "10,11,12,13", "cond=[] oper=[]"},
      {"two steps", [](HostQueryStructure &q) { q.PathCondition(u"Project.Owner.Name", 0, u"Bob"); }, "12",
       "cond=[4.Name EQ 'Bob'] join=[2>1 Project,1>4 Owner]", "10,11,12,13", "cond=[] oper=[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HostQueryStructure extended;
    c.build(extended);
    std::vector<DataCache::IPluginInstanceDa *> found;
    // Exceptions are turned into failures with their details, so one broken case does not stop the
    // remaining cases.
    try {
      found = List(true, &extended);
    } catch (const DataCache::cErrCodeDa &code) {
      const std::u16string last = log_.Last();
      ADD_FAILURE() << "code " << code << " " << std::string(last.begin(), last.end());
    } catch (const DataCache::ToIntMsgDa &status) {
      ADD_FAILURE() << "status " << status.GetCode();
    } catch (const CORBA::Exception &e) {
      ADD_FAILURE() << "CORBA " << e._name();
    }
    EXPECT_EQ(c.ids, Ids(found));
    EXPECT_NE(std::string::npos, LastQueryCall().find(c.extended)) << LastQueryCall();
    // A fresh structure is built for the normal query, because the extended build can write
    // translated patterns back into the host conditions.
    HostQueryStructure classic;
    c.build(classic);
    if (!c.classicIds) {
      // The recorded call count before and after shows that a refused filter sends nothing to the
      // server.
      const size_t calls = QueryCalls();
      try {
        List(false, &classic);
        ADD_FAILURE() << "no refusal";
      } catch (const DataCache::cErrCodeDa &code) {
        EXPECT_EQ(DataCache::eFilterSyntaxErrorDa, code);
      }
      EXPECT_EQ(calls, QueryCalls()) << "a refused filter reached the server";
      continue;
    }
    EXPECT_EQ(c.classicIds, Ids(List(false, &classic)));
    EXPECT_NE(std::string::npos, LastQueryCall().find(c.classic)) << LastQueryCall();
  }
}

TEST_F(QueryObjects, IdsReferencesAndCounts) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "normal");
    auto byIds = Create(extended, run_, nullptr);
    std::vector<int64_t> none;
    // An empty id list is refused by both queries.
    EXPECT_THROW(byIds->AddIdsCondition(none), DataCache::cErrCodeDa);
    std::vector<int64_t> ids = {12, 10};
    byIds->AddIdsCondition(ids);
    // The ids are taken out of the vector. The server receives them in the given order (INSET
    // [12,10]L) and returns the instances in id order, 10 then 12.
    EXPECT_TRUE(ids.empty());
    byIds->SelectAllAttributes();
    std::vector<DataCache::IPluginInstanceDa *> runs;
    byIds->GetInstances(instances_, runs, 100);
    EXPECT_EQ("10,12", Ids(runs));
    EXPECT_NE(std::string::npos, LastQueryCall().find("2.Id INSET [12,10]L")) << LastQueryCall();

    auto related = Create(extended, channel_, nullptr);
    // Restricting Channel by its Run reference to run 10 returns that run's two channels.
    related->AddReferenceCondition(channel_->FindAttribute(StringBase(u"Run")), runs[0]);
    related->SelectAllAttributes();
    std::vector<DataCache::IPluginInstanceDa *> channels;
    related->GetInstances(instances_, channels, 100);
    EXPECT_EQ("100,101", Ids(channels));

    auto one = Create(extended, run_, nullptr);
    one->AddIdCondition(runs[1]);
    EXPECT_EQ(1u, one->CountInstances());
    // Counting one instance by id selects only the Id column.
    EXPECT_NE(std::string::npos, LastQueryCall().find("anu=[2.Id] cond=[2.Id EQ 12L]")) << LastQueryCall();

    HostQueryStructure like;
    like.Condition(u"Name", 10, u"run*");
    EXPECT_EQ(2u, Create(extended, run_, &like)->CountInstances());
  }
  // Joined rows repeat; grouping by the id counts each instance once.
  HostQueryStructure joined;
  joined.PathCondition(u"Channels.Name", 10, u"*e*");
  EXPECT_EQ(2u, Create(true, run_, &joined)->CountInstances());
  EXPECT_NE(std::string::npos, LastQueryCall().find("group=[2.Id]")) << LastQueryCall();
}

TEST_F(QueryObjects, ListingFillsValueCachesAndKeepsObjects) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "normal");
    // A second listing returns the same instance objects, since TestInstances keeps one object per
    // server instance.
    auto first = List(extended, nullptr);
    auto second = List(extended, nullptr);
    ASSERT_EQ("10,11,12,13", Ids(first));
    EXPECT_EQ(first, second);
    auto *run10 = static_cast<TestInstance *>(first[0]);
    auto *run13 = static_cast<TestInstance *>(first[3]);
    ASSERT_TRUE(run10->Cached(u"Name"));
    EXPECT_EQ(u"run a", std::u16string(run10->Cached(u"Name")->GetString(0).CStr()));
    EXPECT_EQ(5, run10->Cached(u"Size")->GetLong(0));
    EXPECT_EQ(10, run10->Cached(u"Id")->GetLongLong(0));
    ASSERT_TRUE(run10->Cached(u"Project"));
    EXPECT_EQ(DataCache::eInstanceDa, run10->Cached(u"Project")->Type());
    auto *project = static_cast<TestInstance *>(run10->Cached(u"Project")->GetId(0));
    EXPECT_EQ(1, project->ServerId());
    EXPECT_EQ(u"Project", std::u16string(project->GetEntity()->GetName().CStr()));
    // Invalid single values: a quiet NaN for a double, an empty reference.
    ASSERT_TRUE(run13->Cached(u"Weight"));
    EXPECT_TRUE(std::isnan(run13->Cached(u"Weight")->GetDouble(0)));
    EXPECT_EQ(0, run13->Cached(u"Project")->Count());
  }
  // With the invalid flag in use, an invalid value leaves the cache empty (count 0) instead of
  // storing NaN.
  parameters_.useAttributeInvalidFlag = true;
  auto third = List(true, nullptr);
  EXPECT_EQ(0, static_cast<TestInstance *>(third[3])->Cached(u"Weight")->Count());
}

// Without a relation among the columns every instance takes its values row
// by row: each value reaches its own instance, invalid cells are marked as
// in any listing, and a column shorter than the ids leaves the rest unread.
TEST_F(QueryObjects, RelationFreeListingStoresEveryCellAtItsInstance) {
  modelFile_ = dir_.file("plain.model");
  rowsFile_ = dir_.file("plain.rows");
  // A model without references, so the listing has no relation among its columns; Size, Weight and
  // Label are optional there.
  suite_testing::writeFile(modelFile_,
                           "element\t1\tAoMeasurement\tRun\n"
                           "attribute\t1\tId\tid\t8\t0\t1\t1\t0\n"
                           "attribute\t1\tName\tname\t1\t50\t1\t0\t0\n"
                           "attribute\t1\tSize\t\t6\t0\t0\t0\t0\n"
                           "attribute\t1\tWeight\t\t7\t0\t0\t0\t0\n"
                           "attribute\t1\tLabel\t\t1\t50\t0\t0\t0\n"
                           "element\t2\tAoMeasurementQuantity\tChannel\n"
                           "attribute\t2\tId\tid\t8\t0\t1\t1\t0\n");
  // Row 22 has "~" for Weight and Label; those are the cells the checks below treat as invalid.
  suite_testing::writeFile(rowsFile_,
                           "instance\t1\tId=21\tName=one\tSize=1\tWeight=0.25\tLabel=x\n"
                           "instance\t1\tId=22\tName=two\tSize=2\tWeight=~\tLabel=~\n"
                           "instance\t1\tId=23\tName=three\tSize=3\tWeight=0.75\tLabel=z\n");
  ASSERT_NO_FATAL_FAILURE(Start());
  auto found = List(true, nullptr);
  ASSERT_EQ("21,22,23", Ids(found));
  const char16_t *names[] = {u"one", u"two", u"three"};
  for (size_t i = 0; i < found.size(); ++i) {
    auto *instance = static_cast<TestInstance *>(found[i]);
    ASSERT_TRUE(instance->Cached(u"Name") && instance->Cached(u"Size") && instance->Cached(u"Weight"));
    EXPECT_EQ(names[i], std::u16string(instance->Cached(u"Name")->GetString(0).CStr()));
    EXPECT_EQ(int32_t(i + 1), instance->Cached(u"Size")->GetLong(0));
    EXPECT_EQ(int64_t(21 + i), instance->Cached(u"Id")->GetLongLong(0));
  }
  auto *second = static_cast<TestInstance *>(found[1]);
  EXPECT_TRUE(std::isnan(second->Cached(u"Weight")->GetDouble(0)));
  // Without the invalid flag, an invalid string cell reads as "NOVALUE", just as an invalid double
  // reads as NaN.
  EXPECT_EQ(u"NOVALUE", std::u16string(second->Cached(u"Label")->GetString(0).CStr()));
  EXPECT_EQ(0.75, static_cast<TestInstance *>(found[2])->Cached(u"Weight")->GetDouble(0));
  parameters_.useAttributeInvalidFlag = true;
  found = List(true, nullptr);
  second = static_cast<TestInstance *>(found[1]);
  // With the flag, both invalid cells of row 22 are empty, while the same row's valid Name is
  // still stored at that instance.
  EXPECT_EQ(0, second->Cached(u"Weight")->Count());
  EXPECT_EQ(0, second->Cached(u"Label")->Count());
  EXPECT_EQ(u"two", std::u16string(second->Cached(u"Name")->GetString(0).CStr()));
}

TEST_F(QueryObjects, AsteriskSelection) {
  // The parameter text turns on the asterisk selection, so the query asks for "2.*" instead of
  // naming each attribute.
  ASSERT_NO_FATAL_FAILURE(Start(u"<usequerytobrowse asterix=\"yes\">ext</usequerytobrowse>"));
  auto found = List(true, nullptr);
  EXPECT_EQ("10,11,12,13", Ids(found));
  EXPECT_NE(std::string::npos, LastQueryCall().find("anu=[2.*]")) << LastQueryCall();
  // The request as the log shows it before it is sent.
  EXPECT_TRUE(Logged(u"     {\"getInstancesExt\":{\"aoq\":\"QueryStructureExt\":{\"condSeq\":{\"SelItemSequence\":{}},"));
  EXPECT_TRUE(Logged(u"\"aaName\":\"*\"}},\"unitId\":0,\"aggregate\":\"NONE\"}}}},\"how_many\":100}}"));
  EXPECT_TRUE(Logged(u" QueryExt Added asterix for query on entity Ent('Run'"));
  // Values still reach the caches by attribute when all columns come from "*"; run 13 has Size 9.
  EXPECT_EQ(9, static_cast<TestInstance *>(found[3])->Cached(u"Size")->GetLong(0));
}

TEST_F(QueryObjects, RefusalsAndTheNextQuery) {
  // The server fails the first extended getInstances call with an AO error and the reason "query
  // refused".
  ASSERT_NO_FATAL_FAILURE(Start(u"", {"--fail", "ApplElemAccess::getInstancesExt=1*ao:55:query refused"}));
  try {
    List(true, nullptr);
    ADD_FAILURE() << "no refusal";
  } catch (const org::asam::ods::AoException &e) {
    EXPECT_EQ(org::asam::ods::AO_QUERY_INVALID, e.errCode);
    EXPECT_STREQ("query refused", e.reason.in());
  }
  // The refusal does not affect the next query, which lists all four runs.
  EXPECT_EQ("10,11,12,13", Ids(List(true, nullptr)));

  HostQueryStructure unknown;
  unknown.Condition(u"Nope", 0, u"x");
  const size_t calls = QueryCalls();
  for (bool extended : {false, true}) {
    try {
      List(extended, &unknown);
      ADD_FAILURE() << "no refusal";
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(DataCache::eFilterSyntaxErrorDa, code);
    }
  }
  // An unknown attribute is refused by both query kinds before any call reaches the server.
  EXPECT_EQ(calls, QueryCalls());

  auto normal = Create(false, run_, nullptr);
  EXPECT_THROW(normal->PrepareBulkQuery(StringBase(u""), 0), DataCache::cErrCodeDa);
  EXPECT_TRUE(Logged(u"Normal query can not be used to query bulk data!"));
  auto bulk = Create(true, run_, nullptr);
  try {
    // The extended query accepts bulk preparation but refuses an empty base name with
    // eInterfaceDataErrorDa.
    bulk->PrepareBulkQuery(StringBase(u""), 0);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eInterfaceDataErrorDa, code);
  }
}

// With the plug-in's own instance objects and conversions: one object per
// server instance across listings, and value caches in host types.
TEST_F(QueryObjects, WithThePluginsInstanceObjectsAndConversions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The plug-in's key map hands out one instance object per entity and server id; KeyMapInstances
  // makes listings use it.
  Zelt5::InstanceKeyMap keys(parameters_, *cache_, log_.log());
  Zelt5::KeyMapInstances instances(keys);
  DataCache::IEntityDa *project = model_.FindEntity(StringBase(u"Project"));
  auto attribute = [&](const char16_t *name) { return run_->FindAttribute(StringBase(name)); };
  std::vector<DataCache::IPluginInstanceDa *> previous;
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "normal");
    parameters_.browseMode = extended ? 3 : 1;
    HostQueryStructure filter;
    filter.Condition(u"Name", 10, u"R_N%").Wildcards(u'_', u'%').CaseSensitive(false);
    std::unique_ptr<Zelt5::IQuery> query(Zelt5::CreateQuery(
        parameters_, *cache_, run_, static_cast<DataCache::IQueryStructureDa *>(&filter), log_.log()));
    query->SelectAllAttributes();
    std::vector<DataCache::IPluginInstanceDa *> found;
    query->GetInstances(instances, found, 100);
    EXPECT_NE(std::string::npos, LastQueryCall().find("2.Name CI_LIKE 'R?N*'")) << LastQueryCall();
    ASSERT_EQ(3u, found.size());
    std::string ids;
    for (auto *i : found) ids += std::to_string(static_cast<Zelt5::PluginInstanceImp *>(i)->GetServerId()) + " ";
    EXPECT_EQ("10 11 12 ", ids);
    if (!previous.empty()) {
      // Normal and extended listings return the very same objects, because both go through the
      // same key map.
      EXPECT_EQ(previous, found) << "the same objects";
    }
    previous = found;

    Zelt5::ValueCache &run10 = static_cast<Zelt5::PluginInstanceImp *>(found[0])->GetValueCache();
    EXPECT_EQ(u"run a", std::u16string(run10.Get(attribute(u"Name")).GetString(0).CStr()));
    EXPECT_EQ(5, run10.Get(attribute(u"Size")).GetLong(0));
    EXPECT_DOUBLE_EQ(1.5, run10.Get(attribute(u"Weight")).GetDouble(0));
    DataCache::ToValueContainerDa &parent = run10.Get(attribute(u"Project"));
    ASSERT_EQ(DataCache::eInstanceDa, parent.Type());
    Zelt5::InstanceId one;
    one.low = 1;
    // The cached reference is the object the key map holds for Project with id 1.
    EXPECT_EQ(keys.GetOrCreate(project, one), parent.GetId(0));

    std::unique_ptr<Zelt5::IQuery> count(Zelt5::CreateQuery(
        parameters_, *cache_, run_, static_cast<DataCache::IQueryStructureDa *>(&filter), log_.log()));
    EXPECT_EQ(3u, count->CountInstances());
  }
}

// The bulk selection of local columns: id, values and flags, restricted to
// one data type over the measurement quantity (the server refuses sequence
// columns in queries, but records what it received).
TEST_F(QueryObjects, BulkSelectionOfLocalColumns) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IEntityDa *column = model_.FindEntity(StringBase(u"Column"));
  ASSERT_TRUE(column);
  auto bulk = Create(true, column, nullptr);
  // The recorded call below shows how the 3 is used: as the value of the Type condition on the
  // measurement quantity, reached over the join from Column.
  bulk->PrepareBulkQuery(StringBase(u"measurement_quantity.datatype"), 3);
  std::vector<DataCache::IPluginInstanceDa *> found;
  // The server refuses the sequence columns, but the recorded call is still checked.
  EXPECT_THROW(bulk->GetInstances(instances_, found, 10), org::asam::ods::AoException);
  EXPECT_NE(std::string::npos,
            LastQueryCall().find("anu=[5.Id,5.Values,5.Flags] cond=[AND 3.Type EQ enum 3] join=[5>3 Quantity]"))
      << LastQueryCall();

  auto missing = Create(true, column, nullptr);
  try {
    // A base name no attribute has gives eNoAttributeDa.
    missing->PrepareBulkQuery(StringBase(u"no_such_base"), 3);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eNoAttributeDa, code);
  }
}

// Faulty answers are logged and skipped; the rest of the answer still counts.
TEST(QueryAnomalies, AreLoggedAndSkipped) {
  struct Case {
    const char *anomaly;
    const char *ids;             // both queries
    const char16_t *normalLine;  // null: no line expected
    const char16_t *extendedLine;
  };
  const Case cases[] = {
      {"duplicate-column", "10,11,12,13", u"Result table contains column 'PROJECT' more than one time. Second is ignored!",
       nullptr},
      {"missing-column", "10,11,12,13", u"Attribute 'Project' was add to the query but the result does not contain "
                                        u"attribute values!", nullptr},
      {"invalid-id", "10,12,13", u"Instance of entity 'Run' with id=11 is marked as invalid and is not returned!",
       u"' with id=11 is marked as invalid and is not returned!"},
      {"id-zero", "0,11,12,13", u"Retrieved instance of type 'Run' with id=0! Is this correct?",
       u"' with id=0! Is this correct?"},
      {"string-reference", "10,11,12,13",
       u"Server returned string value to represent an relation which should be Int32 or Int64!",
       u"Error: Server returned string value to represent an relation which should be Int32 or Int64!"},
      {"fewer-rows", "10,11,12,13", nullptr, u"received 4 instances of entity '"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.anomaly);
    // A local subclass exposes the fixture's protected helpers. It needs a TestBody of its own,
    // and TearDown is called by hand at the end, since gtest does not run this object.
    struct Fixture : QueryObjects {
      using QueryObjects::Ids;
      using QueryObjects::List;
      using QueryObjects::log_;
      using QueryObjects::Logged;
      using QueryObjects::Start;
      using QueryObjects::TearDown;
      void TestBody() override {}
    } f;
    // A fatal failure here ends the whole test, not just this case.
    ASSERT_NO_FATAL_FAILURE(f.Start(u"", {"--anomaly", c.anomaly}));
    for (bool extended : {false, true}) {
      f.log_.Clear();
      auto found = f.List(extended, nullptr);
      EXPECT_EQ(c.ids, f.Ids(found)) << extended;
      const char16_t *line = extended ? c.extendedLine : c.normalLine;
      if (line) {
        EXPECT_TRUE(f.Logged(line)) << extended;
      }
      // A reference the server sends as a string is skipped, leaving that run's Project cache
      // empty.
      if (std::string(c.anomaly) == "string-reference") {
        EXPECT_EQ(0, static_cast<TestInstance *>(found[0])->Cached(u"Project")->Count());
      }
    }
    f.TearDown();
  }
}

}  // namespace
