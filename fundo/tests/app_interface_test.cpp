// The application pointer, the program's base name and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fundo/services/MGAppInterface.h"
#include "oslayer/module.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestApp.h"

namespace {

// argc starts at -1, so a call that never sets it yields no arguments. The strings are copied out
// before FreeCommandLine releases the block they point into.
std::vector<std::string> Split(const char *commandLine, int32_t *countOut = nullptr) {
  int32_t argc = -1;
  char **argv = nullptr;
  SplitCommandLine(commandLine, "prog", &argc, &argv);
  std::vector<std::string> args;
  for (int32_t i = 0; i < argc; ++i) args.push_back(argv[i]);
  if (countOut) *countOut = argc;
  FreeCommandLine(argc, argv);
  return args;
}

TEST(SplitCommandLine, FollowsTheQuotingRules) {
  struct Case {
    const char *line;
    std::vector<std::string> args;
  };
  // A quote opens a span only at the start of an argument ("in\"side\"" keeps its quotes). An
  // unterminated span runs to the end of the line, "\"\"" gives an empty argument, and tabs
  // separate arguments like spaces.
  const Case cases[] = {
      {"", {"prog"}},
      {"   \t ", {"prog"}},
      {"-appPath \"C:\\Program Files\\App\\app.exe\"", {"prog", "-appPath", "C:\\Program Files\\App\\app.exe"}},
      {"one\ttwo", {"prog", "one", "two"}},
      {"  one  \t two  ", {"prog", "one", "two"}},
      {"\"quoted\"text", {"prog", "quoted", "text"}},
      {"in\"side\" x", {"prog", "in\"side\"", "x"}},
      {"\"unterminated quote", {"prog", "unterminated quote"}},
      {"\"\" x", {"prog", "", "x"}},
      {"a\"", {"prog", "a\""}},
      {"\"a b\" \"c\td\"", {"prog", "a b", "c\td"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.line), c.args) << "line: [" << c.line << "]";
}

TEST(SplitCommandLine, VectorIsOneBlockWithTheCallersNameAndNoTerminator) {
  const char *line = "alpha \"b c\"";
  const char *programName = "prog";
  int32_t argc = 0;
  char **argv = nullptr;
  SplitCommandLine(line, programName, &argc, &argv);
  ASSERT_EQ(argc, 3);
  EXPECT_EQ(argv[0], programName);
  // The entries point into the copy that follows the three pointers.
  char *copy = reinterpret_cast<char *>(argv + 3);
  EXPECT_EQ(argv[1], copy);
  // The copy keeps the line's layout: "b c" starts at offset 7, just after the opening quote at 6.
  EXPECT_EQ(argv[2], copy + 7);
  // Splitting works on the copy and leaves the caller's line unchanged.
  EXPECT_STREQ(line, "alpha \"b c\"");
  FreeCommandLine(argc, argv);
  // A zero count with a NULL vector is accepted.
  FreeCommandLine(0, nullptr);

  // A missing command line splits like an empty one.
  SplitCommandLine(nullptr, programName, &argc, &argv);
  EXPECT_EQ(argc, 1);
  FreeCommandLine(argc, argv);
}

TEST(ModuleName, BaseNameDropsFolderAndExtension) {
  struct Case {
    const char *file;
    const char *base;
  };
  // Only the last component's extension is dropped, after either kind of separator. Base names of
  // one or two characters come back empty.
  const Case cases[] = {
      {"a.exe", ""},
      {"ab.exe", ""},
      {"abc.exe", "abc"},
      {"C:\\Tools\\larkspur.exe", "larkspur"},
      {"/opt/suite/bin/larkspur.exe", "larkspur"},
      {"C:\\Mixed/dir\\tool.exe", "tool"},
      {"C:\\x.y\\name.dll", "name"},
      {"C:\\dir\\.exe", ""},
      {"\\\\server\\share\\app.exe", "app"},
  };
  for (const Case &c : cases) {
    char out[260];
    // Filling with 'X' shows that the terminator is written even when the base name is empty.
    std::memset(out, 'X', sizeof out);
    MGModuleBaseName(c.file, out);
    EXPECT_STREQ(out, c.base) << c.file;
  }
}

TEST(ModuleName, ProgramsOwnFile) {
  char base[260];
  MGModuleName(MGModuleHandle(), base);
  EXPECT_STREQ(base, "fundo_tests");

  char path[1024];
  uint32_t length = GetModuleFilePath(nullptr, path, sizeof path);
  std::string expected = oslayer::module::programFileName();
  // The returned length leaves out the NUL.
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(std::string(path), expected);
  // A buffer that cannot hold the name gets nothing, and a module whose file
  // is unknown an empty base name; both say so on the debugger output.
  DebugCapture capture;
  char small[4];
  EXPECT_EQ(GetModuleFilePath(nullptr, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
  int other = 0;
  std::memset(base, 'X', sizeof base);
  // The address of a local is not a module handle, so no file name is found.
  MGModuleName(&other, base);
  EXPECT_STREQ(base, "");
  EXPECT_EQ(capture.Texts(-1),
            (std::vector<std::string>{"failed to get module filename\n", "failed to get module filename\n"}));
}

TEST(UserCommandLineGetPref, LastPrefBeforeDoubleDash) {
  struct Case {
    std::vector<const char *> args;
    const char *pref;
  };
  // The last "-pref" followed by a value wins, and the scan stops at "--". Matching is
  // case-sensitive, and "-pref" with no value or followed by "--" counts for nothing.
  const Case cases[] = {
      {{"prog", "-pref", "a", "--", "-pref", "b"}, "a"},
      {{"prog", "-pref", "a", "-pref", "b"}, "b"},
      {{"prog", "-pref"}, nullptr},
      {{"prog", "-pref", "a", "-pref"}, "a"},
      {{"prog", "-PREF", "a"}, nullptr},
      {{"prog", "--", "-pref", "a"}, nullptr},
      {{"prog", "-pref", "--", "x"}, nullptr},
      {{"prog"}, nullptr},
  };
  for (const Case &c : cases) {
    MGSetStoredCommandLine(static_cast<int32_t>(c.args.size()), c.args.data());
    const char *pref = UserCommandLineGetPref();
    if (c.pref)
      EXPECT_STREQ(pref, c.pref) << testing::PrintToString(c.args);
    else
      EXPECT_EQ(pref, nullptr) << testing::PrintToString(c.args);
  }
  // A preset name wins over the arguments.
  MGSetPresetPrefFile("preset.ini");
  EXPECT_STREQ(UserCommandLineGetPref(), "preset.ini");
  // The preset and the stored line are cleared so that later tests start with neither.
  MGSetPresetPrefFile(nullptr);
  MGSetStoredCommandLine(0, nullptr);
  EXPECT_EQ(UserCommandLineGetPref(), nullptr);
}


TEST(MGApp, NullUntilSetAndReplacedBySecondCall) {
  // This holds only while no earlier test in the process has left an application set.
  EXPECT_EQ(MGApp(), nullptr);
  TestApp first, second;
  MGSetApp(&first);
  EXPECT_EQ(MGApp(), &first);
  MGSetApp(&second);
  EXPECT_EQ(MGApp(), &second);
  EXPECT_EQ(MGApp()->GetVersion(), 0x19008000u);
  EXPECT_EQ(MGApp()->AppQuery29(), 29);
  // The pointer is reset so that the stack objects it names do not outlive this test.
  MGSetApp(nullptr);
}

}  // namespace
