// The extended query listing 100,000 instances with 8 attributes into
// instance objects and their value caches, beside a bare client that sends
// the same QueryStructureExt to the same server and only receives the
// answer. The goal: the listing within 1.5 times the bare call.
//
// The listing uses the plug-in's own instance key map and conversions.
//
//   build/.../benchmarks/ods_query_bench      (SUITE_BIN_DIR names the folder of odsserver)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "oslayer/module.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5PluginInstance.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;
// Used both as the row count the server generates and as the count argument of both queries, so
// each iteration asks for exactly the generated instances; PluginQueryExt treats a listing of any
// other size as an error.
constexpr int kRows = 100000;

struct Server {
  // The members are built in declaration order, so the temporary folder exists before the server
  // process is started in it; the server is given the query model fixture and the row count
  // through --generate-rows.
  Server()
      : folder(),
        process(folder.path(), {"--model", odsserver::FixtureDir() + "/bench_query.model", "--generate-rows",
                                "1," + std::to_string(kRows), "--lifetime", "600"}) {
    ::setenv("OSLAYER_REGISTRY", folder.file("registry.db").c_str(), 1);
  }
  suite_testing::TempDir folder;
  odsserver::ServerProcess process;
};

// Both benchmarks share this one instance, so the server is started on the first call only and its
// startup stays out of the second row.
Server &TheServer() {
  // Static storage: the server is stopped and its folder removed at exit.
  static Server server;
  return server;
}

// Each byte becomes one char16_t unchanged, which keeps ASCII text such as an IOR as it is.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

void BareGetInstancesExt(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  int argc = 0;
  // Raises the ORB's per-message cap to 262144000 bytes for the single large reply each iteration
  // receives; the option list ends with a pair of null pointers.
  const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
  CORBA::Object_var object = orb->string_to_object(server.process.Ior().c_str());
  ods::AoFactory_var factory = ods::AoFactory::_narrow(object);
  ods::AoSession_var session = factory->newSession("");
  ods::ApplElemAccess_var access = session->getApplElemAccess();
  // The query is built once outside the timed loop, so only the remote call and the receipt of its
  // answer are measured.
  ods::QueryStructureExt query;
  const char *names[] = {"Id", "Name", "Size", "Weight", "Started", "Comment", "Count", "Scale"};
  query.anuSeq.length(8);
  for (CORBA::ULong i = 0; i < 8; ++i) {
    query.anuSeq[i].attr.aid.high = 0;
    query.anuSeq[i].attr.aid.low = 1;
    query.anuSeq[i].attr.aaName = names[i];
    query.anuSeq[i].unitId.high = query.anuSeq[i].unitId.low = 0;
    query.anuSeq[i].aggregate = ods::NONE;
  }
  for (auto _ : state) {
    // The answer is held in a _var and freed at the end of each iteration; DoNotOptimize on its
    // length keeps the call from being dropped.
    ods::ResultSetExtSequence_var result = access->getInstancesExt(query, kRows);
    benchmark::DoNotOptimize(result->length());
  }
  session->close();
}

void PluginQueryExt(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  // Binds the plug-in's host allocator to this program's own module before any plug-in object is
  // created.
  DcPluginLib::BindHostAllocator(oslayer::module::programModule());
  unsigned mask = 0;  // Info lines off
  qor::util::file::log::ILogImp log(nullptr, u"odsplug", mask, nullptr);
  Zelt5::PluginParameters parameters;
  Zelt5::ParseParameters(parameters, u"<corba>" + W(server.process.Ior()) + u"</corba>");
  Zelt5::IConnect *connection = Zelt5::CreateConnection(parameters, log);
  // The host model, cache and model load are made once before the loop, so only the listing is
  // timed and all iterations list against the same loaded model.
  suite_testing::kdshost::HostModel model;
  Zelt5::ModelCache cache(connection, &model, &parameters, log);
  Zelt5::LoadModel(parameters, cache, log);
  // The entity named Run in the loaded host model is the one the query lists.
  DataCache::IEntityDa *run = model.FindEntity(qor::kelp::StringBase(u"Run"));
  for (auto _ : state) {
    // The key map and instance set are made fresh each iteration, so every listing starts empty
    // instead of finding instances kept from the previous iteration.
    Zelt5::InstanceKeyMap keys(parameters, cache, log);
    Zelt5::KeyMapInstances instances(keys);
    std::unique_ptr<Zelt5::IQuery> query(Zelt5::CreateQuery(parameters, cache, run, log));
    query->SelectAllAttributes();
    std::vector<DataCache::IPluginInstanceDa *> found;
    query->GetInstances(instances, found, kRows);
    // A short listing marks the row as failed rather than reporting a time for less work.
    if (found.size() != size_t(kRows)) state.SkipWithError("not every instance listed");
  }
  connection->Release();
}

BENCHMARK(BareGetInstancesExt)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginQueryExt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
