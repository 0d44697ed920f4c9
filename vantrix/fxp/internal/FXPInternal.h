// File: FXPInternal.h
//
// Pieces shared by the fixed-point sources and nobody else: the self-check
// hook, safe shifts, the big integer of the text conversions and the
// builder that turns digit bits into a value.
#pragma once

#include <cstdint>
#include <vector>

#include "oslayer/testseam.h"
#include "vantrix/fxp/FXP.h"

namespace vantrix {
namespace fxp_internal {

// The installed assertion callback (null: no checks run at all).
extern FXP::AssertFunction gAssert;

inline bool checking() { return gAssert != nullptr; }
void report(uint32_t line, const char* expression, const char* message);

// A check is evaluated only while a callback is installed.
#define FXP_CHECK(cond, exprText, message)                                         \
  do {                                                                             \
    if (::vantrix::fxp_internal::checking() && !(cond))                            \
      ::vantrix::fxp_internal::report(__LINE__, exprText, message);                \
  } while (0)

// Forces add, multiply, conversion and the decimal texts onto their general
// paths, so that tests and fuzz targets can hold the exact machine-word
// paths (taken for values whose result needs no rounding in 128 bits)
// against them: both give the same values.
extern oslayer::seam::ForceSwitch gForceGeneralFixedPoint;
inline bool fastPaths() { return !gForceGeneralFixedPoint.forced(); }
#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
inline void forceGeneralFixedPoint(bool forced) { gForceGeneralFixedPoint.set(forced); }
#endif

// Shifts that are defined for every count: counts of 64 or more give 0 (or
// the sign fill), negative counts shift nothing.
inline uint64_t shl(uint64_t x, int64_t n) { return (n <= 0) ? x : (n >= 64 ? 0 : x << n); }
inline uint64_t lsr(uint64_t x, int64_t n) { return (n <= 0) ? x : (n >= 64 ? 0 : x >> n); }
inline int64_t sar(int64_t x, int64_t n) { return x >> (n <= 0 ? 0 : (n > 63 ? 63 : n)); }
inline uint64_t mask(int64_t n) { return n <= 0 ? 0 : (n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1); }

// Narrows a position or length to the 32-bit fields, saturating.
inline int32_t narrow(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}

// Unsigned (or, where a caller says so, two's complement) integer of 32-bit
// words, least significant first, never empty.
class BigInt {
 public:
  static constexpr int kBitsPerDigit = 32;

  BigInt() : w_(1, 0) {}
  explicit BigInt(uint64_t v, int64_t shift = 0);

  bool isZero() const;
  int64_t bitLength() const;      // index of the highest one bit + 1; 0 for 0
  int64_t trailingZeros() const;  // 32 per word for zero
  bool bit(int64_t i) const;
  bool anyBelow(int64_t i) const;  // any one bit at positions < i
  uint32_t extract(int64_t lo, int64_t hi) const;  // bits lo..hi, 1 to 32 of them
  uint64_t low64() const;
  int64_t widthBits() const { return int64_t(w_.size()) * kBitsPerDigit; }
  size_t words() const { return w_.size(); }

  void shl(int64_t n);
  void shr(int64_t n, bool arithmetic);
  // Adds v; with twosComplement a carry out of the top word is dropped.
  void addSmall(int64_t v, bool twosComplement = false);
  void mulAdd(uint32_t m, uint32_t a);
  uint32_t divSmall(uint32_t d, bool dropZeroWords);
  void keepLow(int64_t n);
  void makeRoom(int64_t i);   // at least bit i exists
  void setBitsFrom(int64_t i); // sets every bit from i to the top word's end
  void negate();
  void sub(const BigInt& o);  // requires *this >= o (unsigned)
  int compare(const BigInt& o) const;  // unsigned
  void dropZeroWords();

 private:
  std::vector<uint32_t> w_;
};

// B holds n digit bits; the value is B * 2^(iwl - n). Reduces to at most
// maxWl bits and maxFwl fraction bits (significant bits below 1) with ties
// to even.
FXP buildFromBits(BigInt B, int64_t n, int64_t iwl, bool isSigned, bool negative, int64_t maxWl,
                  int64_t maxFwl);

// Texts read as values whose integer word length leaves the 16-bit range
// become ±infinity (too large) or zero (too small).
FXP confineRead(const FXP& v, bool negative);

// Legacy bounded formatting: see the definition for the exact contract.
int formatBounded(char* buf, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace fxp_internal

// Friend gate for the free helpers above.
struct FXPAccess {
  static FXP raw(int64_t wl, int64_t iwl, bool isSigned, uint64_t bits) {
    return FXP(FXP::RawTag{}, wl, iwl, isSigned, bits);
  }
  static void checkInvariant(const FXP& v) { v.check_invariant(); }
  static FXP generalSum(const FXP& a, const FXP& b, bool negateB, FXP::QuantizationMode q, bool* lost) {
    return FXP::add(a, b, negateB, q, lost);
  }
  static FXP generalProduct(const FXP& a, const FXP& b, FXP::QuantizationMode q, bool* lost) {
    return a.mulGeneral(b, q, lost);
  }
};

}  // namespace vantrix
