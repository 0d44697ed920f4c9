// fundo/CoreServices.cpp - the file, path and resource services of the core table.
//
// They take their place in the start order now, with the names and
// dependencies their facilities will have; their start and stop have nothing
// to do until those facilities arrive.
#include "ServiceObject.h"
#include "Services.h"

namespace {

class TrackedMallocFreeServiceObject final
    : public RefcountedServiceObject_T<TrackedMallocFreeServiceObject> {
 public:
  static TrackedMallocFreeServiceObject *s_instance;
  MgErr Stop() override;
  char const *Name() override { return "TrackedMallocFree"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(MemoryManagerService()); }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};
TrackedMallocFreeServiceObject *TrackedMallocFreeServiceObject::s_instance = nullptr;

class PathManagerServiceObject final : public RefcountedServiceObject_T<PathManagerServiceObject> {
 public:
  static PathManagerServiceObject *s_instance;
  MgErr Stop() override;
  char const *Name() override { return "PathManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(TrackedMallocFreeService());
    list->Add(MemoryManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};
PathManagerServiceObject *PathManagerServiceObject::s_instance = nullptr;

class FileManagerServiceObject final : public RefcountedServiceObject_T<FileManagerServiceObject> {
 public:
  static FileManagerServiceObject *s_instance;
  MgErr Stop() override;
  char const *Name() override { return "FileManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(PathManagerService());
    list->Add(MemoryManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};
FileManagerServiceObject *FileManagerServiceObject::s_instance = nullptr;

class ResourceManagerServiceObject final
    : public RefcountedServiceObject_T<ResourceManagerServiceObject> {
 public:
  static ResourceManagerServiceObject *s_instance;
  MgErr Stop() override;
  char const *Name() override { return "ResourceManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(MemoryManagerService());
    list->Add(PathManagerService());
    list->Add(FileManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};
ResourceManagerServiceObject *ResourceManagerServiceObject::s_instance = nullptr;

}  // namespace

FUNDO_SERVICE_STOP_AND_GETTER(TrackedMallocFreeServiceObject, TrackedMallocFreeService)
FUNDO_SERVICE_STOP_AND_GETTER(PathManagerServiceObject, PathManagerService)
FUNDO_SERVICE_STOP_AND_GETTER(FileManagerServiceObject, FileManagerService)
FUNDO_SERVICE_STOP_AND_GETTER(ResourceManagerServiceObject, ResourceManagerService)
