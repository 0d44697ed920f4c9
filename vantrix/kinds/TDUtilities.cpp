// Texts of descriptors and values, and time stamps from seconds.
#include "vantrix/descriptor/TDUtilities.h"

#include <cstring>
#include <sstream>

#include "vantrix/fxp/TDFixedPoint.h"

// Produces a 128-bit signed fixed-point stamp in which words[2] counts whole seconds and
// words[0..1] hold the fraction. The shift `e - 1011` scales the 53-bit mantissa to units of
// 2^-64. For 1.0, e = 1023 and shift = 12, so 2^52 << 12 = 2^64 and words[2] = 1.
void Float64ToTimeStamp(double seconds, VXTimeStamp128 *out) {
  if (!out) return;
  std::memset(out->words, 0, sizeof out->words);
  uint64_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  int32_t e = static_cast<int32_t>((bits >> 52) & 0x7FF);
  bool negative = (bits >> 63) != 0;
  // |d| >= 2^63 (e >= 1086) would shift the mantissa out of the 128 bits.
  if (e == 0x7FF || e >= 1023 + 63) {
    uint32_t fill = negative ? 0u : 0xFFFFFFFFu;
    out->words[0] = out->words[1] = out->words[2] = fill;
    out->words[3] = negative ? 0x80000000u : 0x7FFFFFFFu;
    return;
  }
  unsigned __int128 value = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  int32_t shift = e - 1011;
  if (shift > 0) {
    value = shift >= 128 ? 0 : value << shift;
  } else {
    value = -shift >= 128 ? 0 : value >> -shift;
  }
  // Two's complement negation of the whole 128-bit magnitude.
  if (negative) value = ~value + 1;
  for (int i = 0; i < 4; ++i) out->words[i] = static_cast<uint32_t>(value >> (32 * i));
}

namespace {
// Fixed decimal notation with '.' as the separator.
std::string Decimal(vantrix::FXP const &v) { return v.toDecimalString(-1, vantrix::FXP::kFixed, '.'); }
}  // namespace

// For a fixed-point descriptor the text reads like "fxp(<+/-,16,8> [min,max]:delta)". Here "+/-"
// marks signed, the two numbers are word length and integer word length, and an allocated overflow
// status adds an "ov?" prefix. Other codes map to short names, and unknown ones to "?".
std::string ToString(TDR const &td) {
  if (td.IsNull()) return "null";
  if (td.GetTypeCode() == TDCode::kFixedPoint) {
    TDRFixedPoint f(td.GetImp(), 1);
    std::string out = "fxp(";
    if (f.OverflowStatusAllocated()) out += "ov?";
    out += "<";
    out += f.IsSigned() ? "+/-" : "+";
    out += "," + std::to_string(f.WordLength()) + "," + std::to_string(f.IntegerWordLength()) + "> [";
    out += Decimal(f.RangeMin()) + "," + Decimal(f.RangeMax()) + "]:" + Decimal(f.Delta()) + ")";
    return out;
  }
  switch (td.GetTypeCode()) {
    case 0x00: return "void";
    case 0x01: return "i8";
    case 0x02: return "i16";
    case 0x03: return "i32";
    case 0x04: return "i64";
    case 0x05: return "u8";
    case 0x06: return "u16";
    case 0x07: return "u32";
    case 0x08: return "u64";
    case 0x09: return "f32";
    case 0x0A: return "f64";
    case 0x0B: return "f80";
    case 0x0C: return "complex32";
    case 0x0D: return "complex64";
    case 0x15: return "enum8";
    case 0x16: return "enum16";
    case 0x17: return "enum32";
    case 0x19: return "f32Units";
    case 0x1A: return "f64Units";
    case 0x1C: return "complex32Units";
    case 0x1D: return "complex64Units";
    case 0x21: return "bool";
    case 0x30: return "string";
    case 0x32: return "path";
    case 0x40: return "array";
    case 0x50: return "cluster";
    case 0x53: return "variant";
    case 0x54: return "WFMDT";
    case 0x5F: return "fixed point";
    case 0x70: return "refnum";
    default: return "?";
  }
}

namespace {
template <class T>
std::string Text(void const *data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  std::ostringstream s;
  if constexpr (sizeof(T) == 1)
    s << static_cast<int32_t>(v);
  else
    s << v;
  return s.str();
}
}  // namespace

// Formats one datum described by `td`. A null descriptor gives "NULL", a null pointer or an
// unlisted type gives "?", and a Boolean prints "1" for any nonzero byte. A fixed-point value gets
// an "OV:" prefix when its overflow status is set.
std::string ValueToString(TDR const &td, void const *data) {
  if (td.IsNull()) return "NULL";
  if (!data) return "?";
  switch (td.GetTypeCode()) {
    case 0x01: return Text<int8_t>(data);
    case 0x02: return Text<int16_t>(data);
    case 0x03: return Text<int32_t>(data);
    case 0x04: return Text<int64_t>(data);
    case 0x05: return Text<uint8_t>(data);
    case 0x06: return Text<uint16_t>(data);
    case 0x07: return Text<uint32_t>(data);
    case 0x08: return Text<uint64_t>(data);
    case 0x09: return Text<float>(data);
    case 0x0A: return Text<double>(data);
    case 0x21: return *static_cast<uint8_t const *>(data) ? "1" : "0";
    case TDCode::kFixedPoint: {
      TDRFixedPoint f(td.GetImp(), 1);
      auto const *imp = static_cast<TDFixedPointImp const *>(td.GetImpRaw());
      return (f.GetOverflowStatus(data) ? "OV:" : "") + Decimal(imp->ValueOf(data));
    }
    default: return "?";
  }
}
