// plugins/Zelt5/plugin/sdk/Zelt5Timestamp.cpp - calendar, ODS date strings and the platform time forms.
//
// Every product of days, hours and minutes is taken in 64 bits: 32-bit
// seconds overflow after 24855 days.
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "oslayer/datetime.h"

namespace Zelt5 {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPer400Years = 12622780800;  // 146097 days
// 100 ns file-time ticks in one second.
constexpr int64_t kTicksPerSecond = 10000000;
// The double machine epsilon (2^-52), used to tell a negative fraction that is only rounding noise
// from a real one.
constexpr double kTimestampEpsilon = 2.220446049250313e-16;
// 0.5 / 86400: half a second as a fraction of a day, the unit of automation dates.
constexpr double kHalfSecondInDays = 5.787037037037037e-06;

// Days before the first of each month: row 0 for common years, row 1 for leap years.
constexpr int32_t kDaysBefore[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// The leap rule of every conversion but the automation-date output: year 0
// is common; negative years divide with truncation.
bool IsLeap(int64_t year) { return year != 0 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0); }
int64_t YearSeconds(int64_t year) { return (IsLeap(year) ? 366 : 365) * kSecondsPerDay; }

struct Civil {
  int64_t year = 0;
  int32_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Splits seconds since 0000-01-01 into whole 400-year cycles, then single years, then a day index
// and the time of day. For negative seconds the cycle from 400q up to year 0 holds the full 146097
// days, so no correction is needed there.
Civil CivilFromSeconds(int64_t s) {
  Civil c;
  const int64_t q = s / kSecondsPer400Years;
  const int64_t r = s % kSecondsPer400Years;
  if (s >= 0) {
    // Example: s of exactly one cycle gives year 400 and s = 86400, that is 400-01-02, because
    // years 0 to 399 hold only 146096 days.
    if (q != 0) {
      c.year = 400 * q;
      s = r + kSecondsPerDay;  // the first cycle, with the common year 0, is a day shorter
    }
    while (s > 0) {
      const int64_t length = YearSeconds(c.year);
      // The loop ends with s in [0, length of c.year).
      if (s < length) break;
      s -= length;
      ++c.year;
    }
  } else {
    if (q != 0) {
      c.year = 400 * q;
      s = r;
    }
    // Stepping back one year at a time ends with s in [0, that year's length).
    while (s < 0) {
      --c.year;
      s += YearSeconds(c.year);
    }
  }
  const int32_t dayIndex = int32_t(s / kSecondsPerDay);
  const int32_t rest = int32_t(s % kSecondsPerDay);
  c.hour = rest / 3600;
  c.minute = rest / 60 % 60;
  c.second = rest % 60;
  const int32_t *table = kDaysBefore[IsLeap(c.year) ? 1 : 0];
  // Finds the last month whose days-before does not exceed the index. Example: index 59 in a leap
  // year stops at m = 2 with day 59 - 31 + 1 = 29, so February 29.
  int32_t m = 12;
  while (m > 1 && table[m - 1] > dayIndex) --m;
  c.month = m;
  c.day = dayIndex - table[m - 1] + 1;
  return c;
}

struct SubSecond {
  int32_t ms = 0, us = 0, ns = 0;
};

// Milliseconds and microseconds truncate, nanoseconds round to nearest, and the carries ripple
// upward.
SubSecond SubSecondFields(double f) {
  SubSecond out;
  out.ms = int32_t(f * 1000);
  const double t = (f * 1000 - out.ms) * 1000;
  out.us = int32_t(t);
  out.ns = int32_t((t - out.us) * 1000 + 0.5);
  if (out.ns >= 1000) {
    out.ns -= 1000;
    out.us += 1;
  }
  if (out.us >= 1000) {
    out.us -= 1000;
    out.ms += 1;
  }
  if (out.ms >= 1000) out = {999, 999, 999};  // never carries into the second
  return out;
}

// int64 of trunc(d), saturating where the double does not fit.
int64_t TruncToInt64(double d) {
  // NaN gives 0; 2^63 itself does not fit in int64 but -2^63 does, hence >= above and < below.
  if (std::isnan(d)) return 0;
  if (d >= 0x1p63) return INT64_MAX;
  if (d < -0x1p63) return INT64_MIN;
  return int64_t(d);
}

// atoi over at most count characters: blanks, a sign, digits.
int32_t ReadNumber(const char *p, size_t count) {
  // Reads no more than count characters and stops at the first non-digit, so a field needs no
  // terminator.
  size_t i = 0;
  while (i < count && std::isspace(static_cast<unsigned char>(p[i]))) ++i;
  bool negative = false;
  if (i < count && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  int32_t value = 0;
  for (; i < count && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
  return negative ? -value : value;
}

// A field of width characters at start, cut short by the text's end.
int32_t ReadField(const char *text, size_t n, size_t start, size_t width, bool padWithZeros) {
  // A field starting at or past the text's end reads 0.
  if (n <= start) return 0;
  // Prefilled with '0', so with padWithZeros a cut-short field reads its missing trailing digits
  // as zeros: a final "5" in a 3-digit field reads 500, and 5 without padding.
  char field[4] = {'0', '0', '0', '\0'};
  const size_t present = n - start < width ? n - start : width;
  std::memcpy(field, text + start, present);
  return ReadNumber(field, padWithZeros ? width : present);
}

}  // namespace

int64_t Timestamp::SecondsFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                     int32_t second) {
  // Only month is range-checked (it indexes the table) and only day 0 is replaced; other fields,
  // negative ones too, roll over through the sum: hour 25 is 01:00 of the next day.
  if (month < 1 || month > 12) month = 1;
  if (day == 0) day = 1;
  const int64_t y = year;
  // Counts the leap days before year y: for y >= 0 the years 1 to y-1 (year 0 is common), for
  // negative y the years y to -1. Example: y = 5 gives 1825 + 1 = 1826 days; y = -4 gives -1461,
  // as year -4 is leap.
  const int64_t shifted = y >= 0 ? y - 1 : y;
  const int64_t days = y * 365 + shifted / 4 - shifted / 100 + shifted / 400 +
                       kDaysBefore[IsLeap(y) ? 1 : 0][month - 1] + (int64_t(day) - 1);
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

Timestamp::Timestamp(double seconds, double fraction)
    : value_(Fixed64x64::FromDouble(seconds - double(kSecondsTo1904)) + Fixed64x64::FromDouble(fraction)) {}

Timestamp::Timestamp(double seconds) : value_(Fixed64x64::FromDouble(seconds - double(kSecondsTo1904))) {}

// Only the fraction bits of FromDouble(fraction) are kept: -0.25 leaves seconds1904 as it is with
// fraction 0.75, and 1.25 keeps 0.25.
Timestamp::Timestamp(int64_t seconds1904, double fraction)
    : value_(Fixed64x64::FromParts(seconds1904, Fixed64x64::FromDouble(fraction).Low())) {}

Timestamp::Timestamp(const char *odsDate) { SetOdsString(odsDate); }

Timestamp::Timestamp(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                     int16_t millisecond, int16_t microsecond, int16_t nanosecond) {
  SetFields(year, month, day, hour, minute, second, millisecond, microsecond, nanosecond);
}

Timestamp::Timestamp(const oslayer::datetime::SystemTime &st) { SetSystemTime(st); }
Timestamp::Timestamp(const std::tm &fields) { SetTm(fields); }
Timestamp::Timestamp(const time_t &t) { SetTimeT(t); }

Timestamp Timestamp::FromFileTimeTicks(const int64_t &ticks) {
  Timestamp t;
  t.SetFileTimeTicks(ticks);
  return t;
}

void Timestamp::SetFields(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                          int16_t millisecond, int16_t microsecond, int16_t nanosecond) {
  const double fraction = ((nanosecond * 0.001 + microsecond) * 0.001 + millisecond) * 0.001;
  // Added, not stored as the low half, so a fraction past a whole second rolls over too.
  value_ = Fixed64x64(SecondsFromFields(year, month, day, hour, minute, second) - kSecondsTo1904) +
           Fixed64x64::FromDouble(fraction);
}

void Timestamp::SetFieldsAndSeconds(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                                    int16_t second, double extra) {
  // Saturated whole seconds of extra; its fractional part becomes the low half.
  const int64_t whole = TruncToInt64(extra);
  int64_t seconds = 0;
  if (year == 0 && month == 0) {
    // Duration form: day counts whole days (day 1 is 86400 s), unlike SecondsFromFields, where day
    // 1 is the first day of the month.
    seconds = int64_t(day) * kSecondsPerDay + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
  } else {
    seconds = SecondsFromFields(year, month, day, hour, minute, second);
  }
  // Summed in uint64, so an overflow wraps instead of being undefined.
  const uint64_t high = uint64_t(whole) - uint64_t(kSecondsTo1904) + uint64_t(seconds);
  value_ = Fixed64x64::FromParts(int64_t(high), Fixed64x64::FromDouble(extra - std::trunc(extra)).Low());
}

void Timestamp::SetSecondsPlus(double seconds, int64_t extra) {
  int64_t whole = TruncToInt64(seconds);
  double fraction = seconds - std::trunc(seconds);
  // A negative fraction borrows a second: -1.25 gives whole -2 and fraction 0.75. One within
  // epsilon of 0 is taken as 0 instead of becoming a value just below 1.
  if (fraction < -kTimestampEpsilon) {
    fraction += 1;
    whole -= 1;
  } else if (fraction < 0) {
    fraction = 0;
  }
  // Wrapping uint64 sum, as in SetFieldsAndSeconds.
  const uint64_t high = uint64_t(whole) + uint64_t(extra) - uint64_t(kSecondsTo1904);
  value_ = Fixed64x64::FromParts(int64_t(high), Fixed64x64::FromDouble(fraction).Low());
}

void Timestamp::SetSeconds(double seconds) {
  // Read before value_ changes; any fraction in seconds adds to it, and the sum may roll into the
  // next second.
  const double kept = Fraction();
  value_ = Fixed64x64::FromDouble(seconds - double(kSecondsTo1904)) + Fixed64x64::FromDouble(kept);
}

void Timestamp::SetFraction(double fraction) {
  // The old fraction is dropped; High goes through a double, which is exact for magnitudes up to
  // 2^53.
  value_ = Fixed64x64::FromDouble(double(value_.High())) + Fixed64x64::FromDouble(fraction);
}

void Timestamp::SetOdsString(const char *text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  // Fixed columns: year at 0-3, month 4-5, day 6-7, then hour, minute and second two each from 8,
  // then ms, us and ns three each from 14; fields beyond the text's end read 0.
  const int32_t year = ReadField(text, n, 0, 4, false);
  // A year read as negative wraps above 9999 in uint16, so only 0 to 9999 pass; any other year
  // gives 0000-01-01 00:00:00, and no other field is read.
  if (uint16_t(year) > 9999) {
    value_ = Fixed64x64(-kSecondsTo1904);
    return;
  }
  int32_t month = ReadField(text, n, 4, 2, false);
  int32_t day = ReadField(text, n, 6, 2, false);
  const int32_t hour = ReadField(text, n, 8, 2, false);
  const int32_t minute = ReadField(text, n, 10, 2, false);
  const int32_t second = ReadField(text, n, 12, 2, false);
  const int32_t ms = ReadField(text, n, 14, 3, true);
  const int32_t us = ReadField(text, n, 17, 3, true);
  const int32_t ns = ReadField(text, n, 20, 3, true);
  // An empty or year-only text thus gives January 1 of that year.
  if (month == 0) month = 1;
  if (day == 0) day = 1;
  SetFields(int16_t(year), int16_t(month), int16_t(day), int16_t(hour), int16_t(minute), int16_t(second),
            int16_t(ms), int16_t(us), int16_t(ns));
}

namespace {

struct WideFields {
  Civil civil;
  SubSecond sub;
};

WideFields FieldsOf(const Timestamp &t) {
  int64_t s = 0;
  // High near INT64_MAX cannot take the 1904 offset; the fields then come from High unshifted.
  if (__builtin_add_overflow(t.High(), Timestamp::kSecondsTo1904, &s)) s = t.High();
  return {CivilFromSeconds(s), SubSecondFields(t.Fraction())};
}

}  // namespace

void Timestamp::GetFields(uint16_t &year, uint16_t &month, uint16_t &day, uint16_t &hour, uint16_t &minute,
                          uint16_t &second, uint16_t &millisecond, uint16_t &microsecond,
                          uint16_t &nanosecond) const {
  const WideFields f = FieldsOf(*this);
  // Years outside 0 to 65535 wrap: year -1 reads 65535.
  year = uint16_t(int32_t(f.civil.year));
  month = uint16_t(f.civil.month);
  day = uint16_t(f.civil.day);
  hour = uint16_t(f.civil.hour);
  minute = uint16_t(f.civil.minute);
  second = uint16_t(f.civil.second);
  millisecond = uint16_t(f.sub.ms);
  microsecond = uint16_t(f.sub.us);
  nanosecond = uint16_t(f.sub.ns);
}

void Timestamp::ToOdsString(int length, char *buffer) const {
  if (length < 0 || !buffer) return;
  // Blank-fills and terminates first, so buffer must hold length + 1 bytes even when length is 0.
  std::memset(buffer, ' ', size_t(length));
  buffer[length] = '\0';
  if (length == 0) return;
  const WideFields f = FieldsOf(*this);
  // Clamped so the year takes exactly four digits; with the other fields in range the format
  // yields 23 characters.
  const int64_t year = f.civil.year < 0 ? 0 : f.civil.year > 9999 ? 9999 : f.civil.year;
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d%03d%03d", int(year), f.civil.month, f.civil.day,
                f.civil.hour, f.civil.minute, f.civil.second, f.sub.ms, f.sub.us, f.sub.ns);
  // A shorter length keeps the leading characters (length 8 gives "20200101"); past 23 the rest is
  // NUL bytes, not blanks.
  const int copied = length < kOdsDateLength ? length : kOdsDateLength;
  std::memcpy(buffer, text, size_t(copied));
  if (length > kOdsDateLength) std::memset(buffer + kOdsDateLength, 0, size_t(length - kOdsDateLength));
}

double Timestamp::ToOleDate() const {
  const WideFields f = FieldsOf(*this);
  const int64_t y = f.civil.year;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;  // year 0 leap here
  // y/4 - y/100 + y/400 includes the leap day of y itself, which January and February have not
  // reached yet; hence the minus one.
  const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[0][f.civil.month - 1] + f.civil.day -
                       ((leap && f.civil.month < 3) ? 1 : 0) - 693959;
  // Only milliseconds enter the time of day; microseconds and nanoseconds are dropped.
  const double dayFraction =
      (f.civil.hour * 3600.0 + f.civil.minute * 60.0 + f.civil.second + f.sub.ms / 1000.0) / 86400.0;
  // 0000-01-01 maps to the time of day alone, the counterpart of the (-1, 1) case of SetOleDate.
  if (y == 0 && f.civil.month == 1 && f.civil.day == 1) return dayFraction;
  // For negative day counts the time of day is subtracted, so the fraction moves away from zero
  // with the day count.
  return days >= 0 ? double(days) + dayFraction : double(days) - dayFraction;
}

void Timestamp::SetOleDate(const double &date) {
  const double d = date;
  // Dates in (-1, 1) skip the platform: |date| days are taken as seconds since 0000-01-01, with
  // the sign dropped.
  if (d > -1 && d < 1) {
    value_ = Fixed64x64::FromDouble(std::fabs(d) * 86400.0 - double(kSecondsTo1904));
    return;
  }
  oslayer::datetime::SystemTime st;
  // Half a second earlier, so rounding to the nearest second truncates.
  if (!oslayer::datetime::variantTimeToSystemTime(d - kHalfSecondInDays, st)) return;  // outside the contract
  double whole = 0;
  // Peels days, hours and minutes off d to leave the fractional seconds x; only the fractions are
  // used. Example: 1.5 leaves x = 0, a whole second.
  double part = std::modf(d, &whole);
  part = std::modf(part * 24, &whole);
  part = std::modf(part * 60, &whole);
  const double x = std::modf(part * 60, &whole);  // fractional seconds, negative for negative dates
  int32_t ms = 0;
  if (x <= 0 && x >= -kTimestampEpsilon) {
    // A whole second (or within rounding below one): the unshifted date.
    oslayer::datetime::variantTimeToSystemTime(d, st);
    ms = st.wMilliseconds;
  } else if (x >= 0) {
    // st holds the second truncated by the half-second shift, and x supplies the rounded
    // milliseconds; a rounding to 0 or 1000 falls back to the platform's own conversion of d.
    ms = int32_t(x * 1000 + 0.5);
    if (ms == 0 || ms >= 1000) {
      oslayer::datetime::variantTimeToSystemTime(d, st);
      ms = st.wMilliseconds;
    }
  } else {
    const double e = d + kHalfSecondInDays;
    double wholeE = 0, wholeD = 0;
    std::modf(e, &wholeE);
    std::modf(d, &wholeD);
    // When the half-second shift crosses a whole day toward zero, the converted date is moved two
    // days earlier.
    const double correction = wholeE > wholeD ? -2.0 : 0.0;
    oslayer::datetime::variantTimeToSystemTime(correction + e, st);
    // Milliseconds come from the magnitude of x; a rounding to 1000 converts correction + d
    // instead.
    ms = int32_t(std::fabs(x) * 1000 + 0.5);
    if (ms >= 1000) {
      oslayer::datetime::variantTimeToSystemTime(correction + d, st);
      ms = st.wMilliseconds;
    }
  }
  SetFields(int16_t(st.wYear), int16_t(st.wMonth), int16_t(st.wDay), int16_t(st.wHour), int16_t(st.wMinute),
            int16_t(st.wSecond), int16_t(ms), 0, 0);
}

void Timestamp::SetFileTimeTicks(int64_t ticks) {
  const int64_t whole = ticks / kTicksPerSecond;
  // Division truncates toward zero, so negative ticks leave a negative rest, and the addition then
  // borrows a second. Example: -5000000 ticks gives -kFileTimeTo1904 - 0.5 s.
  const int64_t rest = ticks - whole * kTicksPerSecond;
  value_ = Fixed64x64(whole - kFileTimeTo1904) + Fixed64x64::FromDouble(double(rest) / 1e7);
}

int64_t Timestamp::ToFileTimeTicks() const {
  using I128 = __int128;
  // The fraction in ticks, rounded to the nearest; a fraction that reads as 0
  // (within rounding of the next second) adds none, as the seconds do not advance.
  int64_t fractionTicks = 0;
  if (Fraction() != 0.0) {
    // Low * 10^7 / 2^64, rounded half up in 128 bits: a Low of 2^63 gives 5000000 ticks.
    fractionTicks = int64_t((static_cast<unsigned __int128>(value_.Low()) * kTicksPerSecond +
                             (static_cast<unsigned __int128>(1) << 63)) >> 64);
  }
  // Computed in 128 bits, then cut to the low 64 bits, so out-of-range values wrap.
  const I128 ticks = (I128(value_.High()) + kFileTimeTo1904) * kTicksPerSecond + fractionTicks;
  return int64_t(static_cast<uint64_t>(static_cast<unsigned __int128>(ticks)));
}

int64_t Timestamp::ToUtcFileTime() const {
  const int64_t local = ToFileTimeTicks();
  int64_t utc = local;
  // On a failed conversion the local ticks are returned unchanged.
  if (!oslayer::datetime::localFileTimeToFileTime(local, utc)) return local;
  return utc;
}

void Timestamp::ToTm(std::tm &fields) const {
  const WideFields f = FieldsOf(*this);
  fields = std::tm{};
  // The year is forced into the int16 range first: 40000 becomes -25536. The zeroed tm leaves
  // tm_isdst 0, which mktime reads as standard time; sub-second parts are dropped.
  fields.tm_year = int(int16_t(uint16_t(int32_t(f.civil.year)))) - 1900;
  fields.tm_mon = f.civil.month - 1;
  fields.tm_mday = f.civil.day;
  fields.tm_hour = f.civil.hour;
  fields.tm_min = f.civil.minute;
  fields.tm_sec = f.civil.second;
}

time_t Timestamp::ToTimeT() const {
  std::tm fields;
  ToTm(fields);
  // mktime reads the fields as local time and normalizes them.
  return mktime(&fields);
}

void Timestamp::SetTimeT(const time_t &t) {
  std::tm fields;
  if (!localtime_r(&t, &fields)) return;
  SetTm(fields);
}

void Timestamp::SetTm(const std::tm &fields) {
  SetFields(int16_t(fields.tm_year + 1900), int16_t(fields.tm_mon + 1), int16_t(fields.tm_mday),
            int16_t(fields.tm_hour), int16_t(fields.tm_min), int16_t(fields.tm_sec), 0, 0, 0);
}

void Timestamp::SetSystemTime(const oslayer::datetime::SystemTime &st) {
  SetFields(int16_t(st.wYear), int16_t(st.wMonth), int16_t(st.wDay), int16_t(st.wHour), int16_t(st.wMinute),
            int16_t(st.wSecond), int16_t(st.wMilliseconds), 0, 0);
}

void Timestamp::ToSystemTime(oslayer::datetime::SystemTime &st) const {
  uint16_t us = 0, ns = 0;
  // The day of week is set to 0, not computed; microseconds and nanoseconds are discarded.
  st.wDayOfWeek = 0;
  GetFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, us, ns);
}

double Timestamp::WholeSeconds() const {
  int64_t s = 0;
  // If adding the offset overflows int64, the sum is formed in double instead.
  if (__builtin_add_overflow(value_.High(), kSecondsTo1904, &s)) return double(value_.High()) + double(kSecondsTo1904);
  return double(s);
}

double Timestamp::Fraction() const { return Fixed64x64::FractionOf(value_); }

double Timestamp::SecondsSince(int64_t origin) const {
  // The 128-bit difference cannot overflow; origin counts from 0000-01-01, so an origin of
  // kSecondsTo1904 gives seconds since 1904.
  const __int128 whole = __int128(value_.High()) - origin + kSecondsTo1904;
  return Fraction() + double(whole);
}

}  // namespace Zelt5
