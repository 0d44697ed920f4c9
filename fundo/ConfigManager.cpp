// fundo/ConfigManager.cpp - configuration services and the token reader.
//
// Until the configuration manager itself arrives, no manager exists: every
// read answers 42 and leaves the caller's preset value as the default. The
// two services already take their place in the start-up sequence.
#include "fundo/ConfigManager.h"

#include "fundo/ServiceObject.h"
#include "fundo/Services.h"

namespace {

class ConfigManagerServiceObject final : public RefcountedServiceObject_T<ConfigManagerServiceObject> {
 public:
  char const *Name() override { return "ConfigManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(ThMutexService());
    list->Add(PathManagerService());
    list->Add(FileManagerService());
    list->Add(MemoryManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};

class ConfigCoreTypesServiceObject final
    : public RefcountedServiceObject_T<ConfigCoreTypesServiceObject> {
 public:
  char const *Name() override { return "ConfigCoreTypes"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(PathManagerService());
    list->Add(ConfigManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};

}  // namespace

IServiceObject *ConfigManagerService() { return ConfigManagerServiceObject::Instance(); }
IServiceObject *ConfigCoreTypesService() { return ConfigCoreTypesServiceObject::Instance(); }

MgErr CfgGetDefault(CfgTypeCode type, unsigned char const *token, void *value) {
  return mgGenericErr;
}
