// Measure-data and fixed-point data through the data stream: WriteData +
// ReadData of 1 Mi fixed-point values {32, 16, signed} with their status
// bytes, beside a big-endian copy of 1 Mi int64 values (the same eight
// bytes per value, byte-swapped both ways).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/TypeLibraryRuntime.h"
#include "vantrix/TDFixedPoint.h"
#include "vantrix/VXDataReader.h"
#include "vantrix/VXDataWriter.h"

namespace {

constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
constexpr int32_t kValues = 1 << 20;

using bench_support::TheRuntime;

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
};

void FixedPointWriteRead(benchmark::State &state) {
  TheRuntime();
  TDWFixedPoint w;
  w.SetSignAndLengths(1, 32, 16, 0);
  w.SetAllocateOverflowStatus(1);
  TDRFixedPoint td = w.CheckIn();
  TDImp const *imp = td.GetImpRaw();
  int32_t size = imp->DataSizeCore(nullptr);
  std::vector<uint8_t> values(static_cast<size_t>(size) * kValues), back(values.size());
  for (int32_t i = 0; i < kValues; ++i) {
    int64_t bits = static_cast<int32_t>(i * 2654435761u);
    std::memcpy(&values[static_cast<size_t>(i) * size], &bits, 8);
    values[static_cast<size_t>(i) * size + 8] = static_cast<uint8_t>(i & 1);
  }
  std::vector<uint8_t> stream(static_cast<size_t>(kValues) * 9);
  for (auto _ : state) {
    Fixed out(stream.data());
    VXDataWriter writer(&out, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t err = 0;
    imp->WriteData(&writer, values.data(), kValues, &err);
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader reader(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    imp->ReadData(&reader, back.data(), kValues, &err);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(FixedPointWriteRead)->Unit(benchmark::kMillisecond);

void Int64BigEndianCopy(benchmark::State &state) {
  std::vector<int64_t> values(kValues), back(kValues);
  for (int32_t i = 0; i < kValues; ++i) values[i] = static_cast<int32_t>(i * 2654435761u);
  std::vector<uint64_t> stream(kValues);
  for (auto _ : state) {
    for (int32_t i = 0; i < kValues; ++i) stream[i] = __builtin_bswap64(static_cast<uint64_t>(values[i]));
    for (int32_t i = 0; i < kValues; ++i) back[i] = static_cast<int64_t>(__builtin_bswap64(stream[i]));
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(Int64BigEndianCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
