// File: FXPBigInt.cpp
//
// The word-vector integer behind the text conversions, the builder that
// turns digit bits into a value, and the legacy bounded formatter.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vantrix/fxp/internal/FXPInternal.h"

namespace vantrix {
namespace fxp_internal {

BigInt::BigInt(uint64_t v, int64_t shift) : w_{uint32_t(v), uint32_t(v >> 32)} {
  dropZeroWords();
  shl(shift);
}

// Keeps at least one word, so w_[0], back() and low64() always have a word to read.
void BigInt::dropZeroWords() {
  while (w_.size() > 1 && w_.back() == 0) w_.pop_back();
}

bool BigInt::isZero() const {
  for (uint32_t x : w_)
    if (x) return false;
  return true;
}

// Counts from the highest non-zero word; zero answers 0. For example, words {0, 1} give 1 * 32 + 1
// = 33.
int64_t BigInt::bitLength() const {
  for (size_t i = w_.size(); i-- > 0;)
    if (w_[i]) return int64_t(i) * 32 + (32 - __builtin_clz(w_[i]));
  return 0;
}

// A zero value answers 32 times the word count, not a fixed number.
int64_t BigInt::trailingZeros() const {
  int64_t n = 0;
  for (uint32_t x : w_) {
    if (x) return n + __builtin_ctz(x);
    n += 32;
  }
  return n;
}

// Positions outside the stored words read as 0, so this read never sign-extends a negative value.
bool BigInt::bit(int64_t i) const {
  if (i < 0 || i >= widthBits()) return false;
  return (w_[size_t(i / 32)] >> (i % 32)) & 1;
}

// Tests the whole words below i first, then the low i % 32 bits of the next word. For example, i =
// 40 checks word 0 and the low 8 bits of word 1; i <= 0 is always false.
bool BigInt::anyBelow(int64_t i) const {
  if (i <= 0) return false;
  int64_t full = i / 32;
  for (int64_t k = 0; k < full && k < int64_t(w_.size()); ++k)
    if (w_[size_t(k)]) return true;
  if (full < int64_t(w_.size()) && (i % 32)) {
    uint32_t m = (uint32_t(1) << (i % 32)) - 1;
    if (w_[size_t(full)] & m) return true;
  }
  return false;
}

// Packs bits lo..hi with lo landing at result bit 0; a length outside 1..32 answers 0.
uint32_t BigInt::extract(int64_t lo, int64_t hi) const {
  int64_t len = hi - lo + 1;
  FXP_CHECK(!(len < 1 || kBitsPerDigit < len), "!(len < 1 || kBitsPerDigit < len)",
            "Extracting invalid set of bits");
  if (len < 1 || len > 32) return 0;
  uint32_t r = 0;
  for (int64_t i = 0; i < len; ++i)
    if (bit(lo + i)) r |= uint32_t(1) << i;
  return r;
}

// With a single word, the upper 32 bits are 0.
uint64_t BigInt::low64() const {
  uint64_t r = w_[0];
  if (w_.size() > 1) r |= uint64_t(w_[1]) << 32;
  return r;
}

// Worked example: value 1 shifted by 40 gives words = 1 and bits = 8, so {1} becomes {0, 256, 0};
// the empty top word is then removed, leaving {0, 256}, which is 2^40.
void BigInt::shl(int64_t n) {
  if (n <= 0 || isZero()) return;
  const size_t words = size_t(n / 32);
  const int bits = int(n % 32);
  const size_t old = w_.size();
  // In place, from the top down: one new word for the bits pushed out.
  w_.resize(old + words + 1, 0);
  for (size_t i = old; i-- > 0;) {
    uint64_t v = uint64_t(w_[i]) << bits;
    w_[i + words + 1] |= uint32_t(v >> 32);
    w_[i + words] = uint32_t(v);
  }
  for (size_t i = 0; i < words; ++i) w_[i] = 0;
  if (w_.back() == 0) w_.pop_back();
}

// The sign comes from the top bit of the top word only when arithmetic is set. Shifting by the
// whole width or more leaves a single word of fill: 0, or all ones for a negative value.
void BigInt::shr(int64_t n, bool arithmetic) {
  if (n <= 0) return;
  bool neg = arithmetic && (w_.back() >> 31);
  uint32_t fill = neg ? ~uint32_t(0) : 0;
  if (n >= widthBits()) {
    w_.assign(1, fill);
    return;
  }
  size_t words = size_t(n / 32);
  int bits = int(n % 32);
  size_t size = w_.size();
  std::vector<uint32_t> r(size - words, 0);
  for (size_t i = 0; i < r.size(); ++i) {
    uint64_t lo = w_[i + words];
    // Above the top word the fill is used, so the vacated high bits copy the sign in an arithmetic
    // shift.
    uint64_t hi = (i + words + 1 < size) ? w_[i + words + 1] : fill;
    r[i] = uint32_t(((hi << 32) | lo) >> bits);
  }
  w_.swap(r);
}

// v is sign-extended across every word. A carry out of the top is dropped when twosComplement is
// set or v is negative, which keeps the width fixed; otherwise it grows a new word. For example,
// {0xFFFFFFFF} plus 1 gives {0, 1}.
void BigInt::addSmall(int64_t v, bool twosComplement) {
  uint32_t ext = v < 0 ? ~uint32_t(0) : 0;
  uint64_t add = uint64_t(v);
  uint64_t carry = 0;
  for (size_t i = 0; i < w_.size(); ++i) {
    uint64_t part = i == 0 ? uint32_t(add) : (i == 1 ? uint32_t(add >> 32) : ext);
    uint64_t s = uint64_t(w_[i]) + part + carry;
    w_[i] = uint32_t(s);
    carry = s >> 32;
  }
  if (!twosComplement && v >= 0 && carry) w_.push_back(uint32_t(carry));
}

// Computes value * m + a in place; m = 10, a = 7 turns 12 into 127. A carry out of the top always
// grows a word.
void BigInt::mulAdd(uint32_t m, uint32_t a) {
  uint64_t carry = a;
  for (auto& x : w_) {
    uint64_t p = uint64_t(x) * m + carry;
    x = uint32_t(p);
    carry = p >> 32;
  }
  if (carry) w_.push_back(uint32_t(carry));
}

// Long division from the top word down, returning the remainder; d must be non-zero. For example,
// 127 divided by 10 leaves 12 and answers 7.
uint32_t BigInt::divSmall(uint32_t d, bool dropZeros) {
  uint64_t rem = 0;
  for (size_t i = w_.size(); i-- > 0;) {
    uint64_t cur = (rem << 32) | w_[i];
    w_[i] = uint32_t(cur / d);
    rem = cur % d;
  }
  if (dropZeros) dropZeroWords();
  return uint32_t(rem);
}

// n <= 0 leaves the single word 0. Otherwise the words above bit n are cut and the partial top
// word is masked.
void BigInt::keepLow(int64_t n) {
  if (n <= 0) {
    w_.assign(1, 0);
    return;
  }
  size_t words = size_t((n + 31) / 32);
  if (words < w_.size()) w_.resize(words);
  if (n % 32 && size_t(n / 32) < w_.size()) w_[size_t(n / 32)] &= (uint32_t(1) << (n % 32)) - 1;
  if (w_.empty()) w_.assign(1, 0);
}

// Only grows the vector, with zero words, so that bit i is addressable; it never shrinks it.
void BigInt::makeRoom(int64_t i) {
  size_t need = size_t(i / 32 + 1);
  if (w_.size() < need) w_.resize(need, 0);
}

void BigInt::setBitsFrom(int64_t i) {
  for (int64_t k = i; k < widthBits(); ++k) w_[size_t(k / 32)] |= uint32_t(1) << (k % 32);
}

// Two's complement within the current width: invert, then add 1 until the carry dies out. Zero
// stays zero because the final carry is dropped.
void BigInt::negate() {
  for (auto& x : w_) x = ~x;
  uint64_t carry = 1;
  for (auto& x : w_) {
    uint64_t s = uint64_t(x) + carry;
    x = uint32_t(s);
    carry = s >> 32;
    if (!carry) break;
  }
}

// Subtracts over this value's width only: words of o beyond it are ignored and a final borrow is
// dropped.
void BigInt::sub(const BigInt& o) {
  int64_t borrow = 0;
  for (size_t i = 0; i < w_.size(); ++i) {
    int64_t s = int64_t(w_[i]) - (i < o.w_.size() ? int64_t(o.w_[i]) : 0) - borrow;
    borrow = s < 0 ? 1 : 0;
    w_[i] = uint32_t(s);
  }
  dropZeroWords();
}

// Compares unsigned magnitudes from the top word down, reading missing words as 0.
int BigInt::compare(const BigInt& o) const {
  size_t n = w_.size() > o.w_.size() ? w_.size() : o.w_.size();
  for (size_t i = n; i-- > 0;) {
    uint32_t a = i < w_.size() ? w_[i] : 0, b = i < o.w_.size() ? o.w_[i] : 0;
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

FXP buildFromBits(BigInt B, int64_t n, int64_t iwl, bool isSigned, bool negative, int64_t maxWl,
                  int64_t maxFwl) {
  // fwl is fixed from the incoming n and iwl; widening and rounding below adjust it together with
  // n.
  int64_t fwl = n - iwl;
  const int64_t magnitudeBits = n;
  bool neg = negative;
  // With a minus sign, the magnitude is negated. If its top bit is set and any lower bit is set,
  // one more bit is needed: magnitude 3 in 2 bits widens to 3 bits, while 2 still fits as the
  // 2-bit pattern 10.
  if (!negative && isSigned && B.bit(n - 1)) {
    // A two's complement pattern: fill every bit above it with the sign.
    B.makeRoom(n < maxWl ? maxWl : n);
    B.setBitsFrom(n - 1);
    neg = true;
  } else if (negative) {
    if (B.bit(n - 1) && B.anyBelow(n - 1)) {
      ++n;
      ++iwl;
    }
    B.makeRoom(n + 1 < 64 ? 64 : n + 1);
    B.negate();
  }
  // A value below 1 keeps maxFwl significant bits of its magnitude: the sign
  // bit added for a minus sign does not count, so -x reads as exactly -(x).
  int64_t r = 0;
  // r is the number of low bits to drop. For example, n = 10, iwl = 0 and maxFwl = 4 give r = 10 -
  // 4 = 6; the next line then caps the word length at maxWl.
  if (0 < maxFwl && maxFwl < fwl) r = (fwl < magnitudeBits ? fwl : magnitudeBits) - maxFwl;
  if (n - r > maxWl) r = n - maxWl;
  if (r > 0) {
    // Round half to even: the highest dropped bit rounds up, except that an exact half rounds up
    // only when the kept lowest bit is 1.
    bool h = B.bit(r - 1);
    if (h && !B.anyBelow(r - 1)) h = B.bit(r);
    B.shr(r, neg);
    if (h) B.addSmall(1, neg);
    fwl -= r;
    n -= r;
    // When bit n no longer matches the sign, rounding carried past the top. One more shift keeps n
    // bits and drops one fraction bit.
    if (B.bit(n) != neg) {
      B.shr(1, neg);
      fwl -= 1;
    }
    iwl = n - fwl;
  }
  uint64_t low = B.low64();
  // Only a negative value read as signed is stored signed; every other case stores its low n bits
  // as an unsigned pattern.
  if (neg && isSigned) {
    // Only the low n bits matter; keep them sign-extended.
    if (n < 64) {
      low &= mask(n);
      if ((low >> (n - 1)) & 1) low |= ~mask(n);
    }
    FXP v = FXPAccess::raw(n, iwl, true, low);
    FXPAccess::checkInvariant(v);
    return v;
  }
  FXP v = FXPAccess::raw(n, iwl, false, n < 64 ? (low & mask(n)) : low);
  FXPAccess::checkInvariant(v);
  return v;
}

// Zero passes unchanged. An integer word length above the limit becomes the FXP built from a
// signed infinite double, and one below the limit becomes a 1-bit zero.
FXP confineRead(const FXP& v, bool negative) {
  if (v.bits() == 0) return v;
  if (v.iwl() > FXPMetaMaxIWL()) return FXP(negative ? -HUGE_VAL : HUGE_VAL);
  if (v.iwl() < FXPMetaMinIWL()) return FXPAccess::raw(1, 1, negative, 0);
  return v;
}

// A null buffer only measures the text in a 128-byte scratch buffer. For example, with size 5,
// "hello" is cut to "hell" and answers 5, while a 6-character text answers -1.
int formatBounded(char* buf, int size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (!buf) {
    char scratch[128];
    int n = std::vsnprintf(scratch, sizeof scratch, format, ap);
    va_end(ap);
    FXP_CHECK(n >= 0 && n < int(sizeof scratch), "buffer != NULL",
              "Our fixed size buffer was unexpectedly too small.  This function is being used for "
              "longer strings than anticipated, so perhaps the buffer size should be increased");
    // As the bounded rules give it for the scratch buffer: a text of exactly
    // its size still counts, a longer one (or an error) is -1.
    return (n >= 0 && n <= int(sizeof scratch)) ? n : -1;
  }
  if (size < 1) {
    va_end(ap);
    return -1;
  }
  int n = std::vsnprintf(buf, size_t(size), format, ap);
  va_end(ap);
  if (n < 0) {
    buf[size - 1] = '\0';
    return -1;
  }
  if (n < size) return n;
  // Exactly size characters: the last one gives way to the NUL; longer: -1.
  buf[size - 1] = '\0';
  return n == size ? n : -1;
}

}  // namespace fxp_internal
}  // namespace vantrix
