// File-system operations on paths: names, native texts, folders, the
// application's own path and shortcut files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>

#include "fundo/paths/FileManager.h"
#include "fundo/tests/PathTestSupport.h"
#include "oslayer/com.h"
#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/module.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/ShellLinkBytes.h"
#include "testing/support/TestSupport.h"

namespace {

using suite_testing::ShellLinkBytes;
using suite_testing::TempDir;
using suite_testing::writeFile;

// Prefixes the text with its length in one char to make a Pascal string, so only texts of up to
// 255 bytes are represented.
std::string Pascal(const std::string &s) { return std::string(1, static_cast<char>(s.size())) + s; }
// Points into the std::string's bytes, so that string must outlive every use of the result.
ConstPStr AsP(const std::string &pascal) { return reinterpret_cast<ConstPStr>(pascal.data()); }

// Unix builds a PathRef from text in the "pathref_unix" form. Native converts a path to native
// text, reports the status through err when one is given, and returns an empty string on any
// error.
class FileManager : public PathRuntimeTest {
 protected:
  PathRef Unix(const std::string &text) { return PathRef(text, "pathref_unix"); }
  std::string Native(PathRef &path, MgErr *err = nullptr) {
    // The buffer is zeroed, so the text is terminated whatever PathToNativeText writes.
    char text[kNativePathSize] = {};
    MgErr e = PathToNativeText(&path, text, true);
    if (err) *err = e;
    return e ? std::string() : std::string(text);
  }
};

// Each row is a name, FileNameCheck's result, and the characters reported as bad, in the order
// found. com1, lpt9 and CLOCK$ give 8 in either case, names ending in a dot give 32, while
// aux.txt, COM and lptx pass.
TEST(FileNames, CheckedByTheSystemsRules) {
  struct Case {
    const char *name;
    int32_t result;
    const char *bad;
  } cases[] = {
      {"a<b>", 4, "<>"}, {"com1", 8, ""},  {"COM", 0, ""},    {"CLOCK$", 8, ""}, {"name.", 32, ""},
      {"aux.txt", 0, ""}, {"lpt9", 8, ""}, {"lptx", 0, ""},   {"a:b|c", 4, ":|"}, {"ok name", 0, ""},
      {"nul.", 32, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char bad[64] = "";
    EXPECT_EQ(FileNameCheck(AsP(Pascal(c.name)), bad), c.result);
    EXPECT_STREQ(bad, c.bad);
  }
  // A shortcut component is any path element ending in ".lnk" in any case, whether last or in the
  // middle; ".lnkb" does not count.
  EXPECT_TRUE(HasShortcutComponent("/a/notes.LNK"));
  EXPECT_TRUE(HasShortcutComponent("/a/x.lnk/b"));
  EXPECT_FALSE(HasShortcutComponent("/a/x.lnkb"));
}

// Each row sets the thread's last system error and checks the code MgErrFromLastError maps it to.
// Several errors share one code: 2, 3, 21, 53 and 267 all give 7.
TEST(FileErrors, LastErrorsMapToCodes) {
  struct Case {
    uint32_t win32;
    MgErr err;
  } cases[] = {{2, 7},  {3, 7},   {21, 7},  {53, 7},  {267, 7}, {5, 8},    {33, 8},  {8, 2},  {32, 5},
               {39, 9}, {112, 9}, {80, 10}, {183, 10}, {87, 1}, {123, 1}, {158, 1}, {206, 129}, {999, 6}};
  for (const auto &c : cases) {
    oslayer::lasterror::set(c.win32);
    EXPECT_EQ(MgErrFromLastError(), c.err) << c.win32;
  }
}

TEST_F(FileManager, NativeTextsAreThePosixForm) {
  // A drive letter becomes a top-level folder, so "C:" gives "/C" and "C:\a\b" gives "/C/a/b"; a
  // Unix path passes unchanged.
  PathRef drive("C:", "pathref_display");
  EXPECT_EQ(Native(drive), "/C");
  PathRef dos("C:\\a\\b", "pathref_display");
  EXPECT_EQ(Native(dos), "/C/a/b");
  PathRef unix = Unix("/usr/lib");
  EXPECT_EQ(Native(unix), "/usr/lib");
  MgErr err = 0;
  // Relative paths, names containing ':' and the bare absolute root are refused with 1, and a UNC
  // path gives 7.
  PathRef relative("a\\b", "pathref_display");
  Native(relative, &err);
  EXPECT_EQ(err, 1);
  PathRef unc("\\\\server\\share\\d", "pathref_display");
  Native(unc, &err);
  EXPECT_EQ(err, 7);
  PathRef badName = Unix("/tmp/a:b");
  Native(badName, &err);
  EXPECT_EQ(err, 1);
  PathRef root(PathRef::kAbsoluteRoot);
  Native(root, &err);
  EXPECT_EQ(err, 1);
  // 1 + 200 + 1 + 60 = 262 characters is refused with 129, while 1 + 200 + 1 + 57 = 259 fits, so
  // the limit lies between 259 and 261 characters.
  PathRef tooLong = Unix("/" + std::string(200, 'a') + "/" + std::string(60, 'b'));
  Native(tooLong, &err);
  EXPECT_EQ(err, 129);
  PathRef fits = Unix("/" + std::string(200, 'a') + "/" + std::string(57, 'b'));
  EXPECT_EQ(Native(fits).size(), 259u);
}

// FileKind gives 2 for a folder or the absolute root, 1 for a file, and 0 for a missing name, a
// relative path or null.
TEST_F(FileManager, KindsOfWhatPathsName) {
  TempDir dir;
  writeFile(dir.file("f"), "x");
  PathRef folder = Unix(dir.path());
  PathRef file = Unix(dir.file("f"));
  PathRef missing = Unix(dir.file("none"));
  PathRef relative("a", "pathref_unix");
  PathRef root(PathRef::kAbsoluteRoot);
  EXPECT_EQ(FileKind(&folder), 2);
  EXPECT_EQ(FileKind(&file), 1);
  EXPECT_EQ(FileKind(&missing), 0);
  EXPECT_EQ(FileKind(&relative), 0);
  EXPECT_EQ(FileKind(&root), 2);
  EXPECT_EQ(FileKind(nullptr), 0);
  // failAttributesOf makes the attribute query for that name fail with the given error; with 32,
  // the missing name reads as a file, kind 1.
  oslayer::file::failAttributesOf(dir.file("none"), 32);
  EXPECT_EQ(FileKind(&missing), 1);
  oslayer::file::failAttributesOf("", 0);
}

TEST_F(FileManager, FolderTrees) {
  TempDir dir;
  PathRef deep = Unix(dir.path() + "/a/b/c");
  // CreateDirectoryTree makes every missing level of a/b/c and succeeds again when all of them
  // exist. A file where the last folder should be gives 42, and a path below a file fails.
  ASSERT_EQ(CreateDirectoryTree(&deep), 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Already there: nothing to do.
  EXPECT_EQ(CreateDirectoryTree(&deep), 0);
  writeFile(dir.file("file"), "x");
  PathRef inTheWay = Unix(dir.file("file"));
  EXPECT_EQ(CreateDirectoryTree(&inTheWay), 42);
  PathRef below = Unix(dir.file("file") + "/sub");
  EXPECT_NE(CreateDirectoryTree(&below), 0);
  PathRef one = Unix(dir.file("one"));
  // CreateDirectoryAt makes one level only: repeating it gives 10, a name with '?' gives 1, and a
  // missing parent gives 7.
  EXPECT_EQ(CreateDirectoryAt(&one, 0777), 0);
  EXPECT_EQ(CreateDirectoryAt(&one, 0777), 10);
  PathRef badName = Unix(dir.file("bad?"));
  EXPECT_EQ(CreateDirectoryAt(&badName, 0777), 1);
  PathRef orphan = Unix(dir.file("no/such/parent"));
  EXPECT_EQ(CreateDirectoryAt(&orphan, 0777), 7);
  // With umask 022, ApplyUmask turns 0777 into 0755, which is the mode with the mask's bits
  // cleared; the old mask is restored afterwards.
  mode_t old = ::umask(022);
  EXPECT_EQ(ApplyUmask(0777), 0755);
  ::umask(old);
}

// GetApplicationPath must match the module layer's program file name, and the folder is that text
// up to its last '/'.
TEST_F(FileManager, TheApplicationsPathAndFolder) {
  PathRef app(PathRef::kAbsoluteRoot);
  ASSERT_EQ(GetApplicationPath(&app), 0);
  std::string expected = oslayer::module::programFileName();
  EXPECT_EQ(app.ToString("pathref_unix"), expected);
  PathRef folder(PathRef::kAbsoluteRoot);
  GetApplicationFolder(&folder);
  EXPECT_EQ(folder.ToString("pathref_unix"), expected.substr(0, expected.rfind('/')));
  // A null output path gives 1.
  EXPECT_EQ(GetApplicationPath(nullptr), 1);
  char text[kNativePathSize];
  // The capture collects debug messages posted while GetApplicationFileText runs; here there must
  // be none, and the call returns 0.
  DebugCapture capture;
  EXPECT_EQ(GetApplicationFileText(text, sizeof text), 0u);
  EXPECT_TRUE(capture.Messages().empty());  // the design name ends in ".exe"
}

// Each test gets a folder holding a "target" directory with inside.txt, a notes.lnk shortcut to
// target, and a plain file. Resolve copies a name into a native-size buffer, lets
// Win32ResolveShortCut rewrite it in place, and returns the text along with the resolved flag.
class Shortcuts : public FileManager {
 protected:
  void SetUp() override {
    FileManager::SetUp();
    ::mkdir(dir_.file("target").c_str(), 0777);
    writeFile(dir_.file("target/inside.txt"), "x");
    writeFile(dir_.file("notes.lnk"), ShellLinkBytes({dir_.file("target"), "", "", true}));
    writeFile(dir_.file("plain"), "x");
  }
  std::string Resolve(std::string name, bool *resolved) {
    char text[kNativePathSize];
    std::strcpy(text, name.c_str());
    *resolved = Win32ResolveShortCut(text, kExistenceUnknown);
    return text;
  }
  TempDir dir_;
};

// Both "notes" and "notes.lnk" resolve to the target, so a name without the extension resolves
// through the .lnk file beside it. A plain file and a missing name come back unchanged with false.
TEST_F(Shortcuts, ANameResolvesThroughItsLinkFile) {
  bool resolved = false;
  EXPECT_EQ(Resolve(dir_.file("notes"), &resolved), dir_.file("target"));
  EXPECT_TRUE(resolved);
  EXPECT_EQ(Resolve(dir_.file("notes.lnk"), &resolved), dir_.file("target"));
  EXPECT_TRUE(resolved);
  EXPECT_EQ(Resolve(dir_.file("plain"), &resolved), dir_.file("plain"));
  EXPECT_FALSE(resolved);
  EXPECT_EQ(Resolve(dir_.file("neither"), &resolved), dir_.file("neither"));
  EXPECT_FALSE(resolved);
}

TEST_F(Shortcuts, AShortcutInsideAPathIsReplacedByItsTarget) {
  char text[kNativePathSize];
  // ResolveShortcutsInPath replaces the notes.lnk element with the link's target and keeps the
  // rest; a path with no shortcut comes back unchanged with false.
  std::strcpy(text, (dir_.file("notes.lnk") + "/inside.txt").c_str());
  EXPECT_TRUE(ResolveShortcutsInPath(text));
  EXPECT_EQ(std::string(text), dir_.file("target/inside.txt"));
  std::strcpy(text, dir_.file("plain").c_str());
  EXPECT_FALSE(ResolveShortcutsInPath(text));
  EXPECT_EQ(std::string(text), dir_.file("plain"));
  // FileKind also resolves through the link and sees inside.txt as a file.
  PathRef viaLink = Unix(dir_.file("notes.lnk") + "/inside.txt");
  EXPECT_EQ(FileKind(&viaLink), 1);
}

TEST_F(Shortcuts, ANetworkTargetIsTakenAsItStands) {
  // The link names a network share plus a remaining part; the result joins them with a backslash
  // and returns them as they stand.
  writeFile(dir_.file("share.lnk"), ShellLinkBytes({"", "\\\\server\\share", "docs", true}));
  bool resolved = false;
  EXPECT_EQ(Resolve(dir_.file("share"), &resolved), "\\\\server\\share\\docs");
  EXPECT_TRUE(resolved);
}

TEST_F(Shortcuts, DamagedLinksResolveNothing) {
  // A link cut to half its bytes resolves nothing: the text stays as it was, and resolved, set to
  // true beforehand, becomes false.
  std::string good = ShellLinkBytes({dir_.file("target"), "", "", true});
  writeFile(dir_.file("cut.lnk"), good.substr(0, good.size() / 2));
  bool resolved = true;
  EXPECT_EQ(Resolve(dir_.file("cut.lnk"), &resolved), dir_.file("cut.lnk"));
  EXPECT_FALSE(resolved);
}

TEST_F(Shortcuts, EachApartmentAnswerTakesItsWay) {
  // A thread of the multi-threaded apartment resolves on a helper thread.
  std::thread mta([&] {
    EXPECT_EQ(oslayer::com::initializeMultithreaded(), oslayer::com::kOk);
    bool resolved = false;
    EXPECT_EQ(Resolve(dir_.file("notes"), &resolved), dir_.file("target"));
    EXPECT_TRUE(resolved);
    oslayer::com::uninitialize();
  });
  mta.join();
  // A thread that never entered an apartment is told so.
  std::thread fresh([&] {
    DebugCapture capture;
    bool resolved = false;
    Resolve(dir_.file("notes"), &resolved);
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(capture.Contains(2, "Win32ResolveShortCut called from thread that wasn't CoInitialized()."));
  });
  fresh.join();
  // A thread already in the apartment resolves quietly and stays in it.
  std::thread sta([&] {
    // The second initialize returning kFalse shows the thread is still in the apartment after
    // resolving, so two uninitialize calls balance the two initialize calls.
    EXPECT_EQ(oslayer::com::initialize(), oslayer::com::kOk);
    DebugCapture capture;
    bool resolved = false;
    Resolve(dir_.file("notes"), &resolved);
    EXPECT_TRUE(resolved);
    EXPECT_FALSE(capture.Contains(2, "wasn't CoInitialized"));
    EXPECT_EQ(oslayer::com::initialize(), oslayer::com::kFalse);
    oslayer::com::uninitialize();
    oslayer::com::uninitialize();
  });
  sta.join();
}

// The list is an int32 count followed by that many handles: 4 + 3 × sizeof(UHandle) bytes for
// three entries, which start at offset 4.
TEST_F(FileManager, HandleListsGrowShrinkAndGo) {
  UHandle list = nullptr;
  ASSERT_EQ(ResizeHandleList(&list, 3), 0);
  ASSERT_NE(list, nullptr);
  int32_t count = 0;
  std::memcpy(&count, *list, sizeof count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(DSGetHandleSize(list), sizeof(int32_t) + 3 * sizeof(UHandle));
  for (int32_t i = 0; i < 3; ++i) {
    UHandle entry = nullptr;
    std::memcpy(&entry, *list + 4 + i * sizeof(UHandle), sizeof entry);
    EXPECT_EQ(entry, nullptr);  // new slots are cleared
    // Each slot gets a fresh 8-byte handle, so the shrink below has entries to dispose.
    entry = DSNewHandle(8);
    std::memcpy(*list + 4 + i * sizeof(UHandle), &entry, sizeof entry);
  }
  // Shrinking disposes the entries beyond the new count.
  ASSERT_EQ(ResizeHandleList(&list, 1), 0);
  std::memcpy(&count, *list, sizeof count);
  EXPECT_EQ(count, 1);
  // A count of zero frees the list and sets it to null, and a null list pointer gives 1.
  ASSERT_EQ(ResizeHandleList(&list, 0), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ResizeHandleList(nullptr, 1), 1);
}

TEST(HandleLists, PascalStringListSize) {
  // The block is a 4-byte little-endian count of 2 followed by the Pascal strings "ab" (3 bytes)
  // and "" (1 byte), so the size is 4 + 3 + 1 = 8.
  std::string block("\x02\x00\x00\x00", 4);
  block += Pascal("ab") + Pascal("");
  EXPECT_EQ(PStrListSize(block.data()), 4 + 3 + 1);
}

}  // namespace
