// plugins/Zelt5/plugin/data/Zelt5PluginInstance.h - the instance objects the plug-in hands to the host.
//
// One PluginInstanceImp names one server instance (host entity, ODS id).
// The data object's InstanceKeyMap creates them and finds them again by
// their key text (KeyInfo), so one server instance is one object for the
// data object's whole life: the host's AddRef and Release count, but no count
// destroys an object; the map destroys them all when it goes. Key texts
// compare without regard to letter case, so entities whose names differ
// only in case share objects. Each object may hold a ValueCache of attribute
// values a query or a bulk read already brought.
//
//   Zelt5::InstanceKeyMap keys(parameters, modelCache, log);
//   Zelt5::PluginInstanceImp *a = keys.GetOrCreate(entity, {0, 17});
//   a == keys.GetOrCreate(entity, {0, 17});   // true
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace org::asam::ods {
class _objref_InstanceElement;
}

namespace Zelt5 {

class ModelCache;
struct PluginParameters;

// The IPluginInstanceDa interface identifier {BAC3C832-D227-4055-810B-0AF6B9D93933}.
inline constexpr DataCache::InterfaceIdDa kIPluginInstanceId = {
    0xBAC3C832, 0xD227, 0x4055, {0x81, 0x0B, 0x0A, 0xF6, 0xB9, 0xD9, 0x39, 0x33}};

// An ODS instance id: the high word signed, the low word unsigned.
struct InstanceId {
  int32_t high = 0;
  uint32_t low = 0;
  uint64_t Value() const { return uint64_t(uint32_t(high)) << 32 | low; }
};

// One listing's values of many instances, column by column in the
// plug-in's own memory: each instance's cache keeps only its row, and a
// host buffer is made for a value when it is read.
struct ValueRows {
  // At most this many columns, so a cache marks the ones it no longer shows in one word.
  static constexpr size_t kMaxColumns = 64;
  struct Column {
    DataCache::IAttributeDa *attribute = nullptr;
    ValueColumn values;
    bool enumeration = false;  // an invalid text becomes nothing, not "NOVALUE"
  };
  std::vector<Column> columns;  // of one attribute twice, the later one holds the value
  bool useInvalidFlag = false;  // invalid values are empty instead of placeholders
};

// Cached values per attribute of one entity.
class ValueCache {
 public:
  explicit ValueCache(DataCache::IEntityDa *entity);
  ~ValueCache();
  ValueCache(const ValueCache &) = delete;
  ValueCache &operator=(const ValueCache &) = delete;

  // Both throw DataCache::cErrCodeDa 42 for an attribute of another entity,
  // the cache unchanged. Store exchanges contents with the caller's buffer.
  void Store(DataCache::IAttributeDa *attribute, DataCache::ToValueContainerDa &values);
  void StoreCopy(DataCache::IAttributeDa *attribute, const DataCache::ToValueContainerDa &values);
  bool Contains(DataCache::IAttributeDa *attribute) const;
  bool GetCount(DataCache::IAttributeDa *attribute, int32_t &count) const;
  // The request's window of its owner attribute's values.
  bool GetRange(DataCache::ToValueRangeDa &request) const;
  // With take, all cached values move into the request and the entry goes.
  bool TakeRange(DataCache::ToValueRangeDa &request, const bool &take);
  bool GetAll(DataCache::IAttributeDa *attribute, DataCache::ToValueContainerDa &out) const;
  // Throws DataCache::cErrCodeDa 21 without an entry. The reference holds
  // until the next Store, StoreCopy, StoreRow, TakeRange with take, or Clear.
  DataCache::ToValueContainerDa &Get(DataCache::IAttributeDa *attribute);
  // The values of row `row` of a listing, as if each had been stored (the
  // invalid ones marked): what the row holds replaces the cached values of
  // those attributes. The caller sees to the attributes' owner (Store's 42).
  void StoreRow(const std::shared_ptr<const ValueRows> &rows, size_t row);
  void Clear() {
    entries_.clear();
    rows_.reset();
    hidden_ = 0;
  }

 private:
  // One array per instance, ordered by attribute, instead of a tree node per
  // value: a query fills many instances with a few values each.
  struct Entry {
    explicit Entry(DataCache::IAttributeDa *a) : attribute(a) {}
    Entry(Entry &&other) noexcept : attribute(other.attribute) { values.Swap(other.values); }
    Entry &operator=(Entry &&other) noexcept {
      attribute = other.attribute;
      values.Swap(other.values);
      return *this;
    }
    DataCache::IAttributeDa *attribute;
    DataCache::ToValueContainerDa values;
  };
  const Entry *FindEntry(DataCache::IAttributeDa *attribute) const;
  DataCache::ToValueContainerDa &Slot(DataCache::IAttributeDa *attribute);
  // The column of rows_ that shows the attribute's value of row_, or null.
  const ValueRows::Column *RowColumn(DataCache::IAttributeDa *attribute) const;
  // A shown row value as the buffer storing it would have held (81 without host memory).
  void RowValue(const ValueRows::Column &column, DataCache::ToValueContainerDa &value) const;
  void GetRowRange(const ValueRows::Column &column, int start, int count, DataCache::ToValueContainerDa &out) const;
  // The row no longer shows the attribute: it was stored over or taken.
  void Hide(DataCache::IAttributeDa *attribute);

  std::vector<Entry> entries_;  // never an attribute the row shows
  DataCache::IEntityDa *entity_;
  std::shared_ptr<const ValueRows> rows_;
  size_t row_ = 0;
  uint64_t hidden_ = 0;  // bit c: column c of rows_ is no longer shown
};

class PluginInstanceImp final : public DataCache::IPluginInstanceDa {
 public:
  // Throws DataCache::cErrCodeDa 22 for a null entity.
  PluginInstanceImp(DataCache::IEntityDa *entity, const InstanceId &iid);
  ~PluginInstanceImp();
  PluginInstanceImp(const PluginInstanceImp &) = delete;
  PluginInstanceImp &operator=(const PluginInstanceImp &) = delete;

  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override;
  uint32_t AddRef() override { return ++refCount_; }
  uint32_t Release() override { return --refCount_; }  // never destroys
  qor::kelp::StringBase GetKey() override;
  uint64_t GetId() override { return uint64_t(reinterpret_cast<uintptr_t>(this)); }
  qor::kelp::StringBase ForwardToEntity() override;
  DataCache::IEntityDa *GetEntity() override { return entity_; }
  int32_t IsExternal() override { return 0; }
  uint64_t GetUserData() override { return userData_; }
  void SetUserData(uint64_t value) override { userData_ = value; }
  bool IsEqual(DataCache::IPluginInstanceDa *other) override;

  const InstanceId *GetIid() const { return &iid_; }
  uint64_t GetServerId() const { return iid_.Value(); }
  ValueCache &GetValueCache();
  bool HasValueCache() const { return valueCache_.has_value(); }
  // Fetched from the server once and kept; owned by this object.
  org::asam::ods::_objref_InstanceElement *GetInstanceElement(ModelCache &cache);

 private:
  DataCache::IEntityDa *entity_;
  uint64_t userData_ = 0;
  uint32_t refCount_ = 1;
  InstanceId iid_;
  org::asam::ods::_objref_InstanceElement *instanceElement_ = nullptr;
  std::optional<ValueCache> valueCache_;  // inside: one allocation less per listed instance
};

class InstanceKeyMap {
 public:
  // Reads the entities of cacheentitiesforsession from the model cache's host model.
  InstanceKeyMap(const PluginParameters &parameters, ModelCache &cache, qor::util::file::log::ILog &log);
  ~InstanceKeyMap();
  InstanceKeyMap(const InstanceKeyMap &) = delete;
  InstanceKeyMap &operator=(const InstanceKeyMap &) = delete;

  // The one object of the instance; no reference is added for the caller.
  PluginInstanceImp *GetOrCreate(DataCache::IEntityDa *entity, const InstanceId &iid);
  // Room for this many objects more, so a listing's new objects enter without rehashing.
  void Reserve(size_t more) { instances_.reserve(instances_.size() + more); }
  PluginInstanceImp *Find(const qor::kelp::StringBase &key) const;
  // Takes the object out of the map without destroying it: the host may
  // still hold it, so it stays valid until the map goes.
  void Remove(PluginInstanceImp *instance);
  bool IsUncachedEntity(DataCache::IEntityDa *entity) const { return cachedEntities_.count(entity) == 0; }
  // Clears the value caches of the instances of every other entity.
  void DropUncachedValues();
  size_t Size() const { return instances_.size(); }

 private:
  void LoadCachedEntities(const PluginParameters &parameters, ModelCache &cache);

  // An object's key is its key text's two parts: the case-blind class of the
  // entity's name, and the id. Texts compare equal exactly when both parts
  // do, as a text is the name followed by the id's two numbers; so no text
  // is made or compared for a listed instance.
  struct Key {
    uint32_t nameClass;
    uint64_t id;
    friend bool operator==(const Key &a, const Key &b) { return a.nameClass == b.nameClass && a.id == b.id; }
  };
  struct KeyHash {
    size_t operator()(const Key &k) const noexcept {
      return std::hash<uint64_t>()(k.id * 0x9E3779B97F4A7C15ull ^ k.nameClass);
    }
  };
  // The class of the entity's name; a name longer than a key text holds throws 16, as making the text would.
  uint32_t NameClass(DataCache::IEntityDa *entity);

  qor::util::file::log::ILog *log_;
  std::set<DataCache::IEntityDa *> cachedEntities_;
  std::map<qor::kelp::StringBase, uint32_t> nameClasses_;  // case-blind order of StringBase
  // Only entities an object of the map holds alive, so an address never
  // stands for another entity later.
  std::unordered_map<DataCache::IEntityDa *, uint32_t> entityClasses_;
  DataCache::IEntityDa *lastEntity_ = nullptr;  // one of entityClasses_, the last one asked for
  uint32_t lastClass_ = 0;
  // The objects themselves, one allocation each (a node never moves).
  using Instances = std::unordered_map<Key, PluginInstanceImp, KeyHash>;
  Instances instances_;
  std::vector<Instances::node_type> removed_;  // destroyed with the map
};

}  // namespace Zelt5
