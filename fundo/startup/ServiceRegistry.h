// fundo/startup/ServiceRegistry.h - starting and stopping services in dependency order.
//
// A registry takes a table of services, places every service after the
// services it lists as dependencies, starts them in that order and later stops
// them in exactly the reverse order. The core runtime's own start-up runs in
// two stages on top of it:
//
//   FundoStartServices();   // registry over FundoServiceTable(), StartAll
//   FundoInit();            // configuration, tokens, threads, resources
//   ...
//   FundoDeinit();
//   FundoStopServices();    // StopAll, Release
//
// Wrong tables (a missing dependency, a cycle, a duplicate entry, too many
// dependencies) are programming errors: they are reported at level 4, which
// ends the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundo/FundoTypes.h"
#include "fundo/services/ServiceObject.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class IServiceRegistry {
 public:
  FUNDO_NODISCARD virtual MgErr StartAll() = 0;
  FUNDO_NODISCARD virtual MgErr StopAll() = 0;
  // Destroys the registry. It neither stops nor destroys the services.
  virtual void Release() = 0;
  FUNDO_NODISCARD virtual MgErr Register(IServiceObject *service) = 0;
  FUNDO_NODISCARD virtual MgErr Unregister(IServiceObject *service) = 0;
  virtual bool IsRegistered(IServiceObject *service) = 0;
  virtual ~IServiceRegistry() = default;
};

// The list a service fills from its ListDependencies.
class ServiceDependencyList : public IServiceDependencyList {
 public:
  static constexpr int32_t kMaxEntries = 1024;

  ServiceDependencyList();
  // NULL is refused (level 2); a full list ends the process (level 4).
  void Add(IServiceObject *service) override;
  int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
  // Index outside the list: level-4 message and NULL.
  IServiceObject *Get(int32_t index) const;
  void Clear() { entries_.clear(); }

 private:
  std::vector<IServiceObject *> entries_;
};

// Book-keeping of one registered service.
struct ServiceRegistryItem {
  explicit ServiceRegistryItem(IServiceObject *s) : service(s) {}

  IServiceObject *service;
  int32_t pending = 0;  // dependencies inside the registry not yet placed
  ServiceDependencyList dependents;
  MgErr startResult = 0;
  uint32_t startTicksBefore = 0;
  uint32_t startTicksAfter = 0;
  MgErr stopResult = 0;
  uint32_t stopTicksBefore = 0;
  uint32_t stopTicksAfter = 0;
};

// A registry holding every service of the NULL-terminated table, in table
// order. NULL for a NULL table or when memory runs out.
IServiceRegistry *ServiceRegistryCreate(IServiceObject *const *table);

// The order the next StartAll would use (computed afresh, as StartAll does).
// Empty when the registry is empty or its dependencies cannot be satisfied.
std::vector<IServiceObject *> ServiceRegistryStartOrder(IServiceRegistry *registry);

// Whether some registry has started the service and not stopped it yet.
bool ServiceIsStarted(IServiceObject *service);

// The core services in table order, NULL-terminated. Filled on every call,
// so a service destroyed by its last Stop is replaced by a fresh object.
IServiceObject **FundoServiceTable();

// First stage: 2 when no registry could be made, else the result of StartAll.
FUNDO_NODISCARD MgErr FundoStartServices();
// Second stage: runs once until FundoDeinit. Always 0.
FUNDO_NODISCARD MgErr FundoInit();
// Undoes FundoInit. Always 0.
FUNDO_NODISCARD MgErr FundoDeinit();
// Stops and releases the first stage's registry. Always 0.
FUNDO_NODISCARD MgErr FundoStopServices();

// Reads the "SelectiveDeallocation.BufferCache.*" configuration tokens into
// the running memory manager's buffer cache (nothing when none runs).
void ReadBufferCacheSettings();

// Loads the heap debugger module ("Memsieve.dll" of the design) from `folder`
// only, never through a search path. The module stays loaded. NULL when it is
// not there or does not load.
void *LoadMemsieveFrom(const std::string &folder);

FUNDO_API_END
