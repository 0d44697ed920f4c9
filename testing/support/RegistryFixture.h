// A test fixture that points the settings store at a fresh file in a fresh
// temporary folder, with no faults set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "oslayer/registry.h"
#include "testing/support/TestSupport.h"

namespace suite_testing {

class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", storeFile().c_str(), 1);
    ::unsetenv("OSLAYER_REGISTRY_FAULT");
    oslayer::reg::clearFaults();
    oslayer::reg::resetStore();
  }
  void TearDown() override {
    oslayer::reg::clearFaults();
    oslayer::reg::resetStore();
    ::unsetenv("OSLAYER_REGISTRY_FAULT");
  }
  std::string storeFile() const { return dir_.file("registry.db"); }
  TempDir dir_;
};

}  // namespace suite_testing
