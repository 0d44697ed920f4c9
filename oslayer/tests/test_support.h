// Shared helpers of the stand-in layer's tests: the suite's test support,
// and a fixture that points the settings store at a fresh file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support/TestSupport.h"

namespace oslayer::testing {

using suite_testing::builtProgram;
using suite_testing::ChildResult;
using suite_testing::readFile;
using suite_testing::runProgram;
using suite_testing::startProgram;
using suite_testing::TempDir;
using suite_testing::waitProgram;
using suite_testing::writeFile;

// Points OSLAYER_REGISTRY at <fresh temp folder>/registry.db with no faults set.
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string storeFile() const { return dir_.file("registry.db"); }

  TempDir dir_;
};

}  // namespace oslayer::testing
