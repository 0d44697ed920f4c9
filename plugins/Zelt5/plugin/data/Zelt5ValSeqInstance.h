// plugins/Zelt5/plugin/data/Zelt5ValSeqInstance.h - value-sequence instances: measurement values the server has no instance for.
//
// The host models the values of a local column as an instance of one of its
// value-sequence entities ("double_sequence", ...). The server has no such
// instance, so the plug-in keeps them in memory: each holds its attribute
// values in its own value cache and, when it stands for a local column, that
// column's key. The data object's list owns them; the host's AddRef and
// Release only count, and only ClearValSeqInstances destroys them.
//
//   Zelt5::ValSeqInstanceList list;
//   Zelt5::ValSeqInstance *values = Zelt5::FindOrCreateLocalColumnInstance(list, key, DataCache::eF64Da, cache);
//   values == Zelt5::FindOrCreateLocalColumnInstance(list, key, DataCache::eF64Da, cache);   // true
//   Zelt5::ClearValSeqInstances(list);
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/sdk/InstanceValuesDa.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace Zelt5 {

class ModelCache;

class ValSeqInstance final : public DataCache::IPluginInstanceDa {
 public:
  // Holds one reference on the entity. Throws DataCache::cErrCodeDa 22 for
  // a null entity.
  explicit ValSeqInstance(DataCache::IEntityDa *entity);
  ~ValSeqInstance();
  ValSeqInstance(const ValSeqInstance &) = delete;
  ValSeqInstance &operator=(const ValSeqInstance &) = delete;

  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override;
  uint32_t AddRef() override { return ++refCount_; }
  uint32_t Release() override { return --refCount_; }  // never destroys
  qor::kelp::StringBase GetKey() override { return qor::kelp::StringBase(); }
  uint64_t GetId() override { return uint64_t(reinterpret_cast<uintptr_t>(this)); }
  qor::kelp::StringBase ForwardToEntity() override { return entity_->GetName(); }
  DataCache::IEntityDa *GetEntity() override { return entity_; }
  int32_t IsExternal() override { return 0; }
  uint64_t GetUserData() override { return userData_; }
  void SetUserData(uint64_t value) override { userData_ = value; }
  bool IsEqual(DataCache::IPluginInstanceDa *other) override;

  uint64_t GetColumnKey() const { return key_; }
  void SetColumnKey(uint64_t key) { key_ = key; }
  // Made on first use; throws DataCache::cErrCodeDa 81 when memory is out.
  ValueCache &GetValueStore();

 private:
  DataCache::IEntityDa *entity_;
  uint64_t userData_ = 0;
  uint32_t refCount_ = 1;
  uint64_t key_ = 0;
  ValueCache *store_ = nullptr;
};

using ValSeqInstanceList = std::vector<ValSeqInstance *>;

// A new instance on the entity holding the modified entries of the host's
// values (a later entry of an attribute replaces an earlier one; their
// marks are cleared), appended to the list.
ValSeqInstance *CreateValSeqInstance(ValSeqInstanceList &list, DataCache::IEntityDa *entity,
                                     DataCache::IInstanceValuesDa &values);
// The instance standing for the local column of the key; a new one on the
// host's sequence entity of the value type when the list has none. Value
// type 0 throws DataCache::ToIntMsgDa 16.
ValSeqInstance *FindOrCreateLocalColumnInstance(ValSeqInstanceList &list, uint64_t key,
                                                const DataCache::cValTypDa &valueType, ModelCache &cache);
// Destroys every instance, whatever the host still holds, and empties the list.
void ClearValSeqInstances(ValSeqInstanceList &list);

}  // namespace Zelt5
