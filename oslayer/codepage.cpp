// oslayer/codepage.cpp - code pages over our UTF-8 coder and iconv; comparison over ICU.
#include "oslayer/codepage.h"

#include <iconv.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace oslayer::codepage {
namespace {

thread_local uint32_t tLastError = 0;

constexpr char16_t kReplacement = 0xFFFD;

int32_t fail(uint32_t error) {
  tLastError = error;
  return 0;
}

// Output of a conversion: counts only when there is no buffer, otherwise
// refuses to write past the room.
template <class T>
struct Sink {
  T *out;
  int64_t room;
  int64_t written = 0;
  bool overflow = false;
  void put(T v) {
    if (out) {
      if (written >= room) {
        overflow = true;
        return;
      }
      out[written] = v;
    }
    ++written;
  }
};

// Standard UTF-8 decode; every maximal ill-formed subpart becomes one U+FFFD,
// or with `escape` each of its bytes b becomes the lone surrogate DC00 + b.
void utf8ToWide(const unsigned char *p, const unsigned char *end, Sink<char16_t> &sink, bool escape = false) {
  while (p < end && !sink.overflow) {
    unsigned b0 = *p;
    if (b0 < 0x80) {
      sink.put(char16_t(b0));
      ++p;
      continue;
    }
    int need;
    uint32_t cp;
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      sink.put(escape ? char16_t(0xDC00 | b0) : kReplacement);
      ++p;
      continue;
    }
    const unsigned char *start = p;
    ++p;
    bool bad = false;
    for (int i = 0; i < need; ++i) {
      if (p == end || *p < lo || *p > hi) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
      lo = 0x80;
      hi = 0xBF;
    }
    if (bad) {
      if (escape) {
        for (const unsigned char *q = start; q < p; ++q) sink.put(char16_t(0xDC00 | *q));
      } else {
        sink.put(kReplacement);
      }
    } else if (cp >= 0x10000) {
      sink.put(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      sink.put(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      sink.put(char16_t(cp));
    }
  }
}

void wideToUtf8(const char16_t *p, const char16_t *end, Sink<char> &sink) {
  while (p < end && !sink.overflow) {
    uint32_t u = *p++;
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
      } else {
        u = kReplacement;
      }
    }
    if (u < 0x80) {
      sink.put(char(u));
    } else if (u < 0x800) {
      sink.put(char(0xC0 | (u >> 6)));
      sink.put(char(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      sink.put(char(0xE0 | (u >> 12)));
      sink.put(char(0x80 | ((u >> 6) & 0x3F)));
      sink.put(char(0x80 | (u & 0x3F)));
    } else {
      sink.put(char(0xF0 | (u >> 18)));
      sink.put(char(0x80 | ((u >> 12) & 0x3F)));
      sink.put(char(0x80 | ((u >> 6) & 0x3F)));
      sink.put(char(0x80 | (u & 0x3F)));
    }
  }
}

std::string iconvName(uint32_t codePage) {
  switch (codePage) {
    case 28591: return "ISO-8859-1";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 20932: return "EUC-JP";
    case 1200: return "UTF-16LE";
    default: return "CP" + std::to_string(codePage);
  }
}

class Converter {
 public:
  Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Bytes -> UTF-16LE through iconv; invalid or truncated bytes become U+FFFD.
bool iconvToWide(uint32_t codePage, const char *bytes, size_t count, Sink<char16_t> &sink) {
  Converter cv("UTF-16LE", iconvName(codePage).c_str());
  if (!cv.ok()) return false;
  char *in = const_cast<char *>(bytes);
  size_t inLeft = count;
  char16_t chunk[256];
  while (inLeft > 0 && !sink.overflow) {
    char *out = reinterpret_cast<char *>(chunk);
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cv.get(), &in, &inLeft, &out, &outLeft);
    int err = errno;
    size_t produced = (sizeof chunk - outLeft) / sizeof(char16_t);
    for (size_t i = 0; i < produced; ++i) sink.put(chunk[i]);
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    sink.put(kReplacement);
    if (err == EILSEQ) {
      ++in;
      --inLeft;
    } else {  // EINVAL: a sequence cut by the end of the input
      break;
    }
  }
  return true;
}

// UTF-16LE -> bytes through iconv; what the code page lacks becomes '?'.
bool iconvFromWide(uint32_t codePage, const char16_t *units, size_t count, Sink<char> &sink) {
  Converter cv(iconvName(codePage).c_str(), "UTF-16LE");
  if (!cv.ok()) return false;
  const char16_t *p = units;
  const char16_t *end = units + count;
  char chunk[512];
  while (p < end && !sink.overflow) {
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(p));
    size_t inLeft = size_t(end - p) * sizeof(char16_t);
    char *out = chunk;
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cv.get(), &in, &inLeft, &out, &outLeft);
    int err = errno;
    for (char *c = chunk; c < out; ++c) sink.put(*c);
    p = reinterpret_cast<const char16_t *>(in);
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    sink.put('?');
    if (err == EILSEQ) {
      bool pair = *p >= 0xD800 && *p <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
      p += pair ? 2 : 1;
      iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  return true;
}

template <class T>
int32_t finish(const Sink<T> &sink) {
  if (sink.overflow) return fail(kErrorInsufficientBuffer);
  if (sink.written > INT32_MAX) return fail(kErrorInvalidParameter);
  return static_cast<int32_t>(sink.written);
}

}  // namespace

uint32_t lastError() { return tLastError; }
void setLastError(uint32_t error) { tLastError = error; }

bool errorText(uint32_t error, std::string &text) {
  static const struct {
    uint32_t error;
    const char *text;
  } kTexts[] = {
      {0, "The operation completed successfully.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {4, "The system cannot open the file.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {14, "Not enough memory resources are available to complete this operation.\r\n"},
      {32, "The process cannot access the file because it is being used by another process.\r\n"},
      {38, "Reached the end of the file.\r\n"},
      {39, "The disk is full.\r\n"},
      {80, "The file exists.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
  };
  for (const auto &t : kTexts) {
    if (t.error == error) {
      text = t.text;
      return true;
    }
  }
  return false;
}

int32_t toWide(uint32_t codePage, const char *bytes, int32_t count, char16_t *out, int32_t room) {
  if (!bytes || count == 0 || count < -1 || room < 0 || (room > 0 && !out)) {
    return fail(kErrorInvalidParameter);
  }
  size_t n = count == -1 ? std::strlen(bytes) + 1 : size_t(count);
  Sink<char16_t> sink{room == 0 ? nullptr : out, room};
  if (codePage == kAnsi || codePage == kUtf8) {
    auto *p = reinterpret_cast<const unsigned char *>(bytes);
    utf8ToWide(p, p + n, sink);
  } else if (codePage == kUsAscii) {
    for (size_t i = 0; i < n && !sink.overflow; ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      sink.put(b < 0x80 ? char16_t(b) : kReplacement);
    }
  } else if (!iconvToWide(codePage, bytes, n, sink)) {
    return fail(kErrorInvalidParameter);
  }
  return finish(sink);
}

int32_t fromWide(uint32_t codePage, const char16_t *units, int32_t count, char *out, int32_t room) {
  if (!units || count == 0 || count < -1 || room < 0 || (room > 0 && !out)) {
    return fail(kErrorInvalidParameter);
  }
  size_t n = count;
  if (count == -1) {
    n = 0;
    while (units[n]) ++n;
    ++n;
  }
  Sink<char> sink{room == 0 ? nullptr : out, room};
  if (codePage == kAnsi || codePage == kUtf8) {
    wideToUtf8(units, units + n, sink);
  } else if (codePage == kUsAscii) {
    for (size_t i = 0; i < n && !sink.overflow; ++i) {
      char16_t u = units[i];
      // A surrogate pair is one character: one substitute for both units.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
      sink.put(u < 0x80 ? char(u) : '?');
    }
  } else if (!iconvFromWide(codePage, units, n, sink)) {
    return fail(kErrorInvalidParameter);
  }
  return finish(sink);
}

Order compare(bool ignoreCase, const char16_t *a, int32_t countA, const char16_t *b, int32_t countB) {
  if ((!a && countA != 0) || (!b && countB != 0) || countA < -1 || countB < -1) {
    tLastError = kErrorInvalidParameter;
    return Order::kFailed;
  }
  static const char16_t kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  int32_t r;
  if (ignoreCase) {
    UErrorCode status = U_ZERO_ERROR;
    r = u_strCaseCompare(reinterpret_cast<const UChar *>(a), countA, reinterpret_cast<const UChar *>(b), countB,
                         U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
    if (U_FAILURE(status)) {
      tLastError = kErrorInvalidParameter;
      return Order::kFailed;
    }
  } else {
    r = u_strCompare(reinterpret_cast<const UChar *>(a), countA, reinterpret_cast<const UChar *>(b), countB, true);
  }
  return r < 0 ? Order::kLess : r > 0 ? Order::kGreater : Order::kEqual;
}

Order compare(bool ignoreCase, const char *a, int32_t countA, const char *b, int32_t countB) {
  if ((!a && countA != 0) || (!b && countB != 0) || countA < -1 || countB < -1) {
    tLastError = kErrorInvalidParameter;
    return Order::kFailed;
  }
  size_t na = !a ? 0 : countA == -1 ? std::strlen(a) : size_t(countA);
  size_t nb = !b ? 0 : countB == -1 ? std::strlen(b) : size_t(countB);
  std::vector<char16_t> wa, wb;
  auto widen = [](const char *s, size_t n, std::vector<char16_t> &w) {
    Sink<char16_t> counter{nullptr, 0};
    auto *p = reinterpret_cast<const unsigned char *>(s);
    utf8ToWide(p, p + n, counter, true);
    w.resize(size_t(counter.written) + 1);
    Sink<char16_t> sink{w.data(), counter.written};
    utf8ToWide(p, p + n, sink, true);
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

}  // namespace oslayer::codepage
