// Type descriptors: check-in of a descriptor equal to a stored one (hit) and
// of a new one (miss), and write + read of 1 MiB of mixed stream items, with
// memcpy of the same bytes as the physical limit.
//
// The descriptor carries a name and a typedef whose qualified name has 10
// elements, so check-in hashes and compares both attributes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/Check.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDOther.h"

namespace {

constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;

using bench_support::TheRuntime;

QualifiedName TenElements(int salt) {
  QualifiedName q;
  for (int i = 0; i < 10; ++i) bench_support::Check(q.Insert("library" + std::to_string(i) + "_" + std::to_string(salt), i));
  return q;
}

TDWBoolean Described(int salt) {
  TDWBoolean w(reinterpret_cast<const unsigned char *>("descriptor"));
  TDTypedefImpPtr typedefImp(new TDTypedefImp);
  bench_support::Check(typedefImp->SetVIName(TenElements(salt)));
  typedefImp->SetTimeStamp(salt);
  w.GetImpRaw()->SetTypedefImp(typedefImp);
  return w;
}

void CheckInHit(benchmark::State &state) {
  TheRuntime();
  TDWBoolean w = Described(0);
  TDR kept = w.CheckIn();
  for (auto _ : state) {
    // A private imp is rehashed on every lookup, as a fresh descriptor would be.
    TDR r = w.CheckIn();
    benchmark::DoNotOptimize(r.GetImpRaw());
  }
}
BENCHMARK(CheckInHit);

void CheckInMiss(benchmark::State &state) {
  TheRuntime();
  int salt = 1;
  for (auto _ : state) {
    state.PauseTiming();
    TDWBoolean w = Described(salt++);
    state.ResumeTiming();
    TDR r = w.CheckIn();
    benchmark::DoNotOptimize(r.GetImpRaw());
  }
  GTDDictionary().GarbageCollect();
  TheTypedefDictionary().GarbageCollect();
}
BENCHMARK(CheckInMiss);

// 56 to 58 bytes an item: a little under 1 MiB a round (see stream_bytes).
constexpr int kItemsPerRound = 18000;

void WriteItems(VXDataWriter &w) {
  for (int i = 0; i < kItemsPerRound; ++i) {
    w.WriteI32(i);
    w.WriteVariableSizeField(i * 3);
    w.WriteBool(i & 1);
    w.WriteF64(i * 0.5);
    w.WritePStrFromNarrow("fourteen chars", 2);
    w.WriteLStrFromNarrow("twenty-one characters");
    w.WriteU8(0);
  }
}

void StreamWriteRead(benchmark::State &state) {
  TheRuntime();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    HandleOutputBuf buf(1 << 20);
    {
      VXDataWriter w(&buf, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      WriteItems(w);
    }
    UHandle h = buf.GetHandle(0);
    uint32_t size = DSGetHandleSize(h);
    MemInputBuf in(*h, size);
    VXDataReader r(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    std::string s;
    unsigned char p[256];
    int64_t sum = 0;
    for (int i = 0; i < kItemsPerRound; ++i) {
      sum += r.ReadI32();
      sum += r.ReadVariableSizeField();
      sum += r.ReadBool();
      sum += static_cast<int64_t>(r.ReadF64());
      r.ReadPStr(p, 2);
      r.ReadLStrAsNarrow(&s);
      sum += r.ReadU8();
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t{size});
    state.counters["stream_bytes"] = size;
  }
}
BENCHMARK(StreamWriteRead)->Unit(benchmark::kMillisecond);

void MemcpySameBytes(benchmark::State &state) {
  std::vector<uint8_t> source(57 * kItemsPerRound, 0x5A), middle(source.size()), destination(source.size());
  for (auto _ : state) {
    std::memcpy(middle.data(), source.data(), source.size());
    std::memcpy(destination.data(), middle.data(), middle.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t(source.size()));
  }
}
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
