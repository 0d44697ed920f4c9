// rampart/ChainController.h - what the evaluation found, carried out:
// downloads and their checks, web sites, setups with the command line of the
// user-interface level, re-evaluation and the mandatory check.
#pragma once

#include <atomic>
#include <cstdint>

#include "rampart/ChainCallback.h"
#include "rampart/DownloadQueue.h"
#include "rampart/InterbootContext.h"
#include "rampart/Launcher.h"
#include "rampart/PackageContext.h"
#include "rampart/Prerequisites.h"
#include "rampart/ProgressWindow.h"

namespace rampart {

class ChainerApp;

// What a download pass answers.
enum class DownloadPassResult : int {
  kCompleted = 0,
  kFileRejected = 5,  // the remaining downloads were not started
};

class ChainController : public RebootCheck {
 public:
  ChainController(ChainerApp &app, PrerequisiteList &list, PackageContext &package, ProgressWindow &progress,
                  InterbootContextStore &store);
  ~ChainController() override;
  ChainController(const ChainController &) = delete;
  ChainController &operator=(const ChainController &) = delete;

  DownloadPassResult DownloadPass(IChainCallback *callback);
  void OpenSitesPass(IChainCallback *callback);
  int InstallPass();
  int RunInstallItems(IChainCallback *callback);
  int RunSequence(IChainCallback *callback);
  void Reevaluate();
  bool CheckMandatory();
  int CountMandatoryMissing();
  bool ReevaluateOne(int32_t index) override;
  Text SelectedIndexList();

  PrereqState EffectiveState(size_t i) const;
  PrereqState ActionState(size_t i);
  void PostDownloadCheck(size_t i);

  bool RebootRequired() const { return launcher_.rebootRequired; }
  bool RebootRefused() const { return launcher_.rebootRefused; }
  // Set when the session ends: no further setup starts.
  std::atomic<bool> shutdown{false};
  const Launcher &launcher() const { return launcher_; }

 private:
  // The downloader's view of the current user interface.
  class DownloadCallback : public IChainCallback {
   public:
    explicit DownloadCallback(ChainController &owner) : owner_(owner) {}
    void SetRange(uint32_t, uint32_t) override {}
    void Begin(int32_t, uint64_t, const char16_t *) override {}
    void Finish(int32_t, uint32_t) override {}
    void SetText(TextView) override {}
    void Step(uint64_t) override {}
    bool IsCancelled() override;
    bool IsPaused() override;
    int ReportError(int32_t, uint32_t, void *) override { return 0; }

   private:
    ChainController &owner_;
  };

  void OpenUrlShortcut(TextView url);
  Text Target(size_t i) const;

  PrerequisiteList &list_;
  PackageContext &package_;
  DownloadCallback inner_{*this};
  DownloadQueue queue_;
  Launcher launcher_;
  IChainCallback *current_ = nullptr;
  bool reevaluated_ = true;
  int mandatoryMissing_ = 0;
};

}  // namespace rampart
