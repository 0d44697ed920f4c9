// plugins/Zelt5/plugin/sdk/Zelt5Fixed64x64.cpp - 64.64 arithmetic, unit conversion and rounding.
#include "plugins/Zelt5/plugin/sdk/Zelt5Fixed64x64.h"

#include <cmath>
#include <cstring>

namespace Zelt5 {
namespace {

using U128 = unsigned __int128;

// Equal to DBL_EPSILON, the gap between 1.0 and the next double; it scales the relative part of
// the near-one and near-equal tests below.
constexpr double kEpsilon = 2.220446049250313e-16;

// Packs the value into one 128-bit two's complement word, with the signed whole part in bits
// 64..127 and the fraction in units of 2^-64 below; FromBits reverses this.
U128 Bits(const Fixed64x64 &v) { return U128(uint64_t(v.High())) << 64 | v.Low(); }
Fixed64x64 FromBits(U128 b) { return Fixed64x64::FromParts(int64_t(uint64_t(b >> 64)), uint64_t(b)); }
// For Min() the negation gives back the same bits, which read unsigned as 2^127.
U128 Magnitude(const Fixed64x64 &v) {
  U128 b = Bits(v);
  return v.IsNegative() ? U128(0) - b : b;
}

// Bits 64..191 of the 256-bit product, rounded half up on bit 63.
U128 MultiplyMagnitudes(U128 a, U128 b) {
  // Each operand is split into 64-bit halves; every partial product fits in 128 bits because
  // (2^64-1)^2 < 2^128.
  const uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64);
  const uint64_t b0 = uint64_t(b), b1 = uint64_t(b >> 64);
  const U128 p00 = U128(a0) * b0, p01 = U128(a0) * b1, p10 = U128(a1) * b0, p11 = U128(a1) * b1;
  const U128 mid = p01 + p10;
  // A carry lost from p01+p10 is worth 2^128 in mid, which is 2^192 in the full product and so
  // 2^64 in high.
  const U128 midCarry = mid < p01 ? U128(1) << 64 : 0;
  const U128 low = p00 + (mid << 64);
  const U128 lowCarry = low < p00 ? 1 : 0;
  const U128 high = p11 + (mid >> 64) + midCarry + lowCarry;
  // Keeps bits 64..191. Bits above 191 are dropped, so a whole part too large for 64 bits wraps.
  U128 result = (high << 64) | (low >> 64);
  // Rounds half up on bit 63, the highest bit dropped. Example: 2^-64 times 0.5 gives bit 63 set
  // in low, so the result is 1, one step of 2^-64.
  if ((uint64_t(low) >> 63) != 0) result += 1;
  return result;
}

// floor(a * 2^64 / b) modulo 2^128, for b != 0.
U128 DivideMagnitudes(U128 a, U128 b) {
  // When a < 2^64, a<<64 fits in 128 bits, so one native division is exact.
  if ((a >> 64) == 0) return (a << 64) / b;
  // 192-bit dividend a:0, restoring division one bit at a time.
  U128 remainder = 0;
  U128 quotient = 0;
  // Feeds in a's bits for positions 191..64, then 64 zeros for the fraction. If carry is set, the
  // shifted remainder is at least 2^128 > b. The wrapping subtraction then still gives the true
  // remainder.
  for (int bit = 191; bit >= 0; --bit) {
    const bool carry = (remainder >> 127) != 0;
    const unsigned in = bit >= 64 ? unsigned(a >> (bit - 64)) & 1u : 0u;
    remainder = (remainder << 1) | in;
    // Only the low 128 bits of the quotient survive, which is the "modulo 2^128" above.
    quotient <<= 1;
    if (carry || remainder >= b) {
      remainder -= b;
      quotient |= 1;
    }
  }
  return quotient;
}

// ConvertUnit asks for at most 10^18, which fits in 64 bits.
U128 PowerOfTen(int k) {
  U128 p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

}  // namespace

// Each double is converted on its own, truncated and saturated as FromDouble does, before the two
// are added.
Fixed64x64::Fixed64x64(double a, double b) { *this = FromDouble(a) + FromDouble(b); }

// The count becomes the whole part and is then converted from unit to seconds with direction 1, so
// an overflow sets the status.
Fixed64x64::Fixed64x64(int64_t count, TimeUnit unit, int32_t *status) : hi_(count) {
  lo_ = 0;
  ConvertUnit(1, unit, *this, status);
}

Fixed64x64 Fixed64x64::FromDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Exponent 0x7FF is infinity or NaN; a biased exponent of at least 1023+63 means |d| >= 2^63.
  const unsigned exponent = unsigned(bits >> 52) & 0x7FF;
  const bool negative = (bits >> 63) != 0;
  // Infinities, NaN and finite magnitudes from 2^63 do not fit: saturate.
  if (exponent == 0x7FF || exponent >= 1023 + 63) return negative ? Min() : Max();
  // Zero and subnormals also get the implicit bit, but their shift of 1011 is at least 128, so
  // they become 0.
  const U128 mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  // Example: 1.0 has exponent 1023, so the shift is -12 and 2^52<<12 = 2^64, a whole part of 1.
  // Right shifts truncate the magnitude toward zero.
  const int shift = 1011 - int(exponent);  // mantissa * 2^(exponent - 1075) in units of 2^-64
  U128 magnitude = 0;
  if (shift >= 0) {
    magnitude = shift >= 128 ? 0 : mantissa >> shift;
  } else {
    // The exponent is at most 1085, so the shift is at least -74 and 53 mantissa bits need at most
    // 127.
    magnitude = mantissa << -shift;  // at most 63 + 64 bits: fits
  }
  return FromBits(negative ? U128(0) - magnitude : magnitude);
}

double Fixed64x64::ToDouble() const {
  const U128 m = Magnitude(*this);
  // Each 32-bit word is exact as a double; the fraction words are summed first. For Min(), w3 is
  // 2^31, giving -2^63.
  const double w0 = double(uint32_t(m)), w1 = double(uint32_t(m >> 32));
  const double w2 = double(uint32_t(m >> 64)), w3 = double(uint32_t(m >> 96));
  double sum = w0 * 0x1p-64 + w1 * 0x1p-32;
  sum += w2;
  sum += w3 * 0x1p32;
  return IsNegative() ? -sum : sum;
}

// Both operations wrap modulo 2^128: negating Min() gives Min(), and Increment adds 2^-64.
void Fixed64x64::Negate() { *this = FromBits(U128(0) - Bits(*this)); }
void Fixed64x64::Increment() { *this = FromBits(Bits(*this) + 1); }

Fixed64x64 &Fixed64x64::operator+=(const Fixed64x64 &b) { return *this = FromBits(Bits(*this) + Bits(b)); }
Fixed64x64 &Fixed64x64::operator-=(const Fixed64x64 &b) { return *this = FromBits(Bits(*this) - Bits(b)); }
Fixed64x64 &Fixed64x64::operator>>=(unsigned count) { return *this = Shifted(int(count & 127), true); }

// A positive count shifts right and a negative count shifts left; the guards keep each native
// shift in 1..127.
Fixed64x64 Fixed64x64::Shifted(int count, bool arithmetic) const {
  const U128 b = Bits(*this);
  const U128 fill = arithmetic && IsNegative() ? ~U128(0) : U128(0);
  if (count < -127) return Zero();
  if (count >= 128) return FromBits(fill);
  if (count == 0) return *this;
  if (count < 0) return FromBits(b << -count);
  return FromBits((b >> count) | (fill << (128 - count)));
}

// The sign comes from the operands' signs and the magnitudes round half up, so ties go away from
// zero.
Fixed64x64 &Fixed64x64::operator*=(const Fixed64x64 &b) {
  const bool negative = IsNegative() != b.IsNegative();
  const U128 product = MultiplyMagnitudes(Magnitude(*this), Magnitude(b));
  return *this = FromBits(negative ? U128(0) - product : product);
}

Fixed64x64 &Fixed64x64::operator/=(const Fixed64x64 &b) { return *this = Divide(*this, b, nullptr); }

// A zero divisor gives a zero quotient and zero remainder, with no status. The quotient truncates
// toward zero and the remainder takes a's sign.
Fixed64x64 Fixed64x64::Divide(const Fixed64x64 &a, const Fixed64x64 &b, Fixed64x64 *remainder) {
  if (remainder) *remainder = Zero();
  if (a.IsZero() || b.IsZero()) return Zero();
  const U128 ma = Magnitude(a), mb = Magnitude(b);
  const U128 q = DivideMagnitudes(ma, mb);
  if (remainder) {
    const U128 r = ma - MultiplyMagnitudes(q, mb);
    *remainder = FromBits(a.IsNegative() ? U128(0) - r : r);
  }
  return FromBits(a.IsNegative() != b.IsNegative() ? U128(0) - q : q);
}

// Once a negative code is stored it is never replaced; a null status means nothing is reported.
void Fixed64x64::SetStatus(int32_t *status, int32_t code) {
  if (status && *status >= 0) *status = code;
}

// Example: (0,5) gives 5, (3,-2) gives -2 and (-1,-2) gives -1.
int32_t Fixed64x64::MergeStatus(int32_t a, int32_t b) {
  if (a < 0) return a;
  if (a == 0) return b;
  return b < 0 ? b : a;
}

void Fixed64x64::ConvertUnit(int direction, TimeUnit unit, Fixed64x64 &value, int32_t *status) {
  // Offsets 0..15 give factor 10^(18-offset), for example 10^18 at offset 0. Offset 18 leaves the
  // value unchanged; offsets 20, 22 and 24 give 60, 3600 and 86400.
  const int32_t offset = int32_t(unit) - int32_t(TimeUnit::Attosecond);
  U128 factor = 0;
  bool belowSecond = false;
  switch (offset) {
    case 0: case 3: case 6: case 9: case 11: case 12: case 15:
      factor = PowerOfTen(18 - offset);
      belowSecond = true;
      break;
    case 18: return;
    case 20: factor = 60; break;
    case 22: factor = 3600; break;
    case 24: factor = 86400; break;
    default: SetStatus(status, kFixedBadArgument); return;
  }
  const Fixed64x64 f = FromBits(factor << 64);
  // Direction 2 turns seconds into unit counts and direction 1 the reverse. Example: direction 2
  // at offset 20 divides 120 by 60, giving 2.
  const bool multiply = (direction == 2) == belowSecond;
  if (!multiply) {
    value = Divide(value, f, nullptr);
    return;
  }
  const bool wasNegative = value.IsNegative();
  value *= f;
  // Out of range is reported only when the product's sign differs from the input's.
  if (value.IsNegative() != wasNegative) SetStatus(status, kFixedOutOfRange);
}

namespace {

// Rounds v to an integer (a 64.64 value with no fraction) by mode.
Fixed64x64 RoundToInteger(const Fixed64x64 &v, RoundingMode mode, int32_t *status) {
  // For a negative value with a fraction, High() is the floor; adding one gives truncation.
  // Example: -1.25 gives whole -1 and removed 0.25*2^64.
  const bool negative = v.IsNegative();
  int64_t whole = v.High();
  U128 removed = v.Low();  // magnitude of what truncation takes away, in 2^-64
  if (negative && v.Low() != 0) {
    whole = int64_t(uint64_t(whole) + 1);
    removed = (U128(1) << 64) - v.Low();
  }
  const U128 half = U128(1) << 63;
  const auto away = [&] { whole = int64_t(negative ? uint64_t(whole) - 1 : uint64_t(whole) + 1); };
  switch (mode) {
    case RoundingMode::NearestEven:
      // Ties go to an even whole: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
      if (removed > half || (removed == half && (whole & 1) != 0)) away();
      break;
    case RoundingMode::TowardZero:
      return Fixed64x64(whole);  // always within the int64 range
    case RoundingMode::TowardPositive:
      if (!negative && removed != 0) away();
      break;
    case RoundingMode::TowardNegative:
      if (negative && removed != 0) away();
      break;
    default:
      Fixed64x64::SetStatus(status, kFixedBadArgument);
      return Fixed64x64(whole);
  }
  // A stepped result of the other sign wrapped. A zero result (a fraction
  // rounded to nothing) has no sign and is no overflow.
  if (whole != 0 && (whole < 0) != negative) Fixed64x64::SetStatus(status, kFixedOutOfRange);
  return Fixed64x64(whole);
}

}  // namespace

// Converts seconds into the unit, rounds by mode, and returns the whole part.
int64_t Fixed64x64::ToUnitCount(const Fixed64x64 &value, TimeUnit unit, RoundingMode mode, int32_t *status) {
  Fixed64x64 units = value;
  ConvertUnit(2, unit, units, status);
  return RoundToInteger(units, mode, status).High();
}

Fixed64x64 Fixed64x64::Remainder(const Fixed64x64 &value, TimeUnit unit, int32_t *status) {
  // For seconds this returns the non-negative floor fraction, so -1.25 s gives 0.75. Other units
  // subtract the truncated count, which keeps value's sign.
  if (unit == TimeUnit::Second) return FromParts(0, value.Low());
  const int64_t count = ToUnitCount(value, unit, RoundingMode::TowardZero, status);
  Fixed64x64 whole(count);
  ConvertUnit(1, unit, whole, status);
  return value - whole;
}

namespace {
double RawFraction(const Fixed64x64 &value) { return Fixed64x64::FromParts(0, value.Low()).ToDouble(); }
bool NearOne(double f) { return f >= 1.0 || std::fabs(1.0 - f) <= std::fmax(std::fabs(f), 1.0) * kEpsilon; }
}  // namespace

double Fixed64x64::FractionOf(const Fixed64x64 &value) {
  const double f = RawFraction(value);
  return NearOne(f) ? 0.0 : f;
}

int64_t Fixed64x64::WholeSeconds(const Fixed64x64 &value, int32_t *status) {
  return ToUnitCount(value, TimeUnit::Second, RoundingMode::TowardZero, status);
}

// Steps one second away from zero when the part dropped by truncation is within an epsilon of a
// whole second. The step is skipped at the int64 limits.
int64_t Fixed64x64::WholeSecondsRounded(const Fixed64x64 &value, int32_t *status) {
  int64_t whole = WholeSeconds(value, status);
  if (value.Low() == 0) return whole;
  // What truncation took away: the fraction above a positive value's whole
  // seconds, its complement below a negative one's.
  if (!value.IsNegative()) {
    if (NearOne(RawFraction(value)) && whole != INT64_MAX) ++whole;
  } else if (NearOne(FromParts(0, uint64_t(0) - value.Low()).ToDouble()) && whole != INT64_MIN) {
    // Example: -1.9999999999999999 truncates to -1; the complement of its tiny Low is near one, so
    // the result is -2.
    --whole;
  }
  return whole;
}

// Passes when the difference is within tolerance plus epsilon times the larger magnitude;
// NearlyEqualAbsolute uses the tolerance alone.
bool Fixed64x64::NearlyEqual(double a, double b, double tolerance) {
  return std::fmax(std::fabs(a), std::fabs(b)) * kEpsilon + tolerance >= std::fabs(a - b);
}

bool Fixed64x64::NearlyEqualAbsolute(double a, double b, double tolerance) { return tolerance >= std::fabs(a - b); }

}  // namespace Zelt5
