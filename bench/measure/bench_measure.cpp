// Fixed-point data through the data stream: WriteData + ReadData of 1 Mi
// fixed-point values {32, 16, signed} with their status bytes, beside a
// big-endian copy of 1 Mi int64 values (the same eight bytes per value,
// byte-swapped both ways). A Float64 waveform of 1 Mi samples through the
// data stream, beside Cap'n Proto (when it is installed) and a
// byte-swapping copy of the same bytes. Flex data: write + read of a 1-D
// Int32 array of 1 Mi values and of a variant holding a cluster {Int32,
// Float64, string, 1,000 Float64}, beside msgpack-cxx pack + unpack of the
// same content (the nearest self-describing little-endian format).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <msgpack.hpp>

#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDUtilities.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/flex/FlexData.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/VxVariant.h"

#ifdef BENCH_WITH_CAPNP
#include <capnp/message.h>
#include <capnp/serialize.h>

#include "bench/measure/waveform.capnp.h"
#include "bench/support/Check.h"
#endif

namespace {

// Writer and reader get the same version, so the stream written in the loop is read back by the
// same rules.
constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
constexpr int32_t kValues = 1 << 20;

using bench_support::TheRuntime;

// Reserve hands out the next k bytes at p + n and advances n. The memory never grows, so each row
// sizes its buffer for the whole stream before writing, and n then counts the bytes written.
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
  bench_support::Check(w.SetSignAndLengths(1, 32, 16, 0));
  // With overflow status allocated, each value carries a status byte after its bits, which the
  // fill below sets.
  bench_support::Check(w.SetAllocateOverflowStatus(1));
  TDRFixedPoint td = w.CheckIn();
  TDImp const *imp = td.GetImpRaw();
  // DataSizeCore gives the in-memory size of one value. The fill writes 8 bytes of bits at offset
  // 0 and a status byte at offset 8 of each value.
  int32_t size = imp->DataSizeCore(nullptr);
  std::vector<uint8_t> values(static_cast<size_t>(size) * kValues), back(values.size());
  for (int32_t i = 0; i < kValues; ++i) {
    // The product wraps in 32 bits and is then sign-extended: i = 1 gives 2654435761 - 2^32 =
    // -1640531535, and the status byte alternates 0, 1 by i & 1.
    int64_t bits = static_cast<int32_t>(i * 2654435761u);
    std::memcpy(&values[static_cast<size_t>(i) * size], &bits, 8);
    values[static_cast<size_t>(i) * size + 8] = static_cast<uint8_t>(i & 1);
  }
  std::vector<uint8_t> stream(static_cast<size_t>(kValues) * 9);
  for (auto _ : state) {
    // A new Fixed each iteration starts at offset 0, so every pass overwrites the same stream
    // instead of running past its end.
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
  // These are the same 64-bit values as in the fixed-point row, so both rows move eight bytes per
  // value, byte-swapped out and back.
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
  // The descriptor is a 1-D array of variable length whose element type comes from GetiL.
  TDR array = TDWArray(GetiL(), {TDDim::kVariable}).CheckIn();
  UHandle h = nullptr;
  bench_support::Check(ArraySetSize(GetiL().GetImpRaw(), 1, &h, kValues, false, 0));
  int32_t n = kValues;
  // The handle holds a 4-byte count followed by the elements at offset 4, four bytes each; i = 0
  // stores -3 and i = 1 stores 4.
  std::memcpy(*h, &n, 4);
  for (int32_t i = 0; i < kValues; ++i) {
    int32_t v = i * 7 - 3;
    std::memcpy(*h + 4 + 4 * static_cast<size_t>(i), &v, 4);
  }
  std::vector<uint8_t> block;
  for (auto _ : state) {
    // block is reused across iterations, and h stays owned by the row until it is disposed once
    // after the loop.
    bench_support::Check(FlattenToVIFlexData(&block, array, &h, true, true, false));
    TDR back;
    void *data = nullptr;
    // Unflattening yields a descriptor in back and a data block in data, which the row disposes at
    // the end of each iteration.
    bench_support::Check(UnflattenFromVIFlexData(&back, &data, reinterpret_cast<char const *>(block.data()), nullptr, false, nullptr, false));
    benchmark::DoNotOptimize(data);
    // Deflation runs while data is still allocated, before DSDisposePtr frees the block itself.
    static_cast<void>(back.GetImpRaw()->DeflateData(data, static_cast<uint8_t *>(data) + 8, 1, VXHandleAllocInterface()));  // answers the bytes released, not a failure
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
    // A fresh buffer each iteration means pack always starts empty; unpack and as<> then rebuild a
    // separate vector.
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, values);
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    std::vector<int32_t> back = oh.get().as<std::vector<int32_t>>();
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(MsgpackInt32ArrayPackUnpack)->Unit(benchmark::kMillisecond);

// A 1-D Float64 array handle of the given values.
UHandle Float64Array(std::vector<double> const &values) {
  UHandle h = nullptr;
  bench_support::Check(ArraySetSize(GetfD().GetImpRaw(), 1, &h, static_cast<uint32_t>(values.size()), false, 0));
  auto n = static_cast<int32_t>(values.size());
  std::memcpy(*h, &n, 4);
  // Elements start at the offset ArrayElementOffset gives for this type rather than at a fixed 4,
  // after the count written at offset 0.
  std::memcpy(*h + ArrayElementOffset(GetfD().GetImpRaw(), 1, nullptr), values.data(), 8 * values.size());
  return h;
}

// i = 0 gives -3.25 and i = 1 gives -2.75; every sample is a multiple of 0.25, so each is exact in
// a double.
std::vector<double> Samples(int32_t n) {
  std::vector<double> y(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) y[static_cast<size_t>(i)] = 0.5 * i - 3.25;
  return y;
}

constexpr double kT0 = 3786825600.5;
constexpr double kDt = 1e-6;

void WaveformWriteRead(benchmark::State &state) {
  TheRuntime();
  TDR td = TDRFloat64Waveform();
  TDImp const *imp = td.GetImpRaw();
  size_t size = static_cast<size_t>(imp->DataSizeCore(nullptr));
  // The size is rounded up to whole 8-byte words so that datum is 8-byte aligned; a size of 20
  // bytes gives 3 words.
  std::vector<uint64_t> value((size + 7) / 8, 0), back(value.size(), 0);
  // In the element cluster of the waveform, element 0 takes the 128-bit timestamp, element 1 the
  // interval and element 2 the handle of samples, as the copies below fill them.
  TDRCluster elt = TDRMeasureData(td.GetImp(), 1).GetEltTD();
  auto *datum = reinterpret_cast<uint8_t *>(value.data());
  VXTimeStamp128 t0 = {};
  Float64ToTimeStamp(kT0, &t0);
  std::memcpy(elt.GetEltPtr(0, datum), &t0, sizeof t0);
  std::memcpy(elt.GetEltPtr(1, datum), &kDt, 8);
  UHandle y = Float64Array(Samples(kValues));
  // Only the handle pointer is stored in datum; the deflation of datum at the end releases it.
  std::memcpy(elt.GetEltPtr(2, datum), &y, sizeof y);
  // The stream has eight bytes per sample plus 4096 bytes of room for the fields ahead of the
  // samples.
  std::vector<uint8_t> stream(8 * static_cast<size_t>(kValues) + 4096);
  int32_t err = 0;
  for (auto _ : state) {
    Fixed out(stream.data());
    VXDataWriter writer(&out, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    imp->WriteData(&writer, datum, 1, &err);
    // The reader sees exactly out.n bytes, the amount this iteration wrote.
    MemInputBuf in(stream.data(), out.n);
    VXDataReader reader(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    imp->ReadData(&reader, back.data(), 1, &err);
    benchmark::DoNotOptimize(back.data());
  }
  // After the loop, the Y handle of the last read is checked: its count must equal kValues, and
  // err, declared outside the loop, must be 0.
  UHandle readY = nullptr;
  std::memcpy(&readY, elt.GetEltPtr(2, reinterpret_cast<uint8_t *>(back.data())), sizeof readY);
  int32_t readCount = 0;
  if (readY) std::memcpy(&readCount, *readY, 4);
  if (err != 0 || readCount != kValues) state.SkipWithError("the waveform did not read back");
  // Deflating answers the bytes it released, not a failure: nothing to check.
  static_cast<void>(TD(td).DeflateData(datum, 1));
  // back holds the handles of the last read, so it is deflated as well.
  static_cast<void>(TD(td).DeflateData(back.data(), 1));
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(WaveformWriteRead)->Unit(benchmark::kMillisecond);

void WaveformByteSwapCopy(benchmark::State &state) {
  std::vector<double> y = Samples(kValues), back(y.size());
  // Four header words come ahead of the samples: word 0 is zero, word 1 holds t0, word 2 holds dt
  // and word 3 the sample count, each stored byte-swapped.
  std::vector<uint64_t> stream(y.size() + 4);
  for (auto _ : state) {
    uint64_t bits = 0;
    stream[0] = 0;
    std::memcpy(&bits, &kT0, 8);
    stream[1] = __builtin_bswap64(bits);
    std::memcpy(&bits, &kDt, 8);
    stream[2] = __builtin_bswap64(bits);
    stream[3] = __builtin_bswap64(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
      std::memcpy(&bits, &y[i], 8);
      stream[4 + i] = __builtin_bswap64(bits);
    }
    double t0 = 0, dt = 0;
    bits = __builtin_bswap64(stream[1]);
    std::memcpy(&t0, &bits, 8);
    bits = __builtin_bswap64(stream[2]);
    std::memcpy(&dt, &bits, 8);
    // back is resized from the count read out of word 3, as a reader would size it from the
    // stream.
    back.resize(__builtin_bswap64(stream[3]));
    for (size_t i = 0; i < back.size(); ++i) {
      bits = __builtin_bswap64(stream[4 + i]);
      std::memcpy(&back[i], &bits, 8);
    }
    // Using t0 and dt keeps the header reads from being dropped.
    benchmark::DoNotOptimize(t0 + dt);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(WaveformByteSwapCopy)->Unit(benchmark::kMillisecond);

#ifdef BENCH_WITH_CAPNP
void CapnpWaveformWriteRead(benchmark::State &state) {
  std::vector<double> y = Samples(kValues), back(y.size());
  for (auto _ : state) {
    capnp::MallocMessageBuilder message;
    Waveform::Builder w = message.initRoot<Waveform>();
    w.setT0(kT0);
    w.setDt(kDt);
    auto list = w.initY(static_cast<unsigned>(y.size()));
    for (size_t i = 0; i < y.size(); ++i) list.set(static_cast<unsigned>(i), y[i]);
    kj::Array<capnp::word> flat = capnp::messageToFlatArray(message);
    capnp::ReaderOptions options;
    // The traversal limit is counted in words; setting it just above the message size lets the
    // reader visit the whole message.
    options.traversalLimitInWords = flat.size() + 16;
    capnp::FlatArrayMessageReader reader(flat, options);
    Waveform::Reader r = reader.getRoot<Waveform>();
    auto samples = r.getY();
    back.resize(samples.size());
    for (unsigned i = 0; i < samples.size(); ++i) back[i] = samples[i];
    benchmark::DoNotOptimize(r.getT0() + r.getDt());
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(CapnpWaveformWriteRead)->Unit(benchmark::kMillisecond);
#endif

constexpr int32_t kClusterSamples = 1000;
constexpr char kClusterText[] = "channel 7 of the front rack";

void FlexClusterVariantWriteRead(benchmark::State &state) {
  TheRuntime();
  TDWCluster c(nullptr);
  // The element order is Int32, Float64, string, then a variable 1-D Float64 array; GetEltPtr 0 to
  // 3 below follow it.
  c << GetiL() << GetfD() << GetStringTD() << TDWArray(GetfD(), {TDDim::kVariable}).CheckIn();
  TDRCluster td = c.CheckIn();
  size_t size = static_cast<size_t>(td.GetImpRaw()->DataSizeCore(nullptr));
  std::vector<uint64_t> value((size + 7) / 8, 0);
  auto *datum = reinterpret_cast<uint8_t *>(value.data());
  int32_t i32 = 123456;
  double f64 = 2.718281828;
  std::memcpy(td.GetEltPtr(0, datum), &i32, 4);
  std::memcpy(td.GetEltPtr(1, datum), &f64, 8);
  // The length leaves out the terminator: 27 characters, so the handle is 4 + 27 = 31 bytes, a
  // 4-byte count and then the text.
  auto textSize = static_cast<int32_t>(sizeof kClusterText - 1);
  UHandle text = DSNewHandle(static_cast<uint32_t>(4 + textSize));
  std::memcpy(*text, &textSize, 4);
  std::memcpy(*text + 4, kClusterText, static_cast<size_t>(textSize));
  std::memcpy(td.GetEltPtr(2, datum), &text, sizeof text);
  UHandle y = Float64Array(Samples(kClusterSamples));
  std::memcpy(td.GetEltPtr(3, datum), &y, sizeof y);
  VxVariant *variant = VxVariant::Create();
  bench_support::Check(variant->SetContents(datum, td, 0, 1, 0, 0, 0, nullptr));
  // Right after SetContents, the handles in datum are released; from here on only the variant is
  // flattened.
  static_cast<void>(TD(td).DeflateData(datum, 1));  // answers the bytes released, not a failure
  std::vector<uint8_t> block;
  // same stays true only while every unflatten in the loop gives a non-null variant.
  bool same = true;
  for (auto _ : state) {
    bench_support::Check(FlattenVariantToFlexData(&block, variant));
    VxVariant *back = nullptr;
    bench_support::Check(UnflattenFlexDataToVariant(block.data(), block.size(), &back));
    benchmark::DoNotOptimize(back);
    same = same && back;
    VxVariantDestroy(back);
  }
  // The last block is unflattened once more outside the timed loop and compared with the source
  // variant.
  VxVariant *check = nullptr;
  bench_support::Check(UnflattenFlexDataToVariant(block.data(), block.size(), &check));
  if (!same || !VxVariantIsSameAs(check, variant)) state.SkipWithError("the variant did not read back");
  VxVariantDestroy(check);
  VxVariantDestroy(variant);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(FlexClusterVariantWriteRead)->Unit(benchmark::kMicrosecond);

void MsgpackClusterPackUnpack(benchmark::State &state) {
  using Cluster = std::tuple<int32_t, double, std::string, std::vector<double>>;
  // This is the same content as the flex cluster; msgpack packs the tuple as a 4-element array.
  Cluster value{123456, 2.718281828, kClusterText, Samples(kClusterSamples)};
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, value);
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    Cluster back = oh.get().as<Cluster>();
    benchmark::DoNotOptimize(std::get<3>(back).data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(MsgpackClusterPackUnpack)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
