// The runner in this process against the test server over the content
// fixture, with the storage-interface stand-in installed: sessions from the
// server's factory, and one mode run on a session with its log captured.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/tools/Zelt5utils.h"
#include "plugins/Zelt5/tools/tests/KdsFixture.h"
#include "qor/args/MainArg.h"
#include "testing/odsserver/TestKit.h"

namespace odsplugtools_test {

class OnServer : public KdsFixture {
 protected:
  void SetUp() override {
    KdsFixture::SetUp();
    int argc = 1;
    char name[] = "runner";
    char *argv[] = {name, nullptr};
    const char *options[][2] = {{"nativeCharCodeSet", "UTF-8"}, {"giopMaxMsgSize", "262144000"}, {nullptr, nullptr}};
    orb_ = CORBA::ORB_init(argc, argv, "omniORB4", options);
  }
  void TearDown() override {
    server_.reset();
    orb_->destroy();
    KdsFixture::TearDown();
  }

  // Starts the server with the content fixture and `extra` options.
  bool Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/files.model", "--files",
                                     odsserver::FixtureDir() + "/files.content"};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartWith(args);
  }
  // Starts the server with exactly these options (and its record and IOR files).
  bool StartWith(const std::vector<std::string> &args) {
    // A folder per start: a new server never finds the last one's files.
    server_.reset();
    const std::string folder = serverDir_.file("s" + std::to_string(starts_++));
    std::filesystem::create_directories(folder);
    server_ = std::make_unique<odsserver::ServerProcess>(folder, args);
    return server_->Ok();
  }
  org::asam::ods::AoSession_ptr NewSession() {
    CORBA::Object_var obj = orb_->string_to_object(server_->Ior().c_str());
    org::asam::ods::AoFactory_var factory = org::asam::ods::AoFactory::_narrow(obj);
    return factory->newSession("USER=anna,PASSWORD=geheim");
  }
  // One runner call with the command line, its lines in `log`.
  static int Run(zelt5_test::CapturedLog &log, const std::u16string &line, org::asam::ods::AoSession_ptr session) {
    qor::util::str::MainArg args(u"odsfetch.exe", nullptr, line.c_str());
    return Zelt5utils::ExecuteFunctions(log.log(), args, session);
  }
  std::vector<std::string> Calls() const { return server_->RecordLines(); }

  CORBA::ORB_var orb_;
  suite_testing::TempDir serverDir_;
  std::unique_ptr<odsserver::ServerProcess> server_;
  int starts_ = 0;
};

inline std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
inline std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace odsplugtools_test
