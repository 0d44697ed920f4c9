// plugins/Zelt5/plugin/data/tests/pending_values.h - the host's pending values
// of a creation or update, as the in-process tests hand them to the plug-in.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/InstanceValuesDa.h"

namespace zelt5_test {

// What a host hands to creation: value requests by attribute, each modified.
class Pending final : public DataCache::IInstanceValuesDa {
 public:
  void Add(DataCache::IAttributeDa *attribute, const DataCache::ToValueContainerDa &values) {
    ranges.emplace_back(attribute, 1, values);
  }
  std::vector<DataCache::ToValueRangeDa> ranges;
  std::vector<bool> modified;  // one per range; missing ones are modified
  DataCache::ToValueRangeDa *NextModified() override {
    for (; next_ < ranges.size(); ++next_) {
      if (IsModified(uint32_t(next_))) return &ranges[next_++];
    }
    next_ = 0;
    return nullptr;
  }
  DataCache::ToValueRangeDa *FindRequest(const qor::kelp::StringBase &name) override {
    const uint32_t i = IndexOf(name);
    return i < ranges.size() ? &ranges[i] : nullptr;
  }
  uint32_t IndexOf(const qor::kelp::StringBase &name) override {
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (ranges[i].GetOwner()->Name().Compare(name) == 0) return uint32_t(i);
    }
    return 0xFFFFFFFFu;
  }
  uint32_t GetAttributeCount() override { return uint32_t(ranges.size()); }
  DataCache::ToValueRangeDa *GetRequest(uint32_t index) override { return index < ranges.size() ? &ranges[index] : nullptr; }
  DataCache::IAttributeDa *GetAttributeAt(uint32_t index) override {
    return index < ranges.size() ? ranges[index].GetOwner() : nullptr;
  }
  int32_t IsModified(uint32_t index) override {
    if (index >= ranges.size()) return 0;
    return index >= modified.size() || modified[index] ? 1 : 0;
  }
  void ClearModified(uint32_t index) override {
    if (index >= ranges.size()) return;
    if (modified.size() < ranges.size()) modified.resize(ranges.size(), true);
    modified[index] = false;
  }

 private:
  size_t next_ = 0;
};

}  // namespace zelt5_test
