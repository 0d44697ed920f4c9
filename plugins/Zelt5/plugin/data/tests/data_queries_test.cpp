// The data object's listings, counts and result columns in the query browse
// modes go through the queries it is handed. This program links the data
// library without the query library, so it also holds the libraries' order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/data/Zelt5InstanceQueries.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "testing/kdshost/HostModel.h"

namespace {

// One recorded call. It holds the addresses of the scope's parts, so tests compare identity rather
// than content, and the window numbers, which only SelectColumns fills.
struct QueryCall {
  std::string operation;
  const Zelt5::PluginParameters *parameters;
  const Zelt5::ModelCache *cache;
  const Zelt5::InstanceKeyMap *keys;
  DataCache::IEntityDa *entity;
  const void *condition;  // the filter or the structure
  uint32_t skip = 0, count = 0, columns = 0;
};

// Records each call and answers with found; Count reports its size. calls is mutable because the
// interface methods are const.
class RecordedQueries final : public Zelt5::InstanceQueries {
 public:
  std::vector<DataCache::IPluginInstanceDa *> Select(const Zelt5::QueryScope &scope, DataCache::IEntityDa *entity,
                                                     DataCache::IFilterDa *filter) const override {
    calls.push_back({"Select", &scope.parameters, &scope.cache, &scope.keys, entity, filter});
    return found;
  }
  uint32_t Count(const Zelt5::QueryScope &scope, DataCache::IEntityDa *entity,
                 DataCache::IFilterDa *filter) const override {
    calls.push_back({"Count", &scope.parameters, &scope.cache, &scope.keys, entity, filter});
    return uint32_t(found.size());
  }
  std::vector<DataCache::IPluginInstanceDa *> SelectById(const Zelt5::QueryScope &scope,
                                                         DataCache::IPluginInstanceDa *instance) const override {
    // The entity comes from the instance, and the instance itself is kept as the condition.
    calls.push_back({"SelectById", &scope.parameters, &scope.cache, &scope.keys, instance->GetEntity(), instance});
    return found;
  }
  std::vector<DataCache::IPluginInstanceDa *> SelectReferencing(
      const Zelt5::QueryScope &scope, DataCache::IEntityDa *target, DataCache::IAttributeDa *,
      const DataCache::IPluginInstanceDa *instance) const override {
    calls.push_back({"SelectReferencing", &scope.parameters, &scope.cache, &scope.keys, target, instance});
    return found;
  }
  void SelectColumns(const Zelt5::QueryScope &scope, DataCache::IEntityDa *entity,
                     DataCache::IQueryStructureDa *structure, uint32_t skip, uint32_t count, uint32_t columnCount,
                     DataCache::ToQueryResultColumnDa **) const override {
    calls.push_back(
        {"SelectColumns", &scope.parameters, &scope.cache, &scope.keys, entity, structure, skip, count, columnCount});
  }

  std::vector<DataCache::IPluginInstanceDa *> found;
  mutable std::vector<QueryCall> calls;
};

class DataObjectQueries : public ::testing::Test {
 protected:
  // The model cache gets a null connection; these tests need only the host model and one
  // registered aid. The entity Test, on base aotest, is registered under aid 7.
  DataObjectQueries() : cache_(nullptr, &model_, &parameters_, log_.log()) {
    entity_ = model_.CreateEntityByBaseName(u"Test", u"aotest", 0);
    cache_.RegisterEntityAid(7, entity_);
  }

  // Every call reached the queries with the data object's own pieces.
  void ExpectScopeOf(Zelt5::ToWorkarounds &data) {
    // Pointers are compared, so a copy of the parameters, cache or key map held by the data object
    // would fail here.
    for (const QueryCall &call : queries_.calls) {
      SCOPED_TRACE(call.operation);
      EXPECT_EQ(&parameters_, call.parameters);
      EXPECT_EQ(&cache_, call.cache);
      EXPECT_EQ(&data.Instances(), call.keys);
      EXPECT_EQ(entity_, call.entity);
    }
  }

  zelt5_test::CapturedLog log_;
  suite_testing::kdshost::HostModel model_;
  Zelt5::PluginParameters parameters_;
  Zelt5::ModelCache cache_;
  DataCache::IEntityDa *entity_ = nullptr;
  RecordedQueries queries_;
};

TEST_F(DataObjectQueries, CountAndListingAskTheQueriesAndKeepTheWindow) {
  Zelt5::ToWorkarounds data(&cache_, &parameters_, &log_.log(), queries_);
  for (uint32_t low = 1; low <= 4; ++low) {
    // Four instances with ids 1 to 4 come from the data object's own key map, so found holds real
    // plugin instances.
    Zelt5::InstanceId id;
    id.low = low;
    queries_.found.push_back(data.Instances().GetOrCreate(entity_, id));
  }
  // The cast only makes a distinctive non-null pointer to follow through the calls.
  auto *filter = reinterpret_cast<DataCache::IFilterDa *>(&queries_);  // handed through, never called

  EXPECT_EQ(4, data.CountInstances(entity_, filter));
  // Select returns all four instances, and the data object cuts the window itself: skip 1 and
  // count 2 leave found[1] and found[2].
  const std::vector<DataCache::IPluginInstanceDa *> window = data.GetInstances(entity_, filter, 1, 2);
  EXPECT_EQ((std::vector<DataCache::IPluginInstanceDa *>{queries_.found[1], queries_.found[2]}), window);
  // Skip 5 lies past the four results, so this throws. It has already asked Select once more,
  // which makes the three calls below.
  EXPECT_THROW(data.GetInstances(entity_, filter, 5, 1), DataCache::cErrCodeDa);

  ASSERT_EQ(3u, queries_.calls.size());
  EXPECT_EQ("Count", queries_.calls[0].operation);
  EXPECT_EQ("Select", queries_.calls[1].operation);
  for (const QueryCall &call : queries_.calls) EXPECT_EQ(filter, call.condition);
  ExpectScopeOf(data);
}

TEST_F(DataObjectQueries, ResultColumnsTakeTheHostsWindowAndNoNegativeColumnCount) {
  Zelt5::ToWorkarounds data(&cache_, &parameters_, &log_.log(), queries_);
  auto *structure = reinterpret_cast<DataCache::IQueryStructureDa *>(&queries_);  // handed through, never called
  // The window numbers 3, 4 and 2 reach SelectColumns unchanged; the data object does not cut
  // them.
  data.GetAttributesByQuery(entity_, structure, 3, 4, 2, nullptr);
  // A column count of -1 arrives as 0, and a null structure is passed on as it is.
  data.GetAttributesByQuery(entity_, nullptr, 0, 1, -1, nullptr);

  ASSERT_EQ(2u, queries_.calls.size());
  EXPECT_EQ("SelectColumns", queries_.calls[0].operation);
  EXPECT_EQ(structure, queries_.calls[0].condition);
  EXPECT_EQ(3u, queries_.calls[0].skip);
  EXPECT_EQ(4u, queries_.calls[0].count);
  EXPECT_EQ(2u, queries_.calls[0].columns);
  EXPECT_EQ(nullptr, queries_.calls[1].condition);
  // The negative count was clamped to 0 rather than wrapping to a large unsigned value.
  EXPECT_EQ(0u, queries_.calls[1].columns);
  ExpectScopeOf(data);
}

}  // namespace
