/*
 * Checks that version data is read from a text file beside the binary, named as the binary plus
 * ".version". Its top-level lines give the fixed file and product versions, and bracketed sections
 * give translation tables of strings. queryString looks a string up by a path that names the
 * table. A binary with no such file, and malformed lines, yield nothing.
 */
#include "oslayer/version.h"

#include <gtest/gtest.h>

#include "testing/support/TestSupport.h"

namespace ver = oslayer::version;
using suite_testing::TempDir;
using suite_testing::writeFile;

namespace {

TEST(Version, SidecarGivesFixedVersionTranslationsAndStrings) {
  TempDir dir;
  writeFile(dir.file("app.exe"), "binary");
  writeFile(dir.file("app.exe.version"),
            "\xEF\xBB\xBF" "FileVersion=19.0.1.7\r\nProductVersion = 19.0\r\n"
            "[040904B0]\r\nProductName=Stavely Runtime\r\nProductVersion=19.0 beta\r\n"
            "[040704e4]\nProductName=Laufzeit\n");
  ver::Resource r;
  ASSERT_TRUE(ver::read(dir.file("app.exe"), r));
  EXPECT_EQ(0x00130000u, r.fileVersionMS);
  EXPECT_EQ(0x00010007u, r.fileVersionLS);
  // Spaces around the equals sign are allowed, and missing parts count as zero.
  EXPECT_EQ(0x00130000u, r.productVersionMS);
  EXPECT_EQ(0u, r.productVersionLS);
  ASSERT_EQ(2u, r.translations.size());
  // Each section name splits into a language, its first four hex digits, and a code page, its last
  // four.
  EXPECT_EQ(0x0409, r.translations[0].language);
  EXPECT_EQ(0x04b0, r.translations[0].codePage);
  EXPECT_EQ(0x0407, r.translations[1].language);

  std::string v;
  // The hex in a path matches in either case, but the key name is case sensitive, and a path must
  // name both language and code page.
  EXPECT_TRUE(ver::queryString(r, "\\StringFileInfo\\040904b0\\ProductVersion", v));
  EXPECT_EQ("19.0 beta", v);
  EXPECT_TRUE(ver::queryString(r, "\\StringFileInfo\\040704E4\\ProductName", v));
  EXPECT_EQ("Laufzeit", v);
  EXPECT_FALSE(ver::queryString(r, "\\StringFileInfo\\040904e4\\ProductVersion", v));
  EXPECT_FALSE(ver::queryString(r, "\\StringFileInfo\\040904b0\\productname", v));
  EXPECT_FALSE(ver::queryString(r, "\\StringFileInfo\\0409\\ProductName", v));
}

TEST(Version, NoSidecarMeansNoResource) {
  TempDir dir;
  writeFile(dir.file("plain.dll"), "x");
  ver::Resource r;
  EXPECT_FALSE(ver::read(dir.file("plain.dll"), r));
  EXPECT_FALSE(ver::read("c:\\windows\\plain.dll", r));
}

TEST(Version, MalformedLinesAreSkipped) {
  struct Case {
    const char *text;
    uint32_t ms, ls;
    size_t tables;
  } cases[] = {
      {"FileVersion=65536.0.0.0\n", 0, 0, 0},  // a part above 16 bits
      {"FileVersion=1.2.3.4.5\n", 0, 0, 0},
      {"FileVersion=1..2\n", 0, 0, 0},
      {"FileVersion=1.2\n", 0x00010002, 0, 0},
      {"FileVersion=\n[0409]\nA=b\n[zz0904b0]\nC=d\n", 0, 0, 0},
      {"no equals sign\n[040904b0]\nno equals\n", 0, 0, 1},
  };
  for (const auto &c : cases) {
    ver::Resource r = ver::parse(c.text);
    EXPECT_EQ(c.ms, r.fileVersionMS) << c.text;
    EXPECT_EQ(c.ls, r.fileVersionLS) << c.text;
    EXPECT_EQ(c.tables, r.tables.size()) << c.text;
  }
}

}  // namespace
