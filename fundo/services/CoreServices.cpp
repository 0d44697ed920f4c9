// fundo/services/CoreServices.cpp - the tracked-malloc service of the core table.
//
// It takes its place in the start order; tracking itself needs nothing
// started or stopped.
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"

namespace {

class TrackedMallocFreeServiceObject final
    : public RefcountedServiceObject_T<TrackedMallocFreeServiceObject> {
 public:
  char const *Name() override { return "TrackedMallocFree"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(MemoryManagerService()); }
  FUNDO_NODISCARD MgErr DoStart() override { return mgNoErr; }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

}  // namespace

IServiceObject *TrackedMallocFreeService() { return TrackedMallocFreeServiceObject::Instance(); }
