// rampart/ChainController.cpp - the passes of the chain.
#include "rampart/ChainController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "oslayer/file.h"
#include "rampart/ChainLog.h"
#include "rampart/ChainerApp.h"
#include "rampart/Properties.h"

namespace rampart {

namespace {

// Item kinds; a setup file is every kind that is neither of the others.
[[maybe_unused]] constexpr int32_t kSetupFile = 0;
constexpr int32_t kUrl = 1;
constexpr int32_t kOpenSite = 2;

Text Format(TextView pattern, TextView value) {
  Text out(pattern);
  size_t at = out.find(u"%s");
  if (at != Text::npos) out.replace(at, 2, value);
  return out;
}

std::string Native(TextView design) {
  std::string native;
  return oslayer::file::nativePath(narrow(design), native) ? native : std::string();
}

// The size as the design compares it (low 32 bits); 0 when it cannot be opened.
uint32_t FileSize32(TextView path) {
  struct stat st{};
  std::string native = Native(path);
  if (native.empty() || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint32_t>(st.st_size);
}

bool FileExists(TextView path) {
  struct stat st{};
  std::string native = Native(path);
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSelectable(int32_t effective) { return effective == 1 || effective == 2 || effective == 3 || effective == 5; }

}  // namespace

bool ChainController::DownloadCallback::IsCancelled() {
  if (owner_.current_ == nullptr || !owner_.current_->IsCancelled()) return false;
  Log(u"Download was canceled.");
  return true;
}

bool ChainController::DownloadCallback::IsPaused() {
  return owner_.current_ != nullptr && owner_.current_->IsPaused();
}

ChainController::ChainController(ChainerApp &app, PrerequisiteList &list, PackageContext &package,
                                 ProgressWindow &progress, InterbootContextStore &store)
    : list_(list), package_(package) {
  queue_.folder = EnsureTrailingBackslash(list_.DownloadFolder());
  queue_.credentials = &ProcessCredentials();
  launcher_.store = &store;
  launcher_.check = this;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    PostDownloadCheck(i);
    list_.SetSelected(i, IsSelectable(EffectiveState(i)));
  }
  CountMandatoryMissing();
}

ChainController::~ChainController() { launcher_.items.clear(); }

int32_t ChainController::EffectiveState(size_t i) const {
  const Prerequisite &p = list_.items[i];
  return p.state == 2 && p.downloadedOk ? 5 : p.state;
}

int32_t ChainController::ActionState(size_t i) {
  const Prerequisite &p = list_.items[i];
  if (!p.selected) return 7;
  if (p.state != 0) return EffectiveState(i);
  switch (p.kind) {
    case kUrl: return p.downloadedOk ? 5 : 2;
    case kOpenSite: return 3;
    default: return 1;
  }
}

Text ChainController::Target(size_t i) const {
  const Prerequisite &p = list_.items[i];
  return queue_.TargetPath(p.location, p.folder);
}

void ChainController::PostDownloadCheck(size_t i) {
  int32_t effective = EffectiveState(i);
  if (effective != 2 && effective != 5) return;
  Prerequisite &p = list_.items[i];
  if (!FileUrlToPath(p.location).empty()) {
    p.downloadedOk = true;
    return;
  }
  const Text target = Target(i);
  bool ok = FileExists(target) &&
            (p.exactSize == 0 || static_cast<uint32_t>(p.exactSize) == FileSize32(target));
  if (ok && !p.md5.empty()) {
    // A file already in the download folder is run only when it is the one
    // the MD5 names; a stale one goes, so it is downloaded again.
    std::string digest;
    if (!ComputeFileMd5(target, digest) || !Md5Matches(digest, p.md5)) {
      unlink(Native(target).c_str());
      ok = false;
    }
  }
  p.downloadedOk = ok;
}

int ChainController::DownloadPass(IChainCallback *callback) {
  queue_.items.clear();
  queue_.filesToDelete.clear();
  queue_.callback = callback != nullptr ? &inner_ : nullptr;
  current_ = callback;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const Prerequisite &p = list_.items[i];
    if (EffectiveState(i) == 2) {
      queue_.AddItem(p.location, static_cast<uint32_t>(p.exactSize), static_cast<int32_t>(i), p.folder);
    }
  }
  const Text pattern = callback != nullptr ? LoadText(199) : Text();
  for (size_t k = 0; k < queue_.items.size(); ++k) {
    const size_t i = static_cast<size_t>(queue_.items[k].index);
    Prerequisite &p = list_.items[i];
    if (callback != nullptr) {
      if (callback->IsCancelled()) {
        Log(u"Download was canceled.");
        return 0;
      }
      callback->SetText(Format(pattern, p.name));
    }
    Log(u"Starting download of:" + p.name);
    if (queue_.RunItem(k) != 0) {
      Log(u"Download failed. Error:" + SystemErrorText(queue_.lastError));
      list_.SetSelected(i, false);
      continue;
    }
    Log(u"Download completed succesfully.");
    const Text target = queue_.TargetPath(queue_.items[k].url, queue_.items[k].folderSpec);
    const int32_t keep = list_.general.keepFiles;
    if (keep != 2 && keep != 5) queue_.filesToDelete.push_back(target);
    bool reject = false;
    if (queue_.items[k].expectedSize != 0 && FileSize32(target) != queue_.items[k].expectedSize) reject = true;
    if (!reject && !p.md5.empty()) {
      std::string digest;
      reject = !ComputeFileMd5(target, digest) || !Md5Matches(digest, p.md5);
    }
    if (reject) {
      unlink(Native(target).c_str());
      RemoveEmptyFoldersUpTo(ParentFolder(target), queue_.folder);
      Log(u"Downloaded file was rejected.(Invalid size or MD5).");
      return 5;
    }
    Log(u"Downloaded file was accepted.");
    p.downloadedOk = true;
  }
  return 0;
}

void ChainController::OpenSitesPass(IChainCallback *callback) {
  RegisterResumeAfterReboot(ResumeCommand(), ResumeArguments());
  const Text pattern = callback != nullptr ? LoadText(198) : Text();
  for (size_t i = 0; i < list_.items.size(); ++i) {
    if (ActionState(i) != 3) continue;
    if (callback != nullptr) {
      if (callback->IsCancelled()) return;
      callback->SetText(Format(pattern, list_.items[i].name));
    }
    Log(u"Launching URL:" + list_.items[i].location);
    OpenUrlShortcut(list_.items[i].location);
  }
}

void ChainController::OpenUrlShortcut(TextView url) {
  const Text temp = TempFileName(TempFolder(), u"URL");
  if (temp.empty()) return;
  const Text path = temp + u".url";
  bool written = false;
  {
    std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
    if (out) {
      out << "[InternetShortcut]\r\nURL=" << narrow(url) << "\r\n";
      written = static_cast<bool>(out.flush());
    }
  }
  // The shell opens it with whatever it associates with web shortcuts; a
  // system without such an association leaves it unopened.
  if (written) ShellExecuteAndWait(path, u"", nullptr, false);
  RemoveEmptyFoldersUpTo(ParentFolder(path), queue_.folder);
}

int ChainController::InstallPass() {
  const Text &options = list_.general.options;
  const int level = contains(options, u"b") ? 1 : contains(options, u"q") ? 0 : 2;
  launcher_.items.clear();
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const Prerequisite &p = list_.items[i];
    InstallItem item;
    item.rebootMode = contains(p.options, u"r") ? (contains(p.options, u"R") ? 2 : 1) : 0;
    item.commandLine = level == 2 ? p.commandLine : level == 1 ? p.basicUiCommandLine : p.noUiCommandLine;
    item.name = p.name;
    item.returnValueName = p.retValPropName;
    item.index = static_cast<int32_t>(i);
    const int32_t action = ActionState(i);
    if (action == 1) {
      int32_t entry = -1;
      item.file = package_.ResolveSetupPath(p.location, entry);
    } else if (action == 5) {
      Text path = FileUrlToPath(p.location);
      item.file = path.empty() ? Target(i) : path;
    } else {
      continue;
    }
    // The command line's properties are resolved once, when the setup starts.
    launcher_.items.push_back(std::move(item));
  }
  RegisterResumeAfterReboot(ResumeCommand(), ResumeArguments());
  return 0;
}

int ChainController::RunInstallItems(IChainCallback *callback) {
  InstallPass();
  const Text pattern = callback != nullptr ? LoadText(153) : Text();
  for (size_t j = 0; j < launcher_.items.size() && !shutdown.load(); ++j) {
    if (callback != nullptr) {
      if (callback->IsCancelled()) break;
      callback->SetText(Format(pattern, launcher_.items[j].name));
    }
    int r = LaunchPrerequisite(launcher_, j, callback == nullptr, callback);
    if (r == 1 || r == 2) break;
  }
  return 0;
}

int ChainController::RunSequence(IChainCallback *callback) {
  uint32_t steps = 0;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    int32_t e = EffectiveState(i);
    if (e == 1 || e == 3 || e == 5) steps += 1;
    if (e == 2) steps += 2;
  }
  callback->SetRange(steps + 1, 0);
  callback->Begin(0, steps, nullptr);
  DownloadPass(callback);
  if (callback->IsCancelled()) return 0;
  OpenSitesPass(callback);
  if (!callback->IsCancelled()) {
    RunInstallItems(callback);
    callback->Finish(0, 0);
  }
  return 0;
}

void ChainController::Reevaluate() {
  for (size_t i = 0; i < list_.items.size(); ++i) {
    int32_t a = ActionState(i);
    if (a == 7 || a == 4) continue;
    list_.Evaluate(i, true);
    PostDownloadCheck(i);
    list_.SetSelected(i, IsSelectable(EffectiveState(i)));
  }
  CountMandatoryMissing();
  reevaluated_ = true;
}

bool ChainController::CheckMandatory() {
  for (size_t i = 0; i < list_.items.size(); ++i) {
    if (!contains(list_.items[i].options, u"m")) continue;
    int32_t a = ActionState(i);
    if (a != 0 && a != 7) return false;
  }
  return true;
}

int ChainController::CountMandatoryMissing() {
  int n = 0;
  for (const Prerequisite &p : list_.items) {
    if (contains(p.options, u"m") && (p.state == 1 || p.state == 2 || p.state == 3)) ++n;
  }
  return mandatoryMissing_ = n;
}

bool ChainController::ReevaluateOne(int32_t index) {
  list_.Evaluate(static_cast<size_t>(index), true);
  PostDownloadCheck(static_cast<size_t>(index));
  return list_.items[static_cast<size_t>(index)].state == 0;
}

Text ChainController::SelectedIndexList() {
  Text out;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    if (!list_.items[i].selected) continue;
    if (!out.empty()) out += u",";
    out += fromInt(static_cast<int64_t>(i));
  }
  return out;
}

}  // namespace rampart
