// rampart/Launcher.cpp - setups run one at a time, exit codes kept, reboots asked for.
#include "rampart/Launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/process.h"
#include "oslayer/shutdown.h"
#include "oslayer/sync.h"
#include "oslayer/ui.h"
#include "rampart/ChainLog.h"
#include "rampart/ProgressWindow.h"
#include "rampart/Properties.h"

extern char **environ;

namespace rampart {

namespace {

Text WithoutLongPrefix(TextView path) {
  if (startsWith(path, u"\\\\?\\")) return Text(path.substr(4));
  return Text(path);
}

// The interpreter line of a script ("#!/bin/sh -e" -> {"/bin/sh", "-e"}).
std::vector<std::string> Interpreter(const std::string &native) {
  std::ifstream in(native, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line.size() < 3 || line[0] != '#' || line[1] != '!') return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> parts;
  size_t i = 2;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t end = line.find_first_of(" \t", i);
  parts.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
  if (end != std::string::npos) {
    size_t arg = line.find_first_not_of(" \t", end);
    if (arg != std::string::npos) parts.push_back(line.substr(arg));
  }
  if (parts[0].empty() || parts[0][0] != '/') return {};
  return parts;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      current += '"';
      inArg = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

bool ShellExecuteAndWait(TextView file, TextView parameters, uint32_t *exitCode, bool hidden) {
  Text path = WithoutLongPrefix(file);
  std::string native;
  if (!oslayer::file::nativePath(narrow(path), native)) {
    oslayer::lasterror::set(2);
    return false;
  }
  struct stat st{};
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    oslayer::lasterror::set(2);
    return false;
  }
  std::vector<std::string> args = SplitCommandLine(narrow(parameters));
  std::string program = native;
  if (access(native.c_str(), X_OK) != 0) {
    std::vector<std::string> interpreter = Interpreter(native);
    if (interpreter.empty()) {
      oslayer::lasterror::set(193);  // not a program this system can start
      return false;
    }
    program = interpreter[0];
    std::vector<std::string> all(interpreter.begin() + 1, interpreter.end());
    all.push_back(native);
    all.insert(all.end(), args.begin(), args.end());
    args = std::move(all);
  }
  oslayer::process::StartOptions options;
  size_t slash = native.rfind('/');
  options.workingFolder = slash == std::string::npos || slash == 0 ? "/" : native.substr(0, slash);
  options.hidden = hidden;
  std::vector<std::string> environment;
  std::string codeFile;
#ifdef SUITE_TEST_SEAMS
  // A process here ends with an 8-bit status; a setup stand-in of the tests
  // reports a design exit code (3010, 0xC0000005, ...) by writing it to the
  // file this names.
  if (exitCode != nullptr) {
    char name[] = "/tmp/rampart-exitcode-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      close(fd);
      codeFile = name;
      for (char **e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
      environment.push_back("OSLAYER_EXIT_CODE_FILE=" + codeFile);
      options.environment = &environment;
    }
  }
#endif
  oslayer::process::Handle process = oslayer::process::kNoProcess;
  uint32_t rc = oslayer::process::start(program, args, options, &process);
  if (rc != 0) {
    if (!codeFile.empty()) unlink(codeFile.c_str());
    oslayer::lasterror::set(rc);
    return false;
  }
  if (exitCode == nullptr) {
    oslayer::process::release(process);
    return true;
  }
  uint32_t code = 0;
  (void)oslayer::process::wait(process, -1, &code);
  if (!codeFile.empty()) {
    std::ifstream in(codeFile);
    unsigned long long reported = 0;
    if (in >> reported) code = static_cast<uint32_t>(reported);
    unlink(codeFile.c_str());
  }
  *exitCode = code;
  return true;
}

bool LaunchAndWait(Launcher &launcher, size_t j) {
  InstallItem &item = launcher.items[j];
  Log(u"Launching file:" + item.file);
  // The one place a command line's properties are resolved, so a value with
  // '%', '[' or '!' in it is expanded once.
  Text commandLine = ResolveFolderProperty(item.commandLine, false);
  uint32_t exitCode = 0;
  bool started = ShellExecuteAndWait(item.file, commandLine, &exitCode, false);
  if (!started) {
    launcher.lastError = oslayer::lasterror::get();
    if (LoggingOn()) {
      Log(u"Launch failed. Error:" + SystemErrorText(launcher.lastError));
      Log(u"Return code of launched file:" + fromInt(exitCode));
    }
  } else {
    Log(u"Return code of launched file:" + fromInt(exitCode));
  }
  item.returnCode = static_cast<int32_t>(exitCode);
  if (launcher.store != nullptr) launcher.store->WriteInt(narrow(item.returnValueName), static_cast<int32_t>(exitCode));
  if (exitCode == 3010 || (exitCode & 0xC0000000u) == 0xC0000000u) {
    std::this_thread::sleep_for(std::chrono::milliseconds(oslayer::sync::scaledMs(2000)));
  }
  return started;
}

int LaunchPrerequisite(Launcher &launcher, size_t j, bool silent, IChainCallback *callback) {
  if (callback != nullptr) callback->SetText(WithoutLongPrefix(launcher.items[j].file));
  if (!LaunchAndWait(launcher, j)) {
    if (callback != nullptr) callback->ReportError(0, launcher.lastError, nullptr);
    return 1;
  }
  if (callback != nullptr) callback->Step(0);
  const InstallItem &item = launcher.items[j];
  if (item.rebootMode == 2) {
    if (launcher.check == nullptr || !launcher.check->ReevaluateOne(item.index)) return 0;
  } else if (item.rebootMode != 1) {
    return 0;
  }
  Log(u"Rebooting machine...");
  size_t dot = item.file.rfind(u'.');
  bool msiCancelled = dot != Text::npos && equalsNoCase(TextView(item.file).substr(dot), u".msi") &&
                      item.returnCode == 1602;
  if (!msiCancelled) {
    launcher.rebootRequired = true;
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
