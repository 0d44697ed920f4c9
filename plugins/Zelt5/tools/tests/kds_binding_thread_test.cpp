#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/tests/KdsFixture.h"

namespace {

using KdsBindingThreads = odsplugtools_test::KdsFixture;

size_t occurrences(const std::string &text, const std::string &word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// Threads take and give back uses over and over: whoever holds a use always
// finds every entry point there, and every load is matched by one unload.
TEST_F(KdsBindingThreads, UsesOnManyThreadsNeverSeeTheLibraryHalfThere) {
  InstallAndPoint();
  ::unsetenv("KDSEX_COUNTER");  // the counter file is not written under contention
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (!qor::kds::AcquireLibrary()) ++failures;
        try {
          qor::kds::IValueContainer *c = qor::kds::CreateContainer();
          c->Release();
        } catch (...) {
          ++failures;
        }
        qor::kds::ReleaseLibrary();
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(qor::kds::UseCount(), 0);
}

TEST_F(KdsBindingThreads, TwoOverlappingUsesLoadOnceAndTheSecondFrees) {
  InstallAndPoint();
  ASSERT_TRUE(qor::kds::Startup());
  std::thread other([] {
    EXPECT_TRUE(qor::kds::Startup());
    qor::kds::Shutdown();
  });
  other.join();
  qor::kds::Shutdown();
  const std::string counter = Counter();
  EXPECT_EQ(occurrences(counter, "load\n") - occurrences(counter, "unload\n"), 1u) << counter;
  EXPECT_EQ(occurrences(counter, "unload\n"), 1u) << counter;
}

}  // namespace
