#include "oslayer/taskmem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace taskmem = oslayer::taskmem;

namespace {

// Turns the failure seam off however the test ends.
class OsTaskMem : public ::testing::Test {
 protected:
  void TearDown() override { taskmem::failAfter(0, 0); }
};

TEST_F(OsTaskMem, ZeroSizedBlocksAreDistinctAndFreeable) {
  void *a = taskmem::allocate(0);
  void *b = taskmem::allocate(0);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  taskmem::release(a);
  taskmem::release(b);
  taskmem::release(nullptr);
}

TEST_F(OsTaskMem, ReallocateKeepsTheContentsAndSizeZeroFrees) {
  auto *p = static_cast<char *>(taskmem::reallocate(nullptr, 6));  // null behaves as allocate
  ASSERT_NE(nullptr, p);
  std::memcpy(p, "kelp!", 6);
  auto *q = static_cast<char *>(taskmem::reallocate(p, 64 * 1024));
  ASSERT_NE(nullptr, q);
  EXPECT_STREQ("kelp!", q);
  EXPECT_EQ(nullptr, taskmem::reallocate(q, 0));  // freed: LeakSanitizer would see it otherwise
}

TEST_F(OsTaskMem, InjectedFailuresSkipThenFailThenStop) {
  taskmem::failAfter(1, 2);
  void *first = taskmem::allocate(8);
  ASSERT_NE(nullptr, first);  // skipped
  EXPECT_EQ(nullptr, taskmem::allocate(8));
  // A failed resize leaves the old block valid and unchanged.
  std::memcpy(first, "abcdefg", 8);
  EXPECT_EQ(nullptr, taskmem::reallocate(first, 4096));
  EXPECT_STREQ("abcdefg", static_cast<char *>(first));
  void *after = taskmem::allocate(8);  // the two failures are used up
  EXPECT_NE(nullptr, after);
  taskmem::release(after);
  taskmem::release(first);
}

TEST_F(OsTaskMem, ZeroSizesNeitherFailNorUseUpInjectedFailures) {
  taskmem::failAfter(1, 1);
  void *empty = taskmem::allocate(0);
  EXPECT_NE(nullptr, empty);
  taskmem::release(empty);
  void *block = taskmem::allocate(8);  // the one skipped
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(nullptr, taskmem::reallocate(block, 0));  // frees, never "fails"
  EXPECT_EQ(nullptr, taskmem::allocate(1));           // the one failure is still due
  void *later = taskmem::allocate(1);
  EXPECT_NE(nullptr, later);
  taskmem::release(later);
}

}  // namespace
