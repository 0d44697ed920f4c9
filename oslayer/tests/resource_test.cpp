/*
 * Checks that records built into the test program with OSLAYER_RESOURCE can be read back by type
 * name and numeric id from the program's own module file, and that a missing, too short or
 * truncated file yields none. Self() gives the running program's path for each lookup.
 */
#include "oslayer/resource.h"

#include <gtest/gtest.h>

#include "oslayer/module.h"
#include "testing/support/TestSupport.h"

OSLAYER_RESOURCE(kTestResourceA, "TEXT", 7, 5, "hello");
// The size 11 counts the NUL inside the bytes, so the CONFIG read must return all 11 bytes and not
// stop at the NUL.
OSLAYER_RESOURCE(kTestResourceB, "CONFIG", 5004, 11, "a\r\nb\0c\r\nd\r\n");

namespace {

std::string Self() { return oslayer::module::fileName(oslayer::module::programModule()); }

TEST(OsResource, RecordsAreReadFromTheModuleFileByTypeAndId) {
  std::string bytes;
  ASSERT_TRUE(oslayer::resource::read(Self(), "TEXT", 7, bytes));
  EXPECT_EQ(bytes, "hello");
  ASSERT_TRUE(oslayer::resource::read(Self(), "CONFIG", 5004, bytes));
  EXPECT_EQ(bytes, std::string("a\r\nb\0c\r\nd\r\n", 11));
  EXPECT_FALSE(oslayer::resource::read(Self(), "TEXT", 8, bytes));
  EXPECT_FALSE(oslayer::resource::read(Self(), "CONFIGX", 5004, bytes));
}

TEST(OsResource, FilesThatAreNoModulesHaveNone) {
  suite_testing::TempDir dir;
  std::string bytes;
  EXPECT_FALSE(oslayer::resource::read(dir.file("missing"), "TEXT", 7, bytes));
  suite_testing::writeFile(dir.file("short"), "\x7f" "ELF");
  EXPECT_FALSE(oslayer::resource::read(dir.file("short"), "TEXT", 7, bytes));
  std::string file = suite_testing::readFile(Self());
  file.resize(file.size() / 2);  // section headers cut off
  suite_testing::writeFile(dir.file("cut"), file);
  EXPECT_FALSE(oslayer::resource::read(dir.file("cut"), "TEXT", 7, bytes));
}

}  // namespace
