// The shell-link reader over link bytes made from the public layout.
#include "oslayer/shelllink.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/support/ShellLinkBytes.h"
#include "testing/support/TestSupport.h"

namespace sl = oslayer::shelllink;
using suite_testing::ShellLinkBytes;
using suite_testing::ShellLinkParts;

namespace {

// Each set of parts is built into link bytes and parsed. The target joins base and suffix: /srv/
// plus data gives /srv/data, a share plus docs\a.txt gets a backslash between them, and a share
// with no suffix stays as it is.
TEST(ShellLink, TargetsOfLocalAndNetworkLinks) {
  struct Case {
    const char *label;
    ShellLinkParts parts;
    const char *target;
  } cases[] = {
      {"local path", {"/srv/data/notes.txt", "", "", true}, "/srv/data/notes.txt"},
      {"local path with suffix", {"/srv/", "", "data", false}, "/srv/data"},
      {"network share", {"", "\\\\server\\share", "docs\\a.txt", true}, "\\\\server\\share\\docs\\a.txt"},
      {"network share alone", {"", "\\\\server\\share", "", true}, "\\\\server\\share"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string target;
    ASSERT_TRUE(sl::parse(ShellLinkBytes(c.parts), target));
    EXPECT_EQ(target, c.target);
  }
}

TEST(ShellLink, DamagedBytesNameNothing) {
  const std::string good = ShellLinkBytes({"/srv/data/file", "", "", true});
  std::string target;
  // Every truncation of a valid link is refused, never read past its end.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    // A view of the first n bytes, so nothing follows the cut.
    EXPECT_FALSE(sl::parse(std::string_view(good.data(), n), target));
  }
  std::string wrongClass = good;
  // One bit flipped at offset 4 must be enough for parse to refuse the bytes.
  wrongClass[4] ^= 0x01;
  EXPECT_FALSE(sl::parse(wrongClass, target));
  std::string offsetPastEnd = good;
  // The local base path offset of the link information points far away.
  size_t info = 0x4C + 2 + 6;
  offsetPastEnd[info + 16] = '\x7F';
  offsetPastEnd[info + 17] = '\x7F';
  EXPECT_FALSE(sl::parse(offsetPastEnd, target));
  std::string idListTooLong = good;
  // Both bytes at 0x4C and 0x4D set to 0xFF; parse must refuse rather than read beyond the link.
  idListTooLong[0x4C] = '\xFF';
  idListTooLong[0x4D] = '\xFF';
  EXPECT_FALSE(sl::parse(idListTooLong, target));
}

// A good load resolves to its target; a failed load clears the path an earlier load set, and a
// missing file is refused.
TEST(ShellLink, LoadReadsAFile) {
  suite_testing::TempDir dir;
  suite_testing::writeFile(dir.file("a.lnk"), ShellLinkBytes({dir.path() + "/target", "", "", true}));
  suite_testing::writeFile(dir.file("b.lnk"), "not a link");
  sl::Link link;
  ASSERT_TRUE(link.load(dir.file("a.lnk")));
  EXPECT_TRUE(link.resolve());
  EXPECT_EQ(link.path(), dir.path() + "/target");
  EXPECT_FALSE(link.load(dir.file("b.lnk")));
  EXPECT_TRUE(link.path().empty());
  EXPECT_FALSE(link.load(dir.file("missing.lnk")));
}

}  // namespace
