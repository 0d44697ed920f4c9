// plugins/Zelt5/plugin/query/Zelt5PreloadCache.cpp - bulk caching of a submatrix's local columns.
#include "plugins/Zelt5/plugin/query/Zelt5PreloadCache.h"

#include <memory>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5BenchTimer.h"
#include "plugins/Zelt5/plugin/data/Zelt5Data.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"

namespace Zelt5 {

namespace {

// Pre-fills the value caches of local columns and measurement quantities so that later reads are
// answered from memory. CacheMeasurement walks a measurement's submatrices through ToData and
// gathers each local column under its cached measurement quantity in QuantityLocalColumns; with
// bulk, it also hands each submatrix to CacheLocalColumnBulk. CacheSubmatrix does that bulk step
// for one submatrix whose local columns are already cached. CacheLocalColumnBulk uses
// parameters.cacheMeasurement to choose between two paths. CacheBulkByQuery groups the columns by
// data type (GroupLocalColumns) and runs one query per group through RunQuery.
// CacheBulkByValueMatrix maps the columns by name and stores one value-matrix answer through
// StoreValueMatrixColumns. Most server failures are logged through SwallowServerFailure rather
// than passed on.
constexpr const char *kPreloadCacheSource = "Zelt5PreloadCache";
using qor::kelp::StringBase;
using qor::util::file::log::ILog;
using qor::util::file::log::ILogOut;

// The cached values of the attribute, or null when none are cached.
const DataCache::ToValueContainerDa *Cached(PluginInstanceImp &instance, DataCache::IAttributeDa *attribute) {
  // A null attribute and an instance without a value cache both count as "nothing cached", so
  // callers may pass optional attributes unchecked.
  if (!attribute || !instance.HasValueCache()) return nullptr;
  ValueCache &values = instance.GetValueCache();
  if (!values.Contains(attribute)) return nullptr;
  return &values.Get(attribute);
}

// The plug-in's instance object behind a host identifier; 16 for any other.
PluginInstanceImp &AsPluginInstanceImp(DataCache::IPluginInstanceDa *instance) {
  return *ToData::ToPluginInstance(instance);
}

// One query of the bulk pre-load, its failure logged and swallowed.
void RunQuery(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys, DataCache::IEntityDa *columns,
              ILog &log, void (*restrict)(IQuery &, const void *), const void *restriction,
              const char16_t *conditionPath, int32_t dataType) {
  try {
    // restrict and restriction form a function pointer plus an opaque argument, which lets
    // captureless lambdas add different conditions; restriction only has to outlive this call. The
    // unique_ptr frees the query on the normal path and on a throw alike.
    std::unique_ptr<IQuery> query(CreateQuery(parameters, cache, columns, log));
    restrict(*query, restriction);
    query->PrepareBulkQuery(StringBase(conditionPath), uint32_t(dataType));
    KeyMapInstances instances(keys);
    std::vector<DataCache::IPluginInstanceDa *> found;
    // found is discarded. Only the effect of GetInstances matters here. The limit is INT32_MAX, so
    // no answer is cut short.
    query->GetInstances(instances, found, 2147483647);
  } catch (...) {
    // Any exception is caught, so one failing group does not stop the caller's loop over the
    // remaining data types.
    SwallowServerFailure(log, kPreloadCacheSource, __LINE__, true);
  }
}

}  // namespace

int32_t CachedDataType(PluginInstanceImp &instance, DataCache::IAttributeDa *attribute) {
  const DataCache::ToValueContainerDa *values = Cached(instance, attribute);
  // Only the first cached value is read. An attribute that is cached but empty counts as unknown,
  // the same as one that is not cached.
  if (!values || values->Count() < 1) return 0;
  switch (values->Type()) {
    case DataCache::eStringDa:
      // For a string, DataTypeFromName turns the stored name into its code.
      return DataTypeFromName(values->GetString(0));
    case DataCache::eU8Da:
    case DataCache::eI8Da:
    case DataCache::eI16Da:
    case DataCache::eU16Da:
    case DataCache::eI32Da:
    case DataCache::eU32Da:
    case DataCache::eI64Da:
    case DataCache::eU64Da: {
      const int64_t code = values->GetLongLong(0);
      // Integers are accepted only in 1..INT32_MAX. For example, a cached 7 gives 7, while -1 or
      // 3000000000 give 0. Types that are neither string nor integer fall through to 0.
      return code > 0 && code <= INT32_MAX ? int32_t(code) : 0;
    }
    default:
      return 0;
  }
}

LocalColumnGroups GroupLocalColumns(DataCache::IAttributeDa *rawType, DataCache::IAttributeDa *quantity,
                                    DataCache::IAttributeDa *quantityType, uint32_t count,
                                    DataCache::IPluginInstanceDa *const *ids) {
  LocalColumnGroups result;
  // A null ids array behaves like a count of 0.
  for (uint32_t i = 0; ids && i < count; ++i) {
    if (!ids[i]) continue;
    PluginInstanceImp &column = AsPluginInstanceImp(ids[i]);
    // The column's own raw data type wins. The quantity route is tried only when that gives 0 and
    // a quantityType attribute exists. quantity itself may be null because Cached then answers
    // null.
    int32_t dataType = CachedDataType(column, rawType);
    if (dataType != 0) {
      result.rawTypes.insert(dataType);
    } else if (quantityType) {
      const DataCache::ToValueContainerDa *related = Cached(column, quantity);
      if (related && related->Type() == DataCache::eInstanceDa && related->Count() > 0) {
        if (DataCache::IPluginInstanceDa *q = related->GetId(0)) {
          // The quantity's data type is looked up on the referenced quantity instance, not on the
          // column.
          dataType = CachedDataType(AsPluginInstanceImp(q), quantityType);
          if (dataType != 0) result.quantityTypes.insert(dataType);
        }
      }
    }
    // Each column is put into the group of whichever type was found, or into none. For example,
    // take A with raw 3, B with no raw type but a quantity datatype of 7, and C with neither. That
    // gives rawTypes {3}, quantityTypes {7} and groups {3:[A], 7:[B]}.
    if (dataType != 0) result.groups[dataType].push_back(int64_t(column.GetServerId()));
  }
  return result;
}

void CacheBulkByQuery(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys,
                      DataCache::IPluginInstanceDa *submatrix, DataCache::IAttributeDa *localColumns,
                      const uint32_t *count, DataCache::IPluginInstanceDa *const *ids, const bool *byIdSets,
                      ILog &log) {
  // Only browse mode 3 runs queries. A missing count, a count of 0 or a null attribute all end
  // here without logging.
  if (parameters.browseMode != 3 || !count || *count == 0 || !localColumns) return;
  DataCache::IAttributeDa *inverse = localColumns->GetInverse();
  if (!inverse) return;
  // The local-column entity is reached through the owner of the inverse attribute, so queries run
  // over the columns rather than the submatrix.
  DataCache::IEntityDa *columns = inverse->GetOwnerEntity();
  if (!columns) return;
  DataCache::IAttributeDa *rawType = columns->FindAttribute(StringBase(u"raw_datatype"));
  if (!rawType) return;
  DataCache::IAttributeDa *quantity = columns->FindAttribute(StringBase(u"measurement_quantity"));
  DataCache::IAttributeDa *quantityType = nullptr;
  // quantity and quantityType are optional. Without them, grouping relies on raw_datatype alone.
  if (quantity) {
    int32_t unused = 0;
    if (DataCache::IEntityDa *quantities = quantity->GetTargetEntity(unused)) {
      quantityType = quantities->FindAttribute(StringBase(u"datatype"));
    }
  }

  log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Extract raw_datatype and datatype from " << *count
                                  << u" local columns.";
  const LocalColumnGroups found = GroupLocalColumns(rawType, quantity, quantityType, *count, ids);
  log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Contains " << unsigned(found.rawTypes.size())
                                  << u" different raw_datatypes and " << unsigned(found.quantityTypes.size())
                                  << u" different datatypes.";

  if (byIdSets && *byIdSets) {
    // In id-set mode, one query runs per data-type group, restricted to that group's ODS ids. It
    // has an empty condition path and data type 0.
    for (const auto &[dataType, group] : found.groups) {
      {
        // The block keeps the ILogOut alive only for this message, so it ends before the query's
        // own logging starts.
        ILogOut line = log.Info(kPreloadCacheSource, __LINE__, 1u);
        line << u"do id inset query for datatype ";
        if (line.Line()) TraceDataType(*line.Line(), dataType);
        line << u" with " << unsigned(group.size()) << u" localcolumns";
      }
      RunQuery(parameters, cache, keys, columns, log,
               [](IQuery &query, const void *restriction) {
                 // restriction points at the current group's vector of ODS ids. The copy gives
                 // AddIdsCondition a vector of its own.
                 std::vector<int64_t> copy = *static_cast<const std::vector<int64_t> *>(restriction);
                 query.AddIdsCondition(copy);
               },
               &group, u"", 0);
    }
    // The id-set branch never falls through to the per-type queries.
    return;
  }
  // Columns with a raw data type of their own decide alone: the quantities'
  // types are asked only when no column has one.
  const bool byRawType = !found.rawTypes.empty();
  const std::set<int32_t> &dataTypes = byRawType ? found.rawTypes : found.quantityTypes;
  // Related holds the two pointers the lambda needs behind the single void pointer. It lives on
  // this frame for every RunQuery call in the loop.
  struct Related {
    DataCache::IAttributeDa *inverse;
    DataCache::IPluginInstanceDa *submatrix;
  } related{inverse, submatrix};
  for (int32_t dataType : dataTypes) {
    {
      ILogOut line = log.Info(kPreloadCacheSource, __LINE__, 1u);
      line << (byRawType ? u"do raw_datatype query with lc raw_datatype " : u"do raw_datatype query with mq datatype ");
      if (line.Line()) TraceDataType(*line.Line(), dataType);
    }
    RunQuery(parameters, cache, keys, columns, log,
             [](IQuery &query, const void *restriction) {
               const auto *r = static_cast<const Related *>(restriction);
               // This restricts the query to columns whose inverse reference points at this
               // submatrix. The data-type condition is added through the path given to
               // PrepareBulkQuery.
               query.AddReferenceCondition(r->inverse, r->submatrix);
             },
             &related, byRawType ? u"raw_datatype" : u"measurement_quantity.datatype", dataType);
  }
}

void CacheLocalColumnBulk(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys,
                          DataCache::IPluginInstanceDa *submatrix, DataCache::IAttributeDa *localColumns,
                          const uint32_t *count, DataCache::IPluginInstanceDa *const *ids, ILog &log,
                          PreloadStatistics *statistics) {
  // The call is counted before the count check, so empty calls show in bulkCount too. The timer
  // measures the whole function and stays idle when no statistics are given or benchmarking is
  // off.
  if (statistics) ++statistics->bulkCount;
  BenchTimer timer(statistics && parameters.benchmarkCalls ? &statistics->bulkSeconds : nullptr);
  if (!count || *count == 0) return;
  switch (parameters.cacheMeasurement) {
    case 2:
    case 4: {
      // Modes 2 and 4 share the query path and differ only in byIdSets, which is passed by the
      // address of this local.
      const bool byIdSets = parameters.cacheMeasurement == 2;
      CacheBulkByQuery(parameters, cache, keys, submatrix, localColumns, count, ids, &byIdSets, log);
      break;
    }
    case 3:
      CacheBulkByValueMatrix(parameters, cache, submatrix, count, ids, log);
      break;
    default:
      break;
  }
}

namespace {

DataCache::IAttributeDa *Find(DataCache::IEntityDa *entity, const char16_t *name) {
  return entity ? entity->FindAttribute(StringBase(name)) : nullptr;
}
DataCache::IEntityDa *Target(DataCache::IAttributeDa *attribute) {
  // The out value of GetTargetEntity is not needed here.
  int32_t unused = 0;
  // Find and Target pass null through, so a chain of lookups needs only one null check at its end.
  return attribute ? attribute->GetTargetEntity(unused) : nullptr;
}

// All identifiers of the reference, read through the data object.
std::vector<DataCache::IPluginInstanceDa *> ReadAll(ToData &data, DataCache::IPluginInstanceDa *instance,
                                                     DataCache::IAttributeDa *attribute) {
  // This asks for values 1 up to INT32_MAX, meaning all of them. The data object either answers
  // from the cache or reads and caches.
  DataCache::ToValueRangeDa request(attribute, 1, 2147483647);
  data.GetValues(instance, request);
  std::vector<DataCache::IPluginInstanceDa *> ids;
  const DataCache::ToValueContainerDa &values = request.Values();
  // A result that is not instance-typed yields an empty list.
  if (values.Type() == DataCache::eInstanceDa) {
    for (int i = 0; i < values.Count(); ++i) ids.push_back(values.GetId(i));
  }
  return ids;
}

}  // namespace

int32_t CacheMeasurement(ToData &data, PluginParameters &parameters, ModelCache &cache,
                         DataCache::IPluginInstanceDa *measurement, bool withBulk, ILog &log,
                         PreloadStatistics *statistics) {
  if (!measurement) return DataCache::eNoInstanceDa;
  // Mode 0 caches nothing, yet it is still reported as success.
  if (parameters.cacheMeasurement == 0) return 0;
  if (statistics) ++statistics->measurementCount;
  BenchTimer timer(statistics && parameters.benchmarkCalls ? &statistics->measurementSeconds : nullptr);
  log.Info(kPreloadCacheSource, __LINE__, 0u) << u"Cache Meta: Going to cache measurement because it loaded now.";

  DataCache::IEntityDa *base = cache.GetHostModel()->FindEntity(StringBase(u"aomeasurement"));
  // The base entity must have exactly one subtype. Its subtype is the entity whose attributes are
  // looked up below.
  if (!base || base->GetSubtypeCount() != 1) return DataCache::eInterfaceGetModelErrorDa;
  DataCache::IEntityDa *measurements = base->GetSubtype(0);
  DataCache::IAttributeDa *submatrices = Find(measurements, u"submatrices");
  DataCache::IAttributeDa *quantities = Find(measurements, u"measurement_quantities");
  DataCache::IAttributeDa *submatrixColumns = Find(Target(submatrices), u"local_columns");
  DataCache::IAttributeDa *quantityColumns = Find(Target(quantities), u"local_columns");
  DataCache::IAttributeDa *columnQuantity = Find(Target(submatrixColumns), u"measurement_quantity");
  // All five attributes are resolved before any check, because Find and Target tolerate nulls
  // along the chain.
  if (!submatrices || !quantities || !submatrixColumns || !quantityColumns || !columnQuantity) {
    return DataCache::eInterfaceGetModelErrorDa;
  }

  PluginInstanceImp &owner = AsPluginInstanceImp(measurement);
  // Having both references already cached on the measurement means an earlier run got this far, so
  // nothing is read again.
  if (Cached(owner, quantities) && Cached(owner, submatrices)) {
    log.Info(kPreloadCacheSource, __LINE__, 1u)
        << u"Cache Meta: Measurement quantities are already in the Measurement cache. So we stop here.";
    return 0;
  }
  try {
    // The result is not kept. The read only serves to cache the quantities on the measurement.
    ReadAll(data, measurement, quantities);
    const std::vector<DataCache::IPluginInstanceDa *> matrices = ReadAll(data, measurement, submatrices);
    log.Info(kPreloadCacheSource, __LINE__, 0u) << u"Cache Meta: Retrieved " << unsigned(matrices.size())
                                    << u" submatrices to cache.";
    QuantityLocalColumns gathered;
    for (DataCache::IPluginInstanceDa *matrix : matrices) {
      if (!matrix) continue;
      const std::vector<DataCache::IPluginInstanceDa *> columns = ReadAll(data, matrix, submatrixColumns);
      const uint32_t count = uint32_t(columns.size());
      // A failing Add returns at once. Nothing gathered so far is stored, and later submatrices
      // are not cached.
      if (!gathered.Add(columnQuantity, count, columns.data(), log)) return DataCache::eInterfaceDataErrorDa;
      if (withBulk) {
        log.Info(kPreloadCacheSource, __LINE__, 0u) << u"Cache Meta: Now we cache bulk data.";
        // &count points at this iteration's local. data.Instances() serves as the key map for the
        // bulk queries.
        CacheLocalColumnBulk(parameters, cache, data.Instances(), matrix, submatrixColumns, &count, columns.data(),
                             log, statistics);
      }
    }
    log.Info(kPreloadCacheSource, __LINE__, 0u) << u"Cache Meta: Set local columns to related measurement quantity.";
    // Store runs once after every submatrix, so a quantity whose columns span several submatrices
    // receives the combined list.
    gathered.Store(quantityColumns);
  } catch (const DataCache::cErrCodeDa &) {
    SwallowServerFailure(log, kPreloadCacheSource, __LINE__, true);
  } catch (const DataCache::ToIntMsgDa &) {
    SwallowServerFailure(log, kPreloadCacheSource, __LINE__, true);
  }
  return 0;
}

int32_t CacheSubmatrix(PluginParameters &parameters, ModelCache &cache, InstanceKeyMap &keys,
                       DataCache::IPluginInstanceDa *submatrix, ILog &log, PreloadStatistics *statistics) {
  PluginInstanceImp &matrix = AsPluginInstanceImp(submatrix);
  // traced writes before, then the submatrix, then after as one Info line at the given level and
  // line.
  auto traced = [&](unsigned level, unsigned line, const char16_t *before, const char16_t *after) {
    ILogOut out = log.Info(kPreloadCacheSource, line, level);
    out << before;
    if (out.Line()) TraceInstance(*out.Line(), matrix);
    out << after;
  };
  traced(1u, __LINE__, u"CacheSubmatrix: Cache submatrix (", u"').");
  DataCache::IAttributeDa *localColumns = matrix.GetEntity()->FindAttribute(StringBase(u"local_columns"));
  if (!localColumns) {
    log.Warning(kPreloadCacheSource, __LINE__) << u"CacheSubmatrix: Local columns has no values attribute.";
    return 0;
  }
  const DataCache::ToValueContainerDa *stored = Cached(matrix, localColumns);
  if (!stored) {
    log.Warning(kPreloadCacheSource, __LINE__) << u"CacheSubmatrix: Local columns of submatrix should be cached by main pre load event.";
    return 0;
  }
  // A copy: caching below may store into the submatrix's own cache.
  const DataCache::ToValueContainerDa columns(*stored);
  int32_t unused = 0;
  DataCache::IEntityDa *columnEntity = localColumns->GetTargetEntity(unused);
  DataCache::IAttributeDa *values = columnEntity ? columnEntity->FindAttribute(StringBase(u"values")) : nullptr;
  if (!values) {
    log.Warning(kPreloadCacheSource, __LINE__) << u"CacheSubmatrix: Model does not contains 'values' attribute at localcolumn.";
    return 0;
  }
  std::vector<DataCache::IPluginInstanceDa *> ids;
  // Local columns cached as anything other than instances give an empty list. CacheLocalColumnBulk
  // then only counts the call.
  if (columns.Type() == DataCache::eInstanceDa) {
    for (int i = 0; i < columns.Count(); ++i) ids.push_back(columns.GetId(i));
  }
  for (DataCache::IPluginInstanceDa *id : ids) {
    // If a single column already holds values, the whole submatrix counts as done and nothing is
    // fetched.
    if (id && Cached(AsPluginInstanceImp(id), values)) {
      traced(2u, __LINE__, u"CacheSubmatrix: A local column of submatrix (",
             u"') is already cached. We assume it is already cached.");
      return 0;
    }
  }
  traced(2u, __LINE__, u"CacheSubmatrix: Start rerieving bulk data of (", u"').");
  try {
    // count lives in this block; only its address reaches CacheLocalColumnBulk, which does not
    // keep it.
    const uint32_t count = uint32_t(ids.size());
    CacheLocalColumnBulk(parameters, cache, keys, submatrix, localColumns, &count, ids.data(), log, statistics);
  } catch (const DataCache::cErrCodeDa &) {
    SwallowServerFailure(log, kPreloadCacheSource, __LINE__, true);
  } catch (const DataCache::ToIntMsgDa &) {
    SwallowServerFailure(log, kPreloadCacheSource, __LINE__, true);
  }
  traced(1u, __LINE__, u"CacheSubmatrix: Submatrix (", u"') cached.");
  return 0;
}

bool QuantityLocalColumns::Add(DataCache::IAttributeDa *quantity, uint32_t count,
                               DataCache::IPluginInstanceDa *const *ids, ILog &log) {
  for (uint32_t i = 0; ids && i < count; ++i) {
    if (!ids[i]) continue;
    PluginInstanceImp &column = AsPluginInstanceImp(ids[i]);
    const DataCache::ToValueContainerDa *stored = Cached(column, quantity);
    if (!stored) {
      log.Warning(kPreloadCacheSource, __LINE__) << u"Cache Meta: Unable to determine mq from lc because it is not cached.";
      return false;
    }
    if (stored->Count() < 1) {
      log.Warning(kPreloadCacheSource, __LINE__) << u"Cache Meta: Unable to determine mq from lc because it is not set.";
      continue;
    }
    // A quantity value that is cached but not instance-typed, or a null reference, skips the
    // column without a warning.
    DataCache::IPluginInstanceDa *q = stored->Type() == DataCache::eInstanceDa ? stored->GetId(0) : nullptr;
    if (!q) continue;
    // Lists are keyed by the quantity's identifier, so calls for several submatrices add to the
    // same list. On a false return, the entries added before it remain.
    Columns &list = lists_[q->GetId()];
    list.quantity = q;
    list.columns.push_back(ids[i]);
  }
  return true;
}

void QuantityLocalColumns::Store(DataCache::IAttributeDa *localColumns) {
  for (auto &[id, list] : lists_) {
    DataCache::ToValueContainerDa columns;
    // The container is built from the column pointers in the order they were added.
    columns.Assign(int(list.columns.size()), list.columns.data());
    AsPluginInstanceImp(list.quantity).GetValueCache().Store(localColumns, columns);
  }
}

bool LocalColumnNames::Add(const StringBase &name, PluginInstanceImp *column) {
  // emplace never overwrites, so the first column mapped under a name keeps it.
  return names_.emplace(name, column).second;
}

PluginInstanceImp *LocalColumnNames::Find(const StringBase &name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

bool MapLocalColumnNames(DataCache::IAttributeDa *name, uint32_t count, DataCache::IPluginInstanceDa *const *ids,
                         LocalColumnNames &names, ILog &log) {
  for (uint32_t i = 0; ids && i < count; ++i) {
    // dynamic_cast yields null both for null identifiers and for objects that are not
    // PluginInstanceImp, so both are skipped.
    auto *column = dynamic_cast<PluginInstanceImp *>(ids[i]);
    if (!column) continue;
    const DataCache::ToValueContainerDa *stored = Cached(*column, name);
    if (!stored || stored->Count() < 1 || stored->Type() != DataCache::eStringDa) continue;
    if (!names.Add(stored->GetString(0), column)) {
      log.Warning(kPreloadCacheSource, __LINE__) << u"Names of local columns not unique. Unable to use ValueMatrix to retrieve values!";
      // The map may already be partly filled. The caller then abandons the value-matrix read.
      return false;
    }
  }
  return true;
}

void StoreValueMatrixColumns(const org::asam::ods::NameValueSeqUnitSequence &columns, const LocalColumnNames &names,
                             const LocalColumnBulkAttributes &attributes, bool calculated, ILog &log) {
  DataCache::ToValueContainerDa explicitRepresentation;
  // The single 0 container is reused for every calculated column.
  explicitRepresentation = int32_t(0);
  for (CORBA::ULong i = 0; i < columns.length(); ++i) {
    // Server names arrive as UTF-8 and are converted before the lookup in names.
    const StringBase name = FromUtf8(columns[i].valName.in());
    PluginInstanceImp *column = names.Find(name);
    if (!column) {
      log.Warning(kPreloadCacheSource, __LINE__) << u"Value Matrix returned a name ('" << name.CStr()
                                     << u"') that could not be found in our localcolumns!";
      continue;
    }
    DataCache::ToValueContainerDa values;
    DataCache::ToValueContainerDa flags;
    // Even when the conversion fails, values and flags are stored as filled, after the warning.
    if (!TsValueSeqToContainer(columns[i].value, values, flags, log)) {
      log.Warning(kPreloadCacheSource, __LINE__) << u"Server results for column could not be filled to Container!";
    }
    ValueCache &cached = column->GetValueCache();
    cached.Store(attributes.values, values);
    // flags is optional, and its container is stored only when the entity has that attribute.
    if (attributes.flags) cached.Store(attributes.flags, flags);
    if (calculated) {
      cached.StoreCopy(attributes.sequenceRepresentation, explicitRepresentation);
      if (attributes.generationParameters) {
        DataCache::ToValueContainerDa none;
        // An empty container is stored as the generation parameters.
        cached.Store(attributes.generationParameters, none);
      }
    }
  }
}

void CacheBulkByValueMatrix(PluginParameters &parameters, ModelCache &cache, DataCache::IPluginInstanceDa *submatrix,
                            const uint32_t *count, DataCache::IPluginInstanceDa *const *ids, ILog &log) {
  // Without a first column there is no local-column entity to read by.
  if (!count || *count == 0 || !ids || !ids[0]) return;
  log.Info(kPreloadCacheSource, __LINE__, 0u) << u"  Cache Bulk: Cache " << *count << u" local columns of submatrix using ValueMatrix.";
  // The first column's entity is used to resolve the attributes of every column.
  DataCache::IEntityDa *entity = ids[0]->GetEntity();
  if (!entity) return;
  DataCache::IAttributeDa *name = entity->FindAttribute(StringBase(u"name"));
  if (!name) {
    log.Warning(kPreloadCacheSource, __LINE__) << u"Wasn't able to determine 'name' attribute of localcolumn entity!";
    return;
  }
  LocalColumnBulkAttributes attributes;
  attributes.values = entity->FindAttribute(StringBase(u"values"));
  if (!attributes.values) {
    log.Warning(kPreloadCacheSource, __LINE__) << u"Wasn't able to determine 'values' attribute of localcolumn entity!";
    return;
  }
  attributes.sequenceRepresentation = entity->FindAttribute(StringBase(u"sequence_representation"));
  if (!attributes.sequenceRepresentation) {
    log.Warning(kPreloadCacheSource, __LINE__)
        << u"Wasn't able to determine 'sequence_representation' attribute of localcolumn entity!";
    return;
  }
  attributes.flags = entity->FindAttribute(StringBase(u"flags"));
  attributes.generationParameters = entity->FindAttribute(StringBase(u"generation_parameters"));

  LocalColumnNames names;
  // Columns whose names are missing or duplicated would make the answer ambiguous, so the read is
  // not started.
  if (!MapLocalColumnNames(name, *count, ids, names, log)) return;

  namespace ods = org::asam::ods;
  try {
    PluginInstanceImp &matrix = AsPluginInstanceImp(submatrix);
    ods::ElemId element;
    const uint64_t aid = cache.GetAid(matrix.GetEntity());
    // The 64-bit aid is split into two 32-bit halves. For example, 0x0000000100000002 gives high 1
    // and low 2.
    element.aid.high = ods::T_LONG(uint32_t(aid >> 32));
    element.aid.low = ods::T_LONG(uint32_t(aid));
    element.iid.high = matrix.GetIid()->high;
    element.iid.low = ods::T_LONG(matrix.GetIid()->low);
    ods::ValueMatrix_var vm = cache.GetApplElemAccess()->getValueMatrix(element);
    const ods::T_LONG rows = vm->getRowCount();
    if (rows <= 0) {
      log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Value matrix has row count of 0 so there is nothing to cache";
      return;
    }
    // The single-column check runs before getColumns, so an oversized row count avoids that call
    // as well.
    if (!FitsTransport(1, uint64_t(rows), parameters.maxTransportBytes)) {
      log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Potentially not sens full to retrieve all columns in one block";
      return;
    }
    ods::ColumnSequence_var columns = vm->getColumns("*");
    const CORBA::ULong k = columns->length();
    if (k == 0) {
      log.Info(kPreloadCacheSource, __LINE__, 1u)
          << u"  Cache Bulk: Value Matrix returned no local columns when '*' is used in ValueMatrix::getColumns!";
      return;
    }
    // The check is repeated with the real column count k.
    if (!FitsTransport(k, uint64_t(rows), parameters.maxTransportBytes)) {
      log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Potentially not sens full to retrieve all " << unsigned(k)
                                      << u" columns with" << int(rows) << u" rows in one block from ValueMatrix";
      return;
    }
    // CALCULATED is the default. The mode is asked of the server only from the given API version
    // on, and a failing getMode is logged with false while the default is kept.
    int32_t mode = ods::CALCULATED;
    if (parameters.serverApiVersion >= 50200) {
      try {
        mode = int32_t(vm->getMode());
      } catch (...) {
        SwallowServerFailure(log, kPreloadCacheSource, __LINE__, false);
      }
    }
    log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: submatrix has " << int(rows) << u" rows";
    // All rows are fetched in one call, starting at row 0.
    ods::NameValueSeqUnitSequence_var seqs = vm->getValue(columns.in(), 0, rows);
    log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Value matrix returned " << unsigned(seqs->length())
                                    << u" Sequences";
    // Whether the values are explicit is decided by the mode rather than by each column.
    StoreValueMatrixColumns(seqs.in(), names, attributes, mode == ods::CALCULATED, log);
    log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: destroy no longer needed value matrix";
    vm->destroy();
    log.Info(kPreloadCacheSource, __LINE__, 1u) << u"  Cache Bulk: Values of submatrix cached.";
  } catch (...) {
    SwallowServerFailure(log, kPreloadCacheSource, __LINE__, true);
  }
}

// For example, with 3 columns and 24000 bytes, 24000/8/3 = 1000. So 1000 rows fit and 1001 do not.
// With maxBytes 0, every nonzero size is refused.
bool FitsTransport(uint64_t columns, uint64_t rows, int64_t maxBytes) {
  if (maxBytes < 0) return false;
  const uint64_t bound = uint64_t(maxBytes);
  // An empty size fits whenever the bound is not negative.
  if (columns == 0 || rows == 0) return true;
  // columns × rows × 8 ≤ bound, without forming a product that may wrap.
  return rows <= bound / 8 / columns;
}

}  // namespace Zelt5
