// oslayer/process.h - starting programs and waiting for them.
//
// A program is started by its absolute path only (a design or native path
// text; a bare or relative name is refused), through posix_spawn, never
// through a search path. A ".bat" file is run by the suite's batch
// interpreter "batchrun" beside the running program (a test build may name
// another one in OSLAYER_BATCH_INTERPRETER), which understands the few
// commands the suite's clean-up batch files use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/Export.h"

namespace oslayer::process {

namespace Error {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kDirectoryInvalid = 267;
}  // namespace Error

struct StartOptions {
  // Folder the program starts in (path text); empty: ours.
  std::string workingFolder;
  // "NAME=value" entries; null: our environment.
  const std::vector<std::string> *environment = nullptr;
  // No console: standard streams go to /dev/null and the program runs in a
  // session of its own, so it outlives us unnoticed.
  bool hidden = false;
  // For a ".bat" file: the interpreter starts its work only once we have
  // ended, the way a batch file that deletes its starter's files would find
  // them locked until then.
  bool afterOurExit = false;
};

using Handle = int;  // a process id
constexpr Handle kNoProcess = -1;

// Starts `program` with `args` (the arguments after the program's name).
OSLAYER_API uint32_t start(const std::string &program, const std::vector<std::string> &args,
                           const StartOptions &options, Handle *process);
// Waits up to ms (< 0: without limit). 0 and *exitCode when it ended,
// kWaitTimeout when it still runs, kInvalidParameter for an unknown handle.
// A program ended by a signal answers 128 + the signal number.
OSLAYER_API uint32_t wait(Handle process, int32_t ms, uint32_t *exitCode);
// Ends a running process at once. The design's exit code cannot be given to
// a killed process here: waiting for it answers 128 + SIGKILL (137).
// kInvalidParameter for an unknown or already reaped process.
OSLAYER_API uint32_t terminate(Handle process);
// Forgets a process that will not be waited for (it is reaped when it ends).
OSLAYER_API void release(Handle process);

// The interpreter a ".bat" file is started with.
OSLAYER_API std::string batchInterpreter();

}  // namespace oslayer::process
