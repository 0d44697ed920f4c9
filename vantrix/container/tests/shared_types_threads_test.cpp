// The shared descriptors (GetuB(), the standard arrays, the Boolean...) are
// made on their first use: several threads making that first call at once
// must all answer the one descriptor that got registered, with no race on
// the entry. A type manager stop releases them, so every round after a
// stop and start races the first calls again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fundo/services/ServiceObject.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/container/TDStdArrays.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDContainerRefnum.h"

namespace {

constexpr int kTypeThreads = 8;

using Getter = TDR const &(*)();

Getter const kGetters[] = {
    &GetiB, &GetiW, &GetiL, &GetiQ, &GetuB, &GetuW, &GetuL, &GetuQ, &GetfS, &GetfD, &GetfX, &GetcS, &GetcD, &GetcX,
    &GetIbyt1DTD, &GetInt1DTD, &GetLong1DTD, &GetQuad1DTD, &GetUbyt1DTD, &GetUWord1DTD, &GetULong1DTD,
    &GetUQuad1DTD, &GetSingle1DTD, &GetDbl1DTD, &GetBoolTD, &GetVoidTD, &GetVoid1DTD, &GetClust0TD,
    &GetFixedPointTD, &GetAbsTimeTD, &GetEventTypeEnumTD,
    +[]() -> TDR const & { return GetFctnTD(); },
    +[]() -> TDR const & { return GetDataValRefTD(); },
};
constexpr size_t kCount = sizeof kGetters / sizeof kGetters[0];

TEST(SharedTypeThreads, FirstCallsFromSeveralThreadsAnswerOneDescriptor) {
  IServiceObject *tm = TypeManagerService();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(tm->Stop(), 0);
    ASSERT_EQ(TDRegisteredTypeCount(), 0);
    ASSERT_EQ(tm->Start(), 0);
    // What each thread saw, while the entries still held it.
    std::vector<std::vector<TDImp *>> seen(kTypeThreads, std::vector<TDImp *>(kCount));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kTypeThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kTypeThreads) std::this_thread::yield();
        // Half the threads walk the list backwards, so the standard arrays
        // and their elements are also first made from both ends.
        for (size_t i = 0; i < kCount; ++i) {
          size_t g = (t % 2) ? kCount - 1 - i : i;
          seen[t][g] = kGetters[g]().GetImpRaw();
        }
      });
    }
    for (auto &th : threads) th.join();
    for (size_t g = 0; g < kCount; ++g) {
      SCOPED_TRACE(g);
      TDImp *kept = kGetters[g]().GetImpRaw();
      ASSERT_NE(kept, nullptr);
      for (int t = 0; t < kTypeThreads; ++t) EXPECT_EQ(seen[t][g], kept);
    }
    EXPECT_EQ(TDRegisteredTypeCount(), static_cast<int32_t>(kCount));
  }
}

}  // namespace
