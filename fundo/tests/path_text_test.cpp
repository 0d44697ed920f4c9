// Paths read from and written to every text format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundo/debug/VXExcept.h"
#include "fundo/paths/PathRef.h"
#include "fundo/tests/PathTestSupport.h"
#include "testing/support/DebugCapture.h"

namespace {

using Names = std::vector<std::string>;

// One row of the read table: the text and the format it is parsed in, the expected root code and
// component names, then a second format and the text the path gives when written in it.
struct ReadCase {
  const char *format;
  const char *text;
  int32_t root;
  Names components;
  const char *writeFormat;  // written back in this format...
  const char *written;      // ...gives this text
};

class PathText : public PathRuntimeTest {};

// The rows show the display format's rules. A drive letter becomes the first component, a missing
// drive gets "C", and "::" collapses. A server and share form one component under root 2. Forward
// slashes there are not separators, so "C:/x/y" keeps "/x/y" whole. Writing a unix path in display
// form turns its first name into a drive ("usr:\lib"). The platform-independent "/" reads as root
// 1 with no components.
TEST_F(PathText, ReadingAndWritingBack) {
  const ReadCase cases[] = {
      {"pathref_display", "C:\\dir\\file", 0, {"C", "dir", "file"}, "pathref_display", "C:\\dir\\file"},
      {"pathref_display", "C:", 0, {"C"}, "pathref_display", "C:\\"},
      {"pathref_display", "C:dir", 0, {"C", "dir"}, "pathref_display", "C:\\dir"},
      {"pathref_display", "C::dir", 0, {"C", "dir"}, "pathref_display", "C:\\dir"},
      {"pathref_display", "\\dir", 0, {"C", "dir"}, "pathref_display", "C:\\dir"},
      {"pathref_display", "\\\\server\\share\\dir", 2, {"\\\\server\\share", "dir"}, "pathref_display",
       "\\\\server\\share\\dir"},
      {"pathref_display", "a\\.\\b\\\\c", 1, {"a", "b", "c"}, "pathref_display", "a\\b\\c"},
      {"pathref_display", "C:/x/y", 0, {"C", "/x/y"}, "pathref_display", "C:\\/x/y"},
      {"pathref_dos", "C:\\dir", 0, {"C", "dir"}, "pathref_unix", "/C/dir"},
      {"pathref_unix", "/usr/lib", 0, {"usr", "lib"}, "pathref_unix", "/usr/lib"},
      {"pathref_unix", "/usr/lib", 0, {"usr", "lib"}, "pathref_display", "usr:\\lib"},
      {"pathref_unix", "../a", 1, {"up", "a"}, "pathref_unix", "../a"},
      {"pathref_unix", "../a", 1, {"up", "a"}, "pathref_display", "..\\a"},
      {"pathref_unix", "a/./b//c/", 1, {"a", "b", "c"}, "pathref_unix", "a/b/c"},
      {"pathref_unix", "a/../b", 1, {"b"}, "pathref_unix", "b"},
      {"pathref_unix", "/", 0, {}, "pathref_unix", "/"},
      {"pathref_platformindependent", "//srv/share/d", 2, {"\\\\srv\\share", "d"}, "pathref_platformindependent",
       "//srv/share/d"},
      {"pathref_platformindependent", "//srv/share/d", 2, {"\\\\srv\\share", "d"}, "pathref_display",
       "\\\\srv\\share\\d"},
      {"pathref_display", "\\\\server", 2, {"\\\\server\\"}, "pathref_display", "\\\\server\\"},
      {"pathref_platformindependent", "/a/b", 0, {"a", "b"}, "pathref_platformindependent", "/a/b"},
      {"pathref_platformindependent", "/", 1, {}, "pathref_platformindependent", ""},
      {"pathref_platformagnostic", "HD:dir:file", 0, {"HD", "dir", "file"}, "pathref_unix", "/HD/dir/file"},
      {"pathref_platformagnostic", "/tmp/x", 0, {"tmp", "x"}, "pathref_unix", "/tmp/x"},
      {"pathref_platformagnostic", "C:\\dir", 0, {"C", "dir"}, "pathref_display", "C:\\dir"},
      {"pathref_platformagnostic", "a/b", 1, {"a", "b"}, "pathref_unix", "a/b"},
  };
  for (const ReadCase &c : cases) {
    // The trace names the format and the text, so a failure can be matched to its row.
    SCOPED_TRACE(std::string(c.format) + " \"" + c.text + "\"");
    PathRef path(c.text, c.format);
    EXPECT_EQ(RootOf(path), c.root);
    EXPECT_EQ(Components(path), c.components);
    EXPECT_EQ(path.ToString(c.writeFormat), c.written);
  }
}

TEST_F(PathText, RootsAreWrittenPerFormat) {
  struct Case {
    int32_t root;
    const char *format;
    const char *text;
  } cases[] = {
      {0, "pathref_display", ""},     {0, "pathref_dos", ""},  {0, "pathref_platformindependent", ""},
      {0, "pathref_unix", "/"},       {1, "pathref_display", "."}, {1, "pathref_dos", "."},
      {1, "pathref_unix", "."},       {1, "pathref_platformindependent", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " root " + std::to_string(c.root));
    // Starting from "old text" shows that ToStringNoThrow replaces the output even when the result
    // is empty. Root 0 writes as "/" only in the unix format, and root 1 as "." except in the
    // platform-independent one.
    std::string out = "old text";
    EXPECT_EQ(PathRef(c.root).ToStringNoThrow(&out, c.format), 0);
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  // The command-line format cannot write a bare root and returns 1.
  EXPECT_EQ(PathRef(PathRef::kAbsoluteRoot).ToStringNoThrow(&out, "pathref_commandline"), 1);
}

TEST_F(PathText, TheEmptyTextIsNotAPathInEveryFormat) {
  // The empty text yields no element for every format. That includes "pathref_mac", which throws
  // for non-empty text, and a name that is no format at all, so emptiness is settled before the
  // format is looked up.
  for (const char *format : {"pathref_display", "pathref_unix", "pathref_mac", "no such format"}) {
    SCOPED_TRACE(format);
    PathRef path("", format);
    EXPECT_EQ(path.Element(), nullptr);
    EXPECT_EQ(RootOf(path), PathRef::kNotAPathRoot);
  }
  PathRef notAPath;
  std::string out = "x";
  // Writing a path with no element succeeds with the empty text in these four formats. The
  // command-line format refuses it with 1.
  for (const char *format : {"pathref_display", "pathref_dos", "pathref_unix", "pathref_platformindependent"}) {
    EXPECT_EQ(notAPath.ToStringNoThrow(&out, format), 0) << format;
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(notAPath.ToStringNoThrow(&out, "pathref_commandline"), 1);
}

// An unknown format is code 53 on every route. The constructor and ToString throw it, each with
// its own message, while ToStringNoThrow returns it. Null output or null format return 1 without
// looking at the path.
TEST_F(PathText, UnknownFormatsAndBadTextThrowWithTheirCode) {
  try {
    PathRef path("a/b", "pathref_mac");
    FAIL() << "no exception";
  } catch (VXExcept const &e) {
    EXPECT_EQ(e.ErrorCode(), 53);
    EXPECT_STREQ(e.Message(), "PathRef from string constructor");
  }
  PathRef path("/a", "pathref_unix");
  std::string out;
  EXPECT_EQ(path.ToStringNoThrow(&out, "pathref_mac"), 53);
  EXPECT_EQ(path.ToStringNoThrow(nullptr, "pathref_unix"), 1);
  EXPECT_EQ(path.ToStringNoThrow(&out, nullptr), 1);
  try {
    path.ToString("pathref_mac");
    FAIL() << "no exception";
  } catch (VXExcept const &e) {
    EXPECT_EQ(e.ErrorCode(), 53);
    EXPECT_STREQ(e.Message(), "PathRef ToString");
  }
}

// The first unix conversion stores its text on the leaf element under the "internal_unix" key, so
// the second conversion finds it there. The stored item reports a size above 33 bytes.
TEST_F(PathText, ASecondConversionComesFromTheElementsCache) {
  PathRef path("/a/b", "pathref_unix");
  std::string first, second;
  ASSERT_EQ(path.ToStringNoThrow(&first, "pathref_unix"), 0);
  PathRef::CachedItem *item = path.Element()->FindCachedItem("internal_unix", "CachedPathString", 1);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsKindOf("CachedItem"));
  EXPECT_FALSE(item->IsExpired());
  EXPECT_GT(item->Size(), 33);
  ASSERT_EQ(path.ToStringNoThrow(&second, "pathref_unix"), 0);
  EXPECT_EQ(first, second);
  // A copy of the path shares the element, so it finds the same text.
  PathRef copy(path);
  EXPECT_EQ(copy.Element()->FindCachedItem("internal_unix", "CachedPathString", 1), item);
  // Converted texts neither expire nor are volatile: a path's purge keeps them.
  EXPECT_EQ(path.PurgeCache(), 0);
  EXPECT_NE(path.Element()->FindCachedItem("internal_unix", "CachedPathString", 1), nullptr);
}

// Without the fixture the services are not running. Any non-empty text then throws code 1, and the
// absolute root lookup yields no element.
TEST(PathTextBeforeStart, EveryTextButTheEmptyOneFailsWithOne) {
  try {
    PathRef path("/a", "pathref_unix");
    FAIL() << "no exception";
  } catch (VXExcept const &e) {
    EXPECT_EQ(e.ErrorCode(), 1);
  }
  EXPECT_EQ(PathRef(PathRef::kAbsoluteRoot).Element(), nullptr);
}

}  // namespace
