// Bulk data of local columns against the test server's generated
// measurements, each beside a bare omniORB client doing the least the same
// answer needs:
//
//   HostGetValuesWindows      KDS_102_GetValues of a local column of 16
//                             million doubles (and of 1.6 million, to show
//                             how the reads scale) in windows of one million
//                             (through its value sequence when the plug-in
//                             answers one), the column's cache dropped first
//   HostGetValuesWindowsNoFlags   the same with ignorevalueflags (what the
//                             flags, read in the same call, cost)
//   BareGetValueSeq           InstanceElement::getValueSeq("values") of it
//   HostValueMatrixWindows    the same windows with usevaluematrix 1000000
//   BareGetValueVectorLoop    getValueMatrix, getColumns of the column, then
//                             getValueVector in blocks of one million, destroy
//   PreloadByValueMatrix      the "byvaluematrix" pre-load of a submatrix of
//                             8 columns x 1 million rows into the columns'
//                             value caches
//   BareValueMatrixGetValue   getValueMatrix, getColumns("*"), one getValue
//                             of all rows, destroy
//
// Goals: the host's windows within 1.5 times the bare read, the value-matrix
// windows within 1.5 times the bare loop; the pre-load is reported only. Run from the build tree with SUITE_BIN_DIR set to its bin
// folder (odsserver, libodsplug.so):
//
//   SUITE_BIN_DIR=build/rel/bin build/rel/benchmarks/ods_bulk_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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
#include "plugins/Zelt5/plugin/query/Zelt5PreloadCache.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;
constexpr int32_t kLongColumn = 16000000;
// A tenth of it: how the reads scale with the column's length.
constexpr int32_t kShortColumn = 1600000;
constexpr int32_t kWindow = 1000000;
constexpr int32_t kMatrixRows = 1000000;

// A test server with the generated measurements of `rows` rows.
struct Server {
  explicit Server(int32_t rows)
      : process(folder.path(), {"--model", odsserver::FixtureDir() + "/bulk_measurements.model", "--measurements",
                                std::to_string(rows), "--lifetime", "1800"}) {
    ::setenv("OSLAYER_REGISTRY", folder.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", folder.path().c_str(), 1);
  }
  suite_testing::TempDir folder;
  odsserver::ServerProcess process;
};

Server &TheServer(int32_t rows) {
  // Static storage: the servers are stopped and their folders removed at exit.
  static std::map<int32_t, std::unique_ptr<Server>> servers;
  std::unique_ptr<Server> &server = servers[rows];
  if (!server) server = std::make_unique<Server>(rows);
  return *server;
}

std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

ods::AoSession_ptr BareSession(Server &server) {
  int argc = 0;
  const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
  CORBA::Object_var object = orb->string_to_object(server.process.Ior().c_str());
  ods::AoFactory_var factory = ods::AoFactory::_narrow(object);
  return factory->newSession("");
}

void BareGetValueSeq(benchmark::State &state) {
  const int32_t rows = int32_t(state.range(0));
  Server &server = TheServer(rows);
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  ods::AoSession_var session = BareSession(server);
  ods::ApplicationStructure_var structure = session->getApplicationStructure();
  ods::ApplicationElement_var columns = structure->getElementByName("Column");
  ods::T_LONGLONG id;
  id.high = 0;
  id.low = 1;
  ods::InstanceElement_var column = columns->getInstanceById(id);
  ods::NameSequence names;
  names.length(1);
  names[0] = CORBA::string_dup("values");
  for (auto _ : state) {
    ods::NameValueUnitSequence_var values = column->getValueSeq(names);
    if (values->length() != 1 || values[0].value.u.doubleSeq().length() != CORBA::ULong(rows)) {
      state.SkipWithError("not the whole column");
    }
  }
  session->close();
}

// The host's side: the plug-in loaded by full path and driven through its entry points.
struct Host {
  using Driver = void *;
  using Status = DataCache::ToIntMsgDa;
  explicit Host(Server &server, const std::string &extra = "") {
    std::string error;
    module = oslayer::module::load(suite_testing::builtProgram("libodsplug.so").c_str(), &error);
    if (!module) return;
    auto fn = [&](const char *name) { return oslayer::module::symbol(module, name); };
    void *self = oslayer::module::programModule();
    DcPluginLib::BindHostAllocator(self);
    Status status;
    reinterpret_cast<void (*)(void **, int16_t, Status *)>(fn("KDS_102_DriverInit"))(&self, 0, &status);
    reinterpret_cast<void (*)(Driver *, Status *)>(fn("KDS_102_CreateDriverObject"))(&driver, &status);
    const qor::kelp::StringBase parameters(("<corba>" + server.process.Ior() + "</corba>" + extra).c_str());
    reinterpret_cast<void (*)(Driver, const qor::kelp::StringBase *, Status *)>(fn("KDS_102_SetParameter"))(
        driver, &parameters, &status);
    reinterpret_cast<void (*)(Driver, Status *)>(fn("KDS_102_Initialize"))(driver, &status);
    reinterpret_cast<void (*)(Driver, DataCache::IModelDa *, void *, int32_t, Status *)>(fn("KDS_102_LoadModel"))(
        driver, &model, nullptr, 1, &status);
    getValues = reinterpret_cast<decltype(getValues)>(fn("KDS_102_GetValues"));
    refresh = reinterpret_cast<decltype(refresh)>(fn("KDS_102_RefreshInstances"));
    int32_t position = 0;
    DataCache::ToValueContainerDa listed;
    reinterpret_cast<void (*)(Driver, void *, void *, int32_t, int32_t, int32_t *, DataCache::ToValueContainerDa *,
                              Status *)>(fn("KDS_102_GetInstance"))(
        driver, model.FindEntity(qor::kelp::StringBase(u"Column")), nullptr, 0, 1, &position, &listed, &status);
    if (status.GetCode() == 0 && listed.Type() == DataCache::eInstanceDa && listed.Count() == 1) column = listed.GetId(0);
  }
  ~Host() {
    if (column) column->Release();
    if (driver) reinterpret_cast<void (*)(Driver)>(oslayer::module::symbol(module, "KDS_102_DeleteDriverObject"))(driver);
  }
  // Reads an attribute in windows; follows a value sequence answered for it. The number of values read.
  int64_t ReadWindows(DataCache::IPluginInstanceDa *instance, const char16_t *name) {
    DataCache::IAttributeDa *attribute = instance->GetEntity()->FindAttribute(qor::kelp::StringBase(name));
    int64_t read = 0;
    for (int32_t start = 1;; start += kWindow) {
      DataCache::ToValueRangeDa request(attribute, start, kWindow);
      Status status;
      getValues(driver, instance, &request, &status);
      const DataCache::ToValueContainerDa &values = request.Values();
      if (start == 1 && values.Type() == DataCache::eInstanceDa && values.Count() == 1 && values.GetId(0)) {
        DataCache::IPluginInstanceDa *sequence = values.GetId(0);
        const int64_t inner = ReadWindows(sequence, u"values");
        request.Values().ReleaseInstances();
        return inner;
      }
      read += values.Count();
      if (status.GetCode() != 0 || values.Count() < kWindow) return read;
    }
  }

  suite_testing::kdshost::HostModel model;
  void *module = nullptr;
  Driver driver = nullptr;
  DataCache::IPluginInstanceDa *column = nullptr;
  void (*getValues)(Driver, DataCache::IPluginInstanceDa *, DataCache::ToValueRangeDa *, Status *) = nullptr;
  void (*refresh)(Driver, DataCache::ToValueContainerDa *, Status *) = nullptr;
};

// With refresh the column's cache is dropped before every read, so the
// bulk data comes from the server each time; the value-matrix path caches
// nothing and needs none.
void HostWindows(benchmark::State &state, const std::string &parameters, bool refresh) {
  const int32_t rows = int32_t(state.range(0));
  Server &server = TheServer(rows);
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  Host host(server, parameters);
  if (!host.column) {
    state.SkipWithError("no plug-in or no local column");
    return;
  }
  for (auto _ : state) {
    if (refresh) {
      DataCache::ToValueContainerDa one;
      one.Assign(1, &host.column);
      DataCache::ToIntMsgDa status;
      host.refresh(host.driver, &one, &status);
    }
    if (host.ReadWindows(host.column, u"values") != rows) state.SkipWithError("not the whole column");
  }
}

void HostGetValuesWindows(benchmark::State &state) { HostWindows(state, "", true); }
// The same without the flags, which the plug-in reads in the same call.
void HostGetValuesWindowsNoFlags(benchmark::State &state) {
  HostWindows(state, "<ignorevalueflags>yes</ignorevalueflags>", true);
}
void HostValueMatrixWindows(benchmark::State &state) {
  HostWindows(state, "<usevaluematrix>" + std::to_string(kWindow) + "</usevaluematrix>", false);
}

void BareGetValueVectorLoop(benchmark::State &state) {
  Server &server = TheServer(kLongColumn);
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  ods::AoSession_var session = BareSession(server);
  ods::ApplElemAccess_var access = session->getApplElemAccess();
  ods::ElemId element;
  element.aid.high = 0;
  element.aid.low = 4;
  element.iid.high = 0;
  element.iid.low = 1;
  for (auto _ : state) {
    ods::ValueMatrix_var matrix = access->getValueMatrix(element);
    ods::ColumnSequence_var columns = matrix->getColumns("double");
    const ods::T_LONG rows = matrix->getRowCount();
    int64_t read = 0;
    for (ods::T_LONG start = 0; start < rows; start += kWindow) {
      ods::TS_ValueSeq_var block = matrix->getValueVector(columns[0], start, std::min(kWindow, rows - start));
      read += block->u.doubleVal().length();
    }
    if (read != kLongColumn) state.SkipWithError("not the whole column");
    matrix->destroy();
  }
  session->close();
}

void BareValueMatrixGetValue(benchmark::State &state) {
  Server &server = TheServer(kMatrixRows);
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  ods::AoSession_var session = BareSession(server);
  ods::ApplElemAccess_var access = session->getApplElemAccess();
  ods::ElemId element;
  element.aid.high = 0;
  element.aid.low = 4;
  element.iid.high = 0;
  element.iid.low = 1;
  for (auto _ : state) {
    ods::ValueMatrix_var matrix = access->getValueMatrix(element);
    ods::ColumnSequence_var columns = matrix->getColumns("*");
    ods::NameValueSeqUnitSequence_var values = matrix->getValue(columns.in(), 0, kMatrixRows);
    if (values->length() != 8) state.SkipWithError("not every column");
    matrix->destroy();
  }
  session->close();
}

void PreloadByValueMatrix(benchmark::State &state) {
  Server &server = TheServer(kMatrixRows);
  if (!server.process.Ok()) {
    state.SkipWithError("no test server");
    return;
  }
  DcPluginLib::BindHostAllocator(oslayer::module::programModule());
  qor::util::file::log::ILogImp log(nullptr, u"odsplug", 0u, nullptr);
  Zelt5::PluginParameters parameters;
  Zelt5::ParseParameters(parameters, u"<corba>" + W(server.process.Ior()) + u"</corba>");
  Zelt5::IConnect *connection = Zelt5::CreateConnection(parameters, log);
  suite_testing::kdshost::HostModel model;
  Zelt5::ModelCache cache(connection, &model, &parameters, log);
  Zelt5::LoadModel(parameters, cache, log);
  DataCache::IEntityDa *matrices = model.FindEntity(qor::kelp::StringBase(u"Matrix"));
  DataCache::IEntityDa *columns = model.FindEntity(qor::kelp::StringBase(u"Column"));
  DataCache::IAttributeDa *name = columns->FindAttribute(qor::kelp::StringBase(u"name"));
  DataCache::IAttributeDa *values = columns->FindAttribute(qor::kelp::StringBase(u"values"));
  const char16_t *names[] = {u"double", u"float", u"long", u"short", u"byte", u"longlong", u"string", u"date"};
  for (auto _ : state) {
    state.PauseTiming();
    auto keys = std::make_unique<Zelt5::InstanceKeyMap>(parameters, cache, log);
    Zelt5::PluginInstanceImp *submatrix = keys->GetOrCreate(matrices, Zelt5::InstanceId{0, 1});
    std::vector<DataCache::IPluginInstanceDa *> ids;
    for (uint32_t c = 0; c < 8; ++c) {
      Zelt5::PluginInstanceImp *column = keys->GetOrCreate(columns, Zelt5::InstanceId{0, c + 1});
      DataCache::ToValueContainerDa text;
      text = qor::kelp::StringBase(names[c]);
      column->GetValueCache().Store(name, text);
      ids.push_back(column);
    }
    const uint32_t count = 8;
    state.ResumeTiming();
    Zelt5::CacheBulkByValueMatrix(parameters, cache, submatrix, &count, ids.data(), log);
    state.PauseTiming();
    auto *first = static_cast<Zelt5::PluginInstanceImp *>(ids[0]);
    if (!first->GetValueCache().Contains(values) || first->GetValueCache().Get(values).Count() != kMatrixRows) {
      state.SkipWithError("the columns were not cached");
    }
    keys.reset();
    state.ResumeTiming();
  }
  connection->Release();
}

BENCHMARK(BareGetValueSeq)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(kShortColumn)->Arg(kLongColumn);
BENCHMARK(HostGetValuesWindows)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(kShortColumn)->Arg(kLongColumn);
BENCHMARK(HostGetValuesWindowsNoFlags)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(kShortColumn)
    ->Arg(kLongColumn);
BENCHMARK(BareGetValueVectorLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HostValueMatrixWindows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareValueMatrixGetValue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PreloadByValueMatrix)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
