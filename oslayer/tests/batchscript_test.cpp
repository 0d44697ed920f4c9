/*
 * Tests the batch script reader: single lines parse into an operation with a path and a label, and
 * whole scripts run under Limits that end a goto retry loop which never finishes on its own.
 * Filesystem tests build real folders so a delete or folder removal keeps failing, then check that
 * run reports false, still runs the lines after the loop, and succeeds once the obstacle is gone.
 */
#include "oslayer/tools/batchscript.h"

#include <gtest/gtest.h>

#include <chrono>

#include "oslayer/file.h"
#include "testing/support/TestSupport.h"

namespace bt = oslayer::batch;
using suite_testing::TempDir;
using suite_testing::writeFile;

namespace {

// Path and label are checked only for recognized operations. The cases cover trailing spaces and a
// carriage return, quoted paths, a "| cls" tail after the path, an unclosed quote taking the rest
// of the line, and "if exist" without goto being unrecognized.
TEST(BatchScript, ParsesTheCleanupCommands) {
  struct Case {
    const char *line;
    bt::Op op;
    const char *path;
    const char *label;
  } cases[] = {
      {"@echo off ", bt::Op::kNone, "", ""},
      {":try ", bt::Op::kLabel, "", "try"},
      {"ATTRIB -r \"\\tmp\\a b\" ", bt::Op::kAttribClearReadOnly, "\\tmp\\a b", ""},
      {"attrib +r x", bt::Op::kNone, "", ""},
      {"del \"\\tmp\\x.bat\" | cls", bt::Op::kDelete, "\\tmp\\x.bat", ""},
      {"rd \"\\tmp\\d\" ", bt::Op::kRemoveFolder, "\\tmp\\d", ""},
      {"if exist \"\\tmp\\d\" goto try\r", bt::Op::kIfExistGoto, "\\tmp\\d", "try"},
      {"if exist \"\\tmp\\d\"", bt::Op::kNone, "\\tmp\\d", ""},
      {"GOTO end", bt::Op::kGoto, "", "end"},
      {"del \"unclosed", bt::Op::kDelete, "unclosed", ""},
      {"format c:", bt::Op::kNone, "", ""},
  };
  for (const auto &c : cases) {
    bt::Command cmd = bt::parseLine(c.line);
    EXPECT_EQ(c.op, cmd.op) << c.line;
    if (c.op != bt::Op::kNone) {
      EXPECT_EQ(c.path, cmd.path) << c.line;
      EXPECT_EQ(c.label, cmd.label) << c.line;
    }
  }
}

// The folder keeps a file, so "rd" always fails and "if exist" always jumps back to the label.
TEST(BatchScript, ARetryLoopOnAFolderThatNeverEmptiesEndsAtTheBound) {
  TempDir dir;
  ASSERT_EQ(0u, oslayer::file::createFolder(dir.file("busy")));
  writeFile(dir.file("busy/keep.txt"), "x");
  const std::string busy = oslayer::file::designPath(dir.file("busy"));
  const std::string after = oslayer::file::designPath(dir.file("after.txt"));
  writeFile(dir.file("after.txt"), "");
  auto commands = bt::parse(":try\r\nrd \"" + busy + "\"\r\nif exist \"" + busy + "\" goto try\r\ndel \"" +
                            after + "\"\r\n");
  const auto start = std::chrono::steady_clock::now();
  // false means the loop was cut off at the bound, and the bounded run is expected to take at
  // least 100 ms.
  EXPECT_FALSE(bt::run(commands, bt::Limits{5, 20}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  // the lines after the loop still ran
  EXPECT_EQ(oslayer::file::Attr::kInvalid, oslayer::file::attributes(after));
  // once it can go, the same script ends by itself
  oslayer::file::deleteFile(busy + "\\keep.txt");
  EXPECT_TRUE(bt::run(commands, bt::Limits{5, 20}));
  EXPECT_EQ(oslayer::file::Attr::kInvalid, oslayer::file::attributes(busy));
}

// A folder with the target's name makes "del" fail every time, so even with Limits{3, 1} the loop
// has to end at the bound.
TEST(BatchScript, AFileThatCannotBeDeletedEndsAtTheBoundToo) {
  TempDir dir;
  // a folder where the file is expected: "del" can never remove it
  ASSERT_EQ(0u, oslayer::file::createFolder(dir.file("stuck.exe")));
  const std::string stuck = oslayer::file::designPath(dir.file("stuck.exe"));
  auto commands = bt::parse("@echo off \r\nATTRIB -r \"" + stuck + "\" \r\n:try \r\ndel \"" + stuck +
                            "\" \r\nif exist \"" + stuck + "\" goto try\r\n");
  EXPECT_FALSE(bt::run(commands, bt::Limits{3, 1}));
}

}  // namespace
