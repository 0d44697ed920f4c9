// plugins/Zelt5/plugin/Zelt5Timestamp.h - the 16-byte time value of host value type 7.
//
// A signed 64.64 fixed-point count of seconds since 1904-01-01 00:00:00:
// the low half (unsigned) is the fraction in units of 2^-64 s, the high half
// (signed) the whole seconds rounded down. In memory the low half comes
// first, so host buffers of type 7 hold exactly these 16 bytes.
//
//   Zelt5::Timestamp noValue(0.0, 0.0);   // 0000-01-01 00:00:00, the host's "no value"
//   Zelt5::Timestamp unset;               // the minimum, the unset value
//   bool earlier = unset < noValue;       // true
#pragma once

#include <cstdint>

namespace Zelt5 {

class Timestamp {
 public:
  // Seconds from 0000-01-01 to the origin 1904-01-01.
  static constexpr int64_t kSecondsTo1904 = 60084288000;

  // The minimum: whole seconds -2^63, fraction 0.
  Timestamp() = default;
  Timestamp(const Timestamp &) = default;
  Timestamp &operator=(const Timestamp &) = default;
  // seconds counted from 0000-01-01 plus a fraction, each converted exactly.
  Timestamp(double seconds, double fraction);
  // Whole seconds since 1904-01-01 and a fraction in [0, 1).
  Timestamp(int64_t seconds1904, double fraction);

  // The two halves as stored.
  int64_t High() const { return hi_; }
  uint64_t FractionBits() const { return lo_; }
  void SetRaw(int64_t high, uint64_t low) {
    hi_ = high;
    lo_ = low;
  }

  friend bool operator==(const Timestamp &a, const Timestamp &b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
  friend bool operator!=(const Timestamp &a, const Timestamp &b) { return !(a == b); }
  friend bool operator<(const Timestamp &a, const Timestamp &b) {
    return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_;
  }
  friend bool operator>(const Timestamp &a, const Timestamp &b) { return b < a; }
  friend bool operator<=(const Timestamp &a, const Timestamp &b) { return !(b < a); }
  friend bool operator>=(const Timestamp &a, const Timestamp &b) { return !(a < b); }

 private:
  uint64_t lo_ = 0;
  int64_t hi_ = INT64_MIN;
};

static_assert(sizeof(Timestamp) == 16);

}  // namespace Zelt5
