// fundo/MathKernel.cpp - elementary, complex and conversion operations in
// extended precision.
#include "fundo/MathKernel.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

using Lim = std::numeric_limits<floatExt>;

// Each constant carries more digits than floatExt holds and is rounded once; kTwoPi and kHalfPi
// come from the rounded kPi.
constexpr floatExt kPi = 3.14159265358979323846264338327950288L;
constexpr floatExt kTwoPi = 2 * kPi;
constexpr floatExt kHalfPi = kPi / 2;
constexpr floatExt kLn2 = 0.693147180559945309417232121458176568L;
// Beyond this the x87 sine and cosine need the argument reduced first.
constexpr floatExt kDirectRange = 9223372036854775808.0L;  // 2^63
// Up to about 1 - 1/sqrt(2), ln(1 + t) is computed directly from t.
constexpr floatExt kLog1pDirect = 0.29289L;

floatExt Inf() { return Lim::infinity(); }
floatExt NaN() { return Lim::quiet_NaN(); }

// Arguments below 2^63 in magnitude pass unchanged; larger ones are taken modulo kTwoPi, which
// keeps the sign of x.
floatExt Reduced(floatExt x) { return std::fabs(x) >= kDirectRange ? std::fmod(x, kTwoPi) : x; }

// Rounds under the given mode and then restores the caller's mode, so ExtFloor and ExtCeil leave
// the rounding mode as they found it.
floatExt RoundWith(int mode, floatExt x) {
  int saved = std::fegetround();
  std::fesetround(mode);
  floatExt r = std::rint(x);
  std::fesetround(saved);
  return r;
}

// x rounded to nearest and clamped to [low, high]; 1 when clamped or NaN.
template <class T>
int32_t Saturate(floatExt x, T *out) {
  // For int8_t, 300 gives 127 with flag 1 and -200 gives -128 with flag 1. A null out still yields
  // the flag.
  constexpr T low = std::numeric_limits<T>::min();
  constexpr T high = std::numeric_limits<T>::max();
  // NaN saturates to the top of the range.
  if (std::isnan(x)) {
    if (out) *out = high;
    return 1;
  }
  // The range checks use the rounded value, so 127.4 fits an int8_t while 127.6 rounds to 128 and
  // is clamped.
  floatExt r = std::nearbyint(x);
  if (r > static_cast<floatExt>(high)) {
    if (out) *out = high;
    return 1;
  }
  if (r < static_cast<floatExt>(low)) {
    if (out) *out = low;
    return 1;
  }
  if (out) *out = static_cast<T>(r);
  return 0;
}

// Takes pair as {x, y} and overwrites it with {magnitude, angle}, narrowed back to T.
template <class T>
void RectToPolarInPlace(T *pair) {
  floatExt magnitude, angle;
  ExtRectToPolar(pair[0], pair[1], &magnitude, &angle);
  pair[0] = static_cast<T>(magnitude);
  pair[1] = static_cast<T>(angle);
}

// Takes pair as {magnitude, angle} and overwrites it with {x, y}.
template <class T>
void PolarToRectInPlace(T *pair) {
  floatExt x, y;
  ExtPolarToRect(pair[0], pair[1], &x, &y);
  pair[0] = static_cast<T>(x);
  pair[1] = static_cast<T>(y);
}

// Sums count values of type T that lie stride bytes apart from base, and memcpy allows unaligned
// elements. A null base or a count below 1 gives 0.
template <class T>
void StridedSum(void const *base, int32_t stride, int32_t count, floatExt *out) {
  floatExt sum = 0;
  auto const *p = static_cast<unsigned char const *>(base);
  for (int32_t i = 0; p && i < count; ++i) {
    T value;
    std::memcpy(&value, p + static_cast<intptr_t>(i) * stride, sizeof value);
    sum += value;
  }
  if (out) *out = sum;
}

}  // namespace

// state receives the whole unit, registers included, in the layout that ExtRestoreFPUState loads
// back.
void ExtSaveFPUState(ExtFPUState *state) {
  // fnsave also resets the unit; the state is put back at once.
  asm volatile("fnsave %0\n\tfrstor %0" : "=m"(state->bytes) : : "memory");
}

void ExtRestoreFPUState(ExtFPUState const *state) { asm volatile("frstor %0" : : "m"(state->bytes) : "memory"); }

// fnstenv stores the 28-byte environment and fldenv reloads it unchanged. Its tag word at byte 8
// is 0xFFFF when every two-bit tag reads empty.
bool ExtFPURegistersEmpty() {
  unsigned char environment[28];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment) : : "memory");
  uint16_t tags;
  std::memcpy(&tags, environment + 8, sizeof tags);
  return tags == 0xFFFF;
}

void ExtResetFPU() {
  const uint16_t control = 0x37F;
  asm volatile("fninit\n\tfldcw %0" : : "m"(control) : "memory");
}

uint16_t ExtFPUControlWord() {
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

uint16_t ExtFPUStatusWord() {
  uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return status;
}

// With u = e^|x| - 1, sinh|x| = (u + u/(u + 1)) / 2, which avoids the cancellation of e^x - e^-x
// near 0; -0 gives -0.
floatExt ExtSinh(floatExt x) {
  if (std::isinf(x) || std::isnan(x)) return x;
  floatExt u = std::expm1(std::fabs(x));
  // Where e^|x| overflows, u / (u + 1) would be inf / inf: the result is inf.
  floatExt r = std::isinf(u) ? u : 0.5L * (u + u / (u + 1));
  return std::signbit(x) ? -r : r;
}

floatExt ExtCosh(floatExt x) {
  floatExt a = std::fabs(x);
  return 0.5L * (std::exp(a) + std::exp(-a));
}

// tanh|x| = u / (u + 2) with u = e^(2|x|) - 1. An overflowed u gives 1 rather than inf/inf, and
// the sign of x is restored afterwards.
floatExt ExtTanh(floatExt x) {
  if (std::isnan(x)) return x;
  floatExt u = std::expm1(2 * std::fabs(x));
  floatExt r = std::isinf(u) ? 1.0L : u / (u + 2);
  return std::signbit(x) ? -r : r;
}

floatExt ExtExpM1(floatExt x) { return std::expm1(x); }

floatExt ExtExp2M1(floatExt x) {
  // Small arguments go through e^(x ln 2) - 1, which keeps their digits.
  if (std::fabs(x) < 0.5L) return std::expm1(x * kLn2);
  return std::exp2(x) - 1;
}

// At x = 1 the quotient is inf and atan gives pi/2; |x| > 1 gives NaN through the square root.
floatExt ExtAsin(floatExt x) { return std::atan(x / std::sqrt(1 - x * x)); }
// At x = -1 the ratio is inf, giving 2 * pi/2 = pi; at x = 1 the result is 0.
floatExt ExtAcos(floatExt x) { return 2 * std::atan(std::sqrt((1 - x) / (1 + x))); }
floatExt ExtAtan(floatExt x) { return std::atan(x); }
// The first argument is the x coordinate, the reverse of std::atan2's order, so ExtAtan2(1, 0) is
// 0.
floatExt ExtAtan2(floatExt x, floatExt y) { return std::atan2(y, x); }

floatExt ExtLog1p(floatExt t) {
  if (std::fabs(t) <= kLog1pDirect) return std::log1p(t);
  return std::log(1 + t);
}

// Uses sqrt(1 + a^2) - 1 = a^2 / (1 + sqrt(1 + a^2)), so log1p gets the small increment directly;
// the sign is put back at the end.
floatExt ExtAsinh(floatExt x) {
  if (std::isnan(x) || std::isinf(x)) return x;
  floatExt a = std::fabs(x);
  floatExt r;
  if (a > 1e2000L)  // a^2 would overflow: ln(2a) holds to the last digit here
    r = std::log(a) + kLn2;
  else
    r = ExtLog1p(a + a * a / (1 + std::sqrt(1 + a * a)));
  return std::signbit(x) ? -r : r;
}

// With t = x - 1, x + sqrt(x^2 - 1) = 1 + t + sqrt(t(x + 1)), so log1p keeps precision near 1; x =
// 1 gives exactly 0.
floatExt ExtAcosh(floatExt x) {
  if (std::isnan(x) || x < 1) return NaN();
  if (std::isinf(x)) return x;
  if (x > 1e2000L) return std::log(x) + kLn2;
  floatExt t = x - 1;
  return ExtLog1p(t + std::sqrt(t * (x + 1)));
}

// Uses (1 + a)/(1 - a) = 1 + 2a/(1 - a). At a = 1 this divides by zero and gives inf.
floatExt ExtAtanh(floatExt x) {
  floatExt a = std::fabs(x);
  if (std::isnan(x) || a > 1) return NaN();
  floatExt r = 0.5L * ExtLog1p(2 * a / (1 - a));
  return std::signbit(x) ? -r : r;
}

floatExt ExtLog2(floatExt x) { return std::log2(x); }
floatExt ExtLog10(floatExt x) { return std::log10(x); }
floatExt ExtLn(floatExt x) { return std::log(x); }
// Logarithm of b to base a, so ExtLogBase(2, 8) is 3.
floatExt ExtLogBase(floatExt a, floatExt b) { return std::log2(b) / std::log2(a); }

floatExt ExtExp(floatExt x) { return std::exp(x); }
floatExt ExtExp10(floatExt x) { return exp10l(x); }

floatExt ExtExp2(floatExt x) {
  if (std::isinf(x)) return x > 0 ? Inf() : 0.0L;
  return std::exp2(x);
}

floatExt ExtFloor(floatExt x) { return RoundWith(FE_DOWNWARD, x); }
floatExt ExtCeil(floatExt x) { return RoundWith(FE_UPWARD, x); }

// Zero and NaN come back unchanged, so -0 keeps its sign.
floatExt ExtSign(floatExt x) {
  if (std::isnan(x) || x == 0) return x;
  return x > 0 ? 1.0L : -1.0L;
}

floatExt ExtSin(floatExt x) { return std::sin(Reduced(x)); }
floatExt ExtCos(floatExt x) { return std::cos(Reduced(x)); }
floatExt ExtTan(floatExt x) { return std::tan(Reduced(x)); }

floatExt ExtSinc(floatExt x) { return x == 0 ? 1.0L : ExtSin(x) / x; }
floatExt ExtReciprocal(floatExt x) { return 1 / x; }

// n is truncated toward zero first, so n = 2.7 scales by 2^2.
floatExt ExtScale(floatExt x, floatExt n) {
  if (std::isnan(n)) return NaN();
  floatExt whole = std::trunc(n);
  // Beyond +-2^20 every finite x has left the range in that direction.
  if (whole > 1048576) whole = 1048576;
  if (whole < -1048576) whole = -1048576;
  return std::scalbn(x, static_cast<int>(whole));
}

// For finite non-zero x, x = s * 2^e with 1 <= |s| < 2, so 12 gives e = 3 and s = 1.5. Zero gives
// 0 for both, and either out may be null.
void ExtSplit(floatExt x, floatExt *exponent, floatExt *significand) {
  floatExt e = 0, s = 0;
  if (std::isnan(x)) {
    e = s = x;
  } else if (std::isinf(x)) {
    e = Inf();
    s = x;
  } else if (x != 0) {
    e = std::logb(x);
    s = std::scalbn(x, -static_cast<int>(e));
  }
  if (exponent) *exponent = e;
  if (significand) *significand = s;
}

// Returns 0 for a non-integer, an infinity or NaN, 1 for an odd integer and 2 for an even one. For
// 3, half is 1.5, which is not whole, so the result is 1.
int32_t ExtIntegerKind(floatExt y) {
  if (!std::isfinite(y) || std::trunc(y) != y) return 0;
  // Every integer at or above 2^64 in this precision is even.
  if (std::fabs(y) >= 18446744073709551616.0L) return 2;
  floatExt half = std::fabs(y) / 2;
  return std::trunc(half) == half ? 2 : 1;
}

// A zero base ignores its sign: 0^0 is 1, a positive y gives 0 and a negative y gives +inf. A
// negative base needs an integer y: (-2)^3 = -(2^3) = -8, and (-2)^0.5 is NaN.
floatExt ExtPow(floatExt x, floatExt y) {
  if (std::isnan(x) || std::isnan(y)) return NaN();
  if (x == 0) {
    if (y == 0) return 1;
    return y > 0 ? 0.0L : Inf();
  }
  if (x < 0) {
    int32_t kind = ExtIntegerKind(y);
    if (kind == 0) return NaN();
    floatExt r = std::pow(-x, y);
    return kind == 1 ? -r : r;
  }
  return std::pow(x, y);
}

// When x is zero and y is not NaN, the angle is +-pi/2 by the sign of y. This holds even for y =
// 0, where std::atan2 gives 0 or pi.
void ExtRectToPolar(floatExt x, floatExt y, floatExt *magnitude, floatExt *angle) {
  if (magnitude) *magnitude = std::hypot(x, y);
  if (angle) *angle = x == 0 && !std::isnan(y) ? (std::signbit(y) ? -kHalfPi : kHalfPi) : std::atan2(y, x);
}

void ExtPolarToRect(floatExt magnitude, floatExt angle, floatExt *x, floatExt *y) {
  floatExt c = std::cos(Reduced(angle)), s = std::sin(Reduced(angle));
  // inf * 0 would be NaN: a factor that is exactly 0 gives 0.
  if (x) *x = c == 0 ? 0.0L : magnitude * c;
  if (y) *y = s == 0 ? 0.0L : magnitude * s;
}

void ExtRectToPolarF32(float *pair) { RectToPolarInPlace(pair); }
void ExtRectToPolarF64(double *pair) { RectToPolarInPlace(pair); }
void ExtRectToPolarExt(floatExt *pair) { RectToPolarInPlace(pair); }
void ExtPolarToRectF32(float *pair) { PolarToRectInPlace(pair); }
void ExtPolarToRectF64(double *pair) { PolarToRectInPlace(pair); }
void ExtPolarToRectExt(floatExt *pair) { PolarToRectInPlace(pair); }

// The complex operations are std::complex in extended precision; the cotangent and the reciprocal
// divide 1 by tan z and by z.
complexExt ExtCDiv(complexExt a, complexExt b) { return a / b; }
complexExt ExtCReciprocal(complexExt z) { return complexExt(1) / z; }
complexExt ExtCSin(complexExt z) { return std::sin(z); }
complexExt ExtCCos(complexExt z) { return std::cos(z); }
complexExt ExtCTan(complexExt z) { return std::tan(z); }
complexExt ExtCCot(complexExt z) { return complexExt(1) / std::tan(z); }
complexExt ExtCSinh(complexExt z) { return std::sinh(z); }
complexExt ExtCCosh(complexExt z) { return std::cosh(z); }
complexExt ExtCTanh(complexExt z) { return std::tanh(z); }
complexExt ExtCExp(complexExt z) { return std::exp(z); }
complexExt ExtCis(floatExt angle) { return complexExt(std::cos(Reduced(angle)), std::sin(Reduced(angle))); }
complexExt ExtCLog(complexExt z) { return std::log(z); }
complexExt ExtCAsin(complexExt z) { return std::asin(z); }
complexExt ExtCAcos(complexExt z) { return std::acos(z); }
complexExt ExtCAtan(complexExt z) { return std::atan(z); }
complexExt ExtCAsinh(complexExt z) { return std::asinh(z); }
complexExt ExtCAcosh(complexExt z) { return std::acosh(z); }
complexExt ExtCAtanh(complexExt z) { return std::atanh(z); }
complexExt ExtCSqrt(complexExt z) { return std::sqrt(z); }

// Each rounds to nearest under the current mode and returns 1 when x was NaN or out of range, else
// 0. It stores the clamped value when out is not null.
int32_t ExtToI8(floatExt x, int8_t *out) { return Saturate(x, out); }
int32_t ExtToU8(floatExt x, uint8_t *out) { return Saturate(x, out); }
int32_t ExtToI16(floatExt x, int16_t *out) { return Saturate(x, out); }
int32_t ExtToU16(floatExt x, uint16_t *out) { return Saturate(x, out); }
int32_t ExtToI32(floatExt x, int32_t *out) { return Saturate(x, out); }
int32_t ExtToU32(floatExt x, uint32_t *out) { return Saturate(x, out); }
int32_t ExtToI64(floatExt x, int64_t *out) { return Saturate(x, out); }
int32_t ExtToU64(floatExt x, uint64_t *out) { return Saturate(x, out); }

// Every source type here converts to floatExt without rounding, because its 64-bit significand
// holds every 64-bit integer.
floatExt ExtLoadI8(int8_t const *p) { return *p; }
floatExt ExtLoadU8(uint8_t const *p) { return *p; }
floatExt ExtLoadI16(int16_t const *p) { return *p; }
floatExt ExtLoadU16(uint16_t const *p) { return *p; }
floatExt ExtLoadI32(int32_t const *p) { return *p; }
floatExt ExtLoadU32(uint32_t const *p) { return *p; }
floatExt ExtLoadI64(int64_t const *p) { return static_cast<floatExt>(*p); }
floatExt ExtLoadU64(uint64_t const *p) { return static_cast<floatExt>(*p); }
floatExt ExtLoadF32(float const *p) { return *p; }
floatExt ExtLoadF64(double const *p) { return *p; }
floatExt ExtLoadExt(floatExt const *p) { return *p; }

// Returns the saturated value and drops the flag, so -5 gives 0 and NaN gives the largest
// uint64_t.
uint64_t ExtToU64Value(floatExt x) {
  uint64_t v = 0;
  ExtToU64(x, &v);
  return v;
}

int64_t ExtToI64Value(floatExt x) {
  int64_t v = 0;
  ExtToI64(x, &v);
  return v;
}

// Built once through call_once. Entry 0 is 1 and entry k is 10^(2^(k-1)), each the square of the
// one before: 10, 100, 10^4, 10^8.
floatExt const *ExtPowersOfTenTable() {
  static floatExt table[kExtPowersOfTen];
  static std::once_flag built;
  std::call_once(built, [] {
    table[0] = 1;
    table[1] = 10;
    for (int32_t k = 2; k < kExtPowersOfTen; ++k) table[k] = table[k - 1] * table[k - 1];
  });
  return table;
}

namespace {

// x * 10^e through the table (e may be negative).
floatExt ScaleByTen(floatExt x, int32_t e) {
  floatExt const *table = ExtPowersOfTenTable();
  bool down = e < 0;
  uint32_t n = static_cast<uint32_t>(down ? -static_cast<int64_t>(e) : e);
  // Bit j of |e| picks table[j + 1], so e = 5 (binary 101) multiplies by 10 and then by 10^4; a
  // negative e divides by the same entries.
  for (int32_t k = 1; n != 0 && k < kExtPowersOfTen; ++k, n >>= 1) {
    if (n & 1) x = down ? x / table[k] : x * table[k];
  }
  // Beyond the table every non-zero value has left the range.
  if (n != 0 && x != 0) return down ? x * 0 : x * Lim::infinity();
  return x;
}

}  // namespace

// Produces digits d1..dn and exponent e with |x| = 0.d1...dn * 10^e. NaN and infinity set only the
// sign, the count and a marker exponent, and zero leaves the digits and exponent 0. For example,
// 123.456 with 4 digits gives 1 2 3 5 with exponent 3.
void ExtToDecimal(floatExt x, int32_t digits, ExtDecimal *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (digits < 1) digits = 1;
  if (digits > kExtDecimalMaxDigits) digits = kExtDecimalMaxDigits;
  out->negative = std::signbit(x);
  out->count = digits;
  if (std::isnan(x)) {
    out->exponent = kExtDecimalNaN;
    return;
  }
  if (std::isinf(x)) {
    out->exponent = kExtDecimalInfinity;
    return;
  }
  floatExt a = std::fabs(x);
  if (a == 0) return;
  // a = 0.d1d2... * 10^e: scale to an integer of `digits` digits and round.
  int32_t e = static_cast<int32_t>(std::floor(std::log10(a))) + 1;
  floatExt scaled = std::nearbyint(ScaleByTen(a, digits - e));
  floatExt limit = ScaleByTen(1, digits), floor = ScaleByTen(1, digits - 1);
  // The logarithm may be off by one at a power of ten, and rounding may
  // carry into a new digit: fix both up.
  if (scaled >= limit) {
    // 9999.7 with 4 digits first gets e = 4 and rounds to 10000; e then becomes 5 and 999.97
    // rounds to 1000.
    ++e;
    scaled = std::nearbyint(ScaleByTen(a, digits - e));
  } else if (scaled < floor) {
    --e;
    scaled = std::nearbyint(ScaleByTen(a, digits - e));
  }
  // A re-scaled value can still round up to limit; dividing by 10 drops the carried digit, and e
  // is raised by one.
  if (scaled >= limit) {
    scaled /= 10;
    ++e;
  }
  out->exponent = e;
  auto whole = static_cast<uint64_t>(scaled);
  // The digits are filled from the last position backwards by repeated division by 10.
  for (int32_t i = digits - 1; i >= 0; --i, whole /= 10) out->digits[i] = static_cast<uint8_t>(whole % 10);
}

// Reads the digits as one integer and scales it by 10^(exponent - count). For example, 1 2 3 5
// with count 4 and exponent 3 gives 1235 * 10^-1 = 123.5.
floatExt ExtFromDecimal(ExtDecimal const &decimal) {
  floatExt sign = decimal.negative ? -1.0L : 1.0L;
  if (decimal.exponent == kExtDecimalNaN) return NaN();
  if (decimal.exponent == kExtDecimalInfinity) return sign * Inf();
  int32_t count = decimal.count < 0 ? 0 : decimal.count > kExtDecimalMaxDigits ? kExtDecimalMaxDigits : decimal.count;
  uint64_t whole = 0;
  for (int32_t i = 0; i < count; ++i) whole = whole * 10 + decimal.digits[i];
  return sign * ScaleByTen(static_cast<floatExt>(whole), decimal.exponent - count);
}

// Values more than about half a unit in the last place above the largest float go straight to a
// signed infinity; the cast handles the rest, NaN included.
float ExtToF32(floatExt x) {
  if (std::isinf(x) || std::fabs(x) > std::numeric_limits<float>::max() * (1 + 0x1p-25L))
    return std::signbit(x) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

// The same bound for double.
double ExtToF64(floatExt x) {
  if (std::isinf(x) || std::fabs(x) > std::numeric_limits<double>::max() * (1 + 0x1p-54L))
    return std::signbit(x) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return static_cast<double>(x);
}

void ExtStore(floatExt x, floatExt *out) {
  if (out) *out = x;
}

// A null pointer or a NaN on either side gives 0, as if the two were equal.
int32_t ExtCompare(floatExt const *a, floatExt const *b) {
  if (!a || !b) return 0;
  if (*a < *b) return -1;
  if (*a > *b) return 1;
  return 0;
}

// The sum is accumulated in extended precision whatever the element type.
void ExtSumF64(void const *base, int32_t stride, int32_t count, floatExt *out) {
  StridedSum<double>(base, stride, count, out);
}
void ExtSumF32(void const *base, int32_t stride, int32_t count, floatExt *out) {
  StridedSum<float>(base, stride, count, out);
}
void ExtSumExt(void const *base, int32_t stride, int32_t count, floatExt *out) {
  StridedSum<floatExt>(base, stride, count, out);
}
