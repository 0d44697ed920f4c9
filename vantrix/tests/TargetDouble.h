// Stand-ins for the host's layout settings: a target platform with chosen
// answers, and a scope that restores the default maximum alignment.
#pragma once

#include <cstdint>

#include "vantrix/TDLayout.h"

namespace vantrix_test {

class TargetDouble : public ITargetPlatformAlignment {
 public:
  TargetDouble(int32_t maxAlignment, int32_t aggregateMode, int32_t pointerSize)
      : max_(maxAlignment), mode_(aggregateMode), pointer_(pointerSize) {}
  int32_t GetMaxAlignment() const override { return max_; }
  int32_t GetAggregateAlignmentMode() const override { return mode_; }
  int32_t GetPointerSize() const override { return pointer_; }

 private:
  int32_t max_, mode_, pointer_;
};

// Sets the default maximum alignment and puts the earlier one back.
class DSAlignScope {
 public:
  explicit DSAlignScope(int32_t alignment) : saved_(GetDSAlign()) { SetDSAlign(alignment); }
  ~DSAlignScope() { SetDSAlign(saved_); }
  DSAlignScope(DSAlignScope const &) = delete;
  DSAlignScope &operator=(DSAlignScope const &) = delete;

 private:
  int32_t saved_;
};

}  // namespace vantrix_test
