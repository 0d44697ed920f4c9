// plugins/Zelt5/plugin/tests/host_driver.h - the fixture of the tests that
// drive libodsplug.so in the test host against the test ODS server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace zelt5_test {

class HostDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  // The test server's arguments for the fixture "<name>.model" with its
  // "<name>.members", then `extra`.
  static std::vector<std::string> FixtureArgs(const std::string &name, const std::vector<std::string> &extra) {
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/" + name + ".model", "--members",
                                     odsserver::FixtureDir() + "/" + name + ".members"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The host's lines that create a driver logging at level 3 to plugin.log
  // and connecting to the server as anna, with the parameters.
  std::string Create(const odsserver::ServerProcess &server, const std::string &parameters) const {
    return "create\nsetparam <cfg loglevel='3'>" + dir_.file("plugin.log") + "</cfg><corba>" + server.Ior() +
           "</corba><user>anna</user><pwd>geheim</pwd>" + parameters + "\n";
  }
  // The same, then the driver initialised and the model loaded.
  std::string CreateAndLoad(const odsserver::ServerProcess &server, const std::string &parameters) const {
    return Create(server, parameters) + "initialize\nloadmodel 1\n";
  }
  // The host's printed lines after the model load, which has to succeed.
  static std::vector<std::string> AfterLoad(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    bool loaded = false;
    for (const std::string &line : lines) {
      if (loaded) out.push_back(line);
      if (line.rfind("loadmodel: ", 0) == 0) {
        EXPECT_EQ(line, "loadmodel: status=0 message=");
        loaded = true;
      }
    }
    return out;
  }
  std::string Log() const { return suite_testing::readUtf16Log(dir_.file("plugin.log")); }
  static std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &what) {
    std::vector<std::string> out;
    for (const auto &l : lines) {
      if (l.find(what) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  static size_t Occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  suite_testing::TempDir dir_;
};

}  // namespace zelt5_test
