// Two exports at once on two sessions share one load of the storage
// library, and both stores come out complete.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/tests/OnServer.h"

// The stubs the IDL compiler writes make their nil reference on first use
// with an unlocked first check (the ORB's own double-checked pattern); two
// threads narrowing at once is the ORB's business, not the runner's.
extern "C" const char *__tsan_default_suppressions() { return "race:_nil\n"; }

namespace {

namespace ods = org::asam::ods;
using odsplugtools_test::Wide;

size_t Count(const std::string &text, const std::string &word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

using ValueMatrixThreads = odsplugtools_test::OnServer;

TEST_F(ValueMatrixThreads, TwoSessionsExportAtOnceOverOneLoadOfTheLibrary) {
  InstallAndPoint();
  // The row count waits, so both exports hold the library at the same time;
  // long enough for the second thread to reach the library on a loaded
  // machine under ThreadSanitizer.
  ASSERT_TRUE(Start({"--fail", "ValueMatrix::getRowCount=stall:2500"})) << server_->Output();
  ods::AoSession_var sessions[2] = {NewSession(), NewSession()};
  int status[2] = {-1, -1};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      zelt5_test::CapturedLog log;
      status[t] = Run(log,
                      Wide("/mode valuematrix /instkey \"Matrix 1\" /blocksize 3 /targetpath " +
                           files_.file("t" + std::to_string(t) + ".atfx")),
                      sessions[t]);
    });
  }
  for (auto &t : threads) t.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(status[t], 0) << t;
    const std::string store = suite_testing::readFile(files_.file("t" + std::to_string(t) + ".atfx"));
    // Four columns in four blocks each (3, 3, 3, 1 rows), and their units.
    EXPECT_EQ(Count(store, "\nvalues "), 16u) << store;
    EXPECT_EQ(Count(store, "unit_string"), 4u) << store;
    EXPECT_NE(store.find("data=3000009\n"), std::string::npos) << store;
    sessions[t]->close();
  }
  const std::string counter = Counter();
  EXPECT_EQ(Count(counter, "load\n") - Count(counter, "unload\n"), 1u) << counter;
  EXPECT_EQ(Count(counter, "unload\n"), 1u) << counter;
  EXPECT_EQ(qor::kds::UseCount(), 0);
}

}  // namespace
