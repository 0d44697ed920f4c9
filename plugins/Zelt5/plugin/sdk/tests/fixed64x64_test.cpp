// The 64.64 number against Boost.Multiprecision integers over generated values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "plugins/Zelt5/plugin/sdk/Zelt5Fixed64x64.h"

namespace {

using Zelt5::Fixed64x64;
using Zelt5::RoundingMode;
using Zelt5::TimeUnit;
using Big = boost::multiprecision::cpp_int;
using Rational = boost::multiprecision::cpp_rational;

// Powers of two for moving between the two 64-bit words and the signed 128-bit range.
const Big kTwo64 = Big(1) << 64;
const Big kTwo128 = Big(1) << 128;
const Big kTwo127 = Big(1) << 127;

// The value in units of 2^-64, as a signed number.
Big ToBig(const Fixed64x64 &v) {
  // Joins the words into a 128-bit unsigned number and maps the top half of its range to
  // negatives; FromParts(-1, all ones) gives 2^128-1, which becomes -1, that is -2^-64.
  Big b = (Big(uint64_t(v.High())) << 64) | Big(v.Low());
  return v.IsNegative() ? b - kTwo128 : b;
}

// Reduces modulo 2^128 into the signed range and builds the value.
Fixed64x64 FromBig(Big b) {
  // The % of cpp_int keeps the dividend's sign, so a negative input is lifted back into [0, 2^128)
  // before splitting; -1 becomes high -1 and low all ones.
  b %= kTwo128;
  if (b < 0) b += kTwo128;
  return Fixed64x64::FromParts(int64_t(uint64_t(b >> 64)), uint64_t(b & (kTwo64 - 1)));
}

Big Magnitude(const Big &b) { return b < 0 ? Big(-b) : b; }

// Hand-picked edge values (zero, both limits, the smallest step, half a unit, mixed signs)
// followed by 300 generated ones.
std::vector<Fixed64x64> Values() {
  std::vector<Fixed64x64> out = {
      Fixed64x64::Zero(), Fixed64x64::Min(), Fixed64x64::Max(), Fixed64x64(1), Fixed64x64(-1),
      Fixed64x64::FromParts(0, 1), Fixed64x64::FromParts(-1, ~uint64_t(0)), Fixed64x64::FromDouble(1.5),
      Fixed64x64::FromDouble(-2.5), Fixed64x64(int64_t(3)), Fixed64x64::FromParts(0, uint64_t(1) << 63),
      Fixed64x64::FromParts(int64_t(1) << 40, 12345), Fixed64x64::FromParts(-(int64_t(1) << 40), 987654321),
  };
  std::mt19937_64 random(20240607);
  for (int i = 0; i < 300; ++i) {
    // An arithmetic shift by 0 to 63 spreads the integer parts over every size from full 64-bit
    // down to 0 or -1.
    const int64_t high = int64_t(random()) >> (random() % 64);  // every magnitude of the integer part
    out.push_back(Fixed64x64::FromParts(high, random()));
  }
  return out;
}

TEST(Fixed64x64, AdditionSubtractionAndShiftsWrapLikeBigIntegers) {
  const auto values = Values();
  for (size_t i = 0; i < values.size(); ++i) {
    const Fixed64x64 &a = values[i];
    // Pairs each value with another by a fixed stride, so every value meets a different partner.
    const Fixed64x64 &b = values[(i * 7 + 3) % values.size()];
    EXPECT_EQ(FromBig(ToBig(a) + ToBig(b)), a + b);
    EXPECT_EQ(FromBig(ToBig(a) - ToBig(b)), a - b);
    // n runs to 129 while the reference shifts by n & 127, so a >> 128 must equal a and a >> 129
    // must equal a >> 1.
    const unsigned n = unsigned(i % 130);
    // Arithmetic right shift: the floor of the quotient by 2^n.
    Big shifted = ToBig(a) >> int(n & 127);
    EXPECT_EQ(FromBig(shifted), a >> n) << n;
    EXPECT_EQ(a < b, ToBig(a) < ToBig(b));
    EXPECT_EQ(a == b, ToBig(a) == ToBig(b));
  }
  // A negative count shifts left, so 1 shifted by -128 leaves nothing and by -2 gives 4; shifting
  // -5 right by 200 gives all one bits (-2^-64) with the flag set and 0 without it.
  EXPECT_EQ(Fixed64x64::Zero(), Fixed64x64(1).Shifted(-128, false));
  EXPECT_EQ(Fixed64x64::FromParts(-1, ~uint64_t(0)), Fixed64x64(-5).Shifted(200, true));
  EXPECT_EQ(Fixed64x64::Zero(), Fixed64x64(-5).Shifted(200, false));
  EXPECT_EQ(Fixed64x64(4), Fixed64x64(1).Shifted(-2, false));
  EXPECT_EQ(Fixed64x64(int64_t(10)) - Fixed64x64(3), int64_t(10) - Fixed64x64(3));
}

TEST(Fixed64x64, ProductRoundsHalfAwayFromZeroAndQuotientTruncates) {
  const auto values = Values();
  for (size_t i = 0; i < values.size(); ++i) {
    const Fixed64x64 &a = values[i];
    const Fixed64x64 &b = values[(i * 13 + 5) % values.size()];
    const Big ma = Magnitude(ToBig(a)), mb = Magnitude(ToBig(b));
    const bool negative = a.IsNegative() != b.IsNegative();
    const Big full = ma * mb;
    // The full magnitude product is taken in units of 2^-128; shifting by 64 and adding bit 63
    // rounds half up before the sign is applied, so halves round away from zero. Example: 2^-64
    // times 0.5 is 2^-65, bit 63 is set, and the result is 2^-64.
    Big product = (full >> 64) + ((full >> 63) & 1);
    EXPECT_EQ(FromBig(negative ? Big(-product) : product), a * b) << i;
    if (b.IsZero()) continue;
    Fixed64x64 remainder;
    const Fixed64x64 q = Fixed64x64::Divide(a, b, &remainder);
    // Dividing the magnitude scaled by 2^64 truncates toward zero, and the modulo wraps quotients
    // too large for 128 bits as the operator does.
    const Big quotient = (ma << 64) / mb % kTwo128;
    EXPECT_EQ(a.IsZero() ? Fixed64x64::Zero() : FromBig(negative ? Big(-quotient) : quotient), q) << i;
    if (a.IsZero()) continue;
    const Big qq = quotient * mb;
    // The remainder is the dividend's magnitude minus the rounded product of quotient and divisor,
    // carrying the dividend's sign.
    const Big rest = ma - (((qq >> 64) + ((qq >> 63) & 1)) % kTwo128);
    EXPECT_EQ(FromBig(a.IsNegative() ? Big(-rest) : rest), remainder) << i;
  }
}

TEST(Fixed64x64, KnownProductsAndQuotients) {
  EXPECT_EQ(Fixed64x64::FromDouble(2.25), Fixed64x64::FromDouble(1.5) * Fixed64x64::FromDouble(1.5));
  // -1 times the smallest step is -2^-64, which is all one bits in both words.
  EXPECT_EQ(Fixed64x64::FromParts(-1, ~uint64_t(0)), Fixed64x64(-1) * Fixed64x64::FromParts(0, 1));
  const Fixed64x64 third = Fixed64x64(1) / Fixed64x64(3);
  EXPECT_EQ(0, third.High());
  // 2^64-1 is divisible by 3, so this equals the truncated 2^64/3 units.
  EXPECT_EQ(~uint64_t(0) / 3, third.Low());
  Fixed64x64 remainder(7);
  // The remainder preset to 7 is overwritten: -7/2 is exactly -3.5 with nothing left.
  EXPECT_EQ(Fixed64x64::FromDouble(-3.5), Fixed64x64::Divide(Fixed64x64(-7), Fixed64x64(2), &remainder));
  EXPECT_EQ(Fixed64x64::Zero(), remainder);
  // A zero divisor gives 0 and a zero remainder.
  EXPECT_EQ(Fixed64x64::Zero(), Fixed64x64::Divide(Fixed64x64(5), Fixed64x64::Zero(), &remainder));
  EXPECT_EQ(Fixed64x64::Zero(), remainder);
}

TEST(Fixed64x64, DoublesConvertExactlyAndSaturateOutsideTheRange) {
  struct Case {
    double d;
    int64_t high;
    uint64_t low;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The integer part is the floor, so -1.5 is high -2 with fraction 0.5. 2^-70 truncates to 0;
  // infinities, NaN and 2^63, one past the largest integer part, saturate. -2^63 is exactly Min,
  // and the largest double below 2^63 converts exactly with a zero fraction.
  const Case cases[] = {
      {1.5, 1, uint64_t(1) << 63},
      {-1.5, -2, uint64_t(1) << 63},
      {-0.25, -1, uint64_t(3) << 62},
      {0x1p-70, 0, 0},
      {0x1p-64, 0, 1},
      {-inf, INT64_MIN, 0},
      {inf, INT64_MAX, ~uint64_t(0)},
      {std::numeric_limits<double>::quiet_NaN(), INT64_MAX, ~uint64_t(0)},
      {0x1p63, INT64_MAX, ~uint64_t(0)},    // finite but too large: like the infinity
      {-0x1p63, INT64_MIN, 0},
      {-0x1p64, INT64_MIN, 0},
      {0x1.fffffffffffffp62, int64_t(0x7ffffffffffffc00), 0},
  };
  for (const Case &c : cases) {
    const Fixed64x64 v = Fixed64x64::FromDouble(c.d);
    EXPECT_EQ(c.high, v.High()) << c.d;
    EXPECT_EQ(c.low, v.Low()) << c.d;
  }
  EXPECT_EQ(-0x1p63, Fixed64x64::Min().ToDouble());
  // Generated doubles: exact conversion (truncation toward zero below 2^-64) and back within rounding.
  std::mt19937_64 random(77);
  for (int i = 0; i < 2000; ++i) {
    // A 53-bit mantissa in [0, 1) scaled by 2^-63 to 2^62, alternating in sign.
    const double d = std::ldexp(double(random() >> 11) / 0x1p53, int(random() % 126) - 63) * (i % 2 ? -1 : 1);
    int exponent = 0;
    const double mantissa = std::frexp(d, &exponent);
    // The mantissa as a 53-bit integer times 2^(exponent-53+64) gives the value in 2^-64 units; a
    // right shift drops bits below 2^-64, truncating the magnitude before the sign is applied.
    const Big m = Big(int64_t(std::ldexp(std::fabs(mantissa), 53)));
    const int shift = exponent - 53 + 64;
    Big exact = shift >= 0 ? Big(m << shift) : Big(m >> -shift);
    if (d < 0) exact = -exact;
    const Fixed64x64 v = Fixed64x64::FromDouble(d);
    ASSERT_EQ(FromBig(exact), v) << d;
    const double back = v.ToDouble();
    const double expected = Rational(exact, kTwo64).convert_to<double>();
    // Back to double the value may round once, so the error bound is a few ulps relative plus one
    // unit for tiny values.
    EXPECT_LE(std::fabs(back - expected), std::fabs(expected) * 0x1p-51 + 0x1p-64) << d;
  }
  // The two-double constructor adds its arguments.
  EXPECT_EQ(Fixed64x64::FromDouble(1.5) + Fixed64x64::FromDouble(0.25), Fixed64x64(1.5, 0.25));
}

Big RoundReference(const Big &units, RoundingMode mode) {
  // units: the converted value in 2^-64; the integer it rounds to.
  const Big floorValue = units >= 0 ? Big(units >> 64) : Big(-((-units + kTwo64 - 1) >> 64));
  const Big ceilValue = floorValue + ((units - (floorValue << 64)) != 0 ? 1 : 0);
  const Big truncValue = units >= 0 ? floorValue : ceilValue;
  switch (mode) {
    case RoundingMode::TowardZero: return truncValue;
    case RoundingMode::TowardPositive: return ceilValue;
    case RoundingMode::TowardNegative: return floorValue;
    default: {
      const Big twice = 2 * (units - (floorValue << 64));
      if (twice < kTwo64) return floorValue;
      if (twice > kTwo64) return ceilValue;
      return floorValue % 2 == 0 ? floorValue : ceilValue;
    }
  }
}

TEST(Fixed64x64, UnitCountsRoundByEveryModeLikeExactArithmetic) {
  struct Unit {
    TimeUnit unit;
    Big factorNum;  // seconds per unit = num / den
    Big factorDen;
  };
  const Unit units[] = {
      {TimeUnit::Nanosecond, 1, Big(1000000000)}, {TimeUnit::Tick100ns, 1, Big(10000000)},
      {TimeUnit::Millisecond, 1, Big(1000)},      {TimeUnit::Second, 1, 1},
      {TimeUnit::Minute, 60, 1},                  {TimeUnit::Day, 86400, 1},
  };
  const RoundingMode modes[] = {RoundingMode::NearestEven, RoundingMode::TowardZero, RoundingMode::TowardPositive,
                                RoundingMode::TowardNegative};
  std::mt19937_64 random(5);
  for (int i = 0; i < 400; ++i) {
    // Values whose count fits the int64 range in every unit: |v| < 2^32 s.
    const Fixed64x64 v = Fixed64x64::FromParts(int64_t(random()) >> 32, random());
    for (const Unit &u : units) {
      // The conversion itself: exact products for small units, truncated quotients for large ones.
      Big converted = ToBig(v) * u.factorDen;
      if (u.factorNum != 1) {
        const Big m = Magnitude(ToBig(v)) / u.factorNum;
        converted = ToBig(v) < 0 ? Big(-m) : m;
      }
      for (RoundingMode mode : modes) {
        int32_t status = 0;
        // The range of v keeps every count inside int64, so no status may be set.
        const int64_t count = Fixed64x64::ToUnitCount(v, u.unit, mode, &status);
        EXPECT_EQ(0, status);
        EXPECT_EQ(RoundReference(converted, mode), Big(count)) << int(mode) << " " << int(u.unit);
      }
    }
  }
}

TEST(Fixed64x64, RoundingStatusAndUnitTable) {
  struct Case {
    double value;
    RoundingMode mode;
    int64_t expected;
  };
  const Case cases[] = {
      {2.5, RoundingMode::NearestEven, 2},     {3.5, RoundingMode::NearestEven, 4},
      {-2.5, RoundingMode::NearestEven, -2},   {-2.7, RoundingMode::TowardZero, -2},
      {-2.7, RoundingMode::TowardPositive, -2}, {2.1, RoundingMode::TowardPositive, 3},
      {-2.1, RoundingMode::TowardNegative, -3}, {-0.3, RoundingMode::NearestEven, 0},
  };
  for (const Case &c : cases) {
    int32_t status = 0;
    EXPECT_EQ(c.expected, Fixed64x64::ToUnitCount(Fixed64x64::FromDouble(c.value), TimeUnit::Second, c.mode, &status))
        << c.value;
    EXPECT_EQ(0, status) << c.value;  // a fraction rounded to 0 is no change of sign
  }
  int32_t status = 0;
  // 1.5 s is exactly 1500 ms, with nothing left to round.
  EXPECT_EQ(1500, Fixed64x64::ToUnitCount(Fixed64x64::FromDouble(1.5), TimeUnit::Millisecond,
                                          RoundingMode::NearestEven, &status));
  Fixed64x64 v(7);
  // An unknown unit sets the bad-argument status and leaves the value untouched.
  Fixed64x64::ConvertUnit(1, TimeUnit(12345), v, &status);
  EXPECT_EQ(Zelt5::kFixedBadArgument, status);
  EXPECT_EQ(Fixed64x64(7), v);
  status = -1;
  Fixed64x64::ConvertUnit(1, TimeUnit(12345), v, &status);
  EXPECT_EQ(-1, status);  // the first error survives
  status = 0;
  // An unknown rounding mode is refused the same way.
  Fixed64x64::ToUnitCount(Fixed64x64(1), TimeUnit::Second, RoundingMode(9), &status);
  EXPECT_EQ(Zelt5::kFixedBadArgument, status);
  // Past the int64 range: the sign changes and the status says so.
  status = 0;
  // Max rounded up in seconds exceeds the int64 range.
  Fixed64x64::ToUnitCount(Fixed64x64::Max(), TimeUnit::Second, RoundingMode::TowardPositive, &status);
  EXPECT_EQ(Zelt5::kFixedOutOfRange, status);
  status = 0;
  Fixed64x64 big(int64_t(1) << 60);  // times 1000 reaches the sign bit
  Fixed64x64::ConvertUnit(2, TimeUnit::Millisecond, big, &status);
  EXPECT_EQ(Zelt5::kFixedOutOfRange, status);
  // A count of units back to seconds.
  status = 0;
  // The constructor taking a count and a unit converts back to seconds.
  EXPECT_EQ(Fixed64x64(int64_t(90)), Fixed64x64(int64_t(90000), TimeUnit::Millisecond, &status));
  EXPECT_EQ(Fixed64x64(int64_t(7200)), Fixed64x64(int64_t(2), TimeUnit::Hour, &status));
  EXPECT_EQ(0, status);
  // Status merging: errors win, warnings give way to errors.
  EXPECT_EQ(-5, Fixed64x64::MergeStatus(-5, -7));
  EXPECT_EQ(-7, Fixed64x64::MergeStatus(0, -7));
  EXPECT_EQ(3, Fixed64x64::MergeStatus(0, 3));
  EXPECT_EQ(-7, Fixed64x64::MergeStatus(2, -7));
  EXPECT_EQ(2, Fixed64x64::MergeStatus(2, 3));
}

TEST(Fixed64x64, RemaindersFractionsAndWholeSeconds) {
  int32_t status = 0;
  const Fixed64x64 v = Fixed64x64::FromDouble(125.75);
  // The remainder is taken in the unit: 125.75 s modulo 60 s leaves 5.75.
  EXPECT_EQ(Fixed64x64::FromDouble(0.75), Fixed64x64::Remainder(v, TimeUnit::Second, &status));
  EXPECT_EQ(Fixed64x64::FromDouble(5.75), Fixed64x64::Remainder(v, TimeUnit::Minute, &status));
  EXPECT_EQ(0.75, Fixed64x64::FractionOf(v));
  // 5 - 2^-64: the fraction reads as 0.0, the whole seconds truncate to 4 and the rounded ones go
  // to 5.
  const Fixed64x64 nearlyWhole = Fixed64x64::FromParts(4, ~uint64_t(0));
  EXPECT_EQ(0.0, Fixed64x64::FractionOf(nearlyWhole));
  EXPECT_EQ(4, Fixed64x64::WholeSeconds(nearlyWhole, &status));
  EXPECT_EQ(5, Fixed64x64::WholeSecondsRounded(nearlyWhole, &status));
  // Both values are 2^-64 from a whole number, so rounding goes to -5 and to -6 respectively.
  const Fixed64x64 justBelowMinusFive = Fixed64x64::FromParts(-6, ~uint64_t(0));  // -5 - 2^-64
  EXPECT_EQ(-5, Fixed64x64::WholeSecondsRounded(justBelowMinusFive, &status));
  const Fixed64x64 justAboveMinusSix = Fixed64x64::FromParts(-6, 1);  // -6 + 2^-64
  EXPECT_EQ(-6, Fixed64x64::WholeSecondsRounded(justAboveMinusSix, &status));
  EXPECT_EQ(0, status);
  // With a zero absolute tolerance a difference of 2^-52 at 1.0 passes and 2^-50 fails.
  EXPECT_TRUE(Fixed64x64::NearlyEqual(1.0, 1.0 + 0x1p-52, 0.0));
  EXPECT_FALSE(Fixed64x64::NearlyEqual(1.0, 1.0 + 0x1p-50, 0.0));
  EXPECT_TRUE(Fixed64x64::NearlyEqualAbsolute(1.0, 1.1, 0.2));
  Fixed64x64 n(3);
  n.Negate();
  EXPECT_EQ(Fixed64x64(-3), n);
  // Increment adds one step of 2^-64, so -3 becomes -3 + 2^-64.
  n.Increment();
  EXPECT_EQ(Fixed64x64::FromParts(-3, 1), n);
  // Word 3 is the top 32 bits, which hold only the sign bit for Min.
  EXPECT_EQ(0x80000000u, Fixed64x64::Min().Word(3));
  EXPECT_TRUE(Fixed64x64(1) != 2);
  // The four 32-bit words are given most significant first, so (0, 5, 0, 1) is high 5 and low 1.
  EXPECT_EQ(Fixed64x64(uint32_t(0), 5u, 0u, 1u), Fixed64x64::FromParts(5, 1));
}

}  // namespace
