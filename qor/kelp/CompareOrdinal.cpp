// qor/kelp/CompareOrdinal.cpp - locale-free case-insensitive comparison.
#include "qor/kelp/CompareOrdinal.h"

#include <algorithm>

#include "oslayer/collate.h"
#include "qor/kelp/NumericCast.h"

namespace qor::kelp {
namespace {

// Folds only 'A' to 'Z'; bytes of 0x80 and above are compared as raw values.
unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

int32_t CompareNoCaseOrdinal(const char16_t *a, uint32_t countA, const char16_t *b, uint32_t countB) {
  uint32_t n = std::min(countA, countB);
  // Only the common prefix is compared unit by unit; e.g. "ab" against "ABC" matches for two units
  // and the result is 2 - 3 = -1.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t d = int32_t(oslayer::collate::upperCase(a[i])) - int32_t(oslayer::collate::upperCase(b[i]));
    if (d != 0) return d;
  }
  // The difference is formed in 64 bits; one outside the int32 range throws OutOfRange instead of
  // wrapping.
  return NumericCast<int32_t>(int64_t(countA) - int64_t(countB));
}

int32_t CompareNoCaseOrdinal(const char16_t *a, const char16_t *b) {
  static const char16_t kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  // Stops at the first differing folded unit, or when a reaches its NUL with b equal there.
  for (;; ++a, ++b) {
    int32_t d = int32_t(oslayer::collate::upperCase(*a)) - int32_t(oslayer::collate::upperCase(*b));
    if (d != 0 || *a == 0) return d;
  }
}

int32_t CompareNoCaseOrdinal(const char *a, uint32_t countA, const char *b, uint32_t countB) {
  uint32_t n = std::min(countA, countB);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t d = int32_t(AsciiLower(static_cast<unsigned char>(a[i]))) - int32_t(AsciiLower(static_cast<unsigned char>(b[i])));
    if (d != 0) return d;
  }
  return NumericCast<int32_t>(int64_t(countA) - int64_t(countB));
}

}  // namespace qor::kelp
