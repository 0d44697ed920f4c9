// The host harness: registers the application object, starts the core
// services before the first test and stops them after the last.
#include "vantrix/tests/HostHarness.h"

#include <gtest/gtest.h>

#include "fundo/MGAppInterface.h"
#include "fundo/ServiceRegistry.h"

namespace vantrix_test {

TestApp &HostApp() {
  static TestApp app("vantrix-host", kHostVersion);
  return app;
}

namespace {

class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    MGSetApp(&HostApp());
    ASSERT_EQ(FundoStartServices(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(HostApp().GetVersion(), kHostVersion) << "a test left the host on another branch";
    EXPECT_EQ(FundoStopServices(), 0);
    MGSetApp(nullptr);
  }
};

[[maybe_unused]] ::testing::Environment *const gHost =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace
}  // namespace vantrix_test
