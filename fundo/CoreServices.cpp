// fundo/CoreServices.cpp - the file, path and resource services of the core table.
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

class PathManagerServiceObject final : public RefcountedServiceObject_T<PathManagerServiceObject> {
 public:
  char const *Name() override { return "PathManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(TrackedMallocFreeService());
    list->Add(MemoryManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};

class FileManagerServiceObject final : public RefcountedServiceObject_T<FileManagerServiceObject> {
 public:
  char const *Name() override { return "FileManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(PathManagerService());
    list->Add(MemoryManagerService());
  }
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
IServiceObject *PathManagerService() { return PathManagerServiceObject::Instance(); }
IServiceObject *FileManagerService() { return FileManagerServiceObject::Instance(); }
IServiceObject *ResourceManagerService() { return ResourceManagerServiceObject::Instance(); }
