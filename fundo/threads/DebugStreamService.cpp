// fundo/threads/DebugStreamService.cpp - the "DebugStream_Service": the messages'
// buffer pool and the recorder of checkouts that found it full.
//
// It sits above the stream and the lock (its recorder takes a ThMutex, whose
// faults are reported through the stream) and hands the stream its pool when
// it starts.
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/debug/DebugStreamPool.h"
#include "fundo/debug/StackChain.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "fundo/threads/ProtectedAtomic.h"
#include "fundo/threads/ThMutex.h"

namespace {

constexpr uint32_t kFailedCheckoutsId = 0x0DB50001u;
constexpr int32_t kMaxClashChains = 100;

DebugStreamSlot gSlots[kDebugStreamSlotCount];

// Call chains of checkouts that found every pool slot busy, written to
// "DebugStreamClash.<app>.txt" when the service stops.
struct ClashRecorder {
  bool enabled = false;
  std::vector<StackChainFS<16>> *chains = nullptr;
  std::string *fileName = nullptr;
  ThMutex lock = nullptr;

  void SetUp() {
    TearDown();
    MGAppInterface *app = MGApp();
    if (!app || ((app->GetBuildVersion() >> 12) & 0xF) == 8) return;
    try {
      char const *name = app->GetAppName();
      fileName = new std::string(std::string("DebugStreamClash.") + (name ? name : "") + ".txt");
      chains = new std::vector<StackChainFS<16>>();
      chains->reserve(kMaxClashChains);
    } catch (const std::bad_alloc &) {
      TearDown();
      return;
    }
    if (ThMutexCreate(&lock, "DbgStreamVec") != mgNoErr) {
      TearDown();
      return;
    }
    enabled = true;
  }

  void TearDown() {
    enabled = false;
    delete chains;
    chains = nullptr;
    delete fileName;
    fileName = nullptr;
    ThMutexDestroy(lock);
    lock = nullptr;
  }

  // Inlined into the pool's clash entry, so the chain skips exactly that
  // entry's frame and the checkout's.
  __attribute__((always_inline)) void Record() {
    if (!enabled) return;
    StackChainFS<16> chain;
    chain.Record(2);
    ThMutexGuard guard(&lock);
    if (static_cast<int32_t>(chains->size()) < kMaxClashChains) chains->push_back(chain);
  }

  void Dump(int32_t failed) {
    if (!enabled || chains->empty()) return;
    FILE *file = std::fopen(fileName->c_str(), "w+");
    if (!file) return;
    std::fprintf(file, "=== DebugStream CLASH nFailed=%d\n", failed);
    for (auto const &chain : *chains) {
      std::unique_ptr<StackDecoder> decoder = chain.FrameDecoder();
      decoder->SetSymbolMode(2);
      std::unique_ptr<StackFrameInfoList> frames = decoder->DecodeAll();
      for (int32_t i = 0; i < frames->count; ++i) {
        StackFrameInfo const &info = frames->frames[i];
        std::fprintf(file, "0x%08lx - %s + 0x%lx\n", static_cast<unsigned long>(info.address), info.name,
                     static_cast<unsigned long>(info.offset));
      }
      std::fprintf(file, "\n");
    }
    int32_t stored = static_cast<int32_t>(chains->size());
    if (stored < failed) std::fprintf(file, "... and %d more call chains\n", failed - stored);
    std::fclose(file);
  }
};

ClashRecorder gClash;

}  // namespace

class DebugStreamServiceObject : public RefcountedServiceObject_T<DebugStreamServiceObject> {
 public:

  char const *Name() override { return "DebugStream_Service"; }
  void ListDependencies(IServiceDependencyList *) override {}

  FUNDO_NODISCARD MgErr DoStart() override {
    slots_ = gSlots;
    for (int32_t i = 0; i < slotCount_; ++i) __atomic_store_n(&slots_[i].busy, 0, __ATOMIC_SEQ_CST);
    gClash.SetUp();
    fundo_internal::SetDebugStreamPool(&kPool);
    return mgNoErr;
  }

  FUNDO_NODISCARD MgErr DoStop() override {
    int32_t failed = failed_.load();
    if (failed != 0) {
      gClash.Dump(failed);
      gClash.TearDown();
      FUNDO_DEBUG_REPORT_PARTS(
          kDebugLevel2, kFailedCheckoutsId, failed,
          " failed checkouts in CheckOutDebugStreamBuffer, which forced us to malloc the debugstream buffer.");
    }
    // Torn down also without failures: a later start makes a fresh recorder.
    gClash.TearDown();
    fundo_internal::SetDebugStreamPool(nullptr);
    return mgNoErr;
  }

  // The first free slot, claimed; NULL when all are busy.
  DebugStreamSlot *ClaimFreeSlot() {
    for (int32_t i = 0; i < slotCount_; ++i) {
      if (__atomic_load_n(&slots_[i].busy, __ATOMIC_SEQ_CST) == 0 && ProtectedCompareAndSwap(&slots_[i].busy, 1, 0))
        return &slots_[i];
    }
    return nullptr;
  }

  void CountFailedCheckout() { failed_.fetch_add(1); }
  int32_t Failed() const { return failed_.load(); }

 private:
  int32_t slotCount_ = kDebugStreamSlotCount;
  DebugStreamSlot *slots_ = nullptr;
  std::atomic<int32_t> failed_{0};
  static fundo_internal::DebugStreamPool const kPool;
};

namespace {

DebugStreamSlot *ClaimSlot() {
  DebugStreamServiceObject *service = DebugStreamServiceObject::Current();
  return service ? service->ClaimFreeSlot() : nullptr;
}

int32_t FailedCheckouts() {
  DebugStreamServiceObject *service = DebugStreamServiceObject::Current();
  return service ? service->Failed() : 0;
}

// Called by the checkout itself: the recorded chain skips this frame and the
// checkout's, so it starts in the code that built the message.
__attribute__((noinline)) void CountClash() {
  if (DebugStreamServiceObject *service = DebugStreamServiceObject::Current()) service->CountFailedCheckout();
  gClash.Record();
  asm volatile("" ::: "memory");  // keeps this a real frame (no tail call)
}

}  // namespace

fundo_internal::DebugStreamPool const DebugStreamServiceObject::kPool{ClaimSlot, CountClash, FailedCheckouts};

IServiceObject *DebugStreamService() { return DebugStreamServiceObject::Instance(); }

