// The selective-deallocation buffer cache behind selective handle operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "fundo/memory/MemoryManager.h"
#include "fundo/memory/internal/BufferCache.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/memory/internal/MemoryZone.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "fundo/tests/MemoryFixture.h"
#include "testing/support/TestApp.h"
#include "testing/support/TestSupport.h"

namespace {

using namespace fundo_internal;

class BufferCacheTest : public MemoryManagerTest {
 protected:
  BufferCache &Cache() { return *CurrentBufferCache(); }
  // A handle disposed selectively: its block goes to the cache when the size fits.
  uint8_t *CacheBlockOf(uint32_t size) {
    UHandle h = NewHandleEx(size, false, false);
    EXPECT_NE(h, nullptr);
    uint8_t *start = ViewBlock(*h, 0).start;
    EXPECT_EQ(DisposeHandleEx(h, true), 0);
    return start;
  }
};

TEST_F(BufferCacheTest, DefaultsHoldWithoutConfiguration) {
  ASSERT_NE(CurrentBufferCache(), nullptr);
  ReadBufferCacheSettings();  // no configuration manager: every token keeps its default
  EXPECT_EQ(Cache().MaxCount(), 5);
  EXPECT_EQ(Cache().MinBufferSize(), 16384);
  EXPECT_EQ(Cache().CleanUpThreshold(), 31457280);
  EXPECT_FLOAT_EQ(Cache().ResizeFactor(), 1.5f);
}

TEST_F(BufferCacheTest, OnlyBlocksInsideTheWindowAreKept) {
  CacheBlockOf(16000);                // below the minimum buffer size
  CacheBlockOf(31457280);             // at the clean-up threshold
  EXPECT_EQ(Cache().Count(), 0);
  CacheBlockOf(16384);
  EXPECT_EQ(Cache().Count(), 1);
  EXPECT_EQ(Cache().TotalBytes(), 16384u);
  // A plain dispose never feeds the cache.
  DSDisposeHandle(DSNewHandle(20000));
  EXPECT_EQ(Cache().Count(), 1);
}

TEST_F(BufferCacheTest, TheSixthBlockEvictsTheOldest) {
  for (uint32_t size = 20000; size <= 25000; size += 1000) CacheBlockOf(size);
  EXPECT_EQ(Cache().Count(), 5);
  EXPECT_EQ(Cache().TotalBytes(), 21000u + 22000u + 23000u + 24000u + 25000u);
}

TEST_F(BufferCacheTest, TheTotalStaysAtTheThreshold) {
  Cache().SetCleanUpThreshold(100000);
  CacheBlockOf(60000);
  CacheBlockOf(50000);  // 110000 in all: the older block goes
  EXPECT_EQ(Cache().Count(), 1);
  EXPECT_EQ(Cache().TotalBytes(), 50000u);
}

TEST_F(BufferCacheTest, ACachedBlockServesRequestsWithinTheResizeFactor) {
  uint8_t *cached = CacheBlockOf(100000);
  ASSERT_EQ(Cache().Count(), 1);
  // 60000 x 1.5 < 100000: a block of its own.
  UHandle small = NewHandleEx(60000, false, true);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(ViewBlock(*small, 0).start, cached);
  EXPECT_EQ(Cache().Count(), 1);
  // 70000 x 1.5 >= 100000: the cached block, laid out afresh.
  UHandle taken = NewHandleEx(70000, true, true);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(ViewBlock(*taken, 0).start, cached);
  EXPECT_EQ(DSGetHandleSize(taken), 70000u);
  EXPECT_EQ((reinterpret_cast<uintptr_t>(*taken) + 8) % 64, 0u);
  EXPECT_EQ((*taken)[69999], 0);
  EXPECT_EQ(Cache().Count(), 0);
  EXPECT_EQ(Cache().TotalBytes(), 0u);
  DSDisposeHandle(small);
  DSDisposeHandle(taken);
}

TEST_F(BufferCacheTest, AnEqualSizeIsTakenAsItIs) {
  // On a thread of its own: a block the test thread kept from earlier work
  // could be large enough for the resize below to grow where it lies.
  std::thread([this] {
    uint8_t *cached = CacheBlockOf(40000);
    CacheBlockOf(50000);
    UHandle h = NewHandleEx(40000, false, true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ViewBlock(*h, 0).start, cached);
    EXPECT_EQ(Cache().Count(), 1);
    // A selective resize asks the cache too.
    ASSERT_EQ(ResizeHandleEx(h, 45000, false, true), 0);
    EXPECT_EQ(Cache().Count(), 0);
    DSDisposeHandle(h);
  }).join();
}

TEST_F(BufferCacheTest, StopFreesWhatIsCached) {
  CacheBlockOf(30000);
  CacheBlockOf(40000);
  EXPECT_EQ(Cache().Count(), 2);
  // The fixture's stop empties the cache; the leak checker sees nothing left.
}

// The core started and initialised, reading its configuration from an INI
// file of `settings` for the application "tester"; stopped again after.
class CoreStartedWith {
 public:
  explicit CoreStartedWith(std::string const &settings) {
    suite_testing::writeFile(file_, settings);
    MGSetApp(&app_);
    MGSetPresetPrefFile(file_.c_str());
    started_ = FundoStartServices() == 0 && FundoInit() == 0;
  }
  ~CoreStartedWith() {
    EXPECT_EQ(FundoDeinit(), 0);
    EXPECT_EQ(FundoStopServices(), 0);
    MGSetPresetPrefFile(nullptr);
    MGSetApp(nullptr);
  }
  CoreStartedWith(CoreStartedWith const &) = delete;
  CoreStartedWith &operator=(CoreStartedWith const &) = delete;
  bool Started() const { return started_; }

 private:
  suite_testing::TempDir dir_;
  std::string file_ = dir_.file("settings.ini");
  TestApp app_{"tester"};
  bool started_ = false;
};

TEST(BufferCacheSettings, FundoInitReadsTheFourTokens) {
  CoreStartedWith core(
      "[tester]\r\n"
      "SelectiveDeallocation.BufferCache.MaxSize=7\r\n"
      "SelectiveDeallocation.BufferCache.MinBufferSize=1000\r\n"
      "SelectiveDeallocation.BufferCache.CleanUpThreshold=500000\r\n"
      "SelectiveDeallocation.BufferCache.ResizeFactor=1.25\r\n");
  ASSERT_TRUE(core.Started());
  BufferCache *cache = CurrentBufferCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->MaxCount(), 7);
  EXPECT_EQ(cache->MinBufferSize(), 1000);
  EXPECT_EQ(cache->CleanUpThreshold(), 500000);
  EXPECT_FLOAT_EQ(cache->ResizeFactor(), 1.25f);
  EXPECT_TRUE(cache->InWindow(1000));
  EXPECT_FALSE(cache->InWindow(500000));
}

TEST(BufferCacheSettings, TokensMissingFromTheConfigurationKeepTheCacheValues) {
  // Without a running memory manager there is no cache to read into.
  ReadBufferCacheSettings();
  EXPECT_EQ(CurrentBufferCache(), nullptr);

  CoreStartedWith core("[tester]\r\nSelectiveDeallocation.BufferCache.MaxSize=9\r\n");
  ASSERT_TRUE(core.Started());
  BufferCache *cache = CurrentBufferCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->MaxCount(), 9);
  EXPECT_EQ(cache->MinBufferSize(), 16384);
  EXPECT_EQ(cache->CleanUpThreshold(), 31457280);
  EXPECT_FLOAT_EQ(cache->ResizeFactor(), 1.5f);
}

}  // namespace
