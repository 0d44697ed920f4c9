// The exact 128-bit paths of add, subtract, multiply and saturating
// conversion against the general paths: the same fields, the same "lost"
// and "overflowed" answers and the same self-check reports, on a table of
// edge cases and on generated values of every word length.
#include "vantrix/fxp/internal/FXPInternal.h"
#include "vantrix/fxp/tests/FxpTestSupport.h"

// The general paths are forced only in builds with test seams; elsewhere
// the fast paths cannot be switched off, so there is nothing to compare.
#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS

namespace fxptest {
namespace {

using vantrix::fxp_internal::fastPaths;
using vantrix::fxp_internal::forceGeneralFixedPoint;

const FXP::QuantizationMode kAllModes[] = {
    FXP::kShouldntQuantize, FXP::kTruncate,        FXP::kRoundToNearest,     FXP::kConvergentRound,
    FXP::kRoundTowardZero,  FXP::kRoundTowardNegInf, FXP::kRoundTowardPosInf, FXP::QuantizationMode(9)};
const FXP::OverflowMode kOverflowModes[] = {FXP::kSaturate, FXP::kWrap, FXP::kShouldntOverflow};

struct Outcome {
  FXP value;
  bool flag;
  std::vector<std::string> reports;
};

// Runs f once on the fast paths and once on the general ones.
template <class F>
std::pair<Outcome, Outcome> BothPaths(F&& f) {
  std::pair<Outcome, Outcome> r;
  bool before = fastPaths();
  for (bool fast : {true, false}) {
    forceGeneralFixedPoint(!fast);
    ReportRecorder recorder;
    Outcome& o = fast ? r.first : r.second;
    o.flag = !fast;  // a path that leaves the flag alone shows up as a difference
    o.value = f(&o.flag);
    for (const auto& report : ReportRecorder::reports()) o.reports.push_back(report.expression + report.message);
  }
  forceGeneralFixedPoint(!before);
  return r;
}

::testing::AssertionResult Same(const std::pair<Outcome, Outcome>& r) {
  const Outcome &fast = r.first, &general = r.second;
  if (fast.value.wl() == general.value.wl() && fast.value.iwl() == general.value.iwl() &&
      fast.value.isSigned() == general.value.isSigned() && fast.value.bits() == general.value.bits() &&
      fast.flag == general.flag && fast.reports == general.reports) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "fast " << describe(fast.value) << " flag " << fast.flag << " reports "
                                       << fast.reports.size() << ", general " << describe(general.value) << " flag "
                                       << general.flag << " reports " << general.reports.size();
}

void CheckArithmetic(const FXP& a, const FXP& b) {
  for (FXP::QuantizationMode q : kAllModes) {
    SCOPED_TRACE(::testing::Message() << describe(a) << " op " << describe(b) << " q=" << int(q));
    ASSERT_TRUE(Same(BothPaths([&](bool* lost) { return a.add(b, q, lost); })));
    ASSERT_TRUE(Same(BothPaths([&](bool* lost) { return a.sub(b, q, lost); })));
    ASSERT_TRUE(Same(BothPaths([&](bool* lost) { return a.mul(b, q, lost); })));
  }
}

void CheckConversion(const FXP& v, int wl, int iwl, bool isSigned) {
  for (FXP::OverflowMode o : kOverflowModes) {
    for (FXP::QuantizationMode q : kAllModes) {
      SCOPED_TRACE(::testing::Message() << describe(v) << " to {" << wl << ", " << iwl << ", " << isSigned
                                        << "} o=" << int(o) << " q=" << int(q));
      ASSERT_TRUE(Same(BothPaths([&](bool* ovf) { return FXP(v, wl, iwl, isSigned, o, q, nullptr, nullptr, ovf); })));
    }
  }
}

TEST(FxpFastPaths, EdgeCasesMatchTheGeneralPaths) {
  const FXP values[] = {
      FXP(int64_t(0)),
      FXP(INT64_MIN),
      FXP(INT64_MAX),
      FXP(UINT64_MAX),
      FXP(uint64_t(1) << 63),
      FXP(int64_t(-1), 1, 1),
      FXP(uint64_t(1), 1, -62, false),
      FXP(int64_t(-3), 3, 65),
      FXP(uint64_t(0x8000000000000001ull), 64, 0, false),
      FXP(int64_t(-(int64_t(1) << 62)), 63, 1),
      FXP(int64_t(0x7FFFFFFF), 32, 16),
      FXP(int64_t(-0x80000000LL), 32, 16),
      FXP(0.75),
      FXP(-0.5),
      FXP(uint64_t(5), 3, 100, false),
      FXP(uint64_t(5), 3, -100, false),
      // Operands of one word length and position, whose sums and products
      // land on either side of the signed machine word: -2^31 * 2^32 is
      // -2^63 exactly, 2^62 + 2^62 and -2^63 - 1 just leave it.
      FXP(int64_t(1) << 32, 34, 16),
      FXP(-(int64_t(1) << 31), 34, 16),
      FXP(int64_t(1) << 62, 64, 10),
      FXP(INT64_MIN, 64, 10),
      FXP(int64_t(1), 64, 10),
      FXP(uint64_t(INT64_MAX), 64, 10, false),
      FXP(uint64_t(3), 34, 16, false),
  };
  for (const FXP& a : values) {
    for (const FXP& b : values) {
      CheckArithmetic(a, b);
      if (HasFatalFailure()) return;
    }
    for (int wl : {1, 2, 16, 32, 63, 64}) {
      for (int iwl : {-70, -1, 0, 1, 16, 40, 64, 70}) {
        for (bool isSigned : {false, true}) {
          CheckConversion(a, wl, iwl, isSigned);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Fixed notation: every digit count from shortest to past the exact digits,
// in rooms that cut the text anywhere.
void CheckFixedText(const FXP& v) {
  for (int digits = -1; digits <= 66; ++digits) {
    for (int size : {0, 1, 2, 5, 12, 30, 90}) {
      std::string texts[2];
      bool before = fastPaths();
      for (bool fast : {true, false}) {
        forceGeneralFixedPoint(!fast);
        std::string buf(size_t(size) + 4, '#');
        v.toDecimalString(size, buf.data(), digits, FXP::kFixed, '.');
        texts[fast ? 0 : 1] = buf;
      }
      forceGeneralFixedPoint(!before);
      ASSERT_EQ(texts[0], texts[1]) << describe(v) << " digits " << digits << " size " << size;
    }
  }
}

TEST(FxpFastPaths, FixedTextMatchesTheGeneralPath) {
  const FXP values[] = {
      FXP(int64_t(0)),       FXP(INT64_MIN),          FXP(INT64_MAX),           FXP(UINT64_MAX),
      FXP(-0.5),             FXP(-0.25),              FXP(0.5),                 FXP(2.5),
      FXP(9.96875),          FXP(-99.5),              FXP(uint64_t(1), 1, -63, false),
      FXP(UINT64_MAX, 64, 0, false),                   FXP(int64_t(-1), 64, 0),  FXP(int64_t(-3), 3, 65),
      FXP(uint64_t(5), 3, 64, false),                  FXP(uint64_t(5), 3, 65, false),
      FXP(int64_t(0x7FFFFFFF), 32, 16),               FXP(int64_t(-0x80000000LL), 32, 16),
  };
  for (const FXP& v : values) {
    CheckFixedText(v);
    if (HasFatalFailure()) return;
  }
  std::mt19937_64 rng(0xdec1'0a15ULL);
  for (int i = 0; i < 300; ++i) {
    CheckFixedText(randomValue(rng, -70, 70));
    if (HasFatalFailure()) return;
  }
}

// Decimal text: the remainder's bits come from machine words while the
// divisor has at most 19 digits, on either side of that edge.
TEST(FxpFastPaths, DecimalTextMatchesTheGeneralPath) {
  std::vector<std::string> texts = {"0.1", "-0.1", "0.5", "1.000", "123.456", "-32768.000015", "0.000000000000000001",
                                    "0.0000000000000000001", "0.00000000000000000001", "9999999999999999999.9999999999999999999",
                                    "18446744073709551615.5", "1e-5", "2.5E-3", "7.25m", "3.3u", "0.3333333333333333333"};
  std::mt19937_64 rng(0x7e57'da7aULL);
  for (int i = 0; i < 400; ++i) {
    std::string t = (rng() & 1) ? "-" : "";
    int ints = int(rng() % 22), fracs = int(rng() % 24);
    for (int k = 0; k < ints; ++k) t += char('0' + rng() % 10);
    t += '.';
    for (int k = 0; k < fracs; ++k) t += char('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    for (int maxFractionBits : {-1, 0, 1, 16, 40, 64, 100}) {
      FXP values[2];
      const char* ends[2];
      bool before = fastPaths();
      for (int general = 0; general < 2; ++general) {
        forceGeneralFixedPoint(general != 0);
        values[general] = FXP::fromDecimalString(int(t.size()), t.data(), &ends[general], maxFractionBits);
      }
      forceGeneralFixedPoint(!before);
      ASSERT_TRUE(values[0].wl() == values[1].wl() && values[0].iwl() == values[1].iwl() &&
                  values[0].isSigned() == values[1].isSigned() && values[0].bits() == values[1].bits() &&
                  ends[0] == ends[1])
          << t << " max " << maxFractionBits << ": " << describe(values[0]) << " vs " << describe(values[1]);
    }
  }
}

TEST(FxpFastPaths, GeneratedValuesMatchTheGeneralPaths) {
  std::mt19937_64 rng(0x5eed'fa57ULL);
  for (int i = 0; i < 1500; ++i) {
    FXP a = randomValue(rng, -70, 70), b = randomValue(rng, -70, 70);
    CheckArithmetic(a, b);
    FXP shape = randomValue(rng, -70, 70);
    CheckConversion(a, shape.wl(), shape.iwl(), shape.isSigned());
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace fxptest

#else

TEST(FxpFastPaths, NeedTheTestSeams) { GTEST_SKIP() << "built without test seams"; }

#endif
