// plugins/Zelt5/plugin/sdk/HostAllocator.cpp - the allocator binding and the defaults.
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"

#include <atomic>

#include "oslayer/module.h"

namespace DcPluginLib {
namespace {

// One binding per process, shared by every driver. Both pointers are
// stored only together, when both were found.
std::atomic<DaNewFunction> gCreate{nullptr};
// The delete pointer is kept in its own atomic, next to the create pointer, so readers load each
// one without a lock.
std::atomic<DaDeleteFunction> gDestroy{nullptr};

}  // namespace

int32_t BindHostAllocator(void *hostModule) {
  // Both symbols are looked up before either is stored. A module that lacks one of them therefore
  // leaves the earlier binding whole.
  auto create = reinterpret_cast<DaNewFunction>(oslayer::module::symbol(hostModule, "DaNew"));
  auto destroy = reinterpret_cast<DaDeleteFunction>(oslayer::module::symbol(hostModule, "DaDelete"));
  if (!create || !destroy) return DataCache::eInterfaceNoConnectionDa;
  // gDestroy is stored first. A thread that sees the first binding's create pointer through
  // HostAllocatorBound or HostNew then also finds its delete in place.
  gDestroy.store(destroy);
  gCreate.store(create);
  return 0;
}

// Only the create pointer is tested, because both pointers are stored together.
bool HostAllocatorBound() { return gCreate.load() != nullptr; }

void *HostNew(DataCache::cValTypDa type, int32_t count) {
  DaNewFunction create = gCreate.load();
  // With no binding there is no storage to hand back, so the call throws instead of answering
  // null.
  if (!create) throw DataCache::eInterfaceNoConnectionDa;
  return create(type, count);
}

void HostDelete(DataCache::cValTypDa type, void *storage) {
  DaDeleteFunction destroy = gDestroy.load();
  // A null pointer or a missing binding does nothing, so HostDelete can be called on any result of
  // HostNew.
  if (destroy && storage) destroy(type, storage);
}

// These values stand for "no value" in each type until Set replaces them.
ToDefaultValues::ToDefaultValues()
    : byteValue(0),
      shortValue(-32767),
      longValue(-1234567890),
      longLongValue(-1234567890),
      floatValue(1.111111e30f),
      doubleValue(1.1111111e300),
      timeValue(0.0, 0.0),
      stringValue(u";;;;;"),
      instanceValue(0) {}

void ToDefaultValues::Set(const DataCache::ToNamedValueDa *records, int count) {
  for (int i = 0; i < count; ++i) {
    const DataCache::ToNamedValueDa &record = records[i];
    // Compare answers 0 only on equality, so every other name is skipped. Among several NOVALUE
    // records of one type, the last one read wins.
    if (record.GetName().Compare(u"NOVALUE") != 0) continue;
    const DataCache::ToValueContainerDa &values = record.Values();
    // The container's type chooses which field changes. Types without a case are ignored.
    switch (values.Type()) {
      case DataCache::eU8Da: byteValue = values.GetByte(); break;
      case DataCache::eI16Da: shortValue = values.GetShort(); break;
      case DataCache::eI32Da: longValue = values.GetLong(); break;
      case DataCache::eI64Da: longLongValue = values.GetLongLong(); break;
      case DataCache::eF32Da: floatValue = values.GetFloat(); break;
      case DataCache::eF64Da: doubleValue = values.GetDouble(); break;
      case DataCache::eTimeDa: timeValue = values.GetTime(); break;
      case DataCache::eStringDa: stringValue = values.GetString(); break;
      // The instance id is stored as its 64-bit pointer value.
      case DataCache::eInstanceDa: instanceValue = reinterpret_cast<uint64_t>(values.GetId()); break;
      default: break;
    }
  }
}

}  // namespace DcPluginLib
