// plugins/Zelt5/plugin/values/Zelt5Values.h - ODS values into host buffers and host buffers into ODS values.
//
// One ODS value yields a number of host values (CountValues); the
// conversions into a host buffer (TsUnionToContainer, and TsValueToContainer
// and NameValueUnitToContainer, which also say whether the value is valid)
// write all of them or a window (start, count).
// Blobs and byte strings reach the host as text:
// "qor_base64:" ["__qor_blobname:" header] "__qor_blobdata:" base64.
// A value that cannot be converted gives a Warning line and false; only
// exhausted host memory is thrown (DataCache::cErrCodeDa 81), so a false or
// thrown result never leaves a half-written buffer behind.
//
//   int32_t n = Zelt5::CountValues(value.u, log);
//   bool valid = false;
//   DataCache::ToValueContainerDa out;
//   Zelt5::TsValueToContainer(value, 0, Zelt5::kAllValues, out, valid, log);
//
// ContainerToTsValue is the other way: one host value gives a single ODS
// value, several a sequence. Byte, short, long, float and double sequences
// point into the host buffer (no copy): it must outlive the server call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

struct PluginParameters;

constexpr int32_t kAllValues = 2147483647;

int32_t CountValues(const org::asam::ods::TS_Union &value, qor::util::file::log::ILog &log);
int32_t CountValues(const org::asam::ods::NameValueUnit &value, bool &valid, qor::util::file::log::ILog &log);

bool TsUnionToContainer(const org::asam::ods::TS_Union &value, int32_t start, int32_t count,
                        DataCache::ToValueContainerDa &out, qor::util::file::log::ILog &log);
bool TsValueToContainer(const org::asam::ods::TS_Value &value, int32_t start, int32_t count,
                        DataCache::ToValueContainerDa &out, bool &valid, qor::util::file::log::ILog &log);
bool NameValueUnitToContainer(const org::asam::ods::NameValueUnit &value, int32_t start, int32_t count,
                              DataCache::ToValueContainerDa &out, bool &valid, qor::util::file::log::ILog &log);

// The form of single values whose count a caller cannot judge (context
// variables): a value of a type that yields no host values by its nature
// (DT_ID, DS_ID, unknown codes) is a failure, after the counting Warning; an
// empty sequence is none. The window is all values.
bool FillSequenceToContainer(const org::asam::ods::TS_Value &value, DataCache::ToValueContainerDa &out,
                             qor::util::file::log::ILog &log);

// Reads the blob and destroys the server's object (not for a null one).
qor::kelp::StringBase BlobToText(org::asam::ods::Blob_ptr blob);
qor::kelp::StringBase ByteStrToText(const unsigned char *bytes, size_t length);
template <class ByteSequence>
qor::kelp::StringBase ByteStrToText(const ByteSequence &bytes) {
  return ByteStrToText(bytes.length() ? bytes.get_buffer() : nullptr, bytes.length());
}
void Base64Encode(const uint8_t *data, size_t length, std::string &out);

// enumeration may be null (no item names), attribute may be null (no
// server description: no boolean, external-reference or date-length rule).
bool ContainerToTsValue(const DataCache::ToValueContainerDa &in, DataCache::IEnumerationDa *enumeration,
                        const org::asam::ods::ApplAttr *attribute, org::asam::ods::TS_Value &out,
                        qor::util::file::log::ILog &log, const PluginParameters &parameters);
bool AssignSingleValue(const DataCache::ToValueContainerDa &in, const org::asam::ods::ApplAttr *attribute,
                       bool enumerated, org::asam::ods::TS_Value &out, const PluginParameters &parameters);
bool AssignValueSequence(const DataCache::ToValueContainerDa &in, const org::asam::ods::ApplAttr *attribute,
                         bool enumerated, org::asam::ods::TS_Value &out, const PluginParameters &parameters);

// The length of the date strings written for an attribute: 23 without one,
// its length clipped into 14..23 otherwise.
int DateLength(const org::asam::ods::ApplAttr *attribute);

}  // namespace Zelt5
