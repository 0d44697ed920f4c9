// plugins/Zelt5/plugin/data/Zelt5InstanceQueries.h - the queries the data object asks for.
//
// Outside the iterator browse mode the data object lists, counts and reads
// instances again through query objects. Those are built on the data
// object's own pieces (the model cache, the instance objects and their key
// map), so the data object does not make them: it is handed an
// InstanceQueries, the query library's PluginInstanceQueries() in the
// plug-in, which the plug-in's entry gives to the device.
//
//   Zelt5::QueryScope scope{parameters, cache, keys, log};
//   std::vector<DataCache::IPluginInstanceDa *> found = queries.Select(scope, entity, filter);
//
// Failures are thrown as the query objects throw them: DataCache::cErrCodeDa
// or ToIntMsgDa codes after their Error lines, and the server's and the
// ORB's exceptions unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "qor/log/Log.h"

namespace DataCache {
class IFilterDa;
class IQueryStructureDa;
class ToQueryResultColumnDa;
}  // namespace DataCache

namespace Zelt5 {

class InstanceKeyMap;
class ModelCache;
struct PluginParameters;

// What a query of the data object works with: the instances it finds are
// the key map's objects, and their values go into those objects' caches.
struct QueryScope {
  PluginParameters &parameters;
  ModelCache &cache;
  InstanceKeyMap &keys;
  qor::util::file::log::ILog &log;
};

class InstanceQueries {
 public:
  // Every instance of the entity that the host's filter lets through (every
  // one without a filter), with the values of all its attributes cached.
  virtual std::vector<DataCache::IPluginInstanceDa *> Select(const QueryScope &scope, DataCache::IEntityDa *entity,
                                                             DataCache::IFilterDa *filter) const = 0;
  // How many instances Select would give.
  virtual uint32_t Count(const QueryScope &scope, DataCache::IEntityDa *entity, DataCache::IFilterDa *filter) const = 0;
  // The instance read again by its id, its values cached: none when the
  // server no longer has it.
  virtual std::vector<DataCache::IPluginInstanceDa *> SelectById(const QueryScope &scope,
                                                                 DataCache::IPluginInstanceDa *instance) const = 0;
  // The instances of target whose reference names the instance, values cached.
  virtual std::vector<DataCache::IPluginInstanceDa *> SelectReferencing(
      const QueryScope &scope, DataCache::IEntityDa *target, DataCache::IAttributeDa *reference,
      const DataCache::IPluginInstanceDa *instance) const = 0;
  // The host's result columns from one query over its structure (null: the
  // entity's instances): skip rows, then at most count.
  virtual void SelectColumns(const QueryScope &scope, DataCache::IEntityDa *entity,
                             DataCache::IQueryStructureDa *structure, uint32_t skip, uint32_t count,
                             uint32_t columnCount, DataCache::ToQueryResultColumnDa **columns) const = 0;

 protected:
  ~InstanceQueries() = default;
};

}  // namespace Zelt5
