// The plug-in's process-wide objects are released once each, the last made
// first, when the plug-in leaves the process or the process ends. The
// releases are noted (OSLAYER_RELEASES) only where test seams are built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSeams.h"
#include "testing/support/TestSupport.h"

namespace {

using suite_testing::builtProgram;

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("OSLAYER_RELEASES", releases().c_str(), 1);
    ASSERT_TRUE(server_.Ok()) << server_.Output();
  }
  void TearDown() override { ::unsetenv("OSLAYER_RELEASES"); }
  std::string releases() const { return dir_.file("releases.txt"); }
  // The probe under a time-out: an ORB destroyed at exit can hang.
  suite_testing::ChildResult Probe(std::vector<std::string> extra) {
    std::vector<std::string> args = {"timeout", "60", builtProgram("unloadprobe"), builtProgram("libodsplug.so"),
                                     server_.Ior(), dir_.file("plugin.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    return suite_testing::runProgram("/usr/bin/timeout", args);
  }

  suite_testing::TempDir dir_;
  odsserver::ServerProcess server_{dir_.path(), {}};
};

TEST_F(Unload, ReleasesRunOnceEachLastMadeFirst) {
  struct Row {
    std::vector<std::string> args;
    std::string order;
  };
  const Row rows[] = {
      {{}, "runner\nORB\nETW\n"},
      {{"--dlclose"}, "runner\nORB\nETW\n"},
      // The name-service tree made the ORB before any driver made the ETW output.
      {{"--tree-first"}, "runner\nETW\nORB\n"},
      // Nothing made, nothing released.
      {{"--load-only"}, ""},
  };
  for (const Row &row : rows) {
    std::remove(releases().c_str());
    const suite_testing::ChildResult r = Probe(row.args);
    const std::string what = row.args.empty() ? "return from main" : row.args[0];
    EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("probe: done"), std::string::npos) << what << "\n" << r.out;
    // Without the seam nothing is noted.
    EXPECT_EQ(suite_testing::readFile(releases()), suite_testing::kTestSeams ? row.order : "") << what << "\n" << r.err;
  }
  // Each run above loaded, used and left the plug-in in every build; only the
  // order of its releases needs the seam.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_RELEASES (the releases' order; the probe's runs were checked)");
}

}  // namespace
