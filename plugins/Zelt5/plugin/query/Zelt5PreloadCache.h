// plugins/Zelt5/plugin/query/Zelt5PreloadCache.h - filling the value caches of a submatrix's local columns ahead of reads.
//
// A pre-load knows the local columns of a submatrix before the host reads
// them. Rather than one bulk read per column, the columns are grouped by
// their data type and each group is fetched with one extended query that
// selects the bulk attributes; the query stores what it finds in the
// columns' value caches, so later reads are answered from memory.
//
//   Zelt5::CacheBulkByQuery(parameters, cache, keys, submatrix, localColumns, count, ids, byIdSets, log);
//
// The data type of a column comes from its cached "raw_datatype" (a number
// or a DT_/DS_ name), else from the cached "datatype" of its cached
// measurement quantity. Columns without either are left alone.
//
// Value-matrix reads of a whole submatrix find their columns by name
// without regard to letter case (LocalColumnNames) and refuse a read whose
// estimate of 8 bytes per value exceeds the transport bound
// (FitsTransport, computed without overflow).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/query/Zelt5PreloadStatistics.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace Zelt5 {

class InstanceKeyMap;
class ModelCache;
class PluginInstanceImp;
class ToData;
struct PluginParameters;

// The ODS data type that a cached value names: a DT_/DS_ name or its
// number. 0 when nothing usable is cached for the attribute.
int32_t CachedDataType(PluginInstanceImp &instance, DataCache::IAttributeDa *attribute);

// The local columns of one submatrix grouped by data type, each set and
// map ascending.
struct LocalColumnGroups {
  std::set<int32_t> rawTypes;       // found through "raw_datatype"
  std::set<int32_t> quantityTypes;  // found through the quantity's "datatype"
  std::map<int32_t, std::vector<int64_t>> groups;  // data type → ODS ids of its columns
};

// Groups the count identifiers (null ones skipped). rawType is required;
// quantity and quantityType may be null. Throws DataCache::cErrCodeDa 16
// for an identifier that is not one of the plug-in's instance objects.
LocalColumnGroups GroupLocalColumns(DataCache::IAttributeDa *rawType, DataCache::IAttributeDa *quantity,
                                    DataCache::IAttributeDa *quantityType, uint32_t count,
                                    DataCache::IPluginInstanceDa *const *ids);

// Fills the value caches of the submatrix's local columns by extended
// queries, one per data type: over the columns' ids (byIdSets), or over the
// submatrix's columns with a data-type condition. Does nothing unless the
// extended query is in use and localColumns has an inverse. A failing query
// is logged and the next one runs.
void CacheBulkByQuery(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys,
                      DataCache::IPluginInstanceDa *submatrix, DataCache::IAttributeDa *localColumns,
                      const uint32_t *count, DataCache::IPluginInstanceDa *const *ids, const bool *byIdSets,
                      qor::util::file::log::ILog &log);

// Chooses the bulk strategy of the "cachemeasurement" mode: 2 queries by
// id sets, 4 queries per data type, 3 one value-matrix read; 0 and 1 read
// nothing. Counted and timed in statistics when given.
void CacheLocalColumnBulk(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys,
                          DataCache::IPluginInstanceDa *submatrix, DataCache::IAttributeDa *localColumns,
                          const uint32_t *count, DataCache::IPluginInstanceDa *const *ids,
                          qor::util::file::log::ILog &log, PreloadStatistics *statistics = nullptr);

// Caches a measurement's meta data ahead of the host's reads: its
// quantities and submatrices, each submatrix's local columns and each
// quantity's local columns (gathered from the submatrices, not asked of the
// server); with bulk, also the local columns' bulk data by the mode's
// strategy. Reads go through the data object, which answers from the value
// caches or reads and caches. 34 without a measurement, 66 when the model
// lacks a piece (no line), 65 when a local column's quantity is not cached;
// status codes while reading are logged and answer 0. Counted and timed in
// statistics when given.
int32_t CacheMeasurement(ToData &data, PluginParameters &parameters, ModelCache &cache,
                         DataCache::IPluginInstanceDa *measurement, bool withBulk, qor::util::file::log::ILog &log,
                         PreloadStatistics *statistics = nullptr);

// Caches the bulk data of the submatrix's local columns by the mode's
// strategy, unless one of them already holds its values. The local columns
// must be cached on the submatrix already (the measurement's pre-load does
// that). Failures with status codes while caching are logged; answers 0.
int32_t CacheSubmatrix(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys,
                       DataCache::IPluginInstanceDa *submatrix, qor::util::file::log::ILog &log,
                       PreloadStatistics *statistics = nullptr);

// The local columns of each measurement quantity, gathered from the
// submatrices' local columns and their cached quantities, so the server is
// not asked for them.
class QuantityLocalColumns {
 public:
  // Adds the columns (null ones skipped) to their quantities' lists in the
  // order met. False after its Warning when a column's quantity is not
  // cached at all; a column whose quantity is cached empty is skipped after
  // its Warning. Throws DataCache::cErrCodeDa 16 for an identifier that is
  // not one of the plug-in's instance objects.
  bool Add(DataCache::IAttributeDa *quantity, uint32_t count, DataCache::IPluginInstanceDa *const *ids,
           qor::util::file::log::ILog &log);
  // Stores each quantity's list for localColumns in its value cache,
  // replacing what was there; quantities in ascending identifier order.
  void Store(DataCache::IAttributeDa *localColumns);
  size_t Size() const { return lists_.size(); }

 private:
  struct Columns {
    DataCache::IPluginInstanceDa *quantity = nullptr;
    std::vector<DataCache::IPluginInstanceDa *> columns;
  };
  std::map<uint64_t, Columns> lists_;  // by the quantity's identifier
};

// Local-column name → instance, names compared without regard to case.
class LocalColumnNames {
 public:
  // False when the name is already mapped (the map is unchanged).
  bool Add(const qor::kelp::StringBase &name, PluginInstanceImp *column);
  PluginInstanceImp *Find(const qor::kelp::StringBase &name) const;
  size_t Size() const { return names_.size(); }

 private:
  std::map<qor::kelp::StringBase, PluginInstanceImp *> names_;  // case-blind order of StringBase
};

// The local-column names of the identifiers (null ones and other objects
// skipped) from their cached "name" strings; columns without one stay out.
// False after its Warning when two names differ only in case.
bool MapLocalColumnNames(DataCache::IAttributeDa *name, uint32_t count, DataCache::IPluginInstanceDa *const *ids,
                         LocalColumnNames &names, qor::util::file::log::ILog &log);

// The local-column attributes a value-matrix read fills; flags and
// generationParameters may be null.
struct LocalColumnBulkAttributes {
  DataCache::IAttributeDa *values = nullptr;
  DataCache::IAttributeDa *flags = nullptr;
  DataCache::IAttributeDa *sequenceRepresentation = nullptr;
  DataCache::IAttributeDa *generationParameters = nullptr;
};

// Stores each column of a value-matrix answer in the value cache of the
// local column of its name. With calculated the values are explicit: the
// column's representation becomes 0 and its generation parameters empty.
// Names without a local column are skipped after a Warning.
void StoreValueMatrixColumns(const org::asam::ods::NameValueSeqUnitSequence &columns, const LocalColumnNames &names,
                             const LocalColumnBulkAttributes &attributes, bool calculated,
                             qor::util::file::log::ILog &log);

// Fills the value caches of the submatrix's local columns from one read of
// its value matrix. Ends at once without columns or without a first
// identifier; refuses reads beyond "maxtransportbytes"; server failures are
// logged and end the read.
void CacheBulkByValueMatrix(PluginParameters &parameters, ModelCache &cache, DataCache::IPluginInstanceDa *submatrix,
                            const uint32_t *count, DataCache::IPluginInstanceDa *const *ids,
                            qor::util::file::log::ILog &log);

// Whether columns × rows × 8 bytes stay within maxBytes (a bound below 0
// admits nothing).
bool FitsTransport(uint64_t columns, uint64_t rows, int64_t maxBytes);

}  // namespace Zelt5
