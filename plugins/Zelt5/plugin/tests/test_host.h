// The allocator of the tests' host program and fakes of the host's model objects.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace zelt5_test {

// Binds the test program's own DaNew/DaDelete; fails the test when it cannot.
void BindTestAllocator();
// The next `count` calls of DaNew answer null.
void FailNextAllocations(int count);
// Buffers DaNew handed out and DaDelete has not taken back yet.
int LiveBuffers();

// A host entity with a name, a supertype, attributes and subtypes.
class FakeEntity : public DataCache::IEntityDa {
 public:
  // super_ is a plain non-owning pointer, and constructing an entity does not add it to its
  // supertype's subtypes; tests fill `subtypes` themselves.
  explicit FakeEntity(const char16_t *name, FakeEntity *super = nullptr) : name_(name), super_(super) {}
  virtual ~FakeEntity() = default;
  // No interface is ever served, and AddRef/Release always answer 1, so the test alone decides how
  // long the entity lives.
  int32_t QueryInterface(const DataCache::InterfaceIdDa &, void **) override { return -1; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  qor::kelp::StringBase GetName() override { return name_; }
  // Counts what FakeAttribute constructors registered, in registration order.
  int32_t GetAttributeCount() override { return int32_t(attributes.size()); }
  // Takes a 0-based position and goes through vector::at, so an index outside 0..count-1 throws
  // std::out_of_range instead of returning null.
  DataCache::IAttributeDa *GetAttribute(int32_t index) override;
  // Every name lookup answers null. Only GetAttributeIndex searches by name.
  DataCache::IAttributeDa *LookupAttribute(const qor::kelp::StringBase &) override { return nullptr; }
  DataCache::IAttributeDa *LookupBaseAttribute(const qor::kelp::StringBase &) override { return nullptr; }
  DataCache::IAttributeDa *FindAttribute(const qor::kelp::StringBase &) override { return nullptr; }
  DataCache::IAttributeDa *FindAttributeByBaseName(const qor::kelp::StringBase &) override { return nullptr; }
  DataCache::IAttributeDa *CreateDerivedAttribute(const qor::kelp::StringBase &, const qor::kelp::StringBase &) override {
    // All creation calls throw eNotImplementedDa, so code under test that tries to extend the
    // model fails visibly.
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IAttributeDa *CreateDerivedRelation(const qor::kelp::StringBase &, const qor::kelp::StringBase &,
                                                 DataCache::IEntityDa *) override {
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IAttributeDa *CreateDerivedRelationByName(const qor::kelp::StringBase &, const qor::kelp::StringBase &,
                                                       const qor::kelp::StringBase &) override {
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IAttributeDa *CreateRelationByName(const qor::kelp::StringBase &, const qor::kelp::StringBase &, int64_t,
                                                int64_t, int32_t) override {
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IAttributeDa *CreateRelation(const qor::kelp::StringBase &, DataCache::IEntityDa *, int64_t, int64_t,
                                          int32_t) override {
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IAttributeDa *CreateEnumAttribute(const qor::kelp::StringBase &, DataCache::IEnumerationDa *, int32_t,
                                               int32_t) override {
    throw DataCache::eNotImplementedDa;
  }
  DataCache::IAttributeDa *CreateAttribute(const qor::kelp::StringBase &, int32_t, int32_t, int32_t) override {
    throw DataCache::eNotImplementedDa;
  }
  int32_t GetSubtypeCount() override { return int32_t(subtypes.size()); }
  // Like GetAttribute, a bad index throws std::out_of_range from at().
  DataCache::IEntityDa *GetSubtype(int32_t index) override { return subtypes.at(size_t(index)); }
  // Null for an entity built without a supertype.
  DataCache::IEntityDa *GetSupertype() override { return super_; }
  DataCache::IEntityDa *GetBaseEntity() override { return nullptr; }
  DataCache::IModelDa *GetModel() override { return nullptr; }
  int32_t GetKind() override { return 0; }
  const qor::kelp::StringBase &Name() override { return name_; }
  DataCache::IAttributeDa *ResolveAttribute(const qor::kelp::StringBase &) override { return nullptr; }
  // Compares each attribute's Name() and returns its position plus one, so the first attribute is
  // 1 and 0 means no match.
  int32_t GetAttributeIndex(const qor::kelp::StringBase &name) override;

  // Non-owning pointers; a FakeAttribute must outlive every use of its owner entity.
  std::vector<DataCache::IAttributeDa *> attributes;
  std::vector<DataCache::IEntityDa *> subtypes;

 private:
  qor::kelp::StringBase name_;
  FakeEntity *super_;
};

class FakeAttribute : public DataCache::IAttributeDa {
 public:
  // The value type defaults to 3 and GetValueType reports it unchanged.
  FakeAttribute(FakeEntity *owner, const char16_t *name, const char16_t *baseName, int32_t type = 3)
      : owner_(owner), name_(name), baseName_(baseName), type_(type) {
    // A null owner skips registration; otherwise the construction order fixes the attribute's
    // index in the owner.
    if (owner) owner->attributes.push_back(this);
  }
  virtual ~FakeAttribute() = default;
  qor::kelp::StringBase GetName() override { return name_; }
  qor::kelp::StringBase GetBaseName() override { return baseName_; }
  int32_t GetValueType() override { return type_; }
  // Always single-valued, so SetSingleEntryToColumn with a FakeAttribute takes the single-value
  // branches.
  int32_t IsScalar() override { return 1; }
  DataCache::IAttributeDa *GetBaseAttribute() override { return nullptr; }
  DataCache::IEnumerationDa *GetEnumeration() override { return nullptr; }
  // The out parameter is left untouched; only the public `target` field is returned.
  DataCache::IEntityDa *GetTargetEntity(int32_t &) override { return target; }
  DataCache::IAttributeDa *GetInverse() override { return inverse; }
  // A no-op: tests set `inverse` directly instead.
  void SetInverse(const qor::kelp::StringBase &, const qor::kelp::StringBase &) override {}
  DataCache::IEntityDa *GetOwnerEntity() override { return owner_; }
  const qor::kelp::StringBase &Name() override { return name_; }
  const qor::kelp::StringBase &BaseName() override { return baseName_; }

  DataCache::IEntityDa *target = nullptr;
  DataCache::IAttributeDa *inverse = nullptr;

 private:
  FakeEntity *owner_;
  qor::kelp::StringBase name_;
  qor::kelp::StringBase baseName_;
  int32_t type_;
};

class FakeInstance : public DataCache::IPluginInstanceDa {
 public:
  // The entity is optional and not owned; ForwardToEntity answers entityName regardless of it.
  FakeInstance(uint64_t id, const char16_t *entityName, DataCache::IEntityDa *entity = nullptr)
      : id_(id), entityName_(entityName), entity_(entity) {}
  virtual ~FakeInstance() = default;
  int32_t QueryInterface(const DataCache::InterfaceIdDa &, void **) override { return -1; }
  // Only counts, starting at 1, and nothing is deleted at zero, so tests can compare `references`
  // to check that AddRef and Release were balanced.
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  // Every instance has the same empty key, so callers must tell instances apart by GetId or
  // identity.
  qor::kelp::StringBase GetKey() override { return qor::kelp::StringBase(); }
  uint64_t GetId() override { return id_; }
  qor::kelp::StringBase ForwardToEntity() override { return entityName_; }
  DataCache::IEntityDa *GetEntity() override { return entity_; }
  int32_t IsExternal() override { return 0; }
  uint64_t GetUserData() override { return 0; }
  void SetUserData(uint64_t) override {}
  // Equality is pointer identity; two fakes with the same id are still different.
  bool IsEqual(DataCache::IPluginInstanceDa *other) override { return other == this; }

  uint32_t references = 1;

 private:
  uint64_t id_;
  qor::kelp::StringBase entityName_;
  DataCache::IEntityDa *entity_;
};

}  // namespace zelt5_test
