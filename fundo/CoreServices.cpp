// fundo/CoreServices.cpp - the tracked-malloc and resource services of the core table.
//
// They take their place in the start order now, with the names and
// dependencies their facilities will have; their start and stop have nothing
// to do until those facilities arrive.
#include "fundo/ServiceObject.h"
#include "fundo/Services.h"

namespace {

class TrackedMallocFreeServiceObject final
    : public RefcountedServiceObject_T<TrackedMallocFreeServiceObject> {
 public:
  char const *Name() override { return "TrackedMallocFree"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(MemoryManagerService()); }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};

class ResourceManagerServiceObject final
    : public RefcountedServiceObject_T<ResourceManagerServiceObject> {
 public:
  char const *Name() override { return "ResourceManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(MemoryManagerService());
    list->Add(PathManagerService());
    list->Add(FileManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};

}  // namespace

IServiceObject *TrackedMallocFreeService() { return TrackedMallocFreeServiceObject::Instance(); }
IServiceObject *ResourceManagerService() { return ResourceManagerServiceObject::Instance(); }
