// plugins/Zelt5/plugin/query/Zelt5Query.h - query objects: counting and listing the instances of a host entity.
//
// A query object builds one ODS query for one host entity, runs it once and
// is deleted. The normal query sends a QueryStructure to
// ApplElemAccess::getInstances; the extended one (the default) a
// QueryStructureExt to getInstancesExt, with joins for attribute paths.
// Both add the host's filter (Zelt5QueryFilter.h), conditions on ids and
// references, and the default order of the entity.
//
//   std::unique_ptr<Zelt5::IQuery> query(Zelt5::CreateQuery(parameters, cache, entity, filter, log));
//   query->AddIdsCondition(ids);
//   query->SelectAllAttributes();
//   Zelt5::KeyMapInstances instances(keyMap);
//   query->GetInstances(instances, found, 100);
//
// The query uses two things it does not own: the instance objects
// (QueryInstances: one object per server instance, with a value cache;
// KeyMapInstances over the data object's key map) and the value
// conversions (QueryConversions; the plug-in's own unless a caller passes
// others). Failures are thrown:
// DataCache::cErrCodeDa or ToIntMsgDa codes after their Error lines, and
// the server's and ORB's exceptions unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/data/Zelt5InstanceQueries.h"
#include "plugins/Zelt5/plugin/query/Zelt5QueryFilter.h"
#include "plugins/Zelt5/plugin/sdk/AttributePathDa.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/QueryDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace Zelt5 {

class InstanceKeyMap;
class ModelCache;
struct PluginParameters;
struct ValueRows;

// The instance objects a query hands out.
class QueryInstances {
 public:
  // The one object of the server instance (entity, id), made on first use.
  virtual DataCache::IPluginInstanceDa *GetOrCreate(DataCache::IEntityDa *entity, int64_t id) = 0;
  // Takes the value over into the instance's value cache.
  virtual void Store(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
                     DataCache::ToValueContainerDa &value) = 0;
  // Whether StoreRows takes a listing's values; without it each value goes through Store.
  virtual bool TakesRows() const { return false; }
  // Room for this many more objects.
  virtual void Reserve(size_t) {}
  // Row r of the listing into the object rowList[r] (none for a null one), row
  // by row as Store would take the row's values column by column, the invalid
  // ones marked, throwing what Store throws.
  virtual void StoreRows(const std::shared_ptr<const ValueRows> &, const std::vector<DataCache::IPluginInstanceDa *> &) {}

 protected:
  ~QueryInstances() = default;
};

// One column of a result as host buffers, one per row, with a validity bit
// per row (rows beyond the bits are valid). False when it cannot.
using ColumnRowsReader = bool (*)(const org::asam::ods::TS_ValueSeq &column,
                                  std::vector<DataCache::ToValueContainerDa> &rows, std::vector<bool> &valid,
                                  qor::util::file::log::ILog &log);
// The valid ids of an id column, or the distinct valid ones.
using IdCounter = int32_t (*)(const org::asam::ods::TS_ValueSeq &column, bool distinct,
                              qor::util::file::log::ILog &log);
// The server id an instance object keeps.
using ServerIdReader = int64_t (*)(const DataCache::IPluginInstanceDa *instance);

struct QueryConversions {
  ConditionValueConverter toServerValue = nullptr;
  ColumnRowsReader readRows = nullptr;
  IdCounter countIds = nullptr;
  ServerIdReader serverId = nullptr;
};

// The plug-in's own: ContainerToTsValue, the value-column reader and id
// counter, and the server id that a PluginInstanceImp keeps.
QueryConversions PluginQueryConversions();

// The data object's queries (listing, counting, reading again, relations,
// the host's result columns) through the query objects of this header.
const InstanceQueries &PluginInstanceQueries();

// The data object's instance key map as the instance objects of a query:
// one PluginInstanceImp per server instance, values into its value cache.
class KeyMapInstances final : public QueryInstances {
 public:
  explicit KeyMapInstances(InstanceKeyMap &keys) : keys_(keys) {}
  DataCache::IPluginInstanceDa *GetOrCreate(DataCache::IEntityDa *entity, int64_t id) override;
  void Store(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
             DataCache::ToValueContainerDa &value) override;
  bool TakesRows() const override { return true; }
  void Reserve(size_t more) override;
  void StoreRows(const std::shared_ptr<const ValueRows> &rows,
                 const std::vector<DataCache::IPluginInstanceDa *> &rowList) override;

 private:
  InstanceKeyMap &keys_;
};

class IQuery {
 public:
  virtual ~IQuery() = default;                                                                           // 0
  virtual void AddIdCondition(const DataCache::IPluginInstanceDa *instance) = 0;                         // 1
  // Takes the ids over: the vector is empty afterwards.
  virtual void AddIdsCondition(std::vector<int64_t> &ids) = 0;                                            // 2
  virtual void AddReferenceCondition(DataCache::IAttributeDa *attribute,
                                     const DataCache::IPluginInstanceDa *instance) = 0;                  // 3
  virtual void SelectAllAttributes() = 0;                                                                 // 4
  virtual void PrepareBulkQuery(const qor::kelp::StringBase &dataTypePath, const uint32_t &enumValue) = 0;  // 5
  virtual uint32_t CountInstances() = 0;                                                                  // 6
  virtual void GetInstances(QueryInstances &factory, std::vector<DataCache::IPluginInstanceDa *> &instances,
                            const int32_t &howMany) = 0;                                                  // 7
  virtual void GetAttributeValuesByQuery(QueryInstances &factory, const uint32_t &skip, const uint32_t &count,
                                         uint32_t columnCount, DataCache::ToQueryResultColumnDa *columns[]) = 0;  // 8
};

// The three forms of creation: without filter, with the host's filter
// object (its structure is asked from the entity; 65 when the entity
// cannot give one), and with the host's structure itself (null for none).
// "usequerytobrowse" "ext" (the default) gives the extended query. The
// forms without conversions use the plug-in's own.
IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    qor::util::file::log::ILog &log);
IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IFilterDa *filter, qor::util::file::log::ILog &log);
IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IQueryStructureDa *structure, qor::util::file::log::ILog &log);
IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    const QueryConversions &conversions, qor::util::file::log::ILog &log);
IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IFilterDa *filter, const QueryConversions &conversions, qor::util::file::log::ILog &log);
IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IQueryStructureDa *structure, const QueryConversions &conversions,
                    qor::util::file::log::ILog &log);

// The entity's structure for a filter (a reference the caller releases), or null.
DataCache::IQueryStructureDa *GetHostQueryStructure(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter);

}  // namespace Zelt5
