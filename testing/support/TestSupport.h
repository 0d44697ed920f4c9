// Helpers every component's tests share: temporary folders, files, and
// programs run as child processes.
#pragma once

#include <string>
#include <vector>

namespace suite_testing {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ChildResult {
  int exitCode = -1;  // -1 when the child did not start or did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args (args[0] is the program's name for itself) and waits
// for it, collecting its output. env null: our own environment; otherwise
// exactly the "NAME=value" entries given.
ChildResult runProgram(const std::string &program, const std::vector<std::string> &args,
                       const std::vector<std::string> *env = nullptr);
// Starts program without waiting (output goes where ours goes); waitProgram gives
// its exit code, -1 when it did not exit normally.
int startProgram(const std::string &program, const std::vector<std::string> &args);
int waitProgram(int pid);
// Starts program with its standard output and error appended to outputFile
// (servers a test runs beside it); -1 when it did not start. env as for
// runProgram.
int startProgram(const std::string &program, const std::vector<std::string> &args, const std::string &outputFile,
                 const std::vector<std::string> *env = nullptr);
// Without waiting: true while it runs; once it has ended, false with its
// exit code (128 + the signal when a signal ended it) in *exitCode.
bool programRunning(int pid, int *exitCode);
// Asks a started program to end (SIGTERM) and waits for it: its exit code,
// 128 + the signal when a signal ended it, -1 for no such child.
int stopProgram(int pid);
// A program built by the project (regtool, larkspur, ...): in SUITE_BIN_DIR,
// else beside the running test program.
std::string builtProgram(const std::string &name);

// This process's environment as "NAME=value" entries, to hand on with changes.
std::vector<std::string> environment();

// The whole file; empty when it does not exist or is not a regular file.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

}  // namespace suite_testing
