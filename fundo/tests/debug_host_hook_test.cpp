// The host's debug output hook: it sees every message, and while it is
// installed a level-4 report leaves the process running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"

namespace {

// Copies every hook argument into owned values, so the record does not depend on the pointers once
// the call returns.
struct Seen {
  int32_t level;
  std::string file;
  int32_t line;
  uint32_t id;
  std::string text;
};

// context is the vector given to SetDebugOutputHostHook.
void Record(void *context, int32_t level, char const *file, int32_t line, uint32_t id, char const *text) {
  static_cast<std::vector<Seen> *>(context)->push_back({level, file, line, id, text});
}

TEST(DebugHostHook, ReceivesEveryLevelAndKeepsLevelFourFromEndingTheProcess) {
  std::vector<Seen> seen;
  SetDebugOutputHostHook(&Record, &seen);
  FUNDO_DEBUG_REPORT(kDebugLevel0, 0x10u, "quiet");
  // Set to the next line, where the macro records its own site.
  int line = __LINE__ + 1;
  FUNDO_DEBUG_REPORT(kDebugFatal, 0xBEEFu, "fatal but hooked");
  SetDebugOutputHostHook(nullptr, nullptr);
  FUNDO_DEBUG_REPORT(kDebugLevel0, 0x11u, "after removal");
  // The hook sees level 0 and level 4 alike, level 4 returns normally, and nothing reaches the
  // hook after it is removed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].level, 0);
  EXPECT_EQ(seen[0].text, "quiet");
  EXPECT_EQ(seen[1].level, 4);
  EXPECT_EQ(seen[1].id, 0xBEEFu);
  EXPECT_EQ(seen[1].line, line);
  EXPECT_NE(seen[1].file.find("debug_host_hook_test.cpp"), std::string::npos);
  EXPECT_EQ(seen[1].text, "fatal but hooked");
}

TEST(DebugHostHookDeathTest, WithoutAHookLevelFourEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no hook installed, a level-4 report must end the process with code 1.
  EXPECT_EXIT(FUNDO_DEBUG_REPORT(kDebugFatal, 1u, "no hook"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
