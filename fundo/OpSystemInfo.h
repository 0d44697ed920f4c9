// fundo/OpSystemInfo.h - what the core runtime knows of the operating system.
//
// The version numbers and texts come from oslayer/osinfo (the kernel release
// and /etc/os-release here); the product text is the product name, a blank
// and the service-pack text.
//
// Example:
//   int32_t major = DefaultOpSystemInfo()->GetMajorVersion();
#pragma once

#include <cstdint>
#include <string>

#include "fundo/Export.h"

FUNDO_API_BEGIN

class OpSystemInfo {
 public:
  virtual ~OpSystemInfo() = default;
  virtual int32_t GetOSType() const = 0;
  virtual const std::string &GetOSName() const = 0;
  virtual const std::string &GetProductText() const = 0;
  virtual const std::string &GetVersionText() const = 0;
  virtual const std::string &GetBuildText() const = 0;
  virtual int32_t GetMajorVersion() const = 0;
  virtual int32_t GetMinorVersion() const = 0;
  virtual int32_t GetBuildNumber() const = 0;
  virtual int16_t GetServicePackMajor() const = 0;
  virtual int16_t GetServicePackMinor() const = 0;
  // Bit 16: the NT family.
  virtual const uint64_t &GetOSFlags() const = 0;
};

constexpr uint64_t kOSFlagNTFamily = uint64_t{1} << 16;

// The process's one object, made on the first call.
OpSystemInfo *DefaultOpSystemInfo();

FUNDO_API_END
