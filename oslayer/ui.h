// oslayer/ui.h - message boxes and the progress window.
//
// There is no window system here. For a person, a message box writes its
// caption and text to stderr and answers its default button; a window writes
// its title, texts and a progress bar to stderr.
//
// For tests (compiled with SUITE_TEST_SEAMS): OSLAYER_UI_SCRIPT names a text
// file whose lines answer the message boxes in order ("IDOK", "IDCANCEL",
// "IDABORT", "IDRETRY", "IDIGNORE", "IDYES", "IDNO" or the number), with one
// more kind of line, "cancel after text K": from the K-th window text on,
// cancelRequested() answers true. A box without a scripted answer takes its
// default button. OSLAYER_UI_JOURNAL names a file to which every box (with
// its answer) and every window title, text, progress position and close is
// appended, one UTF-8 line each (formats below). setScript()/setJournal() do
// the same from inside a test process.
//
// Journal lines (texts in double quotes; \\, \", \r, \n escaped):
//   messagebox caption="..." text="..." flags=0x00000010 answer=IDOK
//   window 201 title="..."
//   window 201 text 1001="..."
//   window 201 progress 3/10
//   window 201 close
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

namespace oslayer::ui {

// Button sets (the low four bits of the flags).
constexpr uint32_t kOk = 0x0;
constexpr uint32_t kOkCancel = 0x1;
constexpr uint32_t kAbortRetryIgnore = 0x2;
constexpr uint32_t kYesNoCancel = 0x3;
constexpr uint32_t kYesNo = 0x4;
constexpr uint32_t kRetryCancel = 0x5;
// Icons.
constexpr uint32_t kIconError = 0x10;
constexpr uint32_t kIconQuestion = 0x20;
constexpr uint32_t kIconWarning = 0x30;
constexpr uint32_t kIconInformation = 0x40;
// Modality: the box stops the calling task's windows (there are none here; kept in the journal).
constexpr uint32_t kTaskModal = 0x2000;
// Which button is the default (the first when none is given).
constexpr uint32_t kDefaultButton2 = 0x100;
constexpr uint32_t kDefaultButton3 = 0x200;

// Answers.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Shows a box and answers the button chosen. An empty caption is shown as
// "Error", as the system would. Text and caption are UTF-8.
OSLAYER_API int messageBox(const std::string &text, const std::string &caption, uint32_t flags);
// The same for UTF-16 texts.
OSLAYER_API int messageBox(const std::u16string &text, const std::u16string &caption,
                           uint32_t flags);

// The answer of the default button of a flags word ("IDOK" for kOk, "IDYES"
// for kYesNo, the second button with kDefaultButton2, ...).
OSLAYER_API int defaultAnswer(uint32_t flags);
// "IDOK" ... "IDNO"; "" for a number that is no answer.
OSLAYER_API const char *answerName(int answer);

// The progress window, named by the number of its dialog.
OSLAYER_API void windowTitle(int window, const std::string &title);
OSLAYER_API void windowText(int window, int control, const std::string &text);
OSLAYER_API void windowProgress(int window, uint32_t position, uint32_t range);
OSLAYER_API void windowClose(int window);
// True once the script's "cancel after text K" was reached (never for a person:
// there is no button to press on a console).
OSLAYER_API bool cancelRequested();

// Test seams: an empty path switches the script or journal off; both replace
// what the environment named.
OSLAYER_API void setScript(const std::string &path);
OSLAYER_API void setJournal(const std::string &path);

}  // namespace oslayer::ui
