// rampart/BasicUiDialog.cpp - the basic-UI dialog over the layer's window view.
#include "rampart/BasicUiDialog.h"

#include <chrono>
#include <thread>

#include "oslayer/ui.h"
#include "rampart/ProgressWindow.h"

namespace rampart {

BasicUiDialog::BasicUiDialog(ChainController &controller, Text caption)
    : controller_(controller), caption_(std::move(caption)) {}

// Polls every 10 ms until EndDialog has marked the dialog ended, normally through Finish on the
// worker, or until Cancel is pressed. The window closes before the join, so the worker may still
// be finishing its current step while the dialog is already gone.
int BasicUiDialog::DoModal() {
  oslayer::ui::windowTitle(kBasicUiDialog, narrow(caption_));
  oslayer::ui::windowText(kBasicUiDialog, kBasicUiText, narrow(LoadText(220)));
  // The worker captures this, and the join below keeps the dialog alive until RunSequence has
  // returned.
  std::thread worker([this] { controller_.RunSequence(this); });
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (ended_) break;
    }
    if (oslayer::ui::cancelRequested()) {
      // The Cancel button: the dialog closes at once, the passes stop at
      // their next check.
      cancel_ = true;
      EndDialog(2);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  oslayer::ui::windowClose(kBasicUiDialog);
  worker.join();
  std::lock_guard<std::mutex> g(lock_);
  return result_;
}

// Only the first call sets the result. After a cancel has stored 2, a Finish that arrives later
// from the worker cannot replace it.
void BasicUiDialog::EndDialog(int result) {
  std::lock_guard<std::mutex> g(lock_);
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

void BasicUiDialog::SetRange(uint32_t total, uint32_t) {
  std::lock_guard<std::mutex> g(lock_);
  total_ = total;
  position_ = 0;
  oslayer::ui::windowProgress(kBasicUiDialog, 0, total_);
}

void BasicUiDialog::SetText(TextView text) {
  std::lock_guard<std::mutex> g(lock_);
  if (ended_) return;
  oslayer::ui::windowText(kBasicUiDialog, kBasicUiText, narrow(text));
  // Each SetText call is one step against the total from SetRange. For example, SetRange(4)
  // followed by three SetText calls shows a position of 3 of 4.
  ++position_;
  oslayer::ui::windowProgress(kBasicUiDialog, position_, total_);
}

void BasicUiDialog::Finish(int32_t kind, uint32_t) {
  // Only kind 0 ends the dialog, and RunSequence sends it after its install pass. When a reboot is
  // required, nothing is re-evaluated and the result stays 2.
  if (kind != 0) return;
  int result = 2;
  if (!controller_.RebootRequired()) {
    controller_.Reevaluate();
    result = controller_.CheckMandatory() ? 1 : 7;
  }
  EndDialog(result);
}

}  // namespace rampart
