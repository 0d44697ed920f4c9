// What every fixed-point fuzz target does with a value it read: the value
// queries and the text forms, into buffers of a size the input picks (the
// text functions cut at the buffer's end and answer the size they need).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "testing/fuzz/FuzzInput.h"
#include "vantrix/fxp/FXP.h"
#include "vantrix/fxp/internal/FXPInternal.h"

namespace fxpfuzz {

// Self-checks run (they stay silent without a callback) and their reports
// are ignored: a report is the documented answer to a bad argument.
inline void IgnoreReport(const char *, uint32_t, const char *, const char *) {}

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// A text function wrote within [buf, buf + size) and NUL-terminated there.
inline void CheckText(const std::vector<char> &buf, int size, int answer) {
  Check(answer >= 0);
  if (size > 0) {
    bool terminated = false;
    for (int i = 0; i < size && !terminated; ++i) terminated = buf[size_t(i)] == '\0';
    Check(terminated);
  }
  for (size_t i = size_t(size); i < buf.size(); ++i) Check(buf[i] == '#');
}

// Puts the value code on its general paths or back on the fast ones. Only
// builds with test seams can switch; a replay in any other build runs the
// fast paths on both sides of each comparison, which still holds them to
// giving one answer for one input.
inline void ForceGeneral(bool forced) {
#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
  vantrix::fxp_internal::forceGeneralFixedPoint(forced);
#else
  (void)forced;
#endif
}

inline bool SameValue(const vantrix::FXP &a, const vantrix::FXP &b) {
  return a.wl() == b.wl() && a.iwl() == b.iwl() && a.isSigned() == b.isSigned() && a.bits() == b.bits();
}

// Sums, products, conversions and fixed notation of the value take their
// exact machine-word paths where they can; each must give what the general
// path gives.
inline void CompareFastPaths(const vantrix::FXP &v, fuzzing::FuzzInput &in) {
  using vantrix::FXP;
  const FXP other = FXP(uint64_t(in.u64()), 1 + in.byte() % 64, int(in.byte()) - 128, in.flag());
  // An operand of the value's own word length and position: the common
  // case, which sums without aligning the operands.
  const FXP alike = FXP(uint64_t(in.u64()), v.wl(), v.iwl(), in.flag());
  const auto q = FXP::QuantizationMode(in.byte() % 8);
  const auto o = FXP::OverflowMode(in.byte() % 3);
  const int wl = 1 + in.byte() % 64, iwl = int(in.byte()) - 128;
  const bool isSigned = in.flag();
  const int digits = int(in.byte() % 70) - 1;
  const int size = in.byte() % 100;
  FXP results[2][7];
  bool flags[2][7];
  std::vector<char> text[2];
  for (int general = 0; general < 2; ++general) {
    ForceGeneral(general != 0);
    text[general].assign(size_t(size) + 8, '#');
    v.toDecimalString(size, text[general].data(), digits, FXP::kFixed, ',');
    results[general][0] = v.add(other, q, &flags[general][0]);
    results[general][1] = v.sub(other, q, &flags[general][1]);
    results[general][2] = v.mul(other, q, &flags[general][2]);
    results[general][3] = FXP(v, wl, iwl, isSigned, o, q, nullptr, nullptr, &flags[general][3]);
    results[general][4] = v.add(alike, q, &flags[general][4]);
    results[general][5] = v.sub(alike, q, &flags[general][5]);
    results[general][6] = v.mul(alike, q, &flags[general][6]);
  }
  ForceGeneral(false);
  for (int i = 0; i < 7; ++i) Check(SameValue(results[0][i], results[1][i]) && flags[0][i] == flags[1][i]);
  Check(text[0] == text[1]);
}

inline void Exercise(const vantrix::FXP &v, fuzzing::FuzzInput &in) {
  using vantrix::FXP;
  int size = in.byte() % 80;
  std::vector<char> buf(size_t(size) + 8, '#');
  CheckText(buf, size, v.toBinaryString(size, buf.data(), '.', in.flag()));
  CheckText(buf, size, v.toOctalString(size, buf.data()));
  CheckText(buf, size, v.toHexadecimalString(size, buf.data()));
  std::vector<char> dec(size_t(size) + 8, '#');
  v.toDecimalString(size, dec.data(), int(in.byte() % 40) - 1, FXP::DecimalFormat(in.byte() % 4), '.');
  for (size_t i = size_t(size); i < dec.size(); ++i) Check(dec[i] == '#');
  FXP n = v.normalize();
  // A value whose bits fit its word keeps its value; others are reported
  // and carried on as the documented steps make them.
  bool valid = v.wl() >= 1 && v.wl() <= 64 &&
               (v.isSigned() ? int64_t(v.bits()) >= FXP::smin(v.wl()) && int64_t(v.bits()) <= FXP::smax(v.wl())
                             : v.bits() <= FXP::umax(v.wl()));
  if (valid) Check(FXP::compare(n, v) == 0);
  (void)v.fracValue();
  (void)v.to_float64();
  (void)v.maxSignificantDecimalDigits();
  CompareFastPaths(v, in);
}

}  // namespace fxpfuzz
