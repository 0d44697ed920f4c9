// rampart/ChainerApp.h - the application object: the run from start to exit
// code, and the clean-up at exit.
#pragma once

#include <cstdint>
#include <vector>

#include "rampart/Ini.h"
#include "rampart/PackageContext.h"
#include "rampart/Prerequisites.h"
#include "rampart/ProgressWindow.h"

namespace rampart {

struct BatchEntry {
  std::string shortPath;  // ANSI (UTF-8) text; empty: no batch file
  Text path;
  bool needsElevation = false;
  bool isFolder = false;
};

// The two batch texts, formatted with (target, target, target, batch, batch).
std::string CleanupBatchText(bool folder, const std::string &target, const std::string &batch);

class ChainerApp {
 public:
  ChainerApp();
  virtual ~ChainerApp();
  ChainerApp(const ChainerApp &) = delete;
  ChainerApp &operator=(const ChainerApp &) = delete;

  // The comma-separated indices of the selected prerequisites; does nothing.
  virtual void OnSelection(TextView indices) {}

  int Run();
  int RunChain(PrerequisiteList &list);
  // true: stop with exit code 1.
  bool WaitForInstallerMutex();
  void ReadCleanupLists(const IniDocument &doc);
  void EnableLogFromConfig(const IniDocument &doc);
  void CleanupAtExit();
  void AddBatchEntry(TextView path, bool isFolder);
  void WriteCleanupBatch(const BatchEntry &entry);

  int32_t exitCode = 0;
  bool rebootPending = false;
  bool silent = false;
  PackageContext package;
  ProgressWindow progress;
  std::vector<BatchEntry> batchEntries;
  std::vector<Text> deleteList;
  Text programPath;
  Text iniPath;
  Text programFolder;
  Text cleanupRoot;
};

// The running program's file name without folder and without the text from its last '.'.
Text GetExeBaseName();

}  // namespace rampart
