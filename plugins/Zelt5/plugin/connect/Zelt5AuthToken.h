// plugins/Zelt5/plugin/connect/Zelt5AuthToken.h - the token of the authentication
// tool "tokensmith", used in place of a stored password.
//
// The tool is started only by full path from the plug-in's own folder,
// with "-out <file>" and the configured arguments; it writes the token as
// the whole content of the file and exits with 0. Its arguments may carry
// secrets, so no log line or status message shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

// Deletes its file when it goes, whatever way the scope is left.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

// Throws DataCache::ToIntMsgDa with code 80 on every failure.
std::u16string GetAuthToken(const std::u16string &arguments, qor::util::file::log::ILog &log);
// The tool's full path in the plug-in's folder, or empty (logged).
std::string FindAuthTokenTool(qor::util::file::log::ILog &log);
// The plug-in module's folder with its trailing '/', or empty (logged).
std::string GetPluginDirectory(qor::util::file::log::ILog &log);
// The temporary-files folder ($TMPDIR, else /tmp) with a trailing '/'.
std::string GetTempDirectory();
// A new, empty, uniquely named file "<prefix>XXXXXX" there (mode 0600), or empty.
std::string GetTempFileName(const std::string &prefix);
// Starts program by full path with args and waits up to timeoutMs (< 0: no
// limit); its exit code, or -1 when it could not start or ran too long.
int64_t RunProcess(const std::string &program, const std::vector<std::string> &args, int32_t timeoutMs);

}  // namespace Zelt5
