// plugins/Zelt5/plugin/data/Zelt5ModelCache.cpp - the model cache and the scoped transaction.
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

constexpr const char *kModelCacheSource = "Zelt5ModelCache";

// Splits a 64-bit aid into the server's two 32-bit words, each read as signed. For example, aid
// 0x100000002 gives high 1 and low 2, and aid 0xFFFFFFFF gives high 0 and low -1.
ods::T_LONGLONG ToLongLong(uint64_t aid) {
  ods::T_LONGLONG value;
  value.high = CORBA::Long(int32_t(uint32_t(aid >> 32)));
  value.low = CORBA::Long(int32_t(uint32_t(aid)));
  return value;
}

// The reason names this source and the calling line, for example "Server returned unexpected NULL
// values! (Zelt5ModelCache, 209)", and travels in an AO_BAD_OPERATION exception.
[[noreturn]] void ThrowNullFromServer(unsigned line) {
  std::string reason = std::string("Server returned unexpected NULL values!") + " (" + kModelCacheSource + ", " +
                       std::to_string(line) + ")";
  throw ods::AoException(ods::AO_BAD_OPERATION, ods::ERROR, 0, reason.c_str());
}

// std::to_string yields only ASCII digits and a minus sign, so widening each char to char16_t
// keeps the text unchanged: -5 becomes u"-5".
qor::kelp::StringBase SignedDecimal(int64_t value) {
  std::string text = std::to_string(value);
  return qor::kelp::StringBase(std::u16string(text.begin(), text.end()).c_str());
}

}  // namespace

OrderByTable BuildOrderByTable(DataCache::IModelDa *model, qor::util::file::log::ILog &log,
                               const std::u16string &text) {
  OrderByTable table;
  const char16_t *blanks = u" \n\r\t";
  Tokenizer items(text);
  // The loop ends when the tokenizer has no further item; an item that yields no entity or no
  // attribute token is skipped before the model is touched.
  while (const std::u16string *item = items.NextToken(u";", u";")) {
    Tokenizer parts(*item);
    const std::u16string *first = parts.NextToken(u"=", u"=");
    if (!first) continue;
    const std::u16string entityName = Trimmed(*first, blanks);
    const std::u16string *second = parts.NextToken(u"=", u"=");
    if (!second) continue;
    const std::u16string attributeName = Trimmed(*second, blanks);
    if (!model) throw DataCache::eModelContradictionDa;
    DataCache::IEntityDa *entity = model->FindEntity(qor::kelp::StringBase(entityName.c_str()));
    if (!entity) {
      log.Error(kModelCacheSource, __LINE__) << u"Model does not contain entity '" << entityName << u"' to be used for orderby!";
      continue;
    }
    const qor::kelp::StringBase attributeText(attributeName.c_str());
    DataCache::IAttributeDa *attribute = entity->FindAttribute(attributeText);
    // The exact attribute name is tried first, then the base name. The table stores the
    // attribute's own name, so "Meas=measurement_begin" can map to an attribute named differently
    // in the application model.
    if (!attribute) attribute = entity->FindAttributeByBaseName(attributeText);
    if (!attribute) {
      log.Error(kModelCacheSource, __LINE__) << u"Model does not contain attribute '" << entityName << u"." << attributeName
                                   << u"' to be used for orderby!";
      continue;
    }
    log.Info(kModelCacheSource, __LINE__, 1u) << u"Added attribute '" << entityName << u"." << attributeName
                                    << u"' to be used for orderby in every query for entity '" << entityName << u"'";
    table[entity] = attribute->GetName();
  }
  return table;
}

ModelCache::ModelCache(IConnect *connection, DataCache::IModelDa *hostModel, PluginParameters *parameters,
                       qor::util::file::log::ILog &log)
    : log_(&log), hostModel_(hostModel), connection_(connection), parameters_(parameters) {
  // Balanced by the Release in the destructor; a null host model is kept as null, and GetHostModel
  // then throws.
  if (hostModel_) hostModel_->AddRef();
}

ModelCache::~ModelCache() {
  // A positive depth means a start was never matched. One abort is enough whatever the depth,
  // since only the outermost level ever reached the server.
  if (transactionDepth_ > 0) {
    try {
      GetSession()->abortTransaction();
    } catch (...) {
      try {
        // The inner try is needed because reporting the failure may itself throw, and nothing may
        // leave a destructor.
        SwallowServerFailure(*log_, kModelCacheSource, __LINE__, true);
      } catch (...) {
        // Nothing of a failed abort may leave a destructor.
      }
    }
  }
  serverAttributes_.clear();
  // The structure value is owned by the cache from GetApplicationStructureValue on; deleting null
  // is harmless.
  delete structureValue_;
  orderByTable_.clear();
  CORBA::release(applElemAccess_);
  CORBA::release(applicationStructure_);
  entityAids_.clear();
  // Each cached element holds the reference taken in GetApplicationElement, so each one is
  // released here exactly once.
  for (auto &entry : elementCache_) CORBA::release(entry.second);
  elementCache_.clear();
  if (hostModel_) hostModel_->Release();
}

DataCache::IAttributeDa *IdAttribute(DataCache::IEntityDa *entity, qor::util::file::log::ILog &log, const char *source) {
  // A null entity takes the same path as an entity without an id: an Error line that names the
  // entity or null, then eModelContradictionDa.
  DataCache::IAttributeDa *id = entity ? entity->LookupBaseAttribute(qor::kelp::StringBase(u"id")) : nullptr;
  if (!id) {
    qor::util::file::log::ILogOut line = log.Error(source, __LINE__);
    TraceOrNull(line << u"The entity ", entity) << u" has no id attribute!";
    throw DataCache::eModelContradictionDa;
  }
  return id;
}

bool IsQueryableReference(ModelCache &, DataCache::IAttributeDa *attribute) {
  if (!attribute || attribute->GetValueType() != DataCache::eInstanceDa) return false;
  DataCache::IEntityDa *owner = attribute->GetOwnerEntity();
  // An attribute whose owner entity has kind 3 and whose base name is "values" is refused,
  // whatever IsScalar says.
  if (owner && owner->GetKind() == 3) {
    const qor::kelp::StringBase name = attribute->GetBaseName();
    if (name.CStr() && std::u16string(name.CStr(), name.Length()) == u"values") return false;
  }
  return attribute->IsScalar() != 0;
}

DataCache::IModelDa *ModelCache::GetHostModel() {
  if (!hostModel_) throw DataCache::eModelContradictionDa;
  return hostModel_;
}

ods::AoSession_ptr ModelCache::GetSession() {
  if (!connection_) throw DataCache::eInterfaceNoConnectionDa;
  return connection_->GetSession();
}

// Only the entity is checked for duplicates. Registering it a second time throws, even with the
// same aid, while one aid may be given to two entities.
void ModelCache::RegisterEntityAid(uint64_t aid, DataCache::IEntityDa *entity) {
  auto it = entityAids_.find(entity);
  if (it != entityAids_.end()) {
    unsigned long long added = aid, old = it->second;
    qor::util::file::log::ILogOut out = log_->Error(kModelCacheSource, __LINE__);
    out << u"Unable to add aid " << added << u" to ";
    TraceOrNull(out, entity) << u" to aid map because it has already been registered to aid " << old;
    throw DataCache::eWrongEntityTypeDa;
  }
  entityAids_[entity] = aid;
}

uint64_t ModelCache::GetAid(DataCache::IEntityDa *entity) {
  auto it = entityAids_.find(entity);
  if (it == entityAids_.end()) {
    TraceOrNull(log_->Error(kModelCacheSource, __LINE__) << u"Unable to determine aid of ", entity);
    throw DataCache::eWrongEntityTypeDa;
  }
  return it->second;
}

bool ModelCache::HasEntity(DataCache::IEntityDa *entity) const { return entityAids_.count(entity) != 0; }

// A linear search over all registered entities. If two entities share an aid, the first one in map
// order (pointer order) wins.
DataCache::IEntityDa *ModelCache::GetEntityForAid(uint64_t aid) {
  for (const auto &entry : entityAids_) {
    if (entry.second == aid) return entry.first;
  }
  unsigned long long value = aid;
  log_->Error(kModelCacheSource, __LINE__) << u"Unable to determine plugin instance for aid: " << value;
  throw DataCache::eWrongEntityTypeDa;
}

ods::ApplicationElement_ptr ModelCache::GetApplicationElement(DataCache::IEntityDa *entity) {
  auto cached = elementCache_.find(entity);
  // A cached element returns without a server call; only an entity registered with an aid can
  // reach getElementById.
  if (cached != elementCache_.end()) return cached->second;
  auto aid = entityAids_.find(entity);
  if (aid == entityAids_.end()) {
    throw DataCache::ToIntMsgDa(DataCache::eWrongEntityTypeDa,
                                qor::kelp::StringBase(u"No server entity available for this entity type!"));
  }
  ods::ApplicationElement_ptr element = GetApplicationStructure()->getElementById(ToLongLong(aid->second));
  if (CORBA::is_nil(element)) ThrowNullFromServer(__LINE__);
  // Stored only after the nil check, so a nil answer is asked for again on the next call.
  elementCache_[entity] = element;
  return element;
}

// Fetched on first use and kept until the destructor releases it; a nil answer throws and leaves
// the member nil, so the next call tries again.
ods::ApplicationStructure_ptr ModelCache::GetApplicationStructure() {
  if (CORBA::is_nil(applicationStructure_)) {
    log_->Info(kModelCacheSource, __LINE__, 1u)
        << u" AoSession.getApplicationStructure() : Try to receive the application structure!";
    applicationStructure_ = GetSession()->getApplicationStructure();
    log_->Info(kModelCacheSource, __LINE__, 1u) << u" AoSession.getApplicationStructure() : application structure received!";
    if (CORBA::is_nil(applicationStructure_)) ThrowNullFromServer(__LINE__);
  }
  return applicationStructure_;
}

ods::ApplElemAccess_ptr ModelCache::GetApplElemAccess() {
  if (CORBA::is_nil(applElemAccess_)) {
    applElemAccess_ = GetSession()->getApplElemAccess();
    if (CORBA::is_nil(applElemAccess_)) ThrowNullFromServer(__LINE__);
  }
  return applElemAccess_;
}

const ods::ApplicationStructureValue &ModelCache::GetApplicationStructureValue() {
  if (!structureValue_) {
    // A null answer leaves the member null, so a later call asks the server again.
    structureValue_ = GetSession()->getApplicationStructureValue();
    if (!structureValue_) {
      log_->Warning(kModelCacheSource, __LINE__) << u"getApplicationStructureValue returned NULL!";
      throw DataCache::eModelContradictionDa;
    }
  }
  return *structureValue_;
}

void ModelCache::RegisterServerAttribute(DataCache::IAttributeDa *attribute, const ods::ApplAttr *description) {
  // A later registration for the same attribute replaces the earlier one. The pointer is stored as
  // given and never freed by the cache.
  serverAttributes_[attribute] = description;
}

const ods::ApplAttr *ModelCache::GetServerAttribute(DataCache::IAttributeDa *attribute) const {
  auto it = serverAttributes_.find(attribute);
  return it == serverAttributes_.end() ? nullptr : it->second;
}

qor::kelp::StringBase ModelCache::GetOrderByAttribute(DataCache::IEntityDa *entity) {
  if (!orderByReady_) {
    orderByTable_.clear();
    orderByReady_ = true;  // before parsing: a failure is not tried again
    // A throw from the parse (a null host model gives 42) leaves the table empty, so every later
    // call returns an empty name. This line needs the parameters given at construction.
    orderByTable_ = BuildOrderByTable(hostModel_, *log_, parameters_->orderByAttributes);
  }
  auto it = orderByTable_.find(entity);
  return it == orderByTable_.end() ? qor::kelp::StringBase() : it->second;
}

qor::kelp::StringBase ModelCache::FormatEntityIds() const {
  // The map is keyed by entity pointer, so it is copied as (aid, entity) pairs and sorted by aid;
  // stable_sort keeps map order for equal aids.
  std::vector<std::pair<uint64_t, DataCache::IEntityDa *>> byAid;
  for (const auto &entry : entityAids_) byAid.emplace_back(entry.second, entry.first);
  std::stable_sort(byAid.begin(), byAid.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  qor::kelp::StringBase text;
  for (const auto &entry : byAid) {
    if (!text.IsEmpty()) text += u";";
    text += entry.second->Name();
    text += u"=";
    // The aid is printed as signed 64-bit, so aid 0xFFFFFFFFFFFFFFFF appears as "-1". A result
    // looks like "Test=12;Meas=13".
    text += SignedDecimal(int64_t(entry.first));  // "%I64i"
  }
  return text;
}

qor::kelp::StringBase ModelCache::FormatAttributeUnitIds() {
  // This may fetch the structure value and throws 42 if the server answers null.
  const ods::ApplicationStructureValue &value = GetApplicationStructureValue();
  qor::kelp::StringBase text;
  for (CORBA::ULong e = 0; e < value.applElems.length(); ++e) {
    const ods::ApplElem &element = value.applElems[e];
    for (CORBA::ULong a = 0; a < element.attributes.length(); ++a) {
      const ods::ApplAttr &attribute = element.attributes[a];
      // A unit id whose two words are both zero means no unit, so a result looks like
      // "Meas.duration=5".
      if (attribute.unitId.high == 0 && attribute.unitId.low == 0) continue;
      if (!text.IsEmpty()) text += u";";
      text += FromUtf8(element.aeName.in());
      text += u".";
      text += FromUtf8(attribute.aaName.in());
      text += u"=";
      text += SignedDecimal(int64_t(LongLongValue(attribute.unitId)));
    }
  }
  return text;
}

void ModelCache::StartTransaction() {
  try {
    if (transactionDepth_ == 0) {
      log_->Info(kModelCacheSource, __LINE__, 2u) << u"  AoSession.startTransaction() called";
      GetSession()->startTransaction();
      // With globalcommit the outer start counts twice: depth goes 0 to 2, the matching commit
      // lowers it to 1, and only a second commit reaches the server.
      if (parameters_ && parameters_->globalCommit) ++transactionDepth_;
    }
    // The count rises only after a successful server start, so a failed start leaves the depth
    // unchanged.
    ++transactionDepth_;
  } catch (...) {
    TranslateServerFailure(*log_, kModelCacheSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

void ModelCache::CommitTransaction() {
  // A commit without an open transaction is a no-op.
  if (transactionDepth_ == 0) return;
  try {
    // The depth is lowered before the server call, so a failing commit still counts as done and is
    // not retried by an abort.
    if (--transactionDepth_ == 0) {
      log_->Info(kModelCacheSource, __LINE__, 2u) << u"  AoSession.commitTransactions() called";
      GetSession()->commitTransaction();
    }
  } catch (...) {
    TranslateServerFailure(*log_, kModelCacheSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

void ModelCache::AbortTransaction() {
  if (transactionDepth_ == 0) return;
  try {
    // Inner aborts only lower the count; the server abort, with its Warning, comes at the
    // outermost level.
    if (--transactionDepth_ == 0) {
      log_->Warning(kModelCacheSource, __LINE__)
          << u"Warning: AoSession.abortTransaction() because it was not commited! Potentially an error occured";
      GetSession()->abortTransaction();
    }
  } catch (...) {
    TranslateServerFailure(*log_, kModelCacheSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

AutoTransactionObj::AutoTransactionObj(ModelCache &cache) : cache_(&cache) {
  cache_->StartTransaction();
  // Set only after the start succeeds; if the start throws, the constructor fails and no
  // destructor runs.
  active_ = true;
}

void AutoTransactionObj::Commit() {
  if (!active_) return;
  // Cleared before committing, so a throwing commit is not followed by an abort from the
  // destructor.
  active_ = false;
  cache_->CommitTransaction();
}

AutoTransactionObj::~AutoTransactionObj() {
  if (!active_) return;
  cache_->GetLog().Warning("AutoTransactionObj", __LINE__) << u"Partial transaction was aborted!";
  // Cleared before the abort, so the abort is tried at most once.
  active_ = false;
  try {
    cache_->AbortTransaction();
  } catch (...) {
    // Often another exception is unwinding this scope: a second one would
    // end the process. The abort's failure has written its line; say what
    // reached here and go on.
    try {
      SwallowServerFailure(cache_->GetLog(), "AutoTransactionObj", __LINE__, true);
    } catch (...) {
      cache_->GetLog().Error("AutoTransactionObj", __LINE__) << u"Abort of the partial transaction failed!";
    }
  }
}

}  // namespace Zelt5
