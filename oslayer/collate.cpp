// oslayer/collate.cpp - comparison over ICU's case folding and code point order.
#include "oslayer/collate.h"

#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

#include "oslayer/internal/utf8.h"
#include "oslayer/lasterror.h"

namespace oslayer::collate {
namespace {

Order fail() {
  lasterror::set(lasterror::kErrorInvalidParameter);
  return Order::kFailed;
}

// Keys and names are mostly ASCII, and ICU's folding of whole texts is the
// costly part of ordering them. Full case folding maps each ASCII character
// to exactly one ASCII character (only A-Z change) and is free of context, so
// while both texts are ASCII the first difference decides; from the first
// non-ASCII unit on, ICU folds and compares the rest. `done` is false then,
// with `at` the length of the equal ASCII head.
Order compareAsciiHead(const char16_t *a, int32_t countA, const char16_t *b, int32_t countB, int32_t &at,
                       bool &done) {
  done = true;
  for (int32_t i = 0;; ++i) {
    const bool endA = countA < 0 ? a[i] == 0 : i >= countA;
    const bool endB = countB < 0 ? b[i] == 0 : i >= countB;
    if (endA && endB) return Order::kEqual;
    if ((!endA && a[i] >= 0x80) || (!endB && b[i] >= 0x80)) {
      at = i;
      done = false;
      return Order::kFailed;
    }
    // An ASCII character left over folds to one character: the longer is greater.
    if (endA) return Order::kLess;
    if (endB) return Order::kGreater;
    const char16_t fa = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
    const char16_t fb = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
    if (fa != fb) return fa < fb ? Order::kLess : Order::kGreater;
  }
}

}  // namespace

Order compare(bool ignoreCase, const char16_t *a, int32_t countA, const char16_t *b, int32_t countB) {
  if ((!a && countA != 0) || (!b && countB != 0) || countA < -1 || countB < -1) return fail();
  static const char16_t kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  int32_t r;
  if (ignoreCase) {
    int32_t at = 0;
    bool done = false;
    const Order head = compareAsciiHead(a, countA, b, countB, at, done);
    if (done) return head;
    a += at;
    b += at;
    if (countA >= 0) countA -= at;
    if (countB >= 0) countB -= at;
    UErrorCode status = U_ZERO_ERROR;
    r = u_strCaseCompare(reinterpret_cast<const UChar *>(a), countA, reinterpret_cast<const UChar *>(b), countB,
                         U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
    if (U_FAILURE(status)) return fail();
  } else {
    r = u_strCompare(reinterpret_cast<const UChar *>(a), countA, reinterpret_cast<const UChar *>(b), countB, true);
  }
  return r < 0 ? Order::kLess : r > 0 ? Order::kGreater : Order::kEqual;
}

Order compare(bool ignoreCase, const char *a, int32_t countA, const char *b, int32_t countB) {
  if ((!a && countA != 0) || (!b && countB != 0) || countA < -1 || countB < -1) return fail();
  size_t na = !a ? 0 : countA == -1 ? std::strlen(a) : size_t(countA);
  size_t nb = !b ? 0 : countB == -1 ? std::strlen(b) : size_t(countB);
  std::vector<char16_t> wa, wb;
  auto widen = [](const char *s, size_t n, std::vector<char16_t> &w) {
    oslayer_internal::Sink<char16_t> counter{nullptr, 0};
    auto *p = reinterpret_cast<const unsigned char *>(s);
    oslayer_internal::utf8ToWide(p, p + n, counter, true);
    w.resize(size_t(counter.written) + 1);
    oslayer_internal::Sink<char16_t> sink{w.data(), counter.written};
    oslayer_internal::utf8ToWide(p, p + n, sink, true);
    return int32_t(sink.written);
  };
  int32_t la = widen(a, na, wa);
  int32_t lb = widen(b, nb, wb);
  return compare(ignoreCase, wa.data(), la, wb.data(), lb);
}

char16_t upperCase(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  UChar32 upper = u_toupper(unit);
  return upper <= 0xFFFF ? char16_t(upper) : unit;
}

}  // namespace oslayer::collate
