/*
 * Tests the command-line runner and its helpers. GuardMode turns any escaping exception into one
 * log line and a status. ExecuteFunctions picks a mode from the /mode argument and otherwise runs
 * the download. The helpers mask secrets, parse instance keys, build binfile target paths, ranges
 * and block sizes, write through a .part file, and read upload sources into memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/tools/BinFile.h"
#include "plugins/Zelt5/tools/InstanceKey.h"
#include "plugins/Zelt5/tools/Zelt5utils.h"
#include "plugins/Zelt5/tools/internal/Modes.h"
#include "plugins/Zelt5/tools/internal/Upload.h"
#include "qor/args/MainArg.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;
using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

// Converts between UTF-16 and 8-bit strings one code unit at a time, which is enough for the ASCII
// texts compared here.
std::string N(const std::u16string &s) { return std::string(s.begin(), s.end()); }
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Each exception family has its own status from -1002 to -1006 and one log line that names its
// type. Standard exceptions and non-exception throws share -1006.
TEST(Dispatcher, EveryEscapingExceptionBecomesOneLineAndItsStatus) {
  struct Row {
    std::function<void()> raise;
    int status;
    const char16_t *start;
  };
  const Row rows[] = {
      {[] { throw ods::AoException(ods::AO_NOT_FOUND, ods::ERROR, 3, "no such thing"); }, -1002,
       u"\"AoException\":{\"errorCode\":"},
      {[] { throw CORBA::MARSHAL(7, CORBA::COMPLETED_MAYBE); }, -1003,
       u"\"CORBA::SystemException\":{\"minor\":7,\"complete\":2}"},
      {[] { throw CORBA::ORB::InvalidName(); }, -1004, u"\"CORBA::Exception\":{\"name\":InvalidName,\"_rep_id\":"},
      {[] { throw omniORB::fatalException("f.cc", 12, "broken"); }, -1005,
       u"\"omniORB::fatalException\":{\"file\":f.cc,\"line\":12,\"errmsg\":broken}"},
      {[] { throw std::runtime_error("x"); }, -1006, u"failed with unhandled exception"},
      {[] { throw 5; }, -1006, u"failed with unhandled exception"},
  };
  for (const Row &row : rows) {
    zelt5_test::CapturedLog log;
    EXPECT_EQ(Zelt5utils::GuardMode(log.log(), [&]() -> int {
                row.raise();
                return 0;
              }),
              row.status);
    ASSERT_EQ(log.lines.size(), 1u) << row.status;
    EXPECT_NE(log.lines[0].find(row.start), std::u16string::npos) << N(log.lines[0]);
  }
  zelt5_test::CapturedLog log;
  // A value returned without an exception passes through unchanged, even a negative one, and
  // nothing is logged.
  EXPECT_EQ(Zelt5utils::GuardMode(log.log(), [] { return static_cast<int>(0x80004005u); }),
            static_cast<int>(0x80004005u));
  EXPECT_TRUE(log.lines.empty());
}

TEST(Dispatcher, ModeNamesAreExactAndAnUnknownOneWritesNothing) {
  // Mode names must match exactly, with their case. "BinFile", "binfile2" and a quoted name with a
  // trailing blank are all unknown, giving -383 and no log line.
  for (const char16_t *line : {u"/mode BinFile", u"/mode valueMatrix", u"/mode binfile2", u"/mode \"binfile \""}) {
    zelt5_test::CapturedLog log;
    qor::util::str::MainArg args(u"odsfetch.exe", nullptr, line);
    EXPECT_EQ(Zelt5utils::ExecuteFunctions(log.log(), args, nullptr), -383) << N(line);
    EXPECT_TRUE(log.lines.empty()) << N(line);
  }
  // Without /mode, with /mode last, or with /Mode, the download runs: it
  // stops at the missing instance key before touching the session.
  for (const char16_t *line : {u"", u"/mode", u"/Mode valuematrix"}) {
    zelt5_test::CapturedLog log;
    qor::util::str::MainArg args(u"odsfetch.exe", nullptr, line);
    EXPECT_EQ(Zelt5utils::ExecuteFunctions(log.log(), args, nullptr), -20) << N(line);
    EXPECT_TRUE(log.LastEndsWith(u"no instkey given")) << N(line);
  }
}

TEST(Dispatcher, PlainEntryShowsTheCommandLineWithoutCredentials) {
  // With this log setting the entry writes the command line before running it.
  zelt5_test::CapturedLog log(0x7);
  EXPECT_EQ(ExecuteFunctions(log.log(), u"/auth \"USER=me,PASSWORD=s3cret\" /mode nothing", nullptr), -383);
  ASSERT_EQ(log.lines.size(), 1u);
  // The /auth value keeps its quotes, and each of its 23 characters becomes a star.
  EXPECT_TRUE(log.LastEndsWith(u"Execute utils '/auth \"***********************\" /mode nothing'"))
      << N(log.lines[0]);
  zelt5_test::CapturedLog empty(0x7);
  // An empty command line is still logged, and the download then stops at -20.
  EXPECT_EQ(ExecuteFunctions(empty.log(), u"", nullptr), -20);
  EXPECT_TRUE(empty.lines.at(0).find(u"Execute utils ''") != std::u16string::npos);
}

// The value after a lower-case /auth becomes one star per character, keeping its quotes. A
// PASSWORD= item in either case is masked up to the next comma. /Auth and a bare /auth are left as
// they are.
TEST(CommandLineMask, HidesTheAuthTokenAndPasswordItems) {
  struct Row {
    const char16_t *line, *shown;
  };
  const Row rows[] = {
      {u"/auth secret /mode x", u"/auth ****** /mode x"},
      {u"/sessionurl a /auth \"a b\"", u"/sessionurl a /auth \"***\""},
      {u"/x USER=u,PASSWORD=pw,HOST=h", u"/x USER=u,PASSWORD=**,HOST=h"},
      {u"/x password=pw", u"/x password=**"},
      {u"/auth", u"/auth"},
      {u"/Auth visible", u"/Auth visible"},
  };
  for (const Row &row : rows) EXPECT_EQ(N(Zelt5::MaskCommandLineSecrets(row.line)), N(row.shown));
}

// ParseInstanceKey splits the text into an entity token and an instance id. A token starting with
// a digit or '-' is an id read from its leading digits ("12abc" gives 12, "0x10" gives 0). A
// single number above 32 bits is split, so 4294967297 = 1 * 2^32 + 1 gives high 1 and low 1, while
// two numbers are high and low. Entity fields are not checked when the status is non-zero.
TEST(InstanceKeyText, TokensAndIds) {
  struct Row {
    const char16_t *value;
    int status;
    const char *entity;
    bool isId;
    int64_t entityId;
    int32_t high, low;
  };
  const Row rows[] = {
      {u"MeaResult 1234", 0, "MeaResult", false, 0, 0, 1234},
      {u"15 1234", 0, "15", true, 15, 0, 1234},
      {u"15 0 1234", 0, "15", true, 15, 0, 1234},
      {u"Name 4294967297", 0, "Name", false, 0, 1, 1},
      {u"Name 1 2", 0, "Name", false, 0, 1, 2},
      {u"12abc 7", 0, "12abc", true, 12, 0, 7},
      {u"0x10 7", 0, "0x10", true, 0, 0, 7},
      {u"-5 7", 0, "-5", true, -5, 0, 7},
      {u"  \tName\n 9", 0, "Name", false, 0, 0, 9},
      {u"/[", -22, "/[", false, 0, 0, 0},
      {u" \t ", -21, "", false, 0, 0, 0},
  };
  for (const Row &row : rows) {
    Zelt5utils::InstanceKeyParts parts;
    EXPECT_EQ(Zelt5utils::ParseInstanceKey(row.value, parts), row.status) << N(row.value);
    if (row.status != 0) continue;
    EXPECT_EQ(parts.entity, row.entity) << N(row.value);
    EXPECT_EQ(parts.entityIsId, row.isId) << N(row.value);
    if (row.isId) {
      EXPECT_EQ(parts.entityId, row.entityId) << N(row.value);
    }
    EXPECT_EQ(parts.instanceHigh, row.high) << N(row.value);
    EXPECT_EQ(parts.instanceLow, row.low) << N(row.value);
  }
}

// With the flag set, the index goes before the file name's last extension, and a dot in a folder
// name is ignored. An @@INDEX@@ placeholder is replaced even without the flag, and in
// "@@INDEX@@/@@INDEX@@" only the first placeholder is.
TEST(BinfileTargets, PathsRangesAndBlockSizes) {
  struct PathRow {
    const char16_t *path;
    int32_t index;
    bool flag;
    const char16_t *result;
  };
  const PathRow paths[] = {
      {u"/out/data.bin", 2, true, u"/out/data2.bin"},   {u"/out/part@@INDEX@@.bin", 2, true, u"/out/part2.bin"},
      {u"/out/data.bin", 0, false, u"/out/data.bin"},   {u"/out.d/data", 1, true, u"/out.d/data1"},
      {u"/out/data", 1, true, u"/out/data1"},           {u"C:\\o.d\\data", 3, true, u"C:\\o.d\\data3"},           {u"@@INDEX@@/@@INDEX@@", 0, false, u"0/@@INDEX@@"},
      {u"/out/x.bin", -1, true, u"/out/x-1.bin"},
  };
  for (const PathRow &row : paths) {
    EXPECT_EQ(N(Zelt5utils::BuildTargetPath(row.path, row.index, row.flag)), N(row.result)) << N(row.path);
  }
  struct RangeRow {
    const char16_t *text;
    uint32_t start, end;
  };
  // "a-b" gives the lower number as start and the higher plus one as end, so both "2-5" and "5-2"
  // give [2,6). A single number n gives [n,n+1). Empty text or " - " leaves the earlier 10 and 20
  // in place.
  const RangeRow ranges[] = {
      {u"2-5", 2, 6}, {u"5-2", 2, 6}, {u"7", 7, 8}, {u"2-2", 2, 3}, {u"2 - 5", 0, 3}, {u"", 10, 20}, {u" - ", 10, 20},
  };
  for (const RangeRow &row : ranges) {
    uint32_t start = 10, end = 20;
    Zelt5utils::ParseAttributeRange(row.text, start, end);
    EXPECT_EQ(start, row.start) << N(row.text);
    EXPECT_EQ(end, row.end) << N(row.text);
  }
  // Without a value the block size is 16777216, which is 2^24. Zero, negative and non-numeric
  // texts fall back to it, as do values above the int32 maximum.
  EXPECT_EQ(Zelt5utils::BlockSizeOption(nullptr), 16777216u);
  EXPECT_EQ(Zelt5utils::BlockSizeOption(u"1000"), 1000u);
  for (const char16_t *refused : {u"0", u"-5", u"abc", u"2147483648", u"4294967296"}) {
    EXPECT_EQ(Zelt5utils::BlockSizeOption(refused), 16777216u) << N(refused);
  }
}

// PartFileWriter writes to the target name plus ".part" and replaces the target only on Commit.
// Destroying the writer without Commit removes the part file. A target in a missing folder gives a
// writer that is not valid and cannot commit.
TEST(PartFile, OnlyCompleteContentReplacesTheTarget) {
  TempDir dir;
  const std::string target = dir.file("t.bin");
  writeFile(target, "old content");
  {
    Zelt5utils::PartFileWriter writer(W(target));
    ASSERT_TRUE(writer.IsValid());
    ASSERT_TRUE(writer.Write("abc", 3));
    EXPECT_EQ(readFile(target), "old content");  // untouched until the rename
    EXPECT_TRUE(writer.Commit());
  }
  EXPECT_EQ(readFile(target), "abc");
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
  {
    // Unwinding without Commit: the part file goes, the target stays as it was.
    Zelt5utils::PartFileWriter writer(W(target));
    ASSERT_TRUE(writer.Write("partial", 7));
  }
  EXPECT_EQ(readFile(target), "abc");
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
  {
    // Nothing appears under a new target's name before the rename.
    const std::string fresh = dir.file("fresh.bin");
    Zelt5utils::PartFileWriter writer(W(fresh));
    ASSERT_TRUE(writer.Write("x", 1));
    EXPECT_FALSE(std::filesystem::exists(fresh));
  }
  Zelt5utils::PartFileWriter missing(W(dir.file("no/such/folder/t.bin")));
  EXPECT_FALSE(missing.IsValid());
  EXPECT_FALSE(missing.Commit());
}

// Renaming onto a non-empty directory fails. Commit then reports false, removes the part file and
// leaves the directory as it was.
TEST(PartFile, ARenameThatFailsIsReportedAndLeavesNoPartFile) {
  TempDir dir;
  const std::string folder = dir.file("taken");
  std::filesystem::create_directories(folder + "/inside");
  Zelt5utils::PartFileWriter writer(W(folder));
  ASSERT_TRUE(writer.IsValid());
  ASSERT_TRUE(writer.Write("abc", 3));
  EXPECT_FALSE(writer.Commit());
  EXPECT_FALSE(std::filesystem::exists(folder + ".part"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
}

// ReadFileToMemory replaces the buffer's contents, so the empty file clears the three bytes put in
// beforehand.
TEST(UploadSource, ReadsWholeFilesAndRefusesMoreThanTwoGiB) {
  TempDir dir;
  zelt5_test::CapturedLog log;
  std::vector<uint8_t> buffer{1, 2, 3};
  writeFile(dir.file("empty"), "");
  EXPECT_TRUE(Zelt5utils::ReadFileToMemory(log.log(), W(dir.file("empty")), buffer));
  EXPECT_TRUE(buffer.empty());
  writeFile(dir.file("some"), "hello");
  EXPECT_TRUE(Zelt5utils::ReadFileToMemory(log.log(), W(dir.file("some")), buffer));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "hello");
  // A sparse file one byte over the limit: refused before any memory is taken.
  std::filesystem::resize_file((writeFile(dir.file("big"), ""), dir.file("big")), 2147483649ull);
  EXPECT_FALSE(Zelt5utils::ReadFileToMemory(log.log(), W(dir.file("big")), buffer));
  EXPECT_TRUE(log.LastEndsWith(W("File is bigger than 2 GB we do not try to load it! '" + dir.file("big") + "'")));
  // A file that cannot be opened fails with its own log line naming the path.
  EXPECT_FALSE(Zelt5utils::ReadFileToMemory(log.log(), W(dir.file("missing")), buffer));
  EXPECT_TRUE(log.LastEndsWith(W("Unable to open file for read! '" + dir.file("missing") + "'")));
}

}  // namespace
