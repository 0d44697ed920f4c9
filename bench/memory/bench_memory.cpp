// Memory manager handles and pointer blocks against glibc malloc/free/realloc
// doing the same work in the same run (guard bytes off, as by default):
//   allocate and free at 16 B, 1 KiB and 64 KiB, growth from 16 B to 1 MiB,
//   and 10000 live blocks freed in random order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fundo/MemoryManager.h"
#include "fundo/Services.h"
#include "bench/support/Check.h"

namespace {

void HandleNewDispose(benchmark::State &state) {
  uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    UHandle h = DSNewHandle(size);
    benchmark::DoNotOptimize(h);
    DSDisposeHandle(h);
  }
}

void PtrNewDispose(benchmark::State &state) {
  uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    UPtr p = DSNewPtr(size);
    benchmark::DoNotOptimize(p);
    DSDisposePtr(p);
  }
}

void MallocFree(benchmark::State &state) {
  size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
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
    DSDisposeHandle(h);
  }
}

void ReallocGrowth(benchmark::State &state) {
  for (auto _ : state) {
    auto *p = static_cast<unsigned char *>(std::malloc(16));
    for (uint32_t size = 16; size < (1u << 20);) {
      size = std::min(NextSize(size, state.range(0)), 1u << 20);
      p = static_cast<unsigned char *>(std::realloc(p, size));
      p[size - 1] = 1;
    }
    std::free(p);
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
    for (int i : order) DSDisposeHandle(handles[i]);
  }
}

void MallocRandomFree(benchmark::State &state) {
  std::vector<int> order = RandomOrder();
  std::vector<void *> blocks(kLive);
  for (auto _ : state) {
    for (int i = 0; i < kLive; ++i) blocks[i] = std::malloc(static_cast<size_t>(16 + (i % 64) * 8));
    for (int i : order) std::free(blocks[i]);
  }
}

}  // namespace

BENCHMARK(HandleNewDispose)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(PtrNewDispose)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(MallocFree)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(HandleGrowth)->Arg(0)->Arg(4096);
BENCHMARK(ReallocGrowth)->Arg(0)->Arg(4096);
BENCHMARK(HandlesRandomDispose);
BENCHMARK(MallocRandomFree);

int main(int argc, char **argv) {
  IServiceObject *services[] = {ThEventService(), ThMutexService(), ProtectedAtomicOperationsService(),
                                MemoryManagerService()};
  for (IServiceObject *s : services)
    if (s->Start() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int i = 3; i >= 0; --i) services[i]->Stop();
  return 0;
}
