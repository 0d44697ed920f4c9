// plugins/Zelt5/plugin/entry/internal/Zelt5BulkPreLoadEvent.h - the host's hints of what it will load next.
//
// The host announces measurements and their parts before it reads them;
// the event has the data object cache a measurement's meta data for every
// announced part, and on Next the bulk data of a whole measurement or
// submatrix, so the host's later reads are answered from the instances'
// value caches. The event holds one reference on its driver, so the driver
// (and the data object it works through) lives as long as the event.
//
//   DataCache::plugin::IBulkPreLoadEvent *event = driver->CreateBulkPreLoadEvent();
//   event->LoadMeasurementParts(measurements, parts);
//   event->Next(measurement);
//   event->Release();
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/PreLoadDa.h"

namespace Zelt5 {

class ToDriver;

class BulkPreLoadEvent final : public DataCache::plugin::IBulkPreLoadEvent {
 public:
  // Adds one reference to the driver (when there is one).
  explicit BulkPreLoadEvent(ToDriver *driver);
  BulkPreLoadEvent(const BulkPreLoadEvent &) = delete;
  BulkPreLoadEvent &operator=(const BulkPreLoadEvent &) = delete;

  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override;
  uint32_t AddRef() override { return ++references_; }
  // The last release gives back the driver reference and destroys the event.
  uint32_t Release() override;

  int32_t LoadMeasurements(DataCache::ToValueContainerDa &measurements) override;
  int32_t NamesForLoadMeasurementPartsNeeded() override;
  int32_t LoadMeasurementParts(DataCache::ToValueContainerDa &measurements,
                               DataCache::ToValueContainerDa &parts) override;
  int32_t LoadMeasurementPartsWithNames(DataCache::ToValueContainerDa &measurements,
                                        DataCache::ToValueContainerDa &parts) override;
  void Next(DataCache::IPluginInstanceDa *instance) override;

 private:
  ~BulkPreLoadEvent();
  int32_t CacheParts(DataCache::ToValueContainerDa &measurements, DataCache::ToValueContainerDa &parts);

  ToDriver *driver_;
  uint32_t references_ = 1;
};

}  // namespace Zelt5
