// testing/kdshost/HostValues.h - the test host's pending values of one instance, and its create and
// make-extern script commands.
//
// HostValues is the host's side of DataCache::IInstanceValuesDa: one entry
// per attribute of the entity (in the entity's order), each a value request
// whose owner is the attribute, with a modified mark. Names are found
// without regard to ASCII case. An entry may be "withheld": the host then
// gives no request for it (GetRequest and FindRequest answer null), as a
// host does for an attribute it never filled. NextModified walks the
// modified entries and starts anew after answering null.
//
//   suite_testing::kdshost::HostValues values(entity);
//   values.Set(u"Name", container);         // marks it modified
//   driver->InstanceCreate(&made, nullptr, entity, &values, status);
//
// Script commands (kdshost.cpp passes them on):
//   newinstance <entity> <item>...   KDS_102_CreateInstance; prints the new instance's key and
//                                    "modified=<names still marked>" ("-" for none), holds it
//   makeextern <n> <item>...         KDS_102_MakeExtern of held instance n; prints the marks too
// An item is <attribute>=<values> (the typed form of "set": ":<type>:<v>;...",
// ":ref:<m>;~" for held instances, ":<type>:" for an empty buffer) or
// !<attribute> (modified, but the host gives no request for it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/InstanceValuesDa.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

namespace suite_testing::kdshost {

class HostValues final : public DataCache::IInstanceValuesDa {
 public:
  explicit HostValues(DataCache::IEntityDa *entity);
  HostValues(const HostValues &) = delete;
  HostValues &operator=(const HostValues &) = delete;
  virtual ~HostValues();

  // False when the entity has no attribute of that name.
  bool Set(const std::u16string &name, const DataCache::ToValueContainerDa &values);
  bool Withhold(const std::u16string &name);
  // The names of the entries still marked, in entity order.
  std::vector<std::u16string> Modified() const;

  DataCache::ToValueRangeDa *NextModified() override;
  DataCache::ToValueRangeDa *FindRequest(const qor::kelp::StringBase &name) override;
  uint32_t IndexOf(const qor::kelp::StringBase &name) override;
  uint32_t GetAttributeCount() override;
  DataCache::ToValueRangeDa *GetRequest(uint32_t index) override;
  DataCache::IAttributeDa *GetAttributeAt(uint32_t index) override;
  int32_t IsModified(uint32_t index) override;
  void ClearModified(uint32_t index) override;

 private:
  struct Entry {
    DataCache::IAttributeDa *attribute = nullptr;
    std::u16string name;
    DataCache::ToValueRangeDa request;
    bool modified = false;
    bool withheld = false;
  };
  uint32_t Find(const std::u16string &name) const;

  std::vector<Entry> entries_;
  size_t cursor_ = 0;
};

// What the two script commands need of the host around them.
struct ValuesCommandHost {
  void *driver = nullptr;
  DataCache::ToIntMsgDa *status = nullptr;
  std::function<void *(const char *)> entryPoint;
  std::function<DataCache::IEntityDa *(const std::string &)> entity;
  std::function<DataCache::IPluginInstanceDa *(int)> held;
  // Takes one host reference of the instance.
  std::function<void(DataCache::IPluginInstanceDa *)> hold;
  // The typed value form of "set".
  std::function<void(const std::string &, DataCache::ToValueContainerDa &)> typed;
};

bool IsValuesCommand(const std::string &command);
// Runs the command; answers the out text.
std::string RunValuesCommand(const std::string &command, const std::string &rest, ValuesCommandHost &host);

}  // namespace suite_testing::kdshost
