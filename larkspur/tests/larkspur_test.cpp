// End-to-end tests of larkspur: the program runs as a child process against a
// registry store of its own, and regtool (also a child) reads the result.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oslayer/registry.h"
#include "testing/support/CrashPoint.h"
#include "testing/support/TestSeams.h"
#include "testing/support/TestSupport.h"

extern char **environ;  // the sanitizer settings are handed on to children

namespace {

namespace fs = std::filesystem;

constexpr char kAppsKey[] = "HKLM\\SOFTWARE\\MicroQuill\\SmartHeap\\Apps";
constexpr char kToolPath[] = "C:\\Apps\\tool.exe";
constexpr char kToolSkipKey[] = "HKLM\\SOFTWARE\\MicroQuill\\SmartHeap\\Apps\\C:/Apps/tool.exe\\SkipDLLs";

std::string ReadFile(const fs::path &path) { return suite_testing::readFile(path.string()); }

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string BinDir() {
  const char *dir = std::getenv("SUITE_BIN_DIR");
  return dir ? dir : "";
}

using suite_testing::ChildResult;

// A fresh folder with its own registry store and debugger-output file.
class Larkspur : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(BinDir().empty()) << "SUITE_BIN_DIR is not set"; }

  fs::path Store() const { return dir_ / "reg.db"; }
  fs::path DebugFile() const { return dir_ / "dbg.txt"; }
  std::string DebugText() const { return ReadFile(DebugFile()); }

  // Runs bin/<program> (or the program at an absolute path) with `args` and a controlled environment: the test's
  // store and debugger output, the sanitizer settings, and `extraEnv`.
  ChildResult Run(const std::string &program, const std::vector<std::string> &args,
                  const std::vector<std::string> &extraEnv = {}) const {
    std::string path = program[0] == '/' ? program : suite_testing::builtProgram(program);
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore = Environment(extraEnv);

    ChildResult result = suite_testing::runProgram(path, argStore, &envStore);
    if (result.exitCode < 0) ADD_FAILURE() << program << " did not start or exit normally; stderr:\n" << result.err;
    return result;
  }

  // The environment Run gives a program.
  std::vector<std::string> Environment(const std::vector<std::string> &extraEnv = {}) const {
    std::vector<std::string> envStore{"OSLAYER_REGISTRY=" + Store().string(),
                                      "OSLAYER_DEBUG_OUTPUT=" + DebugFile().string()};
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      for (const char *keep : {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS=", "PATH=", "HOME="}) {
        if (entry.rfind(keep, 0) == 0) envStore.push_back(entry);
      }
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    return envStore;
  }

  ChildResult Larkspur_(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {}) {
    return Run("larkspur", args, extraEnv);
  }

  // The values of one key as regtool lists them: "<name>\t<TYPE>\t<data>".
  std::vector<std::string> Values(const std::string &key) {
    ChildResult r = Run("regtool", {"query", key});
    return Lines(r.out);
  }
  std::string Dump() { return Run("regtool", {"dump"}).out; }

  void Set(const std::string &key, const std::string &name, const std::string &type, const std::string &data) {
    ChildResult r = Run("regtool", {"set", key, name, type, data});
    ASSERT_EQ(r.exitCode, 0) << "regtool set " << key << " " << name;
  }

  suite_testing::TempDir tempDir_;
  fs::path dir_{tempDir_.path()};
};

std::vector<std::string> DefaultSkipList() {
  return {"File0\tREG_SZ\tfundo_SH_19_0.dll", "File1\tREG_SZ\tfundo_AT_SH_19_0.dll", "FileCount\tREG_DWORD\t2"};
}

TEST_F(Larkspur, WritesBothNamesOnceAndAddsAnotherVersionsNames) {
  ChildResult first = Larkspur_({"-appPath", kToolPath});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(Values(kToolSkipKey), DefaultSkipList());
  EXPECT_EQ(DebugText().find("leak checking"), std::string::npos) << DebugText();

  // Both names are found again, so nothing is added.
  EXPECT_EQ(Larkspur_({"-appPath", kToolPath}).exitCode, 0);
  EXPECT_EQ(Values(kToolSkipKey), DefaultSkipList());

  EXPECT_EQ(Larkspur_({"-majorVer", "20", "-minorVer", "1", "-appPath", kToolPath}).exitCode, 0);
  EXPECT_EQ(Values(kToolSkipKey),
            (std::vector<std::string>{"File0\tREG_SZ\tfundo_SH_19_0.dll", "File1\tREG_SZ\tfundo_AT_SH_19_0.dll",
                                      "FileCount\tREG_DWORD\t4", "File2\tREG_SZ\tfundo_SH_20_1.dll",
                                      "File3\tREG_SZ\tfundo_AT_SH_20_1.dll"}));
}

TEST_F(Larkspur, WithoutAppPathWritesNothing) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"-majorVer", "20"}, {"-appPath"}, {"-appPath", ""}, {"appPath", "x"}}) {
    ChildResult r = Larkspur_(args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(args);
    EXPECT_EQ(Dump().find("MicroQuill"), std::string::npos) << testing::PrintToString(args);
  }
  EXPECT_EQ(DebugText(), "");
}

// Options ignore case, take only plausible values, and an option's value is
// also matched against the options that follow it in the table.
TEST_F(Larkspur, OptionsChooseTheNamesWritten) {
  struct Case {
    std::vector<std::string> args;
    const char *suffix;
  };
  const Case cases[] = {
      {{"-APPPATH", kToolPath}, "_19_0"},
      {{"-MajorVer", "21", "-MINORVER", "2", "-appPath", kToolPath}, "_21_2"},
      {{"-majorVer", "-minorVer", "3", "-appPath", kToolPath}, "_19_3"},
      {{"-majorVer", "0", "-appPath", kToolPath}, "_19_0"},
      {{"-majorVer", "x", "-appPath", kToolPath}, "_19_0"},
      {{"-minorVer", "0", "-majorVer", "22", "-appPath", kToolPath}, "_22_0"},
      {{"-minorVer", "5x", "-majorVer", "7abc", "-appPath", kToolPath}, "_7_5"},
      {{"-minorVer", "-1", "-appPath", kToolPath}, "_19_0"},
      {{"-appPath", kToolPath, "-majorVer"}, "_19_0"},
      {{"stray", "-appPath", kToolPath, "-minorVer"}, "_19_0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(Store());
    ASSERT_EQ(Larkspur_(c.args).exitCode, 0);
    std::string suffix = c.suffix;
    EXPECT_EQ(Values(kToolSkipKey),
              (std::vector<std::string>{"File0\tREG_SZ\tfundo_SH" + suffix + ".dll",
                                        "File1\tREG_SZ\tfundo_AT_SH" + suffix + ".dll", "FileCount\tREG_DWORD\t2"}));
  }
}

// What is already in the list decides what is added: names compare ignoring
// case, only REG_SZ "File" values count, and a non-string File value is
// reused. A long value after a short one must still be read.
TEST_F(Larkspur, ExistingValuesAreRespected) {
  struct Preset {
    const char *name;
    const char *type;
    const char *data;
  };
  struct Case {
    const char *what;
    std::vector<Preset> preset;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"dword File0 is overwritten and not counted",
       {{"File0", "REG_DWORD", "7"}},
       {"File0\tREG_SZ\tfundo_SH_19_0.dll", "File1\tREG_SZ\tfundo_AT_SH_19_0.dll", "FileCount\tREG_DWORD\t2"}},
      {"name present in other case, after a shorter value",
       {{"File0", "REG_SZ", "a.dll"}, {"File1", "REG_SZ", "FUNDO_SH_19_0.DLL"}},
       {"File0\tREG_SZ\ta.dll", "File1\tREG_SZ\tFUNDO_SH_19_0.DLL", "File2\tREG_SZ\tfundo_AT_SH_19_0.dll",
        "FileCount\tREG_DWORD\t3"}},
      {"short name after a long one, free slot in between",
       {{"FileWithAMuchLongerNameThanTheOthers", "REG_SZ", "x.dll"}, {"File1", "REG_SZ", "fundo_AT_SH_19_0.dll"}},
       {"FileWithAMuchLongerNameThanTheOthers\tREG_SZ\tx.dll", "File1\tREG_SZ\tfundo_AT_SH_19_0.dll",
        "File0\tREG_SZ\tfundo_SH_19_0.dll", "FileCount\tREG_DWORD\t3"}},
      {"values not named File are not counted",
       {{"Other", "REG_SZ", "fundo_SH_19_0.dll"}, {"Fil", "REG_SZ", "fundo_AT_SH_19_0.dll"}},
       {"Other\tREG_SZ\tfundo_SH_19_0.dll", "Fil\tREG_SZ\tfundo_AT_SH_19_0.dll", "File0\tREG_SZ\tfundo_SH_19_0.dll",
        "File1\tREG_SZ\tfundo_AT_SH_19_0.dll", "FileCount\tREG_DWORD\t2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Store());
    for (const Preset &p : c.preset) Set(kToolSkipKey, p.name, p.type, p.data);
    ASSERT_EQ(Larkspur_({"-appPath", kToolPath}).exitCode, 0);
    EXPECT_EQ(Values(kToolSkipKey), c.expected);
  }
}

// First runs for one application that overlap must still list each name
// once. Each round holds the store's write lock while eight runs start, so
// they wait at their first write and go on together; many other values in the
// key make each run's reading of the list long enough for the runs to meet.
TEST_F(Larkspur, OverlappingRunsListEachNameOnce) {
  namespace reg = oslayer::reg;
  constexpr int kRounds = 5;
  constexpr int kRuns = 8;
  constexpr int kOtherValues = 100;
  ASSERT_EQ(setenv("OSLAYER_REGISTRY", Store().c_str(), 1), 0);
  ASSERT_EQ(setenv("OSLAYER_DEBUG_OUTPUT", DebugFile().c_str(), 1), 0);
  const std::string skipKey = std::string(kToolSkipKey).substr(std::strlen("HKLM\\"));

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reg::resetStore();
    fs::remove(Store());
    fs::remove(DebugFile());
    {
      reg::StoreTransaction fill;
      ASSERT_EQ(fill.error(), 0u);
      reg::Key key = nullptr;
      ASSERT_EQ(reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), skipKey.c_str(), 0, reg::Access::kSetValue,
                               &key, nullptr),
                0u);
      for (int i = 0; i < kOtherValues; ++i) {
        const std::string name = "Other" + std::to_string(i);
        ASSERT_EQ(reg::setValue(key, name.c_str(), reg::Type::kSz, reinterpret_cast<const uint8_t *>("x.dll"), 5), 0u);
      }
      ASSERT_EQ(reg::closeKey(key), 0u);
      ASSERT_EQ(fill.commit(), 0u);
    }
    std::vector<int> runs;
    {
      reg::StoreTransaction gate;
      ASSERT_EQ(gate.error(), 0u);
      const std::string program = suite_testing::builtProgram("larkspur");
      for (int i = 0; i < kRuns; ++i) runs.push_back(suite_testing::startProgram(program, {program, "-appPath", kToolPath}));
      // Long enough for every run to reach the store; the result must hold however they meet.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int pid : runs) EXPECT_EQ(suite_testing::waitProgram(pid), 0);

    std::vector<std::string> listed;
    for (const std::string &line : Values(kToolSkipKey)) {
      if (line.rfind("File", 0) == 0) listed.push_back(line);
    }
    EXPECT_EQ(listed, DefaultSkipList());
    EXPECT_EQ(DebugText(), "");
  }
}

// A run that opened the store before another writer crashed meets the
// crashed writer's journal when its transaction takes the write turn: the
// roll-back there is followed by a check of the whole file in the same run,
// and the run's names land while the crashed writer's value does not.
TEST_F(Larkspur, ATransactionThatRollsBackACrashedWritersJournalChecksTheWholeFile) {
  ASSERT_EQ(Larkspur_({"-appPath", kToolPath}).exitCode, 0);  // the keys exist: the next run's first write turn is its transaction
  Set("HKCU\\Software\\r", "a", "REG_SZ", "old");
  const std::string larkspur = suite_testing::builtProgram("larkspur"), regtool = suite_testing::builtProgram("regtool");
  const suite_testing::CrashWhileHeld r = suite_testing::crashWhileHeld(
      Store().string(), (dir_ / "trace").string(),
      {larkspur, {larkspur, "-majorVer", "20", "-minorVer", "1", "-appPath", kToolPath}, Environment()},
      {regtool, {regtool, "set", "HKCU\\Software\\r", "a", "REG_SZ", "fromCrasher"}, Environment()});
  ASSERT_TRUE(r.heldWaited) << r.held.out;
  ASSERT_EQ(r.crasherExit, -1) << "the crasher was to die at its 4th sync";
  ASSERT_TRUE(r.hotJournalLeft);
  EXPECT_EQ(r.held.exitCode, 0) << r.held.out;
  EXPECT_EQ(DebugText(), "");

  int heldRollBacks = 0;
  for (const auto &e : r.trace) heldRollBacks += e.pid == r.heldPid && e.what == "rollback";
  EXPECT_EQ(heldRollBacks, 1) << "larkspur's transaction was to roll the journal back";
  for (const auto &e : suite_testing::uncheckedRollBacks(r.trace)) {
    ADD_FAILURE() << "process " << e.pid << " (larkspur: " << r.heldPid << ") rolled back \"" << e.text
                  << "\" without a whole-file check after it";
  }
  EXPECT_EQ(Values("HKCU\\Software\\r"), std::vector<std::string>{"a\tREG_SZ\told"});
  EXPECT_EQ(Values(kToolSkipKey),
            (std::vector<std::string>{"File0\tREG_SZ\tfundo_SH_19_0.dll", "File1\tREG_SZ\tfundo_AT_SH_19_0.dll",
                                      "FileCount\tREG_DWORD\t4", "File2\tREG_SZ\tfundo_SH_20_1.dll",
                                      "File3\tREG_SZ\tfundo_AT_SH_20_1.dll"}));
}

TEST_F(Larkspur, TopKeyFailureIsTheExitCode) {
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_REGISTRY_FAULT");
  ChildResult r = Larkspur_({"-appPath", kToolPath}, {"OSLAYER_REGISTRY_FAULT=createKey@SmartHeap\\Apps=5"});
  EXPECT_EQ(r.exitCode, 5);
  std::string debug = DebugText();
  size_t warning = debug.find("new/delete leak checking may not be enabled\n");
  size_t text = debug.find("Unable to create or access memory manager registry settings.");
  ASSERT_NE(warning, std::string::npos) << debug;
  ASSERT_NE(text, std::string::npos) << debug;
  EXPECT_LT(warning, text);
  EXPECT_EQ(Dump().find("SkipDLLs"), std::string::npos);
}

// Failures below the top key are only reported, first failure's text only,
// and leave the exit code 0. A key whose sizes cannot be read counts as
// holding no values, without a message.
TEST_F(Larkspur, LaterFailuresAreReportedNotReturned) {
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_REGISTRY_FAULT");
  struct Case {
    const char *fault;
    bool listedBefore;    // a run without the fault has written the list already
    const char *message;  // nullptr: nothing reported, and the list is complete
  };
  const Case cases[] = {
      {"createKey@tool.exe=5", false, "Unable to create or access memory manager registry settings."},
      {"createKey@SkipDLLs=5", false, "Unable to create SkipDLLs registry entry."},
      {"queryValue@SkipDLLs=5", false, "Unexpected registry error occurred."},
      {"setValue@SkipDLLs=5", false, "Unable to assign SkipDLLs registry entry."},
      // Nothing to add, so the count is the only write.
      {"setValue@SkipDLLs=5", true, "Failed to update memory manager skip list count."},
      {"queryInfoKey@SkipDLLs=5", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.listedBefore ? " (listed before)" : ""));
    fs::remove(Store());
    if (c.listedBefore) {
      ASSERT_EQ(Larkspur_({"-appPath", kToolPath}).exitCode, 0);
    }
    fs::remove(DebugFile());
    ChildResult r = Larkspur_({"-appPath", kToolPath}, {std::string("OSLAYER_REGISTRY_FAULT=") + c.fault});
    EXPECT_EQ(r.exitCode, 0);
    if (c.message) {
      EXPECT_EQ(DebugText(), std::string("new/delete leak checking may not be enabled\n") + c.message + "\n");
    } else {
      EXPECT_EQ(DebugText(), "");
    }
    if (c.listedBefore || !c.message) {
      EXPECT_EQ(Values(kToolSkipKey), DefaultSkipList());
    }
  }
}

TEST_F(Larkspur, DamagedStoreIsReportedAndLeftAlone) {
  std::string garbage = "this is not a registry store\x01\x02\x03";
  garbage.append(4096, '\xA5');
  {
    std::ofstream out(Store(), std::ios::binary);
    out << garbage;
  }
  ChildResult r = Larkspur_({"-appPath", kToolPath});
  EXPECT_NE(r.exitCode, 0);
  // The full registry error goes to the log; the exit status keeps its low byte.
  EXPECT_EQ(r.exitCode, 1009 & 0xFF);
  std::string debug = DebugText();
  EXPECT_NE(debug.find("Unable to create or access memory manager registry settings."), std::string::npos) << debug;
  EXPECT_NE(debug.find("larkspur: exit code 1009\n"), std::string::npos) << debug;
  EXPECT_EQ(ReadFile(Store()), garbage);
}

// A key name holds at most 255 characters: a path of that length gets its
// list, a far longer one (cut to the 1023 characters of the buffer) only the
// message, and the run still ends normally.
TEST_F(Larkspur, LongPaths) {
  std::string longest = "C:\\Apps\\" + std::string(255 - 8, 'p');
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(Larkspur_({"-appPath", longest}).exitCode, 0);
  EXPECT_EQ(Values(std::string(kAppsKey) + "\\C:/Apps/" + std::string(255 - 8, 'p') + "\\SkipDLLs"), DefaultSkipList());
  EXPECT_EQ(DebugText(), "");

  fs::remove(Store());
  ChildResult r = Larkspur_({"-appPath", "C:\\Program Files\\" + std::string(1500, 'p')});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(DebugText(),
            "new/delete leak checking may not be enabled\n"
            "Unable to create or access memory manager registry settings.\n");
  EXPECT_EQ(Dump().find("SkipDLLs"), std::string::npos);
}

// Blanks in the application path or in the program's own path do not split
// the arguments.
TEST_F(Larkspur, PathsWithBlanks) {
  ChildResult r = Larkspur_({"-appPath", "C:\\Program Files\\App\\app.exe"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Values(std::string(kAppsKey) + "\\C:/Program Files/App/app.exe\\SkipDLLs"), DefaultSkipList());

  fs::create_directory(dir_ / "folder with -majorVer 7 in its name");
  fs::copy_file(fs::path(BinDir()) / "larkspur", dir_ / "folder with -majorVer 7 in its name" / "larkspur");
  r = Run((dir_ / "folder with -majorVer 7 in its name" / "larkspur").string(), {"-appPath", "C:\\Other App\\b.exe"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Values(std::string(kAppsKey) + "\\C:/Other App/b.exe\\SkipDLLs"), DefaultSkipList());
}

}  // namespace

namespace {

// A person puts the configuration file beside larkspur: its tokens take
// effect, and the header-less file gets the runtime's section.
TEST_F(Larkspur, TheConfigurationFileBesideTheProgramTakesEffect) {
  fs::path program = dir_ / "larkspur";
  fs::copy_file(suite_testing::builtProgram("larkspur"), program);
  fs::copy_file(fs::path(MEMSIEVE_FIXTURE_DIR) / "libMemsieve.so", dir_ / "libMemsieve.so");
  fs::path config = dir_ / "fundo SmartHeap Registry Patch Utility.ini";
  suite_testing::writeFile(config.string(), "LoadMemsieve=True\r\nthpri_high=-1\r\n");
  fs::path marker = dir_ / "memsieve-loaded";

  ChildResult r = Run(program.string(), {"-appPath", kToolPath}, {"MEMSIEVE_MARKER=" + marker.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(marker), "loaded\n");
  EXPECT_NE(DebugText().find("inconsistent thread priority token configuration: "), std::string::npos) << DebugText();
  EXPECT_EQ(ReadFile(config), "[fundo SmartHeap Registry Patch Utility]\r\nLoadMemsieve=True\r\nthpri_high=-1\r\n\r\n");

  // Without the file nothing is loaded and reading creates none.
  fs::remove(config);
  fs::remove(marker);
  r = Run(program.string(), {"-appPath", kToolPath}, {"MEMSIEVE_MARKER=" + marker.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(config));
}

}  // namespace
