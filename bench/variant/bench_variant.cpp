// Variants, sets, maps and string arrays. A variant holding a string and ten
// attributes (numbers, strings, a nested variant) flattened and read back,
// beside protobuf's Struct serialize + parse of the same content; sets of
// 100,000 Int32 and of 100,000 short strings and a map of 100,000 strings to
// Int32: insert, find and flatten + unflatten, beside std::set/std::map for
// insert and find and msgpack-cxx pack + unpack of the same content;
// WriteData + ReadData of an array of 100,000 short strings beside a plain
// copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/struct.pb.h>
#include <msgpack.hpp>

#include "bench/support/Check.h"
#include "bench/support/DataRoundTrip.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/Endianizer.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/collection/GMap.h"
#include "vantrix/collection/GSet.h"
#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"
#include "vantrix/variant/VxVariantFlat.h"

namespace {

// The stream version handed to the reader that builds the string array; it is taken from the type
// library runtime.
constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
// Element count of every set, map and array here, and the count word at the head of
// StringArrayStream; SetItemsProcessed multiplies iterations by it, so rates come out per element.
constexpr int32_t kCount = 100000;

using bench_support::TheRuntime;

LStrHandle MakeLStr(std::string const &text) {
  // Four bytes for the int32 count, then the characters with no terminator: "volt" takes 8 bytes
  // with cnt 4. The caller disposes the handle with DSDisposeHandle.
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
  (*h)->cnt = static_cast<int32_t>(text.size());
  std::memcpy((*h)->str, text.data(), text.size());
  return h;
}

// Short keys of eight characters, in an order unlike their sorted one.
std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  keys.reserve(kCount);
  char text[16];
  for (int32_t i = 0; i < kCount; ++i) {
    // i is converted to unsigned, so the product wraps modulo 2^32 before the modulo 10,000,000;
    // "%07u" then gives exactly seven digits, so every key is eight characters and fits text. For
    // example, i=1 gives 2654435761 % 10000000 = 4435761, so "k4435761"; i=0 gives "k0000000".
    std::snprintf(text, sizeof text, "k%07u", static_cast<unsigned>((i * 2654435761u) % 10000000u));
    keys.emplace_back(text);
  }
  return keys;
}

std::vector<int32_t> Ints() {
  std::vector<int32_t> ints(kCount);
  // The multiplier is odd, so i*2654435761u is one-to-one modulo 2^32 and all 100,000 values
  // differ; the find benchmarks rely on this when they expect kCount hits. Values past INT32_MAX
  // turn negative: i=1 gives -1640531535.
  for (int32_t i = 0; i < kCount; ++i) ints[static_cast<size_t>(i)] = static_cast<int32_t>(i * 2654435761u);
  return ints;
}

using bench_support::WriteRead;

// --- A variant with a string and ten attributes ---------------------------

VxVariant *RichVariant() {
  VxVariant *v = VxVariant::Create();
  // Each temporary string handle is disposed once it has been passed in, so RichVariant holds no
  // handle of its own when it returns.
  LStrHandle text = MakeLStr("a measured channel value");
  bench_support::Check(v->SetContents(&text, GetStringTD(), 1, 0, 0, 0, 0, nullptr));
  DSDisposeHandle(reinterpret_cast<UHandle>(text));
  // Four Float64 and four Int32 attributes, plus "unit" and "sensor" below, make the ten that
  // VariantFlattenUnflatten checks for.
  for (int32_t i = 0; i < 4; ++i) {
    double d = i * 1.5;
    bench_support::Check(v->SetAttribute("number" + std::to_string(i), &d, GetfD(), nullptr, 0));
    int32_t n = i * 1000;
    bench_support::Check(v->SetAttribute("count" + std::to_string(i), &n, GetiL(), nullptr, 0));
  }
  LStrHandle unit = MakeLStr("volt");
  bench_support::Check(v->SetAttribute("unit", &unit, GetStringTD(), nullptr, 0));
  DSDisposeHandle(reinterpret_cast<UHandle>(unit));
  VxVariant *nested = VxVariant::Create();
  LStrHandle name = MakeLStr("sensor 7");
  bench_support::Check(nested->SetContents(&name, GetStringTD(), 1, 0, 0, 0, 0, nullptr));
  DSDisposeHandle(reinterpret_cast<UHandle>(name));
  double gain = 2.5;
  bench_support::Check(nested->SetAttribute("gain", &gain, GetfD(), nullptr, 0));
  bench_support::Check(v->SetAttribute("sensor", &nested, GetVxVariantTD(), nullptr, 0));
  // Only v is handed back; the caller destroys it with VxVariantDestroy.
  VxVariantDestroy(nested);
  return v;
}

void VariantFlattenUnflatten(benchmark::State &state) {
  // Each benchmark that touches the library's types calls TheRuntime before anything else; the
  // std, protobuf and msgpack ones do not.
  TheRuntime();
  VxVariant *source = RichVariant();
  if (VxVariantGetAttributeCount(source) != 10) state.SkipWithError("variant not built");
  for (auto _ : state) {
    VxVariant *target = nullptr;
    // target starts null on every pass, so each read builds a fresh variant, destroyed below
    // inside the timed loop. A negative size means the round trip failed.
    int64_t size = WriteRead(GetVxVariantTD(), &source, &target);
    if (size < 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(target);
    VxVariantDestroy(target);
    // Adding the flattened size per pass makes the reported rate bytes of flat form per second.
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
  VxVariantDestroy(source);
}
BENCHMARK(VariantFlattenUnflatten)->Unit(benchmark::kMicrosecond);

void ProtobufStructSerializeParse(benchmark::State &state) {
  google::protobuf::Struct source;
  auto &fields = *source.mutable_fields();
  // The same content as RichVariant: the contents go under "value", counts become doubles because
  // Struct numbers are all doubles, and the nested variant becomes a nested Struct.
  fields["value"].set_string_value("a measured channel value");
  for (int32_t i = 0; i < 4; ++i) {
    fields["number" + std::to_string(i)].set_number_value(i * 1.5);
    fields["count" + std::to_string(i)].set_number_value(i * 1000);
  }
  fields["unit"].set_string_value("volt");
  auto &nested = *fields["sensor"].mutable_struct_value()->mutable_fields();
  nested["value"].set_string_value("sensor 7");
  nested["gain"].set_number_value(2.5);
  std::string bytes;
  for (auto _ : state) {
    // bytes is reused across passes, so clear keeps its capacity and the timing holds no
    // reallocation after the first pass; target is fresh per pass.
    bytes.clear();
    source.SerializeToString(&bytes);
    google::protobuf::Struct target;
    if (!target.ParseFromString(bytes)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(target.fields_size());
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(bytes.size()));
  }
}
BENCHMARK(ProtobufStructSerializeParse)->Unit(benchmark::kMicrosecond);

// --- Sets ------------------------------------------------------------------

struct OwnedSet {
  GSet *set = nullptr;
  // Frees the set when the holder leaves scope; inside a timed loop that puts the destruction in
  // the measured time.
  ~OwnedSet() { delete set; }
};

GSet *IntSet(std::vector<int32_t> &ints) {
  GSet *set = GSet::Factory(kSetFindSpecialization, GetiL(), nullptr, nullptr);
  // Each element is inserted by copy (kDataCopy); ints is not read by the set afterwards in this
  // file.
  for (int32_t &n : ints) bench_support::Check(set->Insert(&n, kDataCopy, nullptr));
  return set;
}

GSet *StringSet(std::vector<LStrHandle> &handles) {
  GSet *set = GSet::Factory(kSetFindSpecialization, GetStringTD(), nullptr, nullptr);
  for (LStrHandle &h : handles) bench_support::Check(set->Insert(&h, kDataCopy, nullptr));
  return set;
}

// One handle per key, in Keys order; the caller releases them with FreeHandles after the last use.
std::vector<LStrHandle> Handles(std::vector<std::string> const &keys) {
  std::vector<LStrHandle> handles;
  handles.reserve(keys.size());
  for (auto const &k : keys) handles.push_back(MakeLStr(k));
  return handles;
}

void FreeHandles(std::vector<LStrHandle> &handles) {
  for (LStrHandle h : handles) DSDisposeHandle(reinterpret_cast<UHandle>(h));
}

void Int32SetInsert(benchmark::State &state) {
  TheRuntime();
  std::vector<int32_t> ints = Ints();
  for (auto _ : state) {
    OwnedSet s;
    // A new set is built and destroyed on every pass, so the time covers 100,000 inserts plus
    // teardown.
    s.set = IntSet(ints);
    benchmark::DoNotOptimize(s.set->Size());
  }
  // Set after the loop from the final iteration count, so the rate is elements per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(Int32SetInsert)->Unit(benchmark::kMillisecond);

void StdSetInt32Insert(benchmark::State &state) {
  std::vector<int32_t> ints = Ints();
  for (auto _ : state) {
    // The baseline builds the std::set from the same values in the same order.
    std::set<int32_t> s(ints.begin(), ints.end());
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StdSetInt32Insert)->Unit(benchmark::kMillisecond);

void Int32SetFind(benchmark::State &state) {
  TheRuntime();
  std::vector<int32_t> ints = Ints();
  OwnedSet s;
  s.set = IntSet(ints);
  for (auto _ : state) {
    int32_t found = 0;
    for (int32_t const &n : ints) found += s.set->Contains(&n) ? 1 : 0;
    // Exactly kCount hits are expected because all Ints values are distinct.
    if (found != kCount) state.SkipWithError("missing element");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(Int32SetFind)->Unit(benchmark::kMillisecond);

void StdSetInt32Find(benchmark::State &state) {
  std::vector<int32_t> ints = Ints();
  std::set<int32_t> s(ints.begin(), ints.end());
  for (auto _ : state) {
    int32_t found = 0;
    for (int32_t n : ints) found += s.count(n) ? 1 : 0;
    if (found != kCount) state.SkipWithError("missing element");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StdSetInt32Find)->Unit(benchmark::kMillisecond);

void Int32SetFlattenUnflatten(benchmark::State &state) {
  TheRuntime();
  std::vector<int32_t> ints = Ints();
  // The set type descriptor, Int32 elements, that WriteRead uses to flatten s.set and read the
  // copy into back.set.
  TDRSetCollection type(GetiL(), nullptr);
  OwnedSet s;
  s.set = IntSet(ints);
  for (auto _ : state) {
    OwnedSet back;
    int64_t size = WriteRead(type, &s.set, &back.set);
    // back.set is freed by its OwnedSet at the end of each pass, so each pass reads into an empty
    // holder.
    if (size < 0 || back.set->Size() != static_cast<uint32_t>(kCount)) state.SkipWithError("read failed");
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
}
BENCHMARK(Int32SetFlattenUnflatten)->Unit(benchmark::kMillisecond);

void MsgpackInt32SetPackUnpack(benchmark::State &state) {
  std::vector<int32_t> ints = Ints();
  std::set<int32_t> s(ints.begin(), ints.end());
  for (auto _ : state) {
    msgpack::sbuffer buf;
    msgpack::pack(buf, s);
    // The temporary object handle from unpack lives to the end of the full expression, so as<>
    // copies the elements out before its memory goes.
    std::set<int32_t> back = msgpack::unpack(buf.data(), buf.size()).get().as<std::set<int32_t>>();
    if (back.size() != s.size()) state.SkipWithError("unpack failed");
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(buf.size()));
  }
}
BENCHMARK(MsgpackInt32SetPackUnpack)->Unit(benchmark::kMillisecond);

void StringSetInsert(benchmark::State &state) {
  TheRuntime();
  std::vector<LStrHandle> handles = Handles(Keys());
  for (auto _ : state) {
    OwnedSet s;
    s.set = StringSet(handles);
    benchmark::DoNotOptimize(s.set->Size());
  }
  FreeHandles(handles);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StringSetInsert)->Unit(benchmark::kMillisecond);

void StdSetStringInsert(benchmark::State &state) {
  std::vector<std::string> keys = Keys();
  for (auto _ : state) {
    std::set<std::string> s(keys.begin(), keys.end());
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StdSetStringInsert)->Unit(benchmark::kMillisecond);

void StringSetFind(benchmark::State &state) {
  TheRuntime();
  std::vector<LStrHandle> handles = Handles(Keys());
  OwnedSet s;
  s.set = StringSet(handles);
  for (auto _ : state) {
    int32_t found = 0;
    for (LStrHandle const &h : handles) found += s.set->Contains(&h) ? 1 : 0;
    // Unlike the Int32 find, the hit count is not checked; DoNotOptimize keeps the lookups from
    // being dropped.
    benchmark::DoNotOptimize(found);
  }
  FreeHandles(handles);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StringSetFind)->Unit(benchmark::kMillisecond);

void StdSetStringFind(benchmark::State &state) {
  std::vector<std::string> keys = Keys();
  std::set<std::string> s(keys.begin(), keys.end());
  for (auto _ : state) {
    int32_t found = 0;
    for (auto const &k : keys) found += s.count(k) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StdSetStringFind)->Unit(benchmark::kMillisecond);

void StringSetFlattenUnflatten(benchmark::State &state) {
  TheRuntime();
  std::vector<LStrHandle> handles = Handles(Keys());
  TDRSetCollection type(GetStringTD(), nullptr);
  OwnedSet s;
  s.set = StringSet(handles);
  // Checked against the built set's size rather than kCount, so the test holds however many
  // distinct keys Keys yields.
  uint32_t expected = s.set->Size();
  for (auto _ : state) {
    OwnedSet back;
    int64_t size = WriteRead(type, &s.set, &back.set);
    if (size < 0 || back.set->Size() != expected) state.SkipWithError("read failed");
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
  FreeHandles(handles);
}
BENCHMARK(StringSetFlattenUnflatten)->Unit(benchmark::kMillisecond);

void MsgpackStringSetPackUnpack(benchmark::State &state) {
  std::vector<std::string> keys = Keys();
  std::set<std::string> s(keys.begin(), keys.end());
  for (auto _ : state) {
    msgpack::sbuffer buf;
    msgpack::pack(buf, s);
    auto back = msgpack::unpack(buf.data(), buf.size()).get().as<std::set<std::string>>();
    if (back.size() != s.size()) state.SkipWithError("unpack failed");
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(buf.size()));
  }
}
BENCHMARK(MsgpackStringSetPackUnpack)->Unit(benchmark::kMillisecond);

// --- A map from string to Int32 ---------------------------------------------

struct OwnedMap {
  GMap *map = nullptr;
  ~OwnedMap() { delete map; }
};

GMap *StringIntMap(std::vector<LStrHandle> &handles) {
  GMap *map = GMap::Factory(kMapFindSpecialization, GetStringTD(), GetiL(), nullptr, nullptr, nullptr);
  int32_t n = 0;
  for (LStrHandle &h : handles) {
    // n is incremented before the insert, so the first key maps to 1 and the last to kCount; key
    // and value are both passed by copy and n is reused.
    ++n;
    bench_support::Check(map->Insert(&h, kDataCopy, &n, kDataCopy, nullptr, nullptr));
  }
  return map;
}

std::map<std::string, int32_t> StdMap(std::vector<std::string> const &keys) {
  std::map<std::string, int32_t> m;
  int32_t n = 0;
  // Same numbering as StringIntMap; with a repeated key, operator[] keeps the later number.
  for (auto const &k : keys) m[k] = ++n;
  return m;
}

void StringMapInsert(benchmark::State &state) {
  TheRuntime();
  std::vector<LStrHandle> handles = Handles(Keys());
  for (auto _ : state) {
    OwnedMap m;
    m.map = StringIntMap(handles);
    benchmark::DoNotOptimize(m.map->Size());
  }
  FreeHandles(handles);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StringMapInsert)->Unit(benchmark::kMillisecond);

void StdMapInsert(benchmark::State &state) {
  std::vector<std::string> keys = Keys();
  for (auto _ : state) {
    auto m = StdMap(keys);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StdMapInsert)->Unit(benchmark::kMillisecond);

void StringMapFind(benchmark::State &state) {
  TheRuntime();
  std::vector<LStrHandle> handles = Handles(Keys());
  OwnedMap m;
  m.map = StringIntMap(handles);
  for (auto _ : state) {
    // int64 because the sum of 1..100000 is 5,000,050,000, beyond the int32 range.
    int64_t sum = 0;
    for (LStrHandle const &h : handles) {
      // Lookup answers a pointer to the stored Int32, or null when the key is absent.
      auto *v = static_cast<int32_t *>(m.map->Lookup(&h));
      if (v) sum += *v;
    }
    benchmark::DoNotOptimize(sum);
  }
  FreeHandles(handles);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StringMapFind)->Unit(benchmark::kMillisecond);

void StdMapFind(benchmark::State &state) {
  std::vector<std::string> keys = Keys();
  auto m = StdMap(keys);
  for (auto _ : state) {
    int64_t sum = 0;
    for (auto const &k : keys) {
      auto it = m.find(k);
      if (it != m.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(StdMapFind)->Unit(benchmark::kMillisecond);

void StringMapFlattenUnflatten(benchmark::State &state) {
  TheRuntime();
  std::vector<LStrHandle> handles = Handles(Keys());
  TDRMapCollection type(GetStringTD(), GetiL(), nullptr);
  OwnedMap m;
  m.map = StringIntMap(handles);
  uint32_t expected = m.map->Size();
  for (auto _ : state) {
    OwnedMap back;
    int64_t size = WriteRead(type, &m.map, &back.map);
    if (size < 0 || back.map->Size() != expected) state.SkipWithError("read failed");
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
  FreeHandles(handles);
}
BENCHMARK(StringMapFlattenUnflatten)->Unit(benchmark::kMillisecond);

void MsgpackMapPackUnpack(benchmark::State &state) {
  auto m = StdMap(Keys());
  for (auto _ : state) {
    msgpack::sbuffer buf;
    msgpack::pack(buf, m);
    auto back = msgpack::unpack(buf.data(), buf.size()).get().as<std::map<std::string, int32_t>>();
    if (back.size() != m.size()) state.SkipWithError("unpack failed");
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(buf.size()));
  }
}
BENCHMARK(MsgpackMapPackUnpack)->Unit(benchmark::kMillisecond);

// --- An array of short strings ----------------------------------------------

// The flattened array: count, then each string as count and characters.
std::vector<uint8_t> StringArrayStream() {
  std::vector<uint8_t> bytes;
  auto word = [&bytes](uint32_t w) {
    // Big-endian, most significant byte first: kCount 100000 (0x000186A0) is written as 00 01 86
    // A0. This matches the BigEndianizer the reader uses.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(w >> shift));
  };
  word(kCount);
  // Every key is eight characters, so the stream is 4 + 100000 × (4 + 8) = 1,200,004 bytes.
  for (auto const &k : Keys()) {
    word(static_cast<uint32_t>(k.size()));
    bytes.insert(bytes.end(), k.begin(), k.end());
  }
  return bytes;
}

void StringArrayWriteRead(benchmark::State &state) {
  TheRuntime();
  // A one-dimensional string array of variable length, checked in so it can be used as a
  // descriptor.
  TDR type = TDWArray(GetStringTD(), {TDDim::kVariable}).CheckIn();
  std::vector<uint8_t> stream = StringArrayStream();
  UHandle source = nullptr;
  {
    // The buffer only points into stream, which outlives this block; reader and buffer are gone
    // before the timed loop starts.
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t err = 0;
    // source is built by reading the hand-made stream, so the array that is benchmarked holds the
    // same 100,000 keys.
    type.GetImpRaw()->ReadData(&r, &source, 1, &err);
    if (err) state.SkipWithError("array not built");
  }
  NormalHandleAllocationInterface alloc;
  for (auto _ : state) {
    UHandle target = nullptr;
    int64_t size = WriteRead(type, &source, &target);
    // The flattened array must have exactly the size of the hand-made stream, 1,200,004 bytes.
    if (size != static_cast<int64_t>(stream.size())) state.SkipWithError("read failed");
    // One element, from &target to &target + 1, is released on each pass, so memory does not grow
    // across passes.
    static_cast<void>(type.GetImpRaw()->DeflateData(&target, &target + 1, 1, alloc));  // answers the bytes released, not a failure
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
  // Releases the source array built before the loop, with the same allocation interface.
  static_cast<void>(type.GetImpRaw()->DeflateData(&source, &source + 1, 1, alloc));  // answers the bytes released, not a failure
}
BENCHMARK(StringArrayWriteRead)->Unit(benchmark::kMillisecond);

void StringArrayPlainCopy(benchmark::State &state) {
  std::vector<uint8_t> stream = StringArrayStream();
  // Sized once outside the loop, so only the memcpy is timed; this is the floor that
  // StringArrayWriteRead is compared with.
  std::vector<uint8_t> copy(stream.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), stream.data(), stream.size());
    benchmark::DoNotOptimize(copy.data());
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(stream.size()));
  }
}
BENCHMARK(StringArrayPlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
