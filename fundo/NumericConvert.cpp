// Numeric conversion between type codes.
#include "fundo/NumericConvert.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "fundo/NumericSupport.h"

namespace {

// One value read as the widest form of its class.
struct Value {
  // Only one of i, u and f holds the value: f when isFloat is set, u when isUnsigned is set,
  // otherwise i as a signed integer. A low nibble that matches no case (0x00 or 0x0F) leaves every
  // field zero, so it reads as signed 0.
  bool isFloat = false;
  bool isUnsigned = false;
  int64_t i = 0;
  uint64_t u = 0;
  long double f = 0;
};

// Dispatches on the low nibble alone, so enum and unit codes such as 0x15 or 0x1C read like their
// plain codes. For a complex code only the real half at p is read. memcpy lets p have any
// alignment.
Value Read(int16_t code, void const *p) {
  Value v;
  switch (code & 0x0F) {
    case 0x01: { int8_t x; std::memcpy(&x, p, 1); v.i = x; break; }
    case 0x02: { int16_t x; std::memcpy(&x, p, 2); v.i = x; break; }
    case 0x03: { int32_t x; std::memcpy(&x, p, 4); v.i = x; break; }
    case 0x04: { std::memcpy(&v.i, p, 8); break; }
    case 0x05: { uint8_t x; std::memcpy(&x, p, 1); v.u = x; v.isUnsigned = true; break; }
    case 0x06: { uint16_t x; std::memcpy(&x, p, 2); v.u = x; v.isUnsigned = true; break; }
    case 0x07: { uint32_t x; std::memcpy(&x, p, 4); v.u = x; v.isUnsigned = true; break; }
    case 0x08: { std::memcpy(&v.u, p, 8); v.isUnsigned = true; break; }
    case 0x09: case 0x0C: { float x; std::memcpy(&x, p, 4); v.f = x; v.isFloat = true; break; }
    case 0x0A: case 0x0D: { double x; std::memcpy(&x, p, 8); v.f = x; v.isFloat = true; break; }
    case 0x0B: case 0x0E: {
      // x starts at zero so the bytes past the 10 copied ones are defined rather than left over
      // from the stack.
      long double x = 0;
      std::memcpy(&x, p, kFloatExtMemorySize);
      v.f = x;
      v.isFloat = true;
      break;
    }
  }
  return v;
}

template <class T>
T ToInteger(Value const &v) {
  // Limits as long double so a rounded float compares against them without overflowing T. For
  // example, 300.7 to int8_t rounds to 301, which is at least 127, so the result is 127; 2.5 gives
  // 2 and -3.5 gives -4.
  constexpr long double lo = static_cast<long double>(std::numeric_limits<T>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<T>::max());
  if (v.isFloat) {
    if (std::isnan(v.f)) return 0;
    long double r = std::nearbyint(v.f);  // the default mode rounds half to even
    if (r <= lo) return std::numeric_limits<T>::min();
    if (r >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
  }
  // An unsigned source can only overflow upward. For example, uint16_t 40000 to int16_t gives
  // 32767.
  if (v.isUnsigned) {
    return v.u > static_cast<uint64_t>(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max()
                                                                      : static_cast<T>(v.u);
  }
  // A negative signed source going to an unsigned type gives 0; for example, int8_t -5 to uint32_t
  // is 0.
  if (v.i < 0 && !std::numeric_limits<T>::is_signed) return 0;
  // For example, int32_t -200 to int8_t clamps to -128.
  if (std::numeric_limits<T>::is_signed && v.i < static_cast<int64_t>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  // The v.i > 0 test keeps a negative value from being compared after turning into a huge unsigned
  // number.
  if (v.i > 0 && static_cast<uint64_t>(v.i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(v.i);
}

long double ToFloat(Value const &v) {
  if (v.isFloat) return v.f;
  return v.isUnsigned ? static_cast<long double>(v.u) : static_cast<long double>(v.i);
}

template <class T>
void Store(void *p, T value) {
  std::memcpy(p, &value, sizeof value);
}
// The 10 bytes of the x87 value, not the padding of the native type.
void Store(void *p, long double value) { std::memcpy(p, &value, kFloatExtMemorySize); }

}  // namespace

// Reads the source's real part once and writes it in the destination's own width, then fills the
// imaginary half when the destination is complex. Checking NumClass first rejects null pointers
// and non-numeric codes before any byte is read.
FUNDO_NODISCARD MgErr ConvertNum(int16_t sourceCode, void const *source, int16_t destinationCode, void *destination) {
  if (!source || !destination || NumClass(sourceCode) < 0 || NumClass(destinationCode) < 0) return mgArgErr;
  Value v = Read(sourceCode, source);
  int32_t dstClass = NumClass(destinationCode);
  switch (destinationCode & 0x0F) {
    case 0x01: Store(destination, ToInteger<int8_t>(v)); break;
    case 0x02: Store(destination, ToInteger<int16_t>(v)); break;
    case 0x03: Store(destination, ToInteger<int32_t>(v)); break;
    case 0x04: Store(destination, ToInteger<int64_t>(v)); break;
    case 0x05: Store(destination, ToInteger<uint8_t>(v)); break;
    case 0x06: Store(destination, ToInteger<uint16_t>(v)); break;
    case 0x07: Store(destination, ToInteger<uint32_t>(v)); break;
    case 0x08: Store(destination, ToInteger<uint64_t>(v)); break;
    case 0x09: case 0x0C: Store(destination, static_cast<float>(ToFloat(v))); break;
    case 0x0A: case 0x0D: Store(destination, static_cast<double>(ToFloat(v))); break;
    case 0x0B: case 0x0E: Store(destination, ToFloat(v)); break;
    default: return mgArgErr;
  }
  // The imaginary part starts halfway through the destination: byte 8 for 0x0D (16 bytes) and byte
  // 10 for 0x0E (20 bytes).
  if (dstClass == kNumClassComplex) {
    // The imaginary part: the source's when it is complex, else zero.
    int32_t half = NumSize(destinationCode) / 2;
    auto *imaginary = static_cast<uint8_t *>(destination) + half;
    if (NumClass(sourceCode) == kNumClassComplex) {
      // Read with a complex code always sets isFloat, so im.f holds the imaginary value.
      Value im = Read(sourceCode, static_cast<uint8_t const *>(source) + NumSize(sourceCode) / 2);
      switch (destinationCode & 0x0F) {
        case 0x0C: Store(imaginary, static_cast<float>(im.f)); break;
        case 0x0D: Store(imaginary, static_cast<double>(im.f)); break;
        // Reaches 0x0E and stores the 10 extended-float bytes.
        default: Store(imaginary, im.f); break;
      }
    } else {
      // All-zero bytes are +0.0 in the float, double and 10-byte extended layouts alike.
      std::memset(imaginary, 0, static_cast<size_t>(half));
    }
  }
  return mgNoErr;
}

int32_t ClassifyFloatNumber(void const *value, int16_t typeCode) {
  int32_t cls = NumClass(typeCode);
  if (!value || (cls != kNumClassFloat && cls != kNumClassComplex)) return -1;
  // Classified in the value's own precision: a subnormal double is a
  // normal extended float.
  long double f = Read(typeCode, value).f;
  int kind;
  switch (typeCode & 0x0F) {
    // Narrowing back is exact because f was widened from this same type. For example, float 1e-40
    // is FP_SUBNORMAL here, though as long double it would be normal.
    case 0x09: case 0x0C: kind = std::fpclassify(static_cast<float>(f)); break;
    case 0x0A: case 0x0D: kind = std::fpclassify(static_cast<double>(f)); break;
    default: kind = std::fpclassify(f); break;
  }
  switch (kind) {
    case FP_NAN: return kFloatClassNaN;
    // Infinity's sign is taken from f, since fpclassify does not report it.
    case FP_INFINITE: return f > 0 ? kFloatClassPlusInfinity : kFloatClassMinusInfinity;
    case FP_ZERO: return kFloatClassZero;
    case FP_SUBNORMAL: return kFloatClassSubnormal;
    default: return kFloatClassNormal;
  }
}

// A NaN in either operand makes both RTfLTX and RTfGTX answer false.
bool RTfLTX(floatExt const *a, floatExt const *b) { return *a < *b; }
bool RTfGTX(floatExt const *a, floatExt const *b) { return *a > *b; }
double DInfinity() { return std::numeric_limits<double>::infinity(); }
double DNegInfinity() { return -std::numeric_limits<double>::infinity(); }
floatExt EZero() { return 0.0L; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
