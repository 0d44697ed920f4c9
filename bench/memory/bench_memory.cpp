// Memory manager handles and pointer blocks against the allocators doing the
// same work in the same run (guard bytes off, as by default): glibc's
// malloc/free/realloc, mimalloc and jemalloc. Allocate and free at 16 B,
// 1 KiB and 64 KiB (1 KiB also on four threads at once), growth from 16 B to
// 1 MiB by doubling and by 4 KiB steps, and 10000 live blocks freed in
// random order. Run with --benchmark_enable_random_interleaving=true so the
// repetitions of ours and of the peers alternate.
//
// The growth and random-dispose rows measure where blocks land in the heap as
// much as the code that puts them there, so each of their runs starts from
// the same heap whatever ran before: on a thread of its own (glibc's cache of
// freed blocks and ours are the thread's, and both are given back when it
// ends), after the heap gave back what it holds free, and with glibc's mmap
// and trim thresholds fixed above every block the rows ask for. Left to
// itself, glibc raises the mmap threshold to the largest mapped block freed so
// far, so the same row copied or grew in place by which rows had run before
// it; and blocks a random-dispose row left in glibc's per-thread cache split
// the heap, so growth measured after it copied at each step (2.3 us against
// 0.21 us for the same glibc row run first). The whole run is multi-threaded
// from its start (see main), as the threaded rows made it part-way before.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench/support/Check.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/services/Services.h"
#ifdef BENCH_WITH_JEMALLOC
#include "bench/memory/jemalloc_peer.h"
#endif

namespace {

// One allocator measured beside the handles.
struct Peer {
  char const *name;
  void *(*alloc)(size_t);
  void (*release)(void *);
  void *(*resize)(void *, size_t);
};

std::vector<Peer> &Peers() {
  static std::vector<Peer> peers;
  return peers;
}

void FindPeers() {
  Peers().push_back(Peer{"glibc", std::malloc, std::free, std::realloc});
  // Kept local: the process's malloc stays glibc's.
  if (void *mi = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
    auto a = reinterpret_cast<void *(*)(size_t)>(dlsym(mi, "mi_malloc"));
    auto f = reinterpret_cast<void (*)(void *)>(dlsym(mi, "mi_free"));
    auto r = reinterpret_cast<void *(*)(void *, size_t)>(dlsym(mi, "mi_realloc"));
    if (a && f && r) Peers().push_back(Peer{"mimalloc", a, f, r});
  } else {
    std::fprintf(stderr, "mimalloc not measured: %s\n", dlerror());
  }
#ifdef BENCH_WITH_JEMALLOC
  Peers().push_back(Peer{"jemalloc", bench_peer_je_malloc, bench_peer_je_free, bench_peer_je_realloc});
#endif
}

void HandleNewDispose(benchmark::State &state) {
  uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    UHandle h = DSNewHandle(size);
    benchmark::DoNotOptimize(h);
    bench_support::Check(DSDisposeHandle(h));
  }
}

void PtrNewDispose(benchmark::State &state) {
  uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    UPtr p = DSNewPtr(size);
    benchmark::DoNotOptimize(p);
    bench_support::Check(DSDisposePtr(p));
  }
}

void PeerAllocFree(benchmark::State &state, Peer const &peer) {
  size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = peer.alloc(size);
    benchmark::DoNotOptimize(p);
    peer.release(p);
  }
}

// Growth in steps of range(0) bytes (0: doubling) from 16 B to 1 MiB.
uint32_t NextSize(uint32_t size, int64_t step) {
  return step == 0 ? size * 2 : size + static_cast<uint32_t>(step);
}

void HandleGrowth(benchmark::State &state) {
  for (auto _ : state) {
    UHandle h = DSNewHandle(16);
    for (uint32_t size = 16; size < (1u << 20);) {
      size = std::min(NextSize(size, state.range(0)), 1u << 20);
      bench_support::Check(DSSetHandleSize(h, size));
      (*h)[size - 1] = 1;
    }
    bench_support::Check(DSDisposeHandle(h));
  }
}

void PeerGrowth(benchmark::State &state, Peer const &peer) {
  for (auto _ : state) {
    auto *p = static_cast<unsigned char *>(peer.alloc(16));
    for (uint32_t size = 16; size < (1u << 20);) {
      size = std::min(NextSize(size, state.range(0)), 1u << 20);
      p = static_cast<unsigned char *>(peer.resize(p, size));
      p[size - 1] = 1;
    }
    peer.release(p);
  }
}

constexpr int kLive = 10000;

std::vector<int> RandomOrder() {
  std::vector<int> order(kLive);
  for (int i = 0; i < kLive; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

void HandlesRandomDispose(benchmark::State &state) {
  std::vector<int> order = RandomOrder();
  std::vector<UHandle> handles(kLive);
  for (auto _ : state) {
    for (int i = 0; i < kLive; ++i) handles[i] = DSNewHandle(static_cast<uint32_t>(16 + (i % 64) * 8));
    for (int i : order) bench_support::Check(DSDisposeHandle(handles[i]));
  }
}

void PeerRandomFree(benchmark::State &state, Peer const &peer) {
  std::vector<int> order = RandomOrder();
  std::vector<void *> blocks(kLive);
  for (auto _ : state) {
    for (int i = 0; i < kLive; ++i) blocks[i] = peer.alloc(static_cast<size_t>(16 + (i % 64) * 8));
    for (int i : order) peer.release(blocks[i]);
  }
}

// Fixed above every block of the growth rows (1 MiB and what a handle adds),
// with the trim threshold twice as high, as glibc's own rule sets them.
constexpr int kMmapThreshold = 4 << 20;
constexpr int kTrimThreshold = 8 << 20;

// Before each run of a row that runs on a fresh thread: what the threads
// before it gave back is merged and returned, so the row's first block is
// laid out in an empty heap.
void FreshHeap(benchmark::State const &) { (void)malloc_trim(0); }  // nothing to give back is as fresh

// Runs a row's loop on a thread of its own (its CPU time is that thread's).
template <class Body>
benchmark::internal::Benchmark *RegisterFresh(std::string const &name, Body body) {
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [body](benchmark::State &state) {
                                        std::thread worker([&] { body(state); });
                                        worker.join();
                                      })
      ->Setup(FreshHeap);
}

void Register() {
  // Four threads share one core when the run is pinned to one: pin the run
  // to four cores for the threaded rows (their wall time is reported).
  benchmark::RegisterBenchmark("HandleNewDispose", HandleNewDispose)->Arg(16)->Arg(1024)->Arg(65536);
  benchmark::RegisterBenchmark("HandleNewDispose", HandleNewDispose)->Arg(1024)->Threads(4)->UseRealTime();
  benchmark::RegisterBenchmark("PtrNewDispose", PtrNewDispose)->Arg(16)->Arg(1024)->Arg(65536);
  for (Peer const &peer : Peers()) {
    std::string name = std::string(peer.name);
    benchmark::RegisterBenchmark((name + "AllocFree").c_str(), PeerAllocFree, peer)->Arg(16)->Arg(1024)->Arg(65536);
    benchmark::RegisterBenchmark((name + "AllocFree").c_str(), PeerAllocFree, peer)
        ->Arg(1024)
        ->Threads(4)
        ->UseRealTime();
  }
  RegisterFresh("HandleGrowth", HandleGrowth)->Arg(0)->Arg(4096);
  for (Peer const &peer : Peers())
    RegisterFresh(std::string(peer.name) + "Growth", [peer](benchmark::State &state) { PeerGrowth(state, peer); })
        ->Arg(0)
        ->Arg(4096);
  RegisterFresh("HandlesRandomDispose", HandlesRandomDispose);
  for (Peer const &peer : Peers())
    RegisterFresh(std::string(peer.name) + "RandomFree", [peer](benchmark::State &state) { PeerRandomFree(state, peer); });
}

}  // namespace

int main(int argc, char **argv) {
  // Both ask for a number in range: they cannot fail.
  (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  // glibc skips its arena locks until a process starts its first thread, for
  // good: without this the rows that ran before the first threaded row would
  // be measured without them and the rest with them.
  std::thread([] {}).join();
  IServiceObject *services[] = {ThEventService(), ThMutexService(), ProtectedAtomicOperationsService(),
                                MemoryManagerService()};
  for (IServiceObject *s : services)
    if (s->Start() != 0) return 1;
  FindPeers();
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int i = 3; i >= 0; --i) (void)services[i]->Stop();  // the run is over: nothing to report to
  return 0;
}
