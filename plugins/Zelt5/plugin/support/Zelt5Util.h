// plugins/Zelt5/plugin/support/Zelt5Util.h - names and type lookups of the ODS plug-in.
//
// Stateless lookups shared by the traces, the exception handlers and the
// model loads: names of host status codes and ODS error codes, the host
// value type of an ODS data type, and the data type of a DT_/DS_ name.
// ODS enumerations arrive as their numeric codes, so the generated IDL
// enums pass straight in.
//
//   Zelt5::ErrorCodeName(42);                    // "AO_NOT_FOUND"
//   Zelt5::HostValueType(Zelt5::DataTypeFromName(u"DS_DCOMPLEX"));   // 6 (double)
#pragma once

#include <cstdint>
#include <cstring>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/kelp/StringBase.h"

namespace Zelt5 {

// The name of a host status code; "eUnknownDa" for codes without one.
const char16_t *StatusCodeText(DataCache::cErrCodeDa code);
qor::kelp::StringBase StatusCodeName(const DataCache::cErrCodeDa &code);

// The ASAM ODS error-code name (0 to 60); "UNKNOWN" for every other code.
const char16_t *ErrorCodeText(int32_t code);
qor::kelp::StringBase ErrorCodeName(int32_t code);

// The standard name of an ODS data type (0 "DT_UNKNOWN" to 31 "DS_ENUM");
// null for any other code.
const char16_t *DataTypeText(int32_t dataType);
// The code of the first standard name equal to the text (exact, case
// matters); 0 (DT_UNKNOWN) when none is.
int32_t DataTypeFromName(const qor::kelp::StringBase &name);

// The host value type (DataCache::cValTypDa) the host's model uses for an
// attribute of the ODS data type; 0 when there is none.
int32_t HostValueType(int32_t dataType);
// True for the DS_ forms (15 to 27, 29, 31).
bool IsSequenceDataType(int32_t dataType);

// Equality of two ODS 64-bit numbers (high and low words).
template <class LongLong>
bool LongLongEqual(const LongLong &a, const LongLong &b) {
  return a.high == b.high && a.low == b.low;
}

// The 64-bit value of an ODS 64-bit number: high shifted left by 32, or-ed
// with low read as unsigned.
template <class LongLong>
uint64_t LongLongValue(const LongLong &value) {
  return (uint64_t(uint32_t(value.high)) << 32) | uint32_t(value.low);
}

// A boolean as the server sent it: any non-zero octet is true. The ORB
// copies sequences of booleans octet by octet, so a slot may hold any octet,
// and reading such a slot as a bool is undefined; every reader goes through
// here.
template <class Boolean>
bool BooleanOctet(const Boolean &value) {
  static_assert(sizeof(Boolean) == 1, "a boolean travels as one octet");
  unsigned char octet = 0;
  std::memcpy(&octet, &value, 1);
  return octet != 0;
}

}  // namespace Zelt5
