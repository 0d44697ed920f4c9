// testing/kdshost/HostRead.h - reading large attribute values without printing them.
//
//   related <n> <attribute>            KDS_102_GetValues of a reference; holds the
//                                      instances; out: "first=<index> [keys]"
//   checksum <n> <attribute> [<window>]   KDS_102_GetValues in windows (default
//                                      all); a value sequence answered for the
//                                      attribute is followed into its "values".
//                                      out: "count=<n> type=<type> hash=<hex>"
//
// The hash is FNV-1a (64 bits) over every value's text and a line feed:
// integers in decimal, floating values as "%.17g" of their double, texts
// as they are (UTF-8), times as their 14 ODS digits, instances as keys.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

namespace suite_testing::kdshost {

using GetValuesFn = void (*)(void *driver, void *instance, DataCache::ToValueRangeDa *request,
                             DataCache::ToIntMsgDa *status);

// FNV-1a over the text of one value, continuing from hash.
uint64_t HashValueText(uint64_t hash, const std::string &text);
constexpr uint64_t kHashStart = 14695981039346656037ull;

// The checksum command; status receives every call's status.
std::string ChecksumValues(void *driver, GetValuesFn getValues, DataCache::IPluginInstanceDa *instance,
                           const std::string &attribute, int32_t window, DataCache::ToIntMsgDa &status);

}  // namespace suite_testing::kdshost
