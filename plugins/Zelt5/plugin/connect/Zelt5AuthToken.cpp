/*
 * Obtains an authentication token by running the tokensmith tool from the folder of the plug-in
 * module. It finds that folder, reserves a private temporary file, runs the tool with -out and the
 * file followed by the tokenized arguments, and reads the token back from the file. The TempFile
 * guard removes the file on every exit, including the throws from Fail, which all carry
 * eFileNotOpen.
 */
#include "plugins/Zelt5/plugin/connect/Zelt5AuthToken.h"

#include <stdlib.h>
#include <unistd.h>

#include "oslayer/module.h"
#include "oslayer/process.h"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5 {
namespace {

constexpr const char *kSource = "Zelt5AuthToken";
constexpr const char *kToolName = "tokensmith";  // "tokensmith.exe" of the design

// Builds the status object with the source, the line and eFileNotOpen, appends the text, and
// throws the status itself.
[[noreturn]] void Fail(int line, const std::u16string &text) {
  DataCache::ToIntMsgDa status;
  status.Set(kSource, line, DataCache::eFileNotOpen);
  status << text.c_str();
  throw status;
}

}  // namespace

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::string GetPluginDirectory(qor::util::file::log::ILog &log) {
  // Asks which loaded module holds this function's own code. That yields the plug-in's path, not
  // the host executable's.
  std::string path = oslayer::module::modulePathOf(reinterpret_cast<const void *>(&GetPluginDirectory));
  if (path.empty()) {
    log.Error(kSource, __LINE__) << u"odsplug.dll not attached to process";
    return {};
  }
  // Keeps everything up to and including the last '/'. For example, /opt/x/libodsplug.so gives
  // /opt/x/. Without any '/', rfind gives npos, npos + 1 wraps to 0, and the result is empty.
  return path.substr(0, path.rfind('/') + 1);
}

std::string FindAuthTokenTool(qor::util::file::log::ILog &log) {
  std::string directory = GetPluginDirectory(log);
  if (directory.empty()) return {};
  std::string path = directory + kToolName;
  if (::access(path.c_str(), F_OK) != 0) {
    log.Error(kSource, __LINE__) << u"tool not found at '" << path.c_str() << u"'";
    return {};
  }
  return path;
}

std::string GetTempDirectory() {
  const char *tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  // The folder is never empty here, because an empty TMPDIR falls back to /tmp, so back() is
  // valid.
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string GetTempFileName(const std::string &prefix) {
  std::string pattern = GetTempDirectory() + prefix + "XXXXXX";
  // mkstemp replaces the XXXXXX in place and creates the file, which reserves the name. Only the
  // name is needed afterwards, so the descriptor is closed.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

int64_t RunProcess(const std::string &program, const std::vector<std::string> &args, int32_t timeoutMs) {
  oslayer::process::Handle process = oslayer::process::kNoProcess;
  if (oslayer::process::start(program, args, {}, &process) != oslayer::process::Error::kSuccess) return -1;
  uint32_t exitCode = 0;
  uint32_t rc = oslayer::process::wait(process, timeoutMs, &exitCode);
  if (rc == oslayer::process::Error::kWaitTimeout) {
    // Too long: it is ended, and the call fails.
    static_cast<void>(oslayer::process::terminate(process));
    // After terminate, the call waits again without a limit, so the ended process is collected
    // before the failure is returned.
    static_cast<void>(oslayer::process::wait(process, -1, &exitCode));
    return -1;
  }
  if (rc != oslayer::process::Error::kSuccess) return -1;
  // The unsigned exit code widens into int64_t and is never negative, so -1 stays distinct from
  // every real exit code.
  return exitCode;
}

std::u16string GetAuthToken(const std::u16string &arguments, qor::util::file::log::ILog &log) {
  std::string tool = FindAuthTokenTool(log);
  if (tool.empty()) Fail(__LINE__, u"Unable to get path to tokensmith.exe!");
  char *real = ::realpath(tool.c_str(), nullptr);
  // A path that cannot be resolved leaves tool empty, and the check below turns that into a
  // failure without starting anything.
  tool = real ? real : "";
  ::free(real);
  TempFile output(GetTempFileName("QRA"));
  // The tool sees "-out", the file, then the configured arguments split at
  // blanks as a command line would be (double quotes keep a span together).
  std::vector<std::string> args = {"-out", output.Path()};
  for (const auto &token : qor::util::str::MainArg::Tokenize(arguments)) args.push_back(ToUtf8Text(token));
  // Only exit code 0 counts as success. A start failure or a timeout gives -1 and is treated the
  // same way.
  if (tool.empty() || RunProcess(tool, args, -1) != 0) {
    // The arguments may hold secrets: the message masks them.
    Fail(__LINE__, u"Create auth token failed! ('\"" + FromUtf8Text(tool) + u"\" -out \"" + FromUtf8Text(output.Path()) +
                       u"\" " + MaskedSecret(arguments) + u"')");
  }
  std::u16string token;
  // The file is read while output still exists. The TempFile destructor deletes it only after the
  // token is returned or the throw leaves.
  if (!ReadTextFile(output.Path(), token)) Fail(__LINE__, u"Unable to read token from file!");
  return token;
}

}  // namespace Zelt5
