// Fixed-point data through the data stream: WriteData + ReadData of 1 Mi
// fixed-point values {32, 16, signed} with their status bytes, beside a
// big-endian copy of 1 Mi int64 values (the same eight bytes per value,
// byte-swapped both ways). Flex data: write + read of a 1-D Int32 array of
// 1 Mi values, beside msgpack-cxx pack + unpack of the same values (the
// nearest self-describing little-endian format).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <msgpack.hpp>

#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/MemoryManager.h"
#include "vantrix/FlexData.h"
#include "vantrix/TDArray.h"
#include "vantrix/TDArrayData.h"
#include "vantrix/TDDataManager.h"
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

void FlexInt32ArrayWriteRead(benchmark::State &state) {
  TheRuntime();
  TDR array = TDWArray(GetiL(), {TDDim::kVariable}).CheckIn();
  UHandle h = nullptr;
  ArraySetSize(GetiL().GetImpRaw(), 1, &h, kValues, false, 0);
  int32_t n = kValues;
  std::memcpy(*h, &n, 4);
  for (int32_t i = 0; i < kValues; ++i) {
    int32_t v = i * 7 - 3;
    std::memcpy(*h + 4 + 4 * static_cast<size_t>(i), &v, 4);
  }
  std::vector<uint8_t> block;
  for (auto _ : state) {
    FlattenToVIFlexData(&block, array, &h, true, true, false);
    TDR back;
    void *data = nullptr;
    UnflattenFromVIFlexData(&back, &data, reinterpret_cast<char const *>(block.data()), nullptr, false, nullptr, false);
    benchmark::DoNotOptimize(data);
    back.GetImpRaw()->DeflateData(data, static_cast<uint8_t *>(data) + 8, 1, VXHandleAllocInterface());
    DSDisposePtr(static_cast<UPtr>(data));
  }
  DSDisposeHandle(h);
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(FlexInt32ArrayWriteRead)->Unit(benchmark::kMillisecond);

void MsgpackInt32ArrayPackUnpack(benchmark::State &state) {
  std::vector<int32_t> values(kValues);
  for (int32_t i = 0; i < kValues; ++i) values[static_cast<size_t>(i)] = i * 7 - 3;
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, values);
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    std::vector<int32_t> back = oh.get().as<std::vector<int32_t>>();
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(MsgpackInt32ArrayPackUnpack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
