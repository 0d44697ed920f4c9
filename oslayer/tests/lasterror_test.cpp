/*
 * Tests per-thread last-error numbers and the message texts looked up for them.
 */
#include "oslayer/lasterror.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace le = oslayer::lasterror;

namespace {

// A new thread starts at 0, and its set(122) leaves the main thread's 5 untouched.
TEST(OsLastError, EachThreadKeepsItsOwn) {
  le::set(5);
  uint32_t seenThere = 99;
  std::thread other([&] {
    seenThere = le::get();
    le::set(122);
  });
  other.join();
  EXPECT_EQ(0u, seenThere);
  EXPECT_EQ(5u, le::get());
}

TEST(OsLastError, TextsEndLikeTheSystemsAndUnknownNumbersHaveNone) {
  std::string text;
  ASSERT_TRUE(le::text(87, text));
  EXPECT_EQ("The parameter is incorrect.\r\n", text);
  ASSERT_TRUE(le::text(0, text));
  EXPECT_EQ("The operation completed successfully.\r\n", text);
  // For an unknown number, text returns false and does not touch the output.
  text = "untouched";
  EXPECT_FALSE(le::text(4711, text));
  EXPECT_EQ("untouched", text);
}

}  // namespace
