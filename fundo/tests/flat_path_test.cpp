// The flat path functions: NULL everywhere, codes instead of exceptions.
#include <gtest/gtest.h>

#include <string>

#include "fundo/paths/FlatPath.h"
#include "fundo/tests/PathTestSupport.h"
#include "testing/support/DebugCapture.h"

namespace {

// Fixture for the flat path calls. Every path made through Read is kept in owned_ and destroyed in
// TearDown, so a test can read several paths without freeing each one itself.
class FlatPath : public PathRuntimeTest {
 protected:
  // Parses the text with its explicit byte count, so no terminator is relied on. A parse code
  // other than 0 is reported as a failure naming the text, but the path is still recorded and
  // returned.
  Path Read(const std::string &display) {
    Path p = nullptr;
    EXPECT_EQ(FDisplayTextToPath(display.c_str(), static_cast<int32_t>(display.size()), &p), 0) << display;
    owned_.push_back(p);
    return p;
  }
  void TearDown() override {
    // Each entry is passed by address; FDestroyPath sets the variable to null after freeing, as
    // the destroy test below checks.
    for (Path &p : owned_) FDestroyPath(&p);
    PathRuntimeTest::TearDown();
  }
  std::vector<Path> owned_;
};

// Turns a length-prefixed string, whose first byte is the count (at most 255), into a std::string;
// for example {4, 'f', 'i', 'l', 'e'} gives "file".
std::string P(const unsigned char *pstr) { return std::string(reinterpret_cast<const char *>(pstr + 1), pstr[0]); }

// A pointer to a null path is accepted without any message, while a null pointer itself logs a
// level-2 "This is a noop." message.
TEST_F(FlatPath, DestroyAcceptsNullAndAPointerToNull) {
  DebugCapture capture;
  Path none = nullptr;
  FDestroyPath(&none);
  EXPECT_TRUE(capture.Messages().empty());
  FDestroyPath(nullptr);
  EXPECT_TRUE(capture.Contains(2, "This is a noop."));
  Path p = nullptr;
  ASSERT_EQ(FDisplayTextToPath("C:\\a", 4, &p), 0);
  FDestroyPath(&p);
  EXPECT_EQ(p, nullptr);
}

// Component indexes count from 0 at the volume and -1 selects the last one. FPathComponent answers
// with a code and, on failure, an empty string. FComponentName answers with its buffer on success
// and null on failure.
TEST_F(FlatPath, ComponentsAndTheirNames) {
  Path p = Read("C:\\dir\\file");
  unsigned char out[256];
  ASSERT_EQ(FPathComponent(p, -1, out), 0);
  EXPECT_EQ(P(out), "file");
  ASSERT_EQ(FPathComponent(p, 0, out), 0);
  EXPECT_EQ(P(out), "C");
  EXPECT_EQ(FPathComponent(p, 3, out), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(FPathComponent(nullptr, 0, out), 1);
  EXPECT_EQ(FPathComponent(p, 0, nullptr), 1);
  ASSERT_EQ(FPathLastComponent(p, out), 0);
  EXPECT_EQ(P(out), "file");
  EXPECT_EQ(FComponentName(p, 1, out), out);
  EXPECT_EQ(P(out), "dir");
  EXPECT_EQ(FComponentName(p, 9, out), nullptr);
  EXPECT_EQ(FDepth(p), 3);
  EXPECT_EQ(FDepth(nullptr), 0);

  // A 300-character name comes back cut to 255, the most a single length byte can state.
  Path longName = Read("C:\\" + std::string(300, 'n'));
  ASSERT_EQ(FPathLastComponent(longName, out), 0);
  EXPECT_EQ(out[0], 255);
}

// The type codes seen here are 0 for a drive-rooted path, 1 for a relative one, 3 for a server
// share and 2 for null. A share root has no parent (code 1), but a path one level below it does.
TEST_F(FlatPath, TypesAndParents) {
  struct Case {
    const char *text;
    int32_t type;
    bool fileSystem;
    MgErr parentErr;
    int32_t parentDepth;
  } cases[] = {
      {"C:\\a\\b", 0, true, 0, 2},    {"C:\\", 0, true, 0, 0},          {"a\\b", 1, false, 0, 1},
      {"\\\\server\\share", 3, true, 1, 0}, {"\\\\server\\share\\d", 3, true, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Path p = Read(c.text);
    EXPECT_EQ(FTypeOfPath(p), c.type);
    EXPECT_EQ(FIsFileSystemPath(p), c.fileSystem);
    Path parent = nullptr;
    EXPECT_EQ(FParentPath(p, &parent), c.parentErr);
    if (c.parentErr == 0) {
      EXPECT_EQ(FDepth(parent), c.parentDepth);
    }
    // Destroyed whether or not FParentPath succeeded, since FDestroyPath accepts a pointer to
    // null.
    FDestroyPath(&parent);
  }
  EXPECT_EQ(FTypeOfPath(nullptr), 2);
  EXPECT_FALSE(FIsFileSystemPath(nullptr));
  // A PathRef made as the absolute root has no parent either.
  PathRef root(PathRef::kAbsoluteRoot);
  Path parent = nullptr;
  EXPECT_EQ(FParentPath(&root, &parent), 1);
  EXPECT_EQ(FParentPath(nullptr, &parent), 1);
  // The source and the result may be the same path.
  Path p = Read("C:\\a\\b");
  ASSERT_EQ(FParentPath(p, &p), 0);
  EXPECT_EQ(FDepth(p), 2);
}

TEST_F(FlatPath, DisplayTextBothWays) {
  LStrHandle text = nullptr;
  // A null path converts to an empty text handle that is still NUL-terminated, not to an error.
  ASSERT_EQ(FPathToDisplayText(nullptr, &text), 0);
  EXPECT_EQ((*text)->cnt, 0);
  EXPECT_EQ((*text)->str[0], '\0');
  ASSERT_EQ(FPathToDisplayText(Read("C:\\x"), &text), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>((*text)->str), static_cast<size_t>((*text)->cnt)), "C:\\x");
  // The byte after cnt is a NUL, so the text can also be read as a C string.
  EXPECT_EQ((*text)->str[(*text)->cnt], '\0');
  DSDisposeHandle(reinterpret_cast<UHandle>(text));
  EXPECT_EQ(FPathToDisplayText(nullptr, nullptr), 1);

  Path p = Read("C:\\old");
  // Null text with length 0 turns an existing path into a not-a-path (type 2) rather than failing.
  ASSERT_EQ(FDisplayTextToPath(nullptr, 0, &p), 0);
  EXPECT_EQ(FTypeOfPath(p), 2);
  EXPECT_EQ(FDisplayTextToPath("C:\\x", 4, nullptr), 1);
}

TEST_F(FlatPath, CopiesAndComparisons) {
  Path a = Read("C:\\a\\b");
  Path original = a;
  // FPathToPath replaces the variable with a new copy. The copy is added to owned_, while the
  // original stays owned through Read.
  ASSERT_EQ(FPathToPath(&a), 0);
  EXPECT_NE(a, original);
  owned_.push_back(a);
  // In these cases FPathCmp orders component by component: "b" comes before "c", a path comes
  // after its own prefix, case counts, and null equals only null.
  EXPECT_EQ(FPathCmp(a, original), 0);
  EXPECT_EQ(FPathCmp(nullptr, nullptr), 0);
  EXPECT_NE(FPathCmp(a, nullptr), 0);
  Path b = Read("C:\\a\\c");
  EXPECT_LT(FPathCmp(a, b), 0);
  EXPECT_GT(FPathCmp(b, a), 0);
  Path shorter = Read("C:\\a");
  EXPECT_GT(FPathCmp(a, shorter), 0);
  Path upper = Read("C:\\A\\b");
  EXPECT_NE(FPathCmp(a, upper), 0);
  Path none = nullptr;
  EXPECT_EQ(FPathToPath(&none), 0);
  EXPECT_EQ(FPathToPath(nullptr), 1);
}

}  // namespace

namespace {

// A fixture with no helpers: each test here destroys its own paths.
class FlatPathEdits : public PathRuntimeTest {};

TEST_F(FlatPathEdits, TypesEmptyNotAPathAndAppending) {
  Path p = nullptr;
  ASSERT_EQ(FDisplayTextToPath("C:\\dir", 6, &p), 0);
  int32_t type = -1;
  EXPECT_EQ(FGetPathType(p, &type), 0);
  EXPECT_EQ(type, kPathTypeAbsolute);
  const unsigned char file[] = {4, 'f', 'i', 'l', 'e'};
  EXPECT_EQ(FAppendName(p, file), 0);
  EXPECT_EQ(FDepth(p), 3);
  // Changing the type keeps the components, so the depth stays 3.
  EXPECT_EQ(FSetPathType(p, kPathTypeRelative), 0);
  EXPECT_EQ(FTypeOfPath(p), kPathTypeRelative);
  EXPECT_EQ(FDepth(p), 3);
  EXPECT_TRUE(FIsSanePath(p));
  // 7 is none of the path type constants, so the call fails with mgArgErr.
  EXPECT_EQ(FSetPathType(p, 7), mgArgErr);
  EXPECT_EQ(FShrinkPath(p), 0);

  Path same = nullptr;
  ASSERT_EQ(FDisplayTextToPath("C:\\dir\\file", 11, &same), 0);
  // FPathCmpExact also compares the type, so paths with the same components differ until both are
  // relative.
  EXPECT_NE(FPathCmpExact(p, same), 0);  // relative against absolute
  EXPECT_EQ(FSetPathType(same, kPathTypeRelative), 0);
  EXPECT_EQ(FPathCmpExact(p, same), 0);

  // FEmptyPath leaves an absolute path of depth 0. FNotAPath then marks it as not a path, and
  // appending to a not-a-path fails with mgArgErr.
  EXPECT_EQ(FEmptyPath(p), 0);
  EXPECT_EQ(FTypeOfPath(p), kPathTypeAbsolute);
  EXPECT_EQ(FDepth(p), 0);
  EXPECT_EQ(FNotAPath(p), 0);
  EXPECT_EQ(FTypeOfPath(p), kPathTypeNotAPath);
  EXPECT_EQ(FAppendName(p, file), mgArgErr);
  EXPECT_EQ(FEmptyPath(nullptr), mgArgErr);
  EXPECT_FALSE(FIsSanePath(nullptr));
  EXPECT_EQ(FGetPathType(nullptr, &type), mgArgErr);
  FDestroyPath(&p);
  FDestroyPath(&same);
}

}  // namespace
