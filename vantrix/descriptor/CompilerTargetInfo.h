// vantrix/descriptor/CompilerTargetInfo.h - the host's description of a compile target,
// which bounds the fixed-point types a descriptor may take from data.
#pragma once

#include <cstdint>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class ICompilerTargetInfo {
 public:
  // The largest fixed-point word length the target supports.
  virtual int32_t GetLargestFixedPointWordLength() const = 0;  // 0
  virtual ~ICompilerTargetInfo() = default;
};

VANTRIX_API_END
