/*
 * Implements the shared test helpers: a temporary folder that removes itself, whole-file reading
 * and writing, and child processes started through posix_spawn. runProgram points the child's
 * standard output and error at files in a TempDir of its own, waits for the child, then reads both
 * files back before the folder is removed. The startProgram forms return the child's process id,
 * which waitProgram, programRunning and stopProgram reap through waitpid; a pid of zero or less
 * counts as no child there. A child gets either this process's environ or an explicit list of
 * "NAME=value" entries turned into a null-terminated pointer array.
 */
#include "testing/support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "oslayer/module.h"

extern char **environ;

namespace suite_testing {

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the pattern is
  // copied into a writable, null-terminated buffer.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/suite_test_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string &path) {
  std::error_code ec;
  // A missing path, a folder or a failed status query all give the empty string, the same answer
  // as an empty file.
  if (!std::filesystem::is_regular_file(path, ec)) return std::string();
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes) {
  // trunc replaces any earlier content; a failure to open or write is not reported to the caller.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

// The pointers point into the given strings, so the list is usable only while `texts` lives
// unchanged; the closing null ends the array as argv and envp require.
std::vector<char *> pointers(const std::vector<std::string> &texts) {
  std::vector<char *> list;
  for (const auto &t : texts) list.push_back(const_cast<char *>(t.c_str()));
  list.push_back(nullptr);
  return list;
}

}  // namespace

ChildResult runProgram(const std::string &program, const std::vector<std::string> &args,
                       const std::vector<std::string> *env) {
  TempDir dir;
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens descriptors 1 and 2 on these files before the program runs; the files live in
  // `dir`, which goes away when this function returns, after both were read.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> argv = pointers(args);
  std::vector<char *> envp;
  if (env) envp = pointers(*env);
  pid_t pid = -1;
  ChildResult result;
  // posix_spawn does not search PATH, so `program` must be a path to the file.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // When the start fails, exitCode keeps its default -1 and err carries this message in place of
  // any output.
  if (rc != 0) {
    result.err = "cannot start " + program;
    return result;
  }
  result.exitCode = waitProgram(pid);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

int startProgram(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv = pointers(args);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int waitProgram(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  // Retries only when a signal interrupted the wait; any other failure, such as no such child,
  // answers -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal answers -1 here, unlike ExitOf below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
// Shell convention: a child ended by signal 9 gives 128 + 9 = 137.
int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

int startProgram(const std::string &program, const std::vector<std::string> &args, const std::string &outputFile,
                 const std::vector<std::string> *env) {
  std::vector<char *> argv = pointers(args);
  std::vector<char *> envp;
  if (env) envp = pointers(*env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_APPEND lets several runs share one log; adddup2 then points standard error at the same
  // descriptor, so both streams land in it in the order written.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool programRunning(int pid, int *exitCode) {
  if (pid <= 0) {
    *exitCode = -1;
    return false;
  }
  int status = 0;
  pid_t rc = waitpid(pid, &status, WNOHANG);
  // With WNOHANG, 0 means the child still runs. Once it is reaped, a later call for the same pid
  // gets an error from waitpid and reports -1.
  if (rc == 0) return true;
  *exitCode = rc == pid ? ExitOf(status) : -1;
  return false;
}

int stopProgram(int pid) {
  // SIGTERM only asks: a child that ignores it keeps this call waiting.
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitOf(status);
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  // The strings are copied, so the result stays valid if the environment changes later.
  for (char **e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

std::string builtProgram(const std::string &name) {
  const char *bin = std::getenv("SUITE_BIN_DIR");
  // An empty SUITE_BIN_DIR counts as unset.
  return (bin && *bin ? std::string(bin) : oslayer::module::programFolder()) + "/" + name;
}

}  // namespace suite_testing
