// Arithmetic: exact sums and products delivered in their smallest type,
// rounding to 64 significant bits only when needed, and the rounding helpers.
#include "vantrix/fxp/tests/FxpTestSupport.h"

namespace fxptest {
namespace {

// Checks FXP arithmetic against exact cpp_rational references: round64 turns an exact sum,
// difference or product into the value a 64-bit significand can hold, and records whether bits
// were dropped. IsSmallest checks that each result already equals its normalized form. farApart
// picks out operand pairs whose bits lie at least 128 positions apart and never overlap; those
// sums follow a separate rounding rule and get their own tests. The random tests add small offsets
// to this seed, so each one draws its own stream but can be replayed. The last tests cover
// negation, addDelta, fracValue, the bit-position rounding helpers and the handling of an unknown
// mode.
constexpr uint64_t kArithSeed = 0xa217b0c5ULL;

// Every mode the random tests sweep, kShouldntQuantize included; round64 rounds that one as
// kTruncate.
const FXP::QuantizationMode kModes[] = {
    FXP::kShouldntQuantize, FXP::kTruncate,           FXP::kRoundToNearest,
    FXP::kConvergentRound,  FXP::kRoundTowardZero,    FXP::kRoundTowardNegInf,
    FXP::kRoundTowardPosInf};

// Reference result plus whether rounding to 64 bits dropped any nonzero bits.
struct ArithExpect {
  cpp_rational value;
  bool lost;
};

// The exact result kept to a 64-bit two's complement significand: positive
// values in [2^63, 2^64), negative ones in [-2^63, -2^62) units.
ArithExpect round64(const cpp_rational& v, FXP::QuantizationMode q) {
  // Zero has no leading bit for floorLog2, so it returns early and reports no loss.
  if (v == 0) return {0, false};
  int64_t P;
  if (v > 0) {
    P = floorLog2(v) - 63;
  } else {
    int64_t f = floorLog2(-v);
    // A negative power of two such as -2^f still fits at scale f-63 as -2^63; any other magnitude
    // needs one more bit. For example, v=-3 gives f=1, P=-61 and x=-1.5*2^62.
    P = (-v == pow2(f) ? f : f + 1) - 63;
  }
  cpp_rational x = v / pow2(P);
  // A non-integer scaled value means some bits fell below the 64-bit window.
  bool lost = denominator(x) != 1;
  FXP::QuantizationMode mode = q == FXP::kShouldntQuantize ? FXP::kTruncate : q;
  return {cpp_rational(roundQ(x, mode)) * pow2(P), lost};
}

::testing::AssertionResult IsSmallest(const FXP& r) {
  FXP n = r.normalize();
  // A zero result passes whatever its format, since only the wl, iwl and sign of nonzero results
  // are compared with normalize().
  if (r.bits() == 0 || (n.wl() == r.wl() && n.iwl() == r.iwl() && n.isSigned() == r.isSigned()))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r) << " is not smallest: " << describe(n);
}

bool farApart(const FXP& a, const FXP& b) {
  int64_t amin = a.minBitPos(), amax = a.maxBitPos(), bmin = b.minBitPos(), bmax = b.maxBitPos();
  bool overlap = amin <= bmax && bmin <= amax;
  // Example: 2^100 and -2^-100 occupy bit positions 100 and -100 and span 200 positions, so they
  // count as far apart.
  return !overlap && std::max(amax, bmax) - std::min(amin, bmin) >= 128;
}

TEST(FxpArith, DocumentedResults) {
  // The value 1 with one bit. Adding it to itself gives 2 as a single bit at iwl 2 (wl 1), not a
  // wider word.
  FXP one(uint64_t(1), 1, 1, false);
  bool lost = true;
  EXPECT_TRUE(SameFields(one.add(one, FXP::kConvergentRound, &lost), 1, 2, false, 1));
  EXPECT_FALSE(lost);
  FXP half(0.5);
  lost = true;
  EXPECT_TRUE(SameFields(half.sub(half, FXP::kConvergentRound, &lost), 1, 1, false, 0));
  EXPECT_FALSE(lost);
  FXP m1(-1.0);
  EXPECT_TRUE(SameFields(m1.mul(m1, FXP::kConvergentRound, &lost), 1, 1, false, 1));
  // The result 3 * -0.25 = -0.75 is stored as bits -3 with wl 3 and iwl 1, since -3 * 2^(1-3) =
  // -0.75.
  EXPECT_TRUE(SameFields(FXP(3.0).mul(FXP(-0.25), FXP::kConvergentRound, &lost), 3, 1, true,
                         uint64_t(-3)));
  FXP umax(~uint64_t(0), 64, 64, false);
  // 2^64 is exact, so a single bit with iwl 65 holds it and nothing is lost.
  EXPECT_TRUE(SameFields(umax.add(FXP(uint64_t(1), 64, 64, false), FXP::kTruncate, &lost), 1, 65,
                         false, 1));
  EXPECT_FALSE(lost);

  struct Case {
    FXP::QuantizationMode q;
    cpp_rational want;
  } cases[] = {{FXP::kTruncate, cpp_rational(pow2i(64) - 1)},
               {FXP::kRoundToNearest, cpp_rational(pow2i(64))},
               {FXP::kConvergentRound, cpp_rational(pow2i(64))}};
  // The value 2^64 - 0.5 needs 65 bits. Truncation drops the half, and both nearest modes round up
  // to 2^64, which is also the even neighbour.
  for (const Case& c : cases) {
    lost = false;
    FXP r = umax.add(half, c.q, &lost);
    EXPECT_EQ(exact(r), c.want) << c.q;
    EXPECT_TRUE(lost);
  }
  // A null flag pointer reports through the shared flag.
  FXP::nullPrecisionLost = false;
  umax.add(half, FXP::kTruncate, nullptr);
  EXPECT_TRUE(FXP::nullPrecisionLost);
  // The shared flag is overwritten on each call, so an exact sum clears it again.
  one.add(one, FXP::kTruncate, nullptr);
  EXPECT_FALSE(FXP::nullPrecisionLost);
}

// Operands so far apart that the lower one is below half a unit of a 64-bit
// window keep the higher operand's own last bit when they round.
TEST(FxpArith, FarApartOperandsRoundAtTheHigherOperandsLastBit) {
  // Fields are bits, wl and iwl, so the value is 1 * 2^(101-1).
  FXP big(uint64_t(1), 1, 101, false);  // 2^100
  FXP tiny(int64_t(-1), 1, -99);        // -2^-100
  FXP ptiny(uint64_t(1), 1, -99, false);
  struct Case {
    FXP a, b;
    bool subtract;
    FXP::QuantizationMode q;
    cpp_rational want;
    bool lost;
  } cases[] = {
      {big, tiny, false, FXP::kTruncate, 0, true},
      {big, tiny, false, FXP::kConvergentRound, pow2(100), true},
      {big, tiny, false, FXP::kRoundTowardPosInf, pow2(100), true},
      {big, ptiny, false, FXP::kRoundTowardPosInf, pow2(101), true},
      {big, ptiny, true, FXP::kRoundTowardZero, 0, true},
      {tiny, big, false, FXP::kRoundTowardNegInf, 0, true},
      {ptiny, big, true, FXP::kRoundTowardZero, 0, true},
      {ptiny, big, true, FXP::kRoundTowardNegInf, -pow2(100), true},
      {FXP(uint64_t(0), 1, 200, false), tiny, false, FXP::kTruncate, -pow2(-100), false},
      {FXP(uint64_t(0), 1, 200, false), tiny, true, FXP::kTruncate, pow2(-100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.a) + (c.subtract ? " - " : " + ") + describe(c.b));
    // Start with the opposite of the expected flag, so the check proves the call wrote it.
    bool lost = !c.lost;
    FXP r = c.subtract ? c.a.sub(c.b, c.q, &lost) : c.a.add(c.b, c.q, &lost);
    EXPECT_EQ(exact(r), c.want);
    EXPECT_EQ(lost, c.lost);
  }
}

// Far-apart sums on generated values, extreme 64-bit words included: the
// directed modes give +-A moved one unit of A's last bit toward the lower
// operand's side, rounded by the mode when that needs 65 bits; the nearest
// modes give +-A. Precision is lost whenever the lower operand is not zero.
TEST(FxpArith, FarApartSumsOnGeneratedValues) {
  std::mt19937_64 rng(kArithSeed + 3);
  int checked = 0;
  for (int i = 0; checked < 3000; ++i) {
    FXP a = randomValue(rng, -300, 300), b = randomValue(rng, -300, 300);
    if (!farApart(a, b)) continue;
    // The ranges do not overlap, so one operand lies wholly above the other.
    const bool aHigh = a.minBitPos() > b.maxBitPos();
    const FXP& hiOp = aHigh ? a : b;
    for (bool subtract : {false, true}) {
      cpp_rational A = exact(hiOp), B = exact(aHigh ? b : a);
      // For subtraction, negate whichever side holds b: B when a is high, otherwise A.
      if (subtract) (aHigh ? B : A) = -(aHigh ? B : A);
      for (FXP::QuantizationMode q : kModes) {
        ++checked;
        // Preset to the opposite of the usual expectation, so a call that never writes the flag
        // fails.
        bool lost = B == 0;
        FXP r = subtract ? a.sub(b, q, &lost) : a.add(b, q, &lost);
        SCOPED_TRACE(describe(a) + (subtract ? " - " : " + ") + describe(b) + " q=" +
                     std::to_string(q) + " got " + describe(r));
        // A zero high operand leaves the low operand as the result, rounded to 64 bits.
        if (A == 0) {
          ASSERT_EQ(exact(r), round64(B, q).value);
          continue;
        }
        // Truncation acts as floor on two's complement values; toward zero means floor for
        // positive A and ceiling for negative A.
        bool towardNegInf = q == FXP::kTruncate || q == FXP::kRoundTowardNegInf ||
                            (q == FXP::kRoundTowardZero && A > 0);
        bool towardPosInf = q == FXP::kRoundTowardPosInf || (q == FXP::kRoundTowardZero && A < 0);
        cpp_rational want = A;
        if (towardNegInf && B < 0) want -= pow2(hiOp.minBitPos());
        if (towardPosInf && B > 0) want += pow2(hiOp.minBitPos());
        // The one-unit step can push A past 64 bits, for example an all-ones word, so the expected
        // value is rounded again.
        ASSERT_EQ(exact(r), round64(want, q).value);
        ASSERT_EQ(lost, B != 0 || round64(want, q).lost);
      }
    }
  }
}

TEST(FxpArith, AddSubMulAgreeWithExactResultsOnGeneratedValues) {
  std::mt19937_64 rng(kArithSeed);
  for (int i = 0; i < 2500; ++i) {
    FXP a = randomValue(rng), b = randomValue(rng);
    cpp_rational x = exact(a), y = exact(b);
    bool far = farApart(a, b);
    for (FXP::QuantizationMode q : kModes) {
      bool lost;
      // Far-apart sums follow the rule tested above, so only products are checked for those pairs.
      if (!far) {
        ArithExpect es = round64(x + y, q);
        FXP s = a.add(b, q, &lost);
        ASSERT_EQ(exact(s), es.value) << describe(a) << " + " << describe(b) << " q=" << q;
        ASSERT_EQ(lost, es.lost) << describe(a) << " + " << describe(b);
        ASSERT_TRUE(IsSmallest(s));
        ArithExpect ed = round64(x - y, q);
        FXP d = a.sub(b, q, &lost);
        ASSERT_EQ(exact(d), ed.value) << describe(a) << " - " << describe(b) << " q=" << q;
        ASSERT_EQ(lost, ed.lost);
        ASSERT_TRUE(IsSmallest(d));
      }
      ArithExpect ep = round64(x * y, q);
      FXP p = a.mul(b, q, &lost);
      ASSERT_EQ(exact(p), ep.value) << describe(a) << " * " << describe(b) << " q=" << q;
      ASSERT_EQ(lost, ep.lost);
      ASSERT_TRUE(IsSmallest(p));
    }
  }
}

TEST(FxpArith, NegationAbsAndNextValue) {
  struct Neg {
    FXP v;
    int wl, iwl;
    bool s;
    uint64_t bits;
  } neg[] = {
      {FXP(int64_t(-128), 8, 8), 8, 8, false, 128},
      {FXP(uint64_t(255), 8, 8, false), 9, 9, true, uint64_t(-255)},
      {FXP(uint64_t(0), 8, 8, false), 1, 1, false, 0},
      {FXP(uint64_t(5), 64, 10, false), 64, 10, true, uint64_t(-5)},
      {FXP(uint64_t(1) << 63, 64, 64, false), 64, 65, true, uint64_t(-(int64_t(1) << 62))},
      // 65 bits would be needed: the dropped half goes to the even neighbour.
      {FXP((uint64_t(1) << 63) + 1, 64, 64, false), 64, 65, true, uint64_t(-(int64_t(1) << 62))},
      {FXP((uint64_t(1) << 63) + 3, 64, 64, false), 64, 65, true, uint64_t(-((int64_t(1) << 62) + 2))},
  };
  for (const Neg& n : neg) {
    SCOPED_TRACE(describe(n.v));
    EXPECT_TRUE(SameFields(-n.v, n.wl, n.iwl, n.s, n.bits));
  }
  struct Next {
    FXP v;
    int wl, iwl;
    bool s;
    uint64_t bits;
  } next[] = {{FXP(uint64_t(255), 8, 8, false), 1, 9, false, 1},
              {FXP(int64_t(127), 8, 8), 1, 8, false, 1},
              {FXP(int64_t(-1), 8, 8), 8, 8, true, 0},
              {FXP(uint64_t(3), 4, 1, false), 4, 1, false, 4}};
  for (const Next& n : next) EXPECT_TRUE(SameFields(n.v.addDelta(), n.wl, n.iwl, n.s, n.bits));

  std::mt19937_64 rng(kArithSeed + 1);
  for (int i = 0; i < 3000; ++i) {
    FXP v = randomValue(rng);
    cpp_rational x = exact(v);
    SCOPED_TRACE(describe(v));
    // Unsigned 64-bit words with the top and lowest bits set negate to 65-bit odd values, which
    // round, so exact negation is not expected there.
    if (!(v.isUnsigned() && v.wl() == 64 && (v.bits() >> 63) && (v.bits() & 1))) {
      ASSERT_EQ(exact(-v), -x);
    }
    ASSERT_EQ(exact(v.abs()), x < 0 ? -x : x);
    ASSERT_EQ(exact(v.addDelta()), x + pow2(int64_t(v.iwl()) - v.wl()));
    // The fraction keeps the sign of x. For example, -2.75 gives -0.75.
    cpp_rational frac = x - cpp_rational(x < 0 ? ceilQ(x) : floorQ(x));
    ASSERT_EQ(exact(v.fracValue()), frac);
  }
}

TEST(FxpArith, TruncateAndRoundToBitPositions) {
  // Stored as -40/16 = -2.5 and -24/16 = -1.5.
  FXP m25(int64_t(-40), 8, 4), m15(int64_t(-24), 8, 4);
  uint64_t dropped = 0;
  EXPECT_EQ(m25.truncate(-1, &dropped).to_float64(), -3.0);
  // Truncating at n=-1 keeps units of 2^0. Flooring -2.5 gives -3, and the dropped half of a unit
  // reads 2^63 as a 64-bit fraction.
  EXPECT_EQ(dropped, uint64_t(1) << 63);
  EXPECT_EQ(m25.roundToNearest(-1).to_float64(), -2.0);
  EXPECT_EQ(m25.convergentRound(-1).to_float64(), -2.0);
  EXPECT_EQ(m15.truncate(-1, nullptr).to_float64(), -2.0);
  EXPECT_EQ(m15.roundToNearest(-1).to_float64(), -1.0);
  EXPECT_EQ(m15.convergentRound(-1).to_float64(), -2.0);
  // Position 2 keeps units of 8, and 6/8 = 0.75 rounds up to one unit, giving 8.
  EXPECT_EQ(FXP(uint64_t(6), 3, 3, false).roundToNearest(2).to_float64(), 8.0);
  EXPECT_EQ(FXP(-2.75).fracValue().to_float64(), -0.75);
  EXPECT_EQ(FXP(3.0).fracValue(), vantrix::FXPZero_());
  EXPECT_TRUE(SameFields(FXP(0.375).fracValue(), 2, -1, false, 3));

  std::mt19937_64 rng(kArithSeed + 2);
  for (int i = 0; i < 400; ++i) {
    FXP v = randomValue(rng);
    cpp_rational x = exact(v);
    // The range runs from below the lowest bit (nothing dropped) to above the highest bit
    // (everything dropped).
    for (int n = v.minBitPos() - 2; n <= v.maxBitPos() + 3; ++n) {
      cpp_rational unit = pow2(int64_t(n) + 1);
      cpp_rational t = cpp_rational(floorQ(x / unit)) * unit;
      uint64_t f = 0;
      FXP r = v.truncate(n, &f);
      ASSERT_EQ(exact(r), t) << describe(v) << " n=" << n;
      if (n < v.maxBitPos()) {  // the dropped part as a 64-bit fraction of one unit
        ASSERT_EQ(cpp_rational(cpp_int(f), pow2i(64)), (x - t) / unit) << describe(v) << " n=" << n;
      }
      ASSERT_EQ(exact(v.roundToNearest(n)),
                cpp_rational(roundQ(x / unit, FXP::kRoundToNearest)) * unit)
          << describe(v) << " n=" << n;
      ASSERT_EQ(exact(v.convergentRound(n)),
                cpp_rational(roundQ(x / unit, FXP::kConvergentRound)) * unit)
          << describe(v) << " n=" << n;
    }
  }
}

TEST(FxpArith, UnknownModeIsReportedAndRoundsToEven) {
  ReportRecorder rec;
  FXP umax(~uint64_t(0), 64, 64, false);
  bool lost = false;
  // Mode 77 matches no known mode. It is reported, and the tie 2^64 - 0.5 still rounds to the even
  // 2^64.
  FXP r = umax.add(FXP(0.5), FXP::QuantizationMode(77), &lost);
  EXPECT_EQ(exact(r), cpp_rational(pow2i(64)));
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Unexpected quantization mode: "}));
  rec.clear();
  // These operands are far apart, and the message recorded for them has no trailing ": ".
  FXP(uint64_t(1), 1, 101, false).add(FXP(int64_t(-1), 1, -99), FXP::QuantizationMode(77), &lost);
  EXPECT_EQ(rec.messages(), (std::vector<std::string>{"Unexpected quantization mode"}));
}

}  // namespace
}  // namespace fxptest
