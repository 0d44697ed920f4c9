// The plain exports of the plug-in: the KDS_102_ entry points, which
// forward to the driver's operations, and the name-service browser factory.
#include <new>

#include "plugins/Zelt5/plugin/connect/Zelt5_corba_NameServiceTree.h"
#include "plugins/Zelt5/plugin/entry/internal/Zelt5ToDriver.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "qor/log/LogImp.h"

#include "plugins/Zelt5/plugin/entry/Export.h"

using DataCache::IPluginInterfaceDa;
using DataCache::ToIntMsgDa;
using Driver = IPluginInterfaceDa *;

namespace {

// The driver behind a host handle. A null or unknown handle (one that never
// was a driver, or a driver already gone) answers the invalid-input status
// where there is a status to answer in, and nothing else is touched.
Zelt5::ToDriver *DriverOf(Driver handle, ToIntMsgDa *status) {
  Zelt5::ToDriver *driver = Zelt5::ToDriver::FromHandle(handle);
  if (!driver && status) status->SetCode(DataCache::eWrongInputDa);
  return driver;
}

}  // namespace

// Phase 0 binds the host's allocator from the module handle the host passes, or from null when
// hostModule itself is null, and answers the bind result as the status. Phase 1 only answers
// success, and any other phase answers eOperatorNotSupportedDa. Every branch writes through
// status, so the host must pass one.
ODSPLUG_API void KDS_102_DriverInit(void **hostModule, int16_t phase, ToIntMsgDa *status) {
  if (phase == 0) {
    auto code = static_cast<DataCache::cErrCodeDa>(DcPluginLib::BindHostAllocator(hostModule ? *hostModule : nullptr));
    status->SetCode(code);
    // On a failed bind, the code from BindHostAllocator, cast to the host's status type, stays as
    // the answer.
    if (code != DataCache::eOkDa) return;
    status->SetCode(DataCache::eOkDa);
  } else if (phase == 1) {
    status->SetCode(DataCache::eOkDa);
  } else {
    status->SetCode(DataCache::eOperatorNotSupportedDa);
  }
}

// Creates one driver and hands its handle out through out, which is written on every path. The
// status must come in holding eOkDa, because after construction any other code counts as a
// failure: the new driver is then released and out is reset to null.
ODSPLUG_API void KDS_102_CreateDriverObject(Driver *out, ToIntMsgDa *status) {
  Zelt5::ToDriver *driver = nullptr;
  try {
    // The nothrow form turns an allocation failure into null. An exception from the constructor
    // reaches the catch below with driver still null.
    driver = new (std::nothrow) Zelt5::ToDriver;
    if (!driver) status->SetCode(DataCache::eMemoryAllocError);
  } catch (...) {
    Zelt5::CreateDriverFailure(*status);
  }
  *out = driver;
  // A null driver ends with eMemoryAllocError, whether allocation failed or the constructor threw.
  // In the second case this code replaces whatever CreateDriverFailure wrote.
  if (!driver) {
    status->SetCode(DataCache::eMemoryAllocError);
  } else if (status->GetCode() != DataCache::eOkDa) {
    // Release drops the new driver's one reference, which deletes it, before the handle is
    // withdrawn from out.
    driver->Release();
    *out = nullptr;
  }
}

// Deleting drops one reference, and the driver is destroyed only when its count reaches zero. An
// unknown handle is ignored, and no status is written.
ODSPLUG_API void KDS_102_DeleteDriverObject(Driver driver) {
  if (Zelt5::ToDriver *d = DriverOf(driver, nullptr)) d->Release();
}

// Each forwarder below has the same shape. An unknown handle leaves with eWrongInputDa and no
// driver call. A known one hands the status on by reference for the driver to write. Pointer
// arguments that are passed on by reference are dereferenced here, so the host must supply them.
ODSPLUG_API void KDS_102_Initialize(Driver d, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->Initialize(*status);
}
ODSPLUG_API void KDS_102_SetParameter(Driver d, const qor::kelp::StringBase *text, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ParameterSet(*text, *status);
}
ODSPLUG_API void KDS_102_GetParameter(Driver d, qor::kelp::StringBase *request, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ParameterGet(*request, *status);
}
// The unnamed pointer is passed through, and the driver ignores it. The driver throws for any mode
// other than 1, and its failure handling turns that into a status.
ODSPLUG_API void KDS_102_LoadModel(Driver d, DataCache::IModelDa *model, void *ignored, int32_t mode,
                                   ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ModelLoad(model, ignored, mode, *status);
}
// Mode 0 commits pending changes, mode 1 fails as not implemented, and other modes only log.
ODSPLUG_API void KDS_102_SaveModel(Driver d, void *a, void *b, int32_t mode, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ModelSave(a, b, mode, *status);
}
ODSPLUG_API void KDS_102_SetDefaults(Driver d, const DataCache::ToNamedValueDa *records, int32_t count,
                                     ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->SetDefaults(records, count, *status);
}
ODSPLUG_API void KDS_102_CountInstances(Driver d, DataCache::IEntityDa *entity, DataCache::IFilterDa *filter,
                                        uint32_t *count, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->InstancesCount(entity, filter, count, *status);
}
// position and result receive the page that start and count ask for. Each instance handed back
// carries one reference for the host.
ODSPLUG_API void KDS_102_GetInstance(Driver d, DataCache::IEntityDa *entity, DataCache::IFilterDa *filter,
                                     int32_t start, int32_t count, int32_t *position,
                                     DataCache::ToValueContainerDa *result, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) {
    driver->InstancesGet(entity, filter, start, count, position, *result, *status);
  }
}
ODSPLUG_API void KDS_102_CreateInstance(Driver d, DataCache::IPluginInstanceDa **out, void *ignored,
                                        DataCache::IEntityDa *entity, void *description, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->InstanceCreate(out, ignored, entity, description, *status);
}
ODSPLUG_API void KDS_102_MakeExtern(Driver d, DataCache::IPluginInstanceDa *instance, void *update,
                                    ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->InstanceMakeExtern(instance, update, *status);
}
ODSPLUG_API void KDS_102_MakeIntern(Driver d, DataCache::IPluginInstanceDa *instance, int32_t number,
                                    DataCache::ToValueRangeDa **requests, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->InstanceMakeIntern(instance, number, requests, *status);
}
ODSPLUG_API void KDS_102_DeleteInstance(Driver d, DataCache::IPluginInstanceDa *instance, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->InstanceDelete(instance, *status);
}
ODSPLUG_API void KDS_102_GetValues(Driver d, DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa *request,
                                   ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ValuesGet(instance, *request, *status);
}
ODSPLUG_API void KDS_102_SetValues(Driver d, DataCache::IPluginInstanceDa *instance, DataCache::ToValueRangeDa *request,
                                   ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ValuesSet(instance, *request, *status);
}
ODSPLUG_API void KDS_102_CountValues(Driver d, DataCache::IPluginInstanceDa *instance,
                                     DataCache::IAttributeDa *attribute, int32_t *count, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ValuesCount(instance, attribute, count, *status);
}
ODSPLUG_API void KDS_102_SetChannelLength(Driver d, DataCache::IPluginInstanceDa *instance,
                                          DataCache::IAttributeDa *attribute, uint32_t length, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ChannelLengthSet(instance, attribute, length, *status);
}
ODSPLUG_API void KDS_102_InsertInChannel(Driver d, DataCache::IPluginInstanceDa *instance,
                                         DataCache::IAttributeDa *attribute, int32_t a, int32_t b, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ChannelInsertIn(instance, attribute, a, b, *status);
}
ODSPLUG_API void KDS_102_DeleteInChannel(Driver d, DataCache::IPluginInstanceDa *instance,
                                         DataCache::IAttributeDa *attribute, int32_t a, int32_t b, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->ChannelDeleteIn(instance, attribute, a, b, *status);
}
ODSPLUG_API void KDS_102_Refresh(Driver d, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->Refresh(*status);
}
ODSPLUG_API void KDS_102_GetPersistentInstanceKey(Driver d, DataCache::IPluginInstanceDa *instance,
                                                  qor::kelp::StringBase *key, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->GetPersistentInstanceKey(instance, *key, *status);
}
ODSPLUG_API void KDS_102_GetInstanceByPersistentInstanceKey(Driver d, const qor::kelp::StringBase *key,
                                                            DataCache::IPluginInstanceDa **out, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->GetInstanceByPersistentInstanceKey(*key, out, *status);
}
// The variadic tail is never read. With no status to answer in, an unknown handle is silently
// ignored.
ODSPLUG_API void KDS_102_SwitchLoggingOff(Driver d, ...) {
  if (Zelt5::ToDriver *driver = DriverOf(d, nullptr)) driver->SwitchLoggingOff();
}
ODSPLUG_API void KDS_102_SetLoggingParameters(Driver d, ...) {
  if (Zelt5::ToDriver *driver = DriverOf(d, nullptr)) driver->SetLoggingParameters();
}
// Both description queries answer eNotImplementedDa from the driver.
ODSPLUG_API void KDS_102_GetPluginDescription(Driver d, void *a, void *b, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->GetPluginDescription(a, b, *status);
}
ODSPLUG_API void KDS_102_GetPluginFullFilePath(Driver d, void *a, ToIntMsgDa *status) {
  if (Zelt5::ToDriver *driver = DriverOf(d, status)) driver->GetPluginFullFilePath(a, *status);
}

// A known driver always sets eOkDa, whether or not the operator is supported; result holds 1 or 0.
// For example, op 13 gives 1 only when the parameters set browseMode 3.
ODSPLUG_API void KDS_102_DetermineSupportedFilterOp(Driver d, const int32_t *op, int32_t *result, ToIntMsgDa *status) {
  Zelt5::ToDriver *driver = DriverOf(d, status);
  if (!driver) return;
  *result = driver->FilterOperatorSupported(*op);
  status->SetCode(DataCache::eOkDa);
}
// Functions 0 to 6, 8 and 9 answer 1. Function 7 and any other value answer 0.
ODSPLUG_API void KDS_102_DetermineSupportedFunctions(Driver d, const int32_t *function, int32_t *result,
                                                     ToIntMsgDa *status) {
  Zelt5::ToDriver *driver = DriverOf(d, status);
  if (!driver) return;
  *result = driver->FunctionSupported(*function);
  status->SetCode(DataCache::eOkDa);
}
// ToDriver::InstanceIdIsValid returns 1 for any id, so a known driver always answers eOkDa here.
ODSPLUG_API void KDS_102_IsInstanceIdValid(Driver d, uint64_t id, ToIntMsgDa *status) {
  Zelt5::ToDriver *driver = DriverOf(d, status);
  if (!driver) return;
  status->SetCode(driver->InstanceIdIsValid(id) == 1 ? DataCache::eOkDa : DataCache::eNoInstanceDa);
}
// out is cleared first, so every failing path leaves it null, the unknown handle included.
ODSPLUG_API void KDS_102_QueryInterface(Driver d, const DataCache::InterfaceIdDa *id, void **out, ToIntMsgDa *status) {
  *out = nullptr;
  Zelt5::ToDriver *driver = DriverOf(d, status);
  if (!driver) return;
  // eOkDa is set before the query, so success needs no further write. A negative return becomes
  // eNoInterfaceDa, and a non-negative return with no pointer becomes eWrongInputDa.
  status->SetCode(DataCache::eOkDa);
  int32_t rc = driver->QueryInterface(*id, out);
  if (rc < 0) status->SetCode(DataCache::eNoInterfaceDa);
  else if (!*out) status->SetCode(DataCache::eWrongInputDa);
}
// Only instance containers are refreshed; any other type returns with the status untouched. Null
// entries are skipped, the loop goes on past a failing instance, and all refreshes write into the
// one status.
ODSPLUG_API void KDS_102_RefreshInstances(Driver d, DataCache::ToValueContainerDa *container, ToIntMsgDa *status) {
  Zelt5::ToDriver *driver = DriverOf(d, status);
  if (!driver) return;
  if (container->Type() != DataCache::eInstanceDa) return;
  for (int i = 0; i < container->Count(); ++i) {
    if (DataCache::IPluginInstanceDa *instance = container->GetId(i)) driver->RefreshInstance(instance, *status);
  }
}

// Builds the name-service browser for the given reference and log. It needs no driver handle.
ODSPLUG_API Zelt5::corba::INameServiceTree *INameServiceTreeFactory(const qor::kelp::StringBase &reference,
                                                                    qor::util::file::log::ILog &log) {
  return Zelt5::corba::CreateNameServiceTree(reference, log);
}
