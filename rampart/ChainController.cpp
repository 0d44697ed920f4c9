// rampart/ChainController.cpp - the passes of the chain.
#include "rampart/ChainController.h"

#include <unistd.h>

#include <fstream>

#include "oslayer/file.h"
#include "oslayer/net.h"
#include "rampart/ChainLog.h"
#include "rampart/ChainerApp.h"
#include "rampart/Properties.h"

namespace rampart {

namespace {

// Replaces only the first "%s" in the pattern. A pattern without one comes back unchanged, and the
// empty pattern that passes use without a callback gives empty text. For example, "Get %s" with
// "Foo" gives "Get Foo".
Text Format(TextView pattern, TextView value) {
  Text out(pattern);
  size_t at = out.find(u"%s");
  if (at != Text::npos) out.replace(at, 2, value);
  return out;
}

// Gives an empty string when the path cannot be converted. The ofstream in OpenUrlShortcut then
// fails to open, and nothing is written.
std::string Native(TextView design) {
  std::string native;
  return oslayer::file::nativePath(narrow(design), native) ? native : std::string();
}

// A prerequisite is preselected only while work remains for it: either a missing state, or a
// download already on disk that is waiting to run.
bool IsSelectable(PrereqState effective) { return IsMissingState(effective) || effective == PrereqState::Downloaded; }

enum class DownloadCheck { Accepted, WrongSize, WrongDigest };

// Whether a downloaded file is the one the prerequisite names: of its exact
// size when one is set (0: any size), with its MD5 when one is given.
DownloadCheck CheckDownloadedFile(const DownloadedFile &file, uint32_t exactSize, TextView md5,
                                  KnownDigests &known) {
  if (exactSize != 0 && file.Size() != exactSize) return DownloadCheck::WrongSize;
  if (!md5.empty()) {
    std::string digest;
    // A digest that cannot be computed counts as a mismatch, so an unreadable file is rejected the
    // same way as a wrong one.
    if (!file.Md5(digest, known) || !Md5Matches(digest, md5)) return DownloadCheck::WrongDigest;
  }
  return DownloadCheck::Accepted;
}

// Plain HTTP and FTP prove neither the server nor the bytes it sent; only an
// MD5 checks what arrived.
bool TravelsUnauthenticated(TextView url) {
  // Returns false when the URL cannot be parsed, as well as for every scheme other than HTTP and
  // FTP.
  oslayer::net::UrlParts parts;
  return oslayer::net::crackUrl(narrow(url), parts) &&
         (parts.scheme == oslayer::net::kSchemeHttp || parts.scheme == oslayer::net::kSchemeFtp);
}

}  // namespace

// The download queue reaches this through inner_. It consults current_, the callback of the
// running DownloadPass, so a silent run's downloads are never cancelled here.
bool ChainController::DownloadCallback::IsCancelled() {
  if (owner_.current_ == nullptr || !owner_.current_->IsCancelled()) return false;
  Log(u"Download was canceled.");
  return true;
}

bool ChainController::DownloadCallback::IsPaused() {
  return owner_.current_ != nullptr && owner_.current_->IsPaused();
}

// Before any pass, each prerequisite's existing download is checked and the prerequisites with
// work left are preselected. The mandatory count starts from the states the list already holds.
ChainController::ChainController(ChainerApp &app, PrerequisiteList &list, PackageContext &package,
                                 ProgressWindow &progress, InterbootContextStore &store)
    : list_(list), package_(package) {
  // This folder is both the root of every download target and the limit up to which
  // RemoveEmptyFoldersUpTo climbs.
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

// A download-type prerequisite whose file has passed PostDownloadCheck counts as Downloaded. Every
// other state is returned as stored.
PrereqState ChainController::EffectiveState(size_t i) const {
  const Prerequisite &p = list_.items[i];
  return p.state == PrereqState::MissingDownload && p.downloadedOk ? PrereqState::Downloaded : p.state;
}

// A selected prerequisite that is already Found is still acted on by its kind. For example, a
// Found Url prerequisite with downloadedOk false gives MissingDownload, so it is downloaded again.
PrereqState ChainController::ActionState(size_t i) {
  const Prerequisite &p = list_.items[i];
  if (!p.selected) return PrereqState::NotSelected;
  if (p.state != PrereqState::Found) return EffectiveState(i);
  switch (p.kind) {
    case PrereqKind::Url: return p.downloadedOk ? PrereqState::Downloaded : PrereqState::MissingDownload;
    case PrereqKind::OpenSite: return PrereqState::MissingOpenSite;
    case PrereqKind::SetupFile: break;
  }
  return PrereqState::Missing;
}

Text ChainController::Target(size_t i) const {
  const Prerequisite &p = list_.items[i];
  return queue_.TargetPath(p.location, p.folder);
}

// Only download states are checked. A location that FileUrlToPath turns into a path counts as
// present without looking at the disk.
void ChainController::PostDownloadCheck(size_t i) {
  const PrereqState effective = EffectiveState(i);
  if (effective != PrereqState::MissingDownload && effective != PrereqState::Downloaded) return;
  Prerequisite &p = list_.items[i];
  if (!FileUrlToPath(p.location).empty()) {
    p.downloadedOk = true;
    return;
  }
  const DownloadedFile file(Target(i));
  if (!file.Exists()) {
    p.downloadedOk = false;
    return;
  }
  const DownloadCheck check = CheckDownloadedFile(file, static_cast<uint32_t>(p.exactSize), p.md5, queue_.digests);
  // A file already in the download folder is run only when it is the one
  // the MD5 names; a stale one goes, so it is downloaded again (one that
  // cannot be removed is overwritten by that download).
  if (check == DownloadCheck::WrongDigest) (void)unlink(file.NativePath().c_str());
  p.downloadedOk = check == DownloadCheck::Accepted;
}

// Rebuilds the queue from every prerequisite still waiting for its download, then works through
// the queue in list order. A failed download deselects its prerequisite and the pass continues,
// while a rejected file stops the whole pass.
DownloadPassResult ChainController::DownloadPass(IChainCallback *callback) {
  queue_.items.clear();
  queue_.filesToDelete.clear();
  // The queue reports through inner_, which forwards cancel and pause to current_; current_ is set
  // on the next line.
  queue_.callback = callback != nullptr ? &inner_ : nullptr;
  current_ = callback;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const Prerequisite &p = list_.items[i];
    if (EffectiveState(i) == PrereqState::MissingDownload) {
      queue_.AddItem(p.location, static_cast<uint32_t>(p.exactSize), static_cast<int32_t>(i), p.folder);
      queue_.items.back().digest = !p.md5.empty();
    }
  }
  const Text pattern = callback != nullptr ? LoadText(199) : Text();
  for (size_t k = 0; k < queue_.items.size(); ++k) {
    const size_t i = static_cast<size_t>(queue_.items[k].index);
    Prerequisite &p = list_.items[i];
    if (callback != nullptr) {
      if (callback->IsCancelled()) {
        Log(u"Download was canceled.");
        // A cancel still returns kCompleted. RunSequence tests IsCancelled itself after the pass.
        return DownloadPassResult::kCompleted;
      }
      callback->SetText(Format(pattern, p.name));
    }
    Log(u"Starting download of:" + p.name);
    if (queue_.RunItem(k) != DownloadQueue::kItemDownloaded) {
      LogError(u"Download failed. Error:", queue_.lastError);
      list_.SetSelected(i, false);
      continue;
    }
    Log(u"Download completed succesfully.");
    const Text target = queue_.TargetPath(queue_.items[k].url, queue_.items[k].folderSpec);
    const KeepFiles keep = list_.general.keepFiles;
    // Unless keepFiles is Complete or Prereqs, every successful download is queued for deletion.
    if (keep != KeepFiles::Complete && keep != KeepFiles::Prereqs) queue_.filesToDelete.push_back(target);
    const DownloadedFile file(target);
    if (CheckDownloadedFile(file, queue_.items[k].expectedSize, p.md5, queue_.digests) != DownloadCheck::Accepted) {
      // One that cannot be removed stays unaccepted: the next run checks it
      // again before it is used.
      (void)unlink(file.NativePath().c_str());
      RemoveEmptyFoldersUpTo(ParentFolder(target), queue_.folder);
      Log(u"Downloaded file was rejected.(Invalid size or MD5).");
      // The items still queued after this one are not downloaded in this pass.
      return DownloadPassResult::kFileRejected;
    }
    Log(u"Downloaded file was accepted.");
    if (p.md5.empty() && TravelsUnauthenticated(queue_.items[k].url)) {
      // Run all the same: INI files rely on it. The administrator is told.
      Log(u"Warning: the file was neither authenticated nor checked (plain HTTP or FTP, no MD5):" + target);
    }
    // From here on, EffectiveState reports Downloaded, so InstallPass runs this file.
    p.downloadedOk = true;
  }
  return DownloadPassResult::kCompleted;
}

// ActionState also sends selected open-site prerequisites that are already Found to this pass. The
// resume registration happens before the first site opens.
void ChainController::OpenSitesPass(IChainCallback *callback) {
  RegisterResumeAfterReboot(ResumeCommand(), ResumeArguments());
  const Text pattern = callback != nullptr ? LoadText(198) : Text();
  for (size_t i = 0; i < list_.items.size(); ++i) {
    if (ActionState(i) != PrereqState::MissingOpenSite) continue;
    if (callback != nullptr) {
      if (callback->IsCancelled()) return;
      callback->SetText(Format(pattern, list_.items[i].name));
    }
    Log(u"Launching URL:" + list_.items[i].location);
    OpenUrlShortcut(list_.items[i].location);
  }
}

// Writes an [InternetShortcut] file holding the URL under a fresh temp name plus ".url". The shell
// opens it and this method waits, but only when both the open and the flush succeeded.
void ChainController::OpenUrlShortcut(TextView url) {
  const Text temp = TempFileName(TempFolder(), u"URL");
  // When no temp name can be made, the site is skipped without a log entry.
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
  // "b" chooses the basic-UI command line and wins over "q"; "q" alone chooses the no-UI one, and
  // anything else chooses the full one. For example, options "qb" give level 1.
  const int level = contains(options, u"b") ? 1 : contains(options, u"q") ? 0 : 2;
  launcher_.items.clear();
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const Prerequisite &p = list_.items[i];
    InstallItem item;
    // "r" alone gives 1 and "r" with "R" gives 2. "R" without "r" gives 0.
    item.rebootMode = contains(p.options, u"r") ? (contains(p.options, u"R") ? 2 : 1) : 0;
    item.commandLine = level == 2 ? p.commandLine : level == 1 ? p.basicUiCommandLine : p.noUiCommandLine;
    item.name = p.name;
    item.returnValueName = p.retValPropName;
    item.index = static_cast<int32_t>(i);
    const PrereqState action = ActionState(i);
    if (action == PrereqState::Missing) {
      int32_t entry = -1;
      item.file = package_.ResolveSetupPath(p.location, entry);
    } else if (action == PrereqState::Downloaded) {
      Text path = FileUrlToPath(p.location);
      // A file: location runs in place; any other location runs the file downloaded into the
      // target folder.
      item.file = path.empty() ? Target(i) : path;
    } else {
      // Skips prerequisites that are deselected, still waiting for a download (failed or
      // rejected), open-site ones, and any other state.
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
  // Stops at a shutdown, at a cancel, or when LaunchPrerequisite returns 1 or 2. A null callback
  // tells the launcher that the run is silent.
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

// Needs a non-null callback. Each prerequisite to install or open counts one step, and each
// pending download counts two (download and install); SetRange adds one more. For example, one
// Missing plus one MissingDownload gives 3 steps and a range of 4.
int ChainController::RunSequence(IChainCallback *callback) {
  uint32_t steps = 0;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const PrereqState e = EffectiveState(i);
    if (e == PrereqState::Missing || e == PrereqState::MissingOpenSite || e == PrereqState::Downloaded) steps += 1;
    if (e == PrereqState::MissingDownload) steps += 2;
  }
  callback->SetRange(steps + 1, 0);
  callback->Begin(0, steps, nullptr);
  // A rejected file leaves its prerequisite waiting for its download, which
  // the install pass skips; the log says why.
  (void)DownloadPass(callback);
  // After a cancel, Finish is never sent, so a dialog ends through its own cancel handling.
  if (callback->IsCancelled()) return 0;
  OpenSitesPass(callback);
  if (!callback->IsCancelled()) {
    RunInstallItems(callback);
    callback->Finish(0, 0);
  }
  return 0;
}

// Re-evaluates only the prerequisites still selected and not excluded, refreshes their download
// check and reselects them by their new state. reevaluated_ records that this has run.
void ChainController::Reevaluate() {
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const PrereqState a = ActionState(i);
    if (a == PrereqState::NotSelected || a == PrereqState::Excluded) continue;
    list_.Evaluate(i, true);
    PostDownloadCheck(i);
    list_.SetSelected(i, IsSelectable(EffectiveState(i)));
  }
  CountMandatoryMissing();
  reevaluated_ = true;
}

bool ChainController::CheckMandatory() {
  bool allThere = true;
  for (size_t i = 0; i < list_.items.size(); ++i) {
    const Prerequisite &p = list_.items[i];
    // Only prerequisites whose options contain "m" are checked; each missing one is logged, and
    // any of them makes the result false.
    if (!contains(p.options, u"m")) continue;
    const PrereqState a = ActionState(i);
    // A deselected one is missing too when its state still says so: a
    // failed download deselects its prerequisite without installing it.
    const bool missing = a == PrereqState::NotSelected ? IsMissingState(p.state) : a != PrereqState::Found;
    if (!missing) continue;
    Log(u"Mandatory prerequisite is still missing:" + p.name);
    allThere = false;
  }
  return allThere;
}

// Counts mandatory prerequisites whose stored state is a missing one. The count is cached in
// mandatoryMissing_ and also returned.
int ChainController::CountMandatoryMissing() {
  int n = 0;
  for (const Prerequisite &p : list_.items) {
    if (contains(p.options, u"m") && IsMissingState(p.state)) ++n;
  }
  return mandatoryMissing_ = n;
}

// The index is not range-checked, so callers must pass a valid list index. Returns true only when
// the stored state is now Found.
bool ChainController::ReevaluateOne(int32_t index) {
  list_.Evaluate(static_cast<size_t>(index), true);
  PostDownloadCheck(static_cast<size_t>(index));
  return list_.items[static_cast<size_t>(index)].state == PrereqState::Found;
}

// Gives the comma-separated indices of the selected prerequisites. For example, with 0 and 2
// selected it gives "0,2", and it is empty when none are selected.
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
