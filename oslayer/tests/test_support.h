// Shared helpers of the stand-in layer's tests: temp folders, child programs,
// and a fixture that points the settings store at a fresh file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oslayer::testing {

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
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
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args (argv[0] is program) in the current environment.
ChildResult runProgram(const std::string &program, const std::vector<std::string> &args);
// Starts program without waiting (output goes where ours goes); waitProgram gives
// its exit code, -1 when it did not exit normally.
int startProgram(const std::string &program, const std::vector<std::string> &args);
int waitProgram(int pid);
// A program built by the project (regtool, ...): SUITE_BIN_DIR, else our own folder.
std::string builtProgram(const std::string &name);

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// Points OSLAYER_REGISTRY at <fresh temp folder>/registry.db with no faults set.
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string storeFile() const { return dir_.file("registry.db"); }

  TempDir dir_;
};

}  // namespace oslayer::testing
