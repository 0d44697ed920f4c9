// plugins/Zelt5/plugin/data/Zelt5PluginInstance.cpp - instance objects, their value caches and the key map.
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {
namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;

constexpr const char *kInstanceSource = "Zelt5PluginInstance";
constexpr const char *kCacheSource = "Zelt5PluginInstanceCache";

bool SameId(const DataCache::InterfaceIdDa &a, const DataCache::InterfaceIdDa &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

qor::kelp::StringBase KeyText(const InstanceId &iid, const qor::kelp::StringBase &entityName) {
  qor::kelp::StringBase text;
  KeyInfo::Format(KeyInfo(iid.high, iid.low, entityName), text);
  return text;
}

}  // namespace

ValueCache::ValueCache(DataCache::IEntityDa *entity) : entity_(entity) {
  if (entity_) entity_->AddRef();
}

ValueCache::~ValueCache() {
  entries_.clear();
  if (entity_) entity_->Release();
}

const ValueCache::Entry *ValueCache::FindEntry(DataCache::IAttributeDa *attribute) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), attribute, [](const Entry &e, DataCache::IAttributeDa *a) {
    return std::less<DataCache::IAttributeDa *>()(e.attribute, a);
  });
  return it != entries_.end() && it->attribute == attribute ? &*it : nullptr;
}

ToValueContainerDa &ValueCache::Slot(DataCache::IAttributeDa *attribute) {
  // A listing stores its columns mostly in attribute order: past the last entry is a plain append.
  const std::less<DataCache::IAttributeDa *> before;
  if (!entries_.empty() && before(entries_.back().attribute, attribute) && entries_.size() < entries_.capacity()) {
    return entries_.emplace_back(attribute).values;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), attribute, [](const Entry &e, DataCache::IAttributeDa *a) {
    return std::less<DataCache::IAttributeDa *>()(e.attribute, a);
  });
  if (it != entries_.end() && it->attribute == attribute) return it->values;
  // Room for every attribute of the entity at the first value.
  if (entries_.capacity() == 0 && entity_) {
    const int32_t count = entity_->GetAttributeCount();
    if (count > 0) {
      const auto at = it - entries_.begin();
      entries_.reserve(size_t(count));
      it = entries_.begin() + at;
    }
  }
  return entries_.emplace(it, attribute)->values;
}

void ValueCache::Store(DataCache::IAttributeDa *attribute, ToValueContainerDa &values) {
  if (!attribute || attribute->GetOwnerEntity() != entity_) throw DataCache::eModelContradictionDa;
  Slot(attribute).Swap(values);
}

void ValueCache::StoreCopy(DataCache::IAttributeDa *attribute, const ToValueContainerDa &values) {
  if (!attribute || attribute->GetOwnerEntity() != entity_) throw DataCache::eModelContradictionDa;
  ToValueContainerDa copy(values);
  if (values.Count() > 0 && copy.Count() != values.Count()) throw DataCache::eMemoryAllocError;
  Slot(attribute).Swap(copy);
}

bool ValueCache::Contains(DataCache::IAttributeDa *attribute) const { return FindEntry(attribute) != nullptr; }

bool ValueCache::GetCount(DataCache::IAttributeDa *attribute, int32_t &count) const {
  const Entry *entry = FindEntry(attribute);
  if (!entry) return false;
  count = entry->values.Count();
  return true;
}

bool ValueCache::GetRange(DataCache::ToValueRangeDa &request) const {
  const Entry *entry = FindEntry(request.GetOwner());
  if (!entry) return false;
  entry->values.GetRange(request.GetStartIndex(), request.GetCount(), request.Values());
  return true;
}

bool ValueCache::TakeRange(DataCache::ToValueRangeDa &request, const bool &take) {
  if (!take) return GetRange(request);
  const Entry *entry = FindEntry(request.GetOwner());
  if (!entry) return false;
  auto it = entries_.begin() + (entry - entries_.data());
  request.Values().Swap(it->values);
  entries_.erase(it);
  return true;
}

bool ValueCache::GetAll(DataCache::IAttributeDa *attribute, ToValueContainerDa &out) const {
  const Entry *entry = FindEntry(attribute);
  if (!entry) return false;
  entry->values.GetRange(0, 2147483647, out);
  return true;
}

ToValueContainerDa &ValueCache::Get(DataCache::IAttributeDa *attribute) {
  const Entry *entry = FindEntry(attribute);
  if (!entry) throw DataCache::eWrongInputDa;
  return entries_[size_t(entry - entries_.data())].values;
}

PluginInstanceImp::PluginInstanceImp(DataCache::IEntityDa *entity, const InstanceId &iid)
    : entity_(entity), iid_(iid) {
  if (!entity_) throw DataCache::eWrongEntityTypeDa;
  entity_->AddRef();
}

PluginInstanceImp::~PluginInstanceImp() {
  valueCache_.reset();
  CORBA::release(instanceElement_);
  if (entity_) entity_->Release();
}

int32_t PluginInstanceImp::QueryInterface(const DataCache::InterfaceIdDa &id, void **out) {
  if (!out) return int32_t(0x80004002u);
  *out = nullptr;
  if (!SameId(id, kIPluginInstanceId) && !SameId(id, DataCache::plugin::kIUnknownId)) return int32_t(0x80004002u);
  *out = static_cast<DataCache::IPluginInstanceDa *>(this);
  AddRef();
  return 0;
}

qor::kelp::StringBase PluginInstanceImp::GetKey() { return KeyText(iid_, GetEntity()->GetName()); }

qor::kelp::StringBase PluginInstanceImp::ForwardToEntity() { return entity_->GetName(); }

bool PluginInstanceImp::IsEqual(DataCache::IPluginInstanceDa *other) {
  if (!other) return false;
  if (other->GetId() != GetId()) return false;
  if (other->GetEntity() != GetEntity()) return false;
  const uint64_t mine = GetUserData(), theirs = other->GetUserData();
  return mine == 0 || theirs == 0 || mine == theirs;
}

uint32_t PluginInstanceImp::Destroy() {
  const uint32_t left = --refCount_;
  delete this;
  return left;
}

ValueCache &PluginInstanceImp::GetValueCache() {
  if (!valueCache_) valueCache_.emplace(GetEntity());
  return *valueCache_;
}

ods::_objref_InstanceElement *PluginInstanceImp::GetInstanceElement(ModelCache &cache) {
  if (!CORBA::is_nil(instanceElement_)) return instanceElement_;
  {
    qor::util::file::log::ILogOut out = cache.GetLog().Info(kInstanceSource, __LINE__, 2u) << u" ApplicationElement(";
    if (out.Line()) TraceOrNull(*out.Line(), entity_);
    out << u")::getInstanceById(" << static_cast<unsigned long long>(iid_.Value()) << u")";
  }
  ods::ApplicationElement_ptr element = cache.GetApplicationElement(entity_);
  ods::T_LONGLONG id;
  id.high = iid_.high;
  id.low = CORBA::Long(iid_.low);
  ods::InstanceElement_ptr found = element->getInstanceById(id);
  CORBA::release(instanceElement_);
  instanceElement_ = found;
  return instanceElement_;
}

InstanceKeyMap::InstanceKeyMap(const PluginParameters &parameters, ModelCache &cache, qor::util::file::log::ILog &log)
    : log_(&log) {
  LoadCachedEntities(parameters, cache);
}

InstanceKeyMap::~InstanceKeyMap() {
  for (auto &[key, instance] : instances_) {
    if (instance) instance->Destroy();
  }
  for (PluginInstanceImp *instance : removed_) instance->Destroy();
}

void InstanceKeyMap::LoadCachedEntities(const PluginParameters &parameters, ModelCache &cache) {
  cachedEntities_.clear();
  Tokenizer tokens(parameters.cacheEntitiesForSession);
  while (const std::u16string *token = tokens.NextToken(u";", u";")) {
    std::u16string name = *token;
    const char16_t *blanks = u" \n\r\t";
    const size_t first = name.find_first_not_of(blanks);
    name = first == std::u16string::npos ? std::u16string() : name.substr(first, name.find_last_not_of(blanks) - first + 1);
    try {
      cachedEntities_.insert(cache.GetHostModel()->GetEntity(qor::kelp::StringBase(name.c_str())));
    } catch (const DataCache::cErrCodeDa &) {
      log_->Error(kCacheSource, __LINE__) << u"Model does not contain entity '" << name.c_str()
                                          << u"' to be cached for session!";
    }
  }
}

PluginInstanceImp *InstanceKeyMap::GetOrCreate(DataCache::IEntityDa *entity, const InstanceId &iid) {
  if (!entity) throw DataCache::eWrongEntityTypeDa;
  const std::pair<DataCache::IEntityDa *, uint64_t> known(entity, iid.Value());
  if (auto it = byEntityId_.find(known); it != byEntityId_.end()) return it->second;
  const qor::kelp::StringBase key = KeyText(iid, entity->GetName());
  PluginInstanceImp *&slot = instances_[key];
  if (!slot) {
    slot = new (std::nothrow) PluginInstanceImp(entity, iid);
    if (!slot) {
      instances_.erase(key);
      throw DataCache::eMemoryAllocError;
    }
  }
  if (slot->GetEntity() == entity) byEntityId_.emplace(known, slot);
  return slot;
}

PluginInstanceImp *InstanceKeyMap::Find(const qor::kelp::StringBase &key) const {
  auto it = instances_.find(key);
  return it == instances_.end() ? nullptr : it->second;
}

void InstanceKeyMap::Remove(PluginInstanceImp *instance) {
  if (!instance) return;
  auto it = instances_.find(KeyText(*instance->GetIid(), instance->ForwardToEntity()));
  if (it == instances_.end()) return;
  byEntityId_.clear();
  if (it->second) {
    it->second->Release();
    removed_.push_back(it->second);
  }
  instances_.erase(it);
}

void InstanceKeyMap::DropUncachedValues() {
  for (auto &[key, instance] : instances_) {
    if (instance && IsUncachedEntity(instance->GetEntity())) instance->GetValueCache().Clear();
  }
}

}  // namespace Zelt5
