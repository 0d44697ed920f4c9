// What every type-library test runs inside: the host's application object
// (version word 0x19008000) and the core services, set up once per test
// program by a GoogleTest global environment.
#pragma once

#include <cstdint>

#include "testing/support/TestApp.h"

namespace vantrix_test {

constexpr uint32_t kHostVersion = 0x19008000u;

// The registered application object; tests may move it to another branch
// and must put kHostVersion back (VersionScope does).
TestApp &HostApp();

class VersionScope {
 public:
  explicit VersionScope(uint32_t version) { HostApp().SetVersion(version); }
  ~VersionScope() { HostApp().SetVersion(kHostVersion); }
};

}  // namespace vantrix_test
