// The whole runtime started, used, stopped and started again in one process.
#include <gtest/gtest.h>

#include <string>

#include "fundo/Endianizer.h"
#include "fundo/config/ThThread.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/startup/ServiceRegistry.h"
#include "fundo/strings/StringUtils.h"
#include "fundo/threads/ThMutex.h"

namespace {

// Each run brings the whole runtime up and down around the same primitives. That checks each run
// gets working state again, and that a stop clears what the next start rebuilds.
TEST(RuntimeRestart, PrimitivesWorkInEveryRun) {
  const unsigned char in[4] = {0x12, 0x34, 0x56, 0x78};
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(FundoStartServices(), 0);
    ASSERT_EQ(FundoInit(), 0);

    // Get32 reads the bytes big-endian, so 12 34 56 78 become 0x12345678 on any host.
    EXPECT_EQ(BigEndianizer()->Get32(in), 0x12345678u);
    floatExt x = -2.5L, back = 0;
    unsigned char stored[16];
    // Converting an extended float to its 16-byte stored form and back must give exactly the same
    // value.
    BigEndianizer()->ToStoredExt(&x, stored);
    BigEndianizer()->ToNativeExt(stored, &back);
    EXPECT_EQ(back, x);

    // The debug stream pool is active: a message takes a slot, not the heap.
    DebugStreamSlot *slot = CheckOutDebugStreamBuffer();
    EXPECT_NE(slot, nullptr);
    // Clearing busy hands the slot back to the pool. Left set, the slot would stay taken.
    if (slot) slot->busy = 0;

    EXPECT_NE(ThThreadCreateLock(), nullptr);
    ThMutex m = nullptr;
    ASSERT_EQ(ThMutexCreate(&m, "RunMutex"), 0);
    {
      // The guard holds the mutex only for the string round trip and releases it at the brace,
      // before ThMutexDestroy.
      ThMutexGuard guard(&m);
      LStrHandle h = nullptr;
      EXPECT_EQ(StringUtils::ToLStrHandleNoThrow("run " + std::to_string(run), &h), 0);
      std::string text;
      EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(h, &text), 0);
      EXPECT_EQ(text, "run " + std::to_string(run));
      DSDisposeHandle(reinterpret_cast<UHandle>(h));
    }
    EXPECT_EQ(ThMutexDestroy(m), 0);
    EXPECT_TRUE(StringUtils::CaseInsensitiveEquals("MiXed", "mixed"));

    EXPECT_EQ(FundoDeinit(), 0);
    EXPECT_EQ(FundoStopServices(), 0);
    // The thread-creation lock and the debug stream pool exist only while the runtime runs. After
    // the stop both lookups give null.
    EXPECT_EQ(ThThreadCreateLock(), nullptr);
    EXPECT_EQ(CheckOutDebugStreamBuffer(), nullptr);
  }
}

}  // namespace
