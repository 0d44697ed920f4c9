// Data streams, written and read back, beside memcpy of the same bytes out
// and back in (the physical limit):
//   - 1 MiB of mixed items (U8, U16, U32, F64, I64, short counted strings)
//     through BinDataWriter and BinDataReader, big-endian;
//   - 10,000 doubles item by item the same way;
//   - WriteData + ReadData of one-dimensional arrays through the type
//     library: 1 Mi Int32, 10,000 and 1 Mi Float64.
// Run with --benchmark_enable_random_interleaving=true so the repetitions
// of ours and of the copies alternate.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/DataRoundTrip.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/Endianizer.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"

namespace {

constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
constexpr uint32_t kMixedBytes = 1u << 20;

// The memory manager and the type library, started once.
struct Setup {
  Setup() {
    bench_support::TheRuntime();
    SetDSAlign(8);
  }
};
Setup &TheSetup() {
  static Setup setup;
  return setup;
}

// The copies the stream is measured against: out to a buffer, back again.
void CopyTwice(benchmark::State &state, size_t bytes) {
  std::vector<unsigned char> source(bytes, 7), stream(bytes), target(bytes);
  for (auto _ : state) {
    std::memcpy(stream.data(), source.data(), bytes);
    benchmark::ClobberMemory();
    std::memcpy(target.data(), stream.data(), bytes);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * bytes));
}

// One round of the mixed items: 1 + 2 + 4 + 8 + 8 + (4 + 11) = 38 bytes.
constexpr uint32_t kMixedRound = 38;

void StreamMixed(benchmark::State &state) {
  static unsigned char const text[] = "eleven char";
  TheSetup();
  uint32_t rounds = kMixedBytes / kMixedRound;
  for (auto _ : state) {
    HandleOutputBuf out;
    {
      BinDataWriter w(&out, BigEndianizer());
      for (uint32_t i = 0; i < rounds; ++i) {
        w.WriteU8(static_cast<uint8_t>(i));
        w.WriteU16(static_cast<uint16_t>(i));
        w.WriteU32(i);
        w.WriteF64(i * 0.5);
        w.WriteI64(-static_cast<int64_t>(i));
        w.WriteLStrFromNarrow(std::string(reinterpret_cast<char const *>(text), 11));
      }
      bench_support::Check(w.GetError());
    }
    UHandle h = out.GetHandle(0);
    MemInputBuf in(*h, DSGetHandleSize(h));
    BinDataReader r(&in, BigEndianizer());
    uint64_t sum = 0;
    std::string s;
    for (uint32_t i = 0; i < rounds; ++i) {
      sum += r.ReadU8();
      sum += r.ReadU16();
      sum += r.ReadU32();
      sum += static_cast<uint64_t>(r.ReadF64());
      sum += static_cast<uint64_t>(r.ReadI64());
      r.ReadLStrAsNarrow(&s);
      sum += s.size();
    }
    bench_support::Check(r.GetError());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * rounds * kMixedRound));
}

void CopyMixed(benchmark::State &state) { CopyTwice(state, (kMixedBytes / kMixedRound) * kMixedRound); }

constexpr uint32_t kItemDoubles = 10000;

void StreamDoubles(benchmark::State &state) {
  TheSetup();
  std::vector<double> source(kItemDoubles), target(kItemDoubles);
  for (uint32_t i = 0; i < kItemDoubles; ++i) source[i] = i * 0.25;
  for (auto _ : state) {
    HandleOutputBuf out;
    {
      BinDataWriter w(&out, BigEndianizer());
      for (double d : source) w.WriteF64(d);
      bench_support::Check(w.GetError());
    }
    UHandle h = out.GetHandle(0);
    MemInputBuf in(*h, DSGetHandleSize(h));
    BinDataReader r(&in, BigEndianizer());
    for (double &d : target) d = r.ReadF64();
    bench_support::Check(r.GetError());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kItemDoubles * 8));
}

void CopyDoubles(benchmark::State &state) { CopyTwice(state, kItemDoubles * 8); }

using bench_support::WriteRead;

// range(0): element count; range(1): 4 for Int32, 8 for Float64.
void TypeLibraryArray(benchmark::State &state) {
  TheSetup();
  int32_t count = static_cast<int32_t>(state.range(0));
  bool doubles = state.range(1) == 8;
  TDR element = doubles ? GetfD() : GetiL();
  TDR type = TDWArray(element, {TDDim::kVariable}).CheckIn();
  UHandle source = nullptr, target = nullptr;
  bench_support::Check(ArraySetSize(element.GetImpRaw(), 1, &source, count, false, 0));
  reinterpret_cast<int32_t *>(*source)[0] = count;
  int32_t offset = ArrayElementOffset(element.GetImpRaw(), 1, nullptr);
  for (int32_t i = 0; i < count; ++i) {
    if (doubles)
      reinterpret_cast<double *>(*source + offset)[i] = i * 0.25;
    else
      reinterpret_cast<int32_t *>(*source + offset)[i] = i * 3;
  }
  for (auto _ : state) {
    int64_t size = WriteRead(type, &source, &target);
    if (size < 0) state.SkipWithError("read failed");
    state.SetBytesProcessed(state.bytes_processed() + 2 * size);
  }
  NormalHandleAllocationInterface alloc;
  static_cast<void>(type.GetImpRaw()->DeflateData(&source, &source + 1, 1, alloc));  // answers the bytes released, not a failure
  static_cast<void>(type.GetImpRaw()->DeflateData(&target, &target + 1, 1, alloc));  // answers the bytes released, not a failure
}

void CopyArray(benchmark::State &state) { CopyTwice(state, static_cast<size_t>(state.range(0) * state.range(1) + 4)); }

}  // namespace

BENCHMARK(StreamMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(StreamDoubles)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyDoubles)->Unit(benchmark::kMicrosecond);
BENCHMARK(TypeLibraryArray)->Args({1 << 20, 4})->Args({10000, 8})->Args({1 << 20, 8})->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyArray)->Args({1 << 20, 4})->Args({10000, 8})->Args({1 << 20, 8})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
