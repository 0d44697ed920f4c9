// File: FXPText.cpp
//
// Decimal reading and writing, radix 2/8/16 text and the debug print of
// fixed-point values. Every writer fills a caller buffer, stops at its last
// byte (kept for the NUL) and answers the size of the whole text.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vantrix/fxp/FXP.h"
#include "vantrix/fxp/internal/FXPInternal.h"

namespace vantrix {

using namespace fxp_internal;

namespace {

// Decimal exponents are saturated here while they are read; anything near
// this size is far outside what a value can hold.
constexpr int64_t kExponentCap = 1000000000;
// Decimal positions certainly outside the 16-bit integer word length range:
// 10^9865 > 2^32767 and 10^-9865 < 2^-32769.
constexpr int64_t kTopDecimalLimit = 9865;
constexpr int64_t kBottomDecimalLimit = -9866;
// Decimal expansion is refused beyond these bit positions.
constexpr int64_t kExpansionLimit = 40000;

struct Prefix {
  const char* name;
  int power;
};
const Prefix kSmallPrefixes[] = {{"m", -3},  {"u", -6},  {"n", -9},  {"p", -12},
                                 {"f", -15}, {"a", -18}, {"z", -21}, {"y", -24}};
const Prefix kLargePrefixes[] = {{"k", 3},  {"M", 6},  {"G", 9},  {"T", 12},
                                 {"P", 15}, {"E", 18}, {"Z", 21}, {"Y", 24}};
const Prefix kOtherPrefixes[] = {{"c", -2}, {"d", -1}, {"da", 1}, {"h", 2}};

template <size_t N>
const Prefix* findPrefix(const Prefix (&table)[N], const char* key, size_t keyLen) {
  for (const Prefix& p : table)
    if (std::strlen(p.name) == keyLen && std::memcmp(p.name, key, keyLen) == 0) return &p;
  return nullptr;
}

// Writes characters up to the last byte of a buffer (kept for the NUL).
struct Writer {
  char* buf;
  int size;
  int pos = 0;
  Writer(char* b, int s) : buf(b), size(s) {}
  bool full() const { return pos >= size - 1; }
  void put(char c) {
    if (!full()) buf[pos++] = c;
  }
  void finish() { buf[pos] = '\0'; }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign and decimal digits from text[i]; i moves past them. The value
// saturates at the cap while it is read: typed text may hold any number of
// digits, and the caller turns anything that large into infinity or zero.
int64_t readExponent(const char* text, int len, int& i) {
  bool negative = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t v = 0;
  while (i < len && isDigit(text[i])) {
    v = v * 10 + (text[i] - '0');
    if (v > kExponentCap) v = kExponentCap;
    ++i;
  }
  return negative ? -v : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// UnpackedDecimal

int UnpackedDecimal::digitAt(int64_t p) const {
  int64_t i = p - exponent;
  return (i >= 0 && i < int64_t(digits.size())) ? digits[size_t(i)] : 0;
}

void UnpackedDecimal::stripZeros(bool low, bool high) {
  bool any = false;
  for (uint8_t d : digits) any = any || d != 0;
  if (!any) {
    if (low || high) {
      digits.assign(1, 0);
      exponent = 0;
    }
    return;
  }
  if (high)
    while (!digits.empty() && digits.back() == 0) digits.pop_back();
  if (low) {
    size_t n = 0;
    while (n < digits.size() && digits[n] == 0) ++n;
    digits.erase(digits.begin(), digits.begin() + long(n));
    exponent += int32_t(n);
  }
}

void UnpackedDecimal::addAt(int value, int64_t pos) {
  bool outside = pos < exponent || (int64_t(exponent) + int64_t(digits.size())) <= pos;
  FXP_CHECK(!outside, "!(pos < exponent || (exponent + int(digits.size())) <= pos)",
            "Position out of range");
  if (outside) return;
  size_t i = size_t(pos - exponent);
  int carry = value;
  while (carry) {
    if (i == digits.size()) digits.push_back(0);
    int v = digits[i] + carry;
    digits[i] = uint8_t(v % 10);
    carry = v / 10;
    ++i;
  }
}

void UnpackedDecimal::doubleDigits(bool noCarryOut) {
  int carry = 0;
  for (auto& d : digits) {
    int v = d * 2 + carry;
    d = uint8_t(v % 10);
    carry = v / 10;
  }
  if (carry) {
    FXP_CHECK(!noCarryOut, "!noCarryOut", "Unexpected carry out");
    if (!noCarryOut) digits.push_back(1);
  }
}

void UnpackedDecimal::truncateBelow(int64_t p) {
  if (p <= exponent) return;
  int64_t n = p - exponent;
  if (n >= int64_t(digits.size())) {
    digits.clear();
    exponent = 0;
    return;
  }
  digits.erase(digits.begin(), digits.begin() + long(n));
  exponent = int32_t(p);
}

void UnpackedDecimal::roundAt(int64_t p) {
  if (p <= exponent) return;
  int64_t top = int64_t(exponent) + int64_t(digits.size());
  if (p > top) {
    digits.clear();
    exponent = 0;
    return;
  }
  if (p == top) digits.push_back(0);
  size_t below = size_t(p - 1 - exponent);
  bool exactHalf = digits[below] == 5;
  for (size_t i = 0; exactHalf && i < below; ++i) exactHalf = digits[i] == 0;
  if (exactHalf) {
    if (digitAt(p) & 1) addAt(1, p);
  } else {
    addAt(5, p - 1);
  }
  truncateBelow(p);
}

// ---------------------------------------------------------------------------
// Decimal reading

FXP FXP::fromDecimalString(int len, const char* text, const char** end, int maxFractionBits) {
  const char* unused;
  const char** endp = end ? end : &unused;
  if (!text) len = 0;

  // Special names match as prefixes, both ways: "infinity" matches "inf"
  // and a lone "+" matches "+inf".
  static const char* const kNames[] = {"nan", "inf", "+inf", "-inf"};
  const double kValues[] = {std::nan(""), HUGE_VAL, HUGE_VAL, -HUGE_VAL};
  for (int k = 0; k < 4; ++k) {
    const char* name = kNames[k];
    int i = 0;
    bool differ = false;
    for (; name[i]; ++i) {
      if (i >= len || text[i] == '\0') break;
      if (std::tolower(static_cast<unsigned char>(text[i])) != name[i]) {
        differ = true;
        break;
      }
    }
    if (differ) continue;
    *endp = text + i;
    FXP r(kValues[k]);
    if (maxFractionBits > 0 && r.fwl() > maxFractionBits)
      r = FXP(r, r.wl(), r.wl() - maxFractionBits, r.isSigned(), kSaturate, kConvergentRound);
    return r;
  }

  // Reading.
  int i = 0;
  bool negative = false;
  if (text[0] == '-') negative = true;
  if (text[0] == '-' || text[0] == '+') ++i;
  std::vector<uint8_t> msd;  // digits, most significant first
  // Room for the digits of a typical number at once, not doubled digit by digit.
  msd.reserve(size_t(len > 0 ? (len < 64 ? len : 64) : 0));
  int64_t fracCount = 0, expVal = 0;
  bool inFraction = false;
  while (i < len) {
    char c = text[i];
    if (isDigit(c)) {
      msd.push_back(uint8_t(c - '0'));
      if (inFraction) ++fracCount;
      ++i;
      continue;
    }
    if (!inFraction && c == '.') {
      inFraction = true;
      ++i;
      continue;
    }
    if (c == 'E' || c == 'e') {
      if (c == 'E' && i + 1 == len) {  // a trailing 'E' is the prefix exa
        expVal = 18;
        ++i;
        break;
      }
      ++i;
      expVal = readExponent(text, len, i);
      break;
    }
    size_t keyLen = (len - i >= 2) ? 2 : 1;
    const Prefix* p = findPrefix(kSmallPrefixes, text + i, keyLen);
    if (!p) p = findPrefix(kLargePrefixes, text + i, keyLen);
    if (!p) p = findPrefix(kOtherPrefixes, text + i, keyLen);
    if (p) {
      expVal = p->power;
      i += int(keyLen);
    }
    break;
  }
  *endp = text + i;

  const FXP zero = FXPAccess::raw(1, 1, negative, 0);
  // Leading zeros go; trailing zeros stay, they count as precision.
  size_t first = 0;
  while (first < msd.size() && msd[first] == 0) ++first;
  if (first == msd.size()) return zero;
  msd.erase(msd.begin(), msd.begin() + long(first));
  const int64_t nd = int64_t(msd.size());
  const int64_t exponent = expVal - fracCount;  // power of the last digit
  const int64_t top = exponent + nd - 1;
  if (top >= kTopDecimalLimit) return FXP(negative ? -HUGE_VAL : HUGE_VAL);
  if (top <= kBottomDecimalLimit) return zero;

  const int64_t c = exponent < 0 ? (nd < -exponent ? nd : -exponent) : 0;
  int64_t F;
  if (maxFractionBits >= 0)
    F = maxFractionBits;
  else
    // The resolution is at least twice as fine as the last typed digit:
    // F = e of frexp(2 * 10^c), minus one for the exact power of two at c = 0.
    F = c == 0 ? 1 : int64_t(std::floor(double(c) * std::log2(10.0))) + 2;

  // Integer part.
  auto appendDigits = [](BigInt& b, const uint8_t* d, int64_t count) {
    int64_t k = 0;
    while (k < count) {
      uint32_t chunk = 0, mul = 1;
      for (int j = 0; j < 9 && k < count; ++j, ++k) {
        chunk = chunk * 10 + d[k];
        mul *= 10;
      }
      b.mulAdd(mul, chunk);
    }
  };
  auto pow10 = [](BigInt& b, int64_t e) {
    while (e >= 9) {
      b.mulAdd(1000000000u, 0);
      e -= 9;
    }
    uint32_t m = 1;
    while (e-- > 0) m *= 10;
    b.mulAdd(m, 0);
  };
  BigInt intPart;
  appendDigits(intPart, msd.data(), nd - c);
  if (exponent > 0) pow10(intPart, exponent);

  FXP r;
  if (c == 0 || F == 0) {
    // Integers, or fraction digits dropped toward zero.
    if (intPart.isZero()) return zero;
    int64_t z = intPart.trailingZeros();
    intPart.shr(z, false);
    int64_t n = intPart.bitLength();
    r = buildFromBits(intPart, n, n + z, negative, negative, 64, F);
  } else {
    int64_t intBits = intPart.bitLength();
    BigInt B = intPart;
    int64_t G = 0;
    if (fastPaths() && -exponent <= 19) {
      // The remainder and the divisor 10^-exponent fit 64 bits: the same
      // bits come from the same steps in machine words, and go into B in
      // pieces of up to 31 bits, as many multiply-adds would put them.
      uint64_t r64 = 0, d64 = 1;
      for (int64_t k = nd - c; k < nd; ++k) r64 = r64 * 10 + msd[size_t(k)];
      for (int64_t k = 0; k < -exponent; ++k) d64 *= 10;
      unsigned __int128 R = r64;
      const unsigned __int128 D = d64;
      int64_t genLimit;
      if (intBits == 0) {
        int64_t j = (64 - nlz(d64)) - (64 - nlz(r64));
        if ((R << j) < D) ++j;
        R <<= (j - 1);
        intBits = -(j - 1);
        G = j - 1;
        genLimit = F < 66 ? F : 66;
      } else {
        int64_t room = 66 - intBits;
        if (room < 2) room = 2;
        genLimit = F < room ? F : room;
      }
      unsigned __int128 bits = 0;
      int n = 0;
      bool exact = false;
      for (int64_t g = 0; g < genLimit; ++g) {
        // Without a branch on the bit: the bits of a fraction are as good
        // as random, so a branch would miss every other time.
        R <<= 1;
        const unsigned one = R >= D ? 1u : 0u;
        R -= D & (static_cast<unsigned __int128>(0) - one);
        bits = (bits << 1) | one;
        ++n;
        ++G;
        if (R == 0) {
          exact = true;
          break;
        }
      }
      if (!exact) {
        R <<= 1;
        unsigned guard = R < D ? 1u : (R == D ? 2u : 3u);
        bits = (bits << 2) | guard;
        n += 2;
        G += 2;
      }
      for (int piece = n % 31 ? n % 31 : 31; n > 0; piece = 31) {
        n -= piece;
        B.mulAdd(uint32_t(1) << piece, uint32_t(bits >> n) & ((uint32_t(1) << piece) - 1));
      }
    } else {
      BigInt R, D(1);
      appendDigits(R, msd.data() + (nd - c), c);
      pow10(D, -exponent);
      int64_t genLimit;
      if (intBits == 0) {
        // Skip the leading zero bits of a value below 1 at once.
        int64_t j = D.bitLength() - R.bitLength();
        BigInt probe = R;
        probe.shl(j);
        if (probe.compare(D) < 0) ++j;
        R.shl(j - 1);
        intBits = -(j - 1);
        G = j - 1;
        genLimit = F < 66 ? F : 66;
      } else {
        // Only 64 bits survive; beyond them the remainder decides alone.
        int64_t room = 66 - intBits;
        if (room < 2) room = 2;
        genLimit = F < room ? F : room;
      }
      bool exact = false;
      for (int64_t g = 0; g < genLimit; ++g) {
        R.shl(1);
        bool one = R.compare(D) >= 0;
        if (one) R.sub(D);
        B.mulAdd(2, one ? 1 : 0);
        ++G;
        if (R.isZero()) {
          exact = true;
          break;
        }
      }
      if (!exact) {
        // Two guard bits: 01 below half, 10 exactly half, 11 above half.
        R.shl(1);
        int cmp = R.compare(D);
        B.mulAdd(4, cmp < 0 ? 1 : (cmp == 0 ? 2 : 3));
        G += 2;
      }
    }
    r = buildFromBits(B, G + intBits, intBits, negative, negative, 64, F);
  }
  return confineRead(r, negative);
}

// ---------------------------------------------------------------------------
// Decimal writing

void FXP::toUnpackedDecimal(UnpackedDecimal* out) const {
  const FXP v = inRange();
  out->negative = v.m_signed && v.m_bits.s < 0;
  out->digits.clear();
  out->exponent = 0;
  const uint64_t M = out->negative ? uint64_t(0) - v.m_bits.u : v.m_bits.u;
  const int64_t fwl = int64_t(v.m_wl) - v.m_iwl;
  if (fwl > kExpansionLimit || v.m_iwl > kExpansionLimit) {
    FXP_CHECK(false, "!(fwl > kExpansionLimit || m_iwl > kExpansionLimit)",
              "Value out of range");
    out->digits.assign(1, 0);
    return;
  }
  std::vector<uint8_t> frac;  // most significant first
  if (fwl >= 1 && M != 0) {
    if (fwl <= 64) {
      uint64_t f = M & mask(fwl);
      while (f) {
        unsigned __int128 t = static_cast<unsigned __int128>(f) * 10;
        frac.push_back(uint8_t(t >> fwl));
        f = uint64_t(t) & mask(fwl);
      }
    } else {
      // Nine digits per pass: multiply by 10^9, the bits from fwl up are the
      // next nine digits.
      BigInt f(M);
      while (!f.isZero()) {
        f.mulAdd(1000000000u, 0);
        uint32_t chunk = f.extract(fwl, fwl + 29);
        f.keepLow(fwl);
        char nine[10];
        std::snprintf(nine, sizeof nine, "%09u", chunk);
        for (int k = 0; k < 9; ++k) frac.push_back(uint8_t(nine[k] - '0'));
      }
      while (!frac.empty() && frac.back() == 0) frac.pop_back();
    }
  }
  out->digits.assign(frac.rbegin(), frac.rend());
  out->exponent = -int32_t(frac.size());
  std::vector<uint8_t> ints;  // least significant first
  auto pushDecimal = [&ints](uint64_t x) {
    while (x) {
      ints.push_back(uint8_t(x % 10));
      x /= 10;
    }
  };
  if (fwl < 64) {
    if (fwl >= 0) {
      pushDecimal(M >> fwl);
    } else if (v.m_iwl <= 64) {
      pushDecimal(M << -fwl);
    } else {
      BigInt I(M, -fwl);
      while (!I.isZero()) {
        uint32_t rem = I.divSmall(1000000000u, true);
        bool last = I.isZero();
        for (int k = 0; k < 9 && (!last || rem); ++k) {
          ints.push_back(uint8_t(rem % 10));
          rem /= 10;
        }
      }
    }
  }
  if (fwl < 1 || frac.empty()) {
    // No fraction digits: the integer digits start at position 0.
    out->digits.clear();
    out->exponent = 0;
  }
  out->digits.insert(out->digits.end(), ints.begin(), ints.end());
  out->stripZeros(true, true);
}

// Fixed notation of a value whose integer part fits 64 bits and whose
// fraction has at most 64 bits: every digit is exact in machine words, so
// the text comes out without the digit vectors of the general steps (and
// without allocating), the same text to the last character. False, with
// nothing written, for what it leaves to them.
bool FXP::toFixedDecimalExact(int bufSize, char* buf, int digits, char separator) const {
  if (!fastPaths() || m_wl < 1 || m_wl > 64 || digits > 64) return false;
  const int64_t fwl = int64_t(m_wl) - m_iwl;
  if (fwl > 64 || (fwl < 0 && m_iwl > 64)) return false;
  const bool negative = m_signed && m_bits.s < 0;
  const uint64_t M = negative ? uint64_t(0) - m_bits.u : m_bits.u;
  unsigned __int128 integer = fwl >= 64 ? 0 : fwl >= 0 ? M >> fwl : static_cast<unsigned __int128>(M) << -fwl;
  char frac[66];  // most significant first
  int nfrac = 0;
  if (fwl >= 1) {
    uint64_t f = M & mask(fwl);
    while (f) {
      unsigned __int128 t = static_cast<unsigned __int128>(f) * 10;
      frac[nfrac++] = char(uint64_t(t >> fwl));
      f = uint64_t(t) & mask(fwl);
    }
  }
  if (digits >= 0 && nfrac > digits) {
    // Half to even on the exact digits: the first dropped digit and
    // whether any digit behind it is not zero decide.
    bool behind = false;
    for (int i = digits + 1; i < nfrac; ++i) behind = behind || frac[i] != 0;
    int first = frac[digits];
    bool odd = digits == 0 ? (integer & 1) != 0 : (frac[digits - 1] & 1) != 0;
    bool up = first > 5 || (first == 5 && (behind || odd));
    nfrac = digits;
    for (int i = nfrac - 1; up && i >= 0; --i) {
      up = frac[i] == 9;
      frac[i] = up ? 0 : char(frac[i] + 1);
    }
    if (up) integer += 1;
  }
  char text[1 + 40 + 1 + 66];
  int n = 0;
  if (negative) text[n++] = '-';
  char ints[40];
  int nints = 0;
  do {
    ints[nints++] = char('0' + int(integer % 10));
    integer /= 10;
  } while (integer != 0);
  while (nints > 0) text[n++] = ints[--nints];
  int shown = digits >= 0 ? digits : nfrac;
  if (shown > 0) {
    text[n++] = separator;
    for (int i = 0; i < shown; ++i) text[n++] = char('0' + (i < nfrac ? frac[i] : 0));
  }
  if (bufSize < 1 || !buf) return true;
  int kept = n < bufSize - 1 ? n : bufSize - 1;
  std::memcpy(buf, text, size_t(kept));
  buf[kept] = '\0';
  return true;
}

void FXP::toDecimalString(int bufSize, char* buf, int digits, DecimalFormat format,
                          char separator) const {
  if (format == kFixed && toFixedDecimalExact(bufSize, buf, digits, separator)) return;
  UnpackedDecimal U;
  toUnpackedDecimal(&U);
  const int64_t top = int64_t(U.exponent) + int64_t(U.digits.size()) - 1;
  int64_t p = 0, lead = 0;
  switch (format) {
    case kFixed:
      p = -int64_t(digits);
      break;
    case kScientific:
      p = top - digits;
      break;
    case kEngineering:
    case kSI:
      lead = ((top % 3) + 3) % 3;
      p = top - lead - digits;
      break;
    default:
      FXP_CHECK(false, "false", "Unexpected format type");
      format = kFixed;
      p = -int64_t(digits);
      break;
  }
  if (digits >= 0) U.roundAt(p);
  if (bufSize < 1 || !buf) return;
  Writer w(buf, bufSize);
  if (U.negative) w.put('-');
  if (format == kFixed) {
    // The top is taken after rounding, so a carry (9.96 -> 10.0) keeps its digit.
    const int64_t topNow =
        U.digits.empty() ? 0 : int64_t(U.exponent) + int64_t(U.digits.size()) - 1;
    int64_t lo = digits >= 0 ? std::min<int64_t>(-int64_t(digits), U.exponent)
                             : std::min<int64_t>(0, U.exponent);
    int64_t hi = std::max<int64_t>(0, topNow);
    for (int64_t q = hi; q >= lo && !w.full(); --q) {
      if (q == -1) w.put(separator);
      w.put(char('0' + U.digitAt(q)));
    }
    w.finish();
    return;
  }
  auto digitIdx = [&U](int64_t i) {
    return (i >= 0 && i < int64_t(U.digits.size())) ? U.digits[size_t(i)] : 0;
  };
  int64_t h = -1, l = 0;
  for (size_t i = U.digits.size(); i-- > 0;)
    if (U.digits[i]) {
      h = int64_t(i);
      break;
    }
  for (size_t i = 0; i < U.digits.size(); ++i)
    if (U.digits[i]) {
      l = int64_t(i);
      break;
    }
  if (h < 0) h = l = 0;  // zero
  w.put(char('0' + digitIdx(h)));
  for (int64_t j = 0; j < lead; ++j) {
    --h;
    w.put(char('0' + digitIdx(h)));
  }
  if (digits >= 0 && h - digits < l) l = h - digits;
  if (h > l) {
    w.put(separator);
    for (int64_t i = h - 1; i >= l && !w.full(); --i) w.put(char('0' + digitIdx(i)));
  }
  const int64_t e = int64_t(U.exponent) + h;
  const int room = bufSize - w.pos;
  if (format == kSI) {
    FXP_CHECK((e % 3) == 0, "(e % 3) == 0", "Exponent should be a multiple of 3 for SI notation");
    const Prefix* pre = nullptr;
    if (e >= 1) {
      for (const Prefix& x : kLargePrefixes)
        if (x.power == e) pre = &x;
    } else {
      for (const Prefix& x : kSmallPrefixes)
        if (x.power == e) pre = &x;
    }
    if (pre) {
      formatBounded(buf + w.pos, room, "%s", pre->name);
      return;
    }
  }
  formatBounded(buf + w.pos, room, "E%c%llu", e < 0 ? '-' : '+',
                static_cast<unsigned long long>(e < 0 ? -e : e));
}

std::string FXP::toDecimalString(int digits, DecimalFormat format, char separator) const {
  char buf[64];
  toDecimalString(int(sizeof buf), buf, digits, format, separator);
  return std::string(buf);
}

// ---------------------------------------------------------------------------
// Radix 2, 8 and 16 text

int FXP::toBinaryString(int bufSize, char* buf, char radixPoint, bool showRadixPoint) const {
  const FXP v = inRange();
  const int64_t m = v.msbPos(), l = v.lsbPos();
  const char fill = (v.m_signed && v.m_bits.s < 0) ? '1' : '0';
  int64_t count = 0;
  if (m < 0) {
    count += 1;
    if (m < -1) count += 1 + (-m - 1);
  }
  count += m - l + 1;
  if (l <= -1 && -1 <= m) count += 1;
  if (l > 0) count += l;
  count += 1;
  if (buf && bufSize >= 1) {
    Writer w(buf, bufSize);
    if (m < 0) {
      w.put(fill);
      if (m < -1) {
        if (showRadixPoint) w.put(radixPoint);
        for (int64_t q = -1; q > m && !w.full(); --q) w.put(fill);
      }
    }
    for (int64_t q = m; q >= l && !w.full(); --q) {
      if (q == -1 && showRadixPoint) w.put(radixPoint);
      w.put(((v.m_bits.u >> (q - l)) & 1) ? '1' : '0');
    }
    for (int64_t q = l - 1; q >= 0 && !w.full(); --q) w.put('0');
    w.finish();
  }
  return count > INT32_MAX ? INT32_MAX : int(count);
}

int FXP::toBase2String(int bufSize, char* buf, int k) const {
  static const char kDigits[] = "0123456789ABCDEF";
  const FXP v = inRange();
  const int n = (v.m_wl + k - 1) / k;
  const bool measure = !buf || bufSize < 1;
  int pos = 0;
  for (int i = n - 1; i >= 0; --i) {
    uint64_t d = lsr(v.m_bits.u, int64_t(i) * k) & mask(k);
    if (!measure && pos < bufSize - 1) buf[pos++] = kDigits[d];
  }
  const long long lsbPosition = v.lsbPos();
  int r = measure ? formatBounded(nullptr, 0, "x2^%lld", lsbPosition)
                  : formatBounded(buf + pos, bufSize - pos, "x2^%lld", lsbPosition);
  return n + r;
}

int FXP::toOctalString(int bufSize, char* buf) const { return toBase2String(bufSize, buf, 3); }
int FXP::toHexadecimalString(int bufSize, char* buf) const {
  return toBase2String(bufSize, buf, 4);
}

FXP FXP::fromBinaryString(int len, const char* text, const char** end, bool isSigned) {
  return fromBase2String(len, text, 1, end, isSigned);
}
FXP FXP::fromOctalString(int len, const char* text, const char** end, bool isSigned) {
  return fromBase2String(len, text, 3, end, isSigned);
}
FXP FXP::fromHexadecimalString(int len, const char* text, const char** end, bool isSigned) {
  return fromBase2String(len, text, 4, end, isSigned);
}

FXP FXP::fromBase2String(int len, const char* text, int k, const char** end, bool isSigned) {
  const char* unused;
  const char** endp = end ? end : &unused;
  if (len <= 0 || !text) {
    *endp = text;
    return FXP(int64_t(0));
  }
  int i = 0;
  bool negative = false;
  if (text[0] == '-') negative = true;
  if (text[0] == '-' || text[0] == '+') {
    ++i;
    isSigned = true;
  }
  auto digitValue = [k](char c) -> int {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return (d >= 0 && d < (1 << k)) ? d : -1;
  };
  BigInt B;
  int64_t n = 0, iwl = 0, expVal = 0;
  bool inFraction = false;
  while (i < len) {
    char c = text[i];
    if (!inFraction && c == '.') {
      inFraction = true;
      ++i;
      continue;
    }
    int d = digitValue(c);
    if (d >= 0) {
      B.mulAdd(uint32_t(1) << k, uint32_t(d));
      n += k;
      if (!inFraction) iwl += k;
      ++i;
      continue;
    }
    if (len - i >= 3 && text[i] == 'x' && text[i + 1] == '2' && text[i + 2] == '^') {
      i += 3;
      expVal = readExponent(text, len, i);
    }
    break;
  }
  *endp = text + i;
  if (n == 0) return FXPAccess::raw(1, 1, isSigned, 0);
  FXP r = buildFromBits(B, n, iwl + expVal, isSigned, negative, 64, 0);
  return confineRead(r, r.isSigned() && int64_t(r.bits()) < 0);
}

// ---------------------------------------------------------------------------
// Debug print

void FXP::debugDump() const {
  // The decimal text has at most the binary text's digits plus a sign, so
  // one more byte than the binary text holds both; very long ones are cut.
  int n = toBinaryString(0, nullptr, '.', true);
  if (n > (1 << 16)) n = 1 << 16;
  n += 1;
  std::unique_ptr<char[]> buf(new char[size_t(n)]);
  toDecimalString(n, buf.get(), -1, kFixed, '.');
  std::printf("%s ", buf.get());
  toBinaryString(n, buf.get(), '.', true);
  const double mn = m_signed ? -powerOf2(int64_t(m_iwl) - 1) : 0.0;
  const double mx = m_signed ? powerOf2(int64_t(m_iwl) - 1) : powerOf2(m_iwl);
  std::printf("%s <%c,%d,%d> [%.12f,%.12f):%.12f\n", buf.get(), m_signed ? 's' : 'u', m_wl,
              m_iwl, mn, mx, powerOf2(lsbPos()));
  std::fflush(stdout);
}

}  // namespace vantrix
