// testing/kdshost/HostQuery.cpp - the test host's query structures and conditions.
#include "testing/kdshost/HostQuery.h"

#include <utility>

namespace suite_testing::kdshost {

// What every segment of one condition answers alike.
struct HostCondition::Shared {
  // Held by the condition and by every segment through shared_ptr, so setters called after
  // construction (CaseSensitive, Wildcards, Value) reach the segments too.
  std::u16string text;
  int32_t op = 0;
  bool extended = false;
  bool caseSensitive = true;
  char16_t single = u'?';
  char16_t any = u'*';
  DataCache::ToValueContainerDa value;
};

class HostCondition::Segment final : public DataCache::IQueryConditionDa {
 public:
  Segment(std::shared_ptr<Shared> shared, std::u16string name, bool last)
      : shared_(std::move(shared)), name_(std::move(name)), last_(last) {}
  // The last segment's text is its attribute name; the others the whole path.
  qor::kelp::StringBase GetText() override {
    // For "test.name.id", the "id" segment answers "id", while the "name" segment answers the
    // whole "test.name.id".
    return qor::kelp::StringBase((last_ ? name_ : shared_->text).c_str());
  }
  int32_t GetOperator() override { return shared_->op; }
  DataCache::ToValueContainerDa &GetValue() override { return shared_->value; }
  bool IsCaseSensitive() override { return shared_->caseSensitive; }
  char16_t GetSingleWildcard() override { return shared_->single; }
  char16_t GetAnyWildcard() override { return shared_->any; }
  bool IsExtended() override { return shared_->extended; }
  qor::kelp::StringBase GetAttributeName() override { return qor::kelp::StringBase(name_.c_str()); }
  DataCache::IQueryConditionDa *GetNextSegment() override { return next_; }

  std::shared_ptr<Shared> shared_;
  std::u16string name_;
  bool last_;
  // Null on the last segment, which ends the chain the plug-in walks.
  Segment *next_ = nullptr;
};

// Example: "test.name.id" splits into test, name and id. The first part is answered by
// GetAttributeName; name and id become segments, with name's next_ pointing to id.
HostCondition::HostCondition(std::u16string text, int32_t op, bool extended) : shared_(std::make_shared<Shared>()) {
  shared_->text = std::move(text);
  shared_->op = op;
  shared_->extended = extended;
  // A plain condition has no segments, so GetNextSegment answers null.
  if (!extended) return;
  // Parts after the first become segments; an empty part stays a segment
  // with an empty name, as the host would hand it over.
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : shared_->text) {
    if (c == u'.') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The part after the last dot (or the whole text if there is no dot) is pushed after the loop.
  parts.push_back(part);
  for (size_t i = 1; i < parts.size(); ++i) {
    segments_.push_back(std::make_unique<Segment>(shared_, parts[i], i + 1 == parts.size()));
    // At step i, segments_ holds i segments: [i-1] is the one just added and [i-2] the one before
    // it, which now links forward.
    if (i > 1) segments_[i - 2]->next_ = segments_[i - 1].get();
  }
}

HostCondition::~HostCondition() = default;

HostCondition &HostCondition::CaseSensitive(bool on) {
  shared_->caseSensitive = on;
  return *this;
}

HostCondition &HostCondition::Wildcards(char16_t single, char16_t any) {
  shared_->single = single;
  shared_->any = any;
  return *this;
}

DataCache::ToValueContainerDa &HostCondition::Value() { return shared_->value; }

qor::kelp::StringBase HostCondition::GetText() { return qor::kelp::StringBase(shared_->text.c_str()); }
int32_t HostCondition::GetOperator() { return shared_->op; }
DataCache::ToValueContainerDa &HostCondition::GetValue() { return shared_->value; }
bool HostCondition::IsCaseSensitive() { return shared_->caseSensitive; }
char16_t HostCondition::GetSingleWildcard() { return shared_->single; }
char16_t HostCondition::GetAnyWildcard() { return shared_->any; }
bool HostCondition::IsExtended() { return shared_->extended; }

// Answers the text up to the first dot. find answers npos when there is no dot, and substr then
// keeps the whole text.
qor::kelp::StringBase HostCondition::GetAttributeName() {
  if (!shared_->extended) return GetText();
  size_t dot = shared_->text.find(u'.');
  return qor::kelp::StringBase(shared_->text.substr(0, dot).c_str());
}

DataCache::IQueryConditionDa *HostCondition::GetNextSegment() {
  // The first segment heads the chain; the rest are reached through next_.
  return segments_.empty() ? nullptr : segments_.front().get();
}

HostQueryStructure::HostQueryStructure() = default;
HostQueryStructure::~HostQueryStructure() = default;

HostCondition &HostQueryStructure::Add(const std::u16string &text, int32_t op, bool extended) {
  // The condition lives behind unique_ptr, so the returned reference stays valid when elements_
  // reallocates.
  elements_.push_back(Element{DataCache::eQueryConditionDa, false, std::make_unique<HostCondition>(text, op, extended)});
  return *elements_.back().condition;
}

HostQueryStructure &HostQueryStructure::Kind(int32_t kind) {
  // Operator elements carry no condition, so GetElement answers null for them along with their
  // kind.
  elements_.push_back(Element{kind, false, nullptr});
  return *this;
}

HostQueryStructure &HostQueryStructure::Invalid() {
  // Counted by GetCount, but fetching it throws.
  elements_.push_back(Element{DataCache::eQueryConditionDa, true, nullptr});
  return *this;
}

int32_t HostQueryStructure::GetCount() { return int32_t(elements_.size()); }

// Positions run from 1. With three elements, index 3 reads elements_[2], while 0 and 4 throw. kind
// is written only when the fetch succeeds.
DataCache::IQueryConditionDa *HostQueryStructure::GetElement(int32_t index, int32_t &kind) {
  if (index < 1 || size_t(index) > elements_.size() || elements_[size_t(index) - 1].invalid) {
    throw DataCache::eIllegalPositionDa;
  }
  const Element &e = elements_[size_t(index) - 1];
  kind = e.kind;
  return e.condition.get();
}

}  // namespace suite_testing::kdshost
