// Representation, double conversion, queries, comparison, conversion with
// quantization and overflow, and the type chosen for a range and delta.
#include <cmath>
#include <cstring>
#include <limits>

#include "vantrix/fxp/tests/FxpTestSupport.h"

namespace fxptest {
namespace {

using vantrix::FXPMeta;

// Fixed seed so every generated case repeats from run to run; each test adds its own offset (kSeed
// + 1 up to kSeed + 6) so the tests draw separate streams.
constexpr uint64_t kSeed = 0x5eed0f1e7ULL;

// Returns the exact rational value of a finite double. frexp splits d into m·2^e with |m| in [0.5,
// 1), and m·2^53 is an integer even for subnormals, so the product is exact. Example: 0.75 gives m
// = 0.75 and e = 0, so mi = 3·2^51 and the result is 3·2^51·2^-53 = 3/4. The only caller skips
// zero first.
cpp_rational exactDouble(double d) {
  int e = 0;
  double m = std::frexp(d, &e);
  int64_t mi = int64_t(std::ldexp(m, 53));
  return cpp_rational(cpp_int(mi)) * pow2(int64_t(e) - 53);
}

// The raw bytes show a 17-byte object with no padding. wl is at offset 0, iwl is at offset 4, a
// byte at offset 8 is 0 for this unsigned value, and the 64-bit word starts at the unaligned
// offset 9.
TEST(FxpLayout, FieldsArePackedInOrder) {
  FXP v(uint64_t(0x1122334455667788ULL), 40, -3, false);
  unsigned char raw[sizeof(FXP)];
  std::memcpy(raw, &v, sizeof raw);
  int32_t wl, iwl;
  uint64_t bits;
  std::memcpy(&wl, raw, 4);
  std::memcpy(&iwl, raw + 4, 4);
  std::memcpy(&bits, raw + 9, 8);
  EXPECT_EQ(sizeof(FXP), 17u);
  EXPECT_EQ(wl, 40);
  EXPECT_EQ(iwl, -3);
  EXPECT_EQ(raw[8], 0);
  EXPECT_EQ(bits, 0x1122334455667788ULL);
}

// The default value and the integer constructors give a 64-bit integer format (lsb = iwl - wl =
// 0). Only int64_t yields a signed value. The address comparison shows that FXPZero_ hands out one
// shared object.
TEST(FxpConstruct, SimpleConstructorsAndSharedConstants) {
  EXPECT_TRUE(SameFields(FXP(), 64, 64, true, 0));
  EXPECT_TRUE(SameFields(FXP(int64_t(-5)), 64, 64, true, uint64_t(-5)));
  EXPECT_TRUE(SameFields(FXP(uint64_t(7)), 64, 64, false, 7));
  EXPECT_TRUE(SameFields(FXP(int64_t(-3), 4, 2), 4, 2, true, uint64_t(-3)));
  EXPECT_TRUE(SameFields(vantrix::FXPZero_(), 1, 1, false, 0));
  EXPECT_TRUE(SameFields(vantrix::FXPOne_(), 1, 1, false, 1));
  EXPECT_EQ(&vantrix::FXPZero_(), &vantrix::FXPZero_());
  EXPECT_EQ(vantrix::FXPMetaMaxIWL(), 32767);
  EXPECT_EQ(vantrix::FXPMetaMinIWL(), -32768);
  EXPECT_EQ(vantrix::FXPInvalidPartLength(), -32768);
}

// Each double becomes its shortest exact encoding. For example, 0.75 = 3·2^-2 is stored as 3 with
// wl 2 and iwl 0, because the lowest bit sits at iwl - wl = -2. Negative values take one more bit
// for the sign: -0.75 is stored as -3 in 3 bits. Infinities become the largest or smallest value
// with iwl 32767. NaN becomes an unsigned zero, while ±0.0 becomes a signed one.
TEST(FxpConstruct, FromDoubleTable) {
  struct Case {
    double d;
    int wl, iwl;
    bool s;
    uint64_t bits;
  } cases[] = {
      {0.0, 1, 1, true, 0},
      {-0.0, 1, 1, true, 0},
      {std::nan(""), 1, 1, false, 0},
      {1.0, 1, 1, false, 1},
      {0.75, 2, 0, false, 3},
      {-1.0, 1, 1, true, uint64_t(-1)},
      {-3.0, 3, 3, true, uint64_t(-3)},
      {-0.75, 3, 1, true, uint64_t(-3)},
      {0.1, 52, -3, false, 0xCCCCCCCCCCCCDULL},
      {HUGE_VAL, 64, 32767, false, ~uint64_t(0)},
      {-HUGE_VAL, 64, 32767, true, uint64_t(1) << 63},
      // Subnormals keep their exact value (the leading one is found first).
      {std::ldexp(1.0, -1074), 1, -1073, false, 1},
      {std::ldexp(3.0, -1074), 2, -1072, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_TRUE(SameFields(FXP(c.d), c.wl, c.iwl, c.s, c.bits));
  }
  // The infinities come back as infinities because a value scaled by 2^32767 exceeds the double
  // range.
  EXPECT_EQ(FXP(HUGE_VAL).to_float64(), HUGE_VAL);
  EXPECT_EQ(FXP(-HUGE_VAL).to_float64(), -HUGE_VAL);
  // == compares values, not fields, so the signed zero from 0.0 equals the unsigned shared zero.
  EXPECT_EQ(FXP(0.0), vantrix::FXPZero_());
  EXPECT_EQ(FXP(std::nan("")), vantrix::FXPZero_());
}

TEST(FxpConstruct, FromDoubleIsExactAndRoundTrips) {
  std::mt19937_64 rng(kSeed);
  // Three kinds of input. Case 0 replaces the exponent field with a value from 1 to 2046, giving a
  // finite normal double with a random sign and mantissa. Case 1 keeps only the sign and mantissa,
  // giving a subnormal or zero. Case 2 divides a shifted integer by a power of two, giving an
  // exactly representable dyadic value.
  for (int i = 0; i < 3000; ++i) {
    double d;
    switch (i % 3) {
      case 0: d = std::bit_cast<double>((rng() & ~(uint64_t(0x7FF) << 52)) | (uint64_t(rng() % 2046 + 1) << 52)); break;
      case 1: d = std::bit_cast<double>(rng() & 0x800FFFFFFFFFFFFFULL); break;  // subnormal
      default: d = double(int64_t(rng()) >> (rng() % 60)) / double(uint64_t(1) << (rng() % 40)); break;
    }
    // Zero is skipped because its encoding has no set low bit to check.
    if (d == 0) continue;
    FXP v(d);
    SCOPED_TRACE(describe(v));
    EXPECT_EQ(exact(v), exactDouble(d));
    // At most 53 significant bits, plus one sign bit for negatives. ASSERT stops the loop at the
    // first oversize result, so a bad wl is not reported 3000 times.
    ASSERT_LE(v.wl(), d < 0 ? 54 : 53);
    EXPECT_EQ(v.bits() & 1, 1u);  // no trailing zeros
    EXPECT_EQ(v.isSigned(), d < 0);
    EXPECT_EQ(v.to_float64(), d);
  }
}

TEST(FxpQueries, NormalizeTableAndRandomValues) {
  // normalize drops trailing zero bits and surplus high bits, and turns a non-negative value
  // unsigned. 12 = 3·2^2 gives bits 3, wl 2, iwl 4. The value -128·2^-8 = -0.5 gives -1 in one
  // signed bit with lsb -1, so iwl is 0. Any zero becomes 1,1 unsigned, whatever its position.
  EXPECT_TRUE(SameFields(FXP(uint64_t(12), 64, 64, true).normalize(), 2, 4, false, 3));
  EXPECT_TRUE(SameFields(FXP(int64_t(-128), 8, 0).normalize(), 1, 0, true, uint64_t(-1)));
  EXPECT_TRUE(SameFields(FXP(int64_t(0), 4, -8).normalize(), 1, 1, false, 0));
  std::mt19937_64 rng(kSeed + 1);
  for (int i = 0; i < 3000; ++i) {
    FXP v = randomValue(rng);
    FXP n = v.normalize();
    SCOPED_TRACE(describe(v) + " -> " + describe(n));
    ASSERT_EQ(exact(n), exact(v));
    // A zero has no odd stored integer, so only its value is checked.
    if (v.bits() == 0) continue;
    cpp_int m = storedInt(n);
    EXPECT_TRUE(m & 1);
    EXPECT_EQ(n.isSigned(), m < 0);
    // Word length equals the significant bits (plus the sign bit).
    int need = m > 0 ? int(boost::multiprecision::msb(m)) + 1
                     : (m == -1 ? 1 : int(boost::multiprecision::msb(cpp_int(-m - 1))) + 2);
    // need counts the bits of m in two's complement. A positive m needs msb+1 bits, and -1 needs
    // one sign bit. Another negative m needs msb(-m-1)+2 bits; for example, m = -3 gives msb(2) +
    // 2 = 3 bits (101).
    EXPECT_EQ(n.wl(), need);
  }
}

// A word length below one is reported and carried on as one bit at the
// least significant position; normalize and fracValue go through that step
// too, and a value whose bit 0 is clear becomes zero there, without a shift
// by the 64 trailing zeros of zero.
TEST(FxpQueries, NormalizeOfAnInvalidWordLength) {
  ReportRecorder rec;
  // wl 0 with iwl 0 puts the lsb at position 0. Once reduced to one bit, even (2) keeps its clear
  // bit 0 and odd (3) keeps 1. Both are integers, so their fractional parts are 0.
  const FXP even(uint64_t(2), 0, 0, false), odd(uint64_t(3), 0, 0, false);
  EXPECT_FALSE(rec.messages().empty());  // reported, then carried on
  EXPECT_TRUE(SameFields(even.normalize(), 1, 1, false, 0));
  EXPECT_TRUE(SameFields(odd.normalize(), 1, 1, false, 1));
  EXPECT_EQ(exact(even.fracValue()), 0);
  EXPECT_EQ(exact(odd.fracValue()), 0);
}

TEST(FxpQueries, BitOfEveryPositionMatchesTwosComplement) {
  // Positions above the word read the sign extension: -3 gives 1 at position 5. Unsigned 15 gives
  // 0 there even though its top stored bit is set.
  EXPECT_TRUE(FXP(int64_t(-3), 4, 2).bit(5));
  EXPECT_FALSE(FXP(int64_t(3), 4, 2).bit(5));
  EXPECT_FALSE(FXP(uint64_t(15), 4, 2, false).bit(5));
  std::mt19937_64 rng(kSeed + 2);
  for (int i = 0; i < 300; ++i) {
    FXP v = randomValue(rng);
    cpp_rational x = exact(v);
    // Scans three positions past each end of the word, so the zero fill below the lsb and the sign
    // fill above the msb are both checked.
    for (int p = v.minBitPos() - 3; p <= v.maxBitPos() + 3; ++p) {
      // floor(x/2^p) taken mod 2 with a non-negative remainder is the two's-complement bit at
      // weight 2^p. For x = -0.75 and p = 5, floor(-0.75/32) = -1, which is odd, so the bit is 1.
      cpp_int f = floorQ(x / pow2(p));
      bool want = ((f % 2) + 2) % 2 == 1;
      ASSERT_EQ(v.bit(p), want) << describe(v) << " p=" << p;
    }
  }
}

TEST(FxpQueries, RangeDeltaScaleAndDigits) {
  // With wl 16 and iwl 4 the lsb is at 4 - 16 = -12, so delta is 2^-12 and scale is its inverse,
  // 4096.
  FXP t(int64_t(0), 16, 4);
  EXPECT_EQ(exact(t.deltaValue()), pow2(-12));
  EXPECT_EQ(exact(t.scaleValue()), pow2(12));
  EXPECT_EQ(t.deltaF64(), std::ldexp(1.0, -12));
  EXPECT_EQ(t.scaleF64(), 4096.0);
  FXPMeta s8(8, 8, true), u8(8, 8, false);
  // Argument 1 gives the reachable end of the range (127, -128). Argument 0 gives the point one
  // delta beyond it (128, -129), and for unsigned bytes -1 below 0.
  EXPECT_EQ(s8.rangeMaxF64(0), 128.0);
  EXPECT_EQ(s8.rangeMaxF64(1), 127.0);
  EXPECT_EQ(s8.rangeMinF64(1), -128.0);
  EXPECT_EQ(s8.rangeMinF64(0), -129.0);
  EXPECT_EQ(u8.rangeMinF64(0), -1.0);
  EXPECT_EQ(u8.rangeMinF64(1), 0.0);
  // Signed 8 bits with iwl 4 store -128..127 in steps of 1/16, so the range runs from -8 to
  // 127/16.
  EXPECT_EQ(exact(FXP(int64_t(0), 8, 4).maxValue()), cpp_rational(127, 16));
  EXPECT_EQ(exact(FXP(int64_t(0), 8, 4).minValue()), cpp_rational(-8));
  // 64 fraction bits: the maximum is (2^64 - 1)/2^64, which cannot be held in a double, hence the
  // exact rational.
  EXPECT_EQ(exact(FXP(uint64_t(0), 64, 0, false).maxValue()), cpp_rational(pow2i(64) - 1, pow2i(64)));

  struct Digits {
    int wl, iwl;
    bool s;
    int want;
  } digits[] = {{8, 8, false, 3}, {16, 8, true, 11}, {8, -4, false, 11}, {1, 1, false, 1},
                {64, 64, true, 20}, {8, 0, false, 8}, {4, -2000, false, 2147483647}};
  // For example, {8,-4} has a maximum of 255/4096 = 0.062255859375, whose significant digits
  // number 11. {8,0} has 255/256 = 0.99609375, giving 8 digits. An iwl of -2000 yields INT32_MAX.
  for (const Digits& d : digits)
    EXPECT_EQ(FXP(uint64_t(0), d.wl, d.iwl, d.s).maxSignificantDecimalDigits(), d.want)
        << d.wl << "," << d.iwl;
}

TEST(FxpQueries, BitHelpers) {
  // smax and smin give ±2^(n-1) limits for n up to 64. Past 64, smax gives all ones (-1), smin
  // gives 0, and umax stays at all ones.
  EXPECT_EQ(FXP::smax(64), INT64_MAX);
  EXPECT_EQ(FXP::smin(64), INT64_MIN);
  EXPECT_EQ(FXP::smax(8), 127);
  EXPECT_EQ(FXP::smin(8), -128);
  EXPECT_EQ(FXP::smax(70), -1);  // all ones
  EXPECT_EQ(FXP::smin(70), 0);
  EXPECT_EQ(FXP::umax(64), ~uint64_t(0));
  EXPECT_EQ(FXP::umax(70), ~uint64_t(0));
  EXPECT_EQ(FXP::umax(5), 31u);
  // asr keeps the sign for signed input even for shifts of 64 or more (-8 becomes -1). Unsigned
  // input shifts in zeros, so 8 shifted by 64 is 0 and all ones shifted by 63 is 1.
  EXPECT_EQ(FXP::asr(int64_t(-8), 100), -1);
  EXPECT_EQ(FXP::asr(int64_t(-8), 2), -2);
  EXPECT_EQ(FXP::asr(uint64_t(8), 64), 0u);
  EXPECT_EQ(FXP::asr(~uint64_t(0), 63), 1u);
  // nlz and ntz of zero report 64 rather than leaving the count undefined.
  EXPECT_EQ(vantrix::nlz(0), 64);
  EXPECT_EQ(vantrix::ntz(0), 64);
  EXPECT_EQ(vantrix::nlz(1), 63);
  EXPECT_EQ(vantrix::ntz(uint64_t(1) << 63), 63);
}

TEST(FxpInvariant, ReportsOnlyWhileACallbackIsInstalled) {
  {
    ReportRecorder rec;
    // wl 0 fails both the lower-bound check and the range check, so two reports arrive in that
    // order. The field is still kept as given.
    FXP zero(uint64_t(0), 0, 4, false);
    EXPECT_EQ(rec.expressions(),
              (std::vector<std::string>{"m_wl >= 1", "!(m_wl <= 0 || kMaxWordLength < m_wl)"}));
    EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Wordlenth out of range",
                                                        "Wordlength out of range"}));
    EXPECT_EQ(zero.wl(), 0);  // stored unchanged
    rec.clear();
    FXP wide(uint64_t(1), 65, 4, false);
    EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Wordlength out of range"}));
    rec.clear();
    // 16 exceeds the 4-bit unsigned maximum of 15, and -9 is below the signed minimum of -8. Each
    // is caught by its own check.
    FXP big(uint64_t(16), 4, 4, false);
    FXP small(int64_t(-9), 4, 4);
    EXPECT_EQ(rec.expressions(),
              (std::vector<std::string>{
                  "maxValueBits() >= m_bits.u",
                  "!(m_bits.s < sBits(minValueBits()) || sBits(maxValueBits()) < m_bits.s)"}));
    rec.clear();
    // A valid value and its copy raise nothing, so copying does not repeat the construction checks
    // with a fault.
    FXP fine(int64_t(-8), 4, 4);
    FXP copy = fine;
    EXPECT_EQ(copy, fine);
    EXPECT_TRUE(rec.reports().empty());
  }
  // Once the recorder has left scope, an invalid construction adds nothing to the static report
  // list.
  ReportRecorder::reports().clear();
  FXP unchecked(uint64_t(99), 0, 0, false);
  EXPECT_TRUE(ReportRecorder::reports().empty());
}

// ---------------------------------------------------------------------------
// Comparison

TEST(FxpCompare, Table) {
  struct Case {
    FXP a, b;
    int want;
  } cases[] = {
      {FXP(uint64_t(0), 1, 1, false), FXP(int64_t(0), 64, 64), 0},
      {FXP(uint64_t(0), 1, 1, false), FXP(int64_t(0), 4, -8), 0},
      {FXP(uint64_t(1), 1, 4, false), FXP(int64_t(8), 64, 64), 0},
      {FXP(int64_t(-128), 8, 0), FXP(uint64_t(1), 1, -10, false), -1},
      {FXP(int64_t(-1), 1, -60), FXP(uint64_t(0), 1, 1, false), -1},
      {FXP(int64_t(0), 8, 8), FXP(uint64_t(0), 8, 8, false), 0},
      {FXP(uint64_t(3), 4, 4, false), FXP(uint64_t(0xC1), 8, 2, false), -1},
      {FXP(int64_t(-3), 4, 4), FXP(int64_t(-0x3F), 8, 2), -1},
      {FXP(int64_t(-1), 4, 4), FXP(int64_t(-0x3F), 8, 2), -1},
      {FXP(int64_t(-1), 4, 4), FXP(int64_t(-0x40), 8, 2), 0},
      {FXP(uint64_t(1), 1, 100, false), FXP(~uint64_t(0), 64, 64, false), 1},
      {FXP(int64_t(-1), 1, 100), FXP(int64_t(INT64_MIN), 64, 64), -1},
  };
  // Each pair is checked in both orders and through all six operators, so they must agree with
  // compare and stay antisymmetric.
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.a) + " vs " + describe(c.b));
    EXPECT_EQ(FXP::compare(c.a, c.b), c.want);
    EXPECT_EQ(FXP::compare(c.b, c.a), -c.want);
    EXPECT_EQ(c.a == c.b, c.want == 0);
    EXPECT_EQ(c.a != c.b, c.want != 0);
    EXPECT_EQ(c.a < c.b, c.want < 0);
    EXPECT_EQ(c.a <= c.b, c.want <= 0);
    EXPECT_EQ(c.a > c.b, c.want > 0);
    EXPECT_EQ(c.a >= c.b, c.want >= 0);
  }
}

TEST(FxpCompare, AgreesWithExactValuesOnGeneratedPairs) {
  std::mt19937_64 rng(kSeed + 3);
  for (int i = 0; i < 4000; ++i) {
    FXP a = randomValue(rng);
    // Half of the pairs share a grid region so that equal and near values occur.
    FXP b = (i % 2) ? randomValue(rng)
                    : FXP(a, int(rng() % 64) + 1, a.iwl() + int(rng() % 5) - 2, rng() & 1,
                          FXP::kWrap, FXP::QuantizationMode(rng() % 7 + 0));
    cpp_rational x = exact(a), y = exact(b);
    int want = x < y ? -1 : (x > y ? 1 : 0);
    ASSERT_EQ(FXP::compare(a, b), want) << describe(a) << " vs " << describe(b);
  }
}

// ---------------------------------------------------------------------------
// Conversion

struct ConvExpect {
  // The model result: the exact value after conversion, and whether the overflow flag must be
  // raised.
  cpp_rational value;
  bool overflow;
};

// Reference conversion. It scales x to units of 2^(iwl-wl), rounds with the mode, and checks the
// unit count against the integer range of the word. Wrap reduces it mod 2^wl, into the signed
// half-range when signed; every other overflow mode clamps. For example, 200 into signed 8 bits is
// out of range: wrap gives 200 - 256 = -56, saturate gives 127. The flag is set in both cases.
ConvExpect expectConvert(const cpp_rational& x, int wl, int iwl, bool s, FXP::OverflowMode o,
                         FXP::QuantizationMode q) {
  int64_t lsb = int64_t(iwl) - wl;
  cpp_int k = roundQ(x / pow2(lsb), q);
  cpp_int lo = s ? cpp_int(-pow2i(wl - 1)) : cpp_int(0);
  cpp_int hi = s ? cpp_int(pow2i(wl - 1) - 1) : cpp_int(pow2i(wl) - 1);
  if (k >= lo && k <= hi) return {cpp_rational(k) * pow2(lsb), false};
  if (o == FXP::kWrap) {
    cpp_int M = pow2i(wl);
    cpp_int m = ((k % M) + M) % M;
    if (s && m > hi) m -= M;
    return {cpp_rational(m) * pow2(lsb), true};
  }
  // Any mode other than kWrap is modelled as clamping, which covers kSaturate and
  // kShouldntOverflow.
  return {cpp_rational(k < lo ? lo : hi) * pow2(lsb), true};
}

TEST(FxpConvert, DocumentedExamples) {
  using Q = FXP;
  struct Case {
    FXP from;
    int wl, iwl;
    bool s;
    FXP::OverflowMode o;
    FXP::QuantizationMode q;
    double want;
    bool ovf;
  } cases[] = {
      {FXP(uint64_t(11), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kRoundTowardNegInf, 2, false},
      {FXP(uint64_t(11), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kRoundTowardPosInf, 3, false},
      {FXP(uint64_t(11), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kRoundToNearest, 3, false},
      {FXP(uint64_t(11), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kConvergentRound, 3, false},
      {FXP(uint64_t(10), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kRoundToNearest, 3, false},
      {FXP(uint64_t(10), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kConvergentRound, 2, false},
      {FXP(uint64_t(14), 4, 2, false), 2, 2, false, Q::kSaturate, Q::kConvergentRound, 3, true},
      {FXP(uint64_t(14), 4, 2, false), 2, 2, false, Q::kWrap, Q::kConvergentRound, 0, true},
      {FXP(int64_t(-40), 8, 4), 4, 4, true, Q::kSaturate, Q::kRoundTowardZero, -2, false},
      {FXP(int64_t(-40), 8, 4), 4, 4, true, Q::kSaturate, Q::kTruncate, -3, false},
      {FXP(int64_t(-40), 8, 4), 4, 4, true, Q::kSaturate, Q::kRoundToNearest, -2, false},
      {FXP(int64_t(-40), 8, 4), 4, 4, true, Q::kSaturate, Q::kConvergentRound, -2, false},
      {FXP(int64_t(-24), 8, 4), 4, 4, true, Q::kSaturate, Q::kRoundToNearest, -1, false},
      {FXP(int64_t(-24), 8, 4), 4, 4, true, Q::kSaturate, Q::kConvergentRound, -2, false},
      {FXP(uint64_t(200), 8, 8, false), 8, 8, true, Q::kSaturate, Q::kConvergentRound, 127, true},
      {FXP(uint64_t(200), 8, 8, false), 8, 8, true, Q::kWrap, Q::kConvergentRound, -56, true},
      {FXP(int64_t(-1), 1, 1), 8, 8, false, Q::kSaturate, Q::kConvergentRound, 0, true},
      {FXP(int64_t(-1), 1, 1), 8, 8, false, Q::kWrap, Q::kConvergentRound, 255, true},
      {FXP(uint64_t(3), 2, 0, false), 8, 10, false, Q::kSaturate, Q::kRoundTowardPosInf, 4, false},
      {FXP(uint64_t(3), 2, 0, false), 8, 10, false, Q::kSaturate, Q::kRoundTowardNegInf, 0, false},
      // Far finer source (s >= 64).
      {FXP(uint64_t(1), 1, -100, false), 8, 8, false, Q::kSaturate, Q::kRoundTowardPosInf, 1, false},
      {FXP(int64_t(-1), 1, -100), 8, 8, true, Q::kSaturate, Q::kRoundTowardPosInf, 0, false},
      {FXP(int64_t(-1), 1, -100), 8, 8, true, Q::kSaturate, Q::kRoundTowardNegInf, -1, false},
      // Exactly half a unit.
      {FXP(uint64_t(1), 1, 0, false), 4, 4, false, Q::kSaturate, Q::kConvergentRound, 0, false},
      {FXP(uint64_t(1), 1, 0, false), 4, 4, false, Q::kSaturate, Q::kRoundToNearest, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.from) + " -> " + std::to_string(c.wl) + "," + std::to_string(c.iwl));
    // The flag starts opposite to the expected result, so the constructor must write it either
    // way.
    bool ovf = !c.ovf;
    FXP r(c.from, c.wl, c.iwl, c.s, c.o, c.q, nullptr, nullptr, &ovf);
    EXPECT_EQ(r.to_float64(), c.want);
    EXPECT_EQ(ovf, c.ovf);
    EXPECT_EQ(r.wl(), c.wl);
    EXPECT_EQ(r.iwl(), c.iwl);
    EXPECT_EQ(r.isSigned(), c.s);
  }
}

TEST(FxpConvert, EveryModeAgreesWithExactRoundingOnGeneratedValues) {
  std::mt19937_64 rng(kSeed + 4);
  for (int i = 0; i < 1500; ++i) {
    FXP t = randomValue(rng);
    int wl = int(rng() % 64) + 1;
    // The destination grid lies up to 20 positions away from the source's iwl in either direction,
    // so rounding drops many bits, none, or adds zeros below.
    int iwl = t.iwl() + int(rng() % 41) - 20;
    bool s = rng() & 1;
    cpp_rational x = exact(t);
    // Three overflow modes (0..2) times seven quantization modes (0..6) for each generated value.
    for (int o = 0; o <= 2; ++o) {
      for (int q = 0; q <= 6; ++q) {
        auto om = FXP::OverflowMode(o);
        auto qm = FXP::QuantizationMode(q);
        bool ovf = false;
        FXP r(t, wl, iwl, s, om, qm, nullptr, nullptr, &ovf);
        ConvExpect e = expectConvert(x, wl, iwl, s, om, qm);
        ASSERT_EQ(exact(r), e.value) << describe(t) << " -> {" << wl << "," << iwl << ","
                                     << s << "} o=" << o << " q=" << q << " got " << describe(r);
        ASSERT_EQ(ovf, e.overflow) << describe(t) << " o=" << o << " q=" << q;
        ASSERT_EQ(r.wl(), wl);
        ASSERT_EQ(r.iwl(), iwl);
        ASSERT_EQ(r.isSigned(), s);
        if (om == FXP::kWrap) {  // the flag pointer does not change the value
          FXP r2(t, wl, iwl, s, om, qm, nullptr, nullptr, nullptr);
          ASSERT_EQ(r2.bits(), r.bits());
        }
      }
    }
  }
}

TEST(FxpConvert, SaturationBoundsOffTheGridAreRoundedInward) {
  FXP v23(2.3);
  bool ovf = false;
  // The bound pointers come in min-then-max order. 2.3 is off the 0.25 grid, so as a maximum it
  // rounds down to 2.25 and as a minimum up to 2.5, keeping the result within the bound.
  FXP hi(FXP(3.5), 4, 2, false, FXP::kSaturate, FXP::kConvergentRound, nullptr, &v23, &ovf);
  EXPECT_EQ(hi.to_float64(), 2.25);
  EXPECT_TRUE(ovf);
  FXP lo(FXP(1.0), 4, 2, false, FXP::kSaturate, FXP::kConvergentRound, &v23, nullptr, &ovf);
  EXPECT_EQ(lo.to_float64(), 2.5);
  EXPECT_TRUE(ovf);
  FXP inside(FXP(2.75), 4, 2, false, FXP::kSaturate, FXP::kConvergentRound, &v23, nullptr, &ovf);
  EXPECT_EQ(inside.to_float64(), 2.75);
  EXPECT_FALSE(ovf);
  // A bound beyond the destination's own range still gives a value of the
  // destination (held to its maximum), never bits outside its word.
  FXP huge(1000.0);
  // The unsigned 4,2 type tops out at 3.75, so a maximum of 1000 is capped there.
  FXP capped(FXP(100.0), 4, 2, false, FXP::kSaturate, FXP::kConvergentRound, nullptr, &huge, &ovf);
  EXPECT_EQ(capped.to_float64(), 3.75);
  EXPECT_TRUE(ovf);
}

TEST(FxpConvert, SaturationToGivenBoundsOnGeneratedValues) {
  std::mt19937_64 rng(kSeed + 6);
  for (int i = 0; i < 2000; ++i) {
    FXP t = randomValue(rng);
    int wl = int(rng() % 64) + 1;
    int iwl = t.iwl() + int(rng() % 21) - 10;
    bool s = rng() & 1;
    // Bounds are drawn near the destination's iwl so that they often cut into its range.
    FXP a = randomValue(rng, iwl - 10, iwl + 2), b = randomValue(rng, iwl - 10, iwl + 2);
    if (a > b) std::swap(a, b);
    auto q = FXP::QuantizationMode(rng() % 7);
    bool ovf = false;
    FXP r(t, wl, iwl, s, FXP::kSaturate, q, &a, &b, &ovf);
    // Bounds are held to the destination's own range and rounded inward.
    FXP dmin = FXP(uint64_t(0), wl, iwl, s).minValue(), dmax = FXP(uint64_t(0), wl, iwl, s).maxValue();
    cpp_rational lo = std::max(exact(a), exact(dmin)), hi = std::min(exact(b), exact(dmax));
    cpp_rational unit = pow2(int64_t(iwl) - wl);
    cpp_rational k = cpp_rational(roundQ(exact(t) / unit, q)) * unit;
    cpp_rational want = k;
    bool wantOvf = false;
    if (k < lo) {
      want = cpp_rational(ceilQ(lo / unit)) * unit;
      wantOvf = true;
    } else if (k > hi) {
      want = cpp_rational(floorQ(hi / unit)) * unit;
      wantOvf = true;
    }
    // The check is skipped, not the drawing of values, so the random stream stays the same
    // whatever the bounds.
    if (lo > hi) continue;  // bounds outside the destination: only the type's range applies
    ASSERT_EQ(exact(r), want) << describe(t) << " in [" << describe(a) << ", " << describe(b)
                              << "] -> {" << wl << "," << iwl << "," << s << "} q=" << q;
    ASSERT_EQ(ovf, wantOvf);
  }
}

TEST(FxpConvert, ReportsForModesTheCallerRuledOut) {
  ReportRecorder rec;
  // 0.5 onto an integer grid drops a set bit, so kShouldntQuantize reports it.
  FXP(FXP(0.5), 4, 4, false, FXP::kSaturate, FXP::kShouldntQuantize);
  EXPECT_EQ(rec.messages(),
            (std::vector<std::string>{"Quantization possible though caller didn't think so."}));
  rec.clear();
  // Zero loses no set bit, so narrowing its format raises nothing.
  FXP(FXP(int64_t(0), 8, 0), 4, 4, false, FXP::kSaturate, FXP::kShouldntQuantize);
  EXPECT_TRUE(rec.reports().empty());
  // kShouldntOverflow reports 300 into 8 unsigned bits and still saturates to 255.
  FXP sat(FXP(300.0), 8, 8, false, FXP::kShouldntOverflow, FXP::kConvergentRound);
  EXPECT_EQ(rec.messages(),
            (std::vector<std::string>{"Overflow possible though caller didn't think so."}));
  EXPECT_EQ(sat.bits(), 255u);
  rec.clear();
  // Enum values outside the named modes are reported, in the order the conversions run.
  FXP(FXP(1.0), 8, 8, false, FXP::OverflowMode(9), FXP::kConvergentRound);
  FXP(FXP(0.5), 8, 8, false, FXP::kSaturate, FXP::QuantizationMode(42));
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Unexpected Overflow Mode",
                                                      "Unexpected Quantization Mode"}));
  // An unknown rounding mode is reported even when no bits are dropped.
  rec.clear();
  // 3.0 is already on the integer grid, yet the unknown mode is still reported and the value
  // passes through as 3.
  FXP whole(FXP(3.0), 8, 8, false, FXP::kSaturate, FXP::QuantizationMode(42));
  EXPECT_EQ(whole.bits(), 3u);
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Unexpected Quantization Mode"}));
}

TEST(FxpConvert, SixtyFourBitWrapKeepsBitsAndFlagsSignChange) {
  struct Case {
    uint64_t bits;
    bool fromSigned;
    bool ovf;
  } cases[] = {{5, false, false}, {uint64_t(1) << 63, false, true}, {~uint64_t(0), true, true},
               {uint64_t(INT64_MAX), true, false}};
  for (const Case& c : cases) {
    bool ovf = !c.ovf;
    // Same width and scale with the signedness swapped: the bits are copied, and overflow is
    // flagged only when the top bit is set, because the value then reads with the opposite sign.
    FXP r(FXP(c.bits, 64, 64, c.fromSigned), 64, 64, !c.fromSigned, FXP::kWrap,
          FXP::kConvergentRound, nullptr, nullptr, &ovf);
    EXPECT_EQ(r.bits(), c.bits);
    EXPECT_EQ(ovf, c.ovf);
  }
  FXP same(int64_t(-77), 12, 3);
  bool ovf = true;
  // An identical format with the strict modes is an exact copy, and the preset true flag is
  // cleared.
  FXP r(same, 12, 3, true, FXP::kShouldntOverflow, FXP::kShouldntQuantize, nullptr, nullptr, &ovf);
  EXPECT_TRUE(SameFields(r, 12, 3, true, uint64_t(-77)));
  EXPECT_FALSE(ovf);
}

// ---------------------------------------------------------------------------
// Type from range and delta

struct RangeCase {
  double mn, mx, dl;
  bool s;
  int wl, iwl;
};

TEST(FxpRange, ExactFormTable) {
  // For [0,1] with delta 0.3, the grid is 0.25 and 1 is 4 units, so 3 unsigned bits with iwl 1.
  // For [-4,3.9] with delta 0.5, 3.9 is 7.8 units, beyond the 4-bit signed maximum of 7, so the
  // answer is 5,4. The double form below lists 4,3 for these inputs.
  RangeCase cases[] = {
      {0, 255, 1, false, 8, 8},    {-128, 127, 1, true, 8, 8}, {-128, 128, 1, true, 9, 9},
      {0, 1, 0.3, false, 3, 1},    {0, 0, 1, false, 1, 1},     {-1, -0.5, 0.25, true, 3, 1},
      {-4, 3.9, 0.5, true, 5, 4},  {-1, 0.75, 0.25, true, 3, 1},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mn) + ".." + std::to_string(c.mx) + "/" + std::to_string(c.dl));
    // s is preset opposite and the lengths to 0 so that every output is seen being written.
    bool s = !c.s;
    int wl = 0, iwl = 0;
    FXP amin, amax, adelta;
    FXP::signAndLengthsForRangeAndDelta(FXP(c.mn), FXP(c.mx), FXP(c.dl), &s, &wl, &iwl, &amin,
                                        &amax, &adelta);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(wl, c.wl);
    EXPECT_EQ(iwl, c.iwl);
    // Null output pointers for the adjusted range and delta are accepted and the lengths still
    // come back.
    FXP::signAndLengthsForRangeAndDelta(FXP(c.mn), FXP(c.mx), FXP(c.dl), &s, &wl, &iwl, nullptr,
                                        nullptr, nullptr);
    EXPECT_EQ(wl, c.wl);
    FXPMeta m = FXP::fxpMetaFor(FXP(c.mn), FXP(c.mx), FXP(c.dl));
    EXPECT_EQ(m.wl(), c.wl);
    EXPECT_EQ(m.iwl(), c.iwl);
  }
  FXP amin, amax, adelta;
  bool s;
  int wl, iwl;
  // The reference overload fills the adjusted minimum, maximum and delta.
  FXP::signAndLengthsForRangeAndDelta(FXP(-1.0), FXP(-0.5), FXP(0.25), s, wl, iwl, amin, amax,
                                      adelta);
  EXPECT_EQ(amax.to_float64(), -0.5);
  EXPECT_EQ(amin.to_float64(), -1.0);
  EXPECT_EQ(adelta.to_float64(), 0.25);
  // [0, 0.1] with delta 0.25 reports a maximum raised to one delta, 0.25.
  FXP::signAndLengthsForRangeAndDelta(FXP(0.0), FXP(0.1), FXP(0.25), s, wl, iwl, amin, amax,
                                      adelta);
  EXPECT_EQ(amax.to_float64(), 0.25);  // a range touching zero spans one delta
}

// A zero range with a delta of 4 or more asks for a negative word length:
// that is reported, and one bit at the delta's position covers the range.
TEST(FxpRange, ZeroRangeWithCoarseDelta) {
  struct Case {
    double dl;
    int wl, iwl;
    bool reported;
  } cases[] = {{1, 1, 1, false}, {2, 1, 2, false}, {4, 1, 3, true}, {1024, 1, 11, true}};
  ReportRecorder rec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dl);
    rec.clear();
    bool s = true;
    int wl = 0, iwl = 0;
    FXP::signAndLengthsForRangeAndDelta(FXP(0.0), FXP(0.0), FXP(c.dl), &s, &wl, &iwl, nullptr,
                                        nullptr, nullptr);
    EXPECT_FALSE(s);
    EXPECT_EQ(wl, c.wl);
    EXPECT_EQ(iwl, c.iwl);
    EXPECT_EQ(rec.expressions(),
              c.reported ? std::vector<std::string>{"a >= 0"} : std::vector<std::string>{});
    EXPECT_EQ(rec.messages(),
              c.reported ? std::vector<std::string>{"Overflowed wl"} : std::vector<std::string>{});
  }
}

// A minimum far below the delta (here a zero delta, which counts as 1)
// asks for a word length about a thousand million bits below zero: reported,
// and the answer is computed at once instead of counted up to. Positions at
// the edge of the 32-bit fields, where powers of two saturate, also end.
TEST(FxpRange, ExtremePositionsAnswerAtOnce) {
  ReportRecorder rec;
  bool s = false;
  int wl = 0, iwl = 0;
  // The minimum is -2^(-1000000001), the maximum is zero and the delta is zero. The answer is a
  // signed 1,1 plus one report.
  FXP::signAndLengthsForRangeAndDelta(FXP(int64_t(-1), 1, -1000000000), FXP(uint64_t(0), 1, 1, false),
                                      FXP(uint64_t(0), 1, 1, false), &s, &wl, &iwl, nullptr, nullptr, nullptr);
  EXPECT_TRUE(s);
  EXPECT_EQ(wl, 1);
  EXPECT_EQ(iwl, 1);
  EXPECT_EQ(rec.messages(), std::vector<std::string>{"Overflowed wl"});

  // min = -2^(2^31-2), max just below 2^(2^31-2), delta 2^(2^31-12): twelve
  // bits, the integer word length clamped to the field.
  rec.clear();
  FXP::signAndLengthsForRangeAndDelta(FXP(int64_t(-1), 1, INT32_MAX),
                                      FXP(uint64_t(INT64_MAX), 63, INT32_MAX - 1, false),
                                      FXP(uint64_t(1), 1, INT32_MAX - 10, false), &s, &wl, &iwl, nullptr,
                                      nullptr, nullptr);
  EXPECT_TRUE(s);
  EXPECT_EQ(wl, 12);
  EXPECT_EQ(iwl, INT32_MAX);
}

TEST(FxpRange, DoubleFormTable) {
  RangeCase cases[] = {
      {0, 255, 1, false, 8, 8},   {-128, 127, 1, true, 8, 8}, {-128, 128, 1, true, 9, 9},
      {0, 1, 0.3, false, 3, 1},   {-4, 3.9, 0.5, true, 4, 3}, {0, 0.75, 0.25, false, 2, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mn) + ".." + std::to_string(c.mx));
    bool s;
    int wl, iwl;
    FXPMeta::signAndLengthsForRangeAndDeltaF64(c.mn, c.mx, c.dl, &s, &wl, &iwl);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(wl, c.wl);
    EXPECT_EQ(iwl, c.iwl);
    // Constructing FXPMeta from doubles gives the same word length as the static function.
    FXPMeta m(c.mn, c.mx, c.dl);
    EXPECT_EQ(m.wl(), c.wl);
  }
}

// The exact form answers the smallest encoding whose grid is the largest
// power of two not above delta and whose range covers [min, max] (both
// widened to one delta where they touch zero).
TEST(FxpRange, ExactFormIsSmallestCoveringEncoding) {
  std::mt19937_64 rng(kSeed + 5);
  for (int i = 0; i < 1500; ++i) {
    FXP a = randomValue(rng, -12, 20), b = randomValue(rng, -12, 20);
    // Delta is drawn positive, and a zero draw is skipped because the model takes its log.
    FXP d = randomValue(rng, int(rng() % 12) + 1, int(rng() % 21) - 12, false);
    if (d.bits() == 0) continue;
    if (a > b) std::swap(a, b);
    bool s;
    int wl, iwl;
    FXP::signAndLengthsForRangeAndDelta(a, b, d, &s, &wl, &iwl, nullptr, nullptr, nullptr);
    cpp_rational mn = exact(a), mx = exact(b), dl = exact(d);
    // F is the number of fraction bits: the grid is 2^floor(log2 delta), so delta 0.3 gives
    // floorLog2 -2, F = 2 and unit 0.25.
    int64_t F = -floorLog2(dl);
    cpp_rational unit = pow2(-F);
    // A positive maximum below one delta is raised to delta. Otherwise, with no positive maximum,
    // a negative minimum above -delta is lowered to -delta.
    if (mx > 0) {
      if (dl > mx) mx = dl;
    } else if (mn < 0 && -dl < mn) {
      mn = -dl;
    }
    bool wantSigned = mn < 0;
    // w unsigned bits with F fraction bits reach 2^(w-F) - unit. Signed ones span -2^(w-F-1) to
    // 2^(w-F-1) - unit.
    auto covers = [&](int64_t w) {
      if (w < 1) return false;
      if (!wantSigned) return mx <= pow2(w - F) - unit;
      return mn >= -pow2(w - F - 1) && mx <= pow2(w - F - 1) - unit;
    };
    int64_t want = 1;
    while (!covers(want)) ++want;
    SCOPED_TRACE(describe(a) + " " + describe(b) + " " + describe(d));
    ASSERT_EQ(s, wantSigned);
    ASSERT_EQ(wl, want);
    ASSERT_EQ(iwl, want - F);
  }
}

TEST(FxpRange, RangeSpecificationText) {
  struct Case {
    const char* spec;
    bool s;
    int wl, iwl;
  } cases[] = {
      {"[0,256):1", false, 8, 8}, {"[-1,1):0.25", true, 3, 1}, {"<u,12,4>", false, 12, 4},
      {"<s,80,8>", true, 64, 8},  {"no brackets", true, 64, 64}, {"<", true, 64, 64},
      {"[0,255]", true, 64, 64},  {"x [0,255]:1", false, 8, 8}, {"(0,1]:0.5", false, 2, 1},
      {"<u,99999999999999999999,4>", false, 64, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    bool s = !c.s;
    int wl = 0, iwl = 0;
    FXP::signAndLengthsForRangeSpec(c.spec, &s, &wl, &iwl);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(wl, c.wl);
    EXPECT_EQ(iwl, c.iwl);
  }
}

TEST(FxpRange, ConstructorsFromRange) {
  // [0,15] with delta 0.25 needs 6 unsigned bits with iwl 4. 3.3 rounds to 13 quarters, which is
  // 3.25.
  FXP v(FXP(3.3), FXP(0.0), FXP(15.0), FXP(0.25), FXP::kSaturate, FXP::kConvergentRound);
  EXPECT_TRUE(SameFields(v, 6, 4, false, 13));  // 3.25
  FXP clipped(FXP(99.0), FXP(0.0), FXP(15.0), FXP(0.25), FXP::kSaturate, FXP::kConvergentRound);
  // Saturation goes to the type's maximum of 63/4 = 15.75, not to the range maximum of 15.
  EXPECT_EQ(clipped.to_float64(), 15.75);
  // A range needing more than 64 bits keeps the integer word length.
  FXP wide(FXP(1.5), FXP(0.0), FXP(std::ldexp(1.0, 40)), FXP(std::ldexp(1.0, -40)),
           FXP::kSaturate, FXP::kConvergentRound);
  // [0, 2^40] with delta 2^-40 would need 81 bits; the word is held to 64 and iwl stays at 41, so
  // the grid becomes coarser.
  EXPECT_EQ(wide.wl(), 64);
  EXPECT_EQ(wide.iwl(), 41);
  EXPECT_EQ(wide.to_float64(), 1.5);
  bool ovf = false;
  // Raw data on the 7-bit integer grid of [0,100]: 200 saturates to 100 and sets the flag.
  FXP raw(uint64_t(200), FXP(0.0), FXP(100.0), FXP(1.0), FXP::kSaturate, FXP::kConvergentRound,
          &ovf);
  EXPECT_TRUE(SameFields(raw, 7, 7, false, 100));
  EXPECT_TRUE(ovf);
  FXP wrapped(uint64_t(200), FXP(0.0), FXP(100.0), FXP(1.0), FXP::kWrap, FXP::kConvergentRound,
              &ovf);
  // 200 mod 128 = 72, and wrapping raw data raises no flag.
  EXPECT_EQ(wrapped.bits(), 72u);  // wrapping keeps the 7-bit word of the raw data
  EXPECT_FALSE(ovf);
  FXP fromSpec(FXP(-0.3), "[-1,1):0.25", FXP::kSaturate, FXP::kConvergentRound);
  // -0.3 is -1.2 quarters; convergent rounding gives -1, stored as -1 in the signed 3,1 format,
  // which is -0.25.
  EXPECT_TRUE(SameFields(fromSpec, 3, 1, true, uint64_t(-1)));
}

}  // namespace
}  // namespace fxptest
