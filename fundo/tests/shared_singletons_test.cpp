// A host linked with the shared core loads another module of the suite that
// links it too: both must see one runtime, not two copies of its state.
#include <gtest/gtest.h>

#include "fundo/Services.h"
#include "testing/support/DebugCapture.h"
#include "oslayer/module.h"

namespace {

class SharedSingletons : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module_ = oslayer::module::load(SINGLETON_PROBE_PATH, &error);
    ASSERT_NE(module_, nullptr) << error;
  }
  void TearDown() override {
    if (module_) oslayer::module::unload(module_);
  }
  template <class Fn>
  Fn *Entry(const char *name) {
    return reinterpret_cast<Fn *>(oslayer::module::symbol(module_, name));
  }
  void *module_ = nullptr;
};

TEST_F(SharedSingletons, AModuleSeesTheHostsServiceObjects) {
  auto *probe = Entry<void *()>("ProbeDebugStreamService");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), static_cast<void *>(DebugStreamService()));
}

TEST_F(SharedSingletons, AModulesDiagnosticsReachTheHostsObservers) {
  auto *report = Entry<void(const char *)>("ProbeReport");
  ASSERT_NE(report, nullptr);
  DebugCapture capture;
  report("said by the probe module");
  EXPECT_TRUE(capture.Contains(1, "said by the probe module"));
}

}  // namespace
