// The host harness: registers the application object, starts the core
// services before the first test and stops them after the last.
#include "vantrix/tests/HostHarness.h"

#include <gtest/gtest.h>

#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/TDOMId.h"

namespace vantrix_test {

// A function-local static, built on the first call and kept for the rest of the program. It starts
// at kHostVersion.
TestApp &HostApp() {
  static TestApp app("vantrix-host", kHostVersion);
  return app;
}

namespace {

class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The application is registered before the core services start, and the type manager service
    // is started last, through the registry.
    MGSetApp(&HostApp());
    ASSERT_EQ(FundoStartServices(), 0);
    // The null entry ends the service table.
    IServiceObject *table[] = {TypeManagerService(), nullptr};
    registry_ = ServiceRegistryCreate(table);
    ASSERT_NE(registry_, nullptr);
    ASSERT_EQ(registry_->StartAll(), 0);
  }
  void TearDown() override {
    // Checked first, so a test that moved the host to another version without VersionScope is
    // reported.
    EXPECT_EQ(HostApp().GetVersion(), kHostVersion) << "a test left the host on another branch";
    // registry_ is set only if SetUp got that far.
    if (registry_) {
      EXPECT_EQ(registry_->StopAll(), 0);
      registry_->Release();
      // After StopAll and Release, every dictionary and each of the 256 factory codes must be
      // empty, so the services have removed all they registered.
      EXPECT_EQ(GTDDictionary().NumEntries(), 0);
      EXPECT_EQ(TheNameDictionary().NumEntries(), 0);
      EXPECT_EQ(TheTypedefDictionary().NumEntries(), 0);
      EXPECT_EQ(TheEnumDictionary().NumEntries(), 0);
      EXPECT_EQ(TheUnitsDictionary().NumEntries(), 0);
      EXPECT_EQ(TheEventRegOMIdInfoDictionary().NumEntries(), 0);
      EXPECT_EQ(TheIVISubTypeDictionary().NumEntries(), 0);
      EXPECT_EQ(TheOMIdDictionary().NumEntries(), 0);
      EXPECT_EQ(GetNumDictionaries(), 0);
      for (uint16_t code = 0; code < 256; ++code) EXPECT_EQ(GetTypeFactory(code), nullptr) << code;
    }
    // The core services are stopped and the application is unregistered, in the reverse order of
    // SetUp.
    EXPECT_EQ(FundoStopServices(), 0);
    MGSetApp(nullptr);
  }

 private:
  IServiceRegistry *registry_ = nullptr;
};

// GoogleTest takes ownership of the environment. Registering it during static initialization makes
// it wrap every test in the program.
[[maybe_unused]] ::testing::Environment *const gHost =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace
}  // namespace vantrix_test
