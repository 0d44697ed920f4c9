// The core library's build chosen at load: the setting readers on their
// own, and the whole choice in a probe program started with a command line
// and a preferences file beside copies of the core library under each
// flavour's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/support/TestSupport.h"
#include "vantrix/flavour/CoreLibraryFlavor.h"

namespace {

using suite_testing::TempDir;

TEST(CoreLibraryFlavor, CommandLineSettings) {
  struct Case {
    char const *line;
    size_t size;
    bool found;
    char const *value;
  } cases[] = {
      {"prog VX_USE_MALLOC=1", 2, true, "1"},
      {"prog VX_USE_MALLOC=0 x", 2, true, "0"},
      {"prog -- VX_USE_MALLOC=1", 2, false, ""},
      {"prog VX_USE_MALLOC=1 -- x", 2, true, "1"},
      {"prog VX_USE_MALLOC=17", 2, true, "1"},   // 0 and 1 stand alone
      {"prog VX_USE_MALLOC=5", 2, true, "5"},
      {"prog VX_USE_MALLOC=55", 2, false, ""},   // does not fit: does not count
      {"prog fundo=other.dll rest", 256, true, "other.dll"},
      {"prog fundo=other.dll", 9, false, ""},
      {"prog fundo=", 4, true, ""},
      {"prog", 2, false, ""},
      {"prog VX_USE_MALLOC=1", 0, false, ""},
      {"prog VX_USE_MALLOC=1", 1, false, ""},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.line);
    char name[] = "VX_USE_MALLOC";
    char const *setting = std::strstr(c.line, "fundo") ? "fundo" : name;
    char out[300];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(GetCommandLineSetting(c.line, setting, out, c.size), c.found);
    if (c.found) {
      EXPECT_STREQ(out, c.value);
    }
    // Nothing is written past the buffer it was given.
    for (size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << i;
  }
  AllocatorOptions options;
  EXPECT_TRUE(ReadAllocatorOptionsFromCommandLine("p VX_ALLOC_TRACKER=1", &options));
  EXPECT_EQ(options.allocTracker, 1);
  EXPECT_EQ(options.useMalloc, 0);
  EXPECT_FALSE(ReadAllocatorOptionsFromCommandLine("p -- VX_USE_MALLOC=1", &options));
}

TEST(CoreLibraryFlavor, FileNamesAndPreferencesFile) {
  struct Case {
    int32_t useMalloc, tracker;
    char const *name;
  } cases[] = {{0, 0, "fundo_SH_19_0.dll"}, {1, 0, "fundo_19_0.dll"}, {0, 1, "fundo_AT_SH_19_0.dll"}, {1, 1, "fundo_AT_19_0.dll"}};
  for (auto const &c : cases) {
    DelayLoadEntry entry{"fundo", "_19_0", "fundo_SH_19_0.dll", {0}};
    AllocatorOptions options;
    options.useMalloc = c.useMalloc;
    options.allocTracker = c.tracker;
    BuildCoreLibraryDllName(&entry, options);
    EXPECT_STREQ(entry.substitute, c.name);
  }
  std::string longKey(300, 'k');
  DelayLoadEntry tooLong{longKey.c_str(), "_19_0", "x.dll", {'o', 'l', 'd', 0}};
  BuildCoreLibraryDllName(&tooLong, AllocatorOptions());
  EXPECT_STREQ(tooLong.substitute, "");

  TempDir dir;
  suite_testing::writeFile(dir.file("prefs.ini"), "[x]\n");
  char out[256];
  FindPreferencesFile({"p", "-pref", dir.file("prefs.ini")}, "/opt/p.exe", out, sizeof out);
  EXPECT_EQ(std::string(out), dir.file("prefs.ini"));
  FindPreferencesFile({"p", "-pref", dir.file("missing.ini")}, "/opt/p.exe", out, sizeof out);
  EXPECT_STREQ(out, "/opt/p.ini");
  FindPreferencesFile({"p", "--", "-pref", dir.file("prefs.ini")}, "/opt/p", out, sizeof out);
  EXPECT_STREQ(out, "/opt/p.ini");
  FindPreferencesFile({"p"}, "/opt.d/p", out, sizeof out);
  EXPECT_STREQ(out, "/opt.d/p.ini");
  FindPreferencesFile({"p"}, "/opt/p.exe", out, 5);
  EXPECT_STREQ(out, "");
}

// The probe in a folder of its own, beside the core library under each
// flavour's name and under an override's name.
class FlavourProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string library = suite_testing::readFile(suite_testing::builtProgram("libfundo_SH_19_0.so"));
    ASSERT_FALSE(library.empty());
    for (char const *name : {"libfundo_SH_19_0.so", "libfundo_19_0.so", "libfundo_AT_SH_19_0.so",
                             "libfundo_AT_19_0.so", "libother.so"})
      suite_testing::writeFile(dir_.file(name), library);
    std::string probe = suite_testing::readFile(suite_testing::builtProgram("vantrix_flavour_probe"));
    ASSERT_FALSE(probe.empty());
    suite_testing::writeFile(dir_.file("flavour_probe"), probe);
    ASSERT_EQ(::chmod(dir_.file("flavour_probe").c_str(), 0755), 0);
  }
  std::string Run(std::vector<std::string> args) {
    args.insert(args.begin(), dir_.file("flavour_probe"));
    // The probe opens a second copy of the core library beside the one it
    // runs on; the address sanitizer must not take that for a fault.
    std::vector<std::string> env;
    bool asanSet = false;
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        entry += ":detect_odr_violation=0";
        asanSet = true;
      }
      env.push_back(entry);
    }
    if (!asanSet) env.push_back("ASAN_OPTIONS=detect_odr_violation=0");
    suite_testing::ChildResult r = suite_testing::runProgram(dir_.file("flavour_probe"), args, &env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  TempDir dir_;
};

std::string Expect(int hook, char const *file, std::vector<std::string> guards = {}) {
  std::string out = "hook=" + std::to_string(hook) + "\n";
  out += "file=" + std::string(file) + "\n";
  char const *names[] = {"VXGuardBytes", "VXGuardBytes_Handle", "VXGuardBytes_Ptr", "VXGuardBytes_NewDelete",
                         "VXHandleCheck"};
  guards.resize(5, "(unset)");
  for (int i = 0; i < 5; ++i) out += std::string(names[i]) + "=" + guards[static_cast<size_t>(i)] + "\n";
  return out;
}

// The probe's lines without the substitute it also prints.
std::string Lines(std::string const &out) {
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (line.rfind("substitute=", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

TEST_F(FlavourProbe, CommandLineRows) {
  struct Case {
    std::vector<std::string> args;
    int hook;
    char const *file;
  } cases[] = {
      {{}, 0, "libfundo_SH_19_0.so"},
      {{"VX_USE_MALLOC=1"}, 1, "libfundo_19_0.so"},
      {{"--", "VX_USE_MALLOC=1"}, 0, "libfundo_SH_19_0.so"},
      {{"VX_ALLOC_TRACKER=1"}, 1, "libfundo_AT_SH_19_0.so"},
      {{"VX_ALLOC_TRACKER=1", "VX_USE_MALLOC=1", "--", "x"}, 1, "libfundo_AT_19_0.so"},
      {{"fundo=other.dll"}, 1, "libother.so"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    EXPECT_EQ(Lines(Run(c.args)), Expect(c.hook, c.file));
  }
}

TEST_F(FlavourProbe, PreferencesFileRows) {
  // The program's own section wins over the shared one; guard bytes come
  // from either, cut to seven characters.
  suite_testing::writeFile(dir_.file("flavour_probe.ini"),
                           "[flavour_probe]\nVX_USE_MALLOC=1\nVXGuardBytes=1\nVXGuardBytes_Ptr=123456789\n"
                           "[Vexlor]\nVX_ALLOC_TRACKER=1\nVXHandleCheck=2\nVXGuardBytes=9\n");
  EXPECT_EQ(Lines(Run({})), Expect(1, "libfundo_19_0.so", {"1", "(unset)", "1234567", "(unset)", "2"}));
  // A "-pref" to a missing file falls back to the program's own file.
  EXPECT_EQ(Lines(Run({"-pref", dir_.file("missing.ini")})),
            Expect(1, "libfundo_19_0.so", {"1", "(unset)", "1234567", "(unset)", "2"}));
  // The command line decides the names; the file still supplies guard bytes.
  EXPECT_EQ(Lines(Run({"fundo=other.dll"})), Expect(1, "libother.so", {"1", "(unset)", "1234567", "(unset)", "2"}));

  // Without a program section the shared one is read; "-pref" names the file.
  suite_testing::writeFile(dir_.file("shared.ini"), "[Vexlor]\nVX_ALLOC_TRACKER=1\nfundo=\n");
  EXPECT_EQ(Lines(Run({"-pref", dir_.file("shared.ini")})), Expect(1, "libfundo_AT_SH_19_0.so"));
  suite_testing::writeFile(dir_.file("named.ini"), "[flavour_probe]\nfundo=other.dll\n");
  EXPECT_EQ(Lines(Run({"-pref", dir_.file("named.ini")})), Expect(1, "libother.so"));
  // A file with nothing for us: no hook.
  suite_testing::writeFile(dir_.file("empty.ini"), "[elsewhere]\nVX_USE_MALLOC=1\n");
  EXPECT_EQ(Lines(Run({"-pref", dir_.file("empty.ini")})), Expect(0, "libfundo_SH_19_0.so"));
}

}  // namespace
