// oslayer/datetime.h - the platform's calendar records: automation dates and local file times.
//
// An automation date counts days since 1899-12-30 00:00 as a double; the
// whole part is the day, and the fraction the time of day, which for a
// negative date counts forward from that day's midnight (-1.25 is
// 1899-12-29 06:00). File times count 100 ns ticks since 1601-01-01.
//
//   oslayer::datetime::SystemTime st;
//   if (oslayer::datetime::variantTimeToSystemTime(36526.5, st)) { ... }  // 2000-01-01 12:00:00
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::datetime {

// The calendar record of the platform: every field 16 bits, the day of the
// week 0 for Sunday.
struct SystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// Converts an automation date of the years 100 to 9999 into the record,
// rounded to the nearest second (wMilliseconds is 0). False, and the
// record untouched, for a date outside that range or not a number.
bool variantTimeToSystemTime(double date, SystemTime &out);

// Reads ticks as a wall-clock time in the process's time zone (TZ) and
// gives the same instant in UTC, with the zone's offset at that time. False,
// and out unchanged, when the platform cannot convert the time.
bool localFileTimeToFileTime(int64_t localTicks, int64_t &utcTicks);

}  // namespace oslayer::datetime

OSLAYER_API_END
