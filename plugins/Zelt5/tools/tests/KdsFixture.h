// A settings store whose "binDir" points at a folder holding a copy of the
// storage-interface library stand-in, and a counter file the stand-in
// appends its loads, unloads, Init and Cleanup calls to.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "oslayer/registry.h"
#include "testing/support/RegistryFixture.h"
#include "testing/support/TestSupport.h"

namespace odsplugtools_test {

class KdsFixture : public suite_testing::RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    ::setenv("KDSEX_COUNTER", counterFile().c_str(), 1);
    ::unsetenv("KDSEX_FAIL");
  }
  void TearDown() override {
    ::unsetenv("KDSEX_COUNTER");
    ::unsetenv("KDSEX_FAIL");
    RegistryFixture::TearDown();
  }

  // Puts a build of the stand-in ("libkdsex.so" or "libkdsex_partial.so")
  // into the library folder as libkdsex.so.
  void InstallLibrary(const std::string &build = "libkdsex.so") {
    std::filesystem::create_directories(libraryFolder());
    std::filesystem::copy_file(suite_testing::builtProgram(build), libraryFolder() + "/libkdsex.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Writes "binDir" as a text value.
  void SetBinDir(const std::string &folder) {
    namespace reg = oslayer::reg;
    reg::Key key = nullptr;
    ASSERT_EQ(reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "Software\\Tarnwell\\Common\\KDS", 0,
                             reg::Access::kAllAccess, &key, nullptr),
              0u);
    ASSERT_EQ(reg::setValue(key, "binDir", reg::Type::kSz, reinterpret_cast<const uint8_t *>(folder.c_str()),
                            static_cast<uint32_t>(folder.size() + 1)),
              0u);
    ASSERT_EQ(reg::closeKey(key), 0u);
  }
  void InstallAndPoint(const std::string &build = "libkdsex.so") {
    InstallLibrary(build);
    SetBinDir(libraryFolder());
  }

  std::string libraryFolder() const { return files_.file("kds bin"); }
  std::string counterFile() const { return files_.file("counter.txt"); }
  std::string Counter() const { return suite_testing::readFile(counterFile()); }

  suite_testing::TempDir files_;
};

}  // namespace odsplugtools_test
