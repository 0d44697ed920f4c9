/*
 * Tests a module layer that maps design file names (.dll, .exe) to native ones (lib*.so, no
 * suffix) and back. It loads shared objects only by absolute path and counts references. It calls
 * attach and detach entries, leaves Win32-style error numbers in lasterror, and resolves only a
 * module's own exports. Plug-ins are found next to the test program through programFolder and
 * nativeFileName. Each load or loaded call adds a reference and each unload drops one; detach runs
 * and the module leaves the process when the count reaches zero. The last tests cover the running
 * program itself: its module, folder, design file name and quoted command line.
 */
#include "oslayer/module.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "oslayer/lasterror.h"
#include "testing/support/TestSupport.h"

namespace mod = oslayer::module;

namespace {

// Started with OSLAYER_TEST_ECHO_COMMAND_LINE set, this program prints its own
// command line and ends before any test runs (see CommandLineQuotesBlankArguments).
const bool kEchoHook = [] {
  // Runs during static initialisation, before gtest starts. _Exit ends the process without running
  // tests or static destructors, so the rerun prints only the command line.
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
  // The extension is matched regardless of case (.DLL, .EXE). The folder part is kept, and only
  // the file name gains "lib" and ".so".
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
  // The reverse mapping always writes lower-case ".dll" or ".exe".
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
  // unload accepts nullptr.
  mod::unload(nullptr);

  // Relative names are refused before any search, with an error text that says "not absolute".
  for (const char *refused : {"liboslayer_test_plugin.so", "./liboslayer_test_plugin.so", "bin/x.so", ""}) {
    error.clear();
    EXPECT_EQ(nullptr, mod::load(refused, &error)) << refused;
    EXPECT_NE(std::string::npos, error.find("not absolute")) << refused << ": " << error;
  }
  // The error string argument may be omitted.
  EXPECT_EQ(nullptr, mod::load("liboslayer_test_plugin.so"));  // no error slot is fine
  error.clear();
  EXPECT_EQ(nullptr, mod::load(mod::programFolder() + "/libno_such_module.so", &error));
  EXPECT_FALSE(error.empty());
}

std::string pluginPath(const char *design) { return mod::programFolder() + "/" + mod::nativeFileName(design); }

// The attach plug-in's journal in a fresh folder; the environment is put back afterwards.
class OsModuleAttach : public ::testing::Test {
 protected:
  // Points the attach plug-in's journal at a fresh file and clears the failure switch, so attach
  // succeeds unless a test sets it.
  void SetUp() override {
    ::setenv("OSLAYER_TEST_ATTACH_JOURNAL", journal().c_str(), 1);
    ::unsetenv("OSLAYER_TEST_ATTACH_FAIL");
  }
  // Unsetting the journal variable makes later loads of the plug-in write nowhere.
  void TearDown() override {
    ::unsetenv("OSLAYER_TEST_ATTACH_JOURNAL");
    ::unsetenv("OSLAYER_TEST_ATTACH_FAIL");
  }
  std::string journal() const { return dir_.file("journal"); }
  // Each attach or detach call appends one line, so the whole file shows the order of calls.
  std::string entries() const { return suite_testing::readFile(journal()); }

  suite_testing::TempDir dir_;
};

TEST_F(OsModuleAttach, AttachRunsOnceOnArrivalAndDetachBeforeTheLastReferenceGoes) {
  const std::string path = pluginPath("oslayer_test_attach_plugin.dll");
  std::string error;
  void *first = mod::load(path, &error);
  ASSERT_NE(nullptr, first) << error;
  EXPECT_EQ("attach\n", entries());
  // A second load of the same path returns the same handle, adds a reference and does not call
  // attach again.
  void *second = mod::load(path, &error);
  EXPECT_EQ(first, second);
  EXPECT_EQ("attach\n", entries()) << "a second reference attaches nothing";
  mod::unload(second);
  EXPECT_EQ("attach\n", entries());
  // The count drops from 1 to 0 here, so detach runs and the module leaves the process.
  mod::unload(first);
  EXPECT_EQ("attach\ndetach\n", entries());
  // Gone from the process: the next load attaches again.
  EXPECT_EQ(nullptr, mod::loaded("oslayer_test_attach_plugin.dll"));
  void *again = mod::load(path, &error);
  ASSERT_NE(nullptr, again) << error;
  EXPECT_EQ("attach\ndetach\nattach\n", entries());
  mod::unload(again);
}

TEST_F(OsModuleAttach, RefusedAttachFailsTheLoadWithDetachAndError1114) {
  ::setenv("OSLAYER_TEST_ATTACH_FAIL", "1", 1);
  // Cleared first so the value read afterwards can only come from this load.
  oslayer::lasterror::set(0);
  std::string error;
  // The plug-in's attach returns 0 while OSLAYER_TEST_ATTACH_FAIL is set. The load then fails,
  // detach still runs, and the last error becomes kErrorDllInitFailed.
  EXPECT_EQ(nullptr, mod::load(pluginPath("oslayer_test_attach_plugin.dll"), &error));
  EXPECT_EQ(mod::kErrorDllInitFailed, oslayer::lasterror::get());
  EXPECT_NE(std::string::npos, error.find("attach")) << error;
  EXPECT_EQ("attach\ndetach\n", entries());
  EXPECT_EQ(nullptr, mod::loaded("oslayer_test_attach_plugin.dll")) << "a refused module leaves the process";
}

// Each case clears the last error before loading. A file that exists but is not a loadable object
// gives kErrorBadExeFormat. A relative name gives kErrorModNotFound even though the file is there.
TEST(OsModuleLoading, FailuresLeaveWin32ErrorNumbers) {
  suite_testing::TempDir dir;
  suite_testing::writeFile(dir.file("libjunk.so"), "not a module at all\n");
  struct Case {
    std::string path;
    uint32_t code;
  } cases[] = {
      {dir.file("libmissing.so"), mod::kErrorModNotFound},
      {dir.path(), mod::kErrorModNotFound},  // a folder is no module file
      {"libjunk.so", mod::kErrorModNotFound},  // never searched for
      {dir.file("libjunk.so"), mod::kErrorBadExeFormat},
  };
  for (const auto &c : cases) {
    oslayer::lasterror::set(0);
    EXPECT_EQ(nullptr, mod::load(c.path)) << c.path;
    EXPECT_EQ(c.code, oslayer::lasterror::get()) << c.path;
  }
}

// loaded matches design names exactly, including case, and adds a reference. The count runs 1
// (load), 2 (loaded), 1 (unload), 2 (the ASSERT's loaded), then two unloads bring it to 0.
TEST(OsModuleLoading, LoadedModuleByDesignNameTakesAReference) {
  EXPECT_EQ(nullptr, mod::loaded("oslayer_test_plugin.dll"));
  const std::string path = pluginPath("oslayer_test_plugin.dll");
  void *module = mod::load(path);
  ASSERT_NE(nullptr, module);
  void *found = mod::loaded("oslayer_test_plugin.dll");
  EXPECT_EQ(module, found);
  EXPECT_EQ(nullptr, mod::loaded("OSLAYER_TEST_PLUGIN.DLL")) << "file names compare exactly";
  // fileName returns the absolute path the module was loaded from.
  EXPECT_EQ(path, mod::fileName(found));
  mod::unload(module);
  // The reference loaded() took keeps the module in the process.
  ASSERT_NE(nullptr, mod::loaded("oslayer_test_plugin.dll"));
  mod::unload(found);
  mod::unload(found);
  EXPECT_EQ(nullptr, mod::loaded("oslayer_test_plugin.dll"));
}

// symbol resolves only exports defined in the module itself. malloc is reachable through the
// module's dependencies and still gives nullptr.
TEST(OsModuleLoading, SymbolsAreTheModulesOwnExports) {
  void *module = mod::load(pluginPath("oslayer_test_plugin.dll"));
  ASSERT_NE(nullptr, module);
  EXPECT_NE(nullptr, mod::symbol(module, "oslayer_test_plugin_answer"));
  // Found through its dependencies by the system loader, yet not the module's own.
  EXPECT_EQ(nullptr, mod::symbol(module, "malloc"));
  mod::unload(module);
}

}  // namespace

// Default visibility and C linkage let programModule's symbol lookup find this function under its
// plain name.
extern "C" __attribute__((visibility("default"))) int oslayer_test_program_export() { return 5; }

namespace {

// readlink does not terminate the buffer, so the string is built from the returned length n.
// fileName(nullptr) gives an empty string.
TEST(OsModuleProgram, ProgramModuleFindsTheProgramsOwnExports) {
  void *program = mod::programModule();
  ASSERT_NE(nullptr, program);
  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(mod::symbol(program, "oslayer_test_program_export"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(5, answer());
  EXPECT_EQ(nullptr, mod::symbol(program, "malloc"));
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(self, static_cast<size_t>(n)), mod::fileName(program));
  EXPECT_EQ("", mod::fileName(nullptr));
  mod::unload(program);
}

// programFolder is absolute with no trailing slash. programFileName reports this program under its
// design name, the folder plus "oslayer_tests.exe". When SUITE_BIN_DIR is set, the folder equals
// its resolved real path.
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

// Reruns this binary with the echo variable set, so kEchoHook prints the command line. Empty
// arguments and arguments with a space or tab are wrapped in quotes. say"hi" has no blank and
// passes with its quotes as written. The variable is unset again so later runs do not echo.
TEST(OsModuleProgram, CommandLineQuotesBlankArguments) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink leaves the buffer unterminated, and runProgram is given the path as a C string.
  self[n] = '\0';
  ::setenv("OSLAYER_TEST_ECHO_COMMAND_LINE", "1", 1);
  auto r = suite_testing::runProgram(self, {"prog", "plain", "two words", "", "tab\there",
                                               "-appPath", "C:\\Program Files\\App\\app.exe",
                                               "say\"hi\""});
  ::unsetenv("OSLAYER_TEST_ECHO_COMMAND_LINE");
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("prog plain \"two words\" \"\" \"tab\there\" -appPath \"C:\\Program Files\\App\\app.exe\" say\"hi\"",
            r.out);
}

}  // namespace

// modulePathOf maps a code address to the path of the module holding it, and gives "" for nullptr.
// After pinModuleOf, the module stays in the process past its last unload, so loaded still finds
// it. The final unload drops the reference that loaded took.
TEST(OsModuleLoaded, FoundByAddressAndPinnedPastUnload) {
  namespace mod = oslayer::module;
  const std::string path = mod::programFolder() + "/" + mod::nativeFileName("oslayer_test_plugin.dll");
  void *module = mod::load(path);
  ASSERT_NE(module, nullptr);
  void *answer = mod::symbol(module, "oslayer_test_plugin_answer");
  EXPECT_EQ(mod::modulePathOf(answer), path);
  EXPECT_EQ(mod::modulePathOf(nullptr), "");
  ASSERT_TRUE(mod::pinModuleOf(answer));
  mod::unload(module);
  void *still = mod::loaded("oslayer_test_plugin.dll");
  EXPECT_NE(still, nullptr);
  mod::unload(still);
}
