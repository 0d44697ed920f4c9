// plugins/Zelt5/plugin/sdk/Zelt5Fixed64x64.h - the signed 64.64 fixed-point number under the time value.
//
// 128 bits in two's complement: the low half (unsigned) is the fraction in
// units of 2^-64, the high half (signed) the integer part rounded down. In
// memory the low half comes first, 16 bytes and nothing else.
//
//   Zelt5::Fixed64x64 x = Zelt5::Fixed64x64::FromDouble(1.5);   // High() 1, Low() 2^63
//   int32_t status = 0;
//   int64_t ms = Zelt5::Fixed64x64::ToUnitCount(x, Zelt5::TimeUnit::Millisecond,
//                                               Zelt5::RoundingMode::NearestEven, &status);  // 1500
//
// Doubles of magnitude 2^63 or more (finite or not) saturate: the minimum for
// negative ones, the maximum for positive ones and NaN without the sign bit.
// A zero divisor gives 0 (and a zero remainder) and sets nothing else.
#pragma once

#include <cstdint>

namespace Zelt5 {

// Time units: consecutive numbers from this base; the name's offset is the
// power of ten of the unit below the second.
enum class TimeUnit : int32_t {
  Attosecond = 919263159,
  Femtosecond = 919263159 + 3,
  Picosecond = 919263159 + 6,
  Nanosecond = 919263159 + 9,
  Tick100ns = 919263159 + 11,
  Microsecond = 919263159 + 12,
  Millisecond = 919263159 + 15,
  Second = 919263159 + 18,
  Minute = 919263159 + 20,
  Hour = 919263159 + 22,
  Day = 919263159 + 24,
};

enum class RoundingMode : int32_t {
  NearestEven = 1,
  TowardZero = 2,
  TowardPositive = 3,
  TowardNegative = 4,
};

// Status codes of the unit and rounding operations (negative: error).
constexpr int32_t kFixedBadArgument = -50003;
constexpr int32_t kFixedOutOfRange = -50175;

class Fixed64x64 {
 public:
  // The minimum (-2^63), which is also the unset value.
  constexpr Fixed64x64() = default;
  constexpr Fixed64x64(int32_t n) : hi_(n) {}            // NOLINT: numbers convert implicitly
  constexpr Fixed64x64(uint32_t n) : hi_(int64_t(n)) {}  // NOLINT
  constexpr explicit Fixed64x64(int64_t n) : hi_(n) {}
  // Words most significant first.
  constexpr Fixed64x64(uint32_t w3, uint32_t w2, uint32_t w1, uint32_t w0)
      : lo_(uint64_t(w1) << 32 | w0), hi_(int64_t(uint64_t(w3) << 32 | w2)) {}
  // FromDouble(a) + FromDouble(b).
  Fixed64x64(double a, double b);
  // count units converted to seconds.
  Fixed64x64(int64_t count, TimeUnit unit, int32_t *status);

  static constexpr Fixed64x64 FromParts(int64_t high, uint64_t low) {
    Fixed64x64 v;
    v.hi_ = high;
    v.lo_ = low;
    return v;
  }
  static constexpr Fixed64x64 Zero() { return FromParts(0, 0); }
  static constexpr Fixed64x64 Min() { return FromParts(INT64_MIN, 0); }
  static constexpr Fixed64x64 Max() { return FromParts(INT64_MAX, ~uint64_t(0)); }

  // The exact value of d, truncated toward zero below 2^-64.
  static Fixed64x64 FromDouble(double d);
  double ToDouble() const;

  constexpr int64_t High() const { return hi_; }
  constexpr uint64_t Low() const { return lo_; }
  // Word i (0 least significant).
  constexpr uint32_t Word(int i) const {
    return i < 2 ? uint32_t(lo_ >> (32 * i)) : uint32_t(uint64_t(hi_) >> (32 * (i - 2)));
  }
  static constexpr uint64_t MakeWord64(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

  bool IsZero() const { return hi_ == 0 && lo_ == 0; }
  bool IsNegative() const { return hi_ < 0; }
  bool IntegerLowBit() const { return (hi_ & 1) != 0; }
  // Two's complement in place; the minimum stays the minimum.
  void Negate();
  // One unit in the last place, wrapping.
  void Increment();

  Fixed64x64 &operator+=(const Fixed64x64 &b);
  Fixed64x64 &operator-=(const Fixed64x64 &b);
  Fixed64x64 &operator&=(const Fixed64x64 &b) {
    hi_ &= b.hi_;
    lo_ &= b.lo_;
    return *this;
  }
  Fixed64x64 &operator>>=(unsigned count);
  Fixed64x64 &operator*=(const Fixed64x64 &b);
  Fixed64x64 &operator/=(const Fixed64x64 &b);

  friend Fixed64x64 operator+(Fixed64x64 a, const Fixed64x64 &b) { return a += b; }
  friend Fixed64x64 operator-(Fixed64x64 a, const Fixed64x64 &b) { return a -= b; }
  friend Fixed64x64 operator-(int64_t a, const Fixed64x64 &b) { return Fixed64x64(a) -= b; }
  friend Fixed64x64 operator&(Fixed64x64 a, const Fixed64x64 &b) { return a &= b; }
  friend Fixed64x64 operator>>(Fixed64x64 a, unsigned count) { return a >>= count; }
  friend Fixed64x64 operator*(Fixed64x64 a, const Fixed64x64 &b) { return a *= b; }
  friend Fixed64x64 operator/(Fixed64x64 a, const Fixed64x64 &b) { return a /= b; }

  friend bool operator==(const Fixed64x64 &a, const Fixed64x64 &b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
  friend bool operator!=(const Fixed64x64 &a, const Fixed64x64 &b) { return !(a == b); }
  friend bool operator!=(const Fixed64x64 &a, int32_t b) { return a != Fixed64x64(b); }
  friend bool operator<(const Fixed64x64 &a, const Fixed64x64 &b) {
    return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_;
  }
  friend bool operator>(const Fixed64x64 &a, const Fixed64x64 &b) { return b < a; }
  friend bool operator<=(const Fixed64x64 &a, const Fixed64x64 &b) { return !(b < a); }
  friend bool operator>=(const Fixed64x64 &a, const Fixed64x64 &b) { return !(a < b); }

  // Positive counts shift right, negative ones left; beyond 127 bits the
  // result is 0 or, for an arithmetic right shift of a negative value, all ones.
  Fixed64x64 Shifted(int count, bool arithmetic) const;

  // Truncated signed quotient; the remainder |a| - q*|b| carries the sign of a.
  static Fixed64x64 Divide(const Fixed64x64 &a, const Fixed64x64 &b, Fixed64x64 *remainder);

  // direction 1: a count of units to seconds; direction 2: seconds to units.
  static void ConvertUnit(int direction, TimeUnit unit, Fixed64x64 &value, int32_t *status);
  // The value in units, rounded by mode into the int64 range.
  static int64_t ToUnitCount(const Fixed64x64 &value, TimeUnit unit, RoundingMode mode, int32_t *status);
  // The value less its whole number of units.
  static Fixed64x64 Remainder(const Fixed64x64 &value, TimeUnit unit, int32_t *status);
  // The fraction of a second as a double in [0, 1); within rounding of 1 it reads 0.
  static double FractionOf(const Fixed64x64 &value);
  // Whole seconds toward zero; the rounding form moves one further from zero
  // when the fraction is within rounding of a whole second.
  static int64_t WholeSeconds(const Fixed64x64 &value, int32_t *status);
  static int64_t WholeSecondsRounded(const Fixed64x64 &value, int32_t *status);

  // Stores code unless the status already holds an error.
  static void SetStatus(int32_t *status, int32_t code);
  // a when a is an error, b when a is 0, else (a warning) b when b is an error, else a.
  static int32_t MergeStatus(int32_t a, int32_t b);

  static bool Between(const Fixed64x64 &v, const Fixed64x64 &low, const Fixed64x64 &high) {
    return low <= v && v <= high;
  }
  static bool Between(int64_t v, int64_t low, int64_t high) { return low <= v && v <= high; }
  static bool NearlyEqual(double a, double b, double tolerance);
  static bool NearlyEqualAbsolute(double a, double b, double tolerance);

 private:
  uint64_t lo_ = 0;
  int64_t hi_ = INT64_MIN;
};

static_assert(sizeof(Fixed64x64) == 16);

}  // namespace Zelt5
