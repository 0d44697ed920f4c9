// Memory handles and pointers, and the memory manager's stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/support/DebugCapture.h"
#include "fundo/MemoryManager.h"
#include "fundo/Services.h"

namespace {

TEST(MemoryHandles, NewResizeDispose) {
  struct Case {
    uint32_t size, resized;
  };
  const Case cases[] = {{0, 16}, {16, 0}, {1000, 1100}, {5000, 10}, {2u << 20, 3u << 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    UHandle h = DSNewHandle(c.size);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(DSGetHandleSize(h), c.size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(*h) % 8, 0u);
    std::memset(*h, 0x5A, c.size);
    EXPECT_EQ(DSSetHandleSize(h, c.resized), 0);
    EXPECT_EQ(DSGetHandleSize(h), c.resized);
    // The contents up to the smaller size survive.
    uint32_t kept = std::min(c.size, c.resized);
    for (uint32_t i = 0; i < kept; i += 97) ASSERT_EQ((*h)[i], 0x5A) << i;
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}

TEST(MemoryHandles, ClearedAndMadeOnDemand) {
  UHandle h = DSNewHClr(64);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ((*h)[i], 0);
  DSDisposeHandle(h);

  UHandle made = nullptr;
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(&made, 12), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(DSGetHandleSize(made), 12u);
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(&made, 40), 0);
  EXPECT_EQ(DSGetHandleSize(made), 40u);
  EXPECT_EQ(DSSetHandleSizeOrNewHandle(nullptr, 4), 1);
  DSDisposeHandle(made);
}

TEST(MemoryHandles, DisposingSomethingElseAnswers3AndReports) {
  DebugCapture capture;
  EXPECT_EQ(DSDisposeHandle(nullptr), 0);
  UHandle h = DSNewHandle(32);
  // A pointer into the middle of the data is not a handle.
  EXPECT_EQ(DSDisposeHandle(reinterpret_cast<UHandle>(*h + 8)), 3);
  EXPECT_EQ(DSDisposeHandle(h), 0);
  EXPECT_EQ(DSDisposeHandle(h), 3);  // already disposed
  EXPECT_EQ(capture.Texts(2),
            (std::vector<std::string>{"Memory error 3 in DSDisposeHandle", "Memory error 3 in DSDisposeHandle"}));
}

TEST(MemoryHandlesDeathTest, SizeOfSomethingElseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uint8_t *notAHandle[1] = {nullptr};
  EXPECT_EXIT(DSGetHandleSize(notAHandle), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(DSSetHandleSize(notAHandle, 4), ::testing::ExitedWithCode(1), "");
}

TEST(MemoryPointers, NewAndDispose) {
  UPtr p = DSNewPtr(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(DSDisposePtr(p), 0);
  UPtr z = DSNewPClr(33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(DSDisposePtr(z), 0);
  EXPECT_EQ(DSDisposePtr(nullptr), 1);
  UPtr empty = DSNewPtr(0);
  EXPECT_NE(empty, nullptr);
  DSDisposePtr(empty);
}

TEST(MemoryManager, StopReportsAndRecoversLeakedHandles) {
  IServiceObject *memory = MemoryManagerService();
  EXPECT_STREQ(memory->Name(), "MemoryManager");
  ASSERT_EQ(memory->Start(), 0);
  UHandle leaked = DSNewHandle(16);
  ASSERT_NE(leaked, nullptr);
  DebugCapture capture;
  EXPECT_EQ(memory->Stop(), 0);
  std::vector<std::string> report = capture.Texts(0);
  ASSERT_EQ(report.size(), 2u);
  const std::string head = "handle 0x", tail = ", size 16 still allocated.";
  ASSERT_GT(report[0].size(), head.size() + tail.size() + 7) << report[0];
  EXPECT_EQ(report[0].substr(0, head.size()), head);
  EXPECT_EQ(report[0].substr(report[0].size() - tail.size()), tail);
  std::string digits = report[0].substr(head.size(), report[0].size() - head.size() - tail.size());
  EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << report[0];
  EXPECT_EQ(report[1], "Recovered 1 Handles for 16 bytes.");
}

TEST(MemoryManager, StopWithNothingLeftStillSaysSo) {
  IServiceObject *memory = MemoryManagerService();
  ASSERT_EQ(memory->Start(), 0);
  DebugCapture capture;
  EXPECT_EQ(memory->Stop(), 0);
  EXPECT_EQ(capture.Texts(0), std::vector<std::string>{"Recovered 0 Handles for 0 bytes."});
}

}  // namespace
