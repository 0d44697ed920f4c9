// rampart/ChainerApp.cpp - main flow and clean-up at exit.
#include "rampart/ChainerApp.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "oslayer/file.h"
#include "oslayer/module.h"
#include "oslayer/process.h"
#include "oslayer/sync.h"
#include "rampart/BasicUiDialog.h"
#include "rampart/ChainController.h"
#include "rampart/ChainLog.h"
#include "rampart/Config.h"
#include "rampart/InterbootContext.h"
#include "rampart/Properties.h"

namespace rampart {
namespace {

Text runningProgram() { return widen(oslayer::file::designPath(oslayer::module::programFileName())); }

std::string replaceAll(std::string text, const std::string &target, const std::string &batch) {
  const std::string values[] = {target, target, target, batch, batch};
  std::string out;
  size_t next = 0, pos = 0;
  for (;;) {
    size_t at = text.find("%s", pos);
    if (at == std::string::npos || next == 5) break;
    out += text.substr(pos, at - pos) + values[next++];
    pos = at + 2;
  }
  return out + text.substr(pos);
}

}  // namespace

Text GetExeBaseName() {
  const Text path = runningProgram();
  size_t slash = path.rfind(u'\\');
  Text name = slash == Text::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind(u'.');
  if (dot != Text::npos) name.resize(dot);
  return name;
}

std::string CleanupBatchText(bool folder, const std::string &target, const std::string &batch) {
  static const char kFolder[] =
      "@echo off \r\nATTRIB -r \"%s\" \r\n:try \r\nrd \"%s\" \r\nif exist \"%s\" goto try\r\nATTRIB -r "
      "\"%s\" \r\ndel \"%s\" | cls";
  static const char kFile[] =
      "@echo off \r\nATTRIB -r \"%s\" \r\n:try \r\ndel \"%s\" \r\nif exist \"%s\" goto try\r\nATTRIB -r "
      "\"%s\" \r\ndel \"%s\" | cls";
  return replaceAll(folder ? kFolder : kFile, target, batch);
}

ChainerApp::ChainerApp() = default;

ChainerApp::~ChainerApp() { CleanupAtExit(); }

int ChainerApp::Run() {
  // 1. Paths of the program and its INI file, in design form.
  programPath = runningProgram();
  programFolder = ParentFolder(programPath);
  iniPath = EnsureTrailingBackslash(programFolder) + GetExeBaseName() + u".ini";

  // 2. No INI file: nothing at all happens.
  std::vector<oslayer::file::FindEntry> found;
  if (oslayer::file::find(narrow(iniPath), found) != 0) return exitCode = 0;
  const uint32_t fileSize = DesignSize(found[0].size);

  // 3.-5. The document, the list, clean-up and log settings.
  IniDocument doc;
  // One that cannot be read leaves the document empty and the run goes on,
  // with no prerequisite: exit code 0.
  (void)ReadIniFile(iniPath, doc, fileSize);
  PrerequisiteList list;
  list.Load(doc);
  ReadCleanupLists(doc);
  EnableLogFromConfig(doc);

  // 6. Silent or not.
  silent = list.IsSilent();
  SetUserInterfaceAllowed(!silent);

  // 7. Setup files lie on disk beside the program.
  package.SetArchivePath(programPath);
  package.extractionFolder = list.ExtractionFolder();
  package.modeFlags = 3;
  package.cleanupEnabled = true;
  package.keepMode = 3;

  // 8. The window knows the program before its first text, so every title
  // names the product, or the program's path when it has no product name.
  progress.SetProgramPath(programPath);
  progress.ShowText(220, false);
  progress.Caption(true);

  // 9.
  std::string folder;
  if (oslayer::file::nativePath(narrow(programFolder), folder)) {
    if (::chdir(folder.c_str()) != 0) {
      // the log then lands relative to wherever we are; nothing else depends on it
    }
  }

  // 10.
  if (WaitForInstallerMutex()) return exitCode = 1;

  // 11.
  return exitCode = RunChain(list);
}

bool ChainerApp::WaitForInstallerMutex() {
  uint32_t error = 0;
  std::unique_ptr<oslayer::sync::NamedLock> lock(oslayer::sync::NamedLock::open("Global\\_MSIExecute", &error));
  if (!lock) return error != 2;  // not found: no installation runs
  if (lock->wait(-1) != oslayer::sync::WaitResult::kSignalled) return true;
  lock->release();
  return false;
}

int ChainerApp::RunChain(PrerequisiteList &list) {
  // 1. Exit codes of an earlier run before a reboot live on in this key.
  InterbootContextStore store("InterbootContext");
  bool deleteKey = true;
  int result = 0;
  if (!list.items.empty()) {
    // 3. Evaluate.
    if (silent) {
      list.EvaluateAll();
    } else {
      progress.ShowText(223, false);
      std::thread worker([&list] { list.EvaluateAll(); });
      worker.join();
    }
    // 4.
    if (!list.AnyToInstall()) {
      Log(u"No prerequisite must be installed.");
    } else {
      // 5.
      progress.Close();
      ChainController controller(*this, list, package, progress, store);
      const Text &options = list.general.options;
      if (contains(options, u"q")) {
        // 6. The silent sequence.
        Log(u"Starting installing prerequisites in silent mode.");
        OnSelection(controller.SelectedIndexList());
        // A rejected file leaves its prerequisite waiting for its download:
        // the install pass skips it, and the mandatory check below counts it.
        (void)controller.DownloadPass(nullptr);
        controller.OpenSitesPass(nullptr);
        controller.RunInstallItems(nullptr);
        if (!controller.RebootRequired()) {
          controller.Reevaluate();
          result = controller.CheckMandatory() ? 0 : 1;
        }
      } else if (contains(options, u"b")) {
        // 7. The basic-UI sequence.
        Log(u"Starting installing prerequisites in basic UI mode.");
        BasicUiDialog dialog(controller, progress.Caption(false));
        OnSelection(controller.SelectedIndexList());
        const int answer = dialog.DoModal();
        if (answer == 1) result = 0;
        if (answer == 7) result = 1;
      }
      // 8. The summary.
      const bool required = controller.RebootRequired();
      const bool refused = controller.RebootRefused();
      const bool shuttingDown = controller.shutdown.load();
      if (LoggingOn()) {
        Log(u"After running prerequisites we have:");
        Log(Text(u"  Reboot was required=") + (required ? u"true" : u"false"));
        if (required) {
          Log(Text(u"  Reboot was refused=") + (refused ? u"true" : u"false"));
          if (!refused) Log(Text(u"  Reboot in Progress=") + (shuttingDown ? u"true" : u"false"));
        }
      }
      if ((required && !refused) || shuttingDown) {
        result = -1;
        deleteKey = false;
        rebootPending = true;
      }
    }
  }
  // 9., 10.
  RestoreReturnValues(store, list);
  if (deleteKey) store.DeleteKey();
  return result;
}

void ChainerApp::EnableLogFromConfig(const IniDocument &doc) {
  ChainerSection chainer;
  if (!ReadChainerSection(doc, chainer) || chainer.logFile.empty()) return;
  SetLoggingOn(true);
  ChainLog::Instance().SetPath(chainer.logFile);
}

void ChainerApp::AddBatchEntry(TextView path, bool isFolder) {
  for (const BatchEntry &e : batchEntries) {
    if (e.path == path) return;
  }
  BatchEntry entry;
  entry.isFolder = isFolder;
  // The short form of a path is the name the file system knows it by: the
  // path itself, or for a program "name.exe" its file "name".
  std::string shortPath;
  if (!path.empty()) {
    shortPath = narrow(path);
    if (oslayer::file::attributes(shortPath) == oslayer::file::Attr::kInvalid) {
      const Text folder = ParentFolder(path);
      const std::string name = narrow(path.substr(folder.size() + (folder.size() < path.size() ? 1 : 0)));
      shortPath = narrow(folder) + "\\" + oslayer::module::nativeFileName(name);
      if (folder.empty() || oslayer::file::attributes(shortPath) == oslayer::file::Attr::kInvalid) shortPath.clear();
    }
  }
  if (!shortPath.empty()) {
    entry.path = Text(path);
    entry.shortPath = shortPath;
  }
  batchEntries.push_back(std::move(entry));
}

void ChainerApp::ReadCleanupLists(const IniDocument &doc) {
  ChainerSection chainer;
  if (!ReadChainerSection(doc, chainer)) return;
  batchEntries.clear();
  cleanupRoot = chainer.cleanupFolders;
  for (const Text &token : split(chainer.cleanupFiles, u"\u0001")) {
    if (token.empty() || !PathExists(token)) continue;
    // Only what lies inside the clean-up root is deleted; an empty root
    // leaves the listed paths to their own say.
    if (cleanupRoot.empty() || IsInsideFolder(token, cleanupRoot)) deleteList.push_back(token);
  }
  deleteList.push_back(iniPath);
  AddBatchEntry(programPath, false);
  // The upward walk stays inside a given root: without one it would reach
  // the top of the file system and take every folder that ends up empty.
  if (!IsInsideFolder(programPath, cleanupRoot)) return;
  Text root = cleanupRoot;
  while (!root.empty() && root.back() == u'\\') root.pop_back();
  if (programFolder != root) {
    // The batch interpreter installed beside the program is one of our own
    // files: it goes with the program's folder, or that folder never
    // empties. Its batch runs in an interpreter already started from it,
    // which a deleted file does not stop.
    const Text interpreter = widen(oslayer::file::designPath(oslayer::process::batchInterpreter()));
    if (ParentFolder(interpreter) == programFolder) AddBatchEntry(interpreter, false);
  }
  for (Text folder = programFolder; !folder.empty() && folder != root; folder = ParentFolder(folder)) {
    AddBatchEntry(folder, true);
  }
}

void ChainerApp::CleanupAtExit() {
  for (const Text &path : deleteList) {
    oslayer::file::deleteFile(narrow(path));
    RemoveEmptyFoldersUpTo(ParentFolder(path), cleanupRoot);
  }
  deleteList.clear();
  // A folder that keeps content besides what our own batch files remove
  // never empties, and neither do the folders above it: none of them gets a
  // batch file.
  const auto removedFrom = [this](const Text &folder) {
    uint32_t n = 0;
    for (const BatchEntry &e : batchEntries) {
      if (!e.shortPath.empty() && ParentFolder(e.path) == folder) ++n;
    }
    return n;
  };
  bool keepAncestors = false;
  for (BatchEntry &entry : batchEntries) {
    if (entry.isFolder &&
        (keepAncestors || (IsFolder(entry.path) && CountFolderEntries(entry.path) > removedFrom(entry.path)))) {
      keepAncestors = true;
      entry = BatchEntry{};
    }
    WriteCleanupBatch(entry);
  }
  batchEntries.clear();
}

void ChainerApp::WriteCleanupBatch(const BatchEntry &entry) {
  if (entry.shortPath.empty()) return;
  const Text temp = TempFileName(TempFolder(), u"EXE");
  if (temp.empty()) return;
  const std::string batch = narrow(temp) + ".bat";
  std::string native;
  if (!oslayer::file::nativePath(batch, native)) return;
  {
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << CleanupBatchText(entry.isFolder, entry.shortPath, batch);
  }
  oslayer::process::StartOptions options;
  options.workingFolder = narrow(ParentFolder(entry.path));
  options.hidden = true;
  // Here a running program's file can be deleted: the batch waits for our
  // end, so the folders are not removed while we still write to them.
  options.afterOurExit = true;
  oslayer::process::start(batch, {}, options, nullptr);
}

}  // namespace rampart
