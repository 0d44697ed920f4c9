// Starting the token tool. Programs start through the platform layer's
// process facility, by full path only; until that facility is part of the
// build, no program can be started and the tool's start reports failure.
#include "plugins/Zelt5/plugin/Zelt5AuthToken.h"

#ifdef ZELT5_HAVE_PROCESS
#include "oslayer/process.h"
#endif

namespace Zelt5 {

#ifdef ZELT5_HAVE_PROCESS
int64_t RunProcess(const std::string &program, const std::vector<std::string> &args, int32_t timeoutMs) {
  oslayer::process::Handle process = oslayer::process::kNoProcess;
  if (oslayer::process::start(program, args, {}, &process) != oslayer::process::Error::kSuccess) return -1;
  uint32_t exitCode = 0;
  uint32_t rc = oslayer::process::wait(process, timeoutMs, &exitCode);
  if (rc != oslayer::process::Error::kSuccess) {
    oslayer::process::release(process);
    return -1;
  }
  return exitCode;
}
#else
int64_t RunProcess(const std::string &, const std::vector<std::string> &, int32_t) { return -1; }
#endif

}  // namespace Zelt5
