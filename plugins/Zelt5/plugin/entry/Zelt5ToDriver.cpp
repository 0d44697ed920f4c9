/*
 * Implements the driver object that the exported entry points forward to. Construction builds the
 * log and the device state, registers three ParameterGet callbacks, and records the object in a
 * process-wide table of live handles. FromHandle consults that table, and the destructor clears
 * the entry before it may dump benchmark totals. Most operations run through Frame, which counts
 * the call, times it when benchmarking is on, and turns any exception into a failure status;
 * QueryInterface, Create, GetAttributesByQuery and the support checks repeat the counting inline.
 * Data work goes to the device's data wrapper, and instances handed back in containers, by key or
 * from queries are AddRef'd before the host sees them.
 */
#include "plugins/Zelt5/plugin/entry/internal/Zelt5ToDriver.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/connect/Zelt5LogParameters.h"
#include "plugins/Zelt5/plugin/core/Zelt5ClientInfo.h"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5BenchTimer.h"
#include "plugins/Zelt5/plugin/data/Zelt5ContextImp.h"
#include "plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.h"
#include "plugins/Zelt5/plugin/data/Zelt5ContextZelt5utilsImp.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/entry/internal/Zelt5BulkPreLoadEvent.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "qor/log/AdditionalOutputETW.h"
#include "qor/log/LogImp.h"

namespace Zelt5 {

// QueryInterface matches interface ids byte for byte through SameId. This id answers the
// IGetAttributesByQuery base with no parameter check.
const DataCache::InterfaceIdDa kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Answered only when the parameters enable attributesByQueryInterface and browseMode is 3;
// otherwise this id finds no interface.
const DataCache::InterfaceIdDa kIidGetAttributesByQuery = {
    0x0BA99C82, 0xBA37, 0x4F31, {0xBC, 0xC1, 0xEF, 0xB9, 0x64, 0x5B, 0xBB, 0x70}};
// Both factory ids are answered unconditionally, each with the matching base of this driver.
const DataCache::InterfaceIdDa kIidBulkPreLoadEventFactory = {
    0xB2890276, 0xF9F4, 0x41B7, {0x87, 0xBA, 0x90, 0x34, 0x11, 0xB3, 0x96, 0x09}};
const DataCache::InterfaceIdDa kIidContextFactory = {
    0x86E1EEAB, 0x4FBE, 0x457C, {0xAB, 0xBD, 0x91, 0x4C, 0x10, 0x67, 0x00, 0xA1}};

namespace {

// Source tag passed with most log entries and every failure report in this file.
constexpr const char *kSource = "plugin";
using qor::util::file::log::ILogOut;

// Compares the whole byte image of both ids, so all four fields must match.
bool SameId(const DataCache::InterfaceIdDa &a, const DataCache::InterfaceIdDa &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The event-tracing provider of the plug-in's log.
const oslayer::etw::ProviderId kProvider = {
    0x724253BC, 0xA9F3, 0x4D7B, {0xB8, 0x5C, 0x30, 0x26, 0x76, 0xB8, 0xEA, 0xC7}};

// Appends the traced instance, or NULL for a null pointer, only when the output has a line to
// write to; otherwise nothing is formatted. Returns the output so calls can chain.
ILogOut &Instance(ILogOut &out, DataCache::IPluginInstanceDa *instance) {
  if (ILogLine *line = out.Line()) {
    if (instance) TraceInstance(*line, *instance);
    else *line << u"NULL";
  }
  return out;
}

// Same chaining shape as Instance, for entities and attributes.
ILogOut &Entity(ILogOut &out, DataCache::IEntityDa *entity) { return TraceOrNull(out, entity); }
ILogOut &Attribute(ILogOut &out, DataCache::IAttributeDa *attribute) { return TraceAttributeOrNull(out, attribute); }

// The host owns one reference of every instance it is handed.
void AddRefInstances(DataCache::ToValueContainerDa &values) {
  // Only instance containers hold plug-in instances. Other value types get no references, and null
  // slots are skipped.
  if (values.Type() != DataCache::eInstanceDa) return;
  for (int i = 0; i < values.Count(); ++i) {
    if (DataCache::IPluginInstanceDa *instance = values.GetId(i)) instance->AddRef();
  }
}

// Copies exactly Length() code units, so embedded nulls survive. A null buffer is replaced by an
// empty literal.
std::u16string ToU16(const qor::kelp::StringBase &s) { return std::u16string(s.CStr() ? s.CStr() : u"", s.Length()); }

// Statistics order of the counted operations.
enum Op {
  kInitialize, kParameterSet, kParameterGet, kModelLoad, kFunctionSupported, kRefresh, kRefreshInstance,
  kInstancesCount, kInstanceIdIsValid, kInstancesGet, kGetPersistentInstanceKey, kGetInstanceByPersistentInstanceKey,
  kValuesGet, kValuesCount, kChannelLengthSet, kChannelInsertIn, kChannelDeleteIn, kModelSave, kCommit,
  kInstanceCreate, kInstanceDelete, kValuesSet, kInstanceMakeExtern, kInstanceMakeIntern, kFilterOperatorSupported,
  kSetDefaults, kGetAttributesByQuery, kCreate, kQueryInterface
};
// DumpBenchmark reads these by index up to PluginBench::kOperations, so the table must hold at
// least that many names.
const char *const kOpNames[] = {
    "Initialize", "ParameterSet", "ParameterGet", "ModelLoad", "FunctionSupported", "Refresh", "RefreshInstance",
    "InstancesCount", "InstanceIdIsValid", "InstancesGet", "GetPersistentInstanceKey",
    "GetInstanceByPersistentInstanceKey", "ValuesGet", "ValuesCount", "ChannelLengthSet", "ChannelInsertIn",
    "ChannelDeleteIn", "ModelSave", "Commit", "InstanceCreate", "InstanceDelete", "ValuesSet", "InstanceMakeExtern",
    "InstanceMakeIntern", "FilterOperatorSupported", "SetDefaults", "GetAttributesByQuery", "Create",
    "QueryInterface"};

// The drivers alive in the process, by the handle the host holds. The host
// deletes its drivers before it unloads the plug-in, so the table outlives them.
struct LiveDrivers {
  // Held for every insert, erase and lookup, so a lookup never runs while a constructor or
  // destructor is changing the set.
  std::mutex lock;
  // Stored as the IPluginInterfaceDa base pointer, the same value the host passes back as its
  // handle.
  std::set<const DataCache::IPluginInterfaceDa *> handles;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
// The table therefore exists before the first driver registers.
LiveDrivers &Live() {
  static LiveDrivers live;
  return live;
}

}  // namespace

// A set lookup under the lock. Null, and any address not registered, answer null; for example, a
// handle whose driver already ran its destructor.
ToDriver *ToDriver::FromHandle(const DataCache::IPluginInterfaceDa *handle) {
  if (!handle) return nullptr;
  LiveDrivers &live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  if (live.handles.count(handle) == 0) return nullptr;
  // Registered by the constructor, so the handle is this driver's own base.
  return static_cast<ToDriver *>(const_cast<DataCache::IPluginInterfaceDa *>(handle));
}

// device_ is built from *log_, so log_ must stay declared before device_ for the member
// initialisers to run in this order.
ToDriver::ToDriver()
    : log_(std::make_unique<qor::util::file::log::ILogImp>(
          nullptr, u"Zelt5", 0u, &qor::util::file::log::AdditionalOutputETWImpl::GetInstance(kProvider))),
      device_(*log_, PluginInstanceQueries()) {
  // Adds debugger output to whatever outputs the log already has.
  log_->SetOutputs(log_->GetOutputs() | qor::util::file::log::kOutputDebugger);
  // ParameterGet dispatch looks these three callbacks up by name, and each functor calls back into
  // this driver.
  callbacks_.Register(qor::kelp::StringBase(u"NiceDescriptionGet"),
                      new DcPluginLib::ToCallFunctorTemplate<ToDriver>(&ToDriver::NiceDescriptionGet, this));
  callbacks_.Register(qor::kelp::StringBase(u"FileNameGet"),
                      new DcPluginLib::ToCallFunctorTemplate<ToDriver>(&ToDriver::FileNameGet, this));
  callbacks_.Register(qor::kelp::StringBase(u"FilePathGet"),
                      new DcPluginLib::ToCallFunctorTemplate<ToDriver>(&ToDriver::FilePathGet, this));
  // Registration comes last, so a constructor that throws earlier never leaves a handle in the
  // table.
  LiveDrivers &live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  live.handles.insert(static_cast<const DataCache::IPluginInterfaceDa *>(this));
}

// The inner scope releases the table lock before DumpBenchmark writes to the log.
ToDriver::~ToDriver() {
  {
    LiveDrivers &live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    live.handles.erase(static_cast<const DataCache::IPluginInterfaceDa *>(this));
  }
  // Totals are dumped only when the parameters asked for call benchmarking.
  if (device_.GetParameters().benchmarkCalls) DumpBenchmark();
}

// Shared wrapper of the status-returning operations. The call is always counted, and it is timed
// only when bench.enabled gives the timer a slot. Any exception becomes a DriverFailure report
// carrying catchLine and name. A call that returns normally leaves the status as the work left it.
template <class Work>
void ToDriver::Frame(int index, const char16_t *name, int catchLine, DataCache::ToIntMsgDa &status, Work &&work) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[index];
  BenchTimer timer(bench.enabled ? &bench.seconds[index] : nullptr);
  try {
    work();
  } catch (...) {
    DriverFailure(*log_, kSource, static_cast<unsigned>(catchLine), name, status);
  }
}

// Checks the ids one after another, and the last match wins. A hit is AddRef'd so the caller owns
// one reference, and a miss answers kNoInterface with out null. An exception also answers
// kNoInterface; its report goes into a status that is then dropped.
int32_t ToDriver::QueryInterface(const DataCache::InterfaceIdDa &id, void **out) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[kQueryInterface];
  BenchTimer timer(bench.enabled ? &bench.seconds[kQueryInterface] : nullptr);
  try {
    *out = nullptr;
    const PluginParameters &p = device_.GetParameters();
    if (SameId(id, kIidUnknown)) *out = static_cast<DataCache::plugin::IGetAttributesByQuery *>(this);
    if (SameId(id, kIidGetAttributesByQuery) && p.attributesByQueryInterface && p.browseMode == 3) {
      *out = static_cast<DataCache::plugin::IGetAttributesByQuery *>(this);
    }
    if (SameId(id, kIidContextFactory)) *out = static_cast<DataCache::plugin::IContextFactory *>(this);
    if (SameId(id, kIidBulkPreLoadEventFactory)) *out = static_cast<DataCache::plugin::IBulkPreLoadEventFactory *>(this);
    if (!*out) return kNoInterface;
    AddRef();
    return 0;
  } catch (...) {
    DataCache::ToIntMsgDa discarded;
    DriverFailure(*log_, kSource, __LINE__, u"QueryInterface", discarded);
    return kNoInterface;
  }
}

// Returns the count left. At zero the object deletes itself, and 0 is returned without reading the
// freed member. For example, a driver holding 2 references answers 1, then 0 on the next call.
uint32_t ToDriver::Release() {
  if (--references_ == 0) {
    delete this;
    return 0;
  }
  return references_;
}

// Each call makes a new event tied to this driver.
DataCache::plugin::IBulkPreLoadEvent *ToDriver::CreateBulkPreLoadEvent() { return new BulkPreLoadEvent(this); }

// Kinds 100, 300 and 301 each build a different context over the shared log and device. Any other
// kind, or an exception, answers null.
void *ToDriver::Create(const int32_t &kind) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[kCreate];
  BenchTimer timer(bench.enabled ? &bench.seconds[kCreate] : nullptr);
  try {
    if (kind == 100) return static_cast<DataCache::plugin::IContext *>(new ContextImp(*log_, device_));
    if (kind == 300) return static_cast<DataCache::plugin::IContext *>(new ContextInfoImp(*log_, device_));
    if (kind == 301) return static_cast<DataCache::plugin::IContext *>(new ContextZelt5utilsImp(*log_, device_));
    return nullptr;
  } catch (...) {
    DataCache::ToIntMsgDa discarded;
    DriverFailure(*log_, kSource, __LINE__, u"Create", discarded);
    return nullptr;
  }
}

// Has no status parameter, so failures are reported through DriverFailureThrown. After the wrapper
// fills the columns, every instance in each non-null column gets one reference for the host. A
// null columns array skips that step.
void ToDriver::GetAttributesByQuery(DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *structure,
                                    const uint32_t &skip, const uint32_t &count, int32_t columnCount,
                                    DataCache::ToQueryResultColumnDa **columns) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[kGetAttributesByQuery];
  BenchTimer timer(bench.enabled ? &bench.seconds[kGetAttributesByQuery] : nullptr);
  try {
    {
      // Scoped so that the entry object ends before the query runs.
      ILogOut entry = log_->Info(kSource, 721, 2u);
      Entity(entry << u"ToDriver::GetAttributesByQuery ", entity)
          << u", " << skip << u", " << count << u", " << columnCount;
    }
    device_.GetDataWrapper().GetAttributesByQuery(entity, structure, skip, count, columnCount, columns);
    for (int32_t i = 0; columns && i < columnCount; ++i) {
      if (columns[i]) AddRefInstances(columns[i]->Values());
    }
  } catch (...) {
    DriverFailureThrown(*log_, kSource, 729, u"GetAttributesByQuery");
  }
}

// The version banner appears only when logLevel is nonzero. The connection is created either way,
// after any banner.
void ToDriver::Initialize(DataCache::ToIntMsgDa &status) {
  Frame(kInitialize, u"Initialize", 184, status, [&] {
    log_->Info(kSource, 176, 2u) << u"ToDriver::Initialize";
    if (device_.GetParameters().logLevel != 0) {
      ClientInfo program;
      log_->Info(kSource, 82, 0u) << u"****** " << program.application << u": " << program.version;
      log_->Info(kSource, 86, 0u) << u"****** KDS   : " << GetModuleProductVersion("kdsex.dll");
      log_->Info(kSource, 87, 0u) << u"****** Plugin: " << GetModuleProductVersion("odsplug.dll");
    }
    device_.CreateConnection();
  });
}

void ToDriver::ParameterSet(const qor::kelp::StringBase &text, DataCache::ToIntMsgDa &status) {
  Frame(kParameterSet, u"ParameterSet", 155, status, [&] {
    PluginParameters &p = device_.GetParameters();
    // The parsed text updates the device's parameters in place. Log settings and bench.enabled
    // follow from them, so timing applies from the next call on.
    std::u16string parameters = ToU16(text);
    ParseParameters(p, parameters);
    ApplyLogParameters(p, *log_);
    device_.GetBench().enabled = p.benchmarkCalls;
    // Passwords and token arguments never reach a log in the clear.
    log_->Info(kSource, 153, 2u) << u"ToDriver::ParameterSet(" << MaskParameterSecrets(parameters) << u")";
  });
}

void ToDriver::ParameterGet(qor::kelp::StringBase &request, DataCache::ToIntMsgDa &status) {
  // The request names one of the callbacks registered in the constructor, and the dispatcher
  // writes the answer and the status.
  Frame(kParameterGet, u"ParameterGet", 168, status, [&] { callbacks_.Dispatch(request, status); });
}

void ToDriver::ModelLoad(DataCache::IModelDa *model, void *, int32_t mode, DataCache::ToIntMsgDa &status) {
  Frame(kModelLoad, u"ModelLoad", 215, status, [&] {
    log_->Info(kSource, 195, 2u) << u"ToDriver::ModelLoad";
    // Only mode 1 loads; any other mode throws, and Frame turns that into a failure status.
    if (mode != 1) throw DataCache::eNotImplementedDa;
    device_.LoadModel(model);
    log_->Info(kSource, 202, 0u) << u"Application structure loaded!";
    // Context parameters are applied after the model is loaded, and only when one was given.
    if (!device_.GetParameters().contextParameter.empty()) device_.GetDataWrapper().SetInitContextParameters();
  });
}

void ToDriver::ModelSave(void *, void *, int32_t mode, DataCache::ToIntMsgDa &status) {
  Frame(kModelSave, u"ModelSave", 477, status, [&] {
    log_->Info(kSource, 459, 2u) << u"ToDriver::ModelSave";
    // Commit runs its own Frame, so it is counted under both ModelSave and Commit, and the inner
    // Frame reports its failure. Mode 1 throws, and other modes only log.
    if (mode == 0) Commit(status);
    else if (mode == 1) throw DataCache::eNotImplementedDa;
  });
}

void ToDriver::Commit(DataCache::ToIntMsgDa &status) {
  Frame(kCommit, u"Commit", 489, status, [&] {
    log_->Info(kSource, 485, 2u) << u"ToDriver::Commit";
    device_.GetDataWrapper().Commit();
  });
}

int32_t ToDriver::FilterOperatorSupported(int32_t op) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[kFilterOperatorSupported];
  BenchTimer timer(bench.enabled ? &bench.seconds[kFilterOperatorSupported] : nullptr);
  // Operators 0 to 7 and 14 are always supported, and 13 only when browseMode is 3. For example,
  // op 13 with browseMode 2 answers 0, and op 8 answers 0 in any mode.
  if ((op >= 0 && op <= 7) || op == 14) return 1;
  return op == 13 && device_.GetParameters().browseMode == 3 ? 1 : 0;
}

int32_t ToDriver::FunctionSupported(int32_t function) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[kFunctionSupported];
  BenchTimer timer(bench.enabled ? &bench.seconds[kFunctionSupported] : nullptr);
  // Answers 1 for 0 to 6, 8 and 9. Function 7 and every other value answer 0.
  return (function >= 0 && function <= 6) || function == 8 || function == 9 ? 1 : 0;
}

int32_t ToDriver::InstanceIdIsValid(uint64_t) {
  PluginBench &bench = device_.GetBench();
  ++bench.counts[kInstanceIdIsValid];
  BenchTimer timer(bench.enabled ? &bench.seconds[kInstanceIdIsValid] : nullptr);
  // Every id is accepted; the id itself is never examined.
  return 1;
}

void ToDriver::SetDefaults(const DataCache::ToNamedValueDa *records, int32_t count, DataCache::ToIntMsgDa &status) {
  // Passes the records and their count unchanged to the device defaults.
  Frame(kSetDefaults, u"SetDefaults", 634, status, [&] { device_.GetDefaults().Set(records, count); });
}

void ToDriver::InstancesCount(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter, uint32_t *count,
                              DataCache::ToIntMsgDa &status) {
  Frame(kInstancesCount, u"InstancesCount", 307, status, [&] {
    // Entities of kind 7 get a count of 0 and never reach the log or the data wrapper.
    if (entity && entity->GetKind() == 7) {
      *count = 0;
      return;
    }
    ILogOut entry = log_->Info(kSource, 299, 2u);
    Entity(entry << u"ToDriver::InstancesCount ", entity);
    // Ends the entity entry before the optional filter line is written.
    entry = ILogOut();
    if (filter) {
      ILogOut line = log_->Info(kSource, 303, 0u);
      Entity(line << u"  Count Query ", entity) << u":" << filter->GetText();
    }
    *count = static_cast<uint32_t>(device_.GetDataWrapper().CountInstances(entity, filter));
  });
}

void ToDriver::InstancesGet(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter, int32_t start, int32_t count,
                            int32_t *position, DataCache::ToValueContainerDa &result, DataCache::ToIntMsgDa &status) {
  Frame(kInstancesGet, u"InstancesGet", 343, status, [&] {
    // Kind 7 entities return at once, leaving result and position as the host passed them.
    if (entity && entity->GetKind() == 7) return;
    {
      ILogOut entry = log_->Info(kSource, 325, 2u);
      Entity(entry << u"ToDriver::InstancesGet('", entity) << u"', " << start << u", " << count << u")";
    }
    *position = 0;
    if (filter) {
      ILogOut line = log_->Info(kSource, 330, 0u);
      Entity(line << u" Query for ", entity) << u": " << filter->GetText();
    }
    std::vector<DataCache::IPluginInstanceDa *> found = device_.GetDataWrapper().GetInstances(entity, filter, start, count);
    // An empty answer clears the container rather than assigning zero entries.
    if (found.empty()) result.Clear();
    else result.Assign(static_cast<int>(found.size()), found.data());
    // Each instance handed back carries one reference for the host.
    AddRefInstances(result);
    *position = start;
  });
}

void ToDriver::InstanceCreate(DataCache::IPluginInstanceDa **out, void *, DataCache::IEntityDa *entity,
                              void *description, DataCache::ToIntMsgDa &status) {
  Frame(kInstanceCreate, u"InstanceCreate", 505, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 501, 2u);
      Entity(entry << u"ToDriver::InstanceCreate ", entity);
    }
    // The host's description of a new instance is its pending values.
    DataCache::IPluginInstanceDa *made =
        device_.GetDataWrapper().CreateInstance(entity, static_cast<DataCache::IInstanceValuesDa *>(description));
    // The created instance is stored only when the host gave somewhere to put it.
    if (out) *out = made;
  });
}

void ToDriver::InstanceMakeExtern(DataCache::IPluginInstanceDa *instance, void *update,
                                  DataCache::ToIntMsgDa &status) {
  Frame(kInstanceMakeExtern, u"InstanceMakeExtern", 563, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 559, 2u);
      Instance(entry << u"ToDriver::InstanceMakeExtern ", instance);
    }
    // The update pointer is read as the host's pending values, the same way InstanceCreate reads
    // its description.
    device_.GetDataWrapper().UpdateInstance(instance, static_cast<DataCache::IInstanceValuesDa *>(update));
  });
}

void ToDriver::InstanceMakeIntern(DataCache::IPluginInstanceDa *instance, int32_t number,
                                  DataCache::ToValueRangeDa **requests,
                                  DataCache::ToIntMsgDa &status) {
  Frame(kInstanceMakeIntern, u"InstanceMakeIntern", 581, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 574, 2u);
      Instance(entry << u"ToDriver::InstanceMakeIntern ", instance);
    }
    // The wrapper fills each of the number requests, then the loop gives every instance in them
    // one reference. requests must hold number non-null entries.
    device_.GetDataWrapper().MakeIntern(instance, number, requests);
    for (int32_t i = 0; i < number; ++i) AddRefInstances(requests[i]->Values());
  });
}

void ToDriver::InstanceDelete(DataCache::IPluginInstanceDa *instance, DataCache::ToIntMsgDa &status) {
  Frame(kInstanceDelete, u"InstanceDelete", 518, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 514, 2u);
      Instance(entry << u"ToDriver::InstanceDelete ", instance);
    }
    device_.GetDataWrapper().DeleteInstance(instance);
  });
}

void ToDriver::ValuesGet(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request,
                         DataCache::ToIntMsgDa &status) {
  Frame(kValuesGet, u"ValuesGet", 533, status, [&] {
    {
      // The range's owner attribute is logged next to the instance to show what is read.
      DataCache::IAttributeDa *owner = request.GetOwner();
      ILogOut entry = log_->Info(kSource, 528, 2u);
      Attribute(Instance(entry << u"ToDriver::ValuesGet ", instance) << u", ", owner);
    }
    // Fills the request in place; its instance values are then AddRef'd for the host.
    device_.GetDataWrapper().GetValues(instance, request);
    AddRefInstances(request.Values());
  });
}

void ToDriver::ValuesSet(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request,
                         DataCache::ToIntMsgDa &status) {
  Frame(kValuesSet, u"ValuesSet", 549, status, [&] {
    {
      DataCache::IAttributeDa *owner = request.GetOwner();
      ILogOut entry = log_->Info(kSource, 545, 2u);
      Attribute(Instance(entry << u"ToDriver::ValuesSet ", instance) << u", ", owner);
    }
    // Writes the request's values through the wrapper. Nothing is handed back, so no references
    // are added.
    device_.GetDataWrapper().SetValues(instance, request);
  });
}

void ToDriver::ValuesCount(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t *count,
                           DataCache::ToIntMsgDa &status) {
  Frame(kValuesCount, u"ValuesCount", 359, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 355, 2u);
      Attribute(Instance(entry << u"ToDriver::ValuesCount ", instance) << u", ", attribute);
    }
    *count = device_.GetDataWrapper().CountValues(instance, attribute);
  });
}

void ToDriver::ChannelLengthSet(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
                                uint32_t length, DataCache::ToIntMsgDa &status) {
  // Only logs the request; the channel length and the status are left as they are.
  Frame(kChannelLengthSet, u"ChannelLengthSet", 414, status, [&] {
    ILogOut entry = log_->Info(kSource, 412, 2u);
    Attribute(Instance(entry << u"ToDriver::ChannelLengthSet ", instance) << u", ", attribute)
        << u", " << static_cast<int>(length) << u": has no effect";
  });
}

void ToDriver::ChannelInsertIn(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
                               int32_t first, int32_t second, DataCache::ToIntMsgDa &status) {
  Frame(kChannelInsertIn, u"ChannelInsertIn", 432, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 427, 2u);
      Attribute(Instance(entry << u"ToDriver::ChannelInsertIn ", instance) << u", ", attribute)
          << u", " << first << u", " << second << u": has no effect";
    }
    // Always fails after logging, through Frame's failure path.
    throw DataCache::eNotImplementedDa;
  });
}

void ToDriver::ChannelDeleteIn(DataCache::IPluginInstanceDa *, DataCache::IAttributeDa *, int32_t, int32_t,
                               DataCache::ToIntMsgDa &status) {
  // Fails without logging its arguments.
  Frame(kChannelDeleteIn, u"ChannelDeleteIn", 448, status, [&] { throw DataCache::eNotImplementedDa; });
}

void ToDriver::Refresh(DataCache::ToIntMsgDa &status) {
  Frame(kRefresh, u"Refresh", 127, status, [&] {
    log_->Info(kSource, 123, 2u) << u"ToDriver::Refresh";
    device_.GetDataWrapper().Refresh();
  });
}

void ToDriver::RefreshInstance(DataCache::IPluginInstanceDa *instance, DataCache::ToIntMsgDa &status) {
  Frame(kRefreshInstance, u"RefreshInstance", 140, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 136, 2u);
      Instance(entry << u"ToDriver::RefreshInstance ", instance);
    }
    device_.GetDataWrapper().RefreshInstance(instance);
  });
}

void ToDriver::GetPersistentInstanceKey(DataCache::IPluginInstanceDa *instance, qor::kelp::StringBase &key,
                                        DataCache::ToIntMsgDa &status) {
  Frame(kGetPersistentInstanceKey, u"GetPersistentInstanceKey", 379, status, [&] {
    {
      ILogOut entry = log_->Info(kSource, 369, 2u);
      Instance(entry << u"ToDriver::GetPersistentInstanceKey ", instance);
    }
    key = device_.GetDataWrapper().GetPersistentInstanceKey(instance);
    // An empty key counts as failure: the error is logged, eIllegalInstanceDa is set, and key
    // stays empty.
    if (key.Length() == 0) {
      Instance(log_->Error("plugin", 375) << u"No key received for ", instance);
      status.SetCode(DataCache::eIllegalInstanceDa);
    }
  });
}

void ToDriver::GetInstanceByPersistentInstanceKey(const qor::kelp::StringBase &key, DataCache::IPluginInstanceDa **out,
                                                  DataCache::ToIntMsgDa &status) {
  Frame(kGetInstanceByPersistentInstanceKey, u"GetInstanceByPersistentInstanceKey", 402, status, [&] {
    log_->Info(kSource, 390, 2u) << u"ToDriver::GetInstanceByPersistentInstanceKey '" << key << u"'";
    *out = nullptr;
    *out = device_.GetDataWrapper().GetInstanceByPersistentInstanceKey(key);
    // A miss leaves out null with eIllegalInstanceDa. A hit is AddRef'd, so the host owns the
    // reference it receives.
    if (!*out) {
      log_->Error("plugin", 395) << u"Unknown instance key '" << key << u"'";
      status.SetCode(DataCache::eIllegalInstanceDa);
    } else {
      (*out)->AddRef();
    }
  });
}

// Neither description query is supported. Both answer eNotImplementedDa without being counted or
// timed.
void ToDriver::GetPluginDescription(void *, void *, DataCache::ToIntMsgDa &status) {
  status.SetCode(DataCache::eNotImplementedDa);
}

void ToDriver::GetPluginFullFilePath(void *, DataCache::ToIntMsgDa &status) {
  status.SetCode(DataCache::eNotImplementedDa);
}

// Wraps the connect target twice in tags. With target T the text is
// <nicename>T</nicename><nicenamelong>T</nicenamelong>, and the result is always 0.
int32_t ToDriver::NiceDescriptionGet(qor::kelp::StringBase &text) {
  const std::u16string &target = device_.GetParameters().connectTarget;
  text = qor::kelp::StringBase((u"<nicename>" + target + u"</nicename><nicenamelong>" + target + u"</nicenamelong>").c_str());
  return 0;
}

int32_t ToDriver::FileNameGet(qor::kelp::StringBase &text) {
  // File name and path both answer empty tags.
  text = qor::kelp::StringBase(u"<filename></filename>");
  return 0;
}

int32_t ToDriver::FilePathGet(qor::kelp::StringBase &text) {
  text = qor::kelp::StringBase(u"<filepath></filepath>");
  return 0;
}

// Writes three tables as warnings: four context timings, five preload timings, and one row per
// counted operation, each table followed by its seconds total. line numbers each warning, counting
// up from 111, and restarts at 169 for the last total.
void ToDriver::DumpBenchmark() {
  const char16_t *rule = u"---------------------------------------------------------";
  PluginBench &b = device_.GetBench();
  unsigned line = 111;
  auto warn = [&]() { return log_->Warning("PluginBench", line++); };
  warn() << rule;
  warn() << u"---- Plugin Context                            ----------";
  warn() << rule;
  const char16_t *contextLabels[] = {u"IContext::List    : ", u"IContext::Set     : ", u"IContext::Get     : ",
                                     u"IContext::Remove  : "};
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    warn() << contextLabels[i] << b.context[i].seconds << u" (count: " << b.context[i].count << u")";
    sum += b.context[i].seconds;
  }
  warn() << rule;
  warn() << std::u16string(20, u' ') << sum << u" seconds";
  warn() << rule;
  warn() << u"---- Plugin Preload Event                      ----------";
  warn() << rule;
  const char16_t *preLabels[] = {u"IBulkPreLoadEvent::LoadMeasurements                    : ",
                                 u"IBulkPreLoadEvent::NamesForLoadMeasurementPartsNeeded  : ",
                                 u"IBulkPreLoadEvent::LoadMeasurementParts                : ",
                                 u"IBulkPreLoadEvent::LoadMeasurementPartsWithNames       : ",
                                 u"IBulkPreLoadEvent::Next                                : "};
  sum = 0;
  for (int i = 0; i < 5; ++i) {
    warn() << preLabels[i] << b.preLoad[i].seconds << u" (count: " << b.preLoad[i].count << u")";
    sum += b.preLoad[i].seconds;
  }
  warn() << rule;
  warn() << std::u16string(57, u' ') << sum << u" seconds";
  warn() << rule;
  warn() << u"---- Plugin Interface                          ----------";
  warn() << rule;
  sum = 0;
  for (int i = 0; i < PluginBench::kOperations; ++i) {
    std::string label = kOpNames[i];
    // Pads each name to 34 characters so the columns line up; for example, Commit gets 28 trailing
    // spaces. The longest name, GetInstanceByPersistentInstanceKey, is exactly 34, so no name is
    // cut.
    label.resize(34, ' ');
    warn() << label.c_str() << u": " << b.seconds[i] << u" (count: " << b.counts[i] << u")";
    sum += b.seconds[i];
  }
  line = 169;
  warn() << rule;
  warn() << std::u16string(36, u' ') << sum << u" seconds";
  warn() << rule;
}

}  // namespace Zelt5
