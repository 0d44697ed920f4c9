// The data object as a host drives it: libodsplug.so loaded by full path
// and called through its KDS_102_ entry points in this process, against
// the test server on 127.0.0.1, beside a bare omniORB client of the same
// server doing the same work. The goals: each within 1.5 times the bare one.
//
// - Listing 20,000 instances of an entity with 10 attributes (extended
//   query) and reading every attribute of every instance (served from the
//   instances' value caches), beside getInstancesExt of the same columns
//   and reading the same values from its answer.
//
// - ValuesSet of one attribute on 5,000 instances with
//   writemetausingapplelemaccess (one updateInstances each), beside the
//   same 5,000 updateInstances calls of a bare client.
//
//   build/.../benchmarks/ods_access_bench      (SUITE_BIN_DIR names the folder of odsserver)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "bench/support/ServedFolder.h"
#include "oslayer/module.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;
using DataCache::ToIntMsgDa;
// Matches the upper end of the "--generate-rows 1,<kRows>" range given to the server, and each
// listing in PluginListAndRead must return exactly this many instances or the benchmark is
// skipped.
constexpr int kRows = 20000;
constexpr int kWrites = 5000;  // the first instances, also members the server writes to
// The order here is the column order of the bare query and the order of Peer::attributes, so both
// readers touch the values of a row in the same sequence.
const char *const kAttributes[] = {"Id",    "Name",  "Size",  "Weight", "Started",
                                   "Comment", "Count", "Scale", "Width",  "Label"};
// The array's size divided by one element's size, 10 here; adding a name grows both queries and
// the "values" counter.
constexpr CORBA::ULong kColumns = sizeof kAttributes / sizeof kAttributes[0];

// The plug-in's entry points as the host declares them.
using Driver = void *;
using DriverInit = void (*)(void **, int16_t, ToIntMsgDa *);
using CreateDriver = void (*)(Driver *, ToIntMsgDa *);
using DeleteDriver = void (*)(Driver);
using SetParameter = void (*)(Driver, const qor::kelp::StringBase *, ToIntMsgDa *);
using Initialize = void (*)(Driver, ToIntMsgDa *);
using LoadModel = void (*)(Driver, DataCache::IModelDa *, void *, int32_t, ToIntMsgDa *);
using GetInstance = void (*)(Driver, void *, void *, int32_t, int32_t, int32_t *, DataCache::ToValueContainerDa *,
                             ToIntMsgDa *);
using GetValues = void (*)(Driver, void *, DataCache::ToValueRangeDa *, ToIntMsgDa *);
using SetValues = GetValues;

// One server, one bare session and one driver for the whole run.
struct Peer {
  // The environment is set before the server and the plug-in start, so both use the served folder
  // for their registry and temporary files.
  Peer() {
    ::setenv("OSLAYER_REGISTRY", folder.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    std::string members;
    // One tab-separated line per written instance: id 1 gives "Run\t1\tSize\tlong\t0\n", up to id
    // kWrites.
    for (int id = 1; id <= kWrites; ++id) members += "Run\t" + std::to_string(id) + "\tSize\tlong\t0\n";
    suite_testing::writeFile(folder.file("bench.members"), members);
    process = std::make_unique<odsserver::ServerProcess>(
        folder.path(), std::vector<std::string>{"--model", odsserver::FixtureDir() + "/bench_access.model",
                                                "--generate-rows", "1," + std::to_string(kRows), "--members",
                                                folder.file("bench.members"), "--lifetime", "3600"});
    // Returning here leaves driver null, which every benchmark checks before skipping with an
    // error.
    if (!process->Ok()) return;
    // Raises omniORB's message size limit to 262144000 bytes for the one getInstancesExt answer of
    // all rows and columns; the null pair ends the option table.
    const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
    // With argc 0 and no argv the ORB takes its settings only from the option table.
    int argc = 0;
    orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    CORBA::Object_var object = orb->string_to_object(process->Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(object);
    session = factory->newSession("");
    // StartDriver may have created a driver before failing at the model or entity step, so it is
    // cleared here and the benchmarks skip instead of using a half-started plug-in.
    if (!StartDriver()) driver = nullptr;
  }

  // Looks up an exported entry point of the loaded plug-in by name and casts it to the host's
  // declared signature F; plugin must already be loaded.
  template <class F>
  F Entry(const char *name) {
    return reinterpret_cast<F>(oslayer::module::symbol(plugin, name));
  }

  // Runs the host's start-up order: load, bind the allocator, DriverInit, CreateDriverObject,
  // SetParameter, Initialize, LoadModel. One status object is passed to all of them and is checked
  // once, after LoadModel.
  bool StartDriver() {
    std::string error;
    plugin = oslayer::module::load(suite_testing::builtProgram("libodsplug.so"), &error);
    if (!plugin) return false;
    void *self = oslayer::module::programModule();
    // Binds the SDK's host allocator to this program's module before any plug-in entry point runs.
    DcPluginLib::BindHostAllocator(self);
    ToIntMsgDa status;
    Entry<DriverInit>("KDS_102_DriverInit")(&self, 0, &status);
    Entry<CreateDriver>("KDS_102_CreateDriverObject")(&driver, &status);
    // usequerytobrowse=ext selects the extended query listing that BareListAndRead mirrors with
    // getInstancesExt, and writemetausingapplelemaccess=yes selects the updateInstances writes
    // that BareUpdateInstances mirrors.
    const qor::kelp::StringBase parameters(("<cfg loglevel='0'>" + folder.file("plugin.log") + "</cfg><corba>" +
                                            process->Ior() + "</corba><usequerytobrowse>ext</usequerytobrowse>"
                                            "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>")
                                               .c_str());
    Entry<SetParameter>("KDS_102_SetParameter")(driver, &parameters, &status);
    Entry<Initialize>("KDS_102_Initialize")(driver, &status);
    Entry<LoadModel>("KDS_102_LoadModel")(driver, &model, nullptr, 1, &status);
    if (status.GetCode() != 0) return false;
    // run and every element of attributes point into model, which LoadModel filled.
    run = model.FindEntity(qor::kelp::StringBase(u"Run"));
    if (!run) return false;
    // One attribute per name of kAttributes, in that order.
    for (const char *name : kAttributes) attributes.push_back(run->FindAttribute(qor::kelp::StringBase(name)));
    return true;
  }

  // Stopped and removed at exit, unlike the rest of this fixture.
  suite_testing::TempDir &folder = bench_support::TheServedFolder().folder;
  std::unique_ptr<odsserver::ServerProcess> &process = bench_support::TheServedFolder().process;
  CORBA::ORB_var orb;
  ods::AoSession_var session;
  void *plugin = nullptr;
  Driver driver = nullptr;
  suite_testing::kdshost::HostModel model;
  DataCache::IEntityDa *run = nullptr;
  std::vector<DataCache::IAttributeDa *> attributes;
};

// Built on the first call and never deleted, so the ORB, session and driver are not torn down at
// exit; C++ makes this initialisation happen once.
Peer &ThePeer() {
  static Peer *peer = new Peer;
  return *peer;
}

// What a reader does with each value: numbers summed, texts measured.
struct Touched {
  // Numbers are summed and text lengths counted so the reads have a result that DoNotOptimize
  // keeps alive.
  double sum = 0;
  size_t characters = 0;
};

// Picks the row-th element of whichever typed sequence the union's discriminator names; types not
// listed are passed over.
void TouchBare(const ods::TS_ValueSeq &value, CORBA::ULong row, Touched &t) {
  switch (value.u._d()) {
    case ods::DT_STRING:
      t.characters += std::strlen(value.u.stringVal()[row]);
      break;
    case ods::DT_DATE:
      t.characters += std::strlen(value.u.dateVal()[row]);
      break;
    case ods::DT_LONG:
      t.sum += value.u.longVal()[row];
      break;
    case ods::DT_DOUBLE:
      t.sum += value.u.doubleVal()[row];
      break;
    case ods::DT_LONGLONG:
      // Only the low word is added, so the high part of a long long value is left out of the sum.
      t.sum += double(value.u.longlongVal()[row].low);
      break;
    default:
      break;
  }
}

// Touches the first value of one answered range; an empty container adds nothing, and any type not
// named is read as a double.
void TouchHost(const DataCache::ToValueContainerDa &values, Touched &t) {
  if (values.Count() < 1) return;
  switch (values.Type()) {
    case DataCache::eStringDa:
      t.characters += values.GetString().Length();
      break;
    case DataCache::eTimeDa:
      t.characters += 14;
      benchmark::DoNotOptimize(values.GetTime());
      break;
    case DataCache::eI32Da:
      t.sum += values.GetLong();
      break;
    case DataCache::eI64Da:
      t.sum += double(values.GetLongLong());
      break;
    default:
      t.sum += values.GetDouble();
      break;
  }
}

void BareListAndRead(benchmark::State &state) {
  Peer &peer = ThePeer();
  if (!peer.driver) {
    state.SkipWithError("no test server or no driver");
    return;
  }
  // The query is built once outside the timing loop; every column names the same application
  // element id (high 0, low 1), no unit and no aggregate.
  ods::ApplElemAccess_var access = peer.session->getApplElemAccess();
  ods::QueryStructureExt query;
  query.anuSeq.length(kColumns);
  for (CORBA::ULong i = 0; i < kColumns; ++i) {
    query.anuSeq[i].attr.aid.high = 0;
    query.anuSeq[i].attr.aid.low = 1;
    query.anuSeq[i].attr.aaName = kAttributes[i];
    query.anuSeq[i].unitId.high = query.anuSeq[i].unitId.low = 0;
    query.anuSeq[i].aggregate = ods::NONE;
  }
  for (auto _ : state) {
    // kRows is passed as the row limit, so one call answers all 20,000 rows.
    ods::ResultSetExtSequence_var result = access->getInstancesExt(query, kRows);
    Touched t;
    // Reads only the first element of the first result set, where the single-element query puts
    // its columns.
    const ods::NameValueSeqUnitIdSequence &columns = result[0u].firstElems[0u].values;
    for (CORBA::ULong row = 0; row < CORBA::ULong(kRows); ++row) {
      for (CORBA::ULong c = 0; c < columns.length(); ++c) TouchBare(columns[c].value, row, t);
    }
    benchmark::DoNotOptimize(t);
  }
  // 20,000 rows times 10 columns gives 200,000 values per iteration.
  state.counters["values"] = double(kRows) * kColumns;
}

void PluginListAndRead(benchmark::State &state) {
  Peer &peer = ThePeer();
  if (!peer.driver) {
    state.SkipWithError("no test server or no driver");
    return;
  }
  // Entry points are looked up once, outside the timed loop.
  const auto getInstance = peer.Entry<GetInstance>("KDS_102_GetInstance");
  const auto getValues = peer.Entry<GetValues>("KDS_102_GetValues");
  for (auto _ : state) {
    ToIntMsgDa status;
    int32_t position = -1;
    DataCache::ToValueContainerDa listed;
    // Each iteration lists anew, so the listing is part of the timing.
    getInstance(peer.driver, peer.run, nullptr, 0, kRows, &position, &listed, &status);
    if (status.GetCode() != 0 || listed.Count() != kRows) {
      state.SkipWithError("not every instance listed");
      return;
    }
    Touched t;
    for (int i = 0; i < listed.Count(); ++i) {
      DataCache::IPluginInstanceDa *instance = listed.GetId(i);
      for (DataCache::IAttributeDa *attribute : peer.attributes) {
        // Asks from the first value with the largest int32_t count, 2147483647, so the count does
        // not limit the answer.
        DataCache::ToValueRangeDa request(attribute, 1, 0x7FFFFFFF);
        getValues(peer.driver, instance, &request, &status);
        TouchHost(request.Values(), t);
      }
      instance->Release();  // the host gives back the reference it was handed
    }
    // The shared status is checked once per round, after all 200,000 reads.
    if (status.GetCode() != 0) {
      state.SkipWithError("a value was not read");
      return;
    }
    benchmark::DoNotOptimize(t);
  }
  state.counters["values"] = double(kRows) * kColumns;
}

// One row of the instance id and one value of "Size", as ValuesSet sends it.
ods::AIDNameValueSeqUnitIdSequence UpdateColumns(int64_t id, int32_t size) {
  ods::AIDNameValueSeqUnitIdSequence columns;
  columns.length(2);
  for (CORBA::ULong c = 0; c < 2; ++c) {
    columns[c].attr.aid.high = 0;
    columns[c].attr.aid.low = 1;
    columns[c].unitId.high = columns[c].unitId.low = 0;
    columns[c].values.flag.length(1);
    columns[c].values.flag[0] = 15;
  }
  columns[0].attr.aaName = "Id";
  ods::S_LONGLONG ids(1);
  ids.length(1);
  // The 64-bit id is split into two 32-bit words: id 5000 gives high 0 and low 5000, id 4294967297
  // gives high 1 and low 1.
  ids[0].high = CORBA::Long(id >> 32);
  ids[0].low = CORBA::Long(uint32_t(id));
  columns[0].values.u.longlongVal(ids);
  columns[1].attr.aaName = "Size";
  ods::S_LONG sizes(1);
  sizes.length(1);
  sizes[0] = size;
  columns[1].values.u.longVal(sizes);
  return columns;
}

void BareUpdateInstances(benchmark::State &state) {
  Peer &peer = ThePeer();
  if (!peer.driver) {
    state.SkipWithError("no test server or no driver");
    return;
  }
  ods::ApplElemAccess_var access = peer.session->getApplElemAccess();
  // One transaction spans all iterations and is aborted afterwards, so the server's Size values
  // are left as they were.
  peer.session->startTransaction();
  int32_t round = 0;
  for (auto _ : state) {
    // The round number is the written value, so round 1 writes 1 to all 5,000 instances, round 2
    // writes 2, and so on.
    ++round;
    try {
      for (int id = 1; id <= kWrites; ++id) access->updateInstances(UpdateColumns(id, round));
    } catch (const CORBA::Exception &e) {
      state.SkipWithError((std::string("updateInstances refused: ") + e._name()).c_str());
      // Leaving the loop still reaches abortTransaction below.
      break;
    }
  }
  peer.session->abortTransaction();
  state.counters["writes"] = kWrites;
}

void PluginValuesSet(benchmark::State &state) {
  Peer &peer = ThePeer();
  if (!peer.driver) {
    state.SkipWithError("no test server or no driver");
    return;
  }
  const auto getInstance = peer.Entry<GetInstance>("KDS_102_GetInstance");
  const auto setValues = peer.Entry<SetValues>("KDS_102_SetValues");
  ToIntMsgDa status;
  int32_t position = -1;
  DataCache::ToValueContainerDa listed;
  // The first kWrites instances are listed once, outside the timed loop, and reused by every
  // round.
  getInstance(peer.driver, peer.run, nullptr, 0, kWrites, &position, &listed, &status);
  if (status.GetCode() != 0 || listed.Count() != kWrites) {
    state.SkipWithError("not every instance listed");
    return;
  }
  DataCache::IAttributeDa *size = peer.run->FindAttribute(qor::kelp::StringBase(u"Size"));
  int32_t round = 0;
  for (auto _ : state) {
    ++round;
    // The inner loop stops at the first failing SetValues, and the check below then ends the
    // benchmark with that status.
    for (int i = 0; i < listed.Count() && status.GetCode() == 0; ++i) {
      DataCache::ToValueContainerDa value;
      // A fresh container per instance holds the round number as the single value written to Size.
      value = round;
      DataCache::ToValueRangeDa request(size, 1, value);
      setValues(peer.driver, listed.GetId(i), &request, &status);
    }
    if (status.GetCode() != 0) {
      state.SkipWithError(("ValuesSet ended with status " + std::to_string(unsigned(status.GetCode()))).c_str());
      break;
    }
  }
  // Each listed instance is released once, also after a failed round.
  for (int i = 0; i < listed.Count(); ++i) listed.GetId(i)->Release();
  state.counters["writes"] = kWrites;
}

// Each bare client is registered beside the plug-in path it is compared with, all reported in
// milliseconds.
BENCHMARK(BareListAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginListAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BareUpdateInstances)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginValuesSet)->Unit(benchmark::kMillisecond);

}  // namespace

// Generates main, which parses the benchmark flags and runs the registered benchmarks; the first
// one to run starts the server and the driver through ThePeer.
BENCHMARK_MAIN();
