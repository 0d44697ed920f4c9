// plugins/Zelt5/plugin/data/Zelt5Bulk.h - the bulk data of local columns: whole
// columns read once and served in windows, or windows read straight from
// the submatrix's value matrix.
//
// ToBulk reads a local column's "values", "flags" and "generation_parameters"
// in one server call on the first request and keeps them in the instance's
// value cache; every later window comes from memory. ToBulk_ValueMatrx,
// with "usevaluematrix" above 0, reads each window through the value matrix
// in blocks of that many values instead and caches nothing but the
// generation parameters.
//
// Generation parameters of a raw_linear_calibrated column (three numbers)
// reach the host as the two of raw_linear, which is how the host is told
// to evaluate such a column; columns of any other representation keep
// theirs, whatever their count.
//
//   Zelt5::ToBulk_ValueMatrx data(&modelCache, &parameters, &log);
//   DataCache::ToValueRangeDa window(valuesAttribute, 1, 1000);
//   data.GetBulkValues(localColumn, window);
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/data/Zelt5Data.h"

namespace org::asam::ods {
class _objref_ValueMatrix;
}

namespace Zelt5 {

// The sequence representations whose parameters are turned into raw_linear ones.
bool IsCalibratedRepresentation(int32_t representation);
// (p0, p1, p2) of doubles becomes (p0 * p2, p1 * p2) after its Warning line,
// when the column's representation is a calibrated one; anything else is
// left alone. `source` names the log's source file.
void RecalculateGenerationParameters(DataCache::ToValueContainerDa &parameters, int32_t representation,
                                     qor::util::file::log::ILog &log, const char *source, unsigned line);

class ToBulk : public ToData {
 public:
  ToBulk(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
         const InstanceQueries &queries);
  ~ToBulk() override;

  // Slots 12 to 16.
  // The request's window of the column's values; a start beyond them 14.
  virtual void GetBulkValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);
  virtual DataCache::cValTypDa GetBulkValueType(DataCache::IPluginInstanceDa *instance);
  virtual int32_t GetBulkValueCount(DataCache::IPluginInstanceDa *instance);
  virtual uint32_t GetBulkAttributeCount(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute);
  // False, the request untouched, when the attribute is not cached.
  virtual bool GetBulkAttributeValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request);

  double BulkSeconds() const { return bulkSeconds_; }
  uint32_t BulkCalls() const { return bulkCalls_; }

 protected:
  // The cached "values" of the column, read with its companions first when
  // the cache lacks them. A failed read caches empty containers.
  DataCache::ToValueContainerDa &FillBulkDataCache_(PluginInstanceImp *instance);

  qor::util::file::log::ILog *bulkLog_;
  PluginParameters *bulkParameters_;
  ModelCache *bulkModelCache_;
  double bulkSeconds_ = 0.0;
  uint32_t bulkCalls_ = 0;
};

class ToBulk_ValueMatrx : public ToBulk {
 public:
  ToBulk_ValueMatrx(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
                    const InstanceQueries &queries);
  ~ToBulk_ValueMatrx() override;

  void GetBulkValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) override;
  DataCache::cValTypDa GetBulkValueType(DataCache::IPluginInstanceDa *instance) override;
  int32_t GetBulkValueCount(DataCache::IPluginInstanceDa *instance) override;
  uint32_t GetBulkAttributeCount(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute) override;
  bool GetBulkAttributeValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) override;

  // The value matrix of the column's submatrix; the caller destroys and
  // releases it. No submatrix relation or no related submatrix: 65.
  org::asam::ods::_objref_ValueMatrix *OpenValueMatrix(PluginInstanceImp *instance);
  // Values per getValueVector call for the attribute (fewer for strings
  // when "maxstringsize" is set).
  uint32_t BlockSize(DataCache::IAttributeDa *attribute) const;
  // Reads the generation parameters into the instance's cache, each time anew.
  void FillGenerationParameters(PluginInstanceImp *instance);
  // "usevaluematrix" as a block size; a negative setting is off.
  int32_t ValueMatrixMode() const;

  double ValueMatrixSeconds() const { return vmSeconds_; }
  uint32_t ValueMatrixCalls() const { return vmCalls_; }

 private:
  void ReadWindow(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request);

  qor::util::file::log::ILog *vmLog_;
  PluginParameters *vmParameters_;
  ModelCache *vmModelCache_;
  double vmSeconds_ = 0.0;
  uint32_t vmCalls_ = 0;
};

}  // namespace Zelt5
