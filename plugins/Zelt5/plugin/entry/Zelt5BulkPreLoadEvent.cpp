// plugins/Zelt5/plugin/entry/Zelt5BulkPreLoadEvent.cpp - the host's pre-load hints.
#include "plugins/Zelt5/plugin/entry/internal/Zelt5BulkPreLoadEvent.h"

#include <cstring>

#include "plugins/Zelt5/plugin/data/Zelt5BenchTimer.h"
#include "plugins/Zelt5/plugin/data/Zelt5Data.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/entry/internal/Zelt5ToDriver.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/query/Zelt5PreloadCache.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "qor/log/LogImp.h"

namespace Zelt5 {

namespace {

// The source name on every log line of the event.
constexpr const char *kBulkPreLoadEventSource = "Zelt5BulkPreLoadEvent";
using qor::util::file::log::ILogOut;

// The statistics order of the event's operations.
enum PreLoadOperation { kLoadMeasurements, kNamesNeeded, kLoadMeasurementParts, kLoadPartsWithNames, kNext };

// Compares the interface ids field by field, the eight data4 bytes with memcmp.
bool BulkPreLoadEventSameId(const DataCache::InterfaceIdDa &a, const DataCache::InterfaceIdDa &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// -1 for a null instance or one without an entity; that value falls to the default branch of every
// switch on it.
int32_t KindOf(DataCache::IPluginInstanceDa *instance) {
  DataCache::IEntityDa *entity = instance ? instance->GetEntity() : nullptr;
  return entity ? entity->GetKind() : -1;
}

// Counts the call, times it while the statistics are on, and hands what the
// body throws to the host in the host's forms (25 for anything unknown).
template <class Body>
auto Frame(ToDriver &driver, PreLoadOperation op, const char16_t *label, unsigned line, Body &&body) {
  PluginBench &bench = driver.Device().GetBench();
  // The count rises on every call; the timer adds seconds only while statistics are enabled and
  // stops at scope exit, also when the body throws.
  PluginBench::Pair &entry = bench.preLoad[op];
  ++entry.count;
  BenchTimer timer(bench.enabled ? &entry.seconds : nullptr);
  try {
    // The body's result is returned as the entry point's result.
    return body();
  } catch (...) {
    // Catching everything keeps exceptions from crossing to the host; PreLoadFailure gets the
    // entry point's source line and label.
    PreLoadFailure(driver.GetLog(), kBulkPreLoadEventSource, line, label);
  }
}

ToWorkarounds &DataObject(ToDriver &driver) {
  // The device makes no other kind of data object.
  return static_cast<ToWorkarounds &>(driver.Device().GetDataWrapper());
}

// The statistics of one pre-load call go into the data object's timers,
// also when the call ends by an exception.
struct CallStatistics {
  explicit CallStatistics(ToWorkarounds &into) : data(into) {}
  CallStatistics(const CallStatistics &) = delete;
  CallStatistics &operator=(const CallStatistics &) = delete;
  // Adds the call's figures to the data object's totals on destruction, so they arrive even when
  // the cache call throws.
  ~CallStatistics() {
    data.measurementSeconds += call.measurementSeconds;
    data.measurementCount += call.measurementCount;
    data.bulkCacheSeconds += call.bulkSeconds;
    data.bulkCacheCount += call.bulkCount;
  }
  PreloadStatistics call;
  ToWorkarounds &data;
};

// withBulk true caches the measurement together with its bulk data, false only its meta data; the
// call's statistics go to the data object.
int32_t CacheMeasurementMeta(ToDriver &driver, DataCache::IPluginInstanceDa *measurement, bool withBulk) {
  ToWorkarounds &data = DataObject(driver);
  CallStatistics statistics(data);
  ToDeviceObject &device = driver.Device();
  return CacheMeasurement(data, device.GetParameters(), device.GetModelCache(), measurement, withBulk,
                          driver.GetLog(), &statistics.call);
}

// Caches a submatrix's bulk data into the data object's instances, with its statistics counted the
// same way.
int32_t CacheSubmatrixBulk(ToDriver &driver, DataCache::IPluginInstanceDa *submatrix) {
  ToWorkarounds &data = DataObject(driver);
  CallStatistics statistics(data);
  ToDeviceObject &device = driver.Device();
  return CacheSubmatrix(device.GetParameters(), device.GetModelCache(), data.Instances(), submatrix, driver.GetLog(),
                        &statistics.call);
}

}  // namespace

BulkPreLoadEvent::BulkPreLoadEvent(ToDriver *driver) : driver_(driver) {
  // The event holds one driver reference for its whole life; Release gives it back after the event
  // is deleted.
  if (driver_) driver_->AddRef();
}

BulkPreLoadEvent::~BulkPreLoadEvent() = default;

int32_t BulkPreLoadEvent::QueryInterface(const DataCache::InterfaceIdDa &id, void **out) {
  // A null out pointer is refused without writing anything.
  if (!out) return kNoInterface;
  *out = nullptr;
  // Only IUnknown and IBulkPreLoadEvent are accepted; any other id leaves out null.
  if (!BulkPreLoadEventSameId(id, DataCache::plugin::kIUnknownId) && !BulkPreLoadEventSameId(id, DataCache::plugin::kIBulkPreLoadEventId)) {
    return kNoInterface;
  }
  *out = static_cast<DataCache::plugin::IBulkPreLoadEvent *>(this);
  // The caller owns the reference taken here.
  AddRef();
  return 0;
}

uint32_t BulkPreLoadEvent::Release() {
  // While references remain, the remaining count is returned and the event stays.
  if (--references_ != 0) return references_;
  // driver_ is copied first because the member is gone once the event is deleted.
  ToDriver *driver = driver_;
  delete this;
  // The driver goes last: the event's lines and statistics live in it.
  if (driver) driver->Release();
  return 0;
}

int32_t BulkPreLoadEvent::LoadMeasurements(DataCache::ToValueContainerDa &measurements) {
  return Frame(*driver_, kLoadMeasurements, u"IBulkPreLoadEvent_LoadMeasurements", __LINE__, [&] {
    // Only logs how many measurements are coming; nothing is cached here.
    driver_->GetLog().Info(kBulkPreLoadEventSource, __LINE__, 1u) << u"BulkPreLoadEvent::LoadMeasurements: "
                                                  << measurements.Count() << u" Measurements will be loaded.";
    return int32_t(0);
  });
}

int32_t BulkPreLoadEvent::NamesForLoadMeasurementPartsNeeded() {
  // Counted and timed like the others but outside Frame, since nothing here can throw; the warning
  // in LoadMeasurementPartsWithNames treats the 0 returned as no names needed.
  PluginBench &bench = driver_->Device().GetBench();
  PluginBench::Pair &entry = bench.preLoad[kNamesNeeded];
  ++entry.count;
  BenchTimer timer(bench.enabled ? &entry.seconds : nullptr);
  return 0;
}

int32_t BulkPreLoadEvent::LoadMeasurementParts(DataCache::ToValueContainerDa &measurements,
                                               DataCache::ToValueContainerDa &parts) {
  return Frame(*driver_, kLoadMeasurementParts, u"IBulkPreLoadEvent_LoadMeasurementParts", __LINE__,
               [&] { return CacheParts(measurements, parts); });
}

int32_t BulkPreLoadEvent::LoadMeasurementPartsWithNames(DataCache::ToValueContainerDa &measurements,
                                                        DataCache::ToValueContainerDa &parts) {
  return Frame(*driver_, kLoadPartsWithNames, u"IBulkPreLoadEvent_LoadMeasurementPartsWithNames", __LINE__, [&] {
    driver_->GetLog().Warning(kBulkPreLoadEventSource, __LINE__)
        << u"Why is BulkPreLoadEvent::LoadMeasurementPartsWithNames called? The plugin said it needs no names!";
    // Delegates, so one call counts under both kLoadPartsWithNames and kLoadMeasurementParts
    // through nested frames.
    return LoadMeasurementParts(measurements, parts);
  });
}

int32_t BulkPreLoadEvent::CacheParts(DataCache::ToValueContainerDa &measurements,
                                     DataCache::ToValueContainerDa &parts) {
  // Mismatched counts or containers that do not hold instances return 0 without caching anything.
  if (parts.Count() != measurements.Count() || parts.Type() != DataCache::eInstanceDa ||
      measurements.Type() != DataCache::eInstanceDa) {
    return 0;
  }
  qor::util::file::log::ILog &log = driver_->GetLog();
  const int count = parts.Count();
  if (count > 0) {
    log.Info(kBulkPreLoadEventSource, __LINE__, 1u) << u"BulkPreLoadEvent::LoadMeasurementParts: " << count
                                    << u" Instances will be loaded.";
  }
  for (int i = 0; i < count; ++i) {
    DataCache::IPluginInstanceDa *part = parts.GetId(i);
    const char16_t *what = nullptr;
    // parts[i] goes with measurements[i]; for kinds 5, 4 and 3 the measurement's meta data is
    // cached without bulk, and any other kind is skipped without a log line.
    switch (KindOf(part)) {
      case 5: what = u"BulkPreLoadEvent::LoadMeasurementParts: Cache meta data of Measurement of Measurmentquantity."; break;
      case 4: what = u"BulkPreLoadEvent::LoadMeasurementParts: Cache meta data of Measurement of Submatrix."; break;
      case 3: what = u"BulkPreLoadEvent::LoadMeasurementParts: Cache meta data of Measurement of Localcolumn."; break;
      default: continue;
    }
    log.Info(kBulkPreLoadEventSource, __LINE__, 2u) << what;
    // The result of the cache call is not used.
    CacheMeasurementMeta(*driver_, measurements.GetId(i), false);
  }
  return 0;
}

void BulkPreLoadEvent::Next(DataCache::IPluginInstanceDa *instance) {
  Frame(*driver_, kNext, u"IBulkPreLoadEvent_Next", __LINE__, [&] {
    qor::util::file::log::ILog &log = driver_->GetLog();
    auto traced = [&](unsigned line, const char16_t *text) {
      ILogOut out = log.Info(kBulkPreLoadEventSource, line, 2u);
      out << text;
      // Line is checked before the instance is traced, so nothing is traced when it is null.
      if (out.Line()) TraceInstance(*out.Line(), *instance);
      out << u").";
    };
    // Kind 6 caches the measurement with its bulk data, kind 4 the submatrix's bulk data; any
    // other kind does nothing.
    switch (KindOf(instance)) {
      case 6:
        traced(__LINE__, u"BulkPreLoadEvent::Next: Cache Measurement and its bulk data (");
        CacheMeasurementMeta(*driver_, instance, true);
        break;
      case 4:
        traced(__LINE__, u"BulkPreLoadEvent::Next: Cache Submatrix bulk data (");
        CacheSubmatrixBulk(*driver_, instance);
        break;
      default:
        break;
    }
  });
}

}  // namespace Zelt5
