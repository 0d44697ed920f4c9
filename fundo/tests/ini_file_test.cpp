// The INI document: grammar, writer layout, continuation lines, saving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fundo/config/IniFile.h"
#include "testing/support/TestSupport.h"

namespace {

using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

// Owns one IniDoc, created with the given sorted argument and destroyed at the end of the scope.
struct Doc {
  explicit Doc(int sorted = 0) : doc(IniDocCreate(sorted)) {}
  ~Doc() { IniDocDestroy(doc); }
  // Gives "<missing>" when IniDocGetValue finds nothing, so a missing key can be compared as a
  // plain string.
  std::string Get(const char *section, const char *key) {
    const char *value = nullptr;
    return IniDocGetValue(doc, section, key, &value) ? std::string(value) : std::string("<missing>");
  }
  IniDoc *doc;
};

// One load-then-save case: the input bytes, the read flags, the three write options (maximum line
// length, split character and write flags) and the exact expected output.
struct RoundTrip {
  const char *label;
  std::string input;
  int readFlags;
  int maxLine;
  unsigned split;
  int writeFlags;
  std::string output;
};

// In these cases sections and keys merge without regard to case; the later value wins and the
// first spelling is kept. A line without "=" is kept and written before the first section. Output
// always ends lines with CRLF. Read flag 1 keeps empty values. Write flag 0x10 keeps comments,
// 0x08 puts spaces around "=", and 0x01 writes the UTF-8 mark.
TEST(IniFile, ReadThenWrittenBack) {
  const RoundTrip cases[] = {
      {"duplicates merge", "; note\r\n[Main]\r\nSize = 10\r\njunk\r\n[main]\r\nsize=20\r\n", 0x1A, 80, 0, 0x16,
       "junk\r\n[Main]\r\nSize=20\r\n"},
      {"LF endings", "; note\n[Main]\nSize = 10\njunk\n[main]\nsize=20\n", 0x1A, 80, 0, 0x16,
       "junk\r\n[Main]\r\nSize=20\r\n"},
      {"empty value is a comment without flag 1", "[s]\r\nk=\r\n", 0x1A, 80, 0, 0x16, "[s]\r\nk=\r\n"},
      {"empty value kept with flag 1", "[s]\r\nk=\r\n", 0x1B, 80, 0, 0x1E, "[s]\r\nk = \r\n"},
      {"implicit section written without header", "a=1\r\n[s]\r\nb=2\r\n", 0x1A, 80, 0, 0x16,
       "a=1\r\n[s]\r\nb=2\r\n"},
      {"without comments a blank line follows every section", "[s]\r\n;c\r\nb=2\r\n", 0x1A, 80, 0, 0x06,
       "[s]\r\nb=2\r\n\r\n"},
      {"quotes stripped and written back", "[s]\r\nv=\"a b\"\r\nw=\"\r\n", 0x1A, 80, 0, 0x16,
       "[s]\r\nv=\"a b\"\r\nw=\"\r\n"},
      {"bad headers are comments", "[  ]\r\n[open\r\n[s]\r\nk=v\r\n", 0x1A, 80, 0, 0x16,
       "[  ]\r\n[open\r\n[s]\r\nk=v\r\n"},
      {"UTF-8 mark skipped and written on request", "\xEF\xBB\xBF[s]\r\nk=v\r\n", 0x1A, 80, 0, 0x17,
       "\xEF\xBB\xBF[s]\r\nk=v\r\n"},
      {"CR CR is two lines", "[s]\r\rk=v\n\r", 0x1A, 80, 0, 0x16, "[s]\r\n\r\nk=v\r\n"},
      {"a leading line end is skipped", "\n[s]\r\nk=v", 0x1A, 80, 0, 0x16, "[s]\r\nk=v\r\n"},
  };
  // One directory serves every case. in.ini and out.ini are overwritten each round, and each round
  // gets a fresh Doc.
  TempDir dir;
  for (const RoundTrip &c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(dir.file("in.ini"), c.input);
    Doc d;
    IniDocSetReadFlags(d.doc, c.readFlags);
    // IniDocSetWriteOptions answers 1 on success and a negative code otherwise (see -5021 below).
    ASSERT_EQ(IniDocSetWriteOptions(d.doc, c.maxLine, c.split, c.writeFlags), 1);
    ASSERT_EQ(IniDocLoad(d.doc, dir.file("in.ini").c_str()), 0);
    ASSERT_EQ(IniDocSave(d.doc, dir.file("out.ini").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("out.ini")), c.output);
  }
}

// Under read flags 0x1A, ":=" and ":" both separate, and the first separator wins: "a:b=c" gives
// key a with value "b=c". Keys before any section go into "(null)". Under 0x12, ":" is part of the
// key, and lookups trim the key and ignore its case (" A:B ").
TEST(IniFile, SeparatorsAndSections) {
  TempDir dir;
  writeFile(dir.file("a.ini"), "x := 5\r\na:b=c\r\n[S]\r\nk=\r\n");
  Doc loose;
  IniDocSetReadFlags(loose.doc, 0x1A);
  ASSERT_EQ(IniDocLoad(loose.doc, dir.file("a.ini").c_str()), 0);
  EXPECT_EQ(loose.Get("(null)", "x"), "5");
  EXPECT_EQ(loose.Get("(null)", "a"), "b=c");
  EXPECT_EQ(loose.Get("s", "k"), "<missing>");
  Doc strict;
  IniDocSetReadFlags(strict.doc, 0x12);
  ASSERT_EQ(IniDocLoad(strict.doc, dir.file("a.ini").c_str()), 0);
  EXPECT_EQ(IniDocHasSection(strict.doc, "(null)"), 0);
  writeFile(dir.file("b.ini"), "[s]\r\na:b=c\r\n");
  ASSERT_EQ(IniDocLoad(strict.doc, dir.file("b.ini").c_str()), 0);
  EXPECT_EQ(strict.Get("S", " A:B "), "c");
}

TEST(IniFile, LongValuesSplitAndJoin) {
  TempDir dir;
  Doc d;
  // With a 40-character limit, "Path Line0001=" takes 14 characters and CRLF takes 2, so each
  // piece carries 24 value characters: 60 becomes 24 + 24 + 12.
  ASSERT_EQ(IniDocSetWriteOptions(d.doc, 40, 0, 0x16), 1);
  std::string value(60, 'v');
  value[24] = 'X';
  ASSERT_EQ(IniDocSetValue(d.doc, "s", "Path", value.c_str(), 0, 0), 1);
  ASSERT_EQ(IniDocSave(d.doc, dir.file("l.ini").c_str()), 0);
  EXPECT_EQ(readFile(dir.file("l.ini")), "[s]\r\nPath Line0001=" + value.substr(0, 24) + "\r\nPath Line0002=" +
                                             value.substr(24, 24) + "\r\nPath Line0003=" + value.substr(48) +
                                             "\r\n\r\n");
  Doc back;
  // Loading joins the LineNNNN continuation keys back into a single key named Path.
  ASSERT_EQ(IniDocLoad(back.doc, dir.file("l.ini").c_str()), 0);
  EXPECT_EQ(back.Get("s", "Path"), value);
  EXPECT_EQ(IniDocKeyCount(back.doc, "s"), 1);

  Doc tooShort;
  ASSERT_EQ(IniDocSetWriteOptions(tooShort.doc, 15, 0, 0x06), 1);
  IniDocSetValue(tooShort.doc, "s", "Key", "a value longer than fifteen", 0, 0);
  // Not even one piece fits in 15 characters, so the save fails with -2.
  EXPECT_EQ(IniDocSave(tooShort.doc, dir.file("short.ini").c_str()), -2);
  EXPECT_FALSE(readFile(dir.file("l.ini")).empty());  // other files untouched

  Doc split;
  // The split character ends a piece: "K Line0001=" (11) + "aaaa;bbbb;cccc;" (15) + CRLF makes 28,
  // and adding "dddd;" would exceed 30.
  ASSERT_EQ(IniDocSetWriteOptions(split.doc, 30, ';', 0x06), 1);
  IniDocSetValue(split.doc, "s", "K", "aaaa;bbbb;cccc;dddd;eeee;ffff", 0, 0);
  ASSERT_EQ(IniDocSave(split.doc, dir.file("split.ini").c_str()), 0);
  EXPECT_EQ(readFile(dir.file("split.ini")),
            "[s]\r\nK Line0001=aaaa;bbbb;cccc;\r\nK Line0002=dddd;eeee;ffff\r\n\r\n");

  // Consecutive continuation keys join into the first one's key, whatever their base name or
  // number, so A gets "xy" and the section has 2 keys.
  writeFile(dir.file("runs.ini"), "[s]\r\nA Line0001=x\r\nB Line0005=y\r\nC=z\r\n");
  Doc runs;
  ASSERT_EQ(IniDocLoad(runs.doc, dir.file("runs.ini").c_str()), 0);
  EXPECT_EQ(runs.Get("s", "A"), "xy");
  EXPECT_EQ(runs.Get("s", "C"), "z");
  EXPECT_EQ(IniDocKeyCount(runs.doc, "s"), 2);
}

// UTF-16 and UTF-32 byte-order marks are rejected with -3, while a UTF-8 mark loads. The same Doc
// is reused, so k=v comes from the last load.
TEST(IniFile, EncodingsAndMissingFiles) {
  TempDir dir;
  Doc d;
  struct Case {
    std::string bytes;
    int result;
  } cases[] = {{"\xFF\xFE[s]", -3}, {"\xFE\xFF[s]", -3}, {std::string("\xFF\xFE\0\0", 4), -3},
               {std::string("\0\0\xFE\xFF", 4), -3}, {"\xEF\xBB\xBF[s]\nk=v", 0}};
  for (const Case &c : cases) {
    writeFile(dir.file("e.ini"), c.bytes);
    EXPECT_EQ(IniDocLoad(d.doc, dir.file("e.ini").c_str()), c.result);
  }
  EXPECT_EQ(d.Get("s", "k"), "v");
  // A missing file, a null path and an empty path all give -22.
  EXPECT_EQ(IniDocLoad(d.doc, dir.file("none.ini").c_str()), -22);
  EXPECT_EQ(IniDocLoad(d.doc, nullptr), -22);
  EXPECT_EQ(IniDocSave(d.doc, ""), -22);
  EXPECT_EQ(IniDocSetWriteOptions(d.doc, 80, 200, 0), -5021);
}

// The save writes through a temporary ini$$N.TMP in the target's folder, skips names already
// taken, and leaves none behind. With default write options it writes "k = v" followed by a blank
// line.
TEST(IniFile, SafeSaveUsesTheNextFreeTemporaryNameAndLeavesNone) {
  TempDir dir;
  writeFile(dir.file("ini$$0.TMP"), "taken");
  Doc d;
  IniDocSetValue(d.doc, "s", "k", "v", 0, 0);
  ASSERT_EQ(IniDocSave(d.doc, dir.file("app.ini").c_str()), 0);
  EXPECT_EQ(readFile(dir.file("ini$$0.TMP")), "taken");
  struct stat st {};
  EXPECT_NE(::stat(dir.file("ini$$1.TMP").c_str(), &st), 0);
  EXPECT_EQ(readFile(dir.file("app.ini")), "[s]\r\nk = v\r\n\r\n");
  // IniDocFileChanged compares the file's last-write time with the one recorded at the save: 0 for
  // the same, 1 for different, -22 when the file is gone, -4 for a document never saved or loaded.
  EXPECT_EQ(IniDocFileChanged(d.doc), 0);
  // Another program writes the file: a different last-write time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("app.ini").c_str(), times, 0), 0);
  EXPECT_EQ(IniDocFileChanged(d.doc), 1);
  ::unlink(dir.file("app.ini").c_str());
  EXPECT_EQ(IniDocFileChanged(d.doc), -22);
  Doc fresh;
  EXPECT_EQ(IniDocFileChanged(fresh.doc), -4);
}

TEST(IniFile, FailedSavesLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  // A folder where the file must go: the target cannot be written.
  ::mkdir(dir.file("target.ini").c_str(), 0777);
  Doc d;
  IniDocSetValue(d.doc, "s", "k", "v", 0, 0);
  // A folder at the target path makes the save fail with -13.
  EXPECT_EQ(IniDocSave(d.doc, dir.file("target.ini").c_str()), -13);
  // A folder where the plain temporary file must go.
  IniDocSetWriteOptions(d.doc, 80, 0, 0x0A);
  writeFile(dir.file("app.ini"), "[old]\r\n");
  ::mkdir(dir.file("app.TMP").c_str(), 0777);
  EXPECT_EQ(IniDocSave(d.doc, dir.file("app.ini").c_str()), -5004);
  EXPECT_EQ(readFile(dir.file("app.ini")), "[old]\r\n");
}

TEST(IniFile, ChangingTheDocument) {
  Doc d;
  // An empty section name or a blank key is refused with -6.
  EXPECT_EQ(IniDocSetValue(d.doc, "", "k", "v", 0, 0), -6);
  EXPECT_EQ(IniDocSetValue(d.doc, "s", " ", "v", 0, 0), -6);
  ASSERT_EQ(IniDocSetValue(d.doc, "s", "k", "  a\tb\n\"c\\\x01  ", 0, 1), 1);
  EXPECT_EQ(d.Get("S", "K"), "a\\tb\\n\\\"c\\\\\\x01");
  // A null value with the fifth argument 1 stores an empty value rather than failing.
  ASSERT_EQ(IniDocSetValue(d.doc, "s", "k", nullptr, 1, 0), 1);
  EXPECT_EQ(d.Get("s", "k"), "");
  // The new section name is trimmed, and section and key indexes count from 1.
  EXPECT_EQ(IniDocRenameSection(d.doc, "S", "  New  "), 1);
  EXPECT_EQ(IniDocRenameSection(d.doc, "none", "x"), 0);
  const char *name = nullptr;
  ASSERT_EQ(IniDocSectionNameAt(d.doc, 1, &name), 1);
  EXPECT_STREQ(name, "New");
  EXPECT_EQ(IniDocSectionNameAt(d.doc, 2, &name), 0);
  ASSERT_EQ(IniDocKeyNameAt(d.doc, "new", 1, &name), 1);
  EXPECT_STREQ(name, "k");
  EXPECT_EQ(IniDocSectionCount(d.doc), 1);
  EXPECT_EQ(IniDocKeyCount(d.doc, "none"), 0);
}

// Removing keys leaves the section headers and the comments around them in place. Removing an
// absent key answers 0.
TEST(IniFile, RemovedEntriesLeaveTheirCommentsInPlace) {
  TempDir dir;
  writeFile(dir.file("r.ini"), "[a]\r\n;c1\r\nk=v\r\n;c2\r\nj=w\r\n[b]\r\n;c3\r\nx=y\r\n;tail\r\n");
  Doc d;
  IniDocSetReadFlags(d.doc, 0x1A);
  ASSERT_EQ(IniDocLoad(d.doc, dir.file("r.ini").c_str()), 0);
  EXPECT_EQ(IniDocRemoveKey(d.doc, "a", "k"), 1);
  EXPECT_EQ(IniDocRemoveKey(d.doc, "a", "j"), 1);
  EXPECT_EQ(IniDocRemoveKey(d.doc, "b", "x"), 1);
  EXPECT_EQ(IniDocRemoveKey(d.doc, "b", "x"), 0);
  IniDocSetWriteOptions(d.doc, 80, 0, 0x16);
  ASSERT_EQ(IniDocSave(d.doc, dir.file("r.ini").c_str()), 0);
  EXPECT_EQ(readFile(dir.file("r.ini")), "[a]\r\n;c1\r\n;c2\r\n[b]\r\n;c3\r\n;tail\r\n");
}

}  // namespace
