// plugins/Zelt5/plugin/Zelt5Timestamp.cpp - exact conversion of doubles into the 64.64 value.
#include "plugins/Zelt5/plugin/Zelt5Timestamp.h"

#include <cstring>

namespace Zelt5 {
namespace {

using Word128 = unsigned __int128;

// The exact 64.64 value of d, truncated toward zero below 2^-64; infinity
// and NaN give the minimum (sign set) or the maximum. Values of 2^63 and
// more do not fit and wrap.
Word128 FromDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  unsigned exponent = unsigned(bits >> 52) & 0x7FF;
  bool negative = (bits >> 63) != 0;
  if (exponent == 0x7FF) {
    return negative ? Word128(1) << 127 : ~(Word128(1) << 127);
  }
  Word128 mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  int shift = 1011 - int(exponent);  // value = mantissa * 2^(exponent - 1075) in units of 2^-64
  Word128 magnitude;
  if (shift >= 128) {
    magnitude = 0;
  } else if (shift >= 0) {
    magnitude = mantissa >> shift;
  } else if (shift > -128) {
    magnitude = mantissa << -shift;
  } else {
    magnitude = 0;
  }
  return negative ? Word128(0) - magnitude : magnitude;
}

void Store(Word128 value, int64_t &hi, uint64_t &lo) {
  lo = uint64_t(value);
  hi = int64_t(uint64_t(value >> 64));
}

}  // namespace

Timestamp::Timestamp(double seconds, double fraction) {
  Word128 sum = FromDouble(seconds - double(kSecondsTo1904)) + FromDouble(fraction);
  Store(sum, hi_, lo_);
}

Timestamp::Timestamp(int64_t seconds1904, double fraction) {
  lo_ = uint64_t(FromDouble(fraction));
  hi_ = seconds1904;
}

}  // namespace Zelt5
