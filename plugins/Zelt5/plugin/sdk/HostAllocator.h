// plugins/Zelt5/plugin/sdk/HostAllocator.h - the host's allocator and the "no value" defaults.
//
// Every value buffer the host receives is allocated with the host's DaNew
// and released with its DaDelete, which the plug-in looks up by name in the
// host module when the driver initialises (phase 0):
//
//   int32_t status = DcPluginLib::BindHostAllocator(oslayer::module::programModule());
//
// A host exports them with C linkage:
//   void *DaNew(int32_t valueType, int32_t count);   // type 8: constructed empty strings
//   void DaDelete(int32_t valueType, void *storage);
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"
#include "qor/kelp/StringBase.h"

namespace DcPluginLib {

using DaNewFunction = void *(*)(int32_t valueType, int32_t count);
using DaDeleteFunction = void (*)(int32_t valueType, void *storage);

// Looks up "DaNew" and "DaDelete" in the host module. Answers 0 when both
// were found, and only then replaces the binding; otherwise answers 60
// (eInterfaceNoConnectionDa) and an earlier binding stays.
int32_t BindHostAllocator(void *hostModule);
bool HostAllocatorBound();

// Storage for count values from the host; null when the host has none.
// Without a bound allocator it throws DataCache::eInterfaceNoConnectionDa.
void *HostNew(DataCache::cValTypDa type, int32_t count);
// Returns storage to the host; without a bound allocator nothing can be
// freed and nothing happens.
void HostDelete(DataCache::cValTypDa type, void *storage);

// The values that stand for "no value", one per value type; the host may
// replace them with SetDefaults ("NOVALUE" records).
class ToDefaultValues {
 public:
  ToDefaultValues();
  // For each record named exactly "NOVALUE", its first value becomes the
  // default of its type. A record without a value throws the getter's code
  // (14 empty, 26 no data) into the caller's frame.
  void Set(const DataCache::ToNamedValueDa *records, int count);

  uint8_t byteValue;
  int16_t shortValue;
  int32_t longValue;
  int64_t longLongValue;
  float floatValue;
  double doubleValue;
  Zelt5::Timestamp timeValue;
  qor::kelp::StringBase stringValue;
  uint64_t instanceValue;
};

}  // namespace DcPluginLib
