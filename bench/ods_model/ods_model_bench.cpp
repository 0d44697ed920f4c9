// The fast model load of a generated model (300 elements with 30 attributes
// each, 600 relations listed in both directions, 20 enumerations) into the test host's
// model, beside a bare client that only fetches the same structure value
// from the same server. The goal: the load within 1.5 times the bare call.
// The element-by-element load of the same model is measured beside them.
//
//   build/.../benchmarks/ods_model_bench      (SUITE_BIN_DIR names the folder of odsserver)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;

// One server for the whole run.
struct Server {
  Server() : folder(), process(folder.path(), {"--generate", "300,30,600,20", "--lifetime", "600"}) {
    ::setenv("OSLAYER_REGISTRY", folder.file("registry.db").c_str(), 1);
  }
  suite_testing::TempDir folder;
  odsserver::ServerProcess process;
};

Server &TheServer() {
  // Static storage: the server is stopped and its folder removed at exit.
  static Server server;
  return server;
}

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

void BareStructureValue(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Object_var object = orb->string_to_object(server.process.Ior().c_str());
  ods::AoFactory_var factory = ods::AoFactory::_narrow(object);
  ods::AoSession_var session = factory->newSession("USER=anna,PASSWORD=geheim");
  for (auto _ : state) {
    ods::ApplicationStructureValue_var value = session->getApplicationStructureValue();
    benchmark::DoNotOptimize(value->applElems.length());
  }
  session->close();
}

void PluginFastLoad(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  unsigned mask = 0;  // Info lines off
  qor::util::file::log::ILogImp log(nullptr, u"odsplug", mask, nullptr);
  Zelt5::PluginParameters parameters;
  Zelt5::ParseParameters(parameters, u"<corba>" + W(server.process.Ior()) + u"</corba><user>anna</user><pwd>geheim</pwd>");
  Zelt5::IConnect *connection = Zelt5::CreateConnection(parameters, log);
  for (auto _ : state) {
    suite_testing::kdshost::HostModel model;
    Zelt5::ModelCache cache(connection, &model, &parameters, log);
    Zelt5::LoadModel(parameters, cache, log);
  }
  connection->Release();
}

// The same model element by element: one remote call per property (no goal;
// it shows what the one-piece load saves).
void PluginSlowLoad(benchmark::State &state) {
  Server &server = TheServer();
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  unsigned mask = 0;
  qor::util::file::log::ILogImp log(nullptr, u"odsplug", mask, nullptr);
  Zelt5::PluginParameters parameters;
  Zelt5::ParseParameters(parameters, u"<corba>" + W(server.process.Ior()) +
                                         u"</corba><user>anna</user><pwd>geheim</pwd>"
                                         u"<modelaccess>ApplicationStructure</modelaccess>");
  Zelt5::IConnect *connection = Zelt5::CreateConnection(parameters, log);
  for (auto _ : state) {
    suite_testing::kdshost::HostModel model;
    Zelt5::ModelCache cache(connection, &model, &parameters, log);
    Zelt5::LoadModel(parameters, cache, log);
  }
  connection->Release();
}

BENCHMARK(BareStructureValue)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginFastLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginSlowLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
