// testing/kdshost/HostModel.h - the test host's own model.
//
// A small, obvious implementation of the host's model interfaces for the
// test host: a built-in ASAM base model (base entities in lower case with
// their base attributes and relations), the host's value-sequence entities,
// entity kinds by base type, refusals thrown as DataCache::cErrCodeDa, and a
// stable text dump that golden files compare.
//
//   suite_testing::kdshost::HostModel model;
//   driver->ModelLoad(&model, nullptr, 1, status);
//   std::string text = model.Dump();
//
// Entity kinds (the one table the tests quote):
//   3 local column (base "aolocalcolumn"), 4 submatrix ("aosubmatrix"),
//   5 measurement quantity ("aomeasurementquantity"), 6 measurement
//   ("aomeasurement"), 2 the value-sequence entities ("byte_sequence" ...
//   "string_sequence"), 7 "host_annotation" (the host's own, never on the
//   server), 1 entities named by MarkNoServerValues, 0 everything else.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/kelp/StringBase.h"

namespace suite_testing::kdshost {

class HostEntity;
class HostAttribute;
class HostEnumeration;

class HostModel : public DataCache::IModelDa {
 public:
  HostModel();
  virtual ~HostModel();
  HostModel(const HostModel &) = delete;
  HostModel &operator=(const HostModel &) = delete;

  // Entities of this name (created later by the load) get kind 1.
  void MarkNoServerValues(const std::u16string &name);
  // The model as sorted text: base model, enumerations and entities that
  // are not built in, each entity with its attributes and relations.
  std::string Dump() const;
  // Entity and enumeration names, built-in ones included (for tests).
  bool HasEntity(const std::u16string &name) const;

  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  DataCache::IEntityDa *GetEntity(const qor::kelp::StringBase &name) override;
  DataCache::IEntityDa *FindEntity(const qor::kelp::StringBase &name) override;
  DataCache::IEntityDa *CreateEntityByBaseName(const qor::kelp::StringBase &name,
                                               const qor::kelp::StringBase &baseEntityName, int32_t flags) override;
  DataCache::IEntityDa *CreateEntity(const qor::kelp::StringBase &name, DataCache::IEntityDa *baseEntity,
                                     int32_t flags) override;
  void RemoveEntity(const qor::kelp::StringBase &name) override;
  int32_t GetEnumerationCount() override;
  DataCache::IEnumerationDa *GetEnumerationAt(int32_t index) override;
  DataCache::IEnumerationDa *CreateEnumeration(const qor::kelp::StringBase &name) override;
  void SetBaseModel(const qor::kelp::StringBase &kind, const qor::kelp::StringBase &version) override;

  HostEntity *Find(std::u16string_view name) const;
  std::vector<HostEntity *> SubtypesOf(const HostEntity *entity) const;
  HostEntity *AddEntity(const std::u16string &name, HostEntity *super, bool builtIn);

 private:
  void BuildBaseModel();
  int32_t KindFor(const std::u16string &name, HostEntity *super) const;

  std::vector<std::unique_ptr<HostEntity>> entities_;
  std::map<std::u16string, HostEntity *, std::less<>> byName_;  // exact names
  std::map<std::u16string, HostEntity *> byFolded_;  // ASCII names folded to lower case
  // Removed entities stay alive: the plug-in may still hold pointers to them.
  std::vector<std::unique_ptr<HostEntity>> removed_;
  std::vector<std::unique_ptr<HostEnumeration>> enumerations_;
  std::vector<std::u16string> noServerValues_;
  std::u16string baseKind_;
  std::u16string baseVersion_;
};

}  // namespace suite_testing::kdshost
