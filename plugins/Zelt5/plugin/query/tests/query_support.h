// Stand-ins for what the data object gives a query: instance objects with a
// value cache, and small value conversions for the types the query
// fixtures use (numbers, strings, dates as text, enumeration item names).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

namespace zelt5_test {

// AddRef and Release return 1 and free nothing, because TestInstances owns each object through
// unique_ptr.
class TestInstance final : public DataCache::IPluginInstanceDa {
 public:
  TestInstance(DataCache::IEntityDa *entity, int64_t id) : entity_(entity), id_(id) {}
  // No extra interfaces are offered: the out pointer is cleared and -1 is returned.
  int32_t QueryInterface(const DataCache::InterfaceIdDa &, void **out) override {
    if (out) *out = nullptr;
    return -1;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  qor::kelp::StringBase GetKey() override { return qor::kelp::StringBase(); }
  // The signed id is returned as its unsigned bit pattern.
  uint64_t GetId() override { return uint64_t(id_); }
  qor::kelp::StringBase ForwardToEntity() override { return entity_->GetName(); }
  DataCache::IEntityDa *GetEntity() override { return entity_; }
  int32_t IsExternal() override { return 0; }
  uint64_t GetUserData() override { return 0; }
  void SetUserData(uint64_t) override {}
  // Equality is identity only. This matches GetOrCreate, which returns one object per entity and
  // id.
  bool IsEqual(DataCache::IPluginInstanceDa *other) override { return other == this; }

  int64_t ServerId() const { return id_; }
  // The cached value of an attribute name; null when none is stored.
  const DataCache::ToValueContainerDa *Cached(const std::u16string &attribute) const;
  // Attribute values by name. TestInstances::Store writes them and Cached reads them back.
  std::map<std::u16string, DataCache::ToValueContainerDa> cache;

 private:
  DataCache::IEntityDa *entity_;
  int64_t id_;
};

// Keeps ownership of every instance it hands out. Entries are never erased, so the pointers stay
// usable for as long as this object lives.
class TestInstances final : public Zelt5::QueryInstances {
 public:
  DataCache::IPluginInstanceDa *GetOrCreate(DataCache::IEntityDa *entity, int64_t id) override;
  void Store(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
             DataCache::ToValueContainerDa &value) override;
  // Number of distinct entity and id pairs created so far.
  size_t Size() const { return instances_.size(); }

 private:
  std::map<std::pair<DataCache::IEntityDa *, int64_t>, std::unique_ptr<TestInstance>> instances_;
};

bool TestConvert(const DataCache::ToValueContainerDa &in, DataCache::IEnumerationDa *enumeration,
                 const org::asam::ods::ApplAttr *, org::asam::ods::TS_Value &out, qor::util::file::log::ILog &,
                 const Zelt5::PluginParameters &);
bool TestReadRows(const org::asam::ods::TS_ValueSeq &column, std::vector<DataCache::ToValueContainerDa> &rows,
                  std::vector<bool> &valid, qor::util::file::log::ILog &);
int32_t TestCountIds(const org::asam::ods::TS_ValueSeq &column, bool distinct, qor::util::file::log::ILog &);
int64_t TestServerId(const DataCache::IPluginInstanceDa *instance);

inline Zelt5::QueryConversions TestConversions() {
  // The four functions are given in the order of the aggregate's fields.
  return Zelt5::QueryConversions{&TestConvert, &TestReadRows, &TestCountIds, &TestServerId};
}

}  // namespace zelt5_test
