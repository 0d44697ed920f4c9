// File: FXP.cpp
//
// Representation, invariant, double conversion, comparison, conversion with
// quantization and overflow, and arithmetic of fixed-point values.
#include "vantrix/fxp/FXP.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "vantrix/fxp/internal/FXPInternal.h"

namespace vantrix {

using namespace fxp_internal;

namespace fxp_internal {

FXP::AssertFunction gAssert = nullptr;
constinit oslayer::seam::ForceSwitch gForceGeneralFixedPoint;

void report(uint32_t line, const char* expression, const char* message) {
  FXP::AssertFunction f = gAssert;
  if (f) f("FXP", line, expression, message);
}

}  // namespace fxp_internal

bool FXP::nullPrecisionLost = false;

void FXP::registerAssertFunction(AssertFunction f) { gAssert = f; }

int nlz(uint64_t x) { return x == 0 ? 64 : std::countl_zero(x); }
int ntz(uint64_t x) { return x == 0 ? 64 : std::countr_zero(x); }

const FXP& FXPZero_() {
  static const FXP zero(uint64_t(0), 1, 1, false);
  return zero;
}
const FXP& FXPOne_() {
  static const FXP one(uint64_t(1), 1, 1, false);
  return one;
}
int FXPMetaMaxIWL() { return 32767; }
int FXPMetaMinIWL() { return -32768; }
int16_t FXPInvalidPartLength() { return INT16_MIN; }

// ---------------------------------------------------------------------------
// FXPMeta

FXPMeta::FXPMeta(int wl, int iwl, bool isSigned) : m_wl(wl), m_iwl(iwl), m_signed(isSigned) {
  FXP_CHECK(m_wl >= 1, "m_wl >= 1", "Wordlenth out of range");
}

double FXPMeta::powerOf2(int64_t n) {
  if (n < -1074) return 0.0;
  if (n > 1023) return HUGE_VAL;
  uint64_t raw;
  if (n >= -1022)
    raw = uint64_t(n + 1023) << 52;
  else
    raw = uint64_t(1) << (n + 1074);
  return std::bit_cast<double>(raw);
}

double FXPMeta::deltaF64() const { return powerOf2(lsbPos()); }
double FXPMeta::scaleF64() const { return powerOf2(-lsbPos()); }

double FXPMeta::rangeMaxF64(int inclusive) const {
  int64_t p = m_signed ? int64_t(m_iwl) - 1 : int64_t(m_iwl);
  double top = powerOf2(p);
  return inclusive ? top - powerOf2(lsbPos()) : top;
}

double FXPMeta::rangeMinF64(int inclusive) const {
  double m = m_signed ? -powerOf2(int64_t(m_iwl) - 1) : 0.0;
  return inclusive ? m : m - powerOf2(lsbPos());
}

// ---------------------------------------------------------------------------
// Bit helpers

int64_t FXP::smax(int n) {
  if (n > 64) return -1;  // all ones
  if (n < 1) return 0;
  return int64_t(mask(n - 1));
}
int64_t FXP::smin(int n) {
  if (n > 64 || n < 1) return 0;
  return int64_t(~mask(n - 1));
}
uint64_t FXP::umax(int n) { return mask(n); }
int64_t FXP::asr(int64_t x, int n) { return sar(x, n); }
uint64_t FXP::asr(uint64_t x, int n) { return lsr(x, n); }
uint64_t FXP::lsb(uint64_t x, int n) { return n >= 64 ? x : (x & mask(n)); }

uint64_t FXP::wbm() const { return mask(m_wl); }
uint64_t FXP::fbm() const {
  int64_t f = int64_t(m_wl) - m_iwl;
  if (f > m_wl) return wbm();
  if (f < 1) return 0;
  return mask(f);
}
uint64_t FXP::bm(int p) const {
  int64_t s = int64_t(m_wl) - m_iwl + p;
  return (s < 0 || s >= 64) ? 0 : uint64_t(1) << s;
}
uint64_t FXP::msb(int n) const {
  int64_t s = n > m_wl ? m_wl : int64_t(m_wl) - n;
  return lsr(m_bits.u, s) & mask(n);
}
uint64_t FXP::msbm(int n) const {
  int64_t s = n > m_wl ? m_wl : int64_t(m_wl) - n;
  return shl(mask(n), s) & (s >= 64 ? 0 : ~uint64_t(0));
}
uint64_t FXP::msbm() const { return (m_wl >= 1 && m_wl <= 64) ? uint64_t(1) << (m_wl - 1) : 0; }
uint64_t FXP::msfbm() const {
  int64_t f = int64_t(m_wl) - m_iwl;
  if (f > m_wl) return msbm();
  if (f >= 1 && f <= 64) return uint64_t(1) << (f - 1);
  return 0;
}
uint64_t FXP::maxValueBits() const { return m_signed ? uint64_t(smax(m_wl)) : umax(m_wl); }
uint64_t FXP::minValueBits() const { return m_signed ? uint64_t(smin(m_wl)) : 0; }

// ---------------------------------------------------------------------------
// Construction

FXP::FXP(RawTag, int64_t wl, int64_t iwl, bool isSigned, uint64_t bits) {
  m_wl = narrow(wl);
  m_iwl = narrow(iwl);
  m_signed = isSigned;
  m_bits.u = bits;
}

FXP::FXP() : FXPMeta(64, 64, true) {
  m_bits.u = 0;
  check_invariant();
}
FXP::FXP(int64_t v) : FXPMeta(64, 64, true) {
  m_bits.s = v;
  check_invariant();
}
FXP::FXP(uint64_t v) : FXPMeta(64, 64, false) {
  m_bits.u = v;
  check_invariant();
}
FXP::FXP(int64_t bits, int wl, int iwl) : FXPMeta(wl, iwl, true) {
  m_bits.s = bits;
  check_invariant();
}
FXP::FXP(uint64_t bits, int wl, int iwl, bool isSigned) : FXPMeta(wl, iwl, isSigned) {
  m_bits.u = bits;
  check_invariant();
}
FXP::FXP(const FXP& that) : FXPMeta(that) {
  m_bits.u = that.m_bits.u;
  reportWordLengthBelowOne();
  check_invariant();
}
FXP& FXP::operator=(const FXP& that) {
  m_wl = that.m_wl;
  m_iwl = that.m_iwl;
  m_signed = that.m_signed;
  m_bits.u = that.m_bits.u;
  check_invariant();
  return *this;
}

void FXP::reportWordLengthBelowOne() const {
  FXP_CHECK(m_wl >= 1, "m_wl >= 1", "Wordlenth out of range");
}

FXP::FXP(double d) {
  uint64_t raw = std::bit_cast<uint64_t>(d);
  int exp = int((raw >> 52) & 0x7FF);
  uint64_t mant = raw & mask(52);
  if (exp == 0x7FF) {
    if (mant != 0) {  // NaN
      *this = FXP(RawTag{}, 1, 1, false, 0);
    } else if (raw >> 63) {
      *this = FXP(RawTag{}, 64, 32767, true, uint64_t(1) << 63);
    } else {
      *this = FXP(RawTag{}, 64, 32767, false, ~uint64_t(0));
    }
    return;
  }
  if (d == 0.0) {
    *this = FXP(RawTag{}, 1, 1, true, 0);
    return;
  }
  if (d < 0) {
    FXP r(-d);
    bool one = r.m_bits.u == 1;
    *this = FXP(RawTag{}, one ? r.m_wl : int64_t(r.m_wl) + 1, one ? r.m_iwl : int64_t(r.m_iwl) + 1,
                true, uint64_t(0) - r.m_bits.u);
    check_invariant();
    return;
  }
  int e = 0;
  std::frexp(d, &e);
  uint64_t sig = mant << 11;
  if (exp != 0)
    sig |= uint64_t(1) << 63;
  else
    sig <<= nlz(sig);  // a subnormal's leading one moves to the top like a normal's
  int t = ntz(sig);
  *this = FXP(RawTag{}, 64 - t, e, false, sig >> t);
  check_invariant();
}

// The test stays in the small function so that it inlines into the hot
// constructors and operations of this file; the checks themselves do not.
void FXP::check_invariant() const {
  if (checking()) checkInvariantNow();
}

void FXP::checkInvariantNow() const {
  FXP_CHECK(!(m_wl <= 0 || kMaxWordLength < m_wl), "!(m_wl <= 0 || kMaxWordLength < m_wl)",
            "Wordlength out of range");
  if (!m_signed) {
    FXP_CHECK(maxValueBits() >= m_bits.u, "maxValueBits() >= m_bits.u", "Value out of range");
  } else {
    FXP_CHECK(!(m_bits.s < int64_t(minValueBits()) || int64_t(maxValueBits()) < m_bits.s),
              "!(m_bits.s < sBits(minValueBits()) || sBits(maxValueBits()) < m_bits.s)",
              "Value out of range");
  }
}

FXP FXP::inRange() const {
  if (m_wl >= 1 && m_wl <= 64) return FXP(RawTag{}, m_wl, m_iwl, m_signed, m_bits.u);
  int64_t nwl = m_wl < 1 ? 1 : 64;
  uint64_t b = m_bits.u;
  if (nwl < 64) {
    b &= mask(nwl);
    if (m_signed && (b >> (nwl - 1)) & 1) b |= ~mask(nwl);
  }
  return FXP(RawTag{}, nwl, lsbPos() + nwl, m_signed, b);
}

// ---------------------------------------------------------------------------
// Queries

bool FXP::bit(int p) const {
  FXP v = inRange();
  if (p < v.lsbPos()) return false;
  if (p > v.msbPos()) return v.m_signed && v.m_bits.s < 0;
  return (v.m_bits.u >> (p - v.lsbPos())) & 1;
}

FXP FXP::maxValue() const { return FXP(RawTag{}, m_wl, m_iwl, m_signed, maxValueBits()); }
FXP FXP::minValue() const { return FXP(RawTag{}, m_wl, m_iwl, m_signed, minValueBits()); }
FXP FXP::deltaValue() const { return FXP(RawTag{}, 1, lsbPos() + 1, false, 1); }
FXP FXP::scaleValue() const { return FXP(RawTag{}, 1, -lsbPos() + 1, false, 1); }

double FXP::to_float64() const {
  double m = m_signed ? double(m_bits.s) : double(m_bits.u);
  // ldexp scales without an intermediate power of two that could underflow
  // while the product is still representable.
  int64_t e = lsbPos();
  if (e > 4000) e = 4000;
  if (e < -4000) e = -4000;
  return std::ldexp(m, int(e));
}

FXP FXP::normalize() const {
  FXP v = inRange();
  // Bringing the word length into range may leave no bits at all (a word
  // length below one keeps bit 0 only): zero has no trailing-zero count to
  // shift by.
  if (v.m_bits.u == 0) return FXP(RawTag{}, 1, 1, false, 0);
  bool neg = v.m_signed && v.m_bits.s < 0;
  int t = ntz(v.m_bits.u);
  int64_t lsbNew = v.lsbPos() + t;
  if (neg) {
    int64_t s = v.m_bits.s >> t;
    int b = 65 - nlz(~uint64_t(s));
    return FXP(RawTag{}, b, lsbNew + b, true, uint64_t(s));
  }
  uint64_t u = v.m_bits.u >> t;
  int b = 64 - nlz(u);
  return FXP(RawTag{}, b, lsbNew + b, false, u);
}

int FXP::maxSignificantDecimalDigits() const {
  const FXP v = inRange();
  int64_t wl = v.m_wl, iwl = v.m_iwl, fwl = wl - iwl;
  int i = 0;
  if (iwl > 0) {
    int64_t k = iwl < wl ? iwl : wl;
    i = int(std::ceil(std::log10(std::ldexp(1.0, int(k)))));
  }
  if (fwl <= 0) return i;
  if (fwl <= wl) return int(fwl + i);
  double big = double(mask(wl)) * std::pow(5.0, double(fwl));
  double digits = std::ceil(std::log10(big));
  if (!(digits < 2147483647.0 - i)) return 2147483647;
  return int(digits) + i;
}

// ---------------------------------------------------------------------------
// Comparison

int FXP::compareDisjoint(uint64_t x, uint64_t y) {
  if (x == 0) return y == 0 ? 0 : -1;
  return 1;
}
int FXP::compareDisjoint(int64_t x, int64_t y) {
  if (x < 0) return -1;
  if (x > 0) return 1;
  return y == 0 ? 0 : (y > 0 ? -1 : 1);
}
int FXP::compareContains(int64_t x, int64_t xmin, int64_t y, int64_t ymin) {
  int64_t ys = int64_t(shl(uint64_t(y), ymin - xmin));
  return x < ys ? -1 : (x > ys ? 1 : 0);
}
int FXP::compareContains(uint64_t x, int64_t xmin, uint64_t y, int64_t ymin) {
  uint64_t ys = shl(y, ymin - xmin);
  return x < ys ? -1 : (x > ys ? 1 : 0);
}
int FXP::compareStraddling(int64_t x, int64_t xmin, int64_t y, int64_t ymin) {
  int64_t n = xmin - ymin;
  int64_t ys = sar(y, n);
  if (ys != x) return x < ys ? -1 : 1;
  return (uint64_t(y) & mask(n)) ? -1 : 0;
}
int FXP::compareStraddling(uint64_t x, int64_t xmin, uint64_t y, int64_t ymin) {
  int64_t n = xmin - ymin;
  uint64_t ys = lsr(y, n);
  if (ys != x) return x < ys ? -1 : 1;
  return (y & mask(n)) ? -1 : 0;
}

int FXP::compare(const FXP& a0, const FXP& b0) {
  auto valid = [](const FXP& v) { return v.m_wl >= 1 && v.m_wl <= kMaxWordLength; };
  if (!valid(a0) || !valid(b0)) return compare(a0.inRange(), b0.inRange());
  const FXP& a = a0;
  const FXP& b = b0;
  bool asg = a.m_signed, bsg = b.m_signed;
  if (asg != bsg) {
    if (asg && a.m_bits.s < 0) return -1;
    if (bsg && b.m_bits.s < 0) return 1;
    asg = bsg = false;  // the signed operand is not negative: its bits read the same
  }
  bool sgn = asg;
  int64_t amin = a.lsbPos(), amax = a.msbPos(), bmin = b.lsbPos(), bmax = b.msbPos();
  if (amin > bmax)
    return sgn ? compareDisjoint(a.m_bits.s, b.m_bits.s) : compareDisjoint(a.m_bits.u, b.m_bits.u);
  if (bmin > amax)
    return -(sgn ? compareDisjoint(b.m_bits.s, a.m_bits.s)
                 : compareDisjoint(b.m_bits.u, a.m_bits.u));
  bool xIsA = amax >= bmax;
  const FXP& x = xIsA ? a : b;
  const FXP& y = xIsA ? b : a;
  int64_t xmin = x.lsbPos(), ymin = y.lsbPos();
  int r;
  if (xmin <= ymin)
    r = sgn ? compareContains(x.m_bits.s, xmin, y.m_bits.s, ymin)
            : compareContains(x.m_bits.u, xmin, y.m_bits.u, ymin);
  else
    r = sgn ? compareStraddling(x.m_bits.s, xmin, y.m_bits.s, ymin)
            : compareStraddling(x.m_bits.u, xmin, y.m_bits.u, ymin);
  return xIsA ? r : -r;
}

// ---------------------------------------------------------------------------
// Conversion

FXP::FXP(const FXP& that, int wl, int iwl, bool isSigned, OverflowMode oMode,
         QuantizationMode qMode, const FXP* rangeMin, const FXP* rangeMax, bool* overflowed)
    : FXPMeta(wl, iwl, isSigned) {
  m_bits.u = 0;
  // While self-checks run, the general steps make every report they make.
  if (!checking() && convertExact(that, oMode, qMode, rangeMin, rangeMax, overflowed)) return;
  convertFrom(that, oMode, qMode, rangeMin, rangeMax, overflowed);
}

namespace {

// The rounding rule of every operation, in one place. A mode first names
// the direction it cuts a value of this sign in (truncation cuts toward
// negative infinity; toward zero cuts a negative value up, any other down);
// the kept part then goes one unit up or stays, by what was dropped.
FXP::QuantizationMode directedMode(FXP::QuantizationMode q, bool negative) {
  if (q == FXP::kTruncate) return FXP::kRoundTowardNegInf;
  if (q == FXP::kRoundTowardZero) return negative ? FXP::kRoundTowardPosInf : FXP::kRoundTowardNegInf;
  return q;
}

// The modes the operations round by without a report.
inline bool knownMode(FXP::QuantizationMode q) { return q >= FXP::kShouldntQuantize && q <= FXP::kRoundTowardPosInf; }

// What was cut off below the last kept bit, against half a unit of it.
enum class Dropped : uint8_t { kNothing, kBelowHalf, kHalf, kAboveHalf };

// Whether the kept part, rounded toward negative infinity so far, goes one
// unit up under a directed mode; a value that should not need rounding
// keeps its kept part, as toward negative infinity does.
bool roundsUp(FXP::QuantizationMode directed, Dropped dropped, bool keptOdd) {
  switch (directed) {
    case FXP::kRoundTowardPosInf:
      return dropped != Dropped::kNothing;
    case FXP::kRoundToNearest:
      return dropped >= Dropped::kHalf;
    case FXP::kConvergentRound:
      return dropped == Dropped::kAboveHalf || (dropped == Dropped::kHalf && keptOdd);
    default:
      return false;
  }
}

// Bits an integer needs in its own signedness (at least 1).
int bitsNeeded(uint64_t q, bool isSigned) {
  if (!isSigned) return q == 0 ? 1 : 64 - nlz(q);
  int64_t s = int64_t(q);
  uint64_t m = uint64_t(s ^ (s >> 63));
  return 65 - nlz(m);
}

}  // namespace

bool FXP::convertExact(const FXP& that, OverflowMode oMode, QuantizationMode qMode, const FXP* rangeMin,
                       const FXP* rangeMax, bool* overflowed) {
  if (!fastPaths() || oMode != kSaturate || rangeMin || rangeMax) return false;
  if (qMode != kTruncate && qMode != kRoundToNearest && qMode != kConvergentRound && qMode != kRoundTowardZero &&
      qMode != kRoundTowardNegInf && qMode != kRoundTowardPosInf) {
    return false;
  }
  if (that.m_wl < 1 || that.m_wl > 64 || m_wl < 1 || m_wl > 64) return false;
  // Bits outside their own word take the general path, which defines what
  // becomes of them.
  if (that.m_signed ? (that.m_bits.s < smin(that.m_wl) || that.m_bits.s > smax(that.m_wl))
                    : that.m_bits.u > umax(that.m_wl)) {
    return false;
  }
  const int64_t s = lsbPos() - that.lsbPos();
  if (s > 63 || s < -63) return false;
  // The value in units of the destination's last bit, rounded by the mode;
  // 128 bits hold it exactly.
  __int128 v = that.m_signed ? __int128(that.m_bits.s) : __int128(that.m_bits.u);
  if (s > 0) {
    __int128 floor = v >> s;  // arithmetic: rounds toward negative infinity
    unsigned __int128 rem = static_cast<unsigned __int128>(v - floor * (__int128(1) << s));
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    Dropped dropped = rem == 0      ? Dropped::kNothing
                      : rem < half  ? Dropped::kBelowHalf
                      : rem == half ? Dropped::kHalf
                                    : Dropped::kAboveHalf;
    v = floor + (roundsUp(directedMode(qMode, v < 0), dropped, (floor & 1) != 0) ? 1 : 0);
  } else {
    v *= __int128(1) << -s;
  }
  const __int128 lo = m_signed ? -(__int128(1) << (m_wl - 1)) : 0;
  const __int128 hi = m_signed ? (__int128(1) << (m_wl - 1)) - 1 : (__int128(1) << m_wl) - 1;
  bool ovf = false;
  if (v < lo) {
    m_bits.u = minValueBits();
    ovf = true;
  } else if (v > hi) {
    m_bits.u = maxValueBits();
    ovf = true;
  } else {
    m_bits.u = uint64_t(v);
  }
  if (overflowed) *overflowed = ovf;
  check_invariant();
  return true;
}

void FXP::convertFrom(const FXP& that0, OverflowMode oMode, QuantizationMode qMode,
                      const FXP* rangeMin, const FXP* rangeMax, bool* overflowed) {
  bool ovf = false;
  FXP copy(that0);  // reports a bad source word length, checks its invariant
  if (m_wl < 1 || m_wl > kMaxWordLength) {
    // A destination without a valid word length holds no value: refuse.
    m_bits.u = 0;
    if (overflowed) *overflowed = true;
    check_invariant();
    return;
  }
  const FXP T = copy.inRange();
  const bool tNeg = T.m_signed && T.m_bits.s < 0;

  qMode = directedMode(qMode, tNeg);

  const int64_t s = (int64_t(T.m_wl) - T.m_iwl) - (int64_t(m_wl) - m_iwl);
  uint64_t q = T.m_bits.u;
  bool qSigned = T.m_signed;
  int64_t qLsb = T.lsbPos();
  int64_t qWl = T.m_wl;

  // A mode outside the enumeration is a caller error whether or not this
  // value happens to lose bits, so it is reported before looking at s.
  if (qMode != kShouldntQuantize && qMode != kRoundToNearest && qMode != kConvergentRound &&
      qMode != kRoundTowardNegInf && qMode != kRoundTowardPosInf) {
    FXP_CHECK(false, "false", "Unexpected Quantization Mode");
    qMode = kConvergentRound;
  }

  if (s > 0) {
    bool room = false;
    auto shiftT = [&](int64_t n) -> uint64_t {
      return T.m_signed ? uint64_t(sar(T.m_bits.s, n)) : lsr(T.m_bits.u, n);
    };
    switch (qMode) {
      case kRoundTowardNegInf:
        q = s <= 63 ? shiftT(s) : (tNeg ? ~uint64_t(0) : 0);
        break;
      case kRoundTowardPosInf:
        if (s <= 63) {
          q = shiftT(s);
          if (T.m_bits.u & mask(s)) {
            q += 1;
            room = true;
          }
        } else {
          q = (!tNeg && T.m_bits.u != 0) ? 1 : 0;
        }
        break;
      default: {  // kShouldntQuantize, kRoundToNearest, kConvergentRound
        if (qMode == kShouldntQuantize)
          FXP_CHECK(T.m_bits.u == 0, "that.m_bits.u == 0",
                    "Quantization possible though caller didn't think so.");
        if (lsbPos() - 1 > T.msbPos()) {
          q = 0;
          break;
        }
        int64_t h = s - 1;
        uint64_t f;
        if (qMode == kRoundToNearest)
          f = 1;
        else
          f = ((h > 0 && (T.m_bits.u & mask(h)) != 0) || T.bit(narrow(lsbPos()))) ? 1 : 0;
        if (T.m_wl < 64) {
          uint64_t sum = T.m_bits.u + (f << h);
          q = T.m_signed ? uint64_t(sar(int64_t(sum), s)) : lsr(sum, s);
        } else if (h == 0) {
          q = shiftT(1) + (f & T.m_bits.u & 1);
        } else {
          uint64_t part = shiftT(h) + f;
          q = T.m_signed ? uint64_t(sar(int64_t(part), 1)) : (part >> 1);
        }
        room = f == 1;
        break;
      }
    }
    qLsb = lsbPos();
    int64_t w = int64_t(T.m_wl) - s + (room ? 1 : 0);
    int need = bitsNeeded(q, qSigned);
    if (w < need) w = need;
    if (w > 64) w = 64;
    qWl = w;
  }
  const FXP Q(RawTag{}, qWl, qLsb + qWl, qSigned, q);
  const bool qNeg = qSigned && int64_t(q) < 0;
  const int64_t k = s > 0 ? 0 : -s;

  switch (oMode) {
    case kShouldntOverflow:
    case kSaturate: {
      // Bounds outside the destination's own range are held to it, so the
      // result always fits the destination word.
      FXP lo = minValue(), hi = maxValue();
      if (rangeMin && compare(*rangeMin, lo) > 0) lo = *rangeMin;
      if (rangeMax && compare(*rangeMax, hi) < 0) hi = *rangeMax;
      bool below = compare(Q, lo) < 0;
      if (below || compare(Q, hi) > 0) {
        ovf = true;
        FXP_CHECK(oMode != kShouldntOverflow, "oMode != kShouldntOverflow",
                  "Overflow possible though caller didn't think so.");
        FXP r(below ? lo : hi, m_wl, m_iwl, m_signed, kShouldntOverflow,
              below ? kRoundTowardPosInf : kRoundTowardNegInf, nullptr, nullptr, nullptr);
        m_bits.u = r.m_bits.u;
      } else {
        m_bits.u = shl(q, k);
      }
      break;
    }
    case kWrap: {
      bool fits = (qSigned == m_signed && Q.m_iwl <= m_iwl) ||
                  (!qSigned && m_signed && int64_t(Q.m_iwl) <= int64_t(m_iwl) - 1) ||
                  (qSigned && !m_signed && !qNeg && int64_t(Q.m_iwl) - 1 <= m_iwl);
      if (fits) {
        m_bits.u = shl(q, k);
      } else {
        if (m_signed)
          m_bits.s = sar(int64_t(shl(q, k + 64 - m_wl)), 64 - m_wl);
        else
          m_bits.u = shl(q, k) & mask(m_wl);
        if (overflowed) {
          if (m_iwl <= Q.lsbPos()) {
            ovf = q != 0;
          } else {
            int64_t n = int64_t(m_iwl) - Q.lsbPos();
            if (m_signed) {
              int64_t hb = qSigned ? sar(int64_t(q), n) : int64_t(lsr(q, n));
              ovf = hb != (m_bits.s < 0 ? -1 : 0);
            } else {
              ovf = lsr(q, n) != 0 || qNeg;
            }
          }
        }
      }
      break;
    }
    default:
      FXP_CHECK(false, "false", "Unexpected Overflow Mode");
      m_bits.u = shl(q, k);
      break;
  }
  if (overflowed) *overflowed = ovf;
  check_invariant();
}

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

// 192-bit two's complement integer, d[0] least significant.
struct Wide {
  uint64_t d[3] = {0, 0, 0};

  static Wide extend(uint64_t bits, bool isSigned) {
    Wide w;
    uint64_t fill = (isSigned && int64_t(bits) < 0) ? ~uint64_t(0) : 0;
    w.d[0] = bits;
    w.d[1] = fill;
    w.d[2] = fill;
    return w;
  }
  bool negative() const { return d[2] >> 63; }
  bool isZero() const { return (d[0] | d[1] | d[2]) == 0; }
  void shiftLeft(int64_t n) {
    if (n <= 0) return;
    if (n >= 192) {
      d[0] = d[1] = d[2] = 0;
      return;
    }
    int64_t words = n / 64, bits = n % 64;
    uint64_t r[3] = {0, 0, 0};
    for (int i = 2; i >= 0; --i) {
      int64_t src = i - words;
      if (src < 0) continue;
      r[i] = shl(d[src], bits);
      if (bits && src >= 1) r[i] |= d[src - 1] >> (64 - bits);
    }
    d[0] = r[0];
    d[1] = r[1];
    d[2] = r[2];
  }
  void add(const Wide& o) {
    unsigned __int128 c = 0;
    for (int i = 0; i < 3; ++i) {
      c += static_cast<unsigned __int128>(d[i]) + o.d[i];
      d[i] = uint64_t(c);
      c >>= 64;
    }
  }
  void negate() {
    for (auto& w : d) w = ~w;
    Wide one;
    one.d[0] = 1;
    add(one);
  }
  int leadingZeros() const {
    for (int i = 2; i >= 0; --i)
      if (d[i]) return (2 - i) * 64 + nlz(d[i]);
    return 192;
  }
  int leadingOnes() const {
    Wide c = *this;
    for (auto& w : c.d) w = ~w;
    return c.leadingZeros();
  }
};

}  // namespace

// Delivers W (bit 0 at position P) as the smallest fixed-point value,
// rounding to 64 significant bits by q.
static FXP deliver(Wide W, int64_t P, FXP::QuantizationMode q, bool* lost) {
  bool& lostRef = lost ? *lost : FXP::nullPrecisionLost;
  lostRef = false;
  bool neg = W.negative();
  int c;
  if (neg) {
    c = W.leadingOnes() - 1;
  } else {
    if (W.isZero()) return FXPZero_();
    c = W.leadingZeros();
  }
  W.shiftLeft(c);
  bool below = (W.d[0] | W.d[1]) != 0;
  lostRef = below;
  bool half = (W.d[1] >> 63) != 0;
  Dropped dropped = !below                                         ? Dropped::kNothing
                    : !half                                        ? Dropped::kBelowHalf
                    : (W.d[1] == (uint64_t(1) << 63) && W.d[0] == 0) ? Dropped::kHalf
                                                                     : Dropped::kAboveHalf;
  FXP::QuantizationMode mode = directedMode(q, neg);
  if (!knownMode(q)) {
    FXP_CHECK(false, "false", "Unexpected quantization mode: ");
    mode = FXP::kConvergentRound;
  }
  uint64_t top = W.d[2] + (roundsUp(mode, dropped, (W.d[2] & 1) != 0) ? 1 : 0);
  int64_t lsbTop = P + 128 - c;  // position of bit 0 of the top word
  if (!neg && top == 0) {
    FXP r = FXPAccess::raw(1, lsbTop + 64 + 1, false, 1);
    FXPAccess::checkInvariant(r);
    return r;
  }
  int t = ntz(top);
  int b;
  uint64_t bits;
  if (neg) {
    int64_t sv = int64_t(top) >> t;
    b = 65 - nlz(~uint64_t(sv));
    bits = uint64_t(sv);
  } else {
    bits = top >> t;
    b = 64 - nlz(bits);
  }
  FXP r = FXPAccess::raw(b, lsbTop + t + b, neg, bits);
  FXPAccess::checkInvariant(r);
  return r;
}

// What deliver gives for the exact result (-1)^neg * mag at position P when
// it has at most 64 significant bits, so nothing is rounded and the mode
// does not matter: the fields of the smallest value, from 128 bits instead
// of 192. The operations return the value they describe straight away, so
// no value is built and copied on the way.
struct ExactFields {
  bool isSigned;
  int64_t wl, iwl;
  uint64_t bits;
};

// False when the result needs rounding.
__attribute__((always_inline)) static inline bool exactFields(unsigned __int128 mag, bool neg, int64_t P,
                                                              ExactFields* e) {
  if (mag == 0) {
    // The fields of FXPZero_(), which deliver answers for zero.
    *e = {false, 1, 1, 0};
    return true;
  }
  uint64_t low = uint64_t(mag);
  int t = low ? std::countr_zero(low) : 64 + std::countr_zero(uint64_t(mag >> 64));
  unsigned __int128 m = mag >> t;
  if (!neg) {
    if (m >> 64) return false;
    e->bits = uint64_t(m);
    e->wl = 64 - nlz(e->bits);
  } else {
    if (m > (static_cast<unsigned __int128>(1) << 63)) return false;
    e->bits = uint64_t(0) - uint64_t(m);
    e->wl = 65 - nlz(~e->bits);
  }
  e->isSigned = neg;
  e->iwl = P + t + e->wl;
  return true;
}

// exactFields for a sum held in one signed word: a word always has at most
// 64 significant bits, so nothing is refused.
__attribute__((always_inline)) static inline bool exactFields64(int64_t v, int64_t P, ExactFields* e) {
  if (v == 0) {
    *e = {false, 1, 1, 0};
    return true;
  }
  int t = std::countr_zero(uint64_t(v));
  int64_t m = v >> t;  // arithmetic: the magnitude's odd part keeps its sign
  bool neg = v < 0;
  e->bits = uint64_t(m);
  // The bits of the smallest word: for a negative value, those of its
  // complement c plus the sign (no branch: the sign is as good as random).
  // 2c + 1 has one bit more than c and is never zero, so the index of its
  // top bit needs no test for zero.
  e->wl = (63 - std::countl_zero((uint64_t(m ^ (m >> 63)) << 1) | 1)) + int(neg);
  e->isSigned = neg;
  e->iwl = P + t + e->wl;
  return true;
}

__attribute__((always_inline)) static inline FXP exactValue(const ExactFields& e, bool* lost) {
  (lost ? *lost : FXP::nullPrecisionLost) = false;
  // One named result and one return, so the value is built in place: a
  // copy of the packed fields right after storing them stalls the loads.
  FXP r = FXPAccess::raw(e.wl, e.iwl, e.isSigned, e.bits);
  FXPAccess::checkInvariant(r);
  return r;
}

// Operands whose positions lie within 62 bits of each other sum exactly in
// 128 bits; a sum of at most 64 significant bits needs no rounding. Kept
// apart from the general sum so that the common case runs in a small frame.
__attribute__((always_inline)) static inline bool exactSum(const FXP& a, const FXP& b, bool negateB,
                                                           FXP::QuantizationMode q, ExactFields* e) {
  if (!fastPaths() || a.wl() < 1 || a.wl() > 64 || b.wl() < 1 || b.wl() > 64 || !knownMode(q)) return false;
  int64_t amin = int64_t(a.iwl()) - a.wl(), bmin = int64_t(b.iwl()) - b.wl();
  int64_t P = amin < bmin ? amin : bmin;
  if (amin - P > 62 || bmin - P > 62) return false;
  // Most sums fit one machine word: the same fields without 128-bit shifts.
  if ((a.isSigned() || int64_t(a.bits()) >= 0) && (b.isSigned() || int64_t(b.bits()) >= 0)) {
    int64_t xa = int64_t(a.bits()), xb = int64_t(b.bits());
    int sa = int(amin - P), sb = int(bmin - P);
    int64_t ya = int64_t(uint64_t(xa) << sa), yb = int64_t(uint64_t(xb) << sb);
    int64_t sum64;
    if ((ya >> sa) == xa && (yb >> sb) == xb &&
        !(negateB ? __builtin_sub_overflow(ya, yb, &sum64) : __builtin_add_overflow(ya, yb, &sum64)))
      return exactFields64(sum64, P, e);
  }
  __int128 va = a.isSigned() ? __int128(int64_t(a.bits())) : __int128(a.bits());
  __int128 vb = b.isSigned() ? __int128(int64_t(b.bits())) : __int128(b.bits());
  va *= __int128(1) << (amin - P);
  vb *= __int128(1) << (bmin - P);
  __int128 sum = negateB ? va - vb : va + vb;
  bool neg = sum < 0;
  unsigned __int128 mag = neg ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(sum)
                              : static_cast<unsigned __int128>(sum);
  return exactFields(mag, neg, P, e);
}

// Operands on the word paths: valid words whose bits read as one signed
// machine word each (signed, or unsigned below 2^63), under a known mode.
__attribute__((always_inline)) static inline bool wordOperands(const FXP& a, const FXP& b, FXP::QuantizationMode q) {
  if (!fastPaths() || uint32_t(q) > uint32_t(FXP::kRoundTowardPosInf)) return false;
  if (uint32_t(a.wl()) - 1 > 63 || uint32_t(b.wl()) - 1 > 63) return false;
  return (a.isSigned() || int64_t(a.bits()) >= 0) && (b.isSigned() || int64_t(b.bits()) >= 0);
}

// The result of a word path, built in the caller's return slot. Its word
// length lies in 1..64 and its bits in that word by construction, so the
// self-check could never report and is left out: without a call the common
// case keeps no register across one.
__attribute__((always_inline)) static inline FXP wordValue(int64_t v, int64_t P, bool* lost) {
  ExactFields e;
  exactFields64(v, P, &e);
  (lost ? *lost : FXP::nullPrecisionLost) = false;
  return FXPAccess::raw(e.wl, e.iwl, e.isSigned, e.bits);
}

// Everything past the sum of two word operands at one position, kept out of
// line so that the common case needs no stack frame.
[[gnu::noinline]] static FXP sumBeyondWord(const FXP& a, const FXP& b, bool negateB, FXP::QuantizationMode q,
                                           bool* lost) {
  ExactFields e;
  if (exactSum(a, b, negateB, q, &e)) return exactValue(e, lost);
  return FXPAccess::generalSum(a, b, negateB, q, lost);
}

// Operands of one word length and position (most sums add values of one
// type) add as they are; a sum that leaves the word, and operands at
// different positions, take the steps above.
__attribute__((always_inline)) static inline FXP wordSum(const FXP& a, const FXP& b, bool negateB,
                                                         FXP::QuantizationMode q, bool* lost) {
  int64_t P = int64_t(a.iwl()) - a.wl(), v;
  if (a.wl() == b.wl() && a.iwl() == b.iwl() && wordOperands(a, b, q) &&
      !(negateB ? __builtin_sub_overflow(int64_t(a.bits()), int64_t(b.bits()), &v)
                : __builtin_add_overflow(int64_t(a.bits()), int64_t(b.bits()), &v)))
    return wordValue(v, P, lost);
  return sumBeyondWord(a, b, negateB, q, lost);
}

FXP FXP::add(const FXP& b, QuantizationMode q, bool* lost) const { return wordSum(*this, b, false, q, lost); }
FXP FXP::sub(const FXP& b, QuantizationMode q, bool* lost) const { return wordSum(*this, b, true, q, lost); }
FXP FXP::sub(const FXP& a, const FXP& b, QuantizationMode q, bool* lost) { return wordSum(a, b, true, q, lost); }

FXP FXP::add(const FXP& a0, const FXP& b0, bool negateB, QuantizationMode q, bool* lost) {
  const FXP a = a0.inRange(), b = b0.inRange();
  int64_t amin = a.lsbPos(), amax = a.msbPos(), bmin = b.lsbPos(), bmax = b.msbPos();
  bool overlap = amin <= bmax && bmin <= amax;
  int64_t span = (amax > bmax ? amax : bmax) - (amin < bmin ? amin : bmin);
  if (overlap || span < 128) {
    Wide wa = Wide::extend(a.m_bits.u, a.m_signed);
    Wide wb = Wide::extend(b.m_bits.u, b.m_signed);
    if (negateB) wb.negate();
    int64_t P;
    if (amin > bmin) {
      wa.shiftLeft(amin - bmin);
      P = bmin;
    } else {
      wb.shiftLeft(bmin - amin);
      P = amin;
    }
    wa.add(wb);
    return deliver(wa, P, q, lost);
  }
  // Far apart: the lower operand is less than half a unit of a 64-bit word
  // ending at the higher operand's top bit; only its sign matters.
  bool aHigh = amin > bmax;
  const FXP& A = aHigh ? a : b;
  const FXP& B = aHigh ? b : a;
  bool negA = !aHigh && negateB;
  bool negB = aHigh && negateB;
  bool& lostRef = lost ? *lost : nullPrecisionLost;
  // The negation of an unsigned 64-bit word of 2^63 or more with an odd
  // integer needs 65 bits; operator- rounds it to even whatever the mode.
  // Such an operand goes through the wide integer instead, so it is rounded
  // by the caller's mode like any other sum.
  auto negationInexact = [](const FXP& v, bool neg) {
    return neg && !v.m_signed && v.m_wl == 64 && (v.m_bits.u >> 63) && (v.m_bits.u & 1);
  };
  auto wideOf = [](const FXP& v, bool neg) {
    Wide w = Wide::extend(v.m_bits.u, v.m_signed);
    if (neg) w.negate();
    return w;
  };
  if (A.m_bits.u == 0) {
    if (negationInexact(B, negB)) return deliver(wideOf(B, true), B.lsbPos(), q, &lostRef);
    FXP r = negB ? -B : B;
    lostRef = false;
    return r;
  }
  auto sgn = [](const FXP& v, bool neg) {
    int s = v.m_bits.u == 0 ? 0 : ((v.m_signed && v.m_bits.s < 0) ? -1 : 1);
    return neg ? -s : s;
  };
  int sA = sgn(A, negA), sB = sgn(B, negB);
  const bool exactA = !negationInexact(A, negA);
  FXP valA = exactA ? (negA ? -A : A) : FXP();
  const int64_t unitPos = A.lsbPos();
  bool lostA = false;
  // ±A plus delta units of A's last bit, formed exactly and rounded by the
  // mode: a result of 65 bits (the most negative word minus one unit) still
  // lands on the side the mode asks for.
  auto step = [&](int delta, QuantizationMode mode) {
    if (delta == 0 && exactA) return valA;
    Wide w = wideOf(A, negA);
    if (delta) w.add(Wide::extend(uint64_t(int64_t(delta)), true));
    return deliver(w, unitPos, mode, &lostA);
  };
  auto down = [&]() { return step(sB < 0 ? -1 : 0, q); };
  auto up = [&]() { return step(sB > 0 ? 1 : 0, q); };
  FXP r;
  switch (directedMode(q, sA < 0)) {
    case kShouldntQuantize:
    case kRoundToNearest:
    case kConvergentRound:
      r = step(0, q);
      break;
    case kRoundTowardNegInf:
      r = down();
      break;
    case kRoundTowardPosInf:
      r = up();
      break;
    default:
      FXP_CHECK(false, "false", "Unexpected quantization mode");
      r = step(0, kConvergentRound);
      break;
  }
  lostRef = B.m_bits.u != 0 || lostA;
  return r;
}

// The product of two words is exact in 128 bits; one of at most 64
// significant bits needs no rounding.
__attribute__((always_inline)) static inline bool exactProduct(const FXP& a, const FXP& b, FXP::QuantizationMode q,
                                                               ExactFields* e) {
  if (!fastPaths() || a.wl() < 1 || a.wl() > 64 || b.wl() < 1 || b.wl() > 64 || !knownMode(q)) return false;
  bool na = a.isSigned() && int64_t(a.bits()) < 0, nb = b.isSigned() && int64_t(b.bits()) < 0;
  uint64_t ma = na ? uint64_t(0) - a.bits() : a.bits();
  uint64_t mb = nb ? uint64_t(0) - b.bits() : b.bits();
  return exactFields(static_cast<unsigned __int128>(ma) * mb, na != nb, (int64_t(a.iwl()) - a.wl()) + (int64_t(b.iwl()) - b.wl()), e);
}

[[gnu::noinline]] static FXP productBeyondWord(const FXP& a, const FXP& b, FXP::QuantizationMode q, bool* lost) {
  ExactFields e;
  if (exactProduct(a, b, q, &e)) return exactValue(e, lost);
  return FXPAccess::generalProduct(a, b, q, lost);
}

FXP FXP::mul(const FXP& b0, QuantizationMode q, bool* lost) const {
  int64_t v;
  // A product that fits one signed word is exact there.
  if (wordOperands(*this, b0, q) && !__builtin_mul_overflow(int64_t(m_bits.u), int64_t(b0.m_bits.u), &v))
    return wordValue(v, lsbPos() + b0.lsbPos(), lost);
  return productBeyondWord(*this, b0, q, lost);
}

FXP FXP::mulGeneral(const FXP& b0, QuantizationMode q, bool* lost) const {
  const FXP a = inRange(), b = b0.inRange();
  bool na = a.m_signed && a.m_bits.s < 0, nb = b.m_signed && b.m_bits.s < 0;
  uint64_t ma = na ? uint64_t(0) - a.m_bits.u : a.m_bits.u;
  uint64_t mb = nb ? uint64_t(0) - b.m_bits.u : b.m_bits.u;
  unsigned __int128 p = static_cast<unsigned __int128>(ma) * mb;
  Wide w;
  w.d[0] = uint64_t(p);
  w.d[1] = uint64_t(p >> 64);
  if (na != nb) w.negate();
  return deliver(w, a.lsbPos() + b.lsbPos(), q, lost);
}

FXP FXP::operator-() const {
  const FXP a = inRange();
  if (a.m_signed) {
    bool wasNeg = a.m_bits.s < 0;
    return FXP(RawTag{}, a.m_wl, a.m_iwl, !wasNeg, uint64_t(0) - a.m_bits.u);
  }
  if (a.m_bits.u == 0) return FXPZero_();
  if (a.m_wl < 64)
    return FXP(RawTag{}, int64_t(a.m_wl) + 1, int64_t(a.m_iwl) + 1, true, uint64_t(0) - a.m_bits.u);
  if (a.m_bits.u < (uint64_t(1) << 63))
    return FXP(RawTag{}, 64, a.m_iwl, true, uint64_t(0) - a.m_bits.u);
  // 65 bits would be needed: keep 64 and round the dropped half to even.
  uint64_t h = a.m_bits.u >> 1;
  if ((a.m_bits.u & 1) && (h & 1)) h += 1;
  return FXP(RawTag{}, 64, int64_t(a.m_iwl) + 1, true, uint64_t(0) - h);
}

FXP FXP::abs() const {
  if (m_signed && m_bits.s < 0) return -*this;
  return *this;
}

FXP FXP::addDelta() const {
  const FXP a = inRange();
  if (!a.m_signed) {
    if (a.m_bits.u < mask(a.m_wl)) return FXP(RawTag{}, a.m_wl, a.m_iwl, false, a.m_bits.u + 1);
    return FXP(RawTag{}, 1, int64_t(a.m_iwl) + 1, false, 1);
  }
  if (a.m_bits.s < smax(a.m_wl)) return FXP(RawTag{}, a.m_wl, a.m_iwl, true, a.m_bits.u + 1);
  return FXP(RawTag{}, 1, a.m_iwl, false, 1);
}

FXP FXP::truncate(int n, uint64_t* dropped) const {
  const FXP a = inRange();
  uint64_t drop = 0;
  FXP r;
  if (n < a.lsbPos()) {
    r = a;
  } else if (n < a.msbPos()) {
    int64_t k = int64_t(n) + 1 - a.lsbPos();
    uint64_t kept = a.m_signed ? uint64_t(sar(a.m_bits.s, k)) : lsr(a.m_bits.u, k);
    r = FXP(RawTag{}, a.m_wl - k, a.m_iwl, a.m_signed, kept);
    drop = shl(a.m_bits.u, 64 - k);
  } else {
    bool neg = a.m_signed && a.m_bits.s < 0;
    r = neg ? FXP(RawTag{}, 1, int64_t(n) + 2, true, ~uint64_t(0))
            : FXP(RawTag{}, 1, int64_t(n) + 2, false, 0);
    if (n == a.msbPos())
      drop = shl(a.m_bits.u, 64 - a.m_wl);
    else
      drop = (a.m_signed ? uint64_t(a.m_bits.s >> 1) : (a.m_bits.u >> 1)) | (a.m_bits.u & 1);
  }
  if (dropped) *dropped = drop;
  return r;
}

FXP FXP::roundToNearest(int n) const {
  uint64_t f = 0;
  FXP r = truncate(n, &f);
  return f >= (uint64_t(1) << 63) ? r.addDelta() : r;
}

FXP FXP::convergentRound(int n) const {
  uint64_t f = 0;
  FXP r = truncate(n, &f);
  const uint64_t half = uint64_t(1) << 63;
  if (f > half || (f == half && (r.m_bits.u & 1))) return r.addDelta();
  return r;
}

FXP FXP::fracValue() const {
  FXP m = normalize();
  if (m.m_iwl <= 0) return *this;
  if (int64_t(m.m_wl) - m.m_iwl <= 0) return FXPZero_();
  FXP mag = m.abs();
  int64_t f = int64_t(mag.m_wl) - mag.m_iwl;
  FXP r(RawTag{}, f, 0, false, mag.m_bits.u & mag.fbm());
  bool neg = m_signed && m_bits.s < 0;
  return neg ? -r : r;
}

// ---------------------------------------------------------------------------
// Type from range and delta

namespace {

// 2^p and -2^p as values.
FXP pow2(int64_t p) { return FXPAccess::raw(1, p + 1, false, 1); }
FXP negPow2(int64_t p) { return FXPAccess::raw(1, p + 1, true, ~uint64_t(0)); }

// ceil(log2 |v|) of a normalised non-zero value.
int64_t ceilLog2(const FXP& n) { return n.wl() == 1 ? int64_t(n.iwl()) - 1 : n.iwl(); }

}  // namespace

void FXP::signAndLengthsForRangeAndDelta(const FXP& min, const FXP& max, const FXP& delta,
                                         bool* isSigned, int* wlOut, int* iwlOut,
                                         FXP* actualMin, FXP* actualMax, FXP* actualDelta) {
  FXP mn = min.normalize(), mx = max.normalize(), dl = delta.normalize();
  if (actualDelta) *actualDelta = dl;
  const int64_t F = 1 - int64_t(dl.m_iwl);
  const FXP d = pow2(-F);
  const bool sgn = mn.m_signed;
  const FXP zero = FXPZero_();
  if (mx > zero) {
    if (dl > mx) mx = dl;
  } else if (sgn) {
    FXP ndl = -dl;
    if (ndl < mn) mn = ndl.normalize();
  }
  if (actualMin) *actualMin = mn;
  if (actualMax) *actualMax = mx;
  FXP nm = (-mn).normalize();
  int64_t wl;
  bool lostIgnored;
  if (sgn && nm > mx) {
    int64_t e = ceilLog2(nm);
    FXP_CHECK(F + 2 + e >= 0, "a >= 0", "Overflowed wl");
    // The shortest word whose negative end reaches min: |min| <= 2^(wl-F-1).
    // Computed, not searched: min may lie thousands of millions of
    // positions below the delta.
    wl = F + 1 + e;
    if (wl < 1) wl = 1;
    // max < |min| <= 2^(wl-F-1), so one more bit always leaves room for max
    // and one delta above it.
    if (pow2(wl - F - 1).sub(mx, kConvergentRound, &lostIgnored) < d) ++wl;
  } else {
    int64_t e = mx.m_bits.u == 0 ? 0 : ceilLog2(mx);
    int64_t hi = F + 1 + e, lo = 0;
    FXP_CHECK(hi >= 0, "a >= 0", "Overflowed wl");
    while (hi - lo > 1) {
      int64_t mid = (lo + hi) / 2;
      if (pow2(mid - F).sub(mx, kConvergentRound, &lostIgnored) < d)
        lo = mid;
      else
        hi = mid;
    }
    wl = hi;
    // The sign takes one bit more; |min| <= max < 2^(wl-F), so the negative
    // end then reaches min as well. The check stays for positions at the
    // edge of the 32-bit fields, where it may add the one bit once.
    if (sgn) {
      ++wl;
      if (mn < negPow2(wl - F - 1)) ++wl;
    }
  }
  // Only a zero range with a delta of 2 or more gets here (after the report
  // above): one bit at the delta's position covers it.
  if (wl < 1) wl = 1;
  if (isSigned) *isSigned = sgn;
  if (wlOut) *wlOut = narrow(wl);
  if (iwlOut) *iwlOut = narrow(wl - F);
}

void FXP::signAndLengthsForRangeAndDelta(const FXP& min, const FXP& max, const FXP& delta,
                                         bool& isSigned, int& wl, int& iwl, FXP& actualMin,
                                         FXP& actualMax, FXP& actualDelta) {
  signAndLengthsForRangeAndDelta(min, max, delta, &isSigned, &wl, &iwl, &actualMin, &actualMax,
                                 &actualDelta);
}

void FXPMeta::signAndLengthsForRangeAndDeltaF64(double min, double max, double delta,
                                                bool* isSigned, int* wlOut, int* iwlOut) {
  // Exponents are clamped so that infinities and NaN give large but finite
  // lengths instead of undefined conversions.
  auto clampExp = [](int e) { return e; };
  int e = 0;
  double m;
  int64_t F;
  if (delta >= 1) {
    m = std::frexp(delta, &e);
    F = 1 - int64_t(clampExp(e));
  } else {
    m = std::frexp(1.0 / delta, &e);
    F = e - (m == 0.5 ? 1 : 0);
  }
  const double d = std::ldexp(1.0, int(F < -4000 ? 4000 : (F > 4000 ? -4000 : -F)));
  const bool sgn = min < 0;
  if (max > 0) {
    if (delta > max) max = delta;
  } else {
    if (-delta < min) min = -delta;
  }
  auto p2 = [](int64_t p) { return std::ldexp(1.0, int(p < -4000 ? -4000 : (p > 4000 ? 4000 : p))); };
  int64_t hi;
  if (sgn && -min > max) {
    m = std::frexp(-min, &e);
    int64_t ee = e - (m == 0.5 ? 1 : 0);
    hi = F + 2 + ee;
    if (hi > 1) {
      int64_t lo = 0;
      while (hi - lo > 1) {
        int64_t mid = (lo + hi) / 2;
        if (min < -p2(mid - F - 1))
          lo = mid;
        else
          hi = mid;
      }
    }
  } else {
    m = std::frexp(max, &e);
    int64_t ee = e - (m == 0.5 ? 1 : 0);
    hi = F + 1 + ee;
    int64_t lo = 0;
    while (hi - lo > 1) {
      int64_t mid = (lo + hi) / 2;
      if (p2(mid - F) - max < d)
        lo = mid;
      else
        hi = mid;
    }
    if (sgn) hi += 1;
  }
  if (isSigned) *isSigned = sgn;
  if (wlOut) *wlOut = narrow(hi);
  if (iwlOut) *iwlOut = narrow(hi - F);
}

FXPMeta::FXPMeta(double min, double max, double delta) {
  bool s = true;
  int wl = 64, iwl = 64;
  signAndLengthsForRangeAndDeltaF64(min, max, delta, &s, &wl, &iwl);
  m_wl = wl;
  m_iwl = iwl;
  m_signed = s;
  FXP_CHECK(m_wl >= 1, "m_wl >= 1", "Wordlenth out of range");
}

FXPMeta FXP::fxpMetaFor(const FXP& min, const FXP& max, const FXP& delta) {
  bool s = true;
  int wl = 64, iwl = 64;
  signAndLengthsForRangeAndDelta(min, max, delta, &s, &wl, &iwl, nullptr, nullptr, nullptr);
  return FXPMeta(wl, iwl, s);
}

void FXP::setTypeForRange(const FXP& min, const FXP& max, const FXP& delta) {
  bool s = true;
  int wl = 64, iwl = 64;
  signAndLengthsForRangeAndDelta(min, max, delta, &s, &wl, &iwl, nullptr, nullptr, nullptr);
  // A range needing more than 64 bits keeps its integer word length and
  // loses fraction bits, as the value form does.
  if (wl > kMaxWordLength) wl = kMaxWordLength;
  m_wl = wl;
  m_iwl = iwl;
  m_signed = s;
  reportWordLengthBelowOne();
}

FXP::FXP(const FXP& v, const FXP& min, const FXP& max, const FXP& delta, OverflowMode oMode,
         QuantizationMode qMode) {
  setTypeForRange(min, max, delta);
  m_bits.u = 0;
  convertFrom(v, oMode, qMode, nullptr, nullptr, nullptr);
}

FXP::FXP(uint64_t bits, const FXP& min, const FXP& max, const FXP& delta, OverflowMode oMode,
         QuantizationMode qMode, bool* overflowed) {
  setTypeForRange(min, max, delta);
  const int wl = m_wl, iwl = m_iwl;
  const bool s = m_signed;
  // Raw data may carry anything above the word. Saturation holds such data
  // to the range; wrapping keeps the word, so the result never has bits
  // outside it.
  uint64_t b = bits;
  if (oMode == kWrap && wl >= 1 && wl < 64) {
    b &= mask(wl);
    if (s && (b >> (wl - 1)) & 1) b |= ~mask(wl);
  }
  FXP raw(RawTag{}, wl, iwl, s, b);
  m_bits.u = 0;
  convertFrom(raw, oMode, qMode, &min, &max, overflowed);
}

FXP::FXP(const FXP& v, const char* spec, OverflowMode oMode, QuantizationMode qMode) {
  bool s = true;
  int wl = 64, iwl = 64;
  signAndLengthsForRangeSpec(spec, &s, &wl, &iwl);
  m_wl = wl;
  m_iwl = iwl;
  m_signed = s;
  m_bits.u = 0;
  reportWordLengthBelowOne();
  convertFrom(v, oMode, qMode, nullptr, nullptr, nullptr);
}

void FXP::signAndLengthsForRangeSpec(const char* spec, bool* isSigned, int* wl, int* iwl) {
  bool s = true;
  int w = 64, i = 64;
  auto done = [&]() {
    if (isSigned) *isSigned = s;
    if (wl) *wl = w;
    if (iwl) *iwl = i;
  };
  if (!spec) return done();
  const char* open = std::strpbrk(spec, "<[(");
  if (!open) return done();
  // strtol/strtod instead of atoi/atof: same digits, no undefined result on
  // numbers out of range.
  auto readInt = [](const char* p) {
    long long v = std::strtoll(p, nullptr, 10);
    return int(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
  };
  if (*open == '<') {
    if (open[1] == '\0') return done();
    s = open[1] == 's';
    const char* c1 = std::strchr(open, ',');
    if (!c1) return done();
    w = readInt(c1 + 1);
    if (w > 64) w = 64;
    const char* c2 = std::strchr(c1 + 1, ',');
    if (!c2) return done();
    i = readInt(c2 + 1);
    return done();
  }
  if (open[1] == '\0') return done();
  double mn = std::strtod(open + 1, nullptr);
  const char* c1 = std::strchr(open, ',');
  if (!c1) return done();
  double mx = std::strtod(c1 + 1, nullptr);
  const char* close = std::strpbrk(c1 + 1, ")]");
  if (!close || close[1] != ':') return done();
  double dl = std::strtod(close + 2, nullptr);
  if (*open == '(') mn += dl;
  if (*close == ')') mx -= dl;
  FXPMeta::signAndLengthsForRangeAndDeltaF64(mn, mx, dl, &s, &w, &i);
  return done();
}

}  // namespace vantrix
