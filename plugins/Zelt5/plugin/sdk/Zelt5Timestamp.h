// plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h - the 16-byte time value of host value type 7.
//
// A signed 64.64 fixed-point count of seconds since 1904-01-01 00:00:00:
// the low half (unsigned) is the fraction in units of 2^-64 s, the high half
// (signed) the whole seconds rounded down. In memory the low half comes
// first, so host buffers of type 7 hold exactly these 16 bytes. No time zone
// is stored; only the time_t forms and ToUtcFileTime read the value as local
// time. The calendar is the Gregorian one for every year, year 0 a common
// year (except in the automation-date output, where it is leap).
//
//   Zelt5::Timestamp noValue(0.0, 0.0);   // 0000-01-01 00:00:00, the host's "no value"
//   Zelt5::Timestamp unset;               // the minimum, the unset value
//   Zelt5::Timestamp t("20200101120000500");
//   char text[24];
//   t.ToOdsString(23, text);              // "20200101120000500000000"
#pragma once

#include <cstdint>
#include <ctime>

#include "plugins/Zelt5/plugin/sdk/Zelt5Fixed64x64.h"

namespace oslayer::datetime {
struct SystemTime;
}

namespace Zelt5 {

class Timestamp {
 public:
  // Seconds from 0000-01-01 to the origin 1904-01-01.
  static constexpr int64_t kSecondsTo1904 = 60084288000;
  // Seconds from 1601-01-01 (the file-time origin) to 1904-01-01.
  static constexpr int64_t kFileTimeTo1904 = 9561628800;
  // Characters of a full ODS date string (to the nanosecond).
  static constexpr int kOdsDateLength = 23;

  // The minimum: whole seconds -2^63, fraction 0.
  Timestamp() = default;
  Timestamp(const Timestamp &) = default;
  Timestamp &operator=(const Timestamp &) = default;
  // seconds counted from 0000-01-01 plus a fraction, each converted exactly.
  Timestamp(double seconds, double fraction);
  // One double of seconds since 0000-01-01, fraction included.
  explicit Timestamp(double seconds);
  // Whole seconds since 1904-01-01 and a fraction in [0, 1).
  Timestamp(int64_t seconds1904, double fraction);
  explicit Timestamp(const char *odsDate);
  Timestamp(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
            int16_t millisecond, int16_t microsecond, int16_t nanosecond);
  explicit Timestamp(const oslayer::datetime::SystemTime &st);
  explicit Timestamp(const std::tm &fields);
  explicit Timestamp(const time_t &t);
  // Ticks of 100 ns since 1601-01-01 (a reference, so it never mixes with the
  // whole-seconds forms).
  static Timestamp FromFileTimeTicks(const int64_t &ticks);

  // Setters; none fails visibly.
  void SetFields(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                 int16_t millisecond, int16_t microsecond, int16_t nanosecond);
  // Year and month both 0 make the fields a duration added to extra seconds
  // counted from 0000-01-01; extra must not be negative.
  void SetFieldsAndSeconds(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                           int16_t second, double extra);
  void SetSecondsPlus(double seconds, int64_t extra);
  void SetSeconds(double seconds);
  void SetFraction(double fraction);
  void SetOdsString(const char *text);
  void SetOleDate(const double &date);
  void SetFileTimeTicks(int64_t ticks);
  // Left unchanged when the local-time conversion fails.
  void SetTimeT(const time_t &t);
  void SetTm(const std::tm &fields);
  void SetSystemTime(const oslayer::datetime::SystemTime &st);

  // Getters.
  void GetFields(uint16_t &year, uint16_t &month, uint16_t &day, uint16_t &hour, uint16_t &minute,
                 uint16_t &second, uint16_t &millisecond, uint16_t &microsecond, uint16_t &nanosecond) const;
  // Writes length characters and a NUL into buffer (length + 1 bytes);
  // nothing for a negative length.
  void ToOdsString(int length, char *buffer) const;
  double ToOleDate() const;
  int64_t ToFileTimeTicks() const;
  void ToFileTimeTicks(int64_t *ticks) const { *ticks = ToFileTimeTicks(); }
  int64_t ToUtcFileTime() const;
  void ToTm(std::tm &fields) const;
  time_t ToTimeT() const;
  void ToSystemTime(oslayer::datetime::SystemTime &st) const;
  double WholeSeconds() const;
  double Fraction() const;
  double TotalSeconds() const { return WholeSeconds() + Fraction(); }
  double SecondsSince(int64_t origin) const;

  // The two halves as stored.
  int64_t High() const { return value_.High(); }
  uint64_t FractionBits() const { return value_.Low(); }
  void SetRaw(int64_t high, uint64_t low) { value_ = Fixed64x64::FromParts(high, low); }
  const Fixed64x64 &Value() const { return value_; }
  void Increment() { value_.Increment(); }
  void Complement() { value_ = Fixed64x64::FromParts(~value_.High(), ~value_.Low()); }
  void Negate() { value_.Negate(); }

  // Seconds since 0000-01-01 of the calendar fields, out-of-range fields
  // rolling over into the next units.
  static int64_t SecondsFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                   int32_t second);

  friend bool operator==(const Timestamp &a, const Timestamp &b) { return a.value_ == b.value_; }
  friend bool operator!=(const Timestamp &a, const Timestamp &b) { return !(a == b); }
  friend bool operator<(const Timestamp &a, const Timestamp &b) { return a.value_ < b.value_; }
  friend bool operator>(const Timestamp &a, const Timestamp &b) { return b < a; }
  friend bool operator<=(const Timestamp &a, const Timestamp &b) { return !(b < a); }
  friend bool operator>=(const Timestamp &a, const Timestamp &b) { return !(a < b); }

 private:
  Fixed64x64 value_;
};

static_assert(sizeof(Timestamp) == 16);

}  // namespace Zelt5
