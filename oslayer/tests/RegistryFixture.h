// A fixture of the stand-in layer's tests that points the settings store at
// a fresh file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/support/TestSupport.h"

namespace oslayer::test_support {

// Points OSLAYER_REGISTRY at <fresh temp folder>/registry.db with no faults set.
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string storeFile() const { return dir_.file("registry.db"); }

  suite_testing::TempDir dir_;
};

}  // namespace oslayer::test_support
