// fundo/startup/ServiceRegistry.cpp - the service registry and the core runtime's start-up.
#include "fundo/startup/ServiceRegistry.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "fundo/Millisecs.h"
#include "fundo/config/ConfigManager.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/services/Services.h"
#include "fundo/strings/StringUtils.h"
#include "oslayer/module.h"

namespace {

// Passed as the source identifier to every DebugReportAt call in this file.
constexpr char kSourceId[] = "$Id: ServiceRegistry.cpp $";

// Every service any registry started and has not stopped yet. Lets a service
// depend on one that an earlier registry (another module's) already runs.
std::set<IServiceObject *> g_startedServices;

// Set by FundoStartServices even when StartAll fails, so FundoStopServices can still stop the
// services that did start; FundoStopServices releases it and sets it back to NULL.
IServiceRegistry *g_coreRegistry = nullptr;
// Makes FundoInit and FundoDeinit alternate: a repeated FundoInit answers mgNoErr without starting
// anything, as does FundoDeinit before any FundoInit.
bool g_fundoInitDone = false;

// Fatal-level report used for a repeated table entry, a dependency that is neither registered nor
// started, and a dependency cycle.
void ReportLevel4(const std::string &text) {
  DebugReportAt(__FILE__, __LINE__, kSourceId, kDebugFatal, 0u, text.c_str());
}

void ReportResult(char const *name, char const *what, MgErr err) {
  DebugReportAt(__FILE__, __LINE__, kSourceId, kDebugLevel0, 0u, "ServiceRegistry: Service ", name, what,
                static_cast<int32_t>(err));
}

// items_ owns one ServiceRegistryItem per registered service; startOrder_ points into those items
// without owning them; startedCount_ is how many leading entries of startOrder_ are started, the
// point StopAll walks back from.
class ServiceRegistry final : public IServiceRegistry {
 public:
  ~ServiceRegistry() override { FreeItems(); }

  FUNDO_NODISCARD MgErr StartAll() override;
  FUNDO_NODISCARD MgErr StopAll() override;
  void Release() override { delete this; }
  FUNDO_NODISCARD MgErr Register(IServiceObject *service) override;
  FUNDO_NODISCARD MgErr Unregister(IServiceObject *service) override;
  // Keyed by object pointer, so two distinct objects answering the same Name are both accepted.
  bool IsRegistered(IServiceObject *service) override { return items_.count(service) != 0; }

  // The add step of ServiceRegistryCreate: a duplicate table entry is a bug.
  void AddFromTable(IServiceObject *service);
  // Fills startOrder_; leaves it empty when the dependencies cannot be met.
  void ComputeStartOrder();
  std::vector<IServiceObject *> StartOrderServices() const;

 private:
  void FreeItems();

  std::map<IServiceObject *, ServiceRegistryItem *> items_;
  std::vector<ServiceRegistryItem *> startOrder_;
  int32_t startedCount_ = 0;
};

// startOrder_ is cleared with the items because its pointers would otherwise dangle.
void ServiceRegistry::FreeItems() {
  for (auto &entry : items_) delete entry.second;
  items_.clear();
  startOrder_.clear();
}

// Refused with mgGenericErr while any service of this registry is started, and with mgArgErr for
// NULL or a repeat; if emplace throws, the new item is deleted before the exception goes on.
MgErr ServiceRegistry::Register(IServiceObject *service) {
  if (startedCount_ > 0) return mgGenericErr;
  if (!service || IsRegistered(service)) return mgArgErr;
  auto *item = new ServiceRegistryItem(service);
  try {
    items_.emplace(service, item);
  } catch (...) {
    delete item;
    throw;
  }
  return mgNoErr;
}

// Same refusals as Register; an unknown or NULL service gives mgArgErr.
MgErr ServiceRegistry::Unregister(IServiceObject *service) {
  if (startedCount_ > 0) return mgGenericErr;
  auto it = service ? items_.find(service) : items_.end();
  if (it == items_.end()) return mgArgErr;
  ServiceRegistryItem *item = it->second;
  // A start order computed earlier must not keep pointing at the freed item.
  startOrder_.erase(std::remove(startOrder_.begin(), startOrder_.end(), item), startOrder_.end());
  items_.erase(it);
  delete item;
  return mgNoErr;
}

void ServiceRegistry::AddFromTable(IServiceObject *service) {
  if (service && IsRegistered(service)) {
    ReportLevel4(std::string("ServiceRegistry: A service has already been registered that has the name \"") +
                 service->Name() + "\".");
    return;
  }
  // The table is read before any service starts and a repeat was refused
  // above, so Register has nothing left to refuse.
  static_cast<void>(Register(service));
}

// A topological sort: pending counts an item's dependencies registered here, and dependents lists
// who waits on it. An outside dependency counts nothing if some registry already started it, and
// ends the computation otherwise. Example: A depends on B; A gets pending 1 and B dependents {A};
// B is taken first, A drops to 0, giving B, A.
void ServiceRegistry::ComputeStartOrder() {
  startOrder_.clear();
  // Counts and dependents are rebuilt on every computation, so a second
  // StartAll after StopAll sees the same graph as the first.
  for (auto &entry : items_) {
    entry.second->pending = 0;
    entry.second->dependents.Clear();
  }

  std::vector<ServiceRegistryItem *> work;
  ServiceDependencyList scratch;
  for (auto &entry : items_) {
    ServiceRegistryItem *item = entry.second;
    scratch.Clear();
    item->service->ListDependencies(&scratch);
    for (int32_t i = 0; i < scratch.Size(); ++i) {
      IServiceObject *dependency = scratch.Get(i);
      auto found = items_.find(dependency);
      if (found != items_.end()) {
        ++item->pending;
        found->second->dependents.Add(item->service);
      } else if (!g_startedServices.count(dependency)) {
        ReportLevel4(std::string("ServiceRegistry: Service \"") + item->service->Name() +
                     "\" has a dependency \"" + (dependency ? dependency->Name() : "") +
                     "\" that does not exist!");
        // Items are kept but no order is left, so StartAll then starts nothing and answers
        // mgNoErr.
        startOrder_.clear();
        return;
      }
    }
    work.push_back(item);
  }

  while (!work.empty()) {
    // Among ready items the first in work wins, and work follows the map's pointer order, so ties
    // resolve by address; each pass scans work, making the sort quadratic in the item count.
    auto ready = std::find_if(work.begin(), work.end(),
                              [](ServiceRegistryItem *candidate) { return candidate->pending == 0; });
    if (ready == work.end()) {
      ReportLevel4("ServiceRegistry: Service dependencies form a cycle.");
      // Drops every item too, so this registry becomes empty and a following StartAll starts
      // nothing.
      FreeItems();
      return;
    }
    ServiceRegistryItem *item = *ready;
    startOrder_.push_back(item);
    for (int32_t i = 0; i < item->dependents.Size(); ++i) {
      auto dependent = items_.find(item->dependents.Get(i));
      if (dependent != items_.end()) --dependent->second->pending;
    }
    work.erase(ready);
  }
}

std::vector<IServiceObject *> ServiceRegistry::StartOrderServices() const {
  std::vector<IServiceObject *> services;
  for (ServiceRegistryItem *item : startOrder_) services.push_back(item->service);
  return services;
}

// Recomputes the order on every call. A failed Start ends the loop at once with its error;
// startedCount_ then counts only the services before it. For example, with order D, F, T and F
// failing, it stays 1, so StopAll stops D alone.
MgErr ServiceRegistry::StartAll() {
  ComputeStartOrder();
  startedCount_ = 0;
  for (ServiceRegistryItem *item : startOrder_) {
    item->startTicksBefore = Millisecs();
    MgErr err = item->service->Start();
    item->startTicksAfter = Millisecs();
    item->startResult = err;
    if (err != mgNoErr) {
      ReportResult(item->service->Name(), " init failed with error ", err);
      return err;
    }
    // Recorded process-wide so that a later registry's ComputeStartOrder accepts this service as
    // an outside dependency.
    g_startedServices.insert(item->service);
    ++startedCount_;
  }
  return mgNoErr;
}

// Stops in reverse start order. A failed Stop returns at once with startedCount_ still counting
// that service, so a later StopAll begins with it again.
MgErr ServiceRegistry::StopAll() {
  if (startOrder_.empty() || startedCount_ == 0) return mgNoErr;
  while (startedCount_ > 0) {
    ServiceRegistryItem *item = startOrder_[static_cast<size_t>(startedCount_ - 1)];
    IServiceObject *service = item->service;
    // The last Stop destroys the service, so its name is copied first.
    std::string name = service->Name();
    item->stopTicksBefore = Millisecs();
    MgErr err = service->Stop();
    item->stopTicksAfter = Millisecs();
    item->stopResult = err;
    if (err != mgNoErr) {
      ReportResult(name.c_str(), " uninit failed with error ", err);
      return err;
    }
    g_startedServices.erase(service);
    --startedCount_;
  }
  return mgNoErr;
}

}  // namespace

ServiceDependencyList::ServiceDependencyList() { entries_.reserve(4); }

// A NULL service (level-2 report) or one past kMaxEntries (fatal report) is dropped, so that
// dependency is simply not listed and ComputeStartOrder never sees it.
void ServiceDependencyList::Add(IServiceObject *service) {
  if (!service) {
    DebugReportAt(__FILE__, __LINE__, kSourceId, kDebugLevel2, 0u,
                  "Cannot add null service dependency to dependency list.");
    return;
  }
  if (Size() >= kMaxEntries) {
    // The limit goes in by value: a reference to the member would give it storage in the exports.
    DebugReportAt(__FILE__, __LINE__, kSourceId, kDebugFatal, 0u, "Too many service dependencies (",
                  int32_t{kMaxEntries}, ").");
    return;
  }
  entries_.push_back(service);
}

// Out-of-range indexes report fatally and answer NULL.
IServiceObject *ServiceDependencyList::Get(int32_t index) const {
  if (index < 0 || index >= Size()) {
    DebugReportAt(__FILE__, __LINE__, kSourceId, kDebugFatal, 0u, "Service dependency index ", index,
                  " not in range 0..", Size());
    return nullptr;
  }
  return entries_[static_cast<size_t>(index)];
}

// A NULL table gives NULL; the table is read up to its first NULL entry. Only bad_alloc is caught,
// freeing the partly filled registry and answering NULL; any other exception goes on.
IServiceRegistry *ServiceRegistryCreate(IServiceObject *const *table) {
  if (!table) return nullptr;
  ServiceRegistry *registry = nullptr;
  try {
    registry = new ServiceRegistry();
    for (IServiceObject *const *entry = table; *entry; ++entry) registry->AddFromTable(*entry);
  } catch (const std::bad_alloc &) {
    if (registry) registry->Release();
    return nullptr;
  }
  return registry;
}

// Answers empty for any registry not made here. It recomputes the order, so on a cycle it frees
// that registry's items just as StartAll would.
std::vector<IServiceObject *> ServiceRegistryStartOrder(IServiceRegistry *registry) {
  auto *concrete = dynamic_cast<ServiceRegistry *>(registry);
  if (!concrete) return {};
  concrete->ComputeStartOrder();
  return concrete->StartOrderServices();
}

bool ServiceIsStarted(IServiceObject *service) { return g_startedServices.count(service) != 0; }

// The static array is refilled on each call because every getter may return a fresh object after
// that service's last Stop; it holds ten services, then the NULL end that ServiceRegistryCreate
// stops at.
IServiceObject **FundoServiceTable() {
  static IServiceObject *table[11];
  table[0] = DebugStreamService();
  table[1] = FloatingPointConstantsService();
  table[2] = ThEventService();
  table[3] = ThMutexService();
  table[4] = StringUtilsLocaleCacheService();
  table[5] = ProtectedAtomicOperationsService();
  table[6] = MemoryManagerService();
  table[7] = TrackedMallocFreeService();
  table[8] = PathManagerService();
  table[9] = FileManagerService();
  table[10] = nullptr;
  return table;
}

// mFullErr when the registry cannot be made; otherwise StartAll's answer.
FUNDO_NODISCARD MgErr FundoStartServices() {
  return FUNDO_ENTRY_POINT({
    g_coreRegistry = ServiceRegistryCreate(FundoServiceTable());
    if (!g_coreRegistry) return mFullErr;
    return g_coreRegistry->StartAll();
  });
}

// Starts from the current settings and overlays four configuration values; when the current
// settings cannot be read, nothing is read or set.
void ReadBufferCacheSettings() {
  BufferCacheSettings settings;
  if (!GetBufferCacheSettings(&settings)) return;
  // A token that is missing (or a manager that does not run) keeps the value,
  // so the answers carry nothing to act on.
  auto read = [](CfgTypeCode type, char const *name, void *value) {
    unsigned char token[256];
    CToPStr(name, token);
    static_cast<void>(CfgGetDefault(type, token, value));
  };
  read(kCfgI32, "SelectiveDeallocation.BufferCache.MaxSize", &settings.maxCount);
  read(kCfgI32, "SelectiveDeallocation.BufferCache.MinBufferSize", &settings.minBufferSize);
  read(kCfgI32, "SelectiveDeallocation.BufferCache.CleanUpThreshold", &settings.cleanUpThreshold);
  read(kCfgF32, "SelectiveDeallocation.BufferCache.ResizeFactor", &settings.resizeFactor);
  SetBufferCacheSettings(settings);
}

// Joins the folder and the platform's file name for the library with '/'; an empty folder loads
// nothing and answers NULL.
void *LoadMemsieveFrom(const std::string &folder) {
  if (folder.empty()) return nullptr;
  std::string path = folder + "/" + oslayer::module::nativeFileName("Memsieve.dll");
  return oslayer::module::load(path);
}

// Starts the two configuration services before the reads through CfgGetDefault, then the thread
// and resource services; FundoDeinit stops them in the opposite order.
FUNDO_NODISCARD MgErr FundoInit() {
  return FUNDO_ENTRY_POINT({
    if (g_fundoInitDone) return mgNoErr;
    // Every service is still started after one fails, so that FundoDeinit's
    // stops stay balanced with these starts; the first failure is the answer.
    MgErr first = mgNoErr;
    auto keep = [&first](MgErr err) {
      if (first == mgNoErr) first = err;
    };
    keep(ConfigManagerService()->Start());
    keep(ConfigCoreTypesService()->Start());

    // A failed read leaves the preset, so it counts as false.
    int32_t loadMemsieve = 0;
    static const unsigned char kLoadMemsieveToken[] = "\x0CLoadMemsieve";
    static_cast<void>(CfgGetDefault(kCfgBool, kLoadMemsieveToken, &loadMemsieve));
    if (loadMemsieve) {
      // Never unloaded: whatever it hooked stays hooked until the process ends.
      LoadMemsieveFrom(oslayer::module::programFolder());
    }

    ReadBufferCacheSettings();
    keep(ThThreadService()->Start());
    keep(ResourceManagerService()->Start());
    g_fundoInitDone = true;
    return first;
  });
}

// The flag is cleared even when a Stop fails, so a second call answers mgNoErr without stopping
// again.
FUNDO_NODISCARD MgErr FundoDeinit() {
  return FUNDO_ENTRY_POINT({
    if (!g_fundoInitDone) return mgNoErr;
    MgErr first = mgNoErr;
    auto keep = [&first](MgErr err) {
      if (first == mgNoErr) first = err;
    };
    keep(ResourceManagerService()->Stop());
    keep(ThThreadService()->Stop());
    keep(ConfigCoreTypesService()->Stop());
    keep(ConfigManagerService()->Stop());
    g_fundoInitDone = false;
    return first;
  });
}

// The registry is released even when StopAll fails, and set to NULL so a second call does nothing
// and answers mgNoErr.
FUNDO_NODISCARD MgErr FundoStopServices() {
  return FUNDO_ENTRY_POINT({
    MgErr err = mgNoErr;
    if (g_coreRegistry) {
      err = g_coreRegistry->StopAll();
      g_coreRegistry->Release();
      g_coreRegistry = nullptr;
    }
    return err;
  });
}
