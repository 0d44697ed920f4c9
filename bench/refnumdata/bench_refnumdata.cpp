// Refnum data and the object ids of this library's later refnum kinds:
// WriteData + ReadData of 100,000 VISA refnum tags through a reference
// manager whose tag texts are 16 characters, beside protobuf serialize +
// parse of a repeated string holding the same texts; check-in of static
// automation OMIds and of event-registration OMIds of 50 entries (hit and
// miss), beside Boost.Flyweight interning equivalent keys; flatten +
// unflatten of a list of 1,000 event-registration refnums beside protobuf
// serialize + parse and DescriptorPool::BuildFile of a file of 1,000
// message types.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <boost/flyweight.hpp>

#ifdef BENCH_WITH_PROTOBUF
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/field_mask.pb.h>
#endif

#include "bench/support/Check.h"
#include "bench/support/RefnumListPeer.h"
#include "bench/support/TypeLibraryRuntime.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDAutoOMId.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIORefnum.h"
#include "vantrix/refnum/TDOMIdRefnum.h"

namespace {

// Shared with the type library runtime, so the writer and reader here use the same version it was
// set up for.
constexpr uint32_t kVersion = bench_support::kTypeLibraryVersion;
constexpr int32_t kTags = 100000;
constexpr int kEntries = 50;
constexpr int kListSize = 1000;
// Size of the miss rings: after every 4096 check-ins the dictionaries are collected, so each ring
// entry is new again by the time it comes round.
constexpr int kMissRing = 4096;

using bench_support::TheRuntime;

// The texts the host gives tags: "TCPIP0::" and eight digits, 16 characters,
// made once so the host's own formatting stays out of the figures.
std::vector<std::string> const &TagTexts() {
  // Built once in a static initializer and shared by every row; %08d gives exactly eight digits
  // for every index below 100,000, so i = 42 yields "TCPIP0::00000042".
  static std::vector<std::string> const texts = [] {
    std::vector<std::string> t(kTags);
    char buf[32];
    for (int32_t i = 0; i < kTags; ++i) {
      std::snprintf(buf, sizeof buf, "TCPIP0::%08d", i);
      t[static_cast<size_t>(i)] = buf;
    }
    return t;
  }();
  return texts;
}

// Each tag datum is a 4-byte index: Write turns it into the index's text and Parse turns
// 16-character text back into the index, so a write followed by a read restores the original
// indices; TagToText returns 0 without writing any text.
class SixteenCharTags : public IReferenceManagerForVantrix {
 public:
  uint32_t FlatTagSize(void const *) override { return 16; }
  uint32_t FlatTagSizeUserDefined(void const *) override { return 16; }
  int32_t TagToText(void const *, void *, int32_t) override { return 0; }
  int32_t TagToTextUserDefined(void const *, void *, int32_t) override { return 0; }
  int32_t TagFromText(LStr *text, void *datum, TDR const &) override { return Parse(text, datum); }
  int32_t TagFromTextUserDefined(LStr *text, void *datum, TDR const &) override { return Parse(text, datum); }
  int32_t WriteTag(void const *d, VXDataWriter *w) override { return Write(d, w); }
  int32_t WriteTagUserDefined(void const *d, VXDataWriter *w) override { return Write(d, w); }
  int32_t UserDefinedFormOn() override { return 0; }

 private:
  static int32_t Write(void const *d, VXDataWriter *w) {
    uint32_t n = 0;
    // A null datum leaves n at 0, so the text of index 0 is written.
    if (d) std::memcpy(&n, d, 4);
    // n % kTags keeps any index inside the table; an index of 100,001 writes the text of 1.
    w->WriteLStrFromNarrow(TagTexts()[n % kTags]);
    return 0;
  }
  static int32_t Parse(LStr *text, void *datum) {
    // Any text whose length is not 16 is rejected with 1.
    if (!text || text->cnt != 16) return 1;
    uint32_t n = 0;
    // Digits 8 to 15 are read as decimal; "TCPIP0::00000042" gives 0 for six digits, then 4 and 2,
    // so n = 42.
    for (int i = 8; i < 16; ++i) n = n * 10 + static_cast<uint32_t>(text->str[i] - '0');
    std::memcpy(datum, &n, 4);
    return 0;
  }
};

void VisaTagsWriteRead(benchmark::State &state) {
  TheRuntime();
  static SixteenCharTags tags;
  // The manager is installed only for this row and removed again after the loop, so later rows run
  // without it.
  SetReferenceManager(&tags);
  TDRVisaRefnum visa;
  std::vector<uint32_t> data(kTags), back(kTags);
  for (int32_t i = 0; i < kTags; ++i) data[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
  for (auto _ : state) {
    // The output starts with room for 20 bytes per tag; the read below uses the byte count
    // WriteData returns, not this capacity.
    HandleOutputBuf out(static_cast<uint32_t>(kTags * 20));
    int32_t err = 0;
    int32_t written = 0;
    {
      VXDataWriter w(&out, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      // The writer lives in its own block, so it is destroyed before the handle is taken from out.
      written = visa.GetImpRaw()->WriteData(&w, data.data(), kTags, &err);
    }
    UHandle h = out.GetHandle(0);
    MemInputBuf in(*h, static_cast<uint32_t>(written));
    VXDataReader r(&in, kVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    visa.GetImpRaw()->ReadData(&r, back.data(), kTags, &err);
    // Every iteration checks that the indices read back equal the ones written, so a time is only
    // reported for a full round trip.
    if (err || back != data) state.SkipWithError("tags did not read back");
    benchmark::DoNotOptimize(back.data());
  }
  SetReferenceManager(nullptr);
  // Items are tags, 100,000 per iteration, so this row and the protobuf row report comparable
  // rates.
  state.SetItemsProcessed(state.iterations() * kTags);
}

#ifdef BENCH_WITH_PROTOBUF
// A well-known type whose only field is a repeated string: no generated code.
void ProtobufRepeatedStringSerializeParse(benchmark::State &state) {
  // Filled once before the loop; ParseFromString clears back before each refill, so back can be
  // reused across iterations.
  google::protobuf::FieldMask texts;
  for (std::string const &t : TagTexts()) texts.add_paths(t);
  google::protobuf::FieldMask back;
  for (auto _ : state) {
    std::string bytes = texts.SerializeAsString();
    back.ParseFromString(bytes);
    benchmark::DoNotOptimize(back.paths_size());
  }
  state.SetItemsProcessed(state.iterations() * kTags);
}
#endif

// ---- check-in -----------------------------------------------------------------------------------------

MGClassID Guid(uint32_t n, uint8_t tail) {
  // Data1 carries n and Data4 runs from tail upward; for n = 1 and tail 2, Data4 is 2 through 9,
  // so the class and coclass GUIDs of one n differ.
  MGClassID g;
  g.Data1 = n;
  g.Data2 = 0x1234;
  g.Data3 = 0x5678;
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(tail + i);
  return g;
}

// Each setter's status goes through Check; the type library GUID is the same for every n, so OMIds
// of different n differ only in the class and coclass GUIDs.
TDWAutoOMId StaticAuto(uint32_t n) {
  TDWAutoOMId w;
  bench_support::Check(w.SetStaticAutoType(1));
  bench_support::Check(w.SetGUID(AutoGUIDKey::kClass, Guid(n, 1)));
  bench_support::Check(w.SetGUID(AutoGUIDKey::kCoClass, Guid(n, 2)));
  bench_support::Check(w.SetGUID(AutoGUIDKey::kTypeLib, Guid(7, 3)));
  bench_support::Check(w.SetMajorVersion(1));
  bench_support::Check(w.SetMinorVersion(0));
  return w;
}

// What a flyweight interns for a static automation OMId: the flag, the
// three GUIDs and the version.
using GuidBytes = std::array<uint8_t, 16>;
using AutoKey = std::tuple<int32_t, GuidBytes, GuidBytes, GuidBytes, int32_t, int32_t>;

// The fields are copied in declaration order into 16 bytes, Data1 to Data3 in the machine's own
// byte order.
GuidBytes Bytes16(MGClassID const &g) {
  GuidBytes b{};
  std::memcpy(b.data(), &g.Data1, 4);
  std::memcpy(b.data() + 4, &g.Data2, 2);
  std::memcpy(b.data() + 6, &g.Data3, 2);
  std::memcpy(b.data() + 8, g.Data4, 8);
  return b;
}

// Mirrors StaticAuto field by field: flag 1, the same three GUIDs, major version 1 and minor
// version 0.
AutoKey AutoKeyOf(uint32_t n) { return AutoKey{1, Bytes16(Guid(n, 1)), Bytes16(Guid(n, 2)), Bytes16(Guid(7, 3)), 1, 0}; }

// Each checked-in OMId goes again at the end of the ring, so the next
// check-in of it misses.
void CollectAtEndOfRing(benchmark::State &state, int n) {
  // Called after n has been incremented, so the first collection follows the check-in of the
  // ring's last entry (index 4095); timing is paused so the collection itself is not measured.
  if ((n % kMissRing) == 0) {
    state.PauseTiming();
    GarbageCollectDictionaries();
    state.ResumeTiming();
  }
}

void AutoCheckInHit(benchmark::State &state) {
  TheRuntime();
  TDWAutoOMId w = StaticAuto(1);
  // kept holds the checked-in OMId, so its dictionary entry stays alive and each CheckIn in the
  // loop finds it.
  TDRAutoOMId kept = w.CheckIn();
  for (auto _ : state) benchmark::DoNotOptimize(w.CheckIn().OMIdGetImpForInternalUseOnly());
}

void AutoCheckInMiss(benchmark::State &state) {
  TheRuntime();
  std::vector<TDWAutoOMId> ring;
  // Ring keys start at 100 so none equals the hit row's key 1; the collection before the loop
  // removes entries left by earlier rows.
  for (int i = 0; i < kMissRing; ++i) ring.push_back(StaticAuto(static_cast<uint32_t>(i + 100)));
  GarbageCollectDictionaries();
  int n = 0;
  for (auto _ : state) {
    // n++ % kMissRing cycles through indices 0 to 4095.
    benchmark::DoNotOptimize(ring[static_cast<size_t>(n++ % kMissRing)].CheckIn().OMIdGetImpForInternalUseOnly());
    CollectAtEndOfRing(state, n);
  }
}

void FlyweightAutoHit(benchmark::State &state) {
  AutoKey key = AutoKeyOf(1);
  // kept keeps the value interned, so each flyweight made in the loop finds it.
  boost::flyweight<AutoKey> kept(key);
  for (auto _ : state) {
    boost::flyweight<AutoKey> f(key);
    benchmark::DoNotOptimize(&f.get());
  }
}

void FlyweightAutoMiss(benchmark::State &state) {
  std::vector<AutoKey> ring;
  // Nothing keeps these keys interned, and Boost.Flyweight's default refcounted tracking drops a
  // value when its last flyweight goes, so each iteration inserts anew without any collection
  // step.
  for (int i = 0; i < kMissRing; ++i) ring.push_back(AutoKeyOf(static_cast<uint32_t>(i + 100)));
  int n = 0;
  for (auto _ : state) {
    boost::flyweight<AutoKey> f(ring[static_cast<size_t>(n++ % kMissRing)]);
    benchmark::DoNotOptimize(&f.get());
  }
}

// 50 entries; `first` is the first entry's code, so OMIds of different
// `first` differ while sharing their other 49 entries.
TDWEventRegOMId EventReg(uint32_t first) {
  // The first entry has flags 1, code first and type iL; entry i has flags i & 3, code 0x100 + i
  // and type fD when i is odd, iL when even, so entry 3 is flags 3, code 0x103, fD.
  TDWEventRegOMId w;
  bench_support::Check(w.AppendEltInfo(TDWEventRegOMIdInfo(1, first, GetiL().CheckOut())));
  for (int i = 1; i < kEntries; ++i)
    bench_support::Check(w.AppendEltInfo(TDWEventRegOMIdInfo(static_cast<int16_t>(i & 3), 0x100u + static_cast<uint32_t>(i),
                                        (i & 1 ? GetfD() : GetiL()).CheckOut())));
  return w;
}

// What a flyweight interns for an event-registration OMId: flags, code and
// a data-type id per entry.
using EntryKey = std::tuple<int16_t, uint32_t, int32_t>;
using EventRegKey = std::vector<EntryKey>;

// Mirrors EventReg entry by entry; the type id is 1 where EventReg uses GetfD and 0 where it uses
// GetiL.
EventRegKey EventRegKeyOf(uint32_t first) {
  EventRegKey k;
  k.emplace_back(1, first, 0);
  for (int i = 1; i < kEntries; ++i)
    k.emplace_back(static_cast<int16_t>(i & 3), 0x100u + static_cast<uint32_t>(i), i & 1 ? 1 : 0);
  return k;
}

void EventRegCheckInHit(benchmark::State &state) {
  TheRuntime();
  TDWEventRegOMId w = EventReg(1);
  // kept keeps the checked-in OMId alive, so each CheckIn in the loop is a hit.
  TDREventRegOMId kept = w.CheckIn();
  for (auto _ : state) benchmark::DoNotOptimize(w.CheckIn().OMIdGetImpForInternalUseOnly());
}

void EventRegCheckInMiss(benchmark::State &state) {
  TheRuntime();
  std::vector<TDWEventRegOMId> ring;
  // First codes start at 0x10000, so they differ from the hit row's 1 and from the other entries'
  // codes 0x101 to 0x131.
  for (int i = 0; i < kMissRing; ++i) ring.push_back(EventReg(static_cast<uint32_t>(0x10000 + i)));
  GarbageCollectDictionaries();
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ring[static_cast<size_t>(n++ % kMissRing)].CheckIn().OMIdGetImpForInternalUseOnly());
    CollectAtEndOfRing(state, n);
  }
}

void FlyweightEventRegHit(benchmark::State &state) {
  EventRegKey key = EventRegKeyOf(1);
  boost::flyweight<EventRegKey> kept(key);
  for (auto _ : state) {
    boost::flyweight<EventRegKey> f(key);
    benchmark::DoNotOptimize(&f.get());
  }
}

void FlyweightEventRegMiss(benchmark::State &state) {
  std::vector<EventRegKey> ring;
  for (int i = 0; i < kMissRing; ++i) ring.push_back(EventRegKeyOf(static_cast<uint32_t>(0x10000 + i)));
  int n = 0;
  for (auto _ : state) {
    boost::flyweight<EventRegKey> f(ring[static_cast<size_t>(n++ % kMissRing)]);
    benchmark::DoNotOptimize(&f.get());
  }
}

// ---- flatten + unflatten ------------------------------------------------------------------------------

void EventRegRefnumListFlattenUnflatten(benchmark::State &state) {
  TheRuntime();
  TMTypeList list;
  for (int i = 0; i < kListSize; ++i) {
    TDWEventRegRefnum w;
    // Each refnum has one entry over its own cluster element i, so all 1,000 list entries are
    // distinct types.
    bench_support::Check(w.GetOMId().AppendEltInfo(TDWEventRegOMIdInfo(1, static_cast<uint32_t>(i), bench_support::NamedClusterOf(i).CheckOut())));
    uint32_t number = 0;
    bench_support::Check(list.AppendType(w.CheckIn(), &number));
  }
  for (auto _ : state) {
    UHandle h = nullptr;
    bench_support::Check(FlattenListOfTypes(nullptr, &list, nullptr, &h, 0, nullptr, 0));
    TMTypeList back;
    bench_support::Check(UnFlattenListOfTypes(nullptr, h, &back, nullptr, 0, nullptr));
    // Only the count of types is compared after the round trip, not their contents.
    if (back.GetNumTypes() != list.GetNumTypes()) state.SkipWithError("the list did not read back");
    DSDisposeHandle(h);
  }
}

#ifdef BENCH_WITH_PROTOBUF
using bench_support::ProtobufSerializeParseBuild;
#endif

}  // namespace

// Each plug-in row is registered right before its Boost.Flyweight or protobuf counterpart, so the
// two appear side by side in the report.
BENCHMARK(VisaTagsWriteRead)->Unit(benchmark::kMillisecond);
#ifdef BENCH_WITH_PROTOBUF
BENCHMARK(ProtobufRepeatedStringSerializeParse)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(AutoCheckInHit);
BENCHMARK(FlyweightAutoHit);
BENCHMARK(AutoCheckInMiss);
BENCHMARK(FlyweightAutoMiss);
BENCHMARK(EventRegCheckInHit);
BENCHMARK(FlyweightEventRegHit);
BENCHMARK(EventRegCheckInMiss);
BENCHMARK(FlyweightEventRegMiss);
BENCHMARK(EventRegRefnumListFlattenUnflatten)->Unit(benchmark::kMillisecond);
#ifdef BENCH_WITH_PROTOBUF
// The shared protobuf serialize, parse and BuildFile row from the support code is registered only
// when protobuf is built in.
BENCHMARK(ProtobufSerializeParseBuild)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
