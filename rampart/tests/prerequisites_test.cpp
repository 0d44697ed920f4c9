/*
 * Tests PrerequisiteList, which holds the prerequisites read from the configuration. The cases
 * cover how selecting one item spreads along parentPrereq links, how Load and EvaluateAll give
 * each item a state from its kind, and how the download and extraction folders are derived. Later
 * tests check CompareOsVersion against an overridden OS record, and ShowMessage with the user
 * interface on and off. The OS record, LANG and TMPDIR are set before the calls that read them.
 */
#include "rampart/Prerequisites.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "oslayer/osinfo.h"
#include "oslayer/ui.h"
#include "rampart/OsInfo.h"
#include "rampart/ProgressWindow.h"
#include "testing/support/TestSupport.h"

namespace rampart {
namespace {

// Builds a prerequisite with only its name, state and parent name set; every other field keeps its
// default.
Prerequisite item(const char16_t *name, PrereqState state, const char16_t *parent = u"") {
  Prerequisite p;
  p.name = name;
  p.state = state;
  p.parentPrereq = parent;
  return p;
}

// Renders the selected flags in item order, for example "110010" when items 0, 1 and 4 are
// selected.
std::string selection(const PrerequisiteList &list) {
  std::string out;
  for (const Prerequisite &p : list.items) out += p.selected ? '1' : '0';
  return out;
}

// Selecting the parent also selects its children in a Missing, MissingDownload or MissingOpenSite
// state, and their children in turn down to the grandchild. It deselects the Found child and
// leaves the Excluded one alone.
TEST(Selection, CarriedAlongParentLinks) {
  PrerequisiteList list;
  list.items = {item(u"Parent", PrereqState::MissingDownload),
                item(u"MissingChild", PrereqState::Missing, u"Parent"),
                item(u"FoundChild", PrereqState::Found, u"Parent"),
                item(u"ExcludedChild", PrereqState::Excluded, u"Parent"),
                item(u"Grandchild", PrereqState::MissingOpenSite, u"MissingChild"),
                item(u"Orphan", PrereqState::Missing, u"Nobody")};
  list.items[2].selected = true;  // found children are deselected by a selected parent
  list.SetSelected(0, true);
  EXPECT_EQ("110010", selection(list));
  // Deselecting follows the same links, and every flag ends up clear.
  list.SetSelected(0, false);
  EXPECT_EQ("000000", selection(list));
  // selecting a child selects its missing parent, which selects its other missing children
  list.SetSelected(4, true);
  EXPECT_EQ("110010", selection(list));
  list.SetSelected(5, true);  // a parent that is not loaded selects nothing else
  EXPECT_EQ("110011", selection(list));
}

// A selected Missing item whose parent is Found leaves that parent unselected. A and B, each the
// other's parent, select one another once and stop.
TEST(Selection, FoundOrExcludedParentsAreNotSelectedAndCyclesEnd) {
  PrerequisiteList list;
  list.items = {item(u"A", PrereqState::Missing, u"B"), item(u"B", PrereqState::MissingDownload, u"A"),
                item(u"C", PrereqState::Missing, u"D"), item(u"D", PrereqState::Found)};
  list.SetSelected(0, true);
  EXPECT_EQ("1100", selection(list));
  list.SetSelected(2, true);
  EXPECT_EQ("1110", selection(list));
}

TEST(Evaluation, InstallWithoutSearchingAndStatesByKind) {
  // LANG en_US lets S pass its LanguageList of 1033, so S is not excluded.
  oslayer::osinfo::override("major=6;minor=1;platform=2;wow64=0");
  PrerequisiteList list;
  IniDocument doc;
  doc.Parse(u"[PREREQUISITES]\r\nApp1=I\r\nApp2=U\r\nApp3=O\r\nApp4=S\r\n"
            u"[I]\r\nSetupFile=i.exe\r\nOptions=i\r\n"
            u"[U]\r\nUrl=%RAMPART_TEST_HOST%/u.exe\r\nOperator=1\r\n"
            u"[O]\r\nOpenSite=http://h/\r\nOperator=1\r\n"
            u"[S]\r\nSetupFile=s.exe\r\nOperator=1\r\nLanguageList=1033\r\n");
  ::setenv("RAMPART_TEST_HOST", "http://127.0.0.1", 1);
  ::setenv("LANG", "en_US", 1);
  // Load has to come after the setenv calls, because the Url's variable is expanded now rather
  // than at evaluation; the LanguageList also gains a closing semicolon.
  list.Load(doc);
  ASSERT_EQ(4u, list.items.size());
  EXPECT_EQ(u"http://127.0.0.1/u.exe", list.items[1].location);  // Url resolved at load
  EXPECT_EQ(u"1033;", list.items[3].languageList);
  list.EvaluateAll();
  EXPECT_EQ(PrereqState::Missing, list.items[0].state);  // installs without searching at the first evaluation
  // The state follows the kind: Url gives MissingDownload, OpenSite gives MissingOpenSite, and
  // SetupFile gives Missing.
  EXPECT_EQ(PrereqState::MissingDownload, list.items[1].state);
  EXPECT_EQ(PrereqState::MissingOpenSite, list.items[2].state);
  EXPECT_EQ(PrereqState::Missing, list.items[3].state);
  EXPECT_TRUE(list.AnyToInstall());
  list.Evaluate(0, true);
  EXPECT_EQ(PrereqState::Found, list.items[0].state);  // and is taken as found when re-evaluated
  list.items[1].state = PrereqState::Excluded;
  list.Evaluate(1, true);
  EXPECT_EQ(PrereqState::Excluded, list.items[1].state);  // excluded stays excluded
  oslayer::osinfo::resetOverrides();
}

TEST(Folders, DownloadFolderDefaultsUnderTheTemporaryFolder) {
  ::setenv("TMPDIR", "/var/tmp/rt", 1);
  PrerequisiteList list;
  list.general.defaultProdCode = u"{PROD}";
  // DownloadFolder joins TMPDIR, turned to backslashes, with defaultProdCode and a closing
  // backslash: "/var/tmp/rt" and "{PROD}" give "\var\tmp\rt\{PROD}\".
  EXPECT_EQ(u"\\var\\tmp\\rt\\{PROD}\\", list.DownloadFolder());
  ::setenv("TMPDIR", "/elsewhere", 1);
  EXPECT_EQ(u"\\var\\tmp\\rt\\{PROD}\\", list.DownloadFolder());  // computed once
  PrerequisiteList configured;
  configured.general.extractionFolder = u"[TempFolder]x. \\y";
  // [TempFolder] takes the current TMPDIR, the component "x. " loses its trailing dot and blank,
  // and a closing backslash is added.
  EXPECT_EQ(u"\\elsewhere\\x\\y\\", configured.ExtractionFolder());
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace rampart

namespace rampart {
namespace {

// CompareOsVersion returns 1, 0 or -1 as the running system (6.1 SP1 build 7601 here) is above,
// equal to or below the given major, minor, service pack and build.
TEST(OsVersion, ComparedByMajorMinorServicePackAndBuild) {
  oslayer::osinfo::override("major=6;minor=1;spmajor=1;build=7601");
  EXPECT_EQ(1, CompareOsVersion(6, 0, 0, 0));
  EXPECT_EQ(0, CompareOsVersion(6, 1, 1, 7601));
  // Asking for SP2 against SP1 gives -1 even with build 0.
  EXPECT_EQ(-1, CompareOsVersion(6, 1, 2, 0));
  EXPECT_EQ(1, CompareOsVersion(6, 1, 0, 9999));  // the service pack counts before the build
  oslayer::osinfo::resetOverrides();
}

// With the user interface allowed, ShowMessage shows an error box that the oslayer journal
// records. With it disallowed, the text never reaches the journal.
TEST(Messages, ShownInABoxOrSentToTheDebuggerOutput) {
  suite_testing::TempDir dir;
  oslayer::ui::setJournal(dir.file("journal.txt"));
  SetUserInterfaceAllowed(true);
  ShowMessage(u"Setup failed.");
  EXPECT_EQ("messagebox caption=\"Error\" text=\"Setup failed.\" flags=0x00000010 answer=IDOK\n",
            suite_testing::readFile(dir.file("journal.txt")));
  SetUserInterfaceAllowed(false);
  ShowMessage(u"Quietly.");
  EXPECT_EQ(std::string::npos, suite_testing::readFile(dir.file("journal.txt")).find("Quietly"));
  oslayer::ui::setJournal("");
}

}  // namespace
}  // namespace rampart
