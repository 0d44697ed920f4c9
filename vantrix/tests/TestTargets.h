// A target platform with configurable answers, for layout tests (a 4-byte
// pointer size lets the 32-bit layout numbers be checked too).
#pragma once

#include "vantrix/descriptor/TargetPlatform.h"

namespace vantrix_test {

class ConfigurableTarget : public ITargetPlatformAlignment {
 public:
  ConfigurableTarget(int32_t maxAlignment, int32_t aggregateMode, int32_t pointerSize)
      : maxAlignment_(maxAlignment), aggregateMode_(aggregateMode), pointerSize_(pointerSize) {}
  int32_t GetMaxAlignment() const override { return maxAlignment_; }
  int32_t GetAggregateAlignmentMode() const override { return aggregateMode_; }
  int32_t GetPointerSize() const override { return pointerSize_; }

 private:
  int32_t maxAlignment_, aggregateMode_, pointerSize_;
};

// Sets the default alignment for a scope and puts the old one back.
class DSAlignScope {
 public:
  explicit DSAlignScope(int32_t alignment) : saved_(GetDSAlign()) { SetDSAlign(alignment); }
  ~DSAlignScope() { SetDSAlign(saved_); }

 private:
  int32_t saved_;
};

}  // namespace vantrix_test
