// The bulk pre-load of a submatrix's local columns: grouping by data type
// from what the columns' caches hold, the queries the server receives per
// group, failures that do not stop the other groups, and the checks of a
// value-matrix read (names without case, the transport bound).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/query/Zelt5PreloadCache.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/query/tests/query_support.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::kelp::StringBase;

std::u16string PreloadCacheW(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class PreloadCache : public ::testing::Test {
 protected:
  // Teardown runs in reverse order of building. The key map goes first because it was built over
  // `*cache_`. The model cache goes next because it was given `connection_`. The connection is
  // released last, and only if `Start` got far enough to create it.
  void TearDown() override {
    keys_.reset();
    delete cache_;
    if (connection_) connection_->Release();
  }

  // Prepares the fixture that every `TEST_F` here needs. The `ASSERT_*` checks inside a void
  // helper only return from `Start`, so callers wrap it in `ASSERT_NO_FATAL_FAILURE` to end the
  // test too. Extra server arguments are appended after the model and rows fixtures.
  void Start(std::vector<std::string> extra = {}) {
    zelt5_test::BindTestAllocator();
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/preload.model", "--rows",
                                     odsserver::FixtureDir() + "/preload.rows"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<odsserver::ServerProcess>(dir_.path(), args);
    ASSERT_TRUE(server_->Ok()) << server_->Output();
    // The connection parameters are parsed from a `<corba>` element holding the spawned server's
    // object reference, so every call below goes to that server.
    Zelt5::ParseParameters(parameters_, u"<corba>" + PreloadCacheW(server_->Ior()) + u"</corba>");
    connection_ = Zelt5::CreateConnection(parameters_, log_.log());
    // The model cache is created before `LoadModel`, which fills `model_` through it. Entities and
    // attributes can only be looked up afterwards.
    cache_ = new Zelt5::ModelCache(connection_, &model_, &parameters_, log_.log());
    Zelt5::LoadModel(parameters_, *cache_, log_.log());
    column_ = model_.FindEntity(StringBase(u"Column"));
    channel_ = model_.FindEntity(StringBase(u"Channel"));
    matrix_ = model_.FindEntity(StringBase(u"Matrix"));
    ASSERT_TRUE(column_ && channel_ && matrix_);
    rawType_ = column_->FindAttribute(StringBase(u"raw_datatype"));
    quantity_ = column_->FindAttribute(StringBase(u"measurement_quantity"));
    quantityType_ = channel_->FindAttribute(StringBase(u"datatype"));
    localColumns_ = matrix_->FindAttribute(StringBase(u"local_columns"));
    ASSERT_TRUE(rawType_ && quantity_ && quantityType_ && localColumns_);
    // The key map is created last. Tests that loop over cases rebuild it to get instances with
    // empty value caches.
    keys_ = std::make_unique<Zelt5::InstanceKeyMap>(parameters_, *cache_, log_.log());
  }

  // Only the low part of the id is set. `GetOrCreate` returns the same instance for the same
  // entity and id within one key map, so a later call with those arguments reaches an object
  // already cached.
  Zelt5::PluginInstanceImp *Instance(DataCache::IEntityDa *entity, uint32_t id) {
    Zelt5::InstanceId iid;
    iid.low = id;
    return keys_->GetOrCreate(entity, iid);
  }
  template <class T>
  void Store(Zelt5::PluginInstanceImp *instance, DataCache::IAttributeDa *attribute, T value) {
    DataCache::ToValueContainerDa values;
    values = value;
    instance->GetValueCache().StoreCopy(attribute, values);
  }
  // A local column with its raw data type cached (a name, a number, or
  // nothing), and a quantity (0 for none) whose datatype is cached.
  Zelt5::PluginInstanceImp *Column(uint32_t id, const char16_t *rawName, int32_t rawNumber, uint32_t quantity,
                                   int32_t quantityType) {
    // A zero `rawNumber`, a zero `quantity` and a zero `quantityType` each mean "store nothing",
    // so zero cannot serve as a real value here. A null `rawName` stores no name.
    Zelt5::PluginInstanceImp *column = Instance(column_, id);
    if (rawName) Store(column, rawType_, rawName);
    if (rawNumber) Store(column, rawType_, rawNumber);
    if (quantity) {
      Zelt5::PluginInstanceImp *q = Instance(channel_, quantity);
      if (quantityType) Store(q, quantityType_, quantityType);
      // The quantity relation is cached as the quantity instance itself, cast to the interface the
      // value container accepts.
      Store(column, quantity_, static_cast<DataCache::IPluginInstanceDa *>(q));
    }
    return column;
  }

  // `rfind(prefix, 0) == 0` is a prefix test. The record covers the whole server run, so callers
  // compare against a count taken before the call under test.
  std::vector<std::string> QueryCalls() const {
    std::vector<std::string> calls;
    for (const std::string &line : server_->RecordLines()) {
      if (line.rfind("ApplElemAccess::getInstances", 0) == 0) calls.push_back(line);
    }
    return calls;
  }
  // Each match is returned from the matched text onward, so whatever precedes it on the log line
  // does not matter. A line counts once even if the text appears twice in it.
  std::vector<std::u16string> LinesWith(const std::u16string &part) const {
    std::vector<std::u16string> found;
    for (const std::u16string &line : log_.lines) {
      if (line.find(part) != std::u16string::npos) found.push_back(line.substr(line.find(part)));
    }
    return found;
  }

  // Declared first, so it is destroyed last, after `server_` and everything else that may use
  // files in it.
  suite_testing::TempDir dir_;
  zelt5_test::CapturedLog log_;
  suite_testing::kdshost::HostModel model_;
  Zelt5::PluginParameters parameters_;
  Zelt5::IConnect *connection_ = nullptr;
  Zelt5::ModelCache *cache_ = nullptr;
  std::unique_ptr<odsserver::ServerProcess> server_;
  std::unique_ptr<Zelt5::InstanceKeyMap> keys_;
  DataCache::IEntityDa *column_ = nullptr, *channel_ = nullptr, *matrix_ = nullptr;
  DataCache::IAttributeDa *rawType_ = nullptr, *quantity_ = nullptr, *quantityType_ = nullptr,
                          *localColumns_ = nullptr;
};

// Joins the set in its ascending order with commas, for example {7, 3} gives "3,7".
std::string Text(const std::set<int32_t> &types) {
  std::string text;
  for (int32_t t : types) text += (text.empty() ? "" : ",") + std::to_string(t);
  return text;
}
// Writes each group as "type:id,id" and separates groups with a space. For example, {2: [17], 7:
// [11, 12]} gives "2:17 7:11,12".
std::string Text(const std::map<int32_t, std::vector<int64_t>> &groups) {
  std::string text;
  for (const auto &[type, ids] : groups) {
    text += (text.empty() ? "" : " ") + std::to_string(type) + ":";
    for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + std::to_string(ids[i]);
  }
  return text;
}

// Which columns join which group, from the raw type (name or number) first
// and the quantity's datatype second; columns with neither stay out.
TEST_F(PreloadCache, GroupsLocalColumnsByCachedDataType) {
  // Traced through the array: 11 (name DT_DOUBLE) and 12 (number 7) form group 7, and 13 joins
  // group 3 by its own raw type despite quantity type 6. Column 14 joins group 6 by its quantity,
  // while 15, 16 and 18 stay out, and 17 joins group 2.
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IPluginInstanceDa *ids[] = {
      Column(11, u"DT_DOUBLE", 0, 0, 0),   // name
      Column(12, nullptr, 7, 0, 0),        // the same type by number
      nullptr,                             // filled below
      Column(13, nullptr, 3, 101, 6),      // own raw type wins over the quantity's
      Column(14, nullptr, 0, 102, 6),      // quantity only
      Column(15, nullptr, 0, 103, 0),      // quantity without a cached datatype
      Column(16, nullptr, 0, 0, 0),        // nothing cached
      Column(17, u"no type", 0, 104, 2),   // unknown name: the quantity decides
  };
  // A quantity relation cached as a null identifier: the column stays out.
  Store(Instance(column_, 18), quantity_, static_cast<DataCache::IPluginInstanceDa *>(nullptr));
  // Column 18 is cached with a null quantity first and only then put into slot 2. `Instance`
  // returns that same object for id 18.
  ids[2] = Instance(column_, 18);
  const Zelt5::LocalColumnGroups groups =
      Zelt5::GroupLocalColumns(rawType_, quantity_, quantityType_, uint32_t(std::size(ids)), ids);
  EXPECT_EQ("3,7", Text(groups.rawTypes));
  EXPECT_EQ("2,6", Text(groups.quantityTypes));
  EXPECT_EQ("2:17 3:13 6:14 7:11,12", Text(groups.groups));

  // Without the quantity's datatype attribute only raw types count.
  EXPECT_EQ("3:13 7:11,12", Text(Zelt5::GroupLocalColumns(rawType_, quantity_, nullptr, 8, ids).groups));
  // Null identifiers are skipped.
  DataCache::IPluginInstanceDa *sparse[] = {nullptr, ids[1], nullptr};
  // Only the middle entry is real, so the result holds column 12 alone in group 7.
  EXPECT_EQ("7:12", Text(Zelt5::GroupLocalColumns(rawType_, quantity_, quantityType_, 3, sparse).groups));

  // An identifier of another kind of object is refused with 16.
  zelt5_test::TestInstance stranger(column_, 99);
  DataCache::IPluginInstanceDa *bad[] = {ids[0], &stranger};
  try {
    Zelt5::GroupLocalColumns(rawType_, quantity_, quantityType_, 2, bad);
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eIllegalInstanceDa, code);
  }
}

// One query per group in ascending data type, as the three ways ask it.
// The test server refuses sequence columns in queries: every refusal is
// logged and the next group's query still goes out.
TEST_F(PreloadCache, OneQueryPerDataTypeAndFailuresDoNotStopTheOthers) {
  // With columns 21 (DT_FLOAT), 22 (raw 3), 23 (DT_DOUBLE) and 24 (quantity type 6), the id-set
  // way asks groups 3, 6 and 7 in that order. The raw-types way sends two queries, for 3 and 7.
  // The quantity way, given only column 24, sends one query joined through `measurement_quantity`.
  ASSERT_NO_FATAL_FAILURE(Start());
  Zelt5::PluginInstanceImp *matrix = Instance(matrix_, 40);
  struct Case {
    const char *name;
    bool withRawTypes;
    bool byIdSets;
    std::vector<std::string> conditions;  // in the order of the queries
    std::vector<std::u16string> lines;
  } cases[] = {
      {"id sets", true, true,
       {"cond=[5.Id INSET [21,22]L]", "cond=[5.Id INSET [24]L]", "cond=[5.Id INSET [23]L]"},
       {u"do id inset query for datatype \"DT_FLOAT\" with 2 localcolumns",
        u"do id inset query for datatype \"DT_LONG\" with 1 localcolumns",
        u"do id inset query for datatype \"DT_DOUBLE\" with 1 localcolumns"}},
      {"raw types", true, false,
       {"AND 5.raw_datatype EQ enum 3] join=[]", "AND 5.raw_datatype EQ enum 7] join=[]"},
       {u"do raw_datatype query with lc raw_datatype \"DT_FLOAT\"",
        u"do raw_datatype query with lc raw_datatype \"DT_DOUBLE\""}},
      {"quantity types", false, false,
       {"AND 3.datatype EQ enum 6] join=[5>3 measurement_quantity]"},
       {u"do raw_datatype query with mq datatype \"DT_LONG\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Replacing the key map destroys the instances of the previous case, including the matrix
    // fetched earlier. The matrix is therefore fetched again from the new map.
    keys_ = std::make_unique<Zelt5::InstanceKeyMap>(parameters_, *cache_, log_.log());
    matrix = Instance(matrix_, 40);
    std::vector<DataCache::IPluginInstanceDa *> ids;
    if (c.withRawTypes) {
      ids = {Column(21, u"DT_FLOAT", 0, 0, 0), Column(22, nullptr, 3, 0, 0), Column(23, u"DT_DOUBLE", 0, 0, 0)};
    }
    ids.push_back(Column(24, nullptr, 0, 105, 6));  // only by its quantity
    const uint32_t count = uint32_t(ids.size());
    // The server record keeps every earlier case's calls, so only the calls past this count belong
    // to the current case.
    const size_t before = QueryCalls().size();
    log_.lines.clear();
    Zelt5::CacheBulkByQuery(parameters_, *cache_, *keys_, matrix, localColumns_, &count, ids.data(), &c.byIdSets,
                            log_.log());
    const std::vector<std::string> calls = QueryCalls();
    // The exact count matters: one `getInstances` call per listed condition, no more.
    ASSERT_EQ(before + c.conditions.size(), calls.size());
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      const std::string &call = calls[before + i];
      EXPECT_NE(std::string::npos, call.find(c.conditions[i])) << call;
      // Every query, in every way, selects the same four attributes.
      EXPECT_NE(std::string::npos, call.find("anu=[5.Id,5.values,5.generation_parameters,5.flags]")) << call;
      if (!c.byIdSets) {
        // Only the queries built from data types are limited to submatrix 40. The id-set queries
        // name their columns directly.
        EXPECT_NE(std::string::npos, call.find("cond=[5.submatrix EQ 40L AND")) << call;
      }
    }
    for (const std::u16string &line : c.lines) EXPECT_EQ(1u, LinesWith(line).size());
    // The test server refuses each of these queries, so the number of exception lines must equal
    // the number of queries. That proves no refusal stopped the next group.
    EXPECT_EQ(c.conditions.size(), LinesWith(u"Exception: ").size()) << "each refusal logged once";
  }

  // Without the extended query, or without columns: no line and no query.
  const uint32_t one = 1;
  DataCache::IPluginInstanceDa *only[] = {Column(25, u"DT_FLOAT", 0, 0, 0)};
  const bool yes = true;
  const size_t before = QueryCalls().size();
  log_.lines.clear();
  // Browse mode 1 alone must suppress the query. The mode is set back to 3 before the second call,
  // so there only the zero count stops it.
  parameters_.browseMode = 1;
  Zelt5::CacheBulkByQuery(parameters_, *cache_, *keys_, matrix, localColumns_, &one, only, &yes, log_.log());
  parameters_.browseMode = 3;
  const uint32_t none = 0;
  Zelt5::CacheBulkByQuery(parameters_, *cache_, *keys_, matrix, localColumns_, &none, only, &yes, log_.log());
  EXPECT_EQ(before, QueryCalls().size());
  EXPECT_TRUE(LinesWith(u"Cache Bulk").empty());
}

namespace ods = org::asam::ods;

// Builds one value-matrix column of doubles with its own flag sequence. The flag sequence's length
// is independent of the number of values.
ods::NameValueSeqUnit DoubleColumn(const char *name, std::vector<double> values, std::vector<CORBA::Short> flags) {
  ods::NameValueSeqUnit column;
  column.valName = CORBA::string_dup(name);
  // In the CORBA C++ mapping this constructor only reserves room. The `length` call that follows
  // is what makes the elements exist before they are written.
  ods::S_DOUBLE seq(CORBA::ULong(values.size()));
  seq.length(CORBA::ULong(values.size()));
  for (size_t i = 0; i < values.size(); ++i) seq[CORBA::ULong(i)] = values[i];
  column.value.u.doubleVal(seq);
  column.value.flag.length(CORBA::ULong(flags.size()));
  for (size_t i = 0; i < flags.size(); ++i) column.value.flag[CORBA::ULong(i)] = flags[i];
  return column;
}

// A value-matrix answer goes into the caches of the local columns of its
// names, found without regard to case; the calculated mode makes every
// column explicit, the storage mode keeps what the server has.
TEST_F(PreloadCache, ValueMatrixColumnsIntoTheLocalColumns) {
  // Speed and time get sequence representation 10 and three generation parameters. Those are what
  // the calculated mode is expected to clear and the storage mode to keep.
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IAttributeDa *name = column_->FindAttribute(StringBase(u"name"));
  Zelt5::LocalColumnBulkAttributes attributes;
  attributes.values = column_->FindAttribute(StringBase(u"values"));
  attributes.flags = column_->FindAttribute(StringBase(u"flags"));
  attributes.sequenceRepresentation = column_->FindAttribute(StringBase(u"sequence_representation"));
  attributes.generationParameters = column_->FindAttribute(StringBase(u"generation_parameters"));
  ASSERT_TRUE(name && attributes.values && attributes.flags && attributes.sequenceRepresentation &&
              attributes.generationParameters);

  for (bool calculated : {true, false}) {
    SCOPED_TRACE(calculated ? "calculated" : "storage");
    keys_ = std::make_unique<Zelt5::InstanceKeyMap>(parameters_, *cache_, log_.log());
    Zelt5::PluginInstanceImp *speed = Instance(column_, 31);
    Zelt5::PluginInstanceImp *time = Instance(column_, 32);
    Zelt5::PluginInstanceImp *unnamed = Instance(column_, 33);
    Store(speed, name, u"Speed");
    Store(time, name, u"time");
    for (auto *c : {speed, time}) {
      Store(c, attributes.sequenceRepresentation, int32_t(10));
      double parameters[] = {1.0, 2.0, 0.5};
      DataCache::ToValueContainerDa gp;
      gp.Assign(3, parameters);
      c->GetValueCache().StoreCopy(attributes.generationParameters, gp);
    }
    zelt5_test::TestInstance stranger(column_, 99);
    // The null entry, the stranger and the unnamed column 33 give no name. That leaves two
    // entries, yet mapping still reports success.
    DataCache::IPluginInstanceDa *ids[] = {speed, nullptr, &stranger, unnamed, time};
    Zelt5::LocalColumnNames names;
    ASSERT_TRUE(Zelt5::MapLocalColumnNames(name, 5, ids, names, log_.log()));
    EXPECT_EQ(2u, names.Size());

    ods::NameValueSeqUnitSequence answer;
    answer.length(3);
    // "SPEED" must reach the column named "Speed". The flag 0 in its middle position is what keeps
    // the raw flags in the cache.
    answer[0] = DoubleColumn("SPEED", {1.5, 2.5, 3.5}, {15, 0, 15});
    // A name that no local column has is logged once and skipped, while the other two columns are
    // still stored.
    answer[1] = DoubleColumn("Altitude", {9}, {15});
    answer[2] = DoubleColumn("time", {0, 1, 2}, {15, 15, 15});
    log_.lines.clear();
    Zelt5::StoreValueMatrixColumns(answer, names, attributes, calculated, log_.log());
    EXPECT_EQ(1u, LinesWith(u"Value Matrix returned a name ('Altitude') that could not be found in our localcolumns!").size());

    Zelt5::ValueCache &s = speed->GetValueCache();
    DataCache::ToValueContainerDa &values = s.Get(attributes.values);
    ASSERT_EQ(3, values.Count());
    EXPECT_DOUBLE_EQ(2.5, values.GetDouble(1));
    DataCache::ToValueContainerDa &flags = s.Get(attributes.flags);
    ASSERT_EQ(3, flags.Count()) << "one flag invalid: the raw flags are kept";
    EXPECT_EQ(0, flags.GetShort(1));
    EXPECT_EQ(3, time->GetValueCache().Get(attributes.values).Count());
    // Column 33 had no name, so it gets no values, and it may have no value cache at all.
    EXPECT_FALSE(unnamed->HasValueCache() && unnamed->GetValueCache().Contains(attributes.values));
    for (auto *c : {speed, time}) {
      Zelt5::ValueCache &cached = c->GetValueCache();
      // Calculated mode rewrites the representation to 0 and drops the generation parameters, as
      // shown by a count of 0 instead of 3. Storage mode leaves 10 and 3.
      EXPECT_EQ(calculated ? 0 : 10, cached.Get(attributes.sequenceRepresentation).GetLong(0));
      EXPECT_EQ(calculated ? 0 : 3, cached.Get(attributes.generationParameters).Count());
    }
  }
}

// Names that differ only in case stop a value-matrix read before any
// server call; an empty or headless column list ends at once; a server
// refusal is logged and leaves the caches as they were.
TEST_F(PreloadCache, ValueMatrixReadEndsSafely) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IAttributeDa *name = column_->FindAttribute(StringBase(u"name"));
  DataCache::IAttributeDa *values = column_->FindAttribute(StringBase(u"values"));
  Zelt5::PluginInstanceImp *matrix = Instance(matrix_, 40);
  Zelt5::PluginInstanceImp *speed = Instance(column_, 41);
  Zelt5::PluginInstanceImp *loud = Instance(column_, 42);
  Store(speed, name, u"Speed");
  Store(loud, name, u"SPEED");
  // Counts every `getValueMatrix` line since the server started, adding each `bool` as 0 or 1. A
  // total of 1 later therefore proves the earlier calls made none.
  auto calls = [&] {
    size_t n = 0;
    for (const std::string &line : server_->RecordLines()) n += line.find("getValueMatrix") != std::string::npos;
    return n;
  };

  DataCache::IPluginInstanceDa *twins[] = {speed, loud};
  const uint32_t two = 2, none = 0;
  // "Speed" and "SPEED" clash without case, so the read ends after one log line and before any
  // server call.
  Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, &two, twins, log_.log());
  EXPECT_EQ(1u, LinesWith(u"Names of local columns not unique. Unable to use ValueMatrix to retrieve values!").size());
  EXPECT_EQ(0u, calls());

  log_.lines.clear();
  DataCache::IPluginInstanceDa *headless[] = {nullptr, speed};
  // A null first entry, a zero count, a null count pointer and a null id array each end the call
  // with no log line and no server call.
  Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, &two, headless, log_.log());
  Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, &none, twins, log_.log());
  Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, nullptr, twins, log_.log());
  Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, &two, nullptr, log_.log());
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_EQ(0u, calls());

  // The test server has no value matrices: the refusal is logged, nothing stored.
  const uint32_t one = 1;
  DataCache::IPluginInstanceDa *single[] = {speed};
  // A single unique name passes the checks, so exactly one `getValueMatrix` call goes out. Its
  // refusal is logged once and no values are cached.
  Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, &one, single, log_.log());
  EXPECT_EQ(1u, calls());
  EXPECT_EQ(1u, LinesWith(u"Exception: ").size());
  EXPECT_FALSE(speed->GetValueCache().Contains(values));
}

// The local columns of each quantity, gathered over two submatrices: a
// shared quantity gets the columns of both in the order met; a quantity
// cached empty is skipped, one not cached at all stops the gathering.
TEST_F(PreloadCache, QuantitiesGetTheirLocalColumnsFromTheSubmatrices) {
  // Columns 51 to 54 point to q2, q1, q1 and q2. Quantity q1 collects 52 then 53, and q2 collects
  // 51 then 54, in the order the two `Add` calls meet them.
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IAttributeDa *columnsOfQuantity = channel_->FindAttribute(StringBase(u"local_columns"));
  ASSERT_TRUE(columnsOfQuantity);
  Zelt5::PluginInstanceImp *q1 = Instance(channel_, 201);
  Zelt5::PluginInstanceImp *q2 = Instance(channel_, 202);
  auto column = [&](uint32_t id, Zelt5::PluginInstanceImp *q) {
    Zelt5::PluginInstanceImp *c = Instance(column_, id);
    Store(c, quantity_, static_cast<DataCache::IPluginInstanceDa *>(q));
    return c;
  };
  Zelt5::PluginInstanceImp *empty = Instance(column_, 55);
  // An instance-typed container with zero entries and no data stands for "cached but empty". This
  // is what `Add` logs as "not set" and skips while still returning true.
  DataCache::ToValueContainerDa nothing(DataCache::eInstanceDa, 0, static_cast<const void *>(nullptr));
  empty->GetValueCache().StoreCopy(quantity_, nothing);
  DataCache::IPluginInstanceDa *first[] = {column(51, q2), nullptr, column(52, q1), empty};
  DataCache::IPluginInstanceDa *second[] = {column(53, q1), column(54, q2)};
  // What the quantity held before is replaced.
  DataCache::IPluginInstanceDa *stale[] = {Instance(column_, 59)};
  DataCache::ToValueContainerDa old;
  old.Assign(1, stale);
  q1->GetValueCache().StoreCopy(columnsOfQuantity, old);

  Zelt5::QuantityLocalColumns gathered;
  EXPECT_TRUE(gathered.Add(quantity_, 4, first, log_.log()));
  EXPECT_TRUE(gathered.Add(quantity_, 2, second, log_.log()));
  EXPECT_EQ(1u, LinesWith(u"Cache Meta: Unable to determine mq from lc because it is not set.").size());
  EXPECT_EQ(2u, gathered.Size());
  gathered.Store(columnsOfQuantity);
  auto ids = [&](Zelt5::PluginInstanceImp *q) {
    std::string text;
    const DataCache::ToValueContainerDa &list = q->GetValueCache().Get(columnsOfQuantity);
    for (int i = 0; i < list.Count(); ++i) {
      text += (i ? "," : "") + std::to_string(static_cast<Zelt5::PluginInstanceImp *>(list.GetId(i))->GetServerId());
    }
    return text;
  };
  EXPECT_EQ("52,53", ids(q1));
  EXPECT_EQ("51,54", ids(q2));

  Zelt5::QuantityLocalColumns stopped;
  // Column 57 has no quantity cached at all. That makes `Add` return false and log "not cached",
  // unlike the empty case above.
  DataCache::IPluginInstanceDa *unknown[] = {column(56, q1), Instance(column_, 57), column(58, q2)};
  EXPECT_FALSE(stopped.Add(quantity_, 3, unknown, log_.log()));
  EXPECT_EQ(1u, LinesWith(u"Cache Meta: Unable to determine mq from lc because it is not cached.").size());
}

// The "cachemeasurement" mode picks the strategy; the call record shows
// which one went to the server.
TEST_F(PreloadCache, TheModeChoosesTheStrategy) {
  // Column 61 has raw type DT_DOUBLE and a name. So each mode that reaches the server has a query
  // to build, and mode 3 has a name for its value matrix.
  ASSERT_NO_FATAL_FAILURE(Start());
  Zelt5::PluginInstanceImp *matrix = Instance(matrix_, 40);
  DataCache::IAttributeDa *name = column_->FindAttribute(StringBase(u"name"));
  Zelt5::PluginInstanceImp *speed = Column(61, u"DT_DOUBLE", 0, 0, 0);
  Store(speed, name, u"Speed");
  DataCache::IPluginInstanceDa *ids[] = {speed};
  const uint32_t one = 1;
  struct Case {
    int32_t mode;
    const char *call;  // null: no server call
  } cases[] = {
      {0, nullptr},
      {1, nullptr},
      {2, "cond=[5.Id INSET [61]L]"},
      {3, "ApplElemAccess::getValueMatrix"},
      {4, "AND 5.raw_datatype EQ enum 7]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // Only calls recorded after this count belong to the current mode. The `ApplElemAccess::`
    // prefix keeps the value matrix's own calls out of the list.
    const size_t before = server_->RecordLines().size();
    parameters_.cacheMeasurement = Zelt5::CacheMeasurementMode(c.mode);
    Zelt5::CacheLocalColumnBulk(parameters_, *cache_, *keys_, matrix, localColumns_, &one, ids, log_.log());
    const std::vector<std::string> lines = server_->RecordLines();
    std::vector<std::string> calls;
    for (size_t i = before; i < lines.size(); ++i) {
      if (lines[i].rfind("ApplElemAccess::", 0) == 0) calls.push_back(lines[i]);
    }
    if (!c.call) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].find(c.call)) << calls[0];
  }
}

// A submatrix's pre-load: it needs the local columns cached on the
// submatrix, stops at the first column that already holds values, and a
// status code raised while caching is logged without ending the call.
TEST_F(PreloadCache, SubmatrixPreload) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // All cases go through the query way, so a plain preload shows up as `getInstances` calls.
  parameters_.cacheMeasurement = Zelt5::kCacheMeasurementByQuery;
  DataCache::IAttributeDa *values = column_->FindAttribute(StringBase(u"values"));
  DataCache::IEntityDa *run = model_.FindEntity(StringBase(u"Run"));
  ASSERT_TRUE(values && run);
  // A stranger of the channel entity, used as a column's quantity, is what makes caching fail in
  // setup 3.
  zelt5_test::TestInstance stranger(channel_, 99);
  struct Case {
    const char *name;
    int setup;  // 0 none cached, 1 plain, 2 one column holds values, 3 a failing column, 4 not a submatrix
    const char16_t *line;
    bool queried;
  } cases[] = {
      {"columns not cached", 0, u"CacheSubmatrix: Local columns of submatrix should be cached by main pre load event.",
       false},
      {"cached", 1, u"') cached.", true},
      {"already cached", 2, u"') is already cached. We assume it is already cached.", false},
      {"failure while caching", 3, u"Exception: ", false},
      {"no local columns", 4, u"CacheSubmatrix: Local columns has no values attribute.", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    keys_ = std::make_unique<Zelt5::InstanceKeyMap>(parameters_, *cache_, log_.log());
    // Setup 4 uses id 70 of the `Run` entity, which is not a submatrix. The preload must report
    // the missing values attribute.
    Zelt5::PluginInstanceImp *matrix = Instance(c.setup == 4 ? run : matrix_, 70);
    std::vector<DataCache::IPluginInstanceDa *> columns = {Column(71, u"DT_FLOAT", 0, 0, 0), nullptr,
                                                           Column(72, u"DT_DOUBLE", 0, 0, 0)};
    // `Instance` returns the same column 72 created in the list above. Giving it values makes the
    // preload find a column that is already cached.
    if (c.setup == 2) Store(Instance(column_, 72), values, 1.5);
    if (c.setup == 3) {
      Zelt5::PluginInstanceImp *bad = Instance(column_, 73);
      Store(bad, quantity_, static_cast<DataCache::IPluginInstanceDa *>(&stranger));
      columns.push_back(bad);
    }
    // The list with its null entry is cached on the submatrix only in setups 1 to 3. Setups 0 and
    // 4 have nothing cached there.
    if (c.setup != 0 && c.setup != 4) {
      DataCache::ToValueContainerDa list;
      list.Assign(int(columns.size()), columns.data());
      matrix->GetValueCache().StoreCopy(localColumns_, list);
    }
    const size_t before = QueryCalls().size();
    log_.lines.clear();
    // Every setup returns 0. A logged refusal, a missing list or an already cached column does not
    // change the result.
    EXPECT_EQ(0, Zelt5::CacheSubmatrix(parameters_, *cache_, *keys_, matrix, log_.log()));
    EXPECT_EQ(1u, LinesWith(c.line).size());
    // The plain setup sends two queries, one for the DT_FLOAT column and one for the DT_DOUBLE
    // column. Every other setup sends none.
    EXPECT_EQ(c.queried ? 2u : 0u, QueryCalls().size() - before);
    // Both the plain and the failing setup log exactly one "cached." line, even though the failing
    // one sent no query.
    EXPECT_EQ(c.setup == 1 || c.setup == 3 ? 1u : 0u, LinesWith(u"') cached.").size());
  }
}

// A measurement's meta pre-load through the data object: its quantities
// come from the server, the rest from the caches; the quantities get the
// local columns of all submatrices, a second call stops at once, a column
// whose quantity is not cached ends with 65 and stores no lists.
TEST_F(PreloadCache, MeasurementMetaPreload) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DataCache::IEntityDa *run = model_.FindEntity(StringBase(u"Run"));
  ASSERT_TRUE(run);
  DataCache::IAttributeDa *submatrices = run->FindAttribute(StringBase(u"submatrices"));
  DataCache::IAttributeDa *quantities = run->FindAttribute(StringBase(u"measurement_quantities"));
  DataCache::IAttributeDa *columnsOfQuantity = channel_->FindAttribute(StringBase(u"local_columns"));
  ASSERT_TRUE(submatrices && quantities && columnsOfQuantity);
  // Stores a list of instances under an attribute. A one-item list also serves as a column's
  // single quantity relation.
  auto list = [](Zelt5::PluginInstanceImp *owner, DataCache::IAttributeDa *attribute,
                 std::vector<Zelt5::PluginInstanceImp *> items) {
    std::vector<DataCache::IPluginInstanceDa *> ids(items.begin(), items.end());
    DataCache::ToValueContainerDa values;
    values.Assign(int(ids.size()), ids.data());
    owner->GetValueCache().StoreCopy(attribute, values);
  };
  // Returns "-" when no list is cached, so "no list" and an empty list cannot be confused.
  auto ids = [&](Zelt5::PluginInstanceImp *q) {
    if (!q->HasValueCache() || !q->GetValueCache().Contains(columnsOfQuantity)) return std::string("-");
    std::string text;
    const DataCache::ToValueContainerDa &columns = q->GetValueCache().Get(columnsOfQuantity);
    for (int i = 0; i < columns.Count(); ++i) {
      text += (i ? "," : "") + std::to_string(static_cast<Zelt5::PluginInstanceImp *>(columns.GetId(i))->GetServerId());
    }
    return text;
  };

  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "complete" : "a quantity not cached");
    // Each pass makes a new data object. Instances are built through its key map, not `keys_`,
    // because `CacheMeasurement` receives that data object.
    Zelt5::ToWorkarounds data(cache_, &parameters_, &log_.log(), Zelt5::PluginInstanceQueries());
    Zelt5::InstanceKeyMap &keys = data.Instances();
    auto instance = [&](DataCache::IEntityDa *entity, uint32_t id) {
      Zelt5::InstanceId iid;
      iid.low = id;
      return keys.GetOrCreate(entity, iid);
    };
    Zelt5::PluginInstanceImp *measurement = instance(run, 1);
    Zelt5::PluginInstanceImp *q1 = instance(channel_, 11), *q2 = instance(channel_, 12);
    Zelt5::PluginInstanceImp *s1 = instance(matrix_, 21), *s2 = instance(matrix_, 22);
    Zelt5::PluginInstanceImp *c1 = instance(column_, 31), *c2 = instance(column_, 32), *c3 = instance(column_, 33);
    list(measurement, submatrices, {s1, s2});
    list(s1, localColumns_, {c1, c2});
    list(s2, localColumns_, {c3});
    list(c1, quantity_, {q1});
    list(c2, quantity_, {q2});
    // In the incomplete pass, column 33 has no quantity cached. `CacheMeasurement` then returns
    // 65, and neither quantity gets a list.
    if (complete) list(c3, quantity_, {q1});

    const size_t calls = server_->RecordLines().size();
    log_.lines.clear();
    parameters_.cacheMeasurement = Zelt5::kCacheMeasurementMetaOnly;
    EXPECT_EQ(complete ? 0 : 65, Zelt5::CacheMeasurement(data, parameters_, *cache_, measurement, true, log_.log()));
    EXPECT_EQ(complete ? "31,33" : "-", ids(q1));
    EXPECT_EQ(complete ? "32" : "-", ids(q2));
    EXPECT_EQ(1u, LinesWith(u"Cache Meta: Retrieved 2 submatrices to cache.").size());
    // The complete pass logs this once per submatrix, twice. The incomplete pass logs it only once
    // before stopping.
    EXPECT_EQ(complete ? 2u : 1u, LinesWith(u"Cache Meta: Now we cache bulk data.").size());
    EXPECT_EQ(complete ? 0u : 1u,
              LinesWith(u"Cache Meta: Unable to determine mq from lc because it is not cached.").size());
    size_t reads = 0;
    const std::vector<std::string> lines = server_->RecordLines();
    for (size_t i = calls; i < lines.size(); ++i) reads += lines[i].rfind("ApplElemAccess::getInstances", 0) == 0;
    // Counting `getInstances` lines after the snapshot shows one read, the quantities. Submatrices
    // and columns came from the caches filled above.
    EXPECT_EQ(1u, reads) << "only the quantities came from the server";
    EXPECT_TRUE(measurement->GetValueCache().Contains(quantities));
    if (!complete) continue;

    log_.lines.clear();
    // The quantities are now cached on the measurement, so the second call stops at once. It adds
    // nothing to the server record.
    EXPECT_EQ(0, Zelt5::CacheMeasurement(data, parameters_, *cache_, measurement, true, log_.log()));
    EXPECT_EQ(1u, LinesWith(u"Cache Meta: Measurement quantities are already in the Measurement cache. So we stop here.")
                      .size());
    EXPECT_TRUE(LinesWith(u"Cache Meta: Retrieved").empty());
    EXPECT_EQ(lines.size(), server_->RecordLines().size());

    log_.lines.clear();
    parameters_.cacheMeasurement = Zelt5::kCacheMeasurementNo;
    EXPECT_EQ(0, Zelt5::CacheMeasurement(data, parameters_, *cache_, measurement, true, log_.log()));
    // With caching turned off, a real measurement gives 0 and a null one gives 34. Neither writes
    // a log line.
    EXPECT_EQ(34, Zelt5::CacheMeasurement(data, parameters_, *cache_, nullptr, true, log_.log()));
    EXPECT_TRUE(log_.lines.empty());
  }
}

// One value-matrix read of a whole submatrix against the server: the
// columns land in the local columns of their names (without case), the
// matrix is destroyed after the read; at the transport bound it is read,
// one byte below nothing is read; below API version 50200 the mode is not
// asked and the columns are explicit.
TEST_F(PreloadCache, ValueMatrixReadOfASubmatrix) {
  // Speed and time take names of different case from the server's columns, and speed caches
  // representation 2, which a read must reset to 0. The bound 120 equals 3 columns × 5 rows × 8
  // bytes, as in the log text, so 119 is one byte short.
  ASSERT_NO_FATAL_FAILURE(Start({"--files", odsserver::FixtureDir() + "/preload.content"}));
  DataCache::IAttributeDa *name = column_->FindAttribute(StringBase(u"name"));
  DataCache::IAttributeDa *values = column_->FindAttribute(StringBase(u"values"));
  DataCache::IAttributeDa *representation = column_->FindAttribute(StringBase(u"sequence_representation"));
  struct Case {
    const char *name;
    int64_t maxBytes;
    int32_t apiVersion;
    std::vector<std::string> calls;  // after getValueMatrix
  } cases[] = {
      {"at the bound", 120, 50200, {"getRowCount", "getColumns", "getMode", "getValue", "destroy"}},
      {"one byte below", 119, 50200, {"getRowCount", "getColumns"}},
      {"older server", 251658240, 50100, {"getRowCount", "getColumns", "getValue", "destroy"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    keys_ = std::make_unique<Zelt5::InstanceKeyMap>(parameters_, *cache_, log_.log());
    parameters_.maxTransportBytes = c.maxBytes;
    parameters_.serverApiVersion = c.apiVersion;
    Zelt5::PluginInstanceImp *matrix = Instance(matrix_, 40);
    Zelt5::PluginInstanceImp *speed = Instance(column_, 81);
    Zelt5::PluginInstanceImp *time = Instance(column_, 82);
    Store(speed, name, u"speed");
    Store(time, name, u"time");
    Store(speed, representation, int32_t(2));
    DataCache::IPluginInstanceDa *ids[] = {speed, time};
    const uint32_t two = 2;
    const size_t before = server_->RecordLines().size();
    log_.lines.clear();
    Zelt5::CacheBulkByValueMatrix(parameters_, *cache_, matrix, &two, ids, log_.log());

    const std::vector<std::string> lines = server_->RecordLines();
    std::vector<std::string> calls;
    bool opened = false;
    // Lines that start with "ValueMatrix[" are the matrix's own calls. The method name between
    // "::" and "(" is kept, and the earlier `getValueMatrix` line only marks that the matrix was
    // opened.
    for (size_t i = before; i < lines.size(); ++i) {
      if (lines[i].find("getValueMatrix") != std::string::npos) {
        opened = true;
      } else if (lines[i].rfind("ValueMatrix[", 0) == 0) {
        const size_t dot = lines[i].find("::");
        calls.push_back(lines[i].substr(dot + 2, lines[i].find('(') - dot - 2));
      }
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(c.calls, calls);
    // A completed read always ends in `destroy`. The case list alone decides whether values are
    // expected in the cache.
    const bool read = c.calls.back() == "destroy";
    EXPECT_EQ(read, speed->GetValueCache().Contains(values));
    if (!read) {
      EXPECT_EQ(1u, LinesWith(u"Potentially not sens full to retrieve all 3 columns with5 rows in one block from "
                              u"ValueMatrix").size());
      continue;
    }
    // The server's extra column has no local column of that name, so it is logged and skipped.
    EXPECT_EQ(1u, LinesWith(u"Value Matrix returned a name ('extra') that could not be found in our localcolumns!")
                      .size());
    const DataCache::ToValueContainerDa &s = speed->GetValueCache().Get(values);
    const DataCache::ToValueContainerDa &t = time->GetValueCache().Get(values);
    ASSERT_EQ(5, s.Count());
    ASSERT_EQ(5, t.Count());
    EXPECT_DOUBLE_EQ(4, s.GetDouble(4));
    EXPECT_DOUBLE_EQ(1000002, t.GetDouble(2));
    // Both read cases turn the stored representation 2 into 0. With API 50200 this follows the
    // mode asked from the server, and the older server is never asked.
    EXPECT_EQ(0, speed->GetValueCache().Get(representation).GetLong(0)) << "calculated values are explicit";
  }
}

// Value-matrix columns are found by name without regard to case; a second
// name that differs only in case is refused.
TEST(PreloadNames, ColumnNamesIgnoreCase) {
  Zelt5::LocalColumnNames names;
  // These pointers are only stored and compared, never dereferenced, so fixed addresses can stand
  // for columns.
  auto *speed = reinterpret_cast<Zelt5::PluginInstanceImp *>(uintptr_t(0x10));
  auto *time = reinterpret_cast<Zelt5::PluginInstanceImp *>(uintptr_t(0x20));
  EXPECT_TRUE(names.Add(StringBase(u"Speed"), speed));
  EXPECT_TRUE(names.Add(StringBase(u"time"), time));
  // "SPEED" clashes with "Speed" and is refused. The size stays at two and "speed" still finds the
  // first column.
  EXPECT_FALSE(names.Add(StringBase(u"SPEED"), time));
  EXPECT_EQ(speed, names.Find(StringBase(u"speed")));
  EXPECT_EQ(time, names.Find(StringBase(u"TIME")));
  // A prefix of a stored name is not a match.
  EXPECT_EQ(nullptr, names.Find(StringBase(u"Spee")));
  EXPECT_EQ(2u, names.Size());
}

// The transport bound: equal is read, one byte less refuses, and sizes whose
// product leaves 64 bits never wrap into a small number.
TEST(PreloadTransport, BoundOfOneRead) {
  // Each value counts 8 bytes. For example, 8 columns × 1,000,000 rows × 8 = 64,000,000, which
  // fits exactly, and a bound one byte lower fails.
  struct Case {
    uint64_t columns, rows;
    int64_t maxBytes;
    bool fits;
  } cases[] = {
      {8, 1000000, 64000000, true},
      {8, 1000000, 63999999, false},
      {1, 251658240 / 8, 251658240, true},
      {1, 251658240 / 8 + 1, 251658240, false},
      {0, 5, 0, true},
      {3, 0, 0, true},
      {1, 1, 7, false},
      {uint64_t(1) << 32, uint64_t(1) << 29, 251658240, false},  // product 2^64: wraps to 0 if multiplied
      {uint64_t(1) << 61, 1, INT64_MAX, false},
      {1, uint64_t(INT64_MAX) / 8, INT64_MAX, true},
      {1, 1, -1, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.fits, Zelt5::FitsTransport(c.columns, c.rows, c.maxBytes))
        << c.columns << " x " << c.rows << " against " << c.maxBytes;
  }
}

}  // namespace
