/*
 * Exercises starting, waiting for and terminating programs, using small shell scripts written into
 * a temporary folder. start takes an absolute program path, an argument list and StartOptions
 * (working folder, environment list, hidden flag), fills a handle and returns 0 or an Error code.
 * wait takes that handle with a timeout in milliseconds, -1 meaning no limit, and reports the exit
 * code. terminate ends the process behind a handle.
 */
#include "oslayer/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "testing/support/TestSupport.h"

namespace pr = oslayer::process;
using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

namespace {

// Writes a /bin/sh script and marks it executable (0755) so start can run it directly, then
// returns its full path.
std::string script(const TempDir &dir, const std::string &name, const std::string &body) {
  std::string path = dir.file(name);
  writeFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(Process, StartsByAbsolutePathWithArgumentsFolderAndEnvironment) {
  TempDir dir;
  // The script writes out.txt relative to its current folder, so finding the file in dir proves
  // the working folder was applied. "a b" arriving whole as $1 proves arguments are not split on
  // spaces.
  std::string prog = script(dir, "show.sh", "echo \"$1|$2|$PWD|$ONLY\" > out.txt\nexit 7\n");
  std::vector<std::string> env = {"ONLY=yes", "PATH=/usr/bin:/bin"};
  pr::StartOptions options;
  options.workingFolder = dir.path();
  options.environment = &env;
  pr::Handle h = pr::kNoProcess;
  ASSERT_EQ(0u, pr::start(prog, {"a b", "c"}, options, &h));
  uint32_t code = 0;
  ASSERT_EQ(0u, pr::wait(h, -1, &code));
  EXPECT_EQ(7u, code);
  EXPECT_EQ("a b|c|" + dir.path() + "|yes\n", readFile(dir.file("out.txt")));
}

// Program names without a folder are refused even when PATH would find them, and so is a
// drive-letter path. h is preset to 123 to show that a failed start resets it to kNoProcess.
TEST(Process, RefusesRelativeAndMissingProgramsAndBadFolders) {
  TempDir dir;
  std::string prog = script(dir, "ok.sh", "exit 0\n");
  pr::Handle h = 123;
  EXPECT_EQ(pr::Error::kFileNotFound, pr::start("ok.sh", {}, {}, &h));
  EXPECT_EQ(pr::kNoProcess, h);
  EXPECT_EQ(pr::Error::kFileNotFound, pr::start("sh", {}, {}, &h));
  EXPECT_EQ(pr::Error::kFileNotFound, pr::start("c:\\bin\\ok.sh", {}, {}, &h));
  EXPECT_EQ(pr::Error::kFileNotFound, pr::start(dir.file("none"), {}, {}, &h));
  pr::StartOptions options;
  options.workingFolder = dir.file("nofolder");
  EXPECT_EQ(pr::Error::kDirectoryInvalid, pr::start(prog, {}, options, &h));
}

TEST(Process, WaitTimesOutThenGetsTheExitCode) {
  TempDir dir;
  std::string prog = script(dir, "slow.sh", "sleep 0.3\nexit 3\n");
  pr::Handle h = pr::kNoProcess;
  ASSERT_EQ(0u, pr::start(prog, {}, {}, &h));
  uint32_t code = 99;
  // A timed-out wait leaves the exit code untouched, hence the check for the preset 99.
  EXPECT_EQ(pr::Error::kWaitTimeout, pr::wait(h, 10, &code));
  EXPECT_EQ(99u, code);
  EXPECT_EQ(0u, pr::wait(h, 5000, &code));
  EXPECT_EQ(3u, code);
}

TEST(Process, TerminateEndsARunningProgram) {
  TempDir dir;
  // exec replaces the shell with sleep, so the process behind the handle is the one terminate
  // ends.
  std::string prog = script(dir, "hang.sh", "exec sleep 30\n");
  pr::Handle h = pr::kNoProcess;
  ASSERT_EQ(0u, pr::start(prog, {}, {}, &h));
  uint32_t code = 0;
  EXPECT_EQ(pr::Error::kWaitTimeout, pr::wait(h, 10, &code));
  EXPECT_EQ(0u, pr::terminate(h));
  EXPECT_EQ(0u, pr::wait(h, 5000, &code));
  EXPECT_EQ(137u, code);
  EXPECT_EQ(pr::Error::kInvalidParameter, pr::terminate(pr::kNoProcess));
}

// A .bat file runs through the program named by OSLAYER_BATCH_INTERPRETER, here the suite's
// batchrun. The batch retries del until the file is gone, and reading the file afterwards gives
// "".
TEST(Process, BatchFilesRunThroughTheInterpreterInTheirFolder) {
  TempDir dir;
  writeFile(dir.file("victim.txt"), "x");
  // design path texts inside the batch, as the clean-up writes them
  std::string design = dir.path();
  // Turns the temporary folder's '/' separators into '\' so the batch names its files the way the
  // clean-up batches do.
  for (char &c : design) c = c == '/' ? '\\' : c;
  writeFile(dir.file("clean.bat"), "@echo off \r\nATTRIB -r \"" + design + "\\victim.txt\" \r\n:try \r\ndel \"" +
                                       design + "\\victim.txt\" \r\nif exist \"" + design +
                                       "\\victim.txt\" goto try\r\n");
  ::setenv("OSLAYER_BATCH_INTERPRETER", suite_testing::builtProgram("batchrun").c_str(), 1);
  pr::StartOptions options;
  options.workingFolder = dir.path();
  options.hidden = true;
  pr::Handle h = pr::kNoProcess;
  ASSERT_EQ(0u, pr::start(dir.file("clean.bat"), {}, options, &h));
  uint32_t code = 99;
  ASSERT_EQ(0u, pr::wait(h, 10000, &code));
  EXPECT_EQ(0u, code);
  EXPECT_EQ("", readFile(dir.file("victim.txt")));
  ::unsetenv("OSLAYER_BATCH_INTERPRETER");
}

}  // namespace
