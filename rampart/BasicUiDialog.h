// rampart/BasicUiDialog.h - the chain's progress in basic-UI mode.
//
// Shown through the stand-in layer's window view as dialog 216 (text 1034,
// its progress bar; the taskbar button's progress is the same line of the
// view). The passes run on a worker thread with the dialog as their
// callback; the dialog's own loop watches for a cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "rampart/ChainCallback.h"
#include "rampart/ChainController.h"

namespace rampart {

constexpr int kBasicUiDialog = 216;
constexpr int kBasicUiText = 1034;

class BasicUiDialog : public IChainCallback {
 public:
  BasicUiDialog(ChainController &controller, Text caption);
  // 1 all done, 7 a mandatory prerequisite still missing, 2 cancelled or a
  // reboot is required. Returns once the worker has ended.
  int DoModal();

  void SetRange(uint32_t total, uint32_t) override;
  void Begin(int32_t, uint64_t, const char16_t *) override {}
  void Finish(int32_t kind, uint32_t) override;
  void SetText(TextView text) override;
  void Step(uint64_t) override {}
  bool IsCancelled() override { return cancel_.load(); }
  bool IsPaused() override { return false; }
  int ReportError(int32_t, uint32_t, void *) override { return 0; }

 private:
  void EndDialog(int result);

  ChainController &controller_;
  Text caption_;
  std::atomic<bool> cancel_{false};
  std::mutex lock_;
  bool ended_ = false;
  int result_ = 0;
  uint32_t total_ = 0;
  uint32_t position_ = 0;
};

}  // namespace rampart
