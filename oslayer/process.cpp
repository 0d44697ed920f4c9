// oslayer/process.cpp - posix_spawn by absolute path, waits with a time limit.
#include "oslayer/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "oslayer/file.h"
#include "oslayer/module.h"

// The environment a started program inherits when options.environment is null.
extern char **environ;

namespace oslayer::process {
namespace {

// Folds only the ASCII capitals of text's tail, so the suffix must be given in lower case:
// "RUN.BAT" ends with ".bat", but nothing ends with ".BAT".
bool endsWithNoCase(const std::string &text, const char *suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The exit status of a process that ended, as an exit code.
uint32_t exitCodeOf(int status) {
  // Normal exit 3 gives 3, SIGKILL (9) gives 128 + 9 = 137, and any other status gives 1.
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 1;
}

}  // namespace

std::string batchInterpreter() {
#ifdef SUITE_TEST_SEAMS
  if (const char *p = std::getenv("OSLAYER_BATCH_INTERPRETER"); p != nullptr && *p != '\0') return p;
#endif
  return module::programFolder() + "/batchrun";
}

uint32_t start(const std::string &program, const std::vector<std::string> &args,
               const StartOptions &options, Handle *process) {
  if (process != nullptr) *process = kNoProcess;
  std::string native;
  // Refuses a bare or relative name. An empty result reads the string's terminating zero, so it is
  // refused too.
  if (!file::nativePath(program, native) || native[0] != '/') return Error::kFileNotFound;
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Error::kFileNotFound;

  std::vector<std::string> argv;
  std::string executable = native;
  // "/x/a.bat" with args {"q"} and afterOurExit gives argv {interpreter, "--after-parent", pid,
  // "/x/a.bat", "q"}.
  if (endsWithNoCase(native, ".bat")) {
    executable = batchInterpreter();
    argv.push_back(executable);
    if (options.afterOurExit) {
      argv.push_back("--after-parent");
      argv.push_back(std::to_string(::getpid()));
    }
  }
  argv.push_back(native);
  argv.insert(argv.end(), args.begin(), args.end());
  // Checks the file actually spawned: the interpreter for a ".bat", the program itself otherwise.
  if (::access(executable.c_str(), X_OK) != 0) return Error::kAccessDenied;

  std::string folder;
  if (!options.workingFolder.empty()) {
    if (!file::nativePath(options.workingFolder, folder) ||
        ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Error::kDirectoryInvalid;
    }
  }

  std::vector<char *> rawArgs;
  // These pointers point into argv's strings, so argv (and envCopy below) must outlive
  // posix_spawn.
  for (std::string &a : argv) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);
  std::vector<std::string> envCopy;
  std::vector<char *> rawEnv;
  char **envp = environ;
  if (options.environment != nullptr) {
    // Copied so data() yields writable char pointers from a const vector.
    envCopy = *options.environment;
    for (std::string &e : envCopy) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    envp = rawEnv.data();
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = 0;
  // The chdir runs in the child before exec, so our own working folder stays as it is.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (options.hidden) {
    for (int fd = 0; fd <= 2; ++fd) {
      // Standard input is opened read-only and standard output and error write-only.
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, rawArgs.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // ENOENT maps to kFileNotFound; every other spawn error maps to kAccessDenied.
  if (rc != 0) return rc == ENOENT ? Error::kFileNotFound : Error::kAccessDenied;
  if (process != nullptr) {
    *process = pid;
  } else {
    // A caller that wants no handle still gets the child reaped.
    release(pid);
  }
  return Error::kSuccess;
}

uint32_t wait(Handle process, int32_t ms, uint32_t *exitCode) {
  if (process <= 0) return Error::kInvalidParameter;
  // With a negative ms the deadline is never read: waitpid blocks, and the loop repeats only after
  // EINTR.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid answer 0 while the child still runs.
    pid_t r = ::waitpid(process, &status, ms < 0 ? 0 : WNOHANG);
    if (r == process) {
      if (exitCode != nullptr) *exitCode = exitCodeOf(status);
      return Error::kSuccess;
    }
    // Any error but EINTR, such as a pid that is not our child or was already reaped, counts as an
    // invalid handle.
    if (r < 0 && errno != EINTR) return Error::kInvalidParameter;
    if (ms >= 0 && std::chrono::steady_clock::now() >= deadline) return Error::kWaitTimeout;
    // Polls every 5 ms until the deadline.
    if (ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

uint32_t terminate(Handle process) {
  // A failed kill, for example on a pid that no longer exists, is reported as an invalid handle.
  if (process <= 0 || ::kill(process, SIGKILL) != 0) return Error::kInvalidParameter;
  return Error::kSuccess;
}

void release(Handle process) {
  if (process <= 0) return;
  // Reap it in the background so it leaves no zombie while we run on.
  std::thread([process] {
    // The detached thread blocks in waitpid until the child ends, retrying after EINTR.
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace oslayer::process
