// Exact oracles and helpers for the fixed-point tests: every value
// {wl, iwl, signed, bits} is exactly bits * 2^(iwl - wl), compared here with
// big rationals instead of doubles.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "vantrix/fxp/FXP.h"

namespace fxptest {

using boost::multiprecision::cpp_int;
using boost::multiprecision::cpp_rational;
using vantrix::FXP;

inline cpp_int pow2i(int64_t n) { return cpp_int(1) << unsigned(n); }

inline cpp_rational pow2(int64_t e) {
  return e >= 0 ? cpp_rational(pow2i(e)) : cpp_rational(cpp_int(1), pow2i(-e));
}

inline cpp_int storedInt(const FXP& v) {
  return v.isSigned() ? cpp_int(int64_t(v.bits())) : cpp_int(v.bits());
}

inline cpp_rational exact(const FXP& v) {
  return cpp_rational(storedInt(v)) * pow2(int64_t(v.iwl()) - v.wl());
}

inline cpp_int floorQ(const cpp_rational& x) {
  cpp_int n = numerator(x), d = denominator(x);
  cpp_int q = n / d;  // toward zero
  if (q * d != n && n < 0) q -= 1;
  return q;
}
inline cpp_int ceilQ(const cpp_rational& x) { return -floorQ(-x); }

// Rounds x to an integer by a quantization mode.
inline cpp_int roundQ(const cpp_rational& x, FXP::QuantizationMode q) {
  cpp_int f = floorQ(x);
  cpp_rational rem = x - cpp_rational(f);
  switch (q) {
    case FXP::kTruncate:
    case FXP::kRoundTowardNegInf:
      return f;
    case FXP::kRoundTowardPosInf:
      return rem == 0 ? f : f + 1;
    case FXP::kRoundTowardZero:
      return x < 0 ? (rem == 0 ? f : f + 1) : f;
    case FXP::kRoundToNearest:
      return rem >= cpp_rational(1, 2) ? f + 1 : f;
    default:  // convergent and "shouldn't quantize"
      if (rem > cpp_rational(1, 2)) return f + 1;
      if (rem < cpp_rational(1, 2)) return f;
      return (f & 1) ? f + 1 : f;
  }
}

// floor(log2 x) for x > 0.
inline int64_t floorLog2(const cpp_rational& x) {
  cpp_int n = numerator(x), d = denominator(x);
  int64_t e = int64_t(boost::multiprecision::msb(n)) - int64_t(boost::multiprecision::msb(d));
  if (x < pow2(e)) --e;
  return e;
}

inline std::string describe(const FXP& v) {
  return "{" + std::to_string(v.wl()) + ", " + std::to_string(v.iwl()) + ", " +
         (v.isSigned() ? "signed" : "unsigned") + ", " +
         (v.isSigned() ? std::to_string(int64_t(v.bits())) : std::to_string(v.bits())) + "}";
}

// Structural equality (all four fields).
inline ::testing::AssertionResult SameFields(const FXP& got, int wl, int iwl, bool isSigned,
                                             uint64_t bits) {
  if (got.wl() == wl && got.iwl() == iwl && got.isSigned() == isSigned && got.bits() == bits)
    return ::testing::AssertionSuccess();
  FXP want(bits, wl, iwl, isSigned);
  return ::testing::AssertionFailure() << "got " << describe(got) << ", want " << describe(want);
}

// A value of the given type with random bits; extremes and small values
// come up more often than uniform bits would give them.
inline FXP randomValue(std::mt19937_64& rng, int wl, int iwl, bool isSigned) {
  uint64_t r = rng();
  uint64_t mask = wl >= 64 ? ~uint64_t(0) : (uint64_t(1) << wl) - 1;
  switch (rng() % 8) {
    case 0: r = 0; break;
    case 1: r = mask; break;                  // all ones: max or -1
    case 2: r = uint64_t(1) << (wl - 1); break;  // top bit: min when signed
    case 3: r &= 0xFF; break;
    default: break;
  }
  r &= mask;
  if (isSigned && wl < 64 && ((r >> (wl - 1)) & 1)) r |= ~mask;
  return FXP(r, wl, iwl, isSigned);
}

// Word lengths cycle through 1..64 so every one of them is covered by any
// loop of 64 or more values; the rest is drawn from the seeded generator.
inline FXP randomValue(std::mt19937_64& rng, int iwlLow = -40, int iwlHigh = 80) {
  static int next = 0;
  int wl = next++ % 64 + 1;
  int iwl = iwlLow + int(rng() % uint64_t(iwlHigh - iwlLow + 1));
  bool s = rng() & 1;
  return randomValue(rng, wl, iwl, s);
}

// Records every self-check report while it lives.
class ReportRecorder {
 public:
  struct Report {
    std::string expression, message;
  };
  ReportRecorder() {
    reports().clear();
    FXP::registerAssertFunction(&ReportRecorder::hook);
  }
  ~ReportRecorder() { FXP::registerAssertFunction(nullptr); }
  static std::vector<Report>& reports() {
    static std::vector<Report> r;
    return r;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (auto& r : reports()) m.push_back(r.message);
    return m;
  }
  std::vector<std::string> expressions() const {
    std::vector<std::string> m;
    for (auto& r : reports()) m.push_back(r.expression);
    return m;
  }
  void clear() { reports().clear(); }

 private:
  static void hook(const char*, uint32_t, const char* e, const char* m) {
    reports().push_back({e, m});
  }
};

}  // namespace fxptest
