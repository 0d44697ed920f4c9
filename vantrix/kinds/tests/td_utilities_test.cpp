// Texts of descriptors and values; seconds as 128-bit time stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "vantrix/descriptor/TDUtilities.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"

namespace {

// words[0] is the least significant word. Words 0–1 hold 64 fraction bits and words 2–3 hold a
// signed integer part. For example, 1.5 gives 1 in w2 and 0.5 = 0x80000000 in w1. −1 is all ones
// in the integer words. 2^63 already exceeds the largest positive integer part and saturates like
// +infinity, and −2^70 clamps like −infinity.
TEST(TimeStamp, SecondsAsFixedPointWithSixtyFourFractionBits) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double d;
    uint32_t w0, w1, w2, w3;
  } const cases[] = {
      {0.0, 0, 0, 0, 0},
      {1.5, 0, 0x80000000u, 1, 0},
      {-1.0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {4294967296.0, 0, 0, 0, 1},
      {std::ldexp(1.0, -64), 1, 0, 0, 0},
      {std::ldexp(1.0, -65), 0, 0, 0, 0},  // below one unit: truncated
      {kInf, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu},
      {-kInf, 0, 0, 0, 0x80000000u},
      {std::ldexp(1.0, 63), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu},  // saturates like infinity
      {-std::ldexp(1.0, 70), 0, 0, 0, 0x80000000u},
      {std::ldexp(1.0, 62), 0, 0, 0, 0x40000000u},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.d);
    VXTimeStamp128 t;
    // SCOPED_TRACE labels any failure with the input value.
    Float64ToTimeStamp(c.d, &t);
    EXPECT_EQ(t.words[0], c.w0);
    EXPECT_EQ(t.words[1], c.w1);
    EXPECT_EQ(t.words[2], c.w2);
    EXPECT_EQ(t.words[3], c.w3);
  }
}

// `e16` is a UInt16 carrying an enum and `c64u` is a Complex128 carrying a unit, so they test the
// texts for those decorated kinds; `TDR(..., 1)` wraps the checked-in implementations.
TEST(TDTexts, KindNamesAndValues) {
  TDImpPtr e16(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(), TDEnumImpPtr(new TDEnumImp)));
  TDUnitsImpPtr u(new TDUnitsImp);
  EXPECT_EQ(u->SetUnit(kUnitMeters, 1), mgNoErr);
  TDImpPtr c64u(new TDComplex128Imp(TDNameImpPtr(), TDTypedefImpPtr(), u));
  struct Case {
    TDR td;
    char const *text;
  } const cases[] = {
      {TDR(), "null"},          {GetVoidTD(), "void"},          {GetiB(), "i8"},
      {GetuQ(), "u64"},         {GetfX(), "f80"},               {GetcS(), "complex32"},
      {GetcX(), "?"},           {TDR(e16->CheckIn(), 1), "enum16"}, {TDR(c64u->CheckIn(), 1), "complex64Units"},
      {GetBoolTD(), "bool"},
  };
  for (auto const &c : cases) EXPECT_EQ(ToString(c.td), c.text);

  int8_t i8 = -5;
  uint8_t u8 = 200, yes = 1;
  double d = 2.5;
  // ValueToString answers "?" for a complex value and "NULL" for a null descriptor, whereas
  // ToString gives "null" for a null descriptor.
  EXPECT_EQ(ValueToString(GetiB(), &i8), "-5");
  EXPECT_EQ(ValueToString(GetuB(), &u8), "200");
  EXPECT_EQ(ValueToString(GetfD(), &d), "2.5");
  EXPECT_EQ(ValueToString(GetBoolTD(), &yes), "1");
  EXPECT_EQ(ValueToString(GetcD(), &d), "?");
  EXPECT_EQ(ValueToString(TDR(), &d), "NULL");
}

}  // namespace
