// Lists of types and numeric data: flatten + unflatten of a list of 64
// numeric descriptors (mixed kinds, enums, units, names), and WriteData +
// ReadData of 1 Mi Float64 and Int32 values big-endian beside memcpy of the
// same bytes and a byte-swapping copy loop (the physical limit).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/Check.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"

namespace {

constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
// 1 Mi values a round: a Float64 round streams 8 MiB each way and an Int32 round 4 MiB.
constexpr int32_t kValues = 1 << 20;

using bench_support::TheRuntime;

// The unsigned char pointer points into its argument, so a temporary string passed in stays valid
// only until the end of the full expression, which here includes the call that takes it.
auto U(char const *s) { return reinterpret_cast<unsigned char const *>(s); }

// Type codes cycle 1 to 14 (i=0 gives 1, i=14 gives 1 again), so each kind appears four or five
// times; the distinct name field<i> keeps the 64 descriptors apart.
TMTypeList SixtyFourNumerics() {
  TMTypeList list;
  for (int i = 0; i < 64; ++i) {
    TDTypeCode base = static_cast<TDTypeCode>(1 + i % 14);
    TDImpPtr imp = NewBasicNumericImp(base);
    auto *b = static_cast<TDBasicNumericImp *>(imp.get());
    // Unsigned codes from kUInt8 to kUInt32 get an enum of four strings item<i> to item<i+3>, so
    // neighbouring enums overlap but none are equal.
    if (base >= TDCode::kUInt8 && base <= TDCode::kUInt32) {
      TDEnumImpPtr e(new TDEnumImp);
      for (int k = 0; k < 4; ++k) bench_support::Check(e->AppendString(U(("item" + std::to_string(k + i)).c_str()), 6));
      b->SetEnum(e);
    }
    if (base >= TDCode::kFloat32) {
      TDUnitsImpPtr u(new TDUnitsImp);
      // Exponent 1 + i % 3 cycles 1, 2, 3: i=15 gives meters^1 per second.
      bench_support::Check(u->SetUnit(kUnitMeters, static_cast<int16_t>(1 + i % 3)));
      bench_support::Check(u->SetUnit(kUnitSeconds, -1));
      b->SetUnits(u);
    }
    bench_support::Check(b->SetNameCStr(U(("field" + std::to_string(i)).c_str())));
    uint32_t number = 0;
    bench_support::Check(list.AppendType(TDR(imp->CheckIn(), 1), &number));
  }
  return list;
}

// Argument 1 reads through the flattened-type cache (every record after
// the first round is a hit).
void ListFlattenUnflatten(benchmark::State &state) {
  TheRuntime();
  // The cache is set up before being switched on; argument 0 leaves it off for the whole run.
  InitFlatTypeCache();
  TDEnableFlatTypeCache(state.range(0) != 0);
  TMTypeList list = SixtyFourNumerics();
  for (auto _ : state) {
    UHandle h = nullptr;
    // Each round flattens into a fresh handle and frees it below, so memory does not grow across
    // rounds.
    bench_support::Check(FlattenListOfTypes(nullptr, &list, nullptr, &h, 0, nullptr, 0));
    TMTypeList back;
    bench_support::Check(UnFlattenListOfTypes(nullptr, h, &back, nullptr, 0, nullptr));
    benchmark::DoNotOptimize(back.GetNumTypes());
    DSDisposeHandle(h);
  }
  // Switching the cache off and emptying the dictionaries keeps later benchmarks in this program
  // from starting with this one's cached entries.
  TDEnableFlatTypeCache(false);
  EmptyingTypeDictionaries();
}
BENCHMARK(ListFlattenUnflatten)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

template <class T>
void WriteReadData(benchmark::State &state, TDR const &(*kind)()) {
  TheRuntime();
  std::vector<T> values(kValues), back(kValues);
  for (int32_t i = 0; i < kValues; ++i) values[i] = static_cast<T>(i * 3 + 1);
  TDImp const *imp = kind().GetImpRaw();
  // Allocated once outside the timed loop, so no round pays for it.
  std::vector<uint8_t> stream(kValues * sizeof(T));
  for (auto _ : state) {
    // An output buffer over the preallocated stream: Reserve hands out the next k bytes and
    // advances n, with no growth or copying. It is rebuilt each round, so n starts again at 0.
    struct Fixed : OutputBuf {
      uint8_t *p;
      uint32_t n = 0;
      explicit Fixed(uint8_t *q) : p(q) {}
      void *Reserve(uint32_t k, int32_t *) override {
        void *r = p + n;
        n += k;
        return r;
      }
      uint32_t GetBytesWritten() const override { return n; }
      bool IsOnlyCounting() const override { return false; }
    } out(stream.data());
    VXDataWriter w(&out, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t err = 0;
    imp->WriteData(&w, values.data(), kValues, &err);
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    imp->ReadData(&r, back.data(), kValues, &err);
    benchmark::DoNotOptimize(back.data());
  }
  // Each value is counted twice, once written and once read: a Float64 round counts 1,048,576 × 8
  // × 2 = 16 MiB.
  state.SetBytesProcessed(int64_t(state.iterations()) * kValues * sizeof(T) * 2);
}

void WriteReadFloat64(benchmark::State &state) { WriteReadData<double>(state, GetfD); }
void WriteReadInt32(benchmark::State &state) { WriteReadData<int32_t>(state, GetiL); }
BENCHMARK(WriteReadFloat64)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteReadInt32)->Unit(benchmark::kMillisecond);

template <class T>
void MemcpyBoth(benchmark::State &state) {
  std::vector<T> values(kValues), back(kValues);
  std::vector<uint8_t> stream(kValues * sizeof(T));
  for (auto _ : state) {
    std::memcpy(stream.data(), values.data(), stream.size());
    std::memcpy(back.data(), stream.data(), stream.size());
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kValues * sizeof(T) * 2);
}
BENCHMARK(MemcpyBoth<double>)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyBoth<int32_t>)->Unit(benchmark::kMillisecond);

template <class T>
void ByteSwapBoth(benchmark::State &state) {
  std::vector<T> values(kValues), back(kValues);
  for (int32_t i = 0; i < kValues; ++i) values[i] = static_cast<T>(i);
  std::vector<uint8_t> stream(kValues * sizeof(T));
  for (auto _ : state) {
    for (int32_t i = 0; i < kValues; ++i) {
      T v = values[i];
      uint8_t raw[sizeof(T)];
      std::memcpy(raw, &v, sizeof v);
      // For an Int32, raw bytes 0 to 3 go to slot positions 3, 2, 1, 0.
      for (size_t k = 0; k < sizeof(T); ++k) stream[i * sizeof(T) + k] = raw[sizeof(T) - 1 - k];
    }
    for (int32_t i = 0; i < kValues; ++i) {
      uint8_t raw[sizeof(T)];
      for (size_t k = 0; k < sizeof(T); ++k) raw[k] = stream[i * sizeof(T) + sizeof(T) - 1 - k];
      std::memcpy(&back[i], raw, sizeof(T));
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kValues * sizeof(T) * 2);
}
BENCHMARK(ByteSwapBoth<double>)->Unit(benchmark::kMillisecond);
BENCHMARK(ByteSwapBoth<int32_t>)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
