// vantrix/descriptor/TDUtilities.h - texts of descriptors and values, and seconds as
// 128-bit time stamps.
#pragma once

#include <cstdint>
#include <string>

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// A 128-bit signed fixed-point count of seconds with 64 fraction bits, as
// four 32-bit words, the lowest first.
struct VXTimeStamp128 {
  uint32_t words[4];
};

// seconds * 2^64 truncated toward zero. Infinities, NaNs (by their sign)
// and finite values of magnitude 2^63 or more saturate at the largest or
// most negative value.
void Float64ToTimeStamp(double seconds, VXTimeStamp128 *out);

// A short name of the descriptor's kind ("i32", "enum16", "f64Units"...);
// "null" for the null descriptor, "?" for kinds without one.
std::string ToString(TDR const &td);
// The datum as text for the numeric codes 1-10 and the Boolean; "NULL" for
// the null descriptor, "?" otherwise.
std::string ValueToString(TDR const &td, void const *data);

VANTRIX_API_END
