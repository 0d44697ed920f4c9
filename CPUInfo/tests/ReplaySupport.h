// Test helpers: recorded machines from fixtures/ and a hook that keeps every
// report of the component.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CPUInfo/CPUInfo.h"
#include "CPUInfo/internal/CPUIDReplay.h"

namespace cpuinfo_testing {

struct Report {
  uint32_t severity;
  std::string line;
};

// The path of fixtures/<name>.
std::string fixturePath(const std::string &name);
// The parsed fixture; fails the test when it does not parse.
cpuinfo_internal::CPUIDReplay loadFixture(const std::string &name);

// Installs a report hook that records, and removes it (and any replay) at the end.
class CPUInfoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replays fixtures/<name> from now on.
  void replay(const std::string &name);
  void replay(const cpuinfo_internal::CPUIDReplay &machine);
  // Whether a report of that severity holds text.
  bool reported(uint32_t severity, const std::string &text) const;
  int countReports(const std::string &text) const;
  std::vector<Report> &reports();
};

}  // namespace cpuinfo_testing
