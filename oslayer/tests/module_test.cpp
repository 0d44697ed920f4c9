#include "oslayer/module.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "oslayer/tests/test_support.h"

namespace mod = oslayer::module;

namespace {

// Started with OSLAYER_TEST_ECHO_COMMAND_LINE set, this program prints its own
// command line and ends before any test runs (see CommandLineQuotesBlankArguments).
const bool kEchoHook = [] {
  if (std::getenv("OSLAYER_TEST_ECHO_COMMAND_LINE")) {
    std::fputs(mod::commandLine().c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  return true;
}();

TEST(OsModuleNames, DesignAndNativeNamesMapBothWays) {
  struct Case {
    const char *design, *native;
  } cases[] = {
      {"Memsieve.dll", "libMemsieve.so"},
      {"fundo_SH_19_0.DLL", "libfundo_SH_19_0.so"},
      {"tool.exe", "tool"},
      {"larkspur.EXE", "larkspur"},
      {"/opt/suite/bin/odsplug.dll", "/opt/suite/bin/libodsplug.so"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.native, mod::nativeFileName(c.design)) << c.design;
  }
  struct Reverse {
    const char *native, *design;
  } reverse[] = {
      {"libMemsieve.so", "Memsieve.dll"},
      {"tool", "tool.exe"},
      {"/opt/suite/bin/larkspur", "/opt/suite/bin/larkspur.exe"},
      {"/opt/suite/bin/libodsplug.so", "/opt/suite/bin/odsplug.dll"},
  };
  for (const auto &r : reverse) {
    EXPECT_EQ(r.design, mod::designFileName(r.native)) << r.native;
  }
  // Anything else passes unchanged.
  for (const char *same : {"readme.txt", ".dll", "lib.so", "libx.so.1", "x.dll.bak", ""}) {
    EXPECT_EQ(same, mod::nativeFileName(same)) << same;
    EXPECT_EQ(same, mod::designFileName(same)) << same;
  }
}

TEST(OsModuleLoading, LoadsByAbsolutePathOnly) {
  const std::string path = mod::programFolder() + "/" + mod::nativeFileName("oslayer_test_plugin.dll");
  std::string error;
  void *module = mod::load(path, &error);
  ASSERT_NE(nullptr, module) << error;
  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(mod::symbol(module, "oslayer_test_plugin_answer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, mod::symbol(module, "no_such_symbol"));
  mod::unload(module);
  mod::unload(nullptr);

  for (const char *refused : {"liboslayer_test_plugin.so", "./liboslayer_test_plugin.so", "bin/x.so", ""}) {
    error.clear();
    EXPECT_EQ(nullptr, mod::load(refused, &error)) << refused;
    EXPECT_NE(std::string::npos, error.find("not absolute")) << refused << ": " << error;
  }
  EXPECT_EQ(nullptr, mod::load("liboslayer_test_plugin.so"));  // no error slot is fine
  error.clear();
  EXPECT_EQ(nullptr, mod::load(mod::programFolder() + "/libno_such_module.so", &error));
  EXPECT_FALSE(error.empty());
}

TEST(OsModuleProgram, FolderAndDesignFileNameOfThisProgram) {
  const std::string folder = mod::programFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder[0]);
  EXPECT_NE('/', folder.back());
  EXPECT_EQ(folder + "/oslayer_tests.exe", mod::programFileName());
  if (const char *bin = std::getenv("SUITE_BIN_DIR")) {
    char real[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath(bin, real));
    EXPECT_EQ(std::string(real), folder);
  }
}

TEST(OsModuleProgram, CommandLineQuotesBlankArguments) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  ::setenv("OSLAYER_TEST_ECHO_COMMAND_LINE", "1", 1);
  auto r = oslayer::testing::runProgram(self, {"prog", "plain", "two words", "", "tab\there",
                                               "-appPath", "C:\\Program Files\\App\\app.exe",
                                               "say\"hi\""});
  ::unsetenv("OSLAYER_TEST_ECHO_COMMAND_LINE");
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("prog plain \"two words\" \"\" \"tab\there\" -appPath \"C:\\Program Files\\App\\app.exe\" say\"hi\"",
            r.out);
}

}  // namespace

TEST(OsModuleLoaded, FoundByFileNameAndAddressAndPinnedPastUnload) {
  namespace mod = oslayer::module;
  const std::string name = mod::nativeFileName("oslayer_test_plugin.dll");
  const std::string path = mod::programFolder() + "/" + name;
  EXPECT_EQ(mod::loadedModulePath(name), "");
  void *module = mod::load(path);
  ASSERT_NE(module, nullptr);
  void *answer = mod::symbol(module, "oslayer_test_plugin_answer");
  EXPECT_EQ(mod::loadedModulePath(name), path);
  EXPECT_EQ(mod::modulePathOf(answer), path);
  EXPECT_EQ(mod::loadedModulePath("libno_such_module.so"), "");
  EXPECT_EQ(mod::modulePathOf(nullptr), "");
  ASSERT_TRUE(mod::pinModuleOf(answer));
  mod::unload(module);
  EXPECT_EQ(mod::loadedModulePath(name), path);
}
