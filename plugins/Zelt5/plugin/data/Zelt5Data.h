// plugins/Zelt5/plugin/data/Zelt5Data.h - the data object of one driver.
//
// The driver's instance and value operations end here: counting and listing
// the instances of an entity (through the server's element interfaces or
// through query objects, by the browse mode), reading one instance's values
// and relations, persistent instance keys, writing values and references
// per attribute, deleting, committing, refreshing and the session's context
// parameters, creating instances (per attribute or with one insertInstances)
// and the element-access writes (updateInstances). Every instance handed to
// the host is a PluginInstanceImp of
// the embedded InstanceKeyMap, so one server instance is one object while
// the data object lives.
//
// The virtual operations keep a fixed slot order (the bulk classes add
// theirs after slot 11); the device creates the most derived class,
// ToWorkarounds, once per driver.
//
//   Zelt5::ToWorkarounds data(&modelCache, &parameters, &log, Zelt5::PluginInstanceQueries());
//   int32_t n = data.CountInstances(entity, nullptr);
//   qor::kelp::StringBase key = data.GetPersistentInstanceKey(instance);
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/Zelt5/plugin/data/Zelt5InstanceQueries.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/sdk/InstanceValuesDa.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace org::asam::ods {
class AIDNameValueSeqUnitIdSequence;
struct ApplAttr;
class _objref_InstanceElement;
class _objref_InstanceElementIterator;
}  // namespace org::asam::ods

namespace DataCache {
class IFilterDa;
class IQueryStructureDa;
class ToQueryResultColumnDa;
}

namespace Zelt5 {

class ModelCache;
struct PluginParameters;

class ToData {
 public:
  // The queries outlive the data object.
  ToData(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
         const InstanceQueries &queries);
  ToData(const ToData &) = delete;
  ToData &operator=(const ToData &) = delete;

  // Slots 0 to 11.
  virtual ~ToData();
  virtual int32_t CountInstances(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter);
  virtual std::vector<DataCache::IPluginInstanceDa *> GetInstances(DataCache::IEntityDa *entity,
                                                                   DataCache::IFilterDa *filter, int32_t start,
                                                                   int32_t count);
  // The new instance under its "name" (or the entity's name), every
  // modified entry of the host's pending values written, per attribute or
  // with one insertInstances (writemetausingapplelemaccess).
  virtual DataCache::IPluginInstanceDa *CreateInstance(DataCache::IEntityDa *entity,
                                                       DataCache::IInstanceValuesDa *values);
  virtual int32_t CountValues(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute);
  virtual void MakeIntern(DataCache::IPluginInstanceDa *instance, int32_t number, DataCache::ToValueRangeDa **requests);
  virtual void GetValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  virtual void SetValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  virtual void Refresh();
  virtual void RefreshInstance(DataCache::IPluginInstanceDa *instance);
  virtual void Commit();
  virtual int32_t CountAttributes(PluginInstanceImp *instance, DataCache::IAttributeDa *attribute);

  // Entry points of the driver without a slot.
  qor::kelp::StringBase GetPersistentInstanceKey(DataCache::IPluginInstanceDa *instance);
  // Null after a server failure.
  DataCache::IPluginInstanceDa *GetInstanceByPersistentInstanceKey(const qor::kelp::StringBase &key);
  // Fills the host's result columns by one query.
  void GetAttributesByQuery(DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *structure,
                            const uint32_t &skip, const uint32_t &count, int32_t columnCount,
                            DataCache::ToQueryResultColumnDa **columns);
  void DeleteInstance(DataCache::IPluginInstanceDa *instance);
  // One updateInstances with the id column first and every modified
  // attribute but "id"; local-column "flags" and "generation_parameters"
  // follow after it.
  void UpdateInstance(DataCache::IPluginInstanceDa *instance, DataCache::IInstanceValuesDa *values);
  // Sends the contextparameter items to the session; a refused item costs
  // only itself.
  void SetInitContextParameters();

  // Shared operations.
  // Throws eIllegalInstanceDa (16) for an instance of any other class.
  static PluginInstanceImp *ToPluginInstance(DataCache::IPluginInstanceDa *instance);
  void VerifyInstance(PluginInstanceImp *instance);
  static bool IsChildReference(DataCache::IAttributeDa *attribute);

  int32_t CountReferences(PluginInstanceImp *instance, DataCache::IAttributeDa *attribute);
  // Over the server's related-instance call (relations neither side stores).
  int32_t CountRelatedInstances(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute);
  void GetRelatedInstances(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  // Every instance of the entity that the filter lets through, values cached.
  std::vector<DataCache::IPluginInstanceDa *> QueryInstances(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter);
  std::vector<DataCache::IPluginInstanceDa *> InstancesFromIterator(
      org::asam::ods::_objref_InstanceElementIterator *iterator, int32_t start, int32_t count);
  PluginInstanceImp *InstanceFromElement(org::asam::ods::_objref_InstanceElement *element);
  void GetAttributeValues(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request);
  void GetAttributes(PluginInstanceImp *instance, int32_t number, DataCache::ToValueRangeDa **requests);
  void GetReferencesChecked(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request);
  void GetReferences(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request);
  // Writes every value of the container, one setValueSeq in its own scoped
  // transaction; a start other than 0 is refused with 1.
  void SetAttributes(PluginInstanceImp *instance, DataCache::IAttributeDa *attribute, int32_t start, int32_t count,
                     DataCache::ToValueContainerDa &values);
  // References become createRelation calls; the container must hold
  // instances (23 otherwise, before anything is sent).
  void SetReferences(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  void CreateRelations(org::asam::ods::_objref_InstanceElement *element, DataCache::ToValueRangeDa &request);
  void WriteValueSeq(org::asam::ods::_objref_InstanceElement *element, DataCache::IAttributeDa *attribute,
                     int32_t start, int32_t count, const DataCache::ToValueContainerDa &values);

  // Creating and the element-access writes.
  DataCache::IPluginInstanceDa *CreateInstanceAea_(DataCache::IEntityDa *entity, DataCache::IInstanceValuesDa *values);
  void SetAttributesFromRequest(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  void WriteValueSeqFromRequest(org::asam::ods::_objref_InstanceElement *element, DataCache::ToValueRangeDa &request);
  void SetValuesAea_(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  void SetBulkValues_(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t start,
                      int32_t count, DataCache::ToValueContainerDa &values);
  void SetBulkValuesAea_(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t start,
                         int32_t count, DataCache::ToValueContainerDa &values);
  using Deferred = std::vector<DataCache::ToValueRangeDa *>;
  void SetBulkValuesVector_(DataCache::IPluginInstanceDa *instance, Deferred &deferred);
  static void DeferLocalColumnAttributes(qor::util::file::log::ILog &log, DataCache::IEntityDa *entity,
                                         DataCache::IInstanceValuesDa *values, Deferred &deferred);
  void AssignColumn_(uint64_t aid, DataCache::IAttributeDa *attribute, const org::asam::ods::ApplAttr *description,
                     const DataCache::ToValueContainerDa &values, org::asam::ods::AIDNameValueSeqUnitIdSequence &columns);
  bool AssignMatrix_(uint64_t aid, DataCache::IInstanceValuesDa *values,
                     org::asam::ods::AIDNameValueSeqUnitIdSequence &columns);

  InstanceKeyMap &Instances() { return instanceKeys_; }

 protected:
  QueryScope Scope() { return QueryScope{*parameters_, *modelCache_, instanceKeys_, *log_}; }

  qor::util::file::log::ILog *log_;
  ModelCache *modelCache_;
  InstanceKeyMap instanceKeys_;
  PluginParameters *parameters_;
  const InstanceQueries *queries_;
};

}  // namespace Zelt5
