// plugins/Zelt5/plugin/entry/internal/Zelt5ToDriver.h - the plug-in's driver object.
//
// One per server connection. It owns its log, the named callbacks of
// parameter requests and the device object, and runs every counted
// operation in one frame: count, time (when benchmarking), entry line,
// work, and every exception turned into the host's status object.
#pragma once

#include <cstdint>
#include <memory>

#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"
#include "plugins/Zelt5/plugin/sdk/AttributesByQueryDa.h"
#include "plugins/Zelt5/plugin/sdk/DispatchDa.h"
#include "plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h"
#include "plugins/Zelt5/plugin/sdk/PreLoadDa.h"

namespace qor::util::file::log {
class ILogImp;
}

namespace Zelt5 {

constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);

// Interface identifiers the driver answers.
extern const DataCache::InterfaceIdDa kIidUnknown;
extern const DataCache::InterfaceIdDa kIidGetAttributesByQuery;
extern const DataCache::InterfaceIdDa kIidBulkPreLoadEventFactory;
extern const DataCache::InterfaceIdDa kIidContextFactory;

class ToDriver final : public DataCache::IPluginInterfaceDa,
                       public DataCache::plugin::IGetAttributesByQuery,
                       public DataCache::plugin::IContextFactory,
                       public DataCache::plugin::IBulkPreLoadEventFactory {
 public:
  ToDriver();
  ~ToDriver() override;

  // The live driver a host handle names: null for a null handle, a driver
  // already destroyed, or anything that never was a driver. Only the
  // handle's value is compared, never what it points to.
  static ToDriver *FromHandle(const DataCache::IPluginInterfaceDa *handle);

  qor::util::file::log::ILogImp &GetLog() { return *log_; }
  ToDeviceObject &Device() { return device_; }

  // IUnknown (one count for every part).
  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override;
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;
  // The context factory: null for every kind until the context variables land.
  void *Create(const int32_t &kind) override;
  // A new pre-load event holding a reference on this driver; not counted.
  DataCache::plugin::IBulkPreLoadEvent *CreateBulkPreLoadEvent() override;
  // The attribute query interface; failures are thrown to the host.
  void GetAttributesByQuery(DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *structure,
                            const uint32_t &skip, const uint32_t &count, int32_t columnCount,
                            DataCache::ToQueryResultColumnDa **columns) override;

  // IPluginInterfaceDa
  void Initialize(DataCache::ToIntMsgDa &status) override;
  void ParameterSet(const qor::kelp::StringBase &text, DataCache::ToIntMsgDa &status) override;
  void ParameterGet(qor::kelp::StringBase &request, DataCache::ToIntMsgDa &status) override;
  void ModelLoad(DataCache::IModelDa *model, void *ignored, int32_t mode, DataCache::ToIntMsgDa &status) override;
  void ModelSave(void *ignored1, void *ignored2, int32_t mode, DataCache::ToIntMsgDa &status) override;
  int32_t FilterOperatorSupported(int32_t op) override;
  int32_t FunctionSupported(int32_t function) override;
  void SetDefaults(const DataCache::ToNamedValueDa *records, int32_t count, DataCache::ToIntMsgDa &status) override;
  void InstancesCount(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter, uint32_t *count,
                      DataCache::ToIntMsgDa &status) override;
  void InstancesGet(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter, int32_t start, int32_t count,
                    int32_t *position, DataCache::ToValueContainerDa &result, DataCache::ToIntMsgDa &status) override;
  void InstanceCreate(DataCache::IPluginInstanceDa **out, void *ignored, DataCache::IEntityDa *entity,
                      void *description, DataCache::ToIntMsgDa &status) override;
  void InstanceMakeExtern(DataCache::IPluginInstanceDa *instance, void *update, DataCache::ToIntMsgDa &status) override;
  void InstanceMakeIntern(DataCache::IPluginInstanceDa *instance, int32_t number, DataCache::ToValueRangeDa **requests,
                          DataCache::ToIntMsgDa &status) override;
  void InstanceDelete(DataCache::IPluginInstanceDa *instance, DataCache::ToIntMsgDa &status) override;
  int32_t InstanceIdIsValid(uint64_t id) override;
  void ValuesGet(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request,
                 DataCache::ToIntMsgDa &status) override;
  void ValuesSet(DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa &request,
                 DataCache::ToIntMsgDa &status) override;
  void ValuesCount(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t *count,
                   DataCache::ToIntMsgDa &status) override;
  void ChannelLengthSet(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, uint32_t length,
                        DataCache::ToIntMsgDa &status) override;
  void ChannelInsertIn(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t first,
                       int32_t second, DataCache::ToIntMsgDa &status) override;
  void ChannelDeleteIn(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute, int32_t first,
                       int32_t second, DataCache::ToIntMsgDa &status) override;
  void Refresh(DataCache::ToIntMsgDa &status) override;
  void GetPersistentInstanceKey(DataCache::IPluginInstanceDa *instance, qor::kelp::StringBase &key,
                                DataCache::ToIntMsgDa &status) override;
  void GetInstanceByPersistentInstanceKey(const qor::kelp::StringBase &key, DataCache::IPluginInstanceDa **out,
                                          DataCache::ToIntMsgDa &status) override;
  void SwitchLoggingOff() override {}
  void SetLoggingParameters() override {}
  void GetPluginDescription(void *, void *, DataCache::ToIntMsgDa &status) override;
  void GetPluginFullFilePath(void *, DataCache::ToIntMsgDa &status) override;

  // Driver operations without a slot of their own.
  void Commit(DataCache::ToIntMsgDa &status);
  void RefreshInstance(DataCache::IPluginInstanceDa *instance, DataCache::ToIntMsgDa &status);

  // Callbacks of parameter requests.
  int32_t NiceDescriptionGet(qor::kelp::StringBase &text);
  int32_t FileNameGet(qor::kelp::StringBase &text);
  int32_t FilePathGet(qor::kelp::StringBase &text);

 private:
  template <class Work>
  void Frame(int index, const char16_t *name, int catchLine, DataCache::ToIntMsgDa &status, Work &&work);
  void DumpBenchmark();

  std::unique_ptr<qor::util::file::log::ILogImp> log_;
  DcPluginLib::ToDispatch callbacks_;
  ToDeviceObject device_;
  uint32_t references_ = 1;
};

}  // namespace Zelt5
