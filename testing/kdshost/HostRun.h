// Running the test host from a test: the script written into the test's
// folder, the plug-in loaded by full path, the printed lines answered.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/support/TestSupport.h"

namespace kdshost_test {

inline std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The host's output lines; the host must exit with 0. `plugin` empty: the
// built libodsplug.so.
inline std::vector<std::string> RunHostScript(const suite_testing::TempDir &dir, const std::string &script,
                                              const std::string &plugin = "") {
  suite_testing::writeFile(dir.file("script.txt"), script);
  const std::string module = plugin.empty() ? suite_testing::builtProgram("libodsplug.so") : plugin;
  auto r = suite_testing::runProgram(suite_testing::builtProgram("kdshost"), {"kdshost", module, dir.file("script.txt")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return SplitLines(r.out);
}

}  // namespace kdshost_test
