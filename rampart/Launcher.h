// rampart/Launcher.h - running the setups of the install list, and the reboot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rampart/ChainCallback.h"
#include "rampart/InterbootContext.h"
#include "rampart/Text.h"

namespace rampart {

struct InstallItem {
  Text file;
  Text commandLine;
  Text name;
  int32_t rebootMode = 0;  // 0 none, 1 after the setup, 2 after it when the prerequisite is then found
  int32_t returnCode = 0;
  Text returnValueName;  // RetValPropName
  int32_t index = 0;     // in the prerequisite list
};

class RebootCheck {
 public:
  virtual ~RebootCheck() = default;
  // True when the prerequisite is found after its setup ran.
  virtual bool ReevaluateOne(int32_t index) = 0;
};

struct Launcher {
  InterbootContextStore *store = nullptr;
  std::vector<InstallItem> items;
  uint32_t lastError = 0;
  bool rebootRefused = false;
  bool rebootRequired = false;
  RebootCheck *check = nullptr;
};

// Runs item j and waits for it; false when it did not start.
bool LaunchAndWait(Launcher &launcher, size_t j);
// 0 go on, 1 the launch failed, 2 a reboot was asked for (the list stops).
int LaunchPrerequisite(Launcher &launcher, size_t j, bool silent, IChainCallback *callback);
bool RebootMachine();

}  // namespace rampart
