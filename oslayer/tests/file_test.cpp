/*
 * Tests a file layer that accepts backslash-separated design paths, turns them into native POSIX
 * paths, and performs attribute, find, folder and delete operations that report numbered errors,
 * some of them through lasterror. Each test builds real files with TempDir and writeFile, converts
 * the temporary folder back with designPath, and appends backslash parts to it. The INI profile
 * lookup is tested on text first and then through a file.
 */
#include "oslayer/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "oslayer/codepage.h"
#include "oslayer/lasterror.h"
#include "testing/support/TestSupport.h"

namespace fs = oslayer::file;
using suite_testing::TempDir;
using suite_testing::writeFile;

namespace {

TEST(FilePath, DesignTextsToNativePaths) {
  struct Case {
    const char *design;
    bool ok;
    const char *native;
  } cases[] = {
      {"\\tmp\\a\\b.txt", true, "/tmp/a/b.txt"},
      {"/tmp/a\\b.txt", true, "/tmp/a/b.txt"},
      {"rel\\x", true, "rel/x"},
      {"c:\\Program Files\\x", false, ""},
      {"C:", false, ""},
      {"\\\\server\\share\\x", false, ""},
      {"\\\\?\\c:\\x", false, ""},
      {"", false, ""},
  };
  for (const auto &c : cases) {
    std::string native = "untouched";
    EXPECT_EQ(c.ok, fs::nativePath(c.design, native)) << c.design;
    // A refused path must leave the output string untouched, which is why each case starts it at
    // "untouched".
    EXPECT_EQ(c.ok ? std::string(c.native) : "untouched", native) << c.design;
  }
  EXPECT_EQ("\\tmp\\a", fs::designPath("/tmp/a"));
}

TEST(FileOps, AttributesFindCreateDelete) {
  TempDir dir;
  // The design form of the temporary folder; every call below appends backslash-separated names to
  // it.
  const std::string d = fs::designPath(dir.path());
  writeFile(dir.file("a.txt"), "12345");
  writeFile(dir.file(".hidden"), "");
  EXPECT_EQ(0u, fs::createFolder(d + "\\sub"));
  EXPECT_EQ(fs::Error::kAlreadyExists, fs::createFolder(d + "\\sub"));
  // Folders are not created recursively: a missing parent gives kPathNotFound.
  EXPECT_EQ(fs::Error::kPathNotFound, fs::createFolder(d + "\\no\\deeper"));

  EXPECT_EQ(fs::Attr::kArchive, fs::attributes(d + "\\a.txt"));
  EXPECT_EQ(fs::Attr::kDirectory, fs::attributes(d + "\\sub"));
  // A name that starts with a dot reports kHidden, while a plain file reports kArchive.
  EXPECT_EQ(fs::Attr::kHidden, fs::attributes(d + "\\.hidden"));
  EXPECT_EQ(fs::Attr::kInvalid, fs::attributes(d + "\\missing"));
  // A failed attribute query also leaves kFileNotFound as the last error.
  EXPECT_EQ(fs::Error::kFileNotFound, oslayer::lasterror::get());
  EXPECT_EQ(fs::Attr::kInvalid, fs::attributes("c:\\windows"));

  std::vector<fs::FindEntry> found;
  ASSERT_EQ(0u, fs::find(d + "\\*", found));
  // The indexes below rely on this order of entries: . .. .hidden a.txt sub.
  ASSERT_EQ(5u, found.size());  // . .. .hidden a.txt sub
  EXPECT_EQ(".", found[0].name);
  EXPECT_EQ("a.txt", found[3].name);
  EXPECT_EQ(5u, found[3].size);
  // find replaces the contents of found rather than appending to them, so the size drops to 1.
  ASSERT_EQ(0u, fs::find(d + "\\*.txt", found));
  ASSERT_EQ(1u, found.size());
  // A pattern with no match gives kFileNotFound, while a missing folder gives kPathNotFound.
  EXPECT_EQ(fs::Error::kFileNotFound, fs::find(d + "\\*.doc", found));
  EXPECT_EQ(fs::Error::kPathNotFound, fs::find(d + "\\none\\*", found));

  // read-only blocks deletion until the attribute is cleared, as ATTRIB -r does
  ASSERT_EQ(0u, fs::setAttributes(d + "\\a.txt", fs::Attr::kReadOnly));
  EXPECT_EQ(fs::Attr::kReadOnly, fs::attributes(d + "\\a.txt"));
  EXPECT_EQ(fs::Error::kAccessDenied, fs::deleteFile(d + "\\a.txt"));
  ASSERT_EQ(0u, fs::setAttributes(d + "\\a.txt", fs::Attr::kNormal));
  EXPECT_EQ(0u, fs::deleteFile(d + "\\a.txt"));
  EXPECT_EQ(fs::Error::kFileNotFound, fs::deleteFile(d + "\\a.txt"));

  writeFile(dir.file("sub/x"), "");
  // removeFolder refuses a folder that still holds a file.
  EXPECT_EQ(fs::Error::kDirNotEmpty, fs::removeFolder(d + "\\sub"));
  EXPECT_EQ(0u, fs::deleteFile(d + "\\sub\\x"));
  EXPECT_EQ(0u, fs::removeFolder(d + "\\sub"));
}

// Section and key names match regardless of case and of blanks around them. A value loses its
// surrounding blanks and quotes, and a line without '=' is no entry. A second [settings] block is
// searched as well, and both CRLF and LF line ends are read.
TEST(FileProfile, KeyLookupLikeTheSystemCall) {
  const char *text =
      "; comment\r\n"
      "[Other]\r\nEngine=wrong\r\n"
      "[ Settings ]\r\n"
      "  engine path = \"/opt/engine dir\"  \r\n"
      "Empty=\r\n"
      "NoEquals\r\n"
      "[settings]\nLater=x\n";
  EXPECT_EQ("/opt/engine dir", fs::profileStringFromText(text, "settings", "ENGINE PATH", "def"));
  EXPECT_EQ("", fs::profileStringFromText(text, "Settings", "Empty", "def"));
  EXPECT_EQ("def", fs::profileStringFromText(text, "Settings", "NoEquals", "def"));
  EXPECT_EQ("x", fs::profileStringFromText(text, "Settings", "Later", "def"));
  EXPECT_EQ("def", fs::profileStringFromText(text, "Missing", "Engine", "def"));

  TempDir dir;
  writeFile(dir.file("loader.ini"), text);
  // Reads the same text from a file; a file that does not exist yields the default.
  EXPECT_EQ("wrong", fs::privateProfileString("other", "engine", "", dir.file("loader.ini")));
  EXPECT_EQ("d", fs::privateProfileString("other", "engine", "d", dir.file("none.ini")));
}

}  // namespace
