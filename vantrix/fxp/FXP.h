// File: FXP.h
//
// Binary fixed-point values of the type library.
//
// An FXP is a signed (two's complement) or unsigned integer of 1 to 64 bits
// together with the position of its binary point:
//
//     value = bits * 2^(iwl - wl)
//
// wl is the word length (stored bits), iwl the integer word length (bit
// positions left of the binary point; it may be zero, negative or larger
// than wl). FXPMeta is the type half (wl, iwl, signedness) without a value.
//
// The class is a plain value: it owns no memory, has no virtual members and
// never throws. Self-checks report through one process-wide callback
// (registerAssertFunction) and carry on. Text functions write into caller
// buffers, cut the text at the buffer's end and answer the size the whole
// text needs.
//
//     vantrix::FXP a(int64_t(5));                       // 5 as {64, 64, signed}
//     vantrix::FXP b(0.75);                             // exactly 0.75 as {2, 0, unsigned}
//     bool lost;
//     vantrix::FXP p = a.mul(b, vantrix::FXP::kConvergentRound, &lost);
//     std::string s = p.toDecimalString(-1, vantrix::FXP::kFixed, '.');  // "3.75"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vantrix/Export.h"

namespace vantrix {

// Helpers of the implementation, not exported: the value class's own code
// and the tests of its object library use them.

// Leading / trailing zero bits of a 64-bit value; both answer 64 for 0.
int nlz(uint64_t x);
int ntz(uint64_t x);

// An exact decimal number: (-1 if negative) * sum(digits[i] * 10^(exponent + i)).
// Digits are stored least significant first.
struct UnpackedDecimal {
  bool negative = false;
  int32_t exponent = 0;
  std::vector<uint8_t> digits;

  // The digit of 10^p; 0 outside the stored digits.
  int digitAt(int64_t p) const;
  // Removes zero digits at the low end (raising the exponent) and/or the
  // high end. A number without a non-zero digit becomes the digit 0 with
  // exponent 0 when either flag is set.
  void stripZeros(bool low, bool high);
  // Adds a small value at position p with decimal carry.
  void addAt(int value, int64_t p);
  // Doubles the number; a carry out of the top becomes a new digit 1
  // unless noCarryOut is set (then it is reported and dropped).
  void doubleDigits(bool noCarryOut);
  // Drops the digits below position p; the exponent becomes p.
  void truncateBelow(int64_t p);
  // Rounds the magnitude to a multiple of 10^p, an exact half to even.
  void roundAt(int64_t p);
};

}  // namespace vantrix

VANTRIX_API_BEGIN

namespace vantrix {

#pragma pack(push, 1)

class FXPMeta {
 public:
  FXPMeta(int wl, int iwl, bool isSigned);
  // The smallest encoding for the range [min, max] with resolution delta
  // (computed on doubles).
  FXPMeta(double min, double max, double delta);
  FXPMeta(const FXPMeta&) = default;
  FXPMeta& operator=(const FXPMeta&) = default;

  int wl() const { return m_wl; }
  int iwl() const { return m_iwl; }
  int fwl() const { return int(int64_t(m_wl) - m_iwl); }
  bool isSigned() const { return m_signed; }
  bool isUnsigned() const { return !m_signed; }
  int minBitPos() const { return int(int64_t(m_iwl) - m_wl); }
  int maxBitPos() const { return int(int64_t(m_iwl) - 1); }
  double deltaF64() const;
  double scaleF64() const;
  // Upper bound of the type: the largest value (inclusive != 0) or the
  // exclusive bound 2^p just above it.
  double rangeMaxF64(int inclusive) const;
  // Lower bound of the type: the smallest value (inclusive != 0) or one
  // delta below it.
  double rangeMinF64(int inclusive) const;

  static void signAndLengthsForRangeAndDeltaF64(double min, double max, double delta,
                                                bool* isSigned, int* wl, int* iwl);

 protected:
  FXPMeta() = default;
  // Positions as 64-bit numbers, so that extreme integer word lengths never
  // overflow the arithmetic on them.
  int64_t lsbPos() const { return int64_t(m_iwl) - m_wl; }
  int64_t msbPos() const { return int64_t(m_iwl) - 1; }
  // 2^n built directly from the bit pattern of a double.
  static double powerOf2(int64_t n);

  int32_t m_wl = 64;
  int32_t m_iwl = 64;
  bool m_signed = true;
};

class FXP : public FXPMeta {
 public:
  enum QuantizationMode : int32_t {
    kShouldntQuantize = 0,
    kTruncate = 1,
    kRoundToNearest = 2,
    kConvergentRound = 3,
    kRoundTowardZero = 4,
    kRoundTowardNegInf = 5,
    kRoundTowardPosInf = 6,
  };
  enum OverflowMode : int32_t {
    kShouldntOverflow = 0,
    kWrap = 1,
    kSaturate = 2,
  };
  enum DecimalFormat : int32_t {
    kFixed = 0,
    kScientific = 1,
    kEngineering = 2,
    kSI = 3,
  };
  using AssertFunction = void (*)(const char* file, uint32_t line, const char* expression,
                                  const char* message);

  static constexpr int kMaxWordLength = 64;

  // ---- construction -------------------------------------------------------
  FXP();                                            // 0 as {64, 64, signed}
  FXP(int64_t v);                                   // {64, 64, signed, v}
  FXP(uint64_t v);                                  // {64, 64, unsigned, v}
  FXP(int64_t bits, int wl, int iwl);               // {wl, iwl, signed, bits}
  FXP(uint64_t bits, int wl, int iwl, bool isSigned);
  FXP(double d);                                    // exact value of d
  FXP(const FXP& that);
  FXP& operator=(const FXP& that);

  // Conversion into {wl, iwl, isSigned}: quantization by qMode, values
  // outside the destination (or [*rangeMin, *rangeMax]) by oMode.
  // *overflowed (optional) tells whether overflow handling changed the value.
  FXP(const FXP& that, int wl, int iwl, bool isSigned, OverflowMode oMode,
      QuantizationMode qMode, const FXP* rangeMin = nullptr, const FXP* rangeMax = nullptr,
      bool* overflowed = nullptr);
  // v converted into the encoding chosen for [min, max] with resolution delta.
  FXP(const FXP& v, const FXP& min, const FXP& max, const FXP& delta, OverflowMode oMode,
      QuantizationMode qMode);
  // Raw data of the encoding chosen for [min, max]/delta, held to [min, max].
  FXP(uint64_t bits, const FXP& min, const FXP& max, const FXP& delta, OverflowMode oMode,
      QuantizationMode qMode, bool* overflowed);
  // v converted into the encoding named by a range text such as "<s,16,8>".
  FXP(const FXP& v, const char* spec, OverflowMode oMode, QuantizationMode qMode);

  // ---- process-wide -------------------------------------------------------
  static void registerAssertFunction(AssertFunction f);
  static bool nullPrecisionLost;

  // ---- queries ------------------------------------------------------------
  uint64_t bits() const { return m_bits.u; }
  bool bit(int p) const;
  FXP maxValue() const;
  FXP minValue() const;
  FXP deltaValue() const;
  FXP scaleValue() const;
  double to_float64() const;
  FXP normalize() const;
  int maxSignificantDecimalDigits() const;
  void check_invariant() const;
  void debugDump() const;

  // ---- comparison ---------------------------------------------------------
  static int compare(const FXP& a, const FXP& b);
  bool operator==(const FXP& o) const { return compare(*this, o) == 0; }
  bool operator!=(const FXP& o) const { return compare(*this, o) != 0; }
  bool operator<(const FXP& o) const { return compare(*this, o) < 0; }
  bool operator<=(const FXP& o) const { return compare(*this, o) < 1; }
  bool operator>(const FXP& o) const { return compare(*this, o) > 0; }
  bool operator>=(const FXP& o) const { return compare(*this, o) >= 0; }

  // ---- arithmetic ---------------------------------------------------------
  FXP add(const FXP& b, QuantizationMode q, bool* lost) const;
  FXP sub(const FXP& b, QuantizationMode q, bool* lost) const;
  FXP mul(const FXP& b, QuantizationMode q, bool* lost) const;
  FXP operator-() const;
  FXP abs() const;
  FXP addDelta() const;
  FXP truncate(int n, uint64_t* dropped) const;
  FXP roundToNearest(int n) const;
  FXP convergentRound(int n) const;
  FXP fracValue() const;

  // ---- type from range and delta -----------------------------------------
  static void signAndLengthsForRangeAndDelta(const FXP& min, const FXP& max, const FXP& delta,
                                             bool* isSigned, int* wl, int* iwl,
                                             FXP* actualMin, FXP* actualMax,
                                             FXP* actualDelta);
  static void signAndLengthsForRangeAndDelta(const FXP& min, const FXP& max, const FXP& delta,
                                             bool& isSigned, int& wl, int& iwl, FXP& actualMin,
                                             FXP& actualMax, FXP& actualDelta);
  static void signAndLengthsForRangeSpec(const char* spec, bool* isSigned, int* wl, int* iwl);
  static FXPMeta fxpMetaFor(const FXP& min, const FXP& max, const FXP& delta);

  // ---- text ---------------------------------------------------------------
  static FXP fromDecimalString(int len, const char* text, const char** end,
                               int maxFractionBits);
  void toDecimalString(int bufSize, char* buf, int digits, DecimalFormat format,
                       char separator) const;
  std::string toDecimalString(int digits, DecimalFormat format, char separator) const;
  int toBinaryString(int bufSize, char* buf, char radixPoint, bool showRadixPoint) const;
  int toOctalString(int bufSize, char* buf) const;
  int toHexadecimalString(int bufSize, char* buf) const;
  static FXP fromBinaryString(int len, const char* text, const char** end, bool isSigned);
  static FXP fromOctalString(int len, const char* text, const char** end, bool isSigned);
  static FXP fromHexadecimalString(int len, const char* text, const char** end, bool isSigned);

  // ---- bit helpers --------------------------------------------------------
  static int64_t smax(int n);
  static int64_t smin(int n);
  static uint64_t umax(int n);
  static uint64_t umin(int) { return 0; }
  static int64_t smax() { return INT64_MAX; }
  static int64_t smin() { return INT64_MIN; }
  static uint64_t umax() { return UINT64_MAX; }
  static uint64_t umin() { return 0; }
  static int64_t asr(int64_t x, int n);
  static uint64_t asr(uint64_t x, int n);

 private:
  // The private helpers are the library's own: kept out of its exports.
  struct RawTag {};
  // Stores the fields without any check; internal results are built here.
  [[gnu::visibility("hidden")]] FXP(RawTag, int64_t wl, int64_t iwl, bool isSigned, uint64_t bits);

  [[gnu::visibility("hidden")]] static FXP add(const FXP& a, const FXP& b, bool negateB, QuantizationMode q, bool* lost);
  [[gnu::visibility("hidden")]] static FXP sub(const FXP& a, const FXP& b, QuantizationMode q, bool* lost);
  [[gnu::visibility("hidden")]] FXP mulGeneral(const FXP& b, QuantizationMode q, bool* lost) const;

  [[gnu::visibility("hidden")]] static int compareContains(int64_t x, int64_t xmin, int64_t y, int64_t ymin);
  [[gnu::visibility("hidden")]] static int compareContains(uint64_t x, int64_t xmin, uint64_t y, int64_t ymin);
  [[gnu::visibility("hidden")]] static int compareStraddling(int64_t x, int64_t xmin, int64_t y, int64_t ymin);
  [[gnu::visibility("hidden")]] static int compareStraddling(uint64_t x, int64_t xmin, uint64_t y, int64_t ymin);
  [[gnu::visibility("hidden")]] static int compareDisjoint(int64_t x, int64_t y);
  [[gnu::visibility("hidden")]] static int compareDisjoint(uint64_t x, uint64_t y);

  [[gnu::visibility("hidden")]] void convertFrom(const FXP& that, OverflowMode oMode, QuantizationMode qMode,
                   const FXP* rangeMin, const FXP* rangeMax, bool* overflowed);
  // convertFrom for a valid value held to the destination's own range,
  // computed in 128 bits; false (nothing changed) for what it leaves to the
  // general steps.
  [[gnu::visibility("hidden")]] bool convertExact(const FXP& that, OverflowMode oMode, QuantizationMode qMode,
                    const FXP* rangeMin, const FXP* rangeMax, bool* overflowed);
  // The value with its word length brought into 1..64 (least significant
  // position kept); operations never shift by an out-of-range word length.
  [[gnu::visibility("hidden")]] FXP inRange() const;
  [[gnu::visibility("hidden")]] void checkInvariantNow() const;
  [[gnu::visibility("hidden")]] void reportWordLengthBelowOne() const;
  // The type of the range constructors: the smallest that holds min..max at delta.
  [[gnu::visibility("hidden")]] void setTypeForRange(const FXP& min, const FXP& max, const FXP& delta);

  static int64_t signBit(int64_t x) { return x >> 63; }
  [[gnu::visibility("hidden")]] static uint64_t lsb(uint64_t x, int n);
  static uint64_t lsbm(int n) { return umax(n); }
  [[gnu::visibility("hidden")]] uint64_t wbm() const;
  [[gnu::visibility("hidden")]] uint64_t fbm() const;
  uint64_t frac() const { return m_bits.u & fbm(); }
  [[gnu::visibility("hidden")]] uint64_t bm(int p) const;
  uint64_t lsb(int n) const { return lsb(m_bits.u, n); }
  [[gnu::visibility("hidden")]] uint64_t msb(int n) const;
  [[gnu::visibility("hidden")]] uint64_t msbm(int n) const;
  [[gnu::visibility("hidden")]] uint64_t msbm() const;
  [[gnu::visibility("hidden")]] uint64_t msfbm() const;
  [[gnu::visibility("hidden")]] uint64_t maxValueBits() const;
  [[gnu::visibility("hidden")]] uint64_t minValueBits() const;

  [[gnu::visibility("hidden")]] void toUnpackedDecimal(UnpackedDecimal* out) const;
  [[gnu::visibility("hidden")]] bool toFixedDecimalExact(int bufSize, char* buf, int digits, char separator) const;
  [[gnu::visibility("hidden")]] int toBase2String(int bufSize, char* buf, int bitsPerDigit) const;
  [[gnu::visibility("hidden")]] static FXP fromBase2String(int len, const char* text, int bitsPerDigit, const char** end,
                             bool isSigned);

  friend struct FXPAccess;

  union Bits {
    int64_t s;
    uint64_t u;
  } m_bits;
};

#pragma pack(pop)

static_assert(sizeof(FXPMeta) == 9, "FXPMeta is byte-packed");
static_assert(sizeof(FXP) == 17, "FXP is byte-packed");

const FXP& FXPZero_();  // {1, 1, unsigned, 0}
const FXP& FXPOne_();   // {1, 1, unsigned, 1}
int FXPMetaMaxIWL();    // 32767
int FXPMetaMinIWL();    // -32768
int16_t FXPInvalidPartLength();  // -32768: a length that is not set

}  // namespace vantrix

VANTRIX_API_END
