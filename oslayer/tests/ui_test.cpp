/*
 * Checks the scripted message-box and window layer. Each answer comes from a script file when one
 * is set, and the default button of the flags is used once the script gives none. Every box and
 * window event is written as a line to a journal file. The fixture points both at a fresh
 * temporary folder and clears them afterwards.
 */
#include "oslayer/ui.h"

#include <gtest/gtest.h>

#include "testing/support/TestSupport.h"

namespace ui = oslayer::ui;
using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

namespace {

class UiJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::setJournal(dir_.file("journal.txt"));
    ui::setScript("");
  }
  void TearDown() override {
    ui::setJournal("");
    ui::setScript("");
  }
  std::string journal() const { return readFile(dir_.file("journal.txt")); }
  void script(const std::string &text) {
    writeFile(dir_.file("script.txt"), text);
    ui::setScript(dir_.file("script.txt"));
  }
  TempDir dir_;
};

TEST(UiDefaults, DefaultButtonOfEachButtonSet) {
  struct Case {
    uint32_t flags;
    int answer;
  } cases[] = {
      {ui::kOk | ui::kIconError, ui::kIdOk},
      {ui::kOkCancel, ui::kIdOk},
      {ui::kOkCancel | ui::kDefaultButton2, ui::kIdCancel},
      {ui::kYesNo, ui::kIdYes},
      {ui::kYesNo | ui::kDefaultButton2, ui::kIdNo},
      {ui::kYesNoCancel | ui::kDefaultButton3, ui::kIdCancel},
      {ui::kAbortRetryIgnore | ui::kDefaultButton2, ui::kIdRetry},
      {ui::kRetryCancel, ui::kIdRetry},
      {ui::kOk | ui::kDefaultButton3, ui::kIdOk},  // no third button: the first one
  };
  for (const Case &c : cases) {
    // The default is the button that kDefaultButtonN names within the flags' button set: kYesNo |
    // kDefaultButton2 gives kIdNo.
    EXPECT_EQ(c.answer, ui::defaultAnswer(c.flags)) << std::hex << c.flags;
  }
}

TEST_F(UiJournal, ScriptedAnswersInOrderThenTheDefault) {
  // Comment and blank lines are skipped, and "2" is taken as answer number 2, logged as IDCANCEL.
  // The third box gets its default button.
  script("IDNO\n# a comment\n\n2\nbogus\n");
  EXPECT_EQ(ui::kIdNo, ui::messageBox("Load \"x\"?\r\nReally", "Caption", ui::kYesNo | ui::kIconQuestion));
  EXPECT_EQ(ui::kIdCancel, ui::messageBox(u"second", u"", ui::kOkCancel));
  EXPECT_EQ(ui::kIdYes, ui::messageBox("third", "C", ui::kYesNo));
  // Quotes, CR and LF in the text are written as backslash escapes, an empty caption is logged as
  // "Error", and flags print as eight hex digits.
  EXPECT_EQ(
      "messagebox caption=\"Caption\" text=\"Load \\\"x\\\"?\\r\\nReally\" flags=0x00000024 answer=IDNO\n"
      "messagebox caption=\"Error\" text=\"second\" flags=0x00000001 answer=IDCANCEL\n"
      "messagebox caption=\"C\" text=\"third\" flags=0x00000004 answer=IDYES\n",
      journal());
}

TEST_F(UiJournal, WindowEventsAndScriptedCancelAfterTheKthText) {
  script("cancel after text 2\n");
  ui::windowTitle(201, "Setup");
  ui::windowText(201, 1001, "Preparing...");
  EXPECT_FALSE(ui::cancelRequested());
  ui::windowProgress(201, 3, 10);
  ui::windowText(201, 1001, "Searching");
  // cancelRequested turns true only after the second text update.
  EXPECT_TRUE(ui::cancelRequested());
  ui::windowClose(201);
  EXPECT_EQ(
      "window 201 title=\"Setup\"\n"
      "window 201 text 1001=\"Preparing...\"\n"
      "window 201 progress 3/10\n"
      "window 201 text 1001=\"Searching\"\n"
      "window 201 close\n",
      journal());
}

}  // namespace
