/*
 * Checks Zelt5::Timestamp, which pairs a signed count of whole seconds since 1904-01-01 (High)
 * with an unsigned binary fraction of a second in units of 2^-64 (FractionBits). Values are built
 * from seconds counted from year 0, calendar fields, ODS digit text, file-time ticks, OLE
 * automation dates, SystemTime and tm records, and time_t. Each test reads the value back through
 * High, FractionBits, GetFields or the other output forms. Expected calendar and local-time values
 * come from the tables in time_cases.inc. The local-time tests change the process TZ variable
 * through ZoneScope, which puts the earlier setting back when the test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "oslayer/datetime.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"

namespace {

using Zelt5::Timestamp;

// These seconds count from 0000-01-01, so 60084288000 lands on the 1904 origin and High is the
// seconds minus that offset. The fraction is scaled by 2^64: 0.25 gives 0x4000000000000000. In the
// borrow case, 60084288001 − 0.25 = 60084288000.75, which gives High 0 and 0.75·2^64 =
// 0xC000000000000000.
TEST(Timestamp, ConstructionFromSecondsAndFraction) {
  struct Case {
    double seconds;
    double fraction;
    int64_t hi;
    uint64_t lo;
  };
  const Case cases[] = {
      {0.0, 0.0, -60084288000, 0},                                      // 0000-01-01: the host's "no value"
      {60084288000.0, 0.5, 0, 0x8000000000000000ull},                   // 1904-01-01 plus half a second
      {60084288000.0, 0.25, 0, 0x4000000000000000ull},
      {60084288001.0, -0.25, 0, 0xC000000000000000ull},                 // borrow into the whole seconds
      {60084287999.75, 0.0, -1, 0xC000000000000000ull},                 // before the origin: hi rounds down
      {60084288000.0, 5.421010862427522e-20, 0, 1},                     // one unit of 2^-64
      {0.0, std::numeric_limits<double>::infinity(), INT64_MAX - 60084288000, ~0ull},  // +inf converts as the maximum
  };
  for (const Case &c : cases) {
    Timestamp t(c.seconds, c.fraction);
    EXPECT_EQ(c.hi, t.High()) << c.seconds << " + " << c.fraction;
    EXPECT_EQ(c.lo, t.FractionBits()) << c.seconds << " + " << c.fraction;
  }
  // A default Timestamp holds INT64_MIN whole seconds and no fraction, well below year 0's
  // −60084288000.
  Timestamp unset;
  EXPECT_EQ(INT64_MIN, unset.High());
  EXPECT_EQ(0u, unset.FractionBits());
  // The int64_t overload takes seconds already counted from 1904, so 86400 stays 86400
  // (1904-01-02).
  Timestamp since1904(int64_t(86400), 0.5);
  EXPECT_EQ(86400, since1904.High());
  EXPECT_EQ(0x8000000000000000ull, since1904.FractionBits());
}

// High compares as signed and then the fraction as unsigned, so (−1, all ones) sits just below (0,
// 0), which sits below (0, half).
TEST(Timestamp, OrderComparesWholeSecondsSignedThenFractionUnsigned) {
  Timestamp a;
  a.SetRaw(-1, 0xFFFFFFFFFFFFFFFFull);
  Timestamp b;
  b.SetRaw(0, 0);
  Timestamp c;
  c.SetRaw(0, 0x8000000000000000ull);
  EXPECT_TRUE(a < b && b < c && a < c);
  EXPECT_TRUE(c > a && c >= c && a <= b);
  EXPECT_TRUE(b != c && !(b == c));
  Timestamp copy(c);
  Timestamp assigned;
  assigned = copy;
  EXPECT_TRUE(assigned == c);
  EXPECT_TRUE(Timestamp() < Timestamp(0.0, 0.0));
}

#include "plugins/Zelt5/plugin/sdk/tests/time_table/time_cases.inc"

// Each row holds one instant in every form the table gives: fields, seconds since 1904, ticks, an
// OLE date and the 23-digit ODS text.
struct Reading {
  int y, mo, d, h, mi, s, ms, us, ns;
  int64_t since1904;
  int64_t ticks;
  double oleDate;
  const char *ods;
};
const Reading kReadings[] = {TIME_CASES};

// The 'x' prefill makes any byte inside the length that ToOdsString leaves unwritten show up in
// the returned string.
std::string Ods(const Timestamp &t, int length) {
  char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);
  t.ToOdsString(length, buffer);
  return std::string(buffer, size_t(length));
}

// The fields are uint16_t as GetFields writes them, so a negative year appears wrapped, for
// example −4 as 65532.
struct Fields {
  uint16_t y, mo, d, h, mi, s, ms, us, ns;
  bool operator==(const Fields &) const = default;
};
Fields FieldsOf(const Timestamp &t) {
  Fields f{};
  t.GetFields(f.y, f.mo, f.d, f.h, f.mi, f.s, f.ms, f.us, f.ns);
  return f;
}
std::ostream &operator<<(std::ostream &out, const Fields &f) {
  return out << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s << "." << f.ms << "."
             << f.us << "." << f.ns;
}

// Readings with their values computed by Python's datetime (time_table/).
TEST(Timestamp, CalendarReadingsAgreeWithAnIndependentCalendar) {
  for (const Reading &r : kReadings) {
    SCOPED_TRACE(r.ods);
    const Fields expected{uint16_t(r.y), uint16_t(r.mo), uint16_t(r.d), uint16_t(r.h), uint16_t(r.mi),
                          uint16_t(r.s), uint16_t(r.ms), uint16_t(r.us), uint16_t(r.ns)};
    const Timestamp t(int16_t(r.y), int16_t(r.mo), int16_t(r.d), int16_t(r.h), int16_t(r.mi), int16_t(r.s),
                      int16_t(r.ms), int16_t(r.us), int16_t(r.ns));
    EXPECT_EQ(r.since1904, t.High());
    EXPECT_EQ(expected, FieldsOf(t));
    EXPECT_EQ(r.ods, Ods(t, 23));
    EXPECT_EQ(r.ticks, t.ToFileTimeTicks());
    EXPECT_NEAR(r.oleDate, t.ToOleDate(), 1e-12 * std::fmax(1.0, std::fabs(r.oleDate)));
    // Back from each form.
    const Timestamp parsed(r.ods);
    EXPECT_EQ(expected, FieldsOf(parsed));
    EXPECT_EQ(r.since1904, parsed.High());
    const Timestamp fromTicks = Timestamp::FromFileTimeTicks(r.ticks);
    // Ticks are 100 ns, as the origin value 95616288000000000 = 9561628800 s × 10^7 below shows. A
    // sub-second part of 999999950 ns or more therefore rounds to a full 10,000,000 ticks and
    // reads back one second later.
    EXPECT_EQ(r.since1904 + (r.ms * 1000000 + r.us * 1000 + r.ns >= 999999950 ? 1 : 0), fromTicks.High());
    Timestamp fromOle;
    fromOle.SetOleDate(r.oleDate);
    if (r.y >= 100 && std::fabs(r.oleDate) >= 1) {  // below one day a date reads as a time of day
      const Fields f = FieldsOf(fromOle);
      // OLE dates keep only milliseconds, so microseconds and nanoseconds are expected as zero.
      EXPECT_EQ((Fields{expected.y, expected.mo, expected.d, expected.h, expected.mi, expected.s, expected.ms, 0, 0}),
                f);
    }
  }
}

// ODS text is YYYYMMDDhhmmss followed by three digits each of milliseconds, microseconds and
// nanoseconds, 23 characters in all. Missing fields take defaults, and out-of-range fields roll
// over as the cases show.
TEST(Timestamp, OdsTextParsesAtEveryLengthWithTheRollOverRules) {
  struct Case {
    const char *text;
    const char *expected;  // the value at length 23
  };
  const Case cases[] = {
      {"19040101000000", "19040101000000000000000"},
      {"2020", "20200101000000000000000"},
      {"202003", "20200301000000000000000"},
      {"20200230", "20200301000000000000000"},           // the day rolls over
      {"20201301", "20200101000000000000000"},           // month 13 reads as January
      {"20200100", "20200101000000000000000"},           // day 0 reads as day 1
      {"2020010112", "20200101120000000000000"},
      {"202001011261", "20200101130100000000000"},       // minute 61 rolls into the hour
      {"2020010112000", "20200101120000000000000"},      // a second cut short is read from what is there
      {"202001011200005", "20200101120000500000000"},    // a lone 5 means 500 ms
      {"2020010112000005", "20200101120000050000000"},
      {"20200101120000123456", "20200101120000123456000"},
      {"20200101120000123456789", "20200101120000123456789"},
      {"20200101120000123456789999", "20200101120000123456789"},  // beyond the nanoseconds: ignored
      {"abcd0101", "00000101000000000000000"},           // no year digits: year 0, the rest goes on
      {"-123" "0101", "00000101000000000000000"},        // an invalid year: 0000-01-01 00:00:00
      {"99990101", "99990101000000000000000"},
      {"2020ab01", "20200101000000000000000"},
      {"", "00000101000000000000000"},
      {"2020-01-01", "20200101010000000000000"},         // "-0" reads 0, "1-" reads 1, "01" is the hour
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, Ods(Timestamp(c.text), 23)) << c.text;
  }
  // An invalid year and a null pointer both give −kSecondsTo1904 whole seconds, which is
  // 0000-01-01 00:00:00.
  EXPECT_EQ(-Timestamp::kSecondsTo1904, Timestamp("-123").High());
  EXPECT_EQ(-Timestamp::kSecondsTo1904, Timestamp(static_cast<const char *>(nullptr)).High());

  const Timestamp t("20000229123045123456789");
  struct Length {
    int length;
    std::string text;
  };
  const Length lengths[] = {
      {0, ""},
      {4, "2000"},
      {14, "20000229123045"},
      {17, "20000229123045123"},
      {20, "20000229123045123456"},
      {23, "20000229123045123456789"},
      {25, std::string("20000229123045123456789") + '\0' + '\0'},
  };
  // ToOdsString writes exactly length bytes, padding beyond 23 with NULs, then a NUL at
  // buffer[length] and nothing after it.
  for (const Length &l : lengths) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    t.ToOdsString(l.length, buffer);
    EXPECT_EQ(l.text, std::string(buffer, size_t(l.length))) << l.length;
    EXPECT_EQ('\0', buffer[l.length]) << l.length;
    EXPECT_EQ('x', buffer[l.length + 1]) << l.length;
    // Parsed back, each length gives the value cut to its precision.
    if (l.length >= 14 && l.length <= 23) {
      // Parsing a cut text and formatting it at the same length returns the same digits; length
      // 17, for example, keeps only the milliseconds.
      EXPECT_EQ(l.text, Ods(Timestamp(l.text.c_str()), l.length));
    }
  }
  char untouched[4] = {'x', 'x', 'x', 'x'};
  // A negative length writes nothing, not even the terminator.
  t.ToOdsString(-1, untouched);
  EXPECT_EQ('x', untouched[0]);
}

TEST(Timestamp, EdgeValuesFormatSaturateAndClamp) {
  Timestamp origin;
  origin.SetRaw(0, 0);
  EXPECT_EQ("19040101000000000000000", Ods(origin, 23));
  EXPECT_EQ("19040101000000", Ods(origin, 14));
  EXPECT_EQ(95616288000000000, origin.ToFileTimeTicks());
  EXPECT_EQ("00000101000000000000000", Ods(Timestamp(0.0, 0.0), 23));
  // 0.9999999996 s shows 999.999.999 and does not advance the second.
  const Timestamp nearly(int64_t(0), 0.9999999996);
  EXPECT_EQ((Fields{1904, 1, 1, 0, 0, 0, 999, 999, 999}), FieldsOf(nearly));
  // A quarter second before the origin.
  Timestamp quarter;
  // 3 << 62 is 0.75 of 2^64, so High −1 plus 0.75 s reads as 1903-12-31 23:59:59.750.
  quarter.SetRaw(-1, uint64_t(3) << 62);
  EXPECT_EQ((Fields{1903, 12, 31, 23, 59, 59, 750, 0, 0}), FieldsOf(quarter));
  // Years past 9999 (also past 32767) format as 9999, negative years as 0000.
  const int64_t yearSeconds = 31556952;  // a mean Gregorian year
  // Each count is years after 1904 times the mean year: about 10005, past 32767, and far beyond
  // both.
  for (int64_t years : {10000 - 1904 + 5, 40000 - 1904, 1000000}) {
    Timestamp late;
    late.SetRaw(years * yearSeconds, 0);
    EXPECT_EQ("9999", Ods(late, 4)) << years;
  }
  Timestamp early;
  early.SetRaw(-(1904 + 50) * yearSeconds, 0);
  EXPECT_EQ("0000", Ods(early, 4));
  // The extremes of the type format without overflow.
  Timestamp extreme;
  extreme.SetRaw(INT64_MAX, ~uint64_t(0));
  EXPECT_EQ(23u, Ods(extreme, 23).size());
  extreme.SetRaw(INT64_MIN, 0);
  EXPECT_EQ("0000", Ods(extreme, 4));
  // Negative years: the leap rule with truncation, year -4 leap.
  const Timestamp feb29(-4, 2, 29, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ((Fields{uint16_t(-4), 2, 29, 0, 0, 0, 0, 0, 0}), FieldsOf(feb29));
  // SecondsFromFields counts from 0000-01-01. The years −4 to −1 span 1461 days with −4 leap, and
  // Feb 29 lies 59 days into the year.
  EXPECT_EQ(-(4 * 365 + 1) * 86400 + (31 + 28) * 86400, Timestamp::SecondsFromFields(-4, 2, 29, 0, 0, 0));
  // Minus one second from −400-01-01 borrows through day, month and year to −401-12-31 23:59:59.
  EXPECT_EQ((Fields{uint16_t(-401), 12, 31, 23, 59, 59, 0, 0, 0}),
            FieldsOf(Timestamp(int16_t(-400), 1, 1, 0, 0, -1, 0, 0, 0)));
}

TEST(Timestamp, DurationsAndDayCountsPastTheThirtyTwoBitSecondsRange) {
  // Year and month 0: a duration of 30000 days (beyond 24855 days the
  // seconds no longer fit 32 bits).
  Timestamp duration;
  // With year and month 0 the day is added to 0000-01-01 as a plain count, and hours, minutes and
  // seconds past their ranges add in full. The double 70.25 s puts 0.25 into the fraction.
  duration.SetFieldsAndSeconds(0, 0, 30000, 25, 61, 70, 0.25);
  EXPECT_EQ(-Timestamp::kSecondsTo1904 + 30000LL * 86400 + 25 * 3600 + 61 * 60 + 70, duration.High());
  EXPECT_EQ(uint64_t(1) << 62, duration.FractionBits());
  Timestamp dated;
  dated.SetFieldsAndSeconds(2000, 1, 1, 0, 0, 0, 1.5);
  // From 1904 to 2000 is 96 years with 24 leap days: 35064 days, or 3029529600 s. The 1.5 s adds
  // one to High and half to the fraction.
  EXPECT_EQ(3029529601, dated.High());
  EXPECT_EQ(uint64_t(1) << 63, dated.FractionBits());
  // Days far beyond the month roll over.
  EXPECT_EQ(Timestamp(2000, 1, 1, 0, 0, 0, 0, 0, 0).High() + 30000LL * 86400,
            Timestamp(2000, 1, 30001, 0, 0, 0, 0, 0, 0).High());
  // Hours beyond 23 roll over the same way: 32000 h adds 32000 × 3600 s.
  EXPECT_EQ(Timestamp(2000, 1, 1, 0, 0, 0, 0, 0, 0).High() + 32000LL * 3600,
            Timestamp(2000, 1, 1, 32000, 0, 0, 0, 0, 0).High());
}

TEST(Timestamp, SecondsSettersKeepTheOtherHalf) {
  Timestamp t;
  // SetSecondsPlus adds its second argument to seconds counted from year 0: 60084288010.75 + 5 −
  // 60084288000 gives High 15 and 0.75.
  t.SetSecondsPlus(60084288010.75, 5);
  EXPECT_EQ(15, t.High());
  EXPECT_EQ(uint64_t(3) << 62, t.FractionBits());
  t.SetSecondsPlus(-0.25, Timestamp::kSecondsTo1904);  // a negative fraction borrows a second
  EXPECT_EQ(-1, t.High());
  EXPECT_EQ(uint64_t(3) << 62, t.FractionBits());
  // SetSeconds replaces only the whole seconds, so the earlier 0.75 fraction survives.
  t.SetSeconds(60084288100.0);
  EXPECT_EQ(100, t.High());
  EXPECT_EQ(uint64_t(3) << 62, t.FractionBits());
  t.SetFraction(0.5);
  EXPECT_EQ(100, t.High());
  EXPECT_EQ(uint64_t(1) << 63, t.FractionBits());
  EXPECT_EQ(60084288100.0, t.WholeSeconds());
  EXPECT_EQ(60084288100.5, t.TotalSeconds());
  // SecondsSince subtracts its argument from TotalSeconds: 60084288100.5 − 60084288000 = 100.5.
  EXPECT_EQ(100.5, t.SecondsSince(Timestamp::kSecondsTo1904));
  EXPECT_EQ(Timestamp(60084288100.5), t);
  Timestamp bits;
  bits.SetRaw(0, ~uint64_t(0));
  // Increment adds one unit of 2^-64 and carries out of an all-ones fraction into High.
  bits.Increment();
  EXPECT_EQ(1, bits.High());
  EXPECT_EQ(0u, bits.FractionBits());
  // Negating (1, 0) gives (−1, 0). Complement then flips every bit of both halves: ~(−1) = 0 and
  // ~0 = all ones.
  bits.Negate();
  EXPECT_EQ(-1, bits.High());
  bits.Complement();
  EXPECT_EQ(0, bits.High());
  EXPECT_EQ(~uint64_t(0), bits.FractionBits());
}

// OLE dates count days from 1899-12-30 with the time as the fraction. For negative dates the
// fraction is still the time of day, so −1.25 is 1899-12-29 06:00. Values under one day land on
// 0000-01-01.
TEST(Timestamp, AutomationDatesWithTheirOwnConventions) {
  EXPECT_EQ(0.5, Timestamp(1899, 12, 30, 12, 0, 0, 0, 0, 0).ToOleDate());
  EXPECT_EQ(0.5, Timestamp(0, 1, 1, 12, 0, 0, 0, 0, 0).ToOleDate());  // a time of day without a date
  Timestamp t;
  t.SetOleDate(0.5);
  EXPECT_EQ((Fields{0, 1, 1, 12, 0, 0, 0, 0, 0}), FieldsOf(t));
  // −0.25 reads as 06:00, because a bare time of day ignores the sign.
  t.SetOleDate(-0.25);
  EXPECT_EQ((Fields{0, 1, 1, 6, 0, 0, 0, 0, 0}), FieldsOf(t));
  struct Case {
    double date;
    Fields expected;
  };
  // Seconds resolve to milliseconds: 59.999 s keeps 999 ms, and 0.0004 s drops to 0.
  const Case cases[] = {
      {36526.5, {2000, 1, 1, 12, 0, 0, 0, 0, 0}},
      {36526.0 + 1.5 / 86400, {2000, 1, 1, 0, 0, 1, 500, 0, 0}},
      {36526.0 + 59.999 / 86400, {2000, 1, 1, 0, 0, 59, 999, 0, 0}},
      {36526.0 + 0.0004 / 86400, {2000, 1, 1, 0, 0, 0, 0, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0, 0, 0}},
      {-1.0 - 0.25 / 86400, {1899, 12, 29, 0, 0, 0, 250, 0, 0}},  // crosses the day with the half-second shift
      {-1.0 - 1.75 / 86400, {1899, 12, 29, 0, 0, 1, 750, 0, 0}},
      {-2.0 - 86399.9 / 86400, {1899, 12, 28, 23, 59, 59, 900, 0, 0}},
      {-657433.5, {100, 1, 2, 12, 0, 0, 0, 0, 0}},
      {2958465.0 + 86399.0 / 86400, {9999, 12, 31, 23, 59, 59, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Timestamp v;
    v.SetOleDate(c.date);
    EXPECT_EQ(c.expected, FieldsOf(v)) << c.date;
  }
  // A date the platform rejects leaves the value as it was.
  Timestamp kept(2000, 1, 1, 0, 0, 0, 0, 0, 0);
  // 3e6 lies past 2958465, the day of the table's 9999-12-31 case.
  kept.SetOleDate(3e6);
  EXPECT_EQ(Timestamp(2000, 1, 1, 0, 0, 0, 0, 0, 0), kept);
}

TEST(Timestamp, RecordsAndTicksConvertBothWays) {
  oslayer::datetime::SystemTime st;
  st.wYear = 2024;
  st.wMonth = 2;
  st.wDay = 29;
  st.wHour = 23;
  st.wMinute = 59;
  st.wSecond = 58;
  st.wMilliseconds = 765;
  st.wDayOfWeek = 4;
  const Timestamp fromRecord(st);
  oslayer::datetime::SystemTime back;
  back.wDayOfWeek = 9;
  // ToSystemTime writes 0 into wDayOfWeek rather than a weekday. The memcmp, run after wDayOfWeek
  // is set back to 4, shows every other byte matches the record.
  fromRecord.ToSystemTime(back);
  EXPECT_EQ(0, back.wDayOfWeek);
  back.wDayOfWeek = 4;
  EXPECT_EQ(0, std::memcmp(&st, &back, sizeof st));
  std::tm fields{};
  // tm_year counts from 1900 and tm_mon from 0, giving 124 and 1. tm carries no milliseconds, so
  // the round trip yields 23:59:58.000.
  fromRecord.ToTm(fields);
  EXPECT_EQ(124, fields.tm_year);
  EXPECT_EQ(1, fields.tm_mon);
  EXPECT_EQ(29, fields.tm_mday);
  EXPECT_EQ(0, fields.tm_isdst);
  EXPECT_EQ(Timestamp(2024, 2, 29, 23, 59, 58, 0, 0, 0), Timestamp(fields));
  // Ticks: negative ticks (before 1601) borrow correctly, and the exact
  // integer arithmetic keeps every tick of a far date.
  struct Case {
    int64_t ticks;
    int64_t high;
  };
  // Tick 0 is the 1601 origin, kFileTimeTo1904 seconds before 1904, and tick −1 floors to one
  // second earlier. In the last case, 2650467743999999999 ticks is 265046774399.9999999 s; minus
  // 9561628800 that gives High 255485145599, with the remainder kept.
  const Case cases[] = {{0, -Timestamp::kFileTimeTo1904},
                        {-1, -Timestamp::kFileTimeTo1904 - 1},
                        {95616288000000001, 0},
                        {2650467743999999999, 255485145599}};
  for (const Case &c : cases) {
    const Timestamp t = Timestamp::FromFileTimeTicks(c.ticks);
    EXPECT_EQ(c.high, t.High()) << c.ticks;
    EXPECT_EQ(c.ticks, t.ToFileTimeTicks()) << c.ticks;
    int64_t out = 0;
    // The pointer overload writes the same tick count into out.
    t.ToFileTimeTicks(&out);
    EXPECT_EQ(c.ticks, out);
  }
}

// Sets the zone for one test and puts the old one back.
class ZoneScope {
 public:
  // The old TZ is copied into a string before setenv can replace it. tzset makes the C library
  // pick up the new zone.
  explicit ZoneScope(const char *zone) {
    const char *old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts the saved TZ back, or removes TZ if none was set, and calls tzset so that later
  // conversions see the change.
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// timeT is the instant that the wall fields name in the zone. standardTimeT is what ToTimeT
// returns for those fields. utcTicks is what ToUtcFileTime returns.
struct LocalReading {
  int y, mo, d, h, mi, s;
  int64_t timeT;
  int64_t standardTimeT;
  int64_t utcTicks;
};
const LocalReading kLocalReadings[] = {LOCAL_TIME_CASES};

TEST(Timestamp, LocalTimeFormsUnderAZoneWithDaylightSaving) {
  ZoneScope zone("Europe/Berlin");
  for (const LocalReading &r : kLocalReadings) {
    SCOPED_TRACE(r.timeT);
    const Timestamp wall(int16_t(r.y), int16_t(r.mo), int16_t(r.d), int16_t(r.h), int16_t(r.mi), int16_t(r.s), 0, 0,
                         0);
    const time_t t = time_t(r.timeT);
    // Timestamp(time_t) yields local wall-clock fields under the current TZ.
    EXPECT_EQ(wall, Timestamp(t));
    EXPECT_EQ(r.standardTimeT, int64_t(wall.ToTimeT()));  // read as standard time: tm_isdst is 0
    EXPECT_EQ(r.utcTicks, wall.ToUtcFileTime());
  }
}

TEST(Timestamp, LocalTimeFormsUnderUtc) {
  ZoneScope zone("UTC");
  const time_t epoch = 0;
  // Under UTC the Unix epoch lies 2082844800 s after 1904: 66 years with 17 leap days.
  EXPECT_EQ(2082844800, Timestamp(epoch).High());
  EXPECT_EQ(0, int64_t(Timestamp(1970, 1, 1, 0, 0, 0, 0, 0, 0).ToTimeT()));
  // 4102444800 is beyond the signed 32-bit range of seconds.
  const time_t late = 4102444800;  // 2100-01-01
  EXPECT_EQ((Fields{2100, 1, 1, 0, 0, 0, 0, 0, 0}), FieldsOf(Timestamp(late)));
  const Timestamp t(2021, 7, 15, 12, 0, 0, 0, 0, 0);
  // Under UTC the local and UTC tick counts coincide.
  EXPECT_EQ(t.ToFileTimeTicks(), t.ToUtcFileTime());
  // A time the C library cannot convert leaves the minimum.
  const time_t huge = std::numeric_limits<time_t>::max();
  EXPECT_EQ(Timestamp(), Timestamp(huge));
}

}  // namespace
