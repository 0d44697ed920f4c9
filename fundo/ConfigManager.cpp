// fundo/ConfigManager.cpp - configuration services and the token reader.
//
// Until the configuration manager itself arrives, no manager exists: every
// read answers 42 and leaves the caller's preset value as the default. The
// two services already take their place in the start-up sequence.
#include "ConfigManager.h"

#include "ServiceObject.h"
#include "Services.h"

namespace {

class ConfigManagerServiceObject final : public RefcountedServiceObject_T<ConfigManagerServiceObject> {
 public:
  static ConfigManagerServiceObject *s_instance;
  MgErr Stop() override;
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
ConfigManagerServiceObject *ConfigManagerServiceObject::s_instance = nullptr;

class ConfigCoreTypesServiceObject final
    : public RefcountedServiceObject_T<ConfigCoreTypesServiceObject> {
 public:
  static ConfigCoreTypesServiceObject *s_instance;
  MgErr Stop() override;
  char const *Name() override { return "ConfigCoreTypes"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(PathManagerService());
    list->Add(ConfigManagerService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override { return mgNoErr; }
};
ConfigCoreTypesServiceObject *ConfigCoreTypesServiceObject::s_instance = nullptr;

}  // namespace

FUNDO_SERVICE_STOP_AND_GETTER(ConfigManagerServiceObject, ConfigManagerService)
FUNDO_SERVICE_STOP_AND_GETTER(ConfigCoreTypesServiceObject, ConfigCoreTypesService)

MgErr CfgGetDefault(CfgTypeCode type, unsigned char const *token, void *value) {
  return mgGenericErr;
}
