// The data object's creating and element-access writes: new instances (one
// createInstance and a write per attribute, or one insertInstances), whole
// instances written back with one updateInstances, and single requests
// through updateInstances. Log lines name the data object as their source.
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5Data.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/values/Zelt5ColumnEntry.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

// Names this object as the source of its log lines and of the statuses it sets itself, and is also
// passed to IdAttribute.
constexpr const char *kDataWriteSource = "Zelt5Data";

using qor::kelp::StringBase;
using qor::util::file::log::ILogLine;
using qor::util::file::log::ILogOut;

// Runs the formatting callback only when the log hands out a line, so a line the log does not want
// never gets built.
template <class Write>
void InfoLine(qor::util::file::log::ILog &log, unsigned line, unsigned level, Write &&write) {
  ILogOut out = log.Info(kDataWriteSource, line, level);
  if (ILogLine *l = out.Line()) write(*l);
}

// A null attribute is never a match. Otherwise the base name must compare equal to the whole of
// the given name.
bool IsBaseName(DataCache::IAttributeDa *attribute, const char16_t *name) {
  return attribute && attribute->BaseName().Compare(StringBase(name)) == 0;
}

// Splits the value into two 32-bit halves for the server's long-long. For example, 4294967298
// (2^32 + 2) gives high 1 and low 2.
ods::T_LONGLONG LongLong(uint64_t value) {
  ods::T_LONGLONG v;
  v.high = CORBA::Long(uint32_t(value >> 32));
  v.low = CORBA::Long(uint32_t(value));
  return v;
}

// Every server failure in this object becomes an illegal-instance status carrying the caller's
// fixed text.
DataCache::ToIntMsgDa Fixed(const char16_t *message) {
  return DataCache::ToIntMsgDa(DataCache::eIllegalInstanceDa, StringBase(message));
}

// What was written is what the server holds now: a read of it needs no
// server call. Null entries of a reference list are no relation and stay out.
void Remember(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request) {
  const DataCache::ToValueContainerDa &values = request.Values();
  // With no instance or no values there is nothing to store, so an emptied value leaves whatever
  // the cache already held.
  if (!instance || values.Count() == 0) return;
  try {
    DataCache::IAttributeDa *attribute = request.GetOwner();
    // Local columns and value sequences keep what the bulk code caches.
    DataCache::IEntityDa *entity = attribute->GetOwnerEntity();
    if (entity && (entity->GetKind() == 2 || entity->GetKind() == 3)) return;
    // Plain values go into the cache as a copy of the host's container.
    if (values.Type() != DataCache::eInstanceDa) {
      instance->GetValueCache().StoreCopy(attribute, values);
      return;
    }
    // For references, only the non-null entries are kept. For example, [A, null, B] is stored as
    // [A, B], and [null] is stored as an empty container.
    std::vector<DataCache::IPluginInstanceDa *> related;
    for (int i = 0; i < values.Count(); ++i) {
      if (DataCache::IPluginInstanceDa *one = values.GetId(i)) related.push_back(one);
    }
    DataCache::ToValueContainerDa kept;
    if (!related.empty()) kept.Assign(int(related.size()), related.data());
    instance->GetValueCache().StoreCopy(attribute, kept);
  } catch (const DataCache::cErrCodeDa) {
    // An attribute the cache does not keep for this entity is read from the server.
  }
}

// The modified requests that went out as a column, walked to the end so
// the host's walk starts anew.
void RememberColumns(PluginInstanceImp *instance, DataCache::IInstanceValuesDa *values,
                     const ods::AIDNameValueSeqUnitIdSequence &columns, bool unicode) {
  // This is a second walk over the same modified marks. It relies on the walk in AssignMatrix_
  // having reached its end. Only requests that really became a column are cached, so skipped
  // references and failed attributes stay out.
  while (DataCache::ToValueRangeDa *request = values->NextModified()) {
    try {
      DataCache::IAttributeDa *attribute = request->GetOwner();
      // "id" is never a column of its own here: the callers add the id column themselves, and
      // AssignMatrix_ skips it too.
      if (IsBaseName(attribute, u"id")) continue;
      // Converted with the same unicode flag AssignColumn_ used, so the comparison against aaName
      // sees the same bytes that were sent.
      const std::string name = ToServerString(attribute->GetName(), unicode);
      for (CORBA::ULong c = 0; c < columns.length(); ++c) {
        if (name == columns[c].attr.aaName.in()) {
          Remember(instance, *request);
          break;
        }
      }
    } catch (const DataCache::cErrCodeDa) {
    }
  }
}

// One element-access update in its own scoped transaction; a refusal or an
// ORB failure becomes the host's status with the caller's text.
void UpdateOnServer(ModelCache &cache, qor::util::file::log::ILog &log, ods::AIDNameValueSeqUnitIdSequence &columns,
                    const char16_t *failure) {
  try {
    log.Info(kDataWriteSource, __LINE__, 2u) << u"     Call ApplElemAccess::updateInstances";
    // Commit is reached only after updateInstances returns. A throw skips it and leaves the
    // transaction object to its destructor.
    AutoTransactionObj transaction(cache);
    cache.GetApplElemAccess()->updateInstances(columns);
    transaction.Commit();
    log.Info(kDataWriteSource, __LINE__, 2u) << u"      Instances updated";
  } catch (...) {
    TranslateServerFailure(log, kDataWriteSource, __LINE__, Fixed(failure));
  }
}

}  // namespace

DataCache::IPluginInstanceDa *ToData::CreateInstance(DataCache::IEntityDa *entity,
                                                     DataCache::IInstanceValuesDa *values) {
  // A null entity is refused before either write path is chosen, so CreateInstanceAea_ can rely on
  // it.
  if (!entity) throw DataCache::eWrongInputDa;
  // In element-access mode the whole creation is a single insertInstances, and nothing below runs.
  if (parameters_->writeMetaUsingApplElemAccess) {
    log_->Info(kDataWriteSource, __LINE__, 1u) << u"  CreateInstance using CreateInstanceAea_";
    return CreateInstanceAea_(entity, values);
  }
  const StringBase entityName = entity->GetName();
  // Requests are only collected here. They are cached after the server instance exists and is
  // mapped, so a failed creation caches nothing.
  std::vector<DataCache::ToValueRangeDa *> written;
  PluginInstanceImp *instance = nullptr;
  try {
    ods::ApplicationElement_ptr application = modelCache_->GetApplicationElement(entity);
    AutoTransactionObj transaction(*modelCache_);
    // A missing or empty "name" request means no name: the instance is named after its entity.
    StringBase name = entityName;
    DataCache::ToValueRangeDa *nameRequest = nullptr;
    if (DataCache::IAttributeDa *nameAttribute = entity->FindAttributeByBaseName(StringBase(u"name"))) {
      nameRequest = values ? values->FindRequest(nameAttribute->GetName()) : nullptr;
      // A non-empty "name" request supplies the instance's name and counts as written. The loop
      // below skips it because createInstance already sent it.
      if (nameRequest && nameRequest->Values().Count() > 0) {
        name = nameRequest->Values().GetString(0);
        written.push_back(nameRequest);
      }
    }
    InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
      l << u"  CreateInstance { \"entity\": \"" << entityName.CStr() << u"\", \"name\": \"" << name.CStr() << u"\" }";
    });
    ods::InstanceElement_var element = application->createInstance(ToUtf8(name).c_str());
    // A nil element becomes an exception, so the catch below turns it into the same status as any
    // other server failure.
    if (CORBA::is_nil(element)) {
      throw ods::AoException(ods::AO_BAD_OPERATION, ods::ERROR, 0,
                             ("Server returned unexpected NULL values! (" + std::string(kDataWriteSource) + ", " +
                              std::to_string(__LINE__) + ")")
                                 .c_str());
    }
    log_->Info(kDataWriteSource, __LINE__, 2u) << u"   CreateInstance: InstanceElement::createInstance called successfully";
    // A null values object means no attributes are written, only the named instance is created.
    const uint32_t n = values ? values->GetAttributeCount() : 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (values->IsModified(i) == 0) continue;
      DataCache::ToValueRangeDa *request = values->GetRequest(i);
      if (!request) continue;
      DataCache::IAttributeDa *owner = nullptr;
      try {
        owner = request->GetOwner();
        // Value type 9 is the type SetValues sends to SetReferences. Here such requests become
        // createRelation calls on the new element.
        if (owner->GetValueType() == 9) {
          InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
            TraceAttributeOrNull(l << u"   CreateInstance: SetReference '", owner);
          });
          CreateRelations(element.in(), *request);
          // A child reference is cached only when setInverseReferences is set. Every other
          // reference is cached always.
          if (parameters_->setInverseReferences || !IsChildReference(owner)) written.push_back(request);
        } else {
          InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
            TraceAttributeOrNull(l << u"   CreateInstance: SetAttribute '", owner);
          });
          // "id" is never written per attribute, and "name" already went out with createInstance.
          if (!IsBaseName(owner, u"id") && !IsBaseName(owner, u"name")) {
            WriteValueSeqFromRequest(element.in(), *request);
            written.push_back(request);
          }
        }
      } catch (...) {
        // One attribute that cannot be written costs only itself.
        ILogOut out = log_->Error(kDataWriteSource, __LINE__);
        if (ILogLine *l = out.Line()) TraceAttributeOrNull(*l << u"Unable to write attribute ", owner) << u"!";
      }
      // The mark is cleared whether the write succeeded or failed, so after this loop the host
      // sees none of these entries as modified.
      values->ClearModified(i);
    }
    // Committed once, after every attribute has been tried, so the creation and its per-attribute
    // writes share one transaction.
    transaction.Commit();
    log_->Info(kDataWriteSource, __LINE__, 2u) << u"   CreateInstance: determine PluginInstance from Server InstanceElement";
    // Maps the element to the key map's object, so one server instance stays one host object.
    instance = InstanceFromElement(element.in());
  } catch (...) {
    TranslateServerFailure(*log_, kDataWriteSource, __LINE__, Fixed(u"Unable to create instance on server!"));
  }
  if (!instance) {
    throw DataCache::ToIntMsgDa(DataCache::eIllegalInstanceDa,
                                StringBase(u"Unable to create instance on server! Retrieved NULL pointer!"));
  }
  // Caching runs only after a successful creation, in the order the requests were written.
  for (DataCache::ToValueRangeDa *request : written) Remember(instance, *request);
  return instance;
}

DataCache::IPluginInstanceDa *ToData::CreateInstanceAea_(DataCache::IEntityDa *entity,
                                                         DataCache::IInstanceValuesDa *values) {
  const StringBase entityName = entity->GetName();
  InfoLine(*log_, __LINE__, 1u,
           [&](ILogLine &l) { l << u"  CreateInstanceAea_{ \"entity\": \"" << entityName.CStr() << u"\" }"; });
  const uint64_t aid = modelCache_->GetAid(entity);
  Deferred deferred;
  ods::AIDNameValueSeqUnitIdSequence columns;
  if (values) {
    // Must run before AssignMatrix_: it clears the marks of "generation_parameters" and "flags" so
    // that the insert leaves them out. They are written afterwards through SetBulkValuesVector_.
    DeferLocalColumnAttributes(*log_, entity, values, deferred);
    AssignMatrix_(aid, values, columns);
  }
  // Unlike the update paths, insertInstances gets no id column, so an empty sequence means nothing
  // modified could be turned into a column.
  if (columns.length() == 0) {
    DataCache::ToIntMsgDa status;
    status.Set(kDataWriteSource, __LINE__, DataCache::eIllegalInstanceDa) << u"CreateInstance contains no modified attributes";
    throw status;
  }
  ods::ElemIdSequence_var ids;
  try {
    AutoTransactionObj transaction(*modelCache_);
    ids = modelCache_->GetApplElemAccess()->insertInstances(columns);
    transaction.Commit();
  } catch (...) {
    TranslateServerFailure(*log_, kDataWriteSource, __LINE__, Fixed(u"Unable to create instance on server!"));
  }
  // An insert that succeeds but returns no id cannot be mapped to an instance, so it is refused.
  if (ids->length() == 0) {
    DataCache::ToIntMsgDa status;
    status.Set(kDataWriteSource, __LINE__, DataCache::eIllegalInstanceDa) << u"insertInstances returned no ElemId but succeeded!";
    throw status;
  }
  InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
    TraceElemId(l << u"   CreateInstance: determine PluginInstance from ElemId ", ids[0]);
  });
  // The server id's high and low halves form the key, so a later lookup of the same id returns
  // this same object.
  PluginInstanceImp *instance =
      instanceKeys_.GetOrCreate(entity, InstanceId{ids[0].iid.high, uint32_t(ids[0].iid.low)});
  RememberColumns(instance, values, columns, parameters_->serverSupportsUnicode);
  // The late local-column attributes are the bulk code's to cache.
  SetBulkValuesVector_(instance, deferred);
  return instance;
}

void ToData::SetValues(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  if (!attribute) throw DataCache::eWrongInputDa;
  if (parameters_->writeMetaUsingApplElemAccess) {
    DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
    // These are the same two local-column attributes that DeferLocalColumnAttributes holds back
    // from a whole-instance write.
    const bool deferredKind = owner && owner->GetKind() == 3 &&
                              (IsBaseName(attribute, u"generation_parameters") || IsBaseName(attribute, u"flags"));
    // Without bulk, the two deferred attributes fall through to the per-attribute write.
    // Everything else goes through updateInstances.
    if (parameters_->bulk || !deferredKind) {
      log_->Info(kDataWriteSource, __LINE__, 1u) << u"  SetValues using SetValuesAea_";
      SetValuesAea_(host, request);
      // References written by element access are not cached. Only plain values are.
      if (attribute->GetValueType() != 9) Remember(ToPluginInstance(host), request);
      return;
    }
  }
  PluginInstanceImp *instance = ToPluginInstance(host);
  if (attribute->GetValueType() == 9) {
    SetReferences(instance, request);
    return;
  }
  SetAttributesFromRequest(instance, request);
  Remember(instance, request);
}

// Unpacks the request so the per-attribute write gets its owner, start, count and values.
void ToData::SetAttributesFromRequest(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) {
  SetAttributes(ToPluginInstance(instance), request.GetOwner(), request.GetStartIndex(), request.GetCount(),
                request.Values());
}

// The same unpacking, applied to a bare element during creation.
void ToData::WriteValueSeqFromRequest(ods::InstanceElement_ptr element, DataCache::ToValueRangeDa &request) {
  WriteValueSeq(element, request.GetOwner(), request.GetStartIndex(), request.GetCount(), request.Values());
}

void ToData::AssignColumn_(uint64_t aid, DataCache::IAttributeDa *attribute, const ods::ApplAttr *description,
                           const DataCache::ToValueContainerDa &values, ods::AIDNameValueSeqUnitIdSequence &columns) {
  if (!attribute) throw DataCache::eWrongInputDa;
  ods::AIDNameValueSeqUnitId column;
  // Every column carries the entity's aid and unit id 0. Only the name and the values differ
  // between columns.
  column.attr.aid = LongLong(aid);
  column.attr.aaName = ToServerString(attribute->GetName(), parameters_->serverSupportsUnicode).c_str();
  column.unitId = LongLong(0);
  if (attribute->GetValueType() != 9) {
    InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
      TraceAttribute(l << u"        AssignColumn_: Append attribute line '", *attribute) << u"'";
    });
    SetSingleEntryToColumn(*log_, *parameters_, attribute, description, values, column.values);
  } else {
    DataCache::IAttributeDa *inverse = attribute->GetInverse();
    // A reference becomes a column when this side is scalar, or when both this side and an
    // existing inverse are non-scalar. For example, a list side whose inverse is scalar is
    // skipped, and no column is added.
    if (attribute->IsScalar() == 0 && !(inverse && inverse->IsScalar() == 0)) {
      InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
        TraceAttribute(l << u"        AssignColumn_: Attribute '", *attribute)
            << u"' should be assigned but can not be stored in assignment structure";
      });
      return;
    }
    InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
      TraceAttribute(l << u"        AssignColumn_: Append reference line '", *attribute) << u"'";
    });
    // A reference column holds instances; nothing else is ever read as one.
    if (values.Count() > 0 && values.Type() != DataCache::eInstanceDa) throw DataCache::eWrongAttributeTypeDa;
    std::vector<int64_t> ids;
    for (int i = 0; i < values.Count(); ++i) {
      // Null entries are dropped, and each instance is sent as its server id. For example, [A with
      // id 7, null] becomes [7].
      if (DataCache::IPluginInstanceDa *one = values.GetId(i)) ids.push_back(int64_t(ToPluginInstance(one)->GetServerId()));
    }
    DataCache::ToValueContainerDa idValues;
    if (!ids.empty()) idValues.Assign(int(ids.size()), ids.data());
    SetSingleEntryToColumn(*log_, *parameters_, attribute, description, idValues, column.values);
  }
  // Appends the column, so the column order follows the call order: the id column first when a
  // caller adds it first.
  const CORBA::ULong n = columns.length();
  columns.length(n + 1);
  columns[n] = column;
}

bool ToData::AssignMatrix_(uint64_t aid, DataCache::IInstanceValuesDa *values,
                           ods::AIDNameValueSeqUnitIdSequence &columns) {
  // The result compares against the length on entry, so an id column added earlier does not count
  // as a modified attribute.
  const CORBA::ULong before = columns.length();
  // Walked to its end, whatever fails, so the host's walk starts anew.
  while (DataCache::ToValueRangeDa *request = values->NextModified()) {
    DataCache::IAttributeDa *attribute = nullptr;
    try {
      attribute = request->GetOwner();
      // The callers supply the id column themselves, so a modified "id" request is never sent
      // twice.
      if (IsBaseName(attribute, u"id")) continue;
      InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
        TraceAttribute(l << u"       AssignMatrix_: Found modified attribute '", *attribute) << u"'";
      });
      AssignColumn_(aid, attribute, modelCache_->GetServerAttribute(attribute), request->Values(), columns);
    } catch (...) {
      ILogOut out = log_->Error(kDataWriteSource, __LINE__);
      if (ILogLine *l = out.Line()) TraceAttributeOrNull(*l << u"Unable to attach attribute ", attribute) << u"!";
    }
  }
  return columns.length() > before;
}

void ToData::DeferLocalColumnAttributes(qor::util::file::log::ILog &log, DataCache::IEntityDa *entity,
                                        DataCache::IInstanceValuesDa *values, Deferred &deferred) {
  // Only entities of kind 3 have attributes held back. For all others, the deferred list stays as
  // the caller passed it.
  if (!entity || !values || entity->GetKind() != 3) return;
  struct Late {
    const char16_t *baseName;
    const char16_t *line;
  };
  static const Late kLate[] = {
      {u"generation_parameters",
       u"      Remove localcolumn.generation_parameter from modified attributes to be written later on"},
      {u"flags", u"      Remove localcolumn.flags from modified attributes to be written later on"},
  };
  for (const Late &late : kLate) {
    DataCache::IAttributeDa *attribute = entity->FindAttributeByBaseName(StringBase(late.baseName));
    if (!attribute) continue;
    const uint32_t i = values->IndexOf(attribute->GetName());
    // An unmodified attribute stays where it is and is not written later.
    if (values->IsModified(i) == 0) continue;
    log.Info(kDataWriteSource, __LINE__, 2u) << late.line;
    // Clearing the mark keeps AssignMatrix_ and RememberColumns from seeing the request. The
    // request itself is kept for the late write.
    values->ClearModified(i);
    if (DataCache::ToValueRangeDa *request = values->GetRequest(i)) deferred.push_back(request);
  }
}

void ToData::SetValuesAea_(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request) {
  // Only a write that starts at 0 can be expressed as a single updateInstances row.
  if (request.GetStartIndex() != 0) {
    log_->Error(kDataWriteSource, __LINE__) << u"SetValuesAea_: Offset != 0 is not implemented!";
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IEntityDa *entity = instance->GetEntity();
  InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
    TraceAttributeOrNull(TraceInstance(l << u"  SetValuesAea_{ \"inst\" = { ", *instance) << u" } , \"attrib\" = { ",
                         request.GetOwner())
        << u" } }";
  });
  const uint64_t aid = modelCache_->GetAid(entity);
  ods::AIDNameValueSeqUnitIdSequence columns;
  log_->Info(kDataWriteSource, __LINE__, 2u) << u"    Assign instance id column";
  DataCache::ToValueContainerDa id;
  id = int64_t(ToPluginInstance(instance)->GetServerId());
  // The id column comes first, without a server description, so the server knows which row to
  // update.
  AssignColumn_(aid, IdAttribute(entity, *log_, kDataWriteSource), nullptr, id, columns);
  DataCache::IAttributeDa *attribute = request.GetOwner();
  AssignColumn_(aid, attribute, modelCache_->GetServerAttribute(attribute), request.Values(), columns);
  // Exactly two columns means the attribute's column was added. Fewer means AssignColumn_ skipped
  // it, as with an unstorable reference, and nothing is sent.
  if (columns.length() != 2) {
    log_->Info(kDataWriteSource, __LINE__, 2u) << u"     No attribute modified that can be updated on server side";
    return;
  }
  UpdateOnServer(*modelCache_, *log_, columns, u"Unable to SetValuesAea_!");
}

void ToData::SetBulkValues_(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t start,
                            int32_t count, DataCache::ToValueContainerDa &values) {
  // Without bulk, the value goes through the per-attribute setValueSeq path instead of
  // updateInstances.
  if (!parameters_->bulk) {
    SetAttributes(ToPluginInstance(instance), attribute, start, count, values);
    return;
  }
  log_->Info(kDataWriteSource, __LINE__, 1u) << u"  SetBulkValues_ using SetBulkValuesAea_";
  SetBulkValuesAea_(instance, attribute, start, count, values);
}

void ToData::SetBulkValuesAea_(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
                               int32_t start, int32_t, DataCache::ToValueContainerDa &values) {
  // As in SetValuesAea_, only writes that start at 0 are accepted. The whole container then goes
  // into a single column.
  if (start != 0) {
    log_->Error(kDataWriteSource, __LINE__) << u"SetBulkValuesAea_: Offset != 0 is not implemented!";
    throw DataCache::eNotImplementedDa;
  }
  if (!attribute) throw DataCache::eWrongInputDa;
  PluginInstanceImp *own = ToPluginInstance(instance);
  DataCache::IEntityDa *entity = instance->GetEntity();
  InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
    TraceAttributeOrNull(TracePluginInstance(l << u"  SetBulkValuesAea_ { \"inst\" = { ", *instance,
                                             int64_t(own->GetServerId()))
                             << u" } , \"attrib\" = { ",
                         attribute)
        << u" } }";
  });
  const uint64_t aid = modelCache_->GetAid(entity);
  ods::AIDNameValueSeqUnitIdSequence columns;
  log_->Info(kDataWriteSource, __LINE__, 2u) << u"    Assign instance id column";
  DataCache::ToValueContainerDa id;
  id = int64_t(own->GetServerId());
  AssignColumn_(aid, IdAttribute(entity, *log_, kDataWriteSource), nullptr, id, columns);
  log_->Info(kDataWriteSource, __LINE__, 2u) << u"    Assign values container for DT_UNKONW 'values' attribute";
  // This column is built here instead of by AssignColumn_, so neither the reference branch nor the
  // server's attribute description takes part.
  ods::AIDNameValueSeqUnitId column;
  column.attr.aid = LongLong(aid);
  column.attr.aaName = ToServerString(attribute->GetName(), parameters_->serverSupportsUnicode).c_str();
  column.unitId = LongLong(0);
  SetSingleEntryToColumn(*log_, *parameters_, false, nullptr, nullptr, values, column.values);
  // Index 0 already holds the id column, so the values column goes into index 1.
  columns.length(2);
  columns[1] = column;
  UpdateOnServer(*modelCache_, *log_, columns, u"Unable to SetValuesAea_!");
}

void ToData::SetBulkValuesVector_(DataCache::IPluginInstanceDa *instance, Deferred &deferred) {
  if (deferred.empty()) return;
  InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
    TraceInstance(l << u"     SetBulkValuesVector_ ", *instance)
        << u" will set " << static_cast<unsigned long long>(deferred.size()) << u" attributes";
  });
  // The swap empties the caller's list before anything is written. The requests are then written
  // in the order they were deferred.
  Deferred requests;
  requests.swap(deferred);
  for (DataCache::ToValueRangeDa *request : requests) {
    // The bulk flag picks the same two paths as SetBulkValues_: per attribute without it, element
    // access with it.
    if (!parameters_->bulk) {
      SetAttributes(ToPluginInstance(instance), request->GetOwner(), request->GetStartIndex(), request->GetCount(),
                    request->Values());
    } else {
      SetValuesAea_(instance, *request);
    }
  }
}

void ToData::UpdateInstance(DataCache::IPluginInstanceDa *instance, DataCache::IInstanceValuesDa *values) {
  // The instance's class is checked before the values, so a foreign instance fails with status 16
  // even when values is null.
  PluginInstanceImp *own = ToPluginInstance(instance);
  if (!values) throw DataCache::eWrongInputDa;
  DataCache::IEntityDa *entity = instance->GetEntity();
  InfoLine(*log_, __LINE__, 1u,
           [&](ILogLine &l) { TraceInstance(l << u"  UpdateInstance{ \"inst\" = { ", *instance) << u" } }"; });
  const uint64_t aid = modelCache_->GetAid(entity);
  // Checked before anything leaves the host's marks.
  DataCache::IAttributeDa *idAttribute = IdAttribute(entity, *log_, kDataWriteSource);
  Deferred deferred;
  // Runs before the id column and AssignMatrix_, so the two local-column attributes are out of the
  // modified walk.
  DeferLocalColumnAttributes(*log_, entity, values, deferred);
  ods::AIDNameValueSeqUnitIdSequence columns;
  log_->Info(kDataWriteSource, __LINE__, 2u) << u"    Assign instance id column";
  DataCache::ToValueContainerDa id;
  id = int64_t(own->GetServerId());
  AssignColumn_(aid, idAttribute, nullptr, id, columns);
  log_->Info(kDataWriteSource, __LINE__, 2u) << u"    Assign modified attributes";
  // Only sent when at least one modified attribute became a column. An id column alone never goes
  // to the server.
  if (AssignMatrix_(aid, values, columns)) {
    UpdateOnServer(*modelCache_, *log_, columns, u"Unable to create instance on server!");
    // Caching follows the update, so only what the server accepted, as far as this code can tell,
    // is stored.
    RememberColumns(own, values, columns, parameters_->serverSupportsUnicode);
  } else {
    log_->Info(kDataWriteSource, __LINE__, 2u) << u"      No attribute modified that can be updated on server side";
  }
  // The deferred attributes are written even when no other column was sent.
  SetBulkValuesVector_(instance, deferred);
}

}  // namespace Zelt5
