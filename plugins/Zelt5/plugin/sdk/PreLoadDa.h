// plugins/Zelt5/plugin/sdk/PreLoadDa.h - the host's bulk pre-load interfaces.
//
// Before reading a measurement, the host announces what it is about to
// load through a pre-load event, which it gets from the driver's pre-load
// event factory. The operations are declared in slot order; the event
// reports failure only by throwing DataCache::cErrCodeDa or
// DataCache::ToIntMsgDa.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

namespace DataCache::plugin {

// {F8B9BCF1-4C09-4DB4-99C8-85251F9B6551}
inline constexpr InterfaceIdDa kIBulkPreLoadEventId = {
    0xF8B9BCF1, 0x4C09, 0x4DB4, {0x99, 0xC8, 0x85, 0x25, 0x1F, 0x9B, 0x65, 0x51}};
// {B2890276-F9F4-41B7-87BA-903411B39609}
inline constexpr InterfaceIdDa kIBulkPreLoadEventFactoryId = {
    0xB2890276, 0xF9F4, 0x41B7, {0x87, 0xBA, 0x90, 0x34, 0x11, 0xB3, 0x96, 0x09}};

class IBulkPreLoadEvent : public IUnknown {
 public:
  // Containers of instance identifiers (host value type 9).
  virtual int32_t LoadMeasurements(ToValueContainerDa &measurements) = 0;                              // 3
  virtual int32_t NamesForLoadMeasurementPartsNeeded() = 0;                                           // 4
  virtual int32_t LoadMeasurementParts(ToValueContainerDa &measurements, ToValueContainerDa &parts) = 0;  // 5
  virtual int32_t LoadMeasurementPartsWithNames(ToValueContainerDa &measurements, ToValueContainerDa &parts) = 0;  // 6
  virtual void Next(IPluginInstanceDa *instance) = 0;                                                 // 7

 protected:
  ~IBulkPreLoadEvent() = default;
};

class IBulkPreLoadEventFactory : public IUnknown {
 public:
  // A new event with one reference for the caller.
  virtual IBulkPreLoadEvent *CreateBulkPreLoadEvent() = 0;

 protected:
  ~IBulkPreLoadEventFactory() = default;
};

}  // namespace DataCache::plugin
