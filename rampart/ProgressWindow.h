// rampart/ProgressWindow.h - the modeless "Setup" window and messages.
//
// Shown through the stand-in layer's window view (dialog 201, text control
// 1001). Nothing is shown unless the user interface is allowed.
#pragma once

#include <cstdint>

#include "rampart/Text.h"

namespace rampart {

constexpr int kProgressDialog = 201;
constexpr int kProgressText = 1001;

// The string table of the program (161 "%s Setup", 220, 223, ...); empty
// for an unknown identifier.
Text LoadText(uint32_t id);

bool UserInterfaceAllowed();
void SetUserInterfaceAllowed(bool allowed);

// Logs the text and shows it in an error box, or sends it to the debugger
// output when the user interface is not allowed.
void ShowMessage(TextView text);

class ProgressWindow {
 public:
  ~ProgressWindow();
  void ShowText(uint32_t stringId, bool showCancel);
  Text Caption(bool force);
  void Close();
  void SetProgramPath(TextView path) { programPath_ = Text(path); }
  bool Exists() const { return exists_; }

 private:
  Text programPath_;
  Text caption_;
  Text productName_;
  bool exists_ = false;
  bool showCancel_ = false;
};

}  // namespace rampart
