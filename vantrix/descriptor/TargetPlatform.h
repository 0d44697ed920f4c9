// vantrix/descriptor/TargetPlatform.h - the host's description of a target platform's
// layout rules, passed to every layout operation of the descriptors, and the
// default used when none is passed.
#pragma once

#include <cstdint>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class ITargetPlatformAlignment {
 public:
  virtual ~ITargetPlatformAlignment() = default;          // 0
  // The largest alignment; below 2 means packed.
  virtual int32_t GetMaxAlignment() const = 0;             // 1
  // 1: clusters and repeated blocks take the maximum alignment.
  virtual int32_t GetAggregateAlignmentMode() const = 0;   // 2
  // The size of a pointer or handle on the target.
  virtual int32_t GetPointerSize() const = 0;              // 3
};

// The largest alignment layout operations use without a target; 0 (packed)
// until the host sets it.
void SetDSAlign(int32_t alignment);
int32_t GetDSAlign();
// The largest alignment for a target, or the default without one.
[[gnu::visibility("hidden")]]
int32_t MaxAlignmentFor(ITargetPlatformAlignment const *target);

VANTRIX_API_END
