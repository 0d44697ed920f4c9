// rampart/Launcher.cpp - setups run one at a time, exit codes kept, reboots asked for.
#include "rampart/Launcher.h"

#include <chrono>
#include <thread>

#include "oslayer/lasterror.h"
#include "oslayer/shutdown.h"
#include "oslayer/sync.h"
#include "oslayer/ui.h"
#include "rampart/ChainLog.h"
#include "rampart/ProgressWindow.h"
#include "rampart/Properties.h"

namespace rampart {

bool LaunchAndWait(Launcher &launcher, size_t j) {
  InstallItem &item = launcher.items[j];
  Log(u"Launching file:" + item.file);
  // The one place a command line's properties are resolved, so a value with
  // '%', '[' or '!' in it is expanded once.
  Text commandLine = ResolveFolderProperty(item.commandLine, false);
  uint32_t exitCode = 0;
  // The error is read right after the call, before logging can change it.
  bool started = ShellExecuteAndWait(item.file, commandLine, &exitCode, false);
  if (!started) {
    launcher.lastError = oslayer::lasterror::get();
    if (LoggingOn()) {
      LogError(u"Launch failed. Error:", launcher.lastError);
      Log(u"Return code of launched file:" + fromInt(exitCode));
    }
  } else {
    Log(u"Return code of launched file:" + fromInt(exitCode));
  }
  // Kept even when the launch failed, with whatever exitCode holds then.
  item.returnCode = static_cast<int32_t>(exitCode);
  // WriteInt never overwrites, so a code stored before a reboot stays; its result is ignored.
  if (launcher.store != nullptr) launcher.store->WriteInt(narrow(item.returnValueName), static_cast<int32_t>(exitCode));
  // These exit codes add a 2000 ms pause, scaled by scaledMs, before returning.
  if (exitCode == 3010 || (exitCode & 0xC0000000u) == 0xC0000000u) {
    std::this_thread::sleep_for(std::chrono::milliseconds(oslayer::sync::scaledMs(2000)));
  }
  return started;
}

int LaunchPrerequisite(Launcher &launcher, size_t j, bool silent, IChainCallback *callback) {
  // The progress text shows the file without its long-path prefix.
  if (callback != nullptr) callback->SetText(RemoveLongPathPrefix(launcher.items[j].file));
  if (!LaunchAndWait(launcher, j)) {
    if (callback != nullptr) callback->ReportError(0, launcher.lastError, nullptr);
    return 1;
  }
  if (callback != nullptr) callback->Step(0);
  const InstallItem &item = launcher.items[j];
  // Mode 2 asks for a reboot only when a check is set and the prerequisite is now found; modes
  // other than 1 and 2 go on.
  if (item.rebootMode == 2) {
    if (launcher.check == nullptr || !launcher.check->ReevaluateOne(item.index)) return 0;
  } else if (item.rebootMode != 1) {
    return 0;
  }
  Log(u"Rebooting machine...");
  size_t dot = item.file.rfind(u'.');
  // The extension from the last dot is compared without case; an .msi with code 1602 asks for no
  // reboot but still returns 2, so the list stops.
  bool msiCancelled = dot != Text::npos && equalsNoCase(TextView(item.file).substr(dot), u".msi") &&
                      item.returnCode == 1602;
  if (!msiCancelled) {
    launcher.rebootRequired = true;
    // A silent run reboots without asking; No records the refusal and skips the reboot, while
    // rebootRequired stays set either way.
    if (!silent && oslayer::ui::messageBox(LoadText(216), LoadText(217),
                                           oslayer::ui::kIconInformation | oslayer::ui::kYesNo) ==
                       oslayer::ui::kIdNo) {
      launcher.rebootRefused = true;
    } else {
      RebootMachine();
    }
  }
  return 2;
}

bool RebootMachine() {
  // EWX_REBOOT | EWX_FORCE for a planned installation (application, installation).
  return oslayer::shutdown::requestReboot(0x80040002u);
}

}  // namespace rampart
