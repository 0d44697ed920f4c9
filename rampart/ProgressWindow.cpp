// rampart/ProgressWindow.cpp - window, strings and messages.
#include "rampart/ProgressWindow.h"

#include <atomic>

#include "oslayer/debugout.h"
#include "oslayer/ui.h"
#include "rampart/ChainLog.h"
#include "rampart/Properties.h"

namespace rampart {
namespace {

// Starts true, so messages are shown until SetUserInterfaceAllowed(false) is called. It is atomic
// so any thread can read or switch it.
std::atomic<bool> gUserInterfaceAllowed{true};

// Formats a "%s" string with one text.
Text formatOne(TextView pattern, TextView value) {
  Text out(pattern);
  size_t at = out.find(u"%s");
  // Only the first "%s" is replaced; a pattern without one comes back unchanged.
  if (at != Text::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

// Each known identifier maps to fixed English text. ShowText passes the empty text of an unknown
// identifier straight to the window.
Text LoadText(uint32_t id) {
  switch (id) {
    case 153: return u"Installing %s";
    case 161: return u"%s Setup";
    case 198: return u"Opening site of %s";
    case 199: return u"Downloading %s";
    case 216:
      return u"You must reboot your computer in order to continue the installation. Press Yes to restart now "
             u"or press No to abort the installation and manually restart later.";
    case 217: return u"Confirmation";
    case 220: return u"Preparing...";
    case 223: return u"Searching for prerequisites...";
    default: return {};
  }
}

bool UserInterfaceAllowed() { return gUserInterfaceAllowed.load(); }
void SetUserInterfaceAllowed(bool allowed) { gUserInterfaceAllowed.store(allowed); }

void ShowMessage(TextView text) {
  Log(text);
  if (UserInterfaceAllowed()) {
    oslayer::ui::messageBox(Text(text), Text(), oslayer::ui::kOk | oslayer::ui::kIconError);
  } else {
    oslayer::dbg::output(narrow(text).c_str());
  }
}

ProgressWindow::~ProgressWindow() { Close(); }

// The product name comes from the program file's version resource when one can be read, and
// otherwise is the path itself. An empty path gives the caption " Setup". Without force, both
// texts are cached after the first call.
Text ProgressWindow::Caption(bool force) {
  if (caption_.empty() || force) {
    if (productName_.empty() || force) {
      productName_ = programPath_;
      Text name;
      if (!programPath_.empty() && GetProductNameOfFile(programPath_, name)) productName_ = name;
    }
    caption_ = formatOne(LoadText(161), productName_);
  }
  return caption_;
}

void ProgressWindow::ShowText(uint32_t stringId, bool showCancel) {
  const Text text = LoadText(stringId);
  // With no user interface nothing is shown, and exists_ keeps its previous value.
  if (!UserInterfaceAllowed()) return;
  showCancel_ = showCancel;
  // Marks the window as existing so that Close and the destructor will close it.
  exists_ = true;
  oslayer::ui::windowTitle(kProgressDialog, narrow(Caption(false)));
  oslayer::ui::windowText(kProgressDialog, kProgressText, narrow(text));
}

void ProgressWindow::Close() {
  // A second call, or a call when nothing was shown, does nothing.
  if (!exists_) return;
  exists_ = false;
  oslayer::ui::windowClose(kProgressDialog);
}

}  // namespace rampart
