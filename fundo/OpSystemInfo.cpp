// fundo/OpSystemInfo.cpp - the operating-system information object.
#include "fundo/OpSystemInfo.h"

#include <cstdio>

#include "oslayer/osinfo.h"

namespace {

// All fields are filled once in the constructor. The getters return references to members, which
// stay valid as long as the static instance in DefaultOpSystemInfo.
class DefOpSystemInfo : public OpSystemInfo {
 public:
  DefOpSystemInfo() {
    // If current() throws, versionText_ stays "unknown", buildText_ stays empty and the numbers
    // stay 0.
    try {
      oslayer::osinfo::Info info = oslayer::osinfo::current();
      major_ = static_cast<int32_t>(info.major);
      minor_ = static_cast<int32_t>(info.minor);
      build_ = static_cast<int32_t>(info.build);
      servicePackMajor_ = static_cast<int16_t>(info.servicePackMajor);
      servicePackMinor_ = static_cast<int16_t>(info.servicePackMinor);
      // 32 bytes hold any "%d" of an int32_t (at most 11 characters) and any "%d.%d" pair (at most
      // 23).
      char text[32];
      snprintf(text, sizeof text, "%d", build_);
      buildText_ = text;
      // Only platformId 2 sets kOSFlagNTFamily (bit 16); any other value leaves flags_ at 0.
      if (info.platformId == 2) flags_ |= kOSFlagNTFamily;
      snprintf(text, sizeof text, "%d.%d", major_, minor_);
      versionText_ = text;
      // An unreadable product name leaves the blank and the service-pack text.
      productText_ = info.productName + " " + info.servicePackText;
    } catch (...) {
      // What was set so far stays.
    }
  }

  // The type 3 and osName_ are fixed and do not depend on what current() reports.
  int32_t GetOSType() const override { return 3; }
  const std::string &GetOSName() const override { return osName_; }
  const std::string &GetProductText() const override { return productText_; }
  const std::string &GetVersionText() const override { return versionText_; }
  const std::string &GetBuildText() const override { return buildText_; }
  int32_t GetMajorVersion() const override { return major_; }
  int32_t GetMinorVersion() const override { return minor_; }
  int32_t GetBuildNumber() const override { return build_; }
  int16_t GetServicePackMajor() const override { return servicePackMajor_; }
  int16_t GetServicePackMinor() const override { return servicePackMinor_; }
  const uint64_t &GetOSFlags() const override { return flags_; }

 private:
  std::string osName_ = "Windows NT";
  std::string productText_;
  std::string versionText_ = "unknown";
  std::string buildText_;
  int32_t major_ = 0, minor_ = 0, build_ = 0;
  int16_t servicePackMajor_ = 0, servicePackMinor_ = 0;
  uint64_t flags_ = 0;
};

}  // namespace

OpSystemInfo *DefaultOpSystemInfo() {
  // The function-local static is built on the first call, and C++11 makes that initialisation
  // thread-safe. Every later call returns the same pointer.
  static DefOpSystemInfo info;
  return &info;
}
