// Array data: write + read of a 1024 x 1024 Float64 array and of a
// one-dimensional array of 100,000 clusters {Int32, Float64, UInt8, Int16},
// big-endian, through the type library, beside protobuf (packed repeated
// double, repeated message of four fields) and FlatBuffers (vector of
// doubles, vector of structs), and a byte-swapping copy of the same bytes
// both ways as the physical limit. Also check-in of a 100-element cluster
// (hit and miss) and GetEltOffset on a cached cluster.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/DataRoundTrip.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/Endianizer.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"

#ifdef BENCH_WITH_PROTOBUF
#include "bench/arraydata/arraydata.pb.h"
#endif
#ifdef BENCH_WITH_FLATBUFFERS
#include "bench/arraydata/arraydata_generated.h"
#include "bench/support/Check.h"
#endif

namespace {

constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
// Squared, this gives kDoubles = 1,048,576 elements, 8 MiB of Float64 data.
constexpr int32_t kSide = 1024;
constexpr int32_t kDoubles = kSide * kSide;
constexpr int32_t kRecords = 100000;
// One record in the stream is its four elements packed back to back with no padding: 4 + 8 + 1 + 2
// = 15 bytes, so 100,000 records take 1,500,000 stream bytes.
constexpr size_t kRecordStreamBytes = 4 + 8 + 1 + 2;

using bench_support::TheRuntime;

// The host's usual default alignment, so cluster data in memory is padded
// while the stream is not.
struct Setup {
  Setup() {
    TheRuntime();
    SetDSAlign(8);
  }
};
// A function-local static, so the setup runs once, on the first call from whichever benchmark
// makes it; the swap, protobuf and FlatBuffers cases never call it.
Setup &TheSetup() {
  static Setup setup;
  return setup;
}

TDR DoubleGrid() { return TDWArray(GetfD(), {TDDim::kVariable, TDDim::kVariable}).CheckIn(); }
// The element order Int32, Float64, UInt8, Int16 is relied on below: TypeLibraryClusters fills
// elements 0 to 3 in this order, and MemRecord and the swap's stream offsets 0, 4, 12 and 13
// follow it.
TDR Record() {
  TDWCluster c(nullptr);
  c << GetiL() << GetfD() << GetuB() << GetiW();
  return c.CheckIn();
}
TDR Records() { return TDWArray(Record(), {TDDim::kVariable}).CheckIn(); }

using bench_support::WriteRead;

// Releases the data held by one handle by passing DeflateData the one-element range from datum to
// datum + 1.
void Free(TDR const &type, UHandle *datum) {
  NormalHandleAllocationInterface alloc;
  static_cast<void>(type.GetImpRaw()->DeflateData(datum, datum + 1, 1, alloc));  // answers the bytes released, not a failure
}

void TypeLibraryDoubles(benchmark::State &state) {
  TheSetup();
  TDR type = DoubleGrid();
  UHandle source = nullptr, target = nullptr;
  auto const *imp = static_cast<TDArrayBaseImp const *>(type.GetImpRaw());
  // Sizes the source handle for kDoubles Float64 elements in two dimensions; the code below writes
  // two Int32 dimension sizes at bytes 0 and 4, then the doubles from byte 8.
  bench_support::Check(ArraySetSize(imp->GetEltTDNoCopy().get(), 2, &source, kDoubles, false, 0));
  reinterpret_cast<int32_t *>(*source)[0] = kSide;
  reinterpret_cast<int32_t *>(*source)[1] = kSide;
  auto *d = reinterpret_cast<double *>(*source + 8);
  for (int32_t i = 0; i < kDoubles; ++i) d[i] = i * 0.25;
  for (auto _ : state) {
    // WriteRead answers the stream size in bytes, or a negative value when the read fails; the
    // stream is both written and read, so twice its size is added.
    int64_t size = WriteRead(type, &source, &target);
    if (size < 0) state.SkipWithError("read failed");
    state.SetBytesProcessed(state.bytes_processed() + 2 * size);
  }
  // Both handles are released only after timing ends, so freeing is never measured.
  Free(type, &source);
  Free(type, &target);
}
BENCHMARK(TypeLibraryDoubles)->Unit(benchmark::kMillisecond);

void TypeLibraryClusters(benchmark::State &state) {
  TheSetup();
  TDR type = Records();
  TDR record = Record();
  UHandle source = nullptr, target = nullptr;
  bench_support::Check(ArraySetSize(record.GetImpRaw(), 1, &source, kRecords, false, 0));
  reinterpret_cast<int32_t *>(*source)[0] = kRecords;
  // s is the in-memory size of one record and h the offset of the first record after the dimension
  // count; with the alignment of 8 set in Setup, these include padding that the 15-byte stream
  // record lacks.
  int32_t s = record.GetImpRaw()->DataSizeCore(nullptr);
  int32_t h = ArrayElementOffset(record.GetImpRaw(), 1, nullptr);
  // Element offsets inside a record are taken from the cluster rather than assumed, so the fill
  // matches whatever padding the layout uses.
  TDRCluster c(record.GetImp(), 1);
  for (int32_t i = 0; i < kRecords; ++i) {
    uint8_t *e = *source + h + static_cast<size_t>(i) * s;
    int32_t a = i;
    double b = i * 0.5;
    // u and w wrap: i = 300 stores 44 in u, and i = 40000 stores -25536 in w.
    uint8_t u = static_cast<uint8_t>(i);
    int16_t w = static_cast<int16_t>(i);
    std::memcpy(e + c.GetEltOffset(0, nullptr), &a, 4);
    std::memcpy(e + c.GetEltOffset(1, nullptr), &b, 8);
    std::memcpy(e + c.GetEltOffset(2, nullptr), &u, 1);
    std::memcpy(e + c.GetEltOffset(3, nullptr), &w, 2);
  }
  for (auto _ : state) {
    int64_t size = WriteRead(type, &source, &target);
    if (size < 0) state.SkipWithError("read failed");
    state.SetBytesProcessed(state.bytes_processed() + 2 * size);
  }
  Free(type, &source);
  Free(type, &target);
}
BENCHMARK(TypeLibraryClusters)->Unit(benchmark::kMillisecond);

// The physical limit: the same stream bytes swapped out and back.
void SwapDoubles(benchmark::State &state) {
  std::vector<uint64_t> memory(kDoubles), stream(kDoubles), back(kDoubles);
  for (int32_t i = 0; i < kDoubles; ++i) memory[i] = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
  for (auto _ : state) {
    // Each pass reverses the bytes of every 8-byte word, once out to the stream and once back.
    for (int32_t i = 0; i < kDoubles; ++i) stream[i] = __builtin_bswap64(memory[i]);
    for (int32_t i = 0; i < kDoubles; ++i) back[i] = __builtin_bswap64(stream[i]);
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t{kDoubles} * 8);
  }
}
BENCHMARK(SwapDoubles)->Unit(benchmark::kMillisecond);

// The host's own layout of a record, padded by the compiler, which serves as the in-memory side of
// the hand-written swap.
struct MemRecord {
  int32_t a;
  double b;
  uint8_t c;
  int16_t d;
};

void SwapClusters(benchmark::State &state) {
  std::vector<MemRecord> memory(kRecords), back(kRecords);
  std::vector<uint8_t> stream(kRecords * kRecordStreamBytes);
  for (int32_t i = 0; i < kRecords; ++i) memory[i] = {i, i * 0.5, static_cast<uint8_t>(i), static_cast<int16_t>(i)};
  for (auto _ : state) {
    uint8_t *p = stream.data();
    for (MemRecord const &r : memory) {
      uint32_t a = __builtin_bswap32(static_cast<uint32_t>(r.a));
      uint64_t b;
      // The double's bits are copied into an integer so they can be byte-swapped without type
      // punning.
      std::memcpy(&b, &r.b, 8);
      b = __builtin_bswap64(b);
      uint16_t d = __builtin_bswap16(static_cast<uint16_t>(r.d));
      std::memcpy(p, &a, 4);
      std::memcpy(p + 4, &b, 8);
      p[12] = r.c;
      std::memcpy(p + 13, &d, 2);
      p += kRecordStreamBytes;
    }
    p = stream.data();
    for (MemRecord &r : back) {
      uint32_t a;
      uint64_t b;
      uint16_t d;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + 4, 8);
      std::memcpy(&d, p + 13, 2);
      r.a = static_cast<int32_t>(__builtin_bswap32(a));
      b = __builtin_bswap64(b);
      std::memcpy(&r.b, &b, 8);
      r.c = p[12];
      r.d = static_cast<int16_t>(__builtin_bswap16(d));
      p += kRecordStreamBytes;
    }
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t{kRecords} * int64_t{kRecordStreamBytes});
  }
}
BENCHMARK(SwapClusters)->Unit(benchmark::kMillisecond);

#ifdef BENCH_WITH_PROTOBUF
void ProtobufDoubles(benchmark::State &state) {
  bench_arraydata::Doubles message;
  for (int32_t i = 0; i < kDoubles; ++i) message.add_values(i * 0.25);
  std::string bytes;
  for (auto _ : state) {
    message.SerializeToString(&bytes);
    bench_arraydata::Doubles back;
    back.ParseFromString(bytes);
    benchmark::DoNotOptimize(back.values().data());
    // The count uses the serialized size, so protobuf's own tag and length bytes are included.
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t(bytes.size()));
  }
}
BENCHMARK(ProtobufDoubles)->Unit(benchmark::kMillisecond);

void ProtobufClusters(benchmark::State &state) {
  bench_arraydata::Recs message;
  for (int32_t i = 0; i < kRecords; ++i) {
    auto *r = message.add_items();
    r->set_a(i);
    r->set_b(i * 0.5);
    r->set_c(static_cast<uint8_t>(i));
    r->set_d(static_cast<int16_t>(i));
  }
  std::string bytes;
  for (auto _ : state) {
    message.SerializeToString(&bytes);
    bench_arraydata::Recs back;
    back.ParseFromString(bytes);
    benchmark::DoNotOptimize(back.items().data());
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t(bytes.size()));
  }
}
BENCHMARK(ProtobufClusters)->Unit(benchmark::kMillisecond);
#endif

#ifdef BENCH_WITH_FLATBUFFERS
void FlatBuffersDoubles(benchmark::State &state) {
  std::vector<double> values(kDoubles);
  for (int32_t i = 0; i < kDoubles; ++i) values[i] = i * 0.25;
  std::vector<double> back(kDoubles);
  for (auto _ : state) {
    // A new builder is made each iteration, with its initial capacity sized for the 8 MiB vector
    // plus slack, so every build starts from an empty buffer.
    flatbuffers::FlatBufferBuilder builder(kDoubles * 8 + 1024);
    auto vec = builder.CreateVector(values);
    builder.Finish(bench_arraydata_fb::CreateDoubles(builder, vec));
    // GetRoot reads the finished buffer in place, with no verification step.
    auto const *root = flatbuffers::GetRoot<bench_arraydata_fb::Doubles>(builder.GetBufferPointer());
    // Read into memory of its own, as the others do.
    auto const *v = root->values();
    for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) back[i] = v->Get(i);
    benchmark::DoNotOptimize(back.data());
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t(builder.GetSize()));
  }
}
BENCHMARK(FlatBuffersDoubles)->Unit(benchmark::kMillisecond);

void FlatBuffersClusters(benchmark::State &state) {
  std::vector<bench_arraydata_fb::Rec> values;
  values.reserve(kRecords);
  for (int32_t i = 0; i < kRecords; ++i)
    values.emplace_back(i, i * 0.5, static_cast<uint8_t>(i), static_cast<int16_t>(i));
  std::vector<MemRecord> back(kRecords);
  for (auto _ : state) {
    flatbuffers::FlatBufferBuilder builder(kRecords * 24 + 1024);
    auto vec = builder.CreateVectorOfStructs(values);
    builder.Finish(bench_arraydata_fb::CreateRecs(builder, vec));
    auto const *items = flatbuffers::GetRoot<bench_arraydata_fb::Recs>(builder.GetBufferPointer())->items();
    for (flatbuffers::uoffset_t i = 0; i < items->size(); ++i) {
      auto const *r = items->Get(i);
      back[i] = {r->a(), r->b(), r->c(), r->d()};
    }
    benchmark::DoNotOptimize(back.data());
    state.SetBytesProcessed(state.bytes_processed() + 2 * int64_t(builder.GetSize()));
  }
}
BENCHMARK(FlatBuffersClusters)->Unit(benchmark::kMillisecond);
#endif

// A 100-element cluster with a name per element.
TDWCluster Hundred(int salt) {
  // Elements cycle Int32, Float64, UInt8 by i % 3, giving 34 Int32 and 33 of each other type; each
  // is named after CheckOut.
  TDWCluster c(nullptr);
  for (int i = 0; i < 100; ++i) {
    TDW e = (i % 3 == 0 ? GetiL() : i % 3 == 1 ? GetfD() : GetuB()).CheckOut();
    // Names such as "element 5/0" carry the salt, so clusters built with different salts differ
    // while equal salts give equal clusters.
    bench_support::Check(e.SetName("element " + std::to_string(i) + "/" + std::to_string(salt)));
    c << e;
  }
  return c;
}

// kept holds the first check-in for the whole loop, so every timed CheckIn of the same cluster
// meets one that is already checked in.
void ClusterCheckInHit(benchmark::State &state) {
  TheSetup();
  TDWCluster w = Hundred(0);
  TDR kept = w.CheckIn();
  for (auto _ : state) {
    TDR r = w.CheckIn();
    benchmark::DoNotOptimize(r.GetImpRaw());
  }
}
BENCHMARK(ClusterCheckInHit);

// salt grows by one each iteration, so each timed CheckIn sees a cluster with new names; building
// that cluster is paused out of the timing.
void ClusterCheckInMiss(benchmark::State &state) {
  TheSetup();
  int salt = 1;
  for (auto _ : state) {
    state.PauseTiming();
    TDWCluster w = Hundred(salt++);
    state.ResumeTiming();
    TDR r = w.CheckIn();
    benchmark::DoNotOptimize(r.GetImpRaw());
  }
  // GarbageCollect runs once, after timing, over the dictionary that the misses filled.
  GTDDictionary().GarbageCollect();
}
BENCHMARK(ClusterCheckInMiss);

void ClusterEltOffsetCached(benchmark::State &state) {
  TheSetup();
  // Salt -1 differs from the salts of the hit case (0) and the miss case (1 upward), so this
  // cluster is a type of its own.
  TDRCluster c(Hundred(-1).CheckIn().GetImp(), 1);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.GetEltOffset(i, nullptr));
    // 37 and 100 share no factor, so the index visits all 100 elements before repeating: 0, 37,
    // 74, 11, 48 and so on.
    i = (i + 37) % 100;
  }
}
BENCHMARK(ClusterEltOffsetCached);

}  // namespace

BENCHMARK_MAIN();
