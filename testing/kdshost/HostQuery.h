// testing/kdshost/HostQuery.h - the test host's query structures and conditions.
//
// The host hands the plug-in a flat list of elements numbered from 1: a
// condition (kind 0) or a logical operator (1 AND, 2 OR, 3 NOT, 4 opening
// and 5 closing bracket). A condition names an attribute, or with the
// extended flag a path through references ("test.name"); its segments are
// the path's parts, every one answering the condition's operator, value
// buffer and flags. The value buffer is the host's own: the plug-in may
// write translated patterns back into it.
//
//   suite_testing::kdshost::HostQueryStructure query;
//   query.Condition(u"name", DataCache::eQueryLikeDa, u"a%b_").Wildcards(u'_', u'%').CaseSensitive(false);
//   query.And();
//   query.PathCondition(u"test.id", DataCache::eQueryEqualDa, int64_t(5));
//   query.Invalid();   // an element whose fetch fails
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/QueryDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

namespace suite_testing::kdshost {

class HostCondition final : public DataCache::IQueryConditionDa {
 public:
  // A condition on one attribute (extended false) or on a path whose parts
  // are separated by full stops (extended true).
  HostCondition(std::u16string text, int32_t op, bool extended);
  ~HostCondition();
  HostCondition(const HostCondition &) = delete;
  HostCondition &operator=(const HostCondition &) = delete;

  HostCondition &CaseSensitive(bool on);
  HostCondition &Wildcards(char16_t single, char16_t any);
  DataCache::ToValueContainerDa &Value();

  qor::kelp::StringBase GetText() override;
  int32_t GetOperator() override;
  DataCache::ToValueContainerDa &GetValue() override;
  bool IsCaseSensitive() override;
  char16_t GetSingleWildcard() override;
  char16_t GetAnyWildcard() override;
  bool IsExtended() override;
  qor::kelp::StringBase GetAttributeName() override;
  DataCache::IQueryConditionDa *GetNextSegment() override;

 private:
  struct Shared;
  class Segment;
  std::shared_ptr<Shared> shared_;
  std::vector<std::unique_ptr<Segment>> segments_;  // the path's parts after the first
};

class HostQueryStructure final : public DataCache::IQueryStructureDa {
 public:
  HostQueryStructure();
  ~HostQueryStructure();
  HostQueryStructure(const HostQueryStructure &) = delete;
  HostQueryStructure &operator=(const HostQueryStructure &) = delete;

  // Appends a condition; the value is one value of the buffer's type.
  template <class T>
  HostCondition &Condition(const std::u16string &attribute, int32_t op, const T &value) {
    HostCondition &c = Add(attribute, op, false);
    c.Value() = value;
    return c;
  }
  template <class T>
  HostCondition &PathCondition(const std::u16string &path, int32_t op, const T &value) {
    HostCondition &c = Add(path, op, true);
    c.Value() = value;
    return c;
  }
  // A condition whose value buffer the caller fills.
  HostCondition &Add(const std::u16string &text, int32_t op, bool extended);
  HostQueryStructure &And() { return Kind(DataCache::eQueryAndDa); }
  HostQueryStructure &Or() { return Kind(DataCache::eQueryOrDa); }
  HostQueryStructure &Not() { return Kind(DataCache::eQueryNotDa); }
  HostQueryStructure &Open() { return Kind(DataCache::eQueryOpenDa); }
  HostQueryStructure &Close() { return Kind(DataCache::eQueryCloseDa); }
  // An element of any kind without a condition (kinds above 5 are unknown).
  HostQueryStructure &Kind(int32_t kind);
  // An element whose fetch fails with eIllegalPositionDa.
  HostQueryStructure &Invalid();

  uint32_t AddRef() override { return uint32_t(++references_); }
  uint32_t Release() override { return uint32_t(--references_); }
  int32_t GetCount() override;
  DataCache::IQueryConditionDa *GetElement(int32_t index, int32_t &kind) override;

  // The host's own reference counts as 1.
  int32_t References() const { return references_; }

 private:
  struct Element {
    int32_t kind;
    bool invalid;
    std::unique_ptr<HostCondition> condition;
  };
  std::vector<Element> elements_;
  int32_t references_ = 1;
};

}  // namespace suite_testing::kdshost
