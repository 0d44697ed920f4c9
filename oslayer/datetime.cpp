// oslayer/datetime.cpp - automation dates through the C++ calendar, local times through the C library.
#include "oslayer/datetime.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace oslayer::datetime {
namespace {

// Both bounds are in automation-date days from 1899-12-30.
constexpr double kFirstDate = -657434.0;   // 0100-01-01
constexpr double kPastLastDate = 2958466.0;  // 10000-01-01
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

bool variantTimeToSystemTime(double date, SystemTime &out) {
  // Written as a negated range test so that NaN fails as well.
  if (!(date >= kFirstDate && date < kPastLastDate)) return false;
  double whole = 0;
  // fabs makes the time of a negative date count forward from that day's midnight. -1.25 gives
  // whole -1 and fraction 0.25, which is 06:00 on 1899-12-29.
  const double fraction = std::fabs(std::modf(date, &whole));
  int64_t day = int64_t(whole);
  int64_t seconds = std::llround(fraction * 86400.0);
  // Rounding can reach a full day, e.g. 0.999999 days rounds to 86400 s, which becomes 00:00 of
  // the next day.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  using namespace std::chrono;
  const sys_days origin = sys_days(year{1899} / December / 30);
  const sys_days when = origin + days(day);
  const year_month_day ymd(when);
  // Rounding up from the last second of 9999-12-31 lands in year 10000, which is refused.
  if (int(ymd.year()) > 9999) return false;
  out.wYear = uint16_t(int(ymd.year()));
  out.wMonth = uint16_t(unsigned(ymd.month()));
  out.wDay = uint16_t(unsigned(ymd.day()));
  out.wDayOfWeek = uint16_t(weekday(when).c_encoding());
  out.wHour = uint16_t(seconds / 3600);
  out.wMinute = uint16_t(seconds / 60 % 60);
  out.wSecond = uint16_t(seconds % 60);
  out.wMilliseconds = 0;
  return true;
}

bool localFileTimeToFileTime(int64_t localTicks, int64_t &utcTicks) {
  // Whole local seconds since 1970, rounded down so the tick rest stays positive.
  int64_t whole = localTicks / kTicksPerSecond;
  int64_t rest = localTicks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --whole;
  }
  const time_t local = time_t(whole - kSecondsFrom1601To1970);
  tm fields{};
  // The local seconds are split into fields as though they were UTC. mktime then reads those
  // fields as local time, which applies the zone's offset.
  if (!gmtime_r(&local, &fields)) return false;
  // -1 lets mktime work out daylight saving for that date itself.
  fields.tm_isdst = -1;
  errno = 0;
  const time_t utc = mktime(&fields);
  // -1 is also a valid result (one second before 1970 UTC), so only a set errno counts as failure.
  if (utc == time_t(-1) && errno != 0) return false;
  utcTicks = (int64_t(utc) + kSecondsFrom1601To1970) * kTicksPerSecond + rest;
  return true;
}

}  // namespace oslayer::datetime
