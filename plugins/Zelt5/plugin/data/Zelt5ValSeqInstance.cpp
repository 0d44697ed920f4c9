// plugins/Zelt5/plugin/data/Zelt5ValSeqInstance.cpp - value-sequence instances and their list.
#include "plugins/Zelt5/plugin/data/Zelt5ValSeqInstance.h"

#include <cstring>
#include <memory>
#include <new>

#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {

namespace {

// Two ids match only when every byte of the struct is equal.
bool ValSeqInstanceSameId(const DataCache::InterfaceIdDa &a, const DataCache::InterfaceIdDa &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The null check runs before AddRef, so a null entity never gets a reference. The destructor's
// Release balances this one.
ValSeqInstance::ValSeqInstance(DataCache::IEntityDa *entity) : entity_(entity) {
  if (!entity_) throw DataCache::eWrongEntityTypeDa;
  entity_->AddRef();
}

ValSeqInstance::~ValSeqInstance() {
  delete store_;
  entity_->Release();
}

// Only the plugin-instance and IUnknown ids succeed. A null out pointer and every other id return
// 0x80004002; for another id *out is also cleared. Each success adds one reference.
int32_t ValSeqInstance::QueryInterface(const DataCache::InterfaceIdDa &id, void **out) {
  if (!out) return int32_t(0x80004002u);
  *out = nullptr;
  if (!ValSeqInstanceSameId(id, kIPluginInstanceId) && !ValSeqInstanceSameId(id, DataCache::plugin::kIUnknownId)) return int32_t(0x80004002u);
  *out = static_cast<DataCache::IPluginInstanceDa *>(this);
  AddRef();
  return 0;
}

// The id and the entity must both be equal. User data decides only when both sides have it set, so
// 0 on either side acts as a wildcard: 5 and 0 are equal, 5 and 6 are not.
bool ValSeqInstance::IsEqual(DataCache::IPluginInstanceDa *other) {
  if (!other) return false;
  if (other->GetId() != GetId() || other->GetEntity() != GetEntity()) return false;
  const uint64_t theirs = other->GetUserData();
  return userData_ == 0 || theirs == 0 || userData_ == theirs;
}

ValueCache &ValSeqInstance::GetValueStore() {
  if (!store_) {
    store_ = new (std::nothrow) ValueCache(entity_);
    if (!store_) throw DataCache::eMemoryAllocError;
  }
  return *store_;
}

ValSeqInstance *CreateValSeqInstance(ValSeqInstanceList &list, DataCache::IEntityDa *entity,
                                     DataCache::IInstanceValuesDa &values) {
  // The unique_ptr frees the instance if a later StoreCopy or store creation throws, so no
  // half-filled instance is leaked.
  std::unique_ptr<ValSeqInstance> instance(new (std::nothrow) ValSeqInstance(entity));
  if (!instance) throw DataCache::eMemoryAllocError;
  const uint32_t count = values.GetAttributeCount();
  for (uint32_t i = 0; i < count; ++i) {
    // Only entries that are marked modified and carry a request are copied. The value store is
    // created only when at least one such entry exists.
    if (!values.IsModified(i)) continue;
    DataCache::ToValueRangeDa *range = values.GetRequest(i);
    if (!range) continue;
    instance->GetValueStore().StoreCopy(range->GetOwner(), range->Values());
  }
  // Kept, so written: the host sees no entry left to write.
  for (uint32_t i = 0; i < count; ++i) {
    if (values.IsModified(i) && values.GetRequest(i)) values.ClearModified(i);
  }
  // It is pushed before release, so if push_back throws, the unique_ptr still frees the instance.
  list.push_back(instance.get());
  return instance.release();
}

ValSeqInstance *FindOrCreateLocalColumnInstance(ValSeqInstanceList &list, uint64_t key,
                                                const DataCache::cValTypDa &valueType, ModelCache &cache) {
  // This is a linear search by key. A hit is returned whatever valueType asks for, so a second
  // call with another type gets the existing instance.
  for (ValSeqInstance *instance : list) {
    if (instance->GetColumnKey() == key) return instance;
  }
  // The type is checked only when a new instance has to be made.
  if (valueType == DataCache::eNoTypDa) {
    DataCache::ToIntMsgDa status;
    status.Set(__FILE__, __LINE__, DataCache::eIllegalInstanceDa)
        << u"Unable to create value sequence for localcolumn because of unknown bulk type";
    throw status;
  }
  DataCache::IModelDa *model = cache.GetHostModel();
  if (!model) throw DataCache::eModelContradictionDa;
  // A null result from FindEntity reaches the ValSeqInstance constructor, which throws
  // eWrongEntityTypeDa.
  DataCache::IEntityDa *entity = model->FindEntity(qor::kelp::StringBase(DataCache::SequenceTypeName(valueType)));
  std::unique_ptr<ValSeqInstance> instance(new (std::nothrow) ValSeqInstance(entity));
  if (!instance) throw DataCache::eMemoryAllocError;
  instance->SetColumnKey(key);
  list.push_back(instance.get());
  return instance.release();
}

// Deletes each instance whatever its reference count. Swapping with an empty vector also frees the
// list's storage.
void ClearValSeqInstances(ValSeqInstanceList &list) {
  for (ValSeqInstance *instance : list) delete instance;
  ValSeqInstanceList().swap(list);
}

}  // namespace Zelt5
