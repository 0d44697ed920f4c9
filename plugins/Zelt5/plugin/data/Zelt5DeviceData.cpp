// plugins/Zelt5/plugin/data/Zelt5DeviceData.cpp - the data object the device creates.
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"

#include <string_view>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/InstanceValuesDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

// The log's source name from before the file was renamed: log readers match it.
constexpr const char *kDeviceDataSource = "Zelt5Workarounds";
// kDataSource tags the log lines of the ToData relation calls, while kDeviceDataSource tags those
// of ToWorkarounds, so the two groups stay apart in the log.
constexpr const char *kDataSource = "Zelt5Data";
// This separator is printed above and below the benchmark summary in the ToWorkarounds destructor.
constexpr const char *kDeviceDataDashes = "---------------------------------------------------------";

using qor::kelp::StringBase;
using qor::util::file::log::ILogLine;
using qor::util::file::log::ILogOut;

// Exact, unit by unit; asked on every value read, so no text is made for it.
bool Named(DataCache::IAttributeDa *attribute, std::u16string_view name) {
  // A null attribute matches no name, so callers may pass whatever GetOwner returned without
  // checking it first.
  if (!attribute) return false;
  const StringBase &text = attribute->Name();
  // Length and UTF-16 units are compared directly with no case folding, so "Values" does not match
  // "values".
  return std::u16string_view(text.Begin(), text.Length()) == name;
}

// The entity that owns the attribute wins. The instance's entity is used only when the attribute
// is null or has no owner, and the result is null when both are missing.
DataCache::IEntityDa *EntityOf(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute) {
  DataCache::IEntityDa *entity = attribute ? attribute->GetOwnerEntity() : nullptr;
  if (!entity && instance) entity = instance->GetEntity();
  return entity;
}

// A missing entity yields 0, which matches none of the kind branches below, so such calls fall
// through to the general path.
int32_t KindOf(DataCache::IEntityDa *entity) { return entity ? entity->GetKind() : 0; }

// These are the three kind 3 attributes served by the bulk routines instead of the normal request
// path. MakeIntern uses this test to pull them out of batched reads.
bool IsBulkName(DataCache::IAttributeDa *attribute) {
  return Named(attribute, u"values") || Named(attribute, u"flags") || Named(attribute, u"generation_parameters");
}

// What a creation without the host's values brings: nothing.
class NoValues final : public DataCache::IInstanceValuesDa {
 public:
  // Every lookup reports nothing: no modified request, no attributes, and index 0xFFFFFFFF, the
  // not-found value that CreateInstance checks for.
  DataCache::ToValueRangeDa *NextModified() override { return nullptr; }
  DataCache::ToValueRangeDa *FindRequest(const StringBase &) override { return nullptr; }
  uint32_t IndexOf(const StringBase &) override { return 0xFFFFFFFFu; }
  uint32_t GetAttributeCount() override { return 0; }
  DataCache::ToValueRangeDa *GetRequest(uint32_t) override { return nullptr; }
  DataCache::IAttributeDa *GetAttributeAt(uint32_t) override { return nullptr; }
  int32_t IsModified(uint32_t) override { return 0; }
  void ClearModified(uint32_t) override {}
};

// The 64-bit application element id from the model cache is split into its upper and lower 32
// bits, and the instance id is copied half by half. For example, aid 0x0000000100000002 gives high
// 1 and low 2.
ods::ElemId DeviceDataElemIdOf(ModelCache &cache, PluginInstanceImp &instance) {
  const uint64_t aid = cache.GetAid(instance.GetEntity());
  ods::ElemId id;
  id.aid.high = ods::T_LONG(uint32_t(aid >> 32));
  id.aid.low = ods::T_LONG(uint32_t(aid));
  id.iid.high = instance.GetIid()->high;
  id.iid.low = ods::T_LONG(instance.GetIid()->low);
  return id;
}

}  // namespace

// A sequence_representation value read from the server is translated into the one handed to the
// host. 7 becomes 0; 8, 10 and 11 become 4; 9 becomes 5; any other value passes through unchanged.
int32_t HostSequenceRepresentation(int32_t representation) {
  switch (representation) {
    case 7: return 0;
    case 8: return 4;
    case 9: return 5;
    case 10: return 4;
    case 11: return 4;
    default: return representation;
  }
}

// This is true only for a non-scalar instance-valued attribute whose inverse is also non-scalar.
// The callers below route such relations to getRelInst on the server.
bool IsUnstoredRelation(DataCache::IAttributeDa *attribute) {
  if (!attribute || attribute->GetValueType() != DataCache::eInstanceDa) return false;
  DataCache::IAttributeDa *inverse = attribute->GetInverse();
  return inverse && inverse->IsScalar() == 0 && attribute->IsScalar() == 0;
}

// This applies only when supressUnitAndQuantityMqnRelation is set. It matches a non-scalar
// instance-valued attribute with base name measurement_quantities whose owner's base entity is
// named aounit or aoquantity. Callers then report zero values and fill nothing.
bool IsSuppressedQuantityRelation(const PluginParameters &parameters, DataCache::IAttributeDa *attribute) {
  if (!parameters.supressUnitAndQuantityMqnRelation || !attribute) return false;
  if (attribute->GetValueType() != DataCache::eInstanceDa || attribute->IsScalar() != 0) return false;
  if (attribute->BaseName().Compare(StringBase(u"measurement_quantities")) != 0) return false;
  DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
  DataCache::IEntityDa *base = owner ? owner->GetBaseEntity() : nullptr;
  if (!base) return false;
  const StringBase name = base->GetName();
  return name.Compare(StringBase(u"aounit")) == 0 || name.Compare(StringBase(u"aoquantity")) == 0;
}

void MapSequenceRepresentation(DataCache::IPluginInstanceDa *instance, int32_t number,
                               DataCache::ToValueRangeDa **requests) {
  // Only instances of kind 3 entities are rewritten. A null instance or a count of zero or less
  // does nothing.
  if (!instance || number <= 0 || KindOf(instance->GetEntity()) != 3) return;
  for (int32_t i = 0; i < number; ++i) {
    DataCache::ToValueRangeDa *request = requests[i];
    if (!request) continue;
    DataCache::IAttributeDa *attribute = request->GetOwner();
    // Both an enumeration and the exact name are required; any other request is left untouched.
    if (!attribute->GetEnumeration() || !Named(attribute, u"sequence_representation")) continue;
    DataCache::ToValueContainerDa &values = request->Values();
    // Only the first value of a 32- or 16-bit integer container is read and rewritten, and empty
    // containers are skipped.
    if (values.Count() == 0 || (values.Type() != DataCache::eI32Da && values.Type() != DataCache::eI16Da)) continue;
    const int32_t read = values.GetLong(0);
    const int32_t delivered = HostSequenceRepresentation(read);
    // The value is assigned only when it changes. For example, 3 stays as read while 8 is replaced
    // by 4.
    if (delivered != read) values = delivered;
  }
}

// The related-instance call of the element access, for relations the
// instances do not carry.
int32_t ToData::CountRelatedInstances(DataCache::IPluginInstanceDa *host, DataCache::IAttributeDa *attribute) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  const ods::ElemId id = DeviceDataElemIdOf(*modelCache_, *instance);
  try {
    const StringBase name = attribute->GetName();
    // The server is asked for the ids related through this attribute's name, sent as UTF-8. Only
    // the length of the returned sequence is used.
    ods::S_LONGLONG_var ids = modelCache_->GetApplElemAccess()->getRelInst(id, ToUtf8(name).c_str());
    const int32_t count = int32_t(ids->length());
    // This trace is at level 1 and is written only when the log hands out a line for it.
    ILogOut out = log_->Info(kDataSource, __LINE__, 1u);
    if (ILogLine *l = out.Line()) {
      TraceInstance(*l << u"CountGetRelInst ", *instance) << u", Attribute='" << name.CStr() << u"', Count=" << count;
    }
    return count;
  } catch (...) {
    // Any exception is logged and swallowed, so the count falls back to the 0 below.
    SwallowServerFailure(*log_, kDataSource, __LINE__, false);
  }
  return 0;
}

void ToData::GetRelatedInstances(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  DataCache::IAttributeDa *attribute = request.GetOwner();
  const ods::ElemId id = DeviceDataElemIdOf(*modelCache_, *instance);
  try {
    const StringBase name = attribute->GetName();
    ods::S_LONGLONG_var ids = modelCache_->GetApplElemAccess()->getRelInst(id, ToUtf8(name).c_str());
    int32_t unused = 0;
    // Only the target entity is needed, to key the related instances; the out-parameter is
    // ignored.
    DataCache::IEntityDa *target = attribute->GetTargetEntity(unused);
    std::vector<DataCache::IPluginInstanceDa *> related;
    for (CORBA::ULong i = 0; i < ids->length(); ++i) {
      // Each returned id becomes a host instance through instanceKeys_, which reuses an existing
      // one for the same target and id. The low half is stored as unsigned.
      related.push_back(instanceKeys_.GetOrCreate(target, InstanceId{ids[i].high, uint32_t(ids[i].low)}));
    }
    // With no related ids, the request's values are left as they were.
    if (!related.empty()) request.Values().Assign(int(related.size()), related.data());
    ILogOut out = log_->Info(kDataSource, __LINE__, 1u);
    if (ILogLine *l = out.Line()) {
      TraceInstance(*l << u"GetRelInst ", *instance)
          << u" Attribute='" << name.CStr() << u"', Count=" << request.Values().Count();
    }
  } catch (...) {
    // Failures are logged and swallowed; if the server call threw, the request gets no new values.
    SwallowServerFailure(*log_, kDataSource, __LINE__, false);
  }
}

ToWorkarounds::ToWorkarounds(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
                             const InstanceQueries &queries)
    : ToBulk_ValueMatrx(modelCache, parameters, log, queries) {}

// When benchmarkCalls is set, the timing totals and call counts of the measurement cache and the
// local-column bulk cache are written as warnings.
ToWorkarounds::~ToWorkarounds() {
  if (parameters_->benchmarkCalls) {
    log_->Warning(kDeviceDataSource, __LINE__) << kDeviceDataDashes;
    log_->Warning(kDeviceDataSource, __LINE__) << u"CacheMeasurement              : " << measurementSeconds << u" s (count: "
                                     << measurementCount << u")";
    log_->Warning(kDeviceDataSource, __LINE__) << u"CacheSubmatrixLocalColumnBulk : " << bulkCacheSeconds << u" s (count: "
                                     << bulkCacheCount << u")";
    log_->Warning(kDeviceDataSource, __LINE__) << kDeviceDataDashes;
  }
  // This clears the value sequence instances collected in valueSequences_ by the creation and
  // lookup calls below.
  ClearValSeqInstances(valueSequences_);
}

// A value sequence is resolved to the local column it was attached to. eIllegalInstanceDa is
// thrown when the instance is not a ValSeqInstance or its column key is 0. SetValues sets that key
// from the column's id when a sequence is assigned.
PluginInstanceImp *ToWorkarounds::AttachedColumn(DataCache::IPluginInstanceDa *instance) {
  auto *sequence = dynamic_cast<ValSeqInstance *>(instance);
  if (!sequence) {
    log_->Error(kDeviceDataSource, __LINE__) << u"Wrong instance type!";
    throw DataCache::eIllegalInstanceDa;
  }
  if (sequence->GetColumnKey() == 0) {
    log_->Error(kDeviceDataSource, __LINE__) << u"Value sequence has no attached local column!";
    throw DataCache::eIllegalInstanceDa;
  }
  // The key is the column's identifier: its object lives as long as the key map.
  return reinterpret_cast<PluginInstanceImp *>(uintptr_t(sequence->GetColumnKey()));
}

// Relations the host wrote or a query brought are answered as cached, as
// every other attribute; the server is asked only for the others.
namespace {
// This is true only for a PluginInstanceImp whose value cache already holds the attribute. Every
// other instance type asks the server.
bool CachedRelation(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute) {
  auto *own = dynamic_cast<PluginInstanceImp *>(instance);
  return own && own->HasValueCache() && own->GetValueCache().Contains(attribute);
}
}  // namespace

// An uncached many-to-many relation is counted by the server before the suppression test runs. A
// suppressed quantity relation reports 0, and everything else uses the base count.
int32_t ToWorkarounds::CountGeneral(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute) {
  if (IsUnstoredRelation(attribute) && !CachedRelation(instance, attribute)) {
    return CountRelatedInstances(instance, attribute);
  }
  if (IsSuppressedQuantityRelation(*parameters_, attribute)) return 0;
  return ToData::CountValues(instance, attribute);
}

// The routing matches CountGeneral, so the count and the delivered values agree.
void ToWorkarounds::GetGeneral(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  if (IsUnstoredRelation(attribute) && !CachedRelation(instance, attribute)) {
    return GetRelatedInstances(instance, request);
  }
  if (IsSuppressedQuantityRelation(*parameters_, attribute)) return;
  ToData::GetValues(instance, request);
}

// Dispatch goes by the kind of the entity found through EntityOf. instance_attributes and every
// kind 1 attribute report no values.
int32_t ToWorkarounds::CountValues(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute) {
  const int32_t kind = KindOf(EntityOf(instance, attribute));
  if (Named(attribute, u"instance_attributes") || kind == 1) return 0;
  if (kind == 3) {
    // A local column's values are always one value sequence instance, the one GetValues hands out.
    if (Named(attribute, u"values")) {
      log_->Info(kDeviceDataSource, __LINE__, 2u) << u"CountValues: AoLocalColumn.values";
      return 1;
    }
    if (Named(attribute, u"flags")) {
      // flags count as zero when ignoreValueFlags is set, matching GetValues, which then fills
      // nothing.
      return parameters_->ignoreValueFlags ? 0 : int32_t(GetBulkAttributeCount(instance, attribute));
    }
    if (Named(attribute, u"generation_parameters")) return int32_t(GetBulkAttributeCount(instance, attribute));
    return CountGeneral(instance, attribute);
  }
  // For a value sequence, the count is the number of bulk values of its attached column. The call
  // throws if no column is attached.
  if (kind == 2 && Named(attribute, u"values")) {
    PluginInstanceImp *column = AttachedColumn(instance);
    log_->Info(kDeviceDataSource, __LINE__, 2u) << u"ValuesCount: valuesequence.values";
    return GetBulkValueCount(column);
  }
  return CountGeneral(instance, attribute);
}

// This mirrors CountValues branch by branch, so each count matches what is delivered.
void ToWorkarounds::GetValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  const int32_t kind = KindOf(EntityOf(instance, attribute));
  if (Named(attribute, u"instance_attributes") || kind == 1) return;
  if (kind == 3 && Named(attribute, u"values")) {
    PluginInstanceImp *column = ToPluginInstance(instance);
    const DataCache::cValTypDa type = GetBulkValueType(column);
    // The column is wrapped in a value sequence instance, found or created in valueSequences_ for
    // the column id and typed with the column's bulk value type. The host reads the actual values
    // through that instance.
    ValSeqInstance *sequence = FindOrCreateLocalColumnInstance(valueSequences_, column->GetId(), type, *modelCache_);
    request.Values() = static_cast<DataCache::IPluginInstanceDa *>(sequence);
    return;
  }
  if (kind == 3 && Named(attribute, u"flags")) {
    if (!parameters_->ignoreValueFlags) GetBulkAttributeValues(instance, request);
    return;
  }
  if (kind == 3 && Named(attribute, u"generation_parameters")) {
    GetBulkAttributeValues(instance, request);
    return;
  }
  // For a value sequence, attributes other than values yield nothing.
  if (kind == 2) {
    if (!Named(attribute, u"values")) return;
    PluginInstanceImp *column = AttachedColumn(instance);
    log_->Info(kDeviceDataSource, __LINE__, 2u) << u"GetValues: valuesequence.values";
    GetBulkValues(column, request);
    return;
  }
  // Only this general path gets the sequence_representation mapping, because the bulk paths return
  // before it.
  GetGeneral(instance, request);
  DataCache::ToValueRangeDa *one = &request;
  // The single request is wrapped in a one-element array for the mapping.
  MapSequenceRepresentation(instance, 1, &one);
}

// A batch is split here. Requests that need special handling go one by one through GetValues, and
// the rest are passed together to the base batch read.
void ToWorkarounds::MakeIntern(DataCache::IPluginInstanceDa *instance, int32_t number,
                               DataCache::ToValueRangeDa **requests) {
  if (number <= 0) return;
  std::vector<DataCache::ToValueRangeDa *> waiting;
  for (int32_t i = 0; i < number; ++i) {
    DataCache::ToValueRangeDa *request = requests[i];
    DataCache::IAttributeDa *attribute = request->GetOwner();
    const int32_t kind = KindOf(EntityOf(instance, attribute));
    // These are the same conditions under which GetValues leaves the general path, plus the
    // server-side relations.
    const bool alone = IsUnstoredRelation(attribute) || Named(attribute, u"instance_attributes") || kind == 1 ||
                       kind == 2 || (kind == 3 && IsBulkName(attribute));
    if (alone) {
      GetValues(instance, *request);
    } else {
      waiting.push_back(request);
    }
  }
  // The base call receives only the remaining requests, in their original order.
  if (!waiting.empty()) ToData::MakeIntern(instance, int32_t(waiting.size()), waiting.data());
  // The mapping runs over the whole batch, so requests already mapped in GetValues are mapped
  // again. That is harmless, because the outputs 0, 4 and 5 map to themselves.
  MapSequenceRepresentation(instance, number, requests);
}

// The write goes through SetBulkValues_ first. If it throws, the cache update below is skipped.
void ToWorkarounds::SetBulkValues(PluginInstanceImp *column, DataCache::IAttributeDa *attribute, int32_t start,
                                  int32_t count, DataCache::ToValueContainerDa &values) {
  SetBulkValues_(column, attribute, start, count, values);
  // A column read before holds the values just written from now on, not the
  // ones the server had: later windows must not serve the old data.
  if (column->HasValueCache() && column->GetValueCache().Contains(attribute)) {
    // The cached copy is replaced by the written values. A column whose values were never read has
    // no cache entry and is left as it is.
    column->GetValueCache().StoreCopy(attribute, values);
  }
}

void ToWorkarounds::SetValues(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  const int32_t kind = KindOf(EntityOf(instance, attribute));
  // Dispatch follows GetValues. instance_attributes and kind 1 attributes are silently not
  // written.
  if (Named(attribute, u"instance_attributes") || kind == 1) return;
  if (kind == 3 && Named(attribute, u"values")) {
    // Assigning a column's value sequence accepts exactly one value at index 0. A count of 0 is a
    // no-op, and any other start or count throws eIllegalPositionDa.
    if (request.GetStartIndex() != 0) throw DataCache::eIllegalPositionDa;
    if (request.GetCount() == 0) return;
    if (request.GetCount() != 1) throw DataCache::eIllegalPositionDa;
    // The single value must be an instance-typed value that is a ValSeqInstance; anything else
    // ends in eIllegalInstanceDa.
    auto *sequence = request.Values().Type() == DataCache::eInstanceDa && request.Values().Count() > 0
                         ? dynamic_cast<ValSeqInstance *>(request.Values().GetId(0))
                         : nullptr;
    if (!sequence) {
      log_->Error(kDeviceDataSource, __LINE__) << u"Not a valid value sequence!";
      throw DataCache::eIllegalInstanceDa;
    }
    PluginInstanceImp *column = ToPluginInstance(instance);
    // This attaches the sequence to the column, and AttachedColumn later turns the key back into
    // the column.
    sequence->SetColumnKey(column->GetId());
    DataCache::IAttributeDa *sequenceValues = sequence->GetEntity()->FindAttribute(StringBase(u"values"));
    int32_t stored = 0;
    // With no values attribute, no stored count or an empty store there is nothing to write, and
    // the attachment alone stands.
    if (!sequenceValues || !sequence->GetValueStore().GetCount(sequenceValues, stored) || stored == 0) return;
    // The values stay in the sequence until the server has them, so a
    // refused write can be repeated.
    DataCache::ToValueRangeDa write(sequenceValues, 1, stored);
    sequence->GetValueStore().GetAll(sequenceValues, write.Values());
    // The buffered values are written through SetValues with the sequence as the instance, so they
    // take the same path as a host write to the sequence's values.
    SetValues(sequence, write);
    DataCache::ToValueRangeDa written(sequenceValues, 1, stored);
    // The stored values are taken out only once the write above has returned.
    sequence->GetValueStore().TakeRange(written, true);
    return;
  }
  // Other local column attributes go straight to the base write.
  if (kind == 3) return ToData::SetValues(instance, request);
  if (kind == 2) {
    if (!Named(attribute, u"values")) return;
    PluginInstanceImp *column = AttachedColumn(instance);
    log_->Info(kDeviceDataSource, __LINE__, 2u) << u"SetValues: valuesequence.values";
    // The column attribute is looked up by base name on the column's entity. The request's start
    // and count pass through unchanged, so a window of the sequence writes the same window of the
    // column.
    DataCache::IAttributeDa *columnValues = column->GetEntity()->LookupBaseAttribute(StringBase(u"values"));
    SetBulkValues(column, columnValues, request.GetStartIndex(), request.GetCount(), request.Values());
    return;
  }
  ToData::SetValues(instance, request);
}

DataCache::IPluginInstanceDa *ToWorkarounds::CreateInstance(DataCache::IEntityDa *entity,
                                                          DataCache::IInstanceValuesDa *values) {
  const int32_t kind = KindOf(entity);
  // Instances of kind 1 entities cannot be created.
  if (kind == 1) throw DataCache::eIllegalInstanceDa;
  if (kind == 2) {
    NoValues none;
    // Value sequences are created locally in valueSequences_. When the host passes no values, an
    // empty NoValues is handed over instead.
    return CreateValSeqInstance(valueSequences_, entity, values ? *values : static_cast<DataCache::IInstanceValuesDa &>(none));
  }
  if (kind == 3 && values) {
    // A modified values entry on a new local column is taken out of the creation. Its modified
    // flag is cleared first, so the base creation no longer sees it as modified.
    const uint32_t index = values->IndexOf(StringBase(u"values"));
    if (index != 0xFFFFFFFFu && values->IsModified(index)) {
      // Written once the instance exists, as the assignment of its value sequence.
      values->ClearModified(index);
      if (DataCache::ToValueRangeDa *assigned = values->GetRequest(index)) {
        DataCache::IPluginInstanceDa *made = ToData::CreateInstance(entity, values);
        // If the base creation yields null, the assignment is dropped.
        if (!made) return nullptr;
        SetValues(made, *assigned);
        return made;
      }
    }
  }
  // This is also reached when the values entry has no request after its flag was cleared, in which
  // case the assignment is lost.
  return ToData::CreateInstance(entity, values);
}

void ToWorkarounds::RefreshInstance(DataCache::IPluginInstanceDa *instance) {
  // A value sequence is refreshed by emptying its local store; nothing is reread from the server
  // for it.
  if (auto *sequence = dynamic_cast<ValSeqInstance *>(instance)) {
    sequence->GetValueStore().Clear();
    return;
  }
  ToData::RefreshInstance(instance);
}

void ToWorkarounds::UpdateInstance(DataCache::IPluginInstanceDa *instance, DataCache::IInstanceValuesDa *values) {
  log_->Info(kDeviceDataSource, __LINE__, 2u) << u" UpdateInstance called";
  const int32_t kind = KindOf(instance ? instance->GetEntity() : nullptr);
  // The base whole-instance update is used only when writeMetaUsingApplElemAccess is set and the
  // kind is not 1, 2 or 3; a null instance has kind 0 and qualifies. Otherwise each modified
  // request is written through SetValues, so the kind rules apply per attribute.
  if (parameters_->writeMetaUsingApplElemAccess && kind != 1 && kind != 2 && kind != 3) {
    log_->Info(kDeviceDataSource, __LINE__, 2u) << u"  ToData::UpdateInstance called";
    ToData::UpdateInstance(instance, values);
    return;
  }
  log_->Info(kDeviceDataSource, __LINE__, 2u) << u"  Update attributes in a loop";
  // Null values mean nothing to write. Otherwise the loop runs until NextModified returns null.
  if (!values) return;
  while (DataCache::ToValueRangeDa *request = values->NextModified()) SetValues(instance, *request);
}

}  // namespace Zelt5
