// fundo/MathKernel.h - the extended-precision math kernel.
//
// Elementary and complex functions, saturating conversions to every integer
// width, a decimal conversion and strided sums, all worked in the x87
// extended precision (floatExt) and rounded only when stored. A float or
// double argument reaches an operation through the loads below:
//
//   floatExt y = ExtSinh(ExtLoadF64(&value));
//   int16_t s;
//   int32_t saturated = ExtToI16(y, &s);  // 1 when y was NaN or out of range
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

#include "fundo/Endianizer.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

using complexExt = std::complex<floatExt>;

// The entry form of every one-argument operation: the argument read from
// memory as a float, a double or an extended value, the result extended.
//   floatExt y = ExtApply(ExtSinh, &someFloat);
template <class T>
floatExt ExtApply(floatExt (*operation)(floatExt), T const *argument) {
  static_assert(std::is_floating_point_v<T>, "a float, a double or an extended value");
  return operation(static_cast<floatExt>(*argument));
}

// Precision control. The saved state is the x87 environment and registers.
struct ExtFPUState {
  alignas(16) unsigned char bytes[112];
};
void ExtSaveFPUState(ExtFPUState *state);
void ExtRestoreFPUState(ExtFPUState const *state);
// Whether every x87 register is empty (tag word all "empty").
bool ExtFPURegistersEmpty();
// Resets the unit and sets the control word 0x37F: all exceptions masked,
// extended precision, round to nearest.
void ExtResetFPU();
uint16_t ExtFPUControlWord();
uint16_t ExtFPUStatusWord();

// Hyperbolic functions, e^x - 1 and 2^x - 1.
floatExt ExtSinh(floatExt x);
floatExt ExtCosh(floatExt x);
floatExt ExtTanh(floatExt x);
floatExt ExtExpM1(floatExt x);
floatExt ExtExp2M1(floatExt x);

// Inverse trigonometric functions; ExtAtan2(x, y) is the angle of (x, y).
floatExt ExtAsin(floatExt x);
floatExt ExtAcos(floatExt x);
floatExt ExtAtan(floatExt x);
floatExt ExtAtan2(floatExt x, floatExt y);

// Inverse hyperbolic functions and ln(1 + t).
floatExt ExtAsinh(floatExt x);
floatExt ExtAcosh(floatExt x);  // NaN below 1
floatExt ExtAtanh(floatExt x);  // NaN for |x| > 1
floatExt ExtLog1p(floatExt t);

// Logarithms; ExtLogBase(a, b) is the logarithm of b to base a.
floatExt ExtLog2(floatExt x);
floatExt ExtLog10(floatExt x);
floatExt ExtLn(floatExt x);
floatExt ExtLogBase(floatExt a, floatExt b);

// Exponentials; 2^x gives +inf for +inf and 0 for -inf.
floatExt ExtExp(floatExt x);
floatExt ExtExp10(floatExt x);
floatExt ExtExp2(floatExt x);

// Rounding toward -inf and +inf; sign: NaN, 0 or +-1.
floatExt ExtFloor(floatExt x);
floatExt ExtCeil(floatExt x);
floatExt ExtSign(floatExt x);

// Trigonometric functions; arguments beyond the processor's direct range
// (|x| >= 2^63) are reduced modulo 2 pi first.
floatExt ExtSin(floatExt x);
floatExt ExtCos(floatExt x);
floatExt ExtTan(floatExt x);
floatExt ExtSinc(floatExt x);  // 1 at 0
floatExt ExtReciprocal(floatExt x);
// x * 2^trunc(n).
floatExt ExtScale(floatExt x, floatExt n);
// x = significand * 2^exponent with 1 <= |significand| < 2; (0, 0) for 0.
void ExtSplit(floatExt x, floatExt *exponent, floatExt *significand);

// pow(x, y): NaN when either is NaN; a negative x only with an integer y
// (the sign from its parity); for x = 0: 1 when y = 0, 0 when y > 0, +inf
// when y < 0.
floatExt ExtPow(floatExt x, floatExt y);
// 0 not an integer, 1 odd, 2 even.
int32_t ExtIntegerKind(floatExt y);

// Polar form: the angle is +-pi/2 when x is 0; an infinite magnitude gives
// exact zeros where the angle's cosine or sine is 0.
void ExtRectToPolar(floatExt x, floatExt y, floatExt *magnitude, floatExt *angle);
void ExtPolarToRect(floatExt magnitude, floatExt angle, floatExt *x, floatExt *y);
// In place on a pair (x, y) <-> (magnitude, angle) in memory.
void ExtRectToPolarF32(float *pair);
void ExtRectToPolarF64(double *pair);
void ExtRectToPolarExt(floatExt *pair);
void ExtPolarToRectF32(float *pair);
void ExtPolarToRectF64(double *pair);
void ExtPolarToRectExt(floatExt *pair);

// Complex arithmetic.
complexExt ExtCDiv(complexExt a, complexExt b);
complexExt ExtCReciprocal(complexExt z);
complexExt ExtCSin(complexExt z);
complexExt ExtCCos(complexExt z);
complexExt ExtCTan(complexExt z);
complexExt ExtCCot(complexExt z);
complexExt ExtCSinh(complexExt z);
complexExt ExtCCosh(complexExt z);
complexExt ExtCTanh(complexExt z);
complexExt ExtCExp(complexExt z);
complexExt ExtCis(floatExt angle);  // e^(i angle)
complexExt ExtCLog(complexExt z);
complexExt ExtCAsin(complexExt z);
complexExt ExtCAcos(complexExt z);
complexExt ExtCAtan(complexExt z);
complexExt ExtCAsinh(complexExt z);
complexExt ExtCAcosh(complexExt z);
complexExt ExtCAtanh(complexExt z);
complexExt ExtCSqrt(complexExt z);

// Saturating conversions, rounding to nearest: NaN or a value above the
// maximum stores the maximum, below the minimum the minimum, and the answer
// is 1; otherwise 0.
int32_t ExtToI8(floatExt x, int8_t *out);
int32_t ExtToU8(floatExt x, uint8_t *out);
int32_t ExtToI16(floatExt x, int16_t *out);
int32_t ExtToU16(floatExt x, uint16_t *out);
int32_t ExtToI32(floatExt x, int32_t *out);
int32_t ExtToU32(floatExt x, uint32_t *out);
int32_t ExtToI64(floatExt x, int64_t *out);
int32_t ExtToU64(floatExt x, uint64_t *out);

// Loads (exact for every integer width).
floatExt ExtLoadI8(int8_t const *p);
floatExt ExtLoadU8(uint8_t const *p);
floatExt ExtLoadI16(int16_t const *p);
floatExt ExtLoadU16(uint16_t const *p);
floatExt ExtLoadI32(int32_t const *p);
floatExt ExtLoadU32(uint32_t const *p);
floatExt ExtLoadI64(int64_t const *p);
floatExt ExtLoadU64(uint64_t const *p);
floatExt ExtLoadF32(float const *p);
floatExt ExtLoadF64(double const *p);
floatExt ExtLoadExt(floatExt const *p);
// 64-bit results of the saturating conversions, without the flag.
uint64_t ExtToU64Value(floatExt x);
int64_t ExtToI64Value(floatExt x);

// Decimal form: value = 0.d1 d2 ... dn * 10^exponent with d1 != 0 (all
// digits and the exponent 0 for zero). Infinity and NaN carry the exponent
// markers 0x7FFF and 0x7FFE.
constexpr int32_t kExtDecimalMaxDigits = 19;
constexpr int32_t kExtDecimalInfinity = 0x7FFF;
constexpr int32_t kExtDecimalNaN = 0x7FFE;
struct ExtDecimal {
  bool negative;
  int32_t exponent;
  int32_t count;
  uint8_t digits[kExtDecimalMaxDigits];  // 0-9
};
// Rounds to `digits` significant digits (1 to 19).
void ExtToDecimal(floatExt x, int32_t digits, ExtDecimal *out);
floatExt ExtFromDecimal(ExtDecimal const &decimal);
// The scaling table: entry 0 is 1, entry k is 10^(2^(k-1)), 14 entries.
constexpr int32_t kExtPowersOfTen = 14;
floatExt const *ExtPowersOfTenTable();

// Stores and comparison.
float ExtToF32(floatExt x);
double ExtToF64(floatExt x);
void ExtStore(floatExt x, floatExt *out);
// -1, 0 or 1 (0 also when either is NaN).
int32_t ExtCompare(floatExt const *a, floatExt const *b);

// Strided sums: count elements from base, stride bytes apart.
void ExtSumF64(void const *base, int32_t stride, int32_t count, floatExt *out);
void ExtSumF32(void const *base, int32_t stride, int32_t count, floatExt *out);
void ExtSumExt(void const *base, int32_t stride, int32_t count, floatExt *out);

FUNDO_API_END
