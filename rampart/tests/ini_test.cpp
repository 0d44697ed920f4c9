/*
 * Tests the INI reader: IniDocument::Parse splits UTF-16 text into sections and key/value pairs,
 * and ReadIniFile loads a file of a given byte size into a document. The record readers then turn
 * a parsed document into Prerequisite and GeneralOptions values. Each test builds a document from
 * literal text or from a file in a temporary folder and checks lookups, the sections() list and
 * the record fields. Together they pin down trimming, exact-case names, duplicate sections and the
 * rejection of incomplete records.
 */
#include "rampart/Ini.h"

#include <gtest/gtest.h>

#include "rampart/Config.h"
#include "rampart/tests/RampartRun.h"
#include "testing/support/TestSupport.h"

namespace rampart {
namespace {

using suite_testing::TempDir;
using suite_testing::writeFile;

Text get(const IniDocument &d, const char16_t *section, const char16_t *key) {
  Text v = u"<none>";
  d.GetValue(section, key, v);
  return v;
}

// Parsing rules checked here: lines end only at CR LF and a leading byte-order mark is dropped. A
// line before any section belongs to none, and keys and values lose their outer blanks while a
// section name inside its brackets keeps them. A value runs from the first equals sign to the end
// of the line.
TEST(IniParse, SectionsKeysAndTheEdgesOfTheFormat) {
  IniDocument d;
  d.Parse(u"\uFEFFstray=before any section\r\n"
          u"[GeneralOptions]\r\n"
          u"  Options =  qb  \r\n"
          u"Empty=\r\n"
          u"no equals sign\r\n"
          u"[not closed = 1\r\n"
          u"A=1=2\r\n"
          u"[ Spaced ]\r\n"
          u"K=v\r\n"
          u"\t[Dup]  \r\n"
          u"K=first\r\n"
          u"[Dup]\r\n"
          u"K=second\r\n"
          u"L=only in second\r\n"
          u"[Lone]\nK=lf does not split\r\n");
  EXPECT_EQ(u"qb", get(d, u"GeneralOptions", u"Options"));
  EXPECT_EQ(u"", get(d, u"GeneralOptions", u"Empty"));
  // A line that opens a bracket but never closes it is read as a key line, so the key keeps the
  // bracket.
  EXPECT_EQ(u"1", get(d, u"GeneralOptions", u"[not closed"));
  EXPECT_EQ(u"1=2", get(d, u"GeneralOptions", u"A"));
  EXPECT_EQ(u"<none>", get(d, u"GeneralOptions", u"options"));  // exact names
  EXPECT_EQ(u"v", get(d, u" Spaced ", u"K"));
  EXPECT_EQ(u"<none>", get(d, u"Spaced", u"K"));
  EXPECT_EQ(u"first", get(d, u"Dup", u"K"));
  EXPECT_EQ(u"<none>", get(d, u"Dup", u"L"));  // only the first of two sections is seen
  // no closing bracket: a key line, here of the second [Dup]
  EXPECT_EQ(u"[Lone]\nK", d.sections()[3].values.back().first);
  EXPECT_EQ(u"<none>", get(d, u"Nowhere", u"stray"));
  std::vector<Text> names;
  d.GetSectionNames(names);
  // Both [Dup] sections are listed in file order, although lookups only reach the first; the stray
  // line before any section adds no name.
  EXPECT_EQ((std::vector<Text>{u"GeneralOptions", u" Spaced ", u"Dup", u"Dup"}), names);
}

// ReadIniFile returns 0 for every file that can be read and replaces the document's earlier
// content. Files of zero to two bytes give no sections, a marked UTF-16 LE file gives its one [S]
// section, and plain 8-bit text gives nothing.
TEST(IniRead, FileSizesIncludingFilesShorterThanTheMark) {
  TempDir dir;
  struct Case {
    std::string bytes;
    int result;
    size_t sections;
  } cases[] = {
      {"", 0, 0},          // would underflow "size - 2"
      {"\xFF", 0, 0},
      {"\xFF\xFE", 0, 0},
      {"\xFF\xFE" + testing::utf16le("[S]\r\nK=V\r\n"), 0, 1},
      {"[S]\r\nK=V\r\n", 0, 0},  // not UTF-16: nothing meaningful is found
  };
  for (const Case &c : cases) {
    writeFile(dir.file("x.ini"), c.bytes);
    IniDocument d;
    d.AddValue(u"Old", u"K", u"V");
    EXPECT_EQ(c.result, ReadIniFile(widen(dir.file("x.ini")), d, static_cast<uint32_t>(c.bytes.size())));
    EXPECT_EQ(c.sections, d.sections().size()) << c.bytes.size();
  }
  IniDocument untouched;
  untouched.AddValue(u"Old", u"K", u"V");
  // A missing file returns 2 and keeps the document's earlier section; an empty path returns 0.
  EXPECT_EQ(2, ReadIniFile(widen(dir.file("none.ini")), untouched, 10));
  EXPECT_EQ(1u, untouched.sections().size());
  EXPECT_EQ(0, ReadIniFile(u"", untouched, 10));
  // a size larger than the file: what can be read is parsed
  writeFile(dir.file("y.ini"), "\xFF\xFE" + testing::utf16le("[S]\r\n"));
  // 1000 is past the end of the 12-byte file (2 mark bytes plus 5 UTF-16 characters at 2 bytes
  // each), yet the read still returns 0 with one section.
  EXPECT_EQ(0, ReadIniFile(widen(dir.file("y.ini")), untouched, 1000));
  EXPECT_EQ(1u, untouched.sections().size());
}

// ReadPrerequisiteSections takes the index N of an AppN entry under [PREREQUISITES] and reads the
// section it names. It returns false when the entry is missing or the record is incomplete.
// Searches are read as SearchTypeN/SearchStringN pairs from 1 until a type is missing.
TEST(IniRecords, PrerequisiteSectionsAndTheirRejections) {
  IniDocument d;
  d.Parse(u"[PREREQUISITES]\r\nApp1=A\r\nApp2=B\r\nApp3=C\r\n"
          u"[A]\r\nUrl=u\r\nOpenSite=o\r\nExactSize= -12x\r\nOperator=+1\r\nSearchType1=3\r\nSearchString1=s1\r\n"
          u"SearchType2=abc\r\nSearchString2=s2\r\nRefContent2=M\r\nSearchType4=1\r\nSearchString4=never\r\n"
          u"[B]\r\nSetupFile=b.exe\r\nSearchType1=1\r\n"
          u"[C]\r\nSetupFile=c.exe\r\n");
  Prerequisite a;
  ASSERT_TRUE(ReadPrerequisiteSections(d, 1, a));
  EXPECT_EQ(u"A", a.name);
  EXPECT_EQ(PrereqKind::OpenSite, a.kind);  // OpenSite wins over Url
  EXPECT_EQ(u"o", a.location);
  // " -12x" is read as -12: leading blanks are skipped and reading stops at the first non-digit.
  // "+1" gives 1.
  EXPECT_EQ(-12, a.exactSize);
  EXPECT_EQ(1, a.op);
  ASSERT_EQ(2u, a.searches.size());  // SearchType3 missing ends the searches
  // "abc" has no digits and gives type 0, yet it still counts as a present type, so search 2 is
  // kept with its RefContent.
  EXPECT_EQ(0, a.searches[1].type);
  EXPECT_EQ(u"M", a.searches[1].refContent);
  Prerequisite b;
  EXPECT_FALSE(ReadPrerequisiteSections(d, 2, b));  // a search type without its string
  Prerequisite none;
  // There is no App4 entry, so there is nothing to read.
  EXPECT_FALSE(ReadPrerequisiteSections(d, 4, none));

  GeneralOptions g;
  IniDocument o;
  o.Parse(u"[GeneralOptions]\r\nKeepFiles=complete\r\nPackJars=TRUE\r\nExtUIStub=x\r\n"
          u"ExtractionFolder=\\tmp\\x. \\y\r\n");
  ASSERT_TRUE(ReadGeneralOptions(o, g));
  EXPECT_EQ(KeepFiles::Complete, g.keepFiles);
  // Both "TRUE" and "x" turn their flags on.
  EXPECT_TRUE(g.packJars);
  EXPECT_TRUE(g.extUIStub);
  // ExtractionFolder is normalized: the component "x. " loses its trailing dot and blank, and a
  // closing backslash is added.
  EXPECT_EQ(u"\\tmp\\x\\y\\", g.extractionFolder);
  o.Parse(u"[GeneralOptions]\r\nKeepFiles=Complete\r\n");
  GeneralOptions g2;
  ReadGeneralOptions(o, g2);
  EXPECT_EQ(KeepFiles::None, g2.keepFiles);  // exact, case-sensitive
}

}  // namespace
}  // namespace rampart
