/*
 * Checks how Timestamp stores a time as a signed whole-second count (High) and an unsigned 64-bit
 * binary fraction (FractionBits), and how it orders them. The seconds-and-fraction constructor
 * counts from the table's first row, so 60084288000 seconds gives High 0. The int64 constructor
 * takes High as given.
 */
#include "plugins/Zelt5/plugin/Zelt5Timestamp.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Zelt5::Timestamp;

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
    // Each row is checked on both halves, and the inputs are streamed so a failing row names
    // itself.
    Timestamp t(c.seconds, c.fraction);
    EXPECT_EQ(c.hi, t.High()) << c.seconds << " + " << c.fraction;
    EXPECT_EQ(c.lo, t.FractionBits()) << c.seconds << " + " << c.fraction;
  }
  // A default Timestamp has High INT64_MIN, which is below every constructed time, including
  // Timestamp(0.0, 0.0) with High -60084288000 at the end of the next test.
  Timestamp unset;
  EXPECT_EQ(INT64_MIN, unset.High());
  EXPECT_EQ(0u, unset.FractionBits());
  Timestamp since1904(int64_t(86400), 0.5);
  EXPECT_EQ(86400, since1904.High());
  EXPECT_EQ(0x8000000000000000ull, since1904.FractionBits());
}

// a has the largest fraction but still sorts first because -1 < 0 is decided on High before
// FractionBits is looked at.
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

}  // namespace
