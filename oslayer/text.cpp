// oslayer/text.cpp - single-byte text helpers (ASCII case folding, C locale).
#include "oslayer/text.h"

#include <climits>
#include <cstring>

namespace oslayer::text {

char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

namespace {
// Folds, then widens through unsigned char, so bytes above 0x7F compare as 128..255 rather than as
// negative values.
int folded(char c) { return static_cast<unsigned char>(toLower(c)); }
}  // namespace

int compareNoCase(const char *a, const char *b) {
  // A null against a non-null string gives -1, and two nulls give 0.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);  // null sorts first
  for (;; ++a, ++b) {
    int d = folded(*a) - folded(*b);
    // Stops at the first difference or when both strings end; if only one ends, its NUL makes d
    // nonzero.
    if (d != 0 || *a == '\0') return d;
  }
}

int compareNoCase(const char *a, int lengthA, const char *b, int lengthB) {
  // Any negative length means measure with strlen; a null pointer counts as empty whatever its
  // length.
  size_t na = !a ? 0 : lengthA < 0 ? std::strlen(a) : static_cast<size_t>(lengthA);
  size_t nb = !b ? 0 : lengthB < 0 ? std::strlen(b) : static_cast<size_t>(lengthB);
  for (size_t i = 0; i < na && i < nb; ++i) {
    int d = folded(a[i]) - folded(b[i]);
    if (d != 0) return d < 0 ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first.
  return na < nb ? -1 : na > nb ? 1 : 0;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

// Out-of-range values saturate at INT_MIN / INT_MAX instead of wrapping.
int toIntLeadingDigits(const char *text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Caps the accumulator at INT_MAX + 1 so long digit runs cannot overflow; negated, that cap is
    // exactly INT_MIN, so "-99999999999" gives INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  // A positive value at the cap clamps to INT_MAX.
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

const char *charNext(const char *p) {
  if (!p || *p == '\0') return p;
  return p + 1;
}

}  // namespace oslayer::text
