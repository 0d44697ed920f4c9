/*
 * Tests the property and path helpers. ResolveFolderProperty expands bracketed folder names,
 * percent-delimited environment variables and bang-delimited registry values. The path functions
 * split, normalize, compare, create and clear folders in backslash form over a real temporary
 * folder, and PackageContext resolves setup paths against the archive or extraction folder. The
 * command-line helpers split arguments, and they start a shell script and wait for its exit code.
 * Because paths are written with backslashes, tests that touch the disk convert the temporary
 * folder's slashes first.
 */
#include "rampart/Properties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "rampart/PackageContext.h"
#include "testing/support/TestSupport.h"

namespace rampart {
namespace {

using suite_testing::TempDir;
using suite_testing::writeFile;

// The registry store points at a file in the temporary folder and is reset, so the values written
// here are the only ones under Software\T.
TEST(PropertyMarkers, FoldersVariablesAndRegistryValues) {
  TempDir dir;
  ::setenv("OSLAYER_REGISTRY", dir.file("registry.db").c_str(), 1);
  oslayer::reg::resetStore();
  oslayer::reg::Key key = nullptr;
  ASSERT_EQ(0u, oslayer::reg::createKey(oslayer::reg::hiveKey(oslayer::reg::Hive::CurrentUser), "Software\\T", 0,
                                        oslayer::reg::Access::kAllAccess, &key, nullptr));
  // 7 bytes is "\srv\t" with its terminator.
  ASSERT_EQ(0u, oslayer::reg::setValue(key, "Home", oslayer::reg::Type::kSz,
                                       reinterpret_cast<const uint8_t *>("\\srv\\t"), 7));
  const uint32_t seven = 7;
  ASSERT_EQ(0u, oslayer::reg::setValue(key, "N", oslayer::reg::Type::kDword,
                                       reinterpret_cast<const uint8_t *>(&seven), 4));
  (void)oslayer::reg::closeKey(key);
  ::setenv("CSIDL_PROGRAM_FILES", "/opt/pf", 1);
  ::setenv("TEMP", "/tmp/t", 1);
  ::unsetenv("UNDEFINED_ONE");
  ::unsetenv("ProgramW6432");

  // Bracketed folders map to environment values turned to backslashes, and ProgramFiles64Folder
  // gives the same folder while ProgramW6432 is unset. Unknown names and an unclosed bracket stay
  // as written. Percent variables expand as they are, an undefined one or "%%" to nothing, while a
  // lone percent sign or "!!" stays. A registry marker gives a string value as it is, a DWORD in
  // decimal, and a missing value nothing.
  struct Case {
    const char16_t *in;
    const char16_t *out;
  } cases[] = {
      {u"[ProgramFilesFolder]App", u"\\opt\\pf\\App"},
      {u"[ProgramFiles64Folder]App", u"\\opt\\pf\\App"},
      {u"[NoSuchFolder]App", u"[NoSuchFolder]App"},
      {u"%TEMP%\\f.txt", u"/tmp/t\\f.txt"},
      {u"a%UNDEFINED_ONE%b", u"ab"},
      {u"x[ProgramFilesFolder", u"x[ProgramFilesFolder"},
      {u"!HKCU\\Software\\T\\Home!\\bin", u"\\srv\\t\\bin"},
      {u"!HKEY_CURRENT_USER\\Software\\T\\N!", u"7"},
      {u"!HKCU\\Software\\T\\Missing!x", u"x"},
      {u"100%", u"100%"},
      {u"!!", u"!!"},
      {u"%%", u""},
      {u"[WindowsVolume]", u"\\"},
  };
  for (const auto &c : cases) EXPECT_EQ(Text(c.out), ResolveFolderProperty(c.in, false)) << narrow(c.in);
  ::unsetenv("CSIDL_PROGRAM_FILES");
  oslayer::reg::resetStore();
}

TEST(Paths, SplittingNormalizingAndContainment) {
  EXPECT_EQ((std::vector<Text>{u"", u"tmp", u"a b", u"c"}), SplitPathComponents(u"\\tmp\\a b\\c\\"));
  EXPECT_EQ((std::vector<Text>{u"\\\\srv", u"share", u"x"}), SplitPathComponents(u"\\\\srv\\share\\x"));
  EXPECT_EQ((std::vector<Text>{u"\\\\?\\c:", u"x"}), SplitPathComponents(u"\\\\?\\c:\\x"));
  // Trailing dots and blanks are cut from each component, so "dir. ." becomes "dir". After a
  // bracketed folder marker the separating backslash is removed.
  EXPECT_EQ(u"\\tmp\\dir\\y", NormalizePath(u"\\tmp\\dir. .\\y"));
  EXPECT_EQ(u"[TempFolder]x", NormalizePath(u"[TempFolder]\\x"));
  EXPECT_TRUE(IsAbsolutePath(u"\\tmp"));
  EXPECT_TRUE(IsAbsolutePath(u"c:\\x"));
  EXPECT_FALSE(IsAbsolutePath(u"rel\\x"));
  // Containment matches whole components: \rx\a is not inside \r, a folder counts as inside
  // itself, and an empty folder contains nothing.
  EXPECT_TRUE(IsInsideFolder(u"\\r\\a\\b", u"\\r\\"));
  EXPECT_TRUE(IsInsideFolder(u"\\r", u"\\r"));
  EXPECT_FALSE(IsInsideFolder(u"\\rx\\a", u"\\r"));
  EXPECT_FALSE(IsInsideFolder(u"\\r\\a", u""));
}

// RemoveEmptyFoldersUpTo removes c, b and a in turn and leaves root, which also holds keep.txt.
TEST(Paths, RemovingEmptyFoldersStopsBelowTheRoot) {
  TempDir dir;
  const Text d = widen(dir.path());
  for (const char *f : {"/root", "/root/a", "/root/a/b", "/root/a/b/c", "/other", "/other/x"}) {
    ::mkdir((dir.path() + f).c_str(), 0755);
  }
  writeFile(dir.path() + "/root/keep.txt", "");
  // Turns slashes into backslashes, the path form these functions take.
  auto design = [](Text t) {
    for (char16_t &c : t) c = c == u'/' ? u'\\' : c;
    return t;
  };
  RemoveEmptyFoldersUpTo(design(d + u"/root/a/b/c"), design(d + u"/root"));
  struct stat st {};
  EXPECT_NE(0, ::stat((dir.path() + "/root/a").c_str(), &st));
  EXPECT_EQ(0, ::stat((dir.path() + "/root").c_str(), &st));
  RemoveEmptyFoldersUpTo(design(d + u"/other/x"), u"");  // no root: nothing goes
  EXPECT_EQ(0, ::stat((dir.path() + "/other/x").c_str(), &st));
  // The temporary folder is left holding root and other.
  EXPECT_EQ(2u, CountFolderEntries(design(d)));
}

}  // namespace
}  // namespace rampart

namespace rampart {
namespace {

// SetArchivePath keeps the archive's folder with a closing backslash. Relative setup paths resolve
// against it, setting entry to -1, until an extraction folder is set, and then against that.
// Backslash-rooted and drive paths stay as given.
TEST(Package, SetupPathsLieOnDisk) {
  PackageContext package;
  package.SetArchivePath(u"\\opt\\setup\\rampart.exe");
  EXPECT_EQ(u"\\opt\\setup\\", package.archiveFolder);
  int32_t entry = 0;
  EXPECT_EQ(u"\\opt\\setup\\sub\\a.exe", package.ResolveSetupPath(u"sub\\a.exe", entry));
  EXPECT_EQ(-1, entry);
  EXPECT_EQ(u"\\srv\\b.exe", package.ResolveSetupPath(u"\\srv\\b.exe", entry));
  EXPECT_EQ(u"c:\\b.exe", package.ResolveSetupPath(u"c:\\b.exe", entry));
  package.extractionFolder = u"\\tmp\\x\\";
  EXPECT_EQ(u"\\tmp\\x\\a.exe", package.ResolveSetupPath(u"a.exe", entry));
}

}  // namespace
}  // namespace rampart

namespace rampart {
namespace {

// CreateFolderPath creates each missing folder of a path and lists those it made, in order. With
// false the last component is taken as a file name and is not created; with true it is. A file
// standing in the way makes the call fail.
TEST(Paths, CreatingFolderPathsAndDeletingContents) {
  TempDir dir;
  Text base = widen(dir.path());
  for (char16_t &c : base) c = c == u'/' ? u'\\' : c;
  std::vector<Text> created;
  EXPECT_EQ(0u, CreateFolderPath(base + u"\\a\\b\\file.txt", false, &created));
  EXPECT_EQ((std::vector<Text>{base + u"\\a", base + u"\\a\\b"}), created);
  EXPECT_TRUE(IsFolder(base + u"\\a\\b"));
  EXPECT_FALSE(PathExists(base + u"\\a\\b\\file.txt"));
  created.clear();
  EXPECT_EQ(0u, CreateFolderPath(base + u"\\a\\b\\c", true, &created));
  EXPECT_EQ((std::vector<Text>{base + u"\\a\\b\\c"}), created);
  writeFile(dir.path() + "/a/blocker", "");
  EXPECT_NE(0u, CreateFolderPath(base + u"\\a\\blocker\\x", true, nullptr));

  writeFile(dir.path() + "/a/b/c/deep.txt", "1234");
  // FileSize gives 0 for a missing file.
  EXPECT_EQ(4u, FileSize(base + u"\\a\\b\\c\\deep.txt"));
  EXPECT_EQ(0u, FileSize(base + u"\\a\\b\\c\\none.txt"));
  // DeleteFolderContents empties the folder but keeps the folder itself.
  DeleteFolderContents(base + u"\\a");
  EXPECT_TRUE(IsFolder(base + u"\\a"));
  EXPECT_EQ(0u, CountFolderEntries(base + u"\\a"));
}

TEST(Paths, RootsAndPrefixes) {
  EXPECT_EQ(u"c:\\", RootOfPath(u"c:\\x\\y"));
  EXPECT_EQ(u"c:\\", RootOfPath(u"\\\\?\\c:\\x"));
  EXPECT_EQ(u"\\\\srv\\share", RootOfPath(u"\\\\srv\\share\\x\\y"));
  EXPECT_TRUE(HasLongPathPrefix(u"\\\\?\\c:\\x"));
  EXPECT_EQ(u"c:\\x", RemoveLongPathPrefix(u"\\\\?\\c:\\x"));
  EXPECT_FALSE(IsUncPath(u"\\\\?\\c:"));
}

// Blanks separate arguments outside quotes, a backslash before a quote gives a literal quote, and
// a pair of quotes is one empty argument.
TEST(CommandLines, SplittingAndStarting) {
  EXPECT_EQ((std::vector<std::string>{"/q", "a b", "say\"", "\"hi\"", "x"}),
            SplitCommandLine(u"  /q \"a b\"  say\\\" \"\\\"hi\\\"\" x"));
  EXPECT_EQ((std::vector<std::string>{""}), SplitCommandLine(u"\"\""));
  TempDir dir;
  // The probe exits 0 only when its first argument is "a b" and it runs in its own folder, and
  // exits 4 otherwise, so the codes show how each helper passed arguments and set the working
  // folder.
  writeFile(dir.file("probe.sh"), "#!/bin/sh\n[ \"$1\" = \"a b\" ] && [ \"$PWD\" = \"" + dir.path() + "\" ] && exit 0\nexit 4\n");
  ::chmod(dir.file("probe.sh").c_str(), 0755);
  Text probe = widen(dir.file("probe.sh"));
  for (char16_t &c : probe) c = c == u'/' ? u'\\' : c;
  uint32_t code = 99;
  EXPECT_TRUE(ShellExecuteAndWait(probe, u"\"a b\"", &code, true));
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(CreateProcessAndWait(u"", probe + u" other", &code));
  EXPECT_EQ(4u, code);
  // An empty file or a relative path makes the call return false.
  EXPECT_FALSE(ShellExecuteAndWait(u"", u"", &code, true));
  EXPECT_FALSE(ShellExecuteAndWait(u"relative.sh", u"", &code, true));
}

}  // namespace
}  // namespace rampart
