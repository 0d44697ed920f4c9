// plugins/Zelt5/plugin/query/Zelt5QueryCommon.cpp - query creation and what both query forms share.
#include <memory>
#include <new>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/query/internal/QueryCommon.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"

namespace Zelt5 {

// Declared here and picked by CreateQuery according to the browse mode. A null result from either
// one is turned into eMemoryAllocError there.
IQuery *NewQuery(PluginParameters &, ModelCache &, DataCache::IEntityDa *, DataCache::IQueryStructureDa *,
                 const QueryConversions &, qor::util::file::log::ILog &);
IQuery *NewQueryExt(PluginParameters &, ModelCache &, DataCache::IEntityDa *, DataCache::IQueryStructureDa *,
                    const QueryConversions &, qor::util::file::log::ILog &);

namespace ods = org::asam::ods;
using qor::kelp::StringBase;

namespace query_internal {

// Splits the 64 bits into two signed 32-bit halves, high word first, and keeps the bit pattern.
// For example, 0x100000002 gives high 1 and low 2, and -1 gives -1 in both halves.
ods::T_LONGLONG ToLongLong(uint64_t value) {
  ods::T_LONGLONG out;
  out.high = CORBA::Long(int32_t(uint32_t(value >> 32)));
  out.low = CORBA::Long(int32_t(uint32_t(value)));
  return out;
}

// A StringBase without characters (null CStr) becomes the empty string, so callers test emptiness
// with empty() instead of checking the pointer.
std::u16string Text(const StringBase &s) { return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }

// Without a serverId reader no id or reference condition can be built. The Error line is logged
// and eNotImplementedDa thrown before the instance is touched.
int64_t ServerIdOf(const QueryConversions &conversions, const DataCache::IPluginInstanceDa *instance,
                   qor::util::file::log::ILog &log, const char *source) {
  if (!conversions.serverId) {
    log.Error(source, __LINE__) << u"No instance ids are available for query conditions!";
    throw DataCache::eNotImplementedDa;
  }
  return conversions.serverId(instance);
}

// A single short zero carrying the same flag as the other value builders here.
ods::TS_Value NoValues() {
  ods::TS_Value value;
  value.u.shortVal(0);
  value.flag = 15;
  return value;
}

// One id as an EQ operand; it passes through ToLongLong, so a negative id keeps its bit pattern.
ods::TS_Value LongLongValue(int64_t id) {
  ods::TS_Value value;
  value.u.longlongVal(ToLongLong(uint64_t(id)));
  value.flag = 15;
  return value;
}

// The ids become an S_LONGLONG sequence in the vector's order. An empty vector gives an empty
// sequence, which AddIdsCondition never sends because it throws first.
ods::TS_Value LongLongValues(const std::vector<int64_t> &ids) {
  ods::S_LONGLONG seq;
  seq.length(CORBA::ULong(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) seq[CORBA::ULong(i)] = ToLongLong(uint64_t(ids[i]));
  ods::TS_Value value;
  value.u.longlongSeq(seq);
  value.flag = 15;
  return value;
}

// Only fills an empty order, so any order already in the structure is kept. If the entity has no
// order-by attribute nothing is added; otherwise one ascending item on that attribute, under the
// entity's own aid.
void DefaultOrder(ModelCache &cache, DataCache::IEntityDa *entity, ods::SelOrderSequence &orderBy) {
  if (orderBy.length() != 0) return;
  StringBase name = cache.GetOrderByAttribute(entity);
  if (Text(name).empty()) return;
  ods::SelOrder &order = AppendItem(orderBy);
  order.attr.aid = ToLongLong(cache.GetAid(entity));
  order.attr.aaName = CORBA::string_dup(ToUtf8(name).c_str());
  order.ascending = true;
}

void MarkInvalid(DataCache::ToValueContainerDa &value, DataCache::IAttributeDa *attribute, bool useInvalidFlag) {
  // Only single values are marked; a container with zero or several values is stored unchanged.
  if (value.Count() != 1) return;
  // The host is asked about the enumeration only where the answer matters.
  const bool enumeration =
      !useInvalidFlag && value.Type() == DataCache::eStringDa && attribute && attribute->GetEnumeration();
  MarkInvalidValue(value, useInvalidFlag, enumeration);
}

void ReadRows(const QueryConversions &conversions, const ods::TS_ValueSeq &column,
              std::vector<DataCache::ToValueContainerDa> &rows, std::vector<bool> &valid,
              qor::util::file::log::ILog &log, const char *source) {
  // Both outputs are cleared first, so a caller reusing the vectors never sees the previous
  // column's rows.
  rows.clear();
  valid.clear();
  if (!conversions.readRows) {
    log.Error(source, __LINE__) << u"No column conversion is available for query results!";
    throw DataCache::eNotImplementedDa;
  }
  // A reader that fails leaves nothing behind. The column reads as zero rows, so the store loops
  // skip it and WarnShortColumn reports it as short.
  if (!conversions.readRows(column, rows, valid, log)) {
    rows.clear();
    valid.clear();
  }
}

}  // namespace query_internal

namespace {
// Precondition: every instance given here is a PluginInstanceImp, which is what the key map hands
// out.
int64_t PluginServerId(const DataCache::IPluginInstanceDa *instance) {
  return int64_t(static_cast<const PluginInstanceImp *>(instance)->GetServerId());
}
}  // namespace

// Fills all four entries, so queries built with these never reach the eNotImplementedDa paths for
// a missing conversion. ReadElement also compares readRows with this one to choose the row-at-once
// path.
QueryConversions PluginQueryConversions() {
  QueryConversions conversions;
  conversions.toServerValue = &ContainerToTsValue;
  conversions.readRows = &TsValueSeqToRowContainers;
  conversions.countIds = &CountInstanceIds;
  conversions.serverId = &PluginServerId;
  return conversions;
}

namespace {

// The largest int32_t, passed as howMany so a listing is not cut short by the count.
constexpr int32_t kEveryInstance = 0x7FFFFFFF;

// SelectAllAttributes must run before GetInstances, because GetInstances builds its selection from
// it. The objects come from the data object's key map and are returned in listing order, each at
// most once.
std::vector<DataCache::IPluginInstanceDa *> WithAllAttributes(IQuery &query, InstanceKeyMap &keys) {
  query.SelectAllAttributes();
  KeyMapInstances factory(keys);
  std::vector<DataCache::IPluginInstanceDa *> found;
  query.GetInstances(factory, found, kEveryInstance);
  return found;
}

// The query objects by the browse mode, with the plug-in's conversions.
class PluginQueries final : public InstanceQueries {
 public:
  // Each method makes a fresh query object and runs it once; the unique_ptr deletes it, also when
  // the query throws.
  std::vector<DataCache::IPluginInstanceDa *> Select(const QueryScope &scope, DataCache::IEntityDa *entity,
                                                     DataCache::IFilterDa *filter) const override {
    std::unique_ptr<IQuery> query(CreateQuery(scope.parameters, scope.cache, entity, filter, scope.log));
    return WithAllAttributes(*query, scope.keys);
  }

  uint32_t Count(const QueryScope &scope, DataCache::IEntityDa *entity, DataCache::IFilterDa *filter) const override {
    std::unique_ptr<IQuery> query(CreateQuery(scope.parameters, scope.cache, entity, filter, scope.log));
    return query->CountInstances();
  }

  std::vector<DataCache::IPluginInstanceDa *> SelectById(const QueryScope &scope,
                                                         DataCache::IPluginInstanceDa *instance) const override {
    // The query runs on the instance's own entity, narrowed by a single id condition to that
    // instance's server id.
    std::unique_ptr<IQuery> query(CreateQuery(scope.parameters, scope.cache, instance->GetEntity(), scope.log));
    query->AddIdCondition(instance);
    return WithAllAttributes(*query, scope.keys);
  }

  std::vector<DataCache::IPluginInstanceDa *> SelectReferencing(
      const QueryScope &scope, DataCache::IEntityDa *target, DataCache::IAttributeDa *reference,
      const DataCache::IPluginInstanceDa *instance) const override {
    // Lists instances of target whose reference attribute equals the given instance's server id.
    std::unique_ptr<IQuery> query(CreateQuery(scope.parameters, scope.cache, target, scope.log));
    query->AddReferenceCondition(reference, instance);
    return WithAllAttributes(*query, scope.keys);
  }

  void SelectColumns(const QueryScope &scope, DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *structure,
                     uint32_t skip, uint32_t count, uint32_t columnCount,
                     DataCache::ToQueryResultColumnDa **columns) const override {
    // The structure form: the host's structure is passed as it is, with null meaning no host
    // conditions.
    std::unique_ptr<IQuery> query(CreateQuery(scope.parameters, scope.cache, entity, structure, scope.log));
    KeyMapInstances instances(scope.keys);
    query->GetAttributeValuesByQuery(instances, skip, count, columnCount, columns);
  }
};

}  // namespace

const InstanceQueries &PluginInstanceQueries() {
  // A function-local static, built on the first call and shared by every later one; it holds no
  // state.
  static const PluginQueries queries;
  return queries;
}

// Splits the server id into the key map's two halves. For example, 5 gives high 0 and low 5, and
// -1 gives high -1 and low 0xFFFFFFFF.
DataCache::IPluginInstanceDa *KeyMapInstances::GetOrCreate(DataCache::IEntityDa *entity, int64_t id) {
  InstanceId iid;
  iid.high = int32_t(uint32_t(uint64_t(id) >> 32));
  iid.low = uint32_t(uint64_t(id));
  return keys_.GetOrCreate(entity, iid);
}

void KeyMapInstances::Store(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
                            DataCache::ToValueContainerDa &value) {
  // Precondition as for PluginServerId: the object is a PluginInstanceImp, as GetOrCreate returns.
  static_cast<PluginInstanceImp *>(instance)->GetValueCache().Store(attribute, value);
}

void KeyMapInstances::Reserve(size_t more) { keys_.Reserve(more); }

void KeyMapInstances::StoreRows(const std::shared_ptr<const ValueRows> &rows,
                                const std::vector<DataCache::IPluginInstanceDa *> &rowList) {
  // The entity owning every column, asked once: an object of that entity takes its row whole.
  DataCache::IEntityDa *owner = nullptr;
  // With no columns, owner stays null, so no object takes the whole-row path and the per-value
  // loop has nothing to store.
  bool oneOwner = true;
  for (size_t c = 0; c < rows->columns.size() && oneOwner; ++c) {
    DataCache::IEntityDa *columnOwner = rows->columns[c].attribute->GetOwnerEntity();
    if (c == 0) owner = columnOwner;
    oneOwner = columnOwner == owner;
  }
  // rowList entries are null for rows the listing did not return (invalid ids and duplicates), and
  // those rows are skipped.
  for (size_t r = 0; r < rowList.size(); ++r) {
    auto *instance = static_cast<PluginInstanceImp *>(rowList[r]);
    if (!instance) continue;
    ValueCache &cache = instance->GetValueCache();
    if (oneOwner && owner && instance->GetEntity() == owner) {
      cache.StoreRow(rows, r);
      continue;
    }
    // Another entity's object: value by value, so Store refuses at the same one.
    for (const ValueRows::Column &column : rows->columns) {
      // A column shorter than the listing leaves the later rows without that value rather than
      // failing.
      if (r >= column.values.Rows()) continue;
      DataCache::ToValueContainerDa value;
      if (!column.values.Fill(r, value)) throw DataCache::eMemoryAllocError;
      // Invalid cells are marked as MarkInvalid would, using the enumeration flag the caller
      // worked out once per column.
      if (!column.values.Valid(r)) MarkInvalidValue(value, rows->useInvalidFlag, column.enumeration);
      cache.Store(column.attribute, value);
    }
  }
}

// Returns null for a null entity or filter, for an entity without the query interface, or when
// that interface returns null. The interface reference is released here; the structure reference
// goes to the caller.
DataCache::IQueryStructureDa *GetHostQueryStructure(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter) {
  if (!entity || !filter) return nullptr;
  void *out = nullptr;
  if (entity->QueryInterface(DataCache::kEntityQueryIdDa, &out) < 0 || !out) return nullptr;
  auto *queries = static_cast<DataCache::IEntityQueryDa *>(out);
  DataCache::IQueryStructureDa *structure = queries->GetQueryStructure(filter);
  queries->Release();
  return structure;
}

IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IQueryStructureDa *structure, const QueryConversions &conversions,
                    qor::util::file::log::ILog &log) {
  // browseMode 3 selects the extended query; every other mode gets the normal one.
  IQuery *query = parameters.browseMode == 3 ? NewQueryExt(parameters, cache, entity, structure, conversions, log)
                                             : NewQuery(parameters, cache, entity, structure, conversions, log);
  // The query constructors use a non-throwing new, so running out of memory shows up here as a
  // null pointer.
  if (!query) throw DataCache::eMemoryAllocError;
  return query;
}

IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    const QueryConversions &conversions, qor::util::file::log::ILog &log) {
  // The cast selects the structure overload; a bare nullptr would match the filter overload
  // equally well.
  return CreateQuery(parameters, cache, entity, static_cast<DataCache::IQueryStructureDa *>(nullptr), conversions, log);
}

IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    qor::util::file::log::ILog &log) {
  return CreateQuery(parameters, cache, entity, PluginQueryConversions(), log);
}

IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IFilterDa *filter, qor::util::file::log::ILog &log) {
  return CreateQuery(parameters, cache, entity, filter, PluginQueryConversions(), log);
}

IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IQueryStructureDa *structure, qor::util::file::log::ILog &log) {
  return CreateQuery(parameters, cache, entity, structure, PluginQueryConversions(), log);
}

IQuery *CreateQuery(PluginParameters &parameters, ModelCache &cache, DataCache::IEntityDa *entity,
                    DataCache::IFilterDa *filter, const QueryConversions &conversions, qor::util::file::log::ILog &log) {
  DataCache::IQueryStructureDa *structure = nullptr;
  // Without a filter, no structure is asked for and the query has no host conditions. A filter
  // whose structure cannot be obtained is an error, never an unfiltered query.
  if (filter) {
    structure = GetHostQueryStructure(entity, filter);
    if (!structure) {
      log.Error("Zelt5IQuery", __LINE__)
          << u"The given query structure can not be retrieved! Probably your KDS version is not >= 1.8!";
      throw DataCache::eInterfaceDataErrorDa;
    }
  }
  IQuery *query = nullptr;
  try {
    query = CreateQuery(parameters, cache, entity, structure, conversions, log);
  } catch (...) {
    // The structure reference is given back on this path too, before the creation error is passed
    // on.
    if (structure) structure->Release();
    throw;
  }
  // The query keeps the pointer: the structure lives as long as the filter.
  if (structure) structure->Release();
  return query;
}

}  // namespace Zelt5
