// The extended-precision math kernel against the x87 long double functions
// of libm, and Boost.Math where libm has none.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <boost/math/special_functions/sinc.hpp>

#include "fundo/MathKernel.h"

namespace {

using Lim = std::numeric_limits<floatExt>;
// Used as an argument and as the expected result of overflowing cases.
constexpr floatExt kInf = Lim::infinity();
const floatExt kNaN = Lim::quiet_NaN();
// Written with more digits than floatExt holds, so it rounds to the nearest extended value.
constexpr floatExt kPi = 3.14159265358979323846264338327950288L;

// Within `ulps` units of the last place of the reference (NaN matches NaN).
::testing::AssertionResult Near(floatExt got, floatExt want, floatExt ulps = 8) {
  if (std::isnan(want) && std::isnan(got)) return ::testing::AssertionSuccess();
  if (got == want) return ::testing::AssertionSuccess();
  floatExt tolerance = ulps * Lim::epsilon() * std::fabs(want);
  if (std::isfinite(got) && std::isfinite(want) && std::fabs(got - want) <= std::max(tolerance, Lim::min()))
    return ::testing::AssertionSuccess();
  char text[128];
  std::snprintf(text, sizeof text, "got %.21Lg, want %.21Lg", got, want);
  return ::testing::AssertionFailure() << text;
}

// Each kernel function is run on every argument and compared with the libm long double function of
// the same name, within 16 ulps.
TEST(MathKernel, UnaryFunctionsMatchLibm) {
  struct Function {
    const char *name;
    floatExt (*kernel)(floatExt);
    floatExt (*reference)(floatExt);
  };
  const Function functions[] = {
      {"sinh", ExtSinh, sinhl},   {"cosh", ExtCosh, coshl},   {"tanh", ExtTanh, tanhl},
      {"expm1", ExtExpM1, expm1l}, {"asin", ExtAsin, asinl},   {"acos", ExtAcos, acosl},
      {"atan", ExtAtan, atanl},   {"asinh", ExtAsinh, asinhl}, {"acosh", ExtAcosh, acoshl},
      {"atanh", ExtAtanh, atanhl}, {"log1p", ExtLog1p, log1pl}, {"log2", ExtLog2, log2l},
      {"log10", ExtLog10, log10l}, {"ln", ExtLn, logl},        {"exp", ExtExp, expl},
      {"exp10", ExtExp10, exp10l}, {"exp2", ExtExp2, exp2l},   {"sin", ExtSin, sinl},
      {"cos", ExtCos, cosl},      {"tan", ExtTan, tanl},      {"floor", ExtFloor, floorl},
      {"ceil", ExtCeil, ceill},
  };
  const floatExt arguments[] = {0.0L, -0.0L, 1e-30L, 1e-5L,  0.25L, 0.29289L, 0.3L, -0.5L, 0.75L,  0.999L,
                                1.0L, -1.0L,  1.5L,   2.75L, -3.3L, 10.0L,    42.5L, 700.0L, -700.0L, 1e30L,
                                kInf, -kInf,  kNaN};
  for (const Function &f : functions) {
    for (floatExt x : arguments) {
      floatExt want = f.reference(x);
      // The x87 sine and cosine work directly only below 2^63: there the
      // kernel reduces modulo 2 pi first, as does this reference.
      if (std::fabs(x) >= 9223372036854775808.0L && std::isfinite(x) && std::string(f.name).size() == 3 &&
          f.name[0] != 'e' && f.name[0] != 'l')
        want = f.reference(std::fmod(x, 2 * kPi));
      EXPECT_TRUE(Near(f.kernel(x), want, 16)) << f.name << "(" << static_cast<double>(x) << ")";
    }
  }
}

// ExtApply reads its argument through a pointer of the given width and widens it to extended, so a
// float 0.1 keeps the float's value.
TEST(MathKernel, EntryFormsReadFloatDoubleAndExtended) {
  const float f = 0.5f;
  const double d = 0.5;
  const floatExt e = 0.5L;
  EXPECT_EQ(ExtApply(ExtSinh, &f), ExtSinh(0.5L));
  EXPECT_EQ(ExtApply(ExtSinh, &d), ExtSinh(0.5L));
  EXPECT_EQ(ExtApply(ExtSinh, &e), ExtSinh(0.5L));
  const float tenth = 0.1f;  // the float's own value, not 0.1 in extended
  EXPECT_EQ(ExtApply(ExtExp, &tenth), ExtExp(static_cast<floatExt>(0.1f)));
}

TEST(MathKernel, FunctionsLibmHasNot) {
  // The references are Boost's sinc_pi, expm1 of x·ln 2, a ratio of base-2 logarithms, and 1/x.
  // The logarithm takes |x| so that negative arguments stay in its domain.
  for (floatExt x : {-3.5L, -1e-3L, 1e-10L, 0.5L, 2.0L, 100.0L}) {
    EXPECT_TRUE(Near(ExtSinc(x), boost::math::sinc_pi(x))) << static_cast<double>(x);
    EXPECT_TRUE(Near(ExtExp2M1(x), expm1l(x * 0.693147180559945309417232121458176568L), 16))
        << static_cast<double>(x);
    EXPECT_TRUE(Near(ExtLogBase(3, x > 0 ? x : -x), log2l(x > 0 ? x : -x) / log2l(3)));
    EXPECT_TRUE(Near(ExtReciprocal(x), 1 / x));
  }
  EXPECT_EQ(ExtSinc(0), 1);
  EXPECT_EQ(ExtExp2(kInf), kInf);
  EXPECT_EQ(ExtExp2(-kInf), 0);
  EXPECT_EQ(ExtTanh(1e6L), 1);
  EXPECT_EQ(ExtTanh(-kInf), -1);
  EXPECT_EQ(ExtSinh(-kInf), -kInf);
  EXPECT_EQ(ExtSinh(-1e30L), -kInf);  // e^|x| overflows: not inf / inf
  EXPECT_TRUE(std::isnan(ExtSinh(kNaN)));
  EXPECT_TRUE(std::isnan(ExtAcosh(0.5L)));
  EXPECT_TRUE(std::isnan(ExtAtanh(1.5L)));
  EXPECT_EQ(ExtAtanh(1), kInf);
  // Far beyond where x^2 overflows, asinh and acosh still answer ln(2x).
  EXPECT_TRUE(Near(ExtAsinh(1e4000L), asinhl(1e4000L)));
  EXPECT_TRUE(Near(ExtAcosh(1e4000L), acoshl(1e4000L)));
  EXPECT_TRUE(Near(ExtAtan2(1, 1), kPi / 4));
  // Since ExtAtan2(-1, 0) gives pi, the first argument acts as x and the second as y, the reverse
  // of atan2l's order.
  EXPECT_TRUE(Near(ExtAtan2(-1, 0), kPi));
}

TEST(MathKernel, RoundingSignScaleSplit) {
  // A half rounds down for floor and up for ceil. A value just above 2 has ceiling 3.
  EXPECT_EQ(ExtFloor(-2.5L), -3);
  EXPECT_EQ(ExtCeil(-2.5L), -2);
  EXPECT_EQ(ExtFloor(2.5L), 2);
  EXPECT_EQ(ExtCeil(2.000001L), 3);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);  // the mode is restored
  EXPECT_EQ(ExtSign(-7), -1);
  // A value as small as 1e-4000 still has sign 1, not 0.
  EXPECT_EQ(ExtSign(1e-4000L), 1);
  EXPECT_EQ(ExtSign(0), 0);
  EXPECT_TRUE(std::isnan(ExtSign(kNaN)));
  // ExtScale multiplies by 2 to the exponent truncated toward zero: 3 × 2^4 = 48, and 3 × 2^-1 =
  // 1.5, since -1.9 truncates to -1.
  EXPECT_EQ(ExtScale(3, 4.9L), 48);
  EXPECT_EQ(ExtScale(3, -1.9L), 1.5L);
  EXPECT_EQ(ExtScale(1, 1e30L), kInf);
  floatExt e = 9, s = 9;
  // ExtSplit gives x = s × 2^e with |s| in [1, 2), or 0 and 0 for 0: -12 = -1.5 × 2^3, and 0.1 ≈
  // 1.6 × 2^-4.
  ExtSplit(0, &e, &s);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(s, 0);
  ExtSplit(-12, &e, &s);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(s, -1.5L);
  ExtSplit(0.1L, &e, &s);
  EXPECT_EQ(e, -4);
  EXPECT_TRUE(Near(s, 1.6L));
}

TEST(MathKernel, Power) {
  struct Case {
    floatExt x, y, want;
  };
  // A negative base with a fractional exponent gives NaN, 0^0 gives 1, 0^-1 gives inf, and NaN in
  // either argument gives NaN.
  const Case cases[] = {
      {2, 10, 1024},    {-2, 3, -8},  {-2, 4, 16},    {-2, 0.5L, kNaN}, {0, 0, 1},        {0, 3, 0},
      {0, -1, kInf},    {kNaN, 0, kNaN}, {1, kNaN, kNaN}, {9, 0.5L, 3},   {-8, -1, -0.125L}, {10, -2, 0.01L},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(Near(ExtPow(c.x, c.y), c.want)) << static_cast<double>(c.x) << "^" << static_cast<double>(c.y);
  EXPECT_TRUE(Near(ExtPow(1.0001L, 12345.5L), powl(1.0001L, 12345.5L)));
  struct Kind {
    floatExt y;
    int32_t kind;
  };
  // ExtIntegerKind gives 1 for odd integers, 2 for even ones including 0 and 1e30, and 0
  // otherwise. 2^53 + 1 is exact in extended and odd, though a double would round it.
  for (const Kind &k : {Kind{3, 1}, Kind{-4, 2}, Kind{0, 2}, Kind{2.5L, 0}, Kind{kInf, 0}, Kind{kNaN, 0},
                        Kind{1e30L, 2}, Kind{9007199254740993.0L, 1}})
    EXPECT_EQ(ExtIntegerKind(k.y), k.kind) << static_cast<double>(k.y);
}

TEST(MathKernel, PolarForm) {
  floatExt m, a, x, y;
  // ExtRectToPolar takes (x, y): (3, 4) gives magnitude 5. (0, -2) gives -pi/2, and (0, 0) gives
  // pi/2.
  ExtRectToPolar(3, 4, &m, &a);
  EXPECT_EQ(m, 5);
  EXPECT_TRUE(Near(a, atan2l(4, 3)));
  ExtRectToPolar(0, -2, &m, &a);
  EXPECT_EQ(a, -kPi / 2);
  ExtRectToPolar(0, 0, &m, &a);
  EXPECT_EQ(a, kPi / 2);
  ExtPolarToRect(2, kPi / 6, &x, &y);
  EXPECT_TRUE(Near(x, 2 * cosl(kPi / 6)));
  EXPECT_TRUE(Near(y, 1, 16));
  ExtPolarToRect(kInf, 0, &x, &y);  // not inf * 0
  EXPECT_EQ(x, kInf);
  EXPECT_EQ(y, 0);
  // The array forms work in place: a {x, y} pair becomes {magnitude, angle}, and the reverse call
  // turns it back.
  float f[2] = {0, 2};
  ExtRectToPolarF32(f);
  EXPECT_EQ(f[0], 2);
  EXPECT_FLOAT_EQ(f[1], static_cast<float>(kPi / 2));
  ExtPolarToRectF32(f);
  EXPECT_NEAR(f[0], 0, 1e-6);
  EXPECT_FLOAT_EQ(f[1], 2);
  double d[2] = {-1, 0};
  ExtRectToPolarF64(d);
  EXPECT_DOUBLE_EQ(d[1], static_cast<double>(kPi));
  floatExt e[2] = {1, 1};
  ExtRectToPolarExt(e);
  ExtPolarToRectExt(e);
  EXPECT_TRUE(Near(e[0], 1, 16));
}

// Each complex kernel is compared with the standard library's long double complex function at one
// point, on both parts.
TEST(MathKernel, ComplexFunctionsMatchTheLibrary) {
  const complexExt z(0.5L, -1.25L), w(-2, 3);
  const complexExt quotient = ExtCDiv(z, w), reciprocal = ExtCReciprocal(w);
  EXPECT_TRUE(Near(quotient.real(), -0.365384615384615384615L));  // (0.5 - 1.25i) / (-2 + 3i) = (-4.75 + 1i) / 13
  EXPECT_TRUE(Near(quotient.imag(), 1.0L / 13));
  EXPECT_TRUE(Near(reciprocal.real(), -2.0L / 13));
  EXPECT_TRUE(Near(reciprocal.imag(), -3.0L / 13));
  EXPECT_TRUE(Near(ExtCDiv(complexExt(1, 1), complexExt(1, 1)).real(), 1));
  struct Function {
    const char *name;
    complexExt (*kernel)(complexExt);
    complexExt (*reference)(complexExt const &);
  };
  const Function functions[] = {
      {"sin", ExtCSin, std::sin},     {"cos", ExtCCos, std::cos},       {"tan", ExtCTan, std::tan},
      {"sinh", ExtCSinh, std::sinh},  {"cosh", ExtCCosh, std::cosh},    {"tanh", ExtCTanh, std::tanh},
      {"exp", ExtCExp, std::exp},     {"log", ExtCLog, std::log},       {"asin", ExtCAsin, std::asin},
      {"acos", ExtCAcos, std::acos},  {"atan", ExtCAtan, std::atan},    {"asinh", ExtCAsinh, std::asinh},
      {"acosh", ExtCAcosh, std::acosh}, {"atanh", ExtCAtanh, std::atanh}, {"sqrt", ExtCSqrt, std::sqrt},
  };
  for (const Function &f : functions) {
    complexExt got = f.kernel(z), want = f.reference(z);
    EXPECT_TRUE(Near(got.real(), want.real())) << f.name;
    EXPECT_TRUE(Near(got.imag(), want.imag())) << f.name;
  }
  // Only the real part of the cotangent is checked against 1/tan(z).
  complexExt cot = ExtCCot(z), viaTan = complexExt(1) / std::tan(z);
  EXPECT_TRUE(Near(cot.real(), viaTan.real()));
  EXPECT_TRUE(Near(ExtCis(kPi / 2).imag(), 1));
  EXPECT_TRUE(Near(ExtCSqrt(complexExt(-4, 0)).imag(), 2));
}

// In these cases a flag of 1 means the value was clamped: too large, too negative for the type, or
// NaN, which clamps to the maximum. Values in range round half to even, so -128.5 gives -128 with
// no flag.
TEST(MathKernel, SaturatingConversionsAtEveryWidth) {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  struct Case {
    floatExt x;
    int32_t flags[8];        // I8 U8 I16 U16 I32 U32 I64 U64
    long double values[8];
  };
  // Both limits are exact in extended, since its 64-bit significand holds 2^63 - 1 and 2^64 - 1.
  const long double i64max = 9223372036854775807.0L, u64max = 18446744073709551615.0L;
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {127, {0, 0, 0, 0, 0, 0, 0, 0}, {127, 127, 127, 127, 127, 127, 127, 127}},
      {128, {1, 0, 0, 0, 0, 0, 0, 0}, {127, 128, 128, 128, 128, 128, 128, 128}},
      {255.4L, {1, 0, 0, 0, 0, 0, 0, 0}, {127, 255, 255, 255, 255, 255, 255, 255}},
      {256, {1, 1, 0, 0, 0, 0, 0, 0}, {127, 255, 256, 256, 256, 256, 256, 256}},
      {-1, {0, 1, 0, 1, 0, 1, 0, 1}, {-1, 0, -1, 0, -1, 0, -1, 0}},
      {-128.5L, {0, 1, 0, 1, 0, 1, 0, 1}, {-128, 0, -128, 0, -128, 0, -128, 0}},  // to even
      {-129, {1, 1, 0, 1, 0, 1, 0, 1}, {-128, 0, -129, 0, -129, 0, -129, 0}},
      {65535, {1, 1, 1, 0, 0, 0, 0, 0}, {127, 255, 32767, 65535, 65535, 65535, 65535, 65535}},
      {2147483648.0L, {1, 1, 1, 1, 1, 0, 0, 0},
       {127, 255, 32767, 65535, 2147483647, 2147483648.0L, 2147483648.0L, 2147483648.0L}},
      {4294967296.0L, {1, 1, 1, 1, 1, 1, 0, 0},
       {127, 255, 32767, 65535, 2147483647, 4294967295.0L, 4294967296.0L, 4294967296.0L}},
      {i64max, {1, 1, 1, 1, 1, 1, 0, 0}, {127, 255, 32767, 65535, 2147483647, 4294967295.0L, i64max, i64max}},
      {9223372036854775808.0L, {1, 1, 1, 1, 1, 1, 1, 0},
       {127, 255, 32767, 65535, 2147483647, 4294967295.0L, i64max, 9223372036854775808.0L}},
      {u64max, {1, 1, 1, 1, 1, 1, 1, 0}, {127, 255, 32767, 65535, 2147483647, 4294967295.0L, i64max, u64max}},
      {1e30L, {1, 1, 1, 1, 1, 1, 1, 1}, {127, 255, 32767, 65535, 2147483647, 4294967295.0L, i64max, u64max}},
      {-1e30L, {1, 1, 1, 1, 1, 1, 1, 1},
       {-128, 0, -32768, 0, -2147483648.0L, 0, -9223372036854775808.0L, 0}},
      {kNaN, {1, 1, 1, 1, 1, 1, 1, 1}, {127, 255, 32767, 65535, 2147483647, 4294967295.0L, i64max, u64max}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<double>(c.x));
    EXPECT_EQ(ExtToI8(c.x, &i8), c.flags[0]);
    EXPECT_EQ(i8, c.values[0]);
    EXPECT_EQ(ExtToU8(c.x, &u8), c.flags[1]);
    EXPECT_EQ(u8, c.values[1]);
    EXPECT_EQ(ExtToI16(c.x, &i16), c.flags[2]);
    EXPECT_EQ(i16, c.values[2]);
    EXPECT_EQ(ExtToU16(c.x, &u16), c.flags[3]);
    EXPECT_EQ(u16, c.values[3]);
    EXPECT_EQ(ExtToI32(c.x, &i32), c.flags[4]);
    EXPECT_EQ(i32, c.values[4]);
    EXPECT_EQ(ExtToU32(c.x, &u32), c.flags[5]);
    EXPECT_EQ(u32, c.values[5]);
    EXPECT_EQ(ExtToI64(c.x, &i64), c.flags[6]);
    EXPECT_EQ(static_cast<long double>(i64), c.values[6]);
    EXPECT_EQ(ExtToU64(c.x, &u64), c.flags[7]);
    EXPECT_EQ(static_cast<long double>(u64), c.values[7]);
  }
  EXPECT_EQ(ExtToU64Value(u64max), UINT64_MAX);
  // -2.5 rounds to the even -2, not away from zero.
  EXPECT_EQ(ExtToI64Value(-2.5L), -2);
}

TEST(MathKernel, LoadsAreExact) {
  // A double would round away the low bit, so a round trip restores the exact value only if the
  // load keeps all 64 bits.
  const uint64_t top = 0x8000000000000001u;  // bit 63 set: needs all 64 significand bits
  EXPECT_EQ(ExtToU64Value(ExtLoadU64(&top)), top);
  const int64_t low = INT64_MIN;
  EXPECT_EQ(ExtToI64Value(ExtLoadI64(&low)), low);
  int8_t a = -5;
  uint8_t b = 250;
  int16_t c = -30000;
  uint16_t d = 60000;
  int32_t e = -2000000000;
  uint32_t f = 4000000000u;
  float g = 0.1f;
  double h = 0.1;
  floatExt i = 0.1L;
  EXPECT_EQ(ExtLoadI8(&a), -5);
  EXPECT_EQ(ExtLoadU8(&b), 250);
  EXPECT_EQ(ExtLoadI16(&c), -30000);
  EXPECT_EQ(ExtLoadU16(&d), 60000);
  EXPECT_EQ(ExtLoadI32(&e), -2000000000);
  EXPECT_EQ(ExtLoadU32(&f), 4000000000.0L);
  EXPECT_EQ(ExtLoadF32(&g), static_cast<floatExt>(0.1f));
  EXPECT_EQ(ExtLoadF64(&h), static_cast<floatExt>(0.1));
  EXPECT_EQ(ExtLoadExt(&i), 0.1L);
}

// Entry 0 is 1 and entry k from 1 on is 10^(2^(k-1)), so squaring entries reaches large powers in
// few steps.
TEST(MathKernel, PowersOfTenTable) {
  floatExt const *table = ExtPowersOfTenTable();
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[1], 10);
  EXPECT_EQ(table[2], 100);
  EXPECT_EQ(table[3], 1e4L);
  EXPECT_EQ(table[4], 1e8L);
  EXPECT_EQ(table[5], 1e16L);  // exact up to here: 5^16 fits the significand
  for (int k = 6; k < kExtPowersOfTen; ++k)
    EXPECT_TRUE(Near(table[k], powl(10, ldexpl(1, k - 1)), 64)) << k;
  EXPECT_TRUE(std::isfinite(table[kExtPowersOfTen - 1]));  // 10^4096
}

// A result holds count digits d1 d2 … with value 0.d1d2… × 10^exponent. For example 123.456 gives
// "123456" with exponent 3, and -0.000123 gives "123" with exponent -3.
TEST(MathKernel, DecimalForm) {
  struct Case {
    floatExt x;
    int32_t digits;
    const char *text;  // digits
    int32_t exponent;
    bool negative;
  };
  const Case cases[] = {
      {123.456L, 6, "123456", 3, false},     {-0.000123L, 3, "123", -3, true},
      {999.96L, 4, "1000", 4, false},        // rounding carries into a new digit
      {1000, 4, "1000", 4, false},           {0.1L, 1, "1", 0, false},
      {1e300L, 5, "10000", 301, false},      {2.5e-4000L, 2, "25", -3999, false},
      {0, 5, "00000", 0, false},             {1.0L / 3, 18, "333333333333333333", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<double>(c.x));
    ExtDecimal d;
    ExtToDecimal(c.x, c.digits, &d);
    std::string digits;
    for (int i = 0; i < d.count; ++i) digits += static_cast<char>('0' + d.digits[i]);
    EXPECT_EQ(digits, c.text);
    EXPECT_EQ(d.exponent, c.exponent);
    EXPECT_EQ(d.negative, c.negative);
    if (c.x != 0) {
      // The tolerance grows tenfold for each digit fewer than 19: with 6 digits it is 8 × 10^13
      // ulps.
      EXPECT_TRUE(Near(ExtFromDecimal(d), c.x, std::pow(10.0L, 19 - c.digits) * 8));
    }
  }
  ExtDecimal d;
  // Infinities and NaN are marked by the special exponent values and convert back to themselves.
  ExtToDecimal(-kInf, 5, &d);
  EXPECT_EQ(d.exponent, kExtDecimalInfinity);
  EXPECT_TRUE(d.negative);
  EXPECT_EQ(ExtFromDecimal(d), -kInf);
  ExtToDecimal(kNaN, 5, &d);
  EXPECT_EQ(d.exponent, kExtDecimalNaN);
  EXPECT_TRUE(std::isnan(ExtFromDecimal(d)));
  ExtToDecimal(0.123456789012345678L, 18, &d);
  EXPECT_TRUE(Near(ExtFromDecimal(d), 0.123456789012345678L, 16));
}

TEST(MathKernel, StoresCompareAndSums) {
  EXPECT_EQ(ExtToF32(1e300L), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ExtToF32(-1e300L), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(ExtToF64(1e4000L), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ExtToF64(0.5L), 0.5);
  EXPECT_EQ(ExtToF32(0.1L), 0.1f);
  floatExt stored = 0;
  ExtStore(2.25L, &stored);
  EXPECT_EQ(stored, 2.25L);
  floatExt a = 1, b = 2, n = kNaN;
  // ExtCompare answers -1, 0 or 1, and a NaN operand also gives 0.
  EXPECT_EQ(ExtCompare(&a, &b), -1);
  EXPECT_EQ(ExtCompare(&b, &a), 1);
  EXPECT_EQ(ExtCompare(&a, &a), 0);
  EXPECT_EQ(ExtCompare(&a, &n), 0);

  struct Record {
    double d;
    float f;
    floatExt e;
  };
  Record records[4] = {{1e17, 1.5f, 0.25L}, {1, 2.5f, 0.25L}, {-1e17, 3.5f, 0.25L}, {0.5, 4.5f, 0.25L}};
  floatExt sum = 0;
  // The sums step through memory by the stride given, here one Record, so each call adds one field
  // of each record. A count of 0 leaves a sum of 0.
  ExtSumF64(&records[0].d, sizeof(Record), 4, &sum);
  EXPECT_EQ(sum, 1.5L);  // extended precision keeps the 1 beside 1e17 (a double sum loses it)
  ExtSumF32(&records[0].f, sizeof(Record), 4, &sum);
  // 1.5 + 2.5 + 3.5 + 4.5 = 12; the call below uses only 3 records, so 3 × 0.25 = 0.75.
  EXPECT_EQ(sum, 12);
  ExtSumExt(&records[0].e, sizeof(Record), 3, &sum);
  EXPECT_EQ(sum, 0.75L);
  ExtSumF64(&records[0].d, sizeof(Record), 0, &sum);
  EXPECT_EQ(sum, 0);
}

TEST(MathKernel, PrecisionControl) {
  // After a reset the x87 control word is 0x37F (all exceptions masked, 64-bit precision, round to
  // nearest), and every register is empty.
  ExtResetFPU();
  EXPECT_EQ(ExtFPUControlWord(), 0x37F);
  EXPECT_TRUE(ExtFPURegistersEmpty());
  ExtFPUState saved;
  ExtSaveFPUState(&saved);
  // Setting the rounding-control bits to 11 selects round toward zero. Restoring the saved state
  // must bring 0x37F back.
  const uint16_t truncating = 0xF7F;  // round toward zero
  asm volatile("fldcw %0" : : "m"(truncating));
  EXPECT_EQ(ExtFPUControlWord(), 0xF7F);
  ExtRestoreFPUState(&saved);
  EXPECT_EQ(ExtFPUControlWord(), 0x37F);
  // Bits 11 to 13 of the status word hold the top-of-stack index.
  EXPECT_EQ(ExtFPUStatusWord() & 0x3800, 0);  // top of stack 0
}

}  // namespace
