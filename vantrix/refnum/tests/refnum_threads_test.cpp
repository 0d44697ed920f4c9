// Refnums checked in from several threads at once: equal ones are one shared
// descriptor whatever the interleaving, and so are the OMIds they hold.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/refnum/TDContainerRefnum.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/tests/HostHarness.h"

namespace {

constexpr int kThreads = 4;
constexpr int kKeys = 6;
constexpr int kRounds = 300;

// A refnum of key k, built from private parts each time.
TDR Make(int k) {
  TDWCluster c(nullptr);
  c << GetiL() << (k % 2 ? GetfD() : GetiW());
  switch (k % 3) {
    case 0: return TDWQueueRefnum(c).CheckIn();
    case 1: return TDWNotifierRefnum(c).CheckIn();
    default: return TDWTCPNetConnRefnum().CheckIn();
  }
}

// kKeys distinct elements: clusters of 1 .. kKeys copies of element.
std::vector<TDR> ClustersOfOneToKeys(TDR const &element) {
  std::vector<TDR> clusters;
  for (int k = 0; k < kKeys; ++k) {
    TDWCluster c(nullptr);
    for (int i = 0; i <= k; ++i) c << element;
    clusters.push_back(c.CheckIn());
  }
  return clusters;
}

TEST(RefnumThreads, ConcurrentCheckInsShareOneDescriptor) {
  // The shared numeric descriptors are made on first use by one thread; the
  // race under test is the refnums' and OMIds' check-in.
  (void)GetiL();
  (void)GetfD();
  (void)GetiW();
  std::vector<std::vector<TDR>> held(kThreads, std::vector<TDR>(kKeys));
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t, &held] {
      for (int r = 0; r < kRounds; ++r) {
        int k = (r + t) % kKeys;
        held[static_cast<size_t>(t)][static_cast<size_t>(k)] = Make(k);
      }
    });
  }
  for (std::thread &w : workers) w.join();
  for (int k = 0; k < kKeys; ++k) {
    SCOPED_TRACE(k);
    TDR const &first = held[0][static_cast<size_t>(k)];
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(first, Make(k));
    for (int t = 1; t < kThreads; ++t) {
      TDR const &other = held[static_cast<size_t>(t)][static_cast<size_t>(k)];
      EXPECT_EQ(other, first);
      EXPECT_EQ(TDRRefnum(other.GetImp(), 1).GetOMId().GetImpRaw(), TDRRefnum(first.GetImp(), 1).GetOMId().GetImpRaw());
    }
  }
}

// OMIds whose parts are shared through dictionaries of their own (IVI
// sub-types, event-registration entries): one shared OMId per key too.
TDROMId MakeOMId(int k) {
  if (k % 2) {
    TDWIVIOMId w(nullptr);
    EXPECT_EQ(w.AppendSubType(TDWIVISubType(static_cast<int16_t>(k), TDWBasicOMId(static_cast<uint16_t>(k % 3 ? 0 : 2)))), mgNoErr);
    return w.CheckIn();
  }
  TDWEventRegOMId w;
  EXPECT_EQ(w.AppendEltInfo(TDWEventRegOMIdInfo(static_cast<int16_t>(k), 0x100u + static_cast<uint32_t>(k), GetiL().CheckOut())), mgNoErr);
  return w.CheckIn();
}

TEST(RefnumThreads, ConcurrentOMIdCheckInsShareOneOMId) {
  (void)GetiL();
  std::vector<std::vector<TDROMId>> held(kThreads, std::vector<TDROMId>(kKeys));
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t, &held] {
      for (int r = 0; r < kRounds; ++r) {
        int k = (r + t) % kKeys;
        held[static_cast<size_t>(t)][static_cast<size_t>(k)] = MakeOMId(k);
      }
    });
  }
  for (std::thread &w : workers) w.join();
  for (int k = 0; k < kKeys; ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(held[0][static_cast<size_t>(k)].IsNullOMId());
    EXPECT_EQ(held[0][static_cast<size_t>(k)].GetImpRaw(), MakeOMId(k).GetImpRaw());
    for (int t = 1; t < kThreads; ++t)
      EXPECT_EQ(held[static_cast<size_t>(t)][static_cast<size_t>(k)].GetImpRaw(), held[0][static_cast<size_t>(k)].GetImpRaw());
  }
}

// Writable refnums made in one block with their OMIds, on several threads
// at once over the same and different elements: each OMId is handed to
// another thread, which lets it go while the refnum's own thread checks the
// refnum in by the handle's way or the general way and drops it. Every
// answer is the shared descriptor the general way gives alone.
TEST(RefnumThreads, RefnumsAndTheirOMIdsGoOnDifferentThreads) {
  std::vector<TDR> elements = ClustersOfOneToKeys(GetiL());
  std::vector<TDR> expected;
  for (TDR const &e : elements) expected.push_back(TDW(TDImpPtr(new TDQueueRefnumImp(e.GetImp())), 1).CheckIn());

  std::mutex lock;
  std::vector<TDWContainerOMId> handedOver;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        size_t k = static_cast<size_t>((r + t) % kKeys);
        TDWQueueRefnum w(elements[k]);
        TDWContainerOMId omid = w.GetOMId();
        TDR shared = (r + t) % 2 ? TDR(w.CheckIn()) : TDW(w.GetImp(), 1).CheckIn();
        if (shared != expected[k]) wrong.fetch_add(1);
        w = TDWQueueRefnum(TDImpPtr(), 1);
        TDWContainerOMId theirs;
        {
          std::lock_guard<std::mutex> guard(lock);
          handedOver.push_back(omid);
          omid = TDWContainerOMId();
          if (handedOver.size() > 1) {
            theirs = handedOver.front();
            handedOver.erase(handedOver.begin());
          }
        }
        if (!theirs.IsNullOMId() && theirs.GetObjectType() != TDQueueRefnumImp::kKind) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
  handedOver.clear();
  for (size_t k = 0; k < elements.size(); ++k) EXPECT_EQ(TDRQueueRefnum(elements[k]), expected[k]);
}

// Descriptors the type dictionary holds check in to themselves while other
// threads collect the dictionaries and check in refnums that miss: a held
// descriptor is never collected, and the answer is always the held one.
TEST(RefnumThreads, HeldDescriptorsCheckInToThemselvesWhileTheDictionariesAreCollected) {
  std::vector<TDR> held = ClustersOfOneToKeys(GetfD());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread collector([&stop] {
    while (!stop.load()) GarbageCollectDictionaries();
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        TDR const &mine = held[static_cast<size_t>((r + t) % kKeys)];
        if (mine.GetImpRaw()->CheckIn().get() != mine.GetImpRaw()) wrong.fetch_add(1);
        TDR queue = TDWQueueRefnum(mine).CheckIn();
        if (TDRContainerRefnum(queue.GetImp(), 1).GetSubTD() != mine) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread &w : workers) w.join();
  stop.store(true);
  collector.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
