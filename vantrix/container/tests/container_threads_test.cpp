// Containers shared between threads: equal descriptors checked in at once
// become one implementation, and the lazily filled caches of a shared
// cluster and function give every reader the same answers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/TestTargets.h"

namespace {

constexpr int kThreads = 8;

template <class F>
void OnEveryThread(F &&body) {
  // The shared numeric descriptors are made on their first use (raced in
  // shared_types_threads_test); here they exist before the threads start.
  for (TDR const *t : {&GetuB(), &GetiW(), &GetiL(), &GetfD()}) ASSERT_FALSE(t->IsNull());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (auto &th : threads) th.join();
}

TDWCluster Sample(int salt) {
  TDWCluster c(nullptr);
  c << GetuB() << GetfD() << TDWArray(GetiW(), {TDDim::kVariable}) << GetiL();
  EXPECT_EQ(c.SetName("threads " + std::to_string(salt)), mgNoErr);
  return c;
}

TEST(ContainerThreads, EqualContainersCheckInToOneImplementation) {
  for (int round = 0; round < 20; ++round) {
    std::vector<TDImp *> got(kThreads);
    OnEveryThread([&](int t) { got[t] = Sample(round).CheckIn().GetImpRaw(); });
    // Each thread's handle is gone, so only the dictionary may still hold
    // the imp; compare the addresses the threads saw while they held it.
    TDR kept = Sample(round).CheckIn();
    for (TDImp *imp : got) EXPECT_EQ(imp, kept.GetImpRaw());
  }
}

TEST(ContainerThreads, SharedCachesAnswerAlike) {
  vantrix_test::DSAlignScope align(4);
  for (int round = 0; round < 20; ++round) {
    TDRCluster shared(Sample(1000 + round).CheckIn().GetImp(), 1);
    TDWFunction fw;
    for (TDR const &e : {GetiL(), GetfD(), GetiL()}) EXPECT_EQ(fw.AppendEltTD(e), mgNoErr);
    for (uint32_t entry : {0u, 0x8000u, 0x8000u}) EXPECT_EQ(fw.AppendPTabElt(entry), mgNoErr);
    TDRFunction fn = fw.CheckIn();
    std::vector<std::vector<int32_t>> seen(kThreads);
    OnEveryThread([&](int t) {
      seen[t] = {static_cast<int32_t>(shared.GetEltOffset(1, nullptr)), static_cast<int32_t>(shared.GetEltOffset(3, nullptr)),
                 shared.GetImpRaw()->DataSizeCore(nullptr), shared.GetImpRaw()->GetAlignment(nullptr),
                 fn.FindDynamicDispatchInputTerminal()};
    });
    for (auto const &s : seen) EXPECT_EQ(s, (std::vector<int32_t>{4, 20, 24, 4, 1}));
  }
}

}  // namespace
