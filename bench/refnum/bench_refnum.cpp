// Refnums: check-in of an equal queue refnum over a cluster element (hit),
// of a new one (miss) and of VX object refnums by class id, each beside
// Boost.Flyweight interning an equivalent key; flatten + unflatten of a list
// of 1,000 container refnums, each over its own cluster element, beside
// protobuf serialize + parse and DescriptorPool::BuildFile of a file of
// 1,000 message types; WriteData + ReadData of 1 Mi refnum words beside a
// byte-swapping copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <boost/flyweight.hpp>

#ifdef BENCH_WITH_PROTOBUF
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#endif

#include "bench/support/Check.h"
#include "bench/support/RefnumListPeer.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDContainerRefnum.h"
#include "vantrix/refnum/TDOMId.h"
#include "vantrix/refnum/TDSimpleRefnum.h"

namespace {

constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
constexpr int32_t kWords = 1 << 20;
constexpr int kListSize = 1000;

using bench_support::TheRuntime;

// Every class exists in every version.
class AllClasses : public IVXObjectManagerForVantrix {
 public:
  int32_t ClassExistsInVersion(uint32_t, uint16_t) override { return 1; }
  int32_t ClassHasDataType(uint16_t) override { return 0; }
  int32_t ClassIsA(uint16_t, uint16_t) override { return 0; }
  int32_t ClassIsControlLike(uint16_t) override { return 0; }
  int32_t ClassIsControl(uint16_t) override { return 0; }
};

// The key a flyweight interns for a queue of a cluster: kind and element names.
using QueueKey = std::tuple<uint16_t, std::string, int, int>;

void QueueCheckInHit(benchmark::State &state) {
  TheRuntime();
  TDR element = bench_support::NamedClusterOf(0);
  TDR kept = TDRQueueRefnum(element);
  for (auto _ : state) {
    TDWQueueRefnum w(element);
    benchmark::DoNotOptimize(w.CheckIn().GetImpRaw());
  }
}

void FlyweightHit(benchmark::State &state) {
  boost::flyweight<QueueKey> kept(QueueKey{18, "element0", 3, 10});
  for (auto _ : state) {
    boost::flyweight<QueueKey> f(QueueKey{18, "element0", 3, 10});
    benchmark::DoNotOptimize(&f.get());
  }
}

void QueueCheckInMiss(benchmark::State &state) {
  TheRuntime();
  {
    int n = 0;
    std::vector<TDR> elements;
    for (int i = 0; i < 4096; ++i) elements.push_back(bench_support::NamedClusterOf(i + 1));
    for (auto _ : state) {
      TDWQueueRefnum w(elements[static_cast<size_t>(n++ & 4095)]);
      benchmark::DoNotOptimize(w.CheckIn().GetImpRaw());
      // Each descriptor goes again, so the next check-in of it misses.
      if ((n & 4095) == 0) {
        state.PauseTiming();
        GarbageCollectDictionaries();
        state.ResumeTiming();
      }
    }
  }
  // What this row checked in goes before the next row runs: the rows are
  // interleaved, and a hit measured beside thousands of entries left over
  // from here would measure their cache misses, not the check-in.
  GarbageCollectDictionaries();
}

void FlyweightMiss(benchmark::State &state) {
  int n = 0;
  for (auto _ : state) {
    boost::flyweight<QueueKey> f(QueueKey{18, "element" + std::to_string(n++ & 4095), 3, 10});
    benchmark::DoNotOptimize(&f.get());
  }
}

void VXObjCheckInByClass(benchmark::State &state) {
  TheRuntime();
  static AllClasses classes;
  SetVXObjectManager(&classes);
  std::vector<TDR> kept;
  for (uint16_t id = 0; id < 64; ++id) kept.push_back(TDRVXObjRefnum(id));
  uint16_t id = 0;
  for (auto _ : state) {
    TDRVXObjRefnum r(static_cast<uint16_t>(id++ & 63));
    benchmark::DoNotOptimize(r.GetImpRaw());
  }
}

void FlyweightClassId(benchmark::State &state) {
  std::vector<boost::flyweight<uint16_t>> kept;
  for (uint16_t id = 0; id < 64; ++id) kept.emplace_back(id);
  uint16_t id = 0;
  for (auto _ : state) {
    boost::flyweight<uint16_t> f(static_cast<uint16_t>(id++ & 63));
    benchmark::DoNotOptimize(&f.get());
  }
}

void ContainerRefnumListFlattenUnflatten(benchmark::State &state) {
  TheRuntime();
  TMTypeList list;
  for (int i = 0; i < kListSize; ++i) {
    uint32_t number = 0;
    bench_support::Check(list.AppendType(TDRQueueRefnum(bench_support::NamedClusterOf(i)), &number));
  }
  for (auto _ : state) {
    UHandle h = nullptr;
    bench_support::Check(FlattenListOfTypes(nullptr, &list, nullptr, &h, 0, nullptr, 0));
    TMTypeList back;
    bench_support::Check(UnFlattenListOfTypes(nullptr, h, &back, nullptr, 0, nullptr));
    benchmark::DoNotOptimize(back.GetNumTypes());
    DSDisposeHandle(h);
  }
}

#ifdef BENCH_WITH_PROTOBUF
using bench_support::ProtobufSerializeParseBuild;
BENCHMARK(ProtobufSerializeParseBuild)->Unit(benchmark::kMillisecond);
#endif

void RefnumWordsWriteRead(benchmark::State &state) {
  TheRuntime();
  TDR tcp = TDRTCPNetConnRefnum();
  std::vector<uint32_t> words(kWords), back(kWords);
  for (int32_t i = 0; i < kWords; ++i) words[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u;
  for (auto _ : state) {
    HandleOutputBuf out(static_cast<uint32_t>(kWords * 4));
    int32_t err = 0;
    {
      VXDataWriter w(&out, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      tcp.GetImpRaw()->WriteData(&w, words.data(), kWords, &err);
    }
    UHandle h = out.GetHandle(0);
    MemInputBuf in(*h, static_cast<uint32_t>(kWords * 4));
    VXDataReader r(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    tcp.GetImpRaw()->ReadData(&r, back.data(), kWords, &err);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWords} * 8);
}

void ByteSwapCopy(benchmark::State &state) {
  std::vector<uint32_t> words(kWords), stored(kWords), back(kWords);
  for (int32_t i = 0; i < kWords; ++i) words[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u;
  for (auto _ : state) {
    for (size_t i = 0; i < words.size(); ++i) stored[i] = __builtin_bswap32(words[i]);
    for (size_t i = 0; i < words.size(); ++i) back[i] = __builtin_bswap32(stored[i]);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWords} * 8);
}

}  // namespace

BENCHMARK(QueueCheckInHit);
BENCHMARK(FlyweightHit);
BENCHMARK(QueueCheckInMiss);
BENCHMARK(FlyweightMiss);
BENCHMARK(VXObjCheckInByClass);
BENCHMARK(FlyweightClassId);
BENCHMARK(ContainerRefnumListFlattenUnflatten)->Unit(benchmark::kMillisecond);
BENCHMARK(RefnumWordsWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ByteSwapCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
