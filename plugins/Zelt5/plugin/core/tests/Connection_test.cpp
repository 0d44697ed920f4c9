/*
 * Tests the connection helpers: building name-service URLs, session options and session texts with
 * their masked log form, reading reference files in several encodings, and splitting file paths.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "testing/support/TestSupport.h"

namespace {

// Narrows by truncating each code unit, which is enough for the ASCII expectations here.
std::string ConnectionN(const std::u16string &s) { return std::string(s.begin(), s.end()); }

TEST(Connection, NameServiceUrls) {
  EXPECT_EQ(ConnectionN(Zelt5::BuildNameServiceUrl(1, u"host1", u"")), "corbaname::host1");
  EXPECT_EQ(ConnectionN(Zelt5::BuildNameServiceUrl(1, u"host1", u"900")), "corbaname::host1:900");
  // The locator form appends /NameService only with a port; without one it is the bare host.
  EXPECT_EQ(ConnectionN(Zelt5::BuildNameServiceUrl(3, u"host1", u"900")), "corbaloc::host1:900/NameService");
  EXPECT_EQ(ConnectionN(Zelt5::BuildNameServiceUrl(3, u"host1", u"")), "corbaloc::host1");
  // Method 2 builds no URL, so the result is empty.
  EXPECT_EQ(ConnectionN(Zelt5::BuildNameServiceUrl(2, u"host1", u"900")), "");
}

TEST(Connection, SessionTextsMaskThePasswordOnlyInTheLogText) {
  Zelt5::PluginParameters p;
  p.openMode = u"read";
  EXPECT_EQ(ConnectionN(Zelt5::BuildSessionOptions(p)), "OPENMODE=read");
  p.additionalAuth = u"A=1";
  std::u16string options = Zelt5::BuildSessionOptions(p);
  // Additional authentication comes first, then OPENMODE, joined by ','.
  EXPECT_EQ(ConnectionN(options), "A=1,OPENMODE=read");
  auto t = Zelt5::BuildSessionText(u"anna", u"geheim", options, u"");
  EXPECT_EQ(ConnectionN(t.text), "USER=anna,PASSWORD=geheim,A=1,OPENMODE=read");
  // Only the log text is masked, with one '*' per password character.
  EXPECT_EQ(ConnectionN(t.logText), "USER=anna,PASSWORD=******,A=1,OPENMODE=read");
  auto empty = Zelt5::BuildSessionText(u"", u"", u"", u"");
  // Nothing given yields an empty text, with no USER or PASSWORD item.
  EXPECT_EQ(ConnectionN(empty.text), "");
  auto tokenOnly = Zelt5::BuildSessionText(u"", u"", u"", u"0A1B");
  EXPECT_EQ(ConnectionN(tokenOnly.text), "CLIENTINFOTOKEN=0A1B");
  auto emptyToken = Zelt5::BuildSessionText(u"u", u"", u"", u"");
  // A user brings a PASSWORD item even when the password is empty.
  EXPECT_EQ(ConnectionN(emptyToken.text), "USER=u,PASSWORD=");
  auto extra = Zelt5::BuildSessionText(u"u", u"p", u"PASSWORD=zz", u"");
  // PASSWORD= items inside the options are masked in the log text too.
  EXPECT_EQ(ConnectionN(extra.logText), "USER=u,PASSWORD=*,PASSWORD=**");
}

TEST(Connection, TextFilesInEveryEncodingAndReferencesTrimmed) {
  suite_testing::TempDir dir;
  const struct {
    const char *name;
    std::string bytes;
  } files[] = {
      {"utf16", std::string("\xFF\xFE" "I\0O\0R\0:\0\xE4\0\r\0\n\0", 16)},
      {"utf8bom", "\xEF\xBB\xBFIOR:\xC3\xA4\r\n"},
      {"ansi", "IOR:\xC3\xA4\r\n"},
      {"nul", std::string("IOR:\xC3\xA4\r\n\0tail", 13)},
  };
  for (const auto &f : files) {
    suite_testing::writeFile(dir.file(f.name), f.bytes);
    std::u16string text;
    ASSERT_TRUE(Zelt5::ReadTextFile(dir.file(f.name), text)) << f.name;
    EXPECT_EQ(text, u"IOR:\u00e4\r\n") << f.name;
    EXPECT_EQ(Zelt5::TrimReferenceText(text), u"IOR:\u00e4") << f.name;
  }
  // A trailing odd byte of a UTF-16 file is dropped.
  suite_testing::writeFile(dir.file("odd"), std::string("\xFF\xFE" "A\0B", 5));
  std::u16string odd;
  ASSERT_TRUE(Zelt5::ReadTextFile(dir.file("odd"), odd));
  EXPECT_EQ(odd, u"AB");
  std::u16string none = u"x";
  // A missing file fails and clears the output.
  EXPECT_FALSE(Zelt5::ReadTextFile(dir.file("missing"), none));
  EXPECT_EQ(none, u"");
  // Trimming text that is all blanks leaves nothing.
  EXPECT_EQ(Zelt5::TrimReferenceText(u" \t\r\n"), u"");
}

TEST(Connection, SplitPathParts) {
  const struct {
    const char16_t *path;
    const char *drive, *dir, *name, *ext;
  } cases[] = {
      {u"C:\\dir\\sub\\file.ext", "C:", "\\dir\\sub\\", "file", ".ext"},
      {u"file.ext", "", "", "file", ".ext"},
      {u"C:\\dir.d\\file", "C:", "\\dir.d\\", "file", ""},
      {u"/usr/lib/libodsplug.so", "", "/usr/lib/", "libodsplug", ".so"},
  };
  for (const auto &c : cases) {
    std::u16string drive, dir, name, ext;
    // The directory keeps its trailing separator, and a dot inside a directory name starts no
    // extension.
    Zelt5::SplitPath(c.path, drive, dir, name, ext);
    EXPECT_EQ(ConnectionN(drive), c.drive) << ConnectionN(c.path);
    EXPECT_EQ(ConnectionN(dir), c.dir) << ConnectionN(c.path);
    EXPECT_EQ(ConnectionN(name), c.name) << ConnectionN(c.path);
    EXPECT_EQ(ConnectionN(ext), c.ext) << ConnectionN(c.path);
  }
}

}  // namespace
