// plugins/Zelt5/plugin/data/Zelt5DeviceData.h - the data object the device
// creates: where the host's view of measurement data and the server's
// differ, this class translates.
//
// A local column's "values" reaches the host as one value-sequence instance
// (the same one on every read) whose own "values" carry the column's bulk
// data; "flags" and "generation_parameters" come from the bulk data;
// relations neither side stores are read with the server's related-instance
// call; read sequence representations are rewritten into those the host
// evaluates. Value sequences the host creates live in memory until they
// are assigned to a local column, which writes their values to the server.
//
//   Zelt5::ToWorkarounds data(&modelCache, &parameters, &log, Zelt5::PluginInstanceQueries());
//   data.GetValues(localColumn, valuesRequest);   // one value-sequence identifier
//   data.GetValues(valueSequence, window);        // the column's values
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/data/Zelt5Bulk.h"
#include "plugins/Zelt5/plugin/data/Zelt5ValSeqInstance.h"

namespace Zelt5 {

// A reference that neither side stores with its instances.
bool IsUnstoredRelation(DataCache::IAttributeDa *attribute);
// The "measurement_quantities" relation of units and quantities, when
// "supressunitandquantitymqnrelation" hides it.
bool IsSuppressedQuantityRelation(const PluginParameters &parameters, DataCache::IAttributeDa *attribute);
// The read "sequence_representation" values of a local column's requests
// as the host evaluates them (the external and calibrated forms become
// their plain ones).
void MapSequenceRepresentation(DataCache::IPluginInstanceDa *instance, int32_t number,
                               DataCache::ToValueRangeDa **requests);
// 7 → 0, 8 → 4, 9 → 5, 10 → 4, 11 → 4, anything else unchanged.
int32_t HostSequenceRepresentation(int32_t representation);

class ToWorkarounds : public ToBulk_ValueMatrx {
 public:
  ToWorkarounds(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
                const InstanceQueries &queries);
  ~ToWorkarounds() override;

  DataCache::IPluginInstanceDa *CreateInstance(DataCache::IEntityDa *entity,
                                               DataCache::IInstanceValuesDa *values) override;
  int32_t CountValues(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute) override;
  void MakeIntern(DataCache::IPluginInstanceDa *instance, int32_t number,
                  DataCache::ToValueRangeDa **requests) override;
  void GetValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) override;
  void SetValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) override;
  void RefreshInstance(DataCache::IPluginInstanceDa *instance) override;
  void UpdateInstance(DataCache::IPluginInstanceDa *instance, DataCache::IInstanceValuesDa *values);

  const ValSeqInstanceList &ValueSequences() const { return valueSequences_; }

  // Timers of the measurement pre-load (Zelt5PreloadCache.h), which the
  // plug-in's pre-load event runs on this data object.
  double bulkCacheSeconds = 0.0;
  uint32_t bulkCacheCount = 0;
  double measurementSeconds = 0.0;
  uint32_t measurementCount = 0;

 private:
  // The value sequence of the instance with its attached local column; 16
  // after its Error line otherwise.
  PluginInstanceImp *AttachedColumn(DataCache::IPluginInstanceDa *instance);
  int32_t CountGeneral(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute);
  void GetGeneral(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  // Writes the column's bulk values at the request's position.
  void SetBulkValues(PluginInstanceImp *column, DataCache::IAttributeDa *attribute, int32_t start, int32_t count,
                     DataCache::ToValueContainerDa &values);

  ValSeqInstanceList valueSequences_;
};

}  // namespace Zelt5
