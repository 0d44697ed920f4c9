// Reading and writing a DS_DOUBLE attribute of 8 million values through the
// plug-in's conversions, beside bare omniORB calls of the same attribute
// (the goal: within 1.5 times), and one million short non-ASCII strings
// (reported only). All against one test server on 127.0.0.1.
//
//   build/.../benchmarks/ods_values_bench     (SUITE_BIN_DIR names the folder of odsserver)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "bench/support/ServedFolder.h"
#include "oslayer/module.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "qor/log/LogImp.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;
// The same count as the DS_DOUBLE attribute big in the values file the Peer writes; the set
// benchmarks send this many doubles each time.
constexpr CORBA::ULong kDoubles = 8000000;

// One server and one client ORB for the whole run.
struct Peer {
  // Order matters: the values file is written, the server started with it and asked to write
  // instances.txt, the ORB made, and only then is that file read; if no id and IOR can be read,
  // instance stays nil and Ready skips every benchmark.
  Peer() {
    // One tab-separated line per attribute: a DS_DOUBLE named big with 8,000,000 values and a
    // DS_STRING named texts with 1,000,000.
    suite_testing::writeFile(folder.file("bench.values"),
                             "generate\t1\tbig\tds_double\t8000000\ngenerate\t1\ttexts\tds_string\t1000000\n");
    process = std::make_unique<odsserver::ServerProcess>(
        folder.path(), std::vector<std::string>{"--values", folder.file("bench.values"), "--instances",
                                                folder.file("instances.txt"), "--lifetime", "3600"});
    // Besides the larger message cap, the ORB's native char code set is set to UTF-8, which
    // governs how the non-ASCII strings of texts are converted.
    const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
    int argc = 0;
    orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    std::istringstream lines(suite_testing::readFile(folder.file("instances.txt")));
    std::string iid, ior;
    // Only the first line of instances.txt is used: its first token is the instance id, its second
    // the IOR.
    if (lines >> iid >> ior) {
      CORBA::Object_var obj = orb->string_to_object(ior.c_str());
      instance = ods::InstanceElement::_narrow(obj);
    }
    DcPluginLib::BindHostAllocator(oslayer::module::programModule());
  }
  // Stopped and removed at exit, unlike the rest of this fixture.
  suite_testing::TempDir &folder = bench_support::TheServedFolder().folder;
  std::unique_ptr<odsserver::ServerProcess> &process = bench_support::TheServedFolder().process;
  CORBA::ORB_var orb;
  ods::InstanceElement_var instance;
};

Peer &ThePeer() {
  // The Peer is allocated on the heap and never deleted, so its ORB and object reference are not
  // torn down at exit; the first benchmark that calls this starts the server.
  static Peer *peer = new Peer;
  return *peer;
}

// The mask is static so it lives as long as the log it was given to; the log is created on first
// use and never deleted.
qor::util::file::log::ILogImp &Log() {
  static unsigned mask = 0;
  static auto *log = new qor::util::file::log::ILogImp(nullptr, u"odsplug", mask, nullptr);
  return *log;
}

// Constructed with room for one name, then its length set to 1 before the name is stored.
ods::NameSequence Names(const char *name) {
  ods::NameSequence names(1);
  names.length(1);
  names[0] = name;
  return names;
}

bool Ready(benchmark::State &state) {
  if (CORBA::is_nil(ThePeer().instance)) {
    state.SkipWithError("no test server");
    return false;
  }
  return true;
}

void BareGetValueSeq(benchmark::State &state) {
  if (!Ready(state)) return;
  const ods::NameSequence names = Names("big");
  for (auto _ : state) {
    ods::NameValueUnitSequence_var values = ThePeer().instance->getValueSeq(names);
    const ods::S_DOUBLE &seq = values[0].value.u.doubleSeq();
    // Copying the doubles into a vector leaves the bare row holding the values in memory of its
    // own, not only in the reply buffer.
    std::vector<double> copy(seq.get_buffer(), seq.get_buffer() + seq.length());
    benchmark::DoNotOptimize(copy.data());
  }
}

void PluginGetValueSeq(benchmark::State &state) {
  if (!Ready(state)) return;
  const ods::NameSequence names = Names("big");
  for (auto _ : state) {
    ods::NameValueUnitSequence_var values = ThePeer().instance->getValueSeq(names);
    // A new container each iteration, so every conversion fills an empty one.
    DataCache::ToValueContainerDa host;
    bool valid = false;
    Zelt5::NameValueUnitToContainer(values[0], 0, Zelt5::kAllValues, host, valid, Log());
    benchmark::DoNotOptimize(host.Data());
  }
}

void BareSetValueSeq(benchmark::State &state) {
  if (!Ready(state)) return;
  // The sequence is built once before the loop and wraps data without taking ownership (release
  // false), so data must outlive values; the loop only sends.
  std::vector<double> data(kDoubles, 0.25);
  ods::NameValueUnitSequence values(1);
  values.length(1);
  values[0].valName = "written";
  values[0].unit = "";
  values[0].value.flag = 15;
  values[0].value.u.doubleSeq(ods::S_DOUBLE(kDoubles, kDoubles, data.data(), false));
  for (auto _ : state) ThePeer().instance->setValueSeq(values);
}

// Here the conversion from the host container into the value runs inside the loop, so it is timed
// together with each send; parameters are left at their defaults.
void PluginSetValueSeq(benchmark::State &state) {
  if (!Ready(state)) return;
  std::vector<double> data(kDoubles, 0.25);
  DataCache::ToValueContainerDa host;
  host.Assign(int(kDoubles), data.data());
  Zelt5::PluginParameters parameters;
  for (auto _ : state) {
    ods::NameValueUnitSequence values(1);
    values.length(1);
    values[0].valName = "written";
    values[0].unit = "";
    Zelt5::ContainerToTsValue(host, nullptr, nullptr, values[0].value, Log(), parameters);
    ThePeer().instance->setValueSeq(values);
  }
}

void PluginGetStrings(benchmark::State &state) {
  if (!Ready(state)) return;
  const ods::NameSequence names = Names("texts");
  for (auto _ : state) {
    ods::NameValueUnitSequence_var values = ThePeer().instance->getValueSeq(names);
    DataCache::ToValueContainerDa host;
    bool valid = false;
    Zelt5::NameValueUnitToContainer(values[0], 0, Zelt5::kAllValues, host, valid, Log());
    benchmark::DoNotOptimize(host.Data());
  }
}

}  // namespace

// Wall time, not CPU time, because most of each iteration is spent waiting on the server.
BENCHMARK(BareGetValueSeq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PluginGetValueSeq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSetValueSeq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PluginSetValueSeq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PluginGetStrings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
