// oslayer/codepage.cpp - code pages over our UTF-8 coder and iconv.
#include "oslayer/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "oslayer/internal/utf8.h"
#include "oslayer/lasterror.h"

namespace oslayer::codepage {
namespace {

using oslayer_internal::kReplacement;
using oslayer_internal::Sink;

// Records the error in oslayer::lasterror and answers 0, the failure value of both public
// conversions, so callers can write return fail(...).
int32_t fail(uint32_t error) {
  lasterror::set(error);
  return 0;
}

// Code pages without a listed name go to iconv as "CP" plus the number, e.g. 1252 becomes
// "CP1252". A name iconv does not know makes iconv_open fail, which the callers report as an
// invalid parameter.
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

// Owns one iconv descriptor and closes it only when opening succeeded. Copying is deleted so the
// descriptor is closed exactly once.
class Converter {
 public:
  Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  // iconv_open answers (iconv_t)-1 when it cannot convert between the two names.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Bytes -> UTF-16LE through iconv; invalid or truncated bytes become U+FFFD.
bool iconvToWide(uint32_t codePage, const char *bytes, size_t count, Sink<char16_t> &sink) {
  Converter cv("UTF-16LE", iconvName(codePage).c_str());
  if (!cv.ok()) return false;
  // iconv takes a non-const char** for its input but only reads through it.
  char *in = const_cast<char *>(bytes);
  size_t inLeft = count;
  char16_t chunk[256];
  // Converts in chunks of 256 units and stops early once the sink has overflowed, since the result
  // is then a failure anyway.
  while (inLeft > 0 && !sink.overflow) {
    char *out = reinterpret_cast<char *>(chunk);
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cv.get(), &in, &inLeft, &out, &outLeft);
    // errno is taken right after iconv, before sink.put can run other code that may change it.
    int err = errno;
    // The units produced come from the bytes used in the chunk: outLeft 500 of 512 gives (512 -
    // 500) / 2 = 6 units.
    size_t produced = (sizeof chunk - outLeft) / sizeof(char16_t);
    for (size_t i = 0; i < produced; ++i) sink.put(chunk[i]);
    if (r != static_cast<size_t>(-1)) break;
    // E2BIG means only that the chunk filled up; in and inLeft have already advanced, so another
    // pass continues from there.
    if (err == E2BIG) continue;
    sink.put(kReplacement);
    // An invalid byte is skipped on its own, so each skipped byte yields one U+FFFD.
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
    // The remaining input is recomputed in bytes on each pass: 10 units left are 20 bytes.
    size_t inLeft = size_t(end - p) * sizeof(char16_t);
    char *out = chunk;
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cv.get(), &in, &inLeft, &out, &outLeft);
    int err = errno;
    for (char *c = chunk; c < out; ++c) sink.put(*c);
    // p follows how far iconv consumed, so the surrogate test below looks at the unit iconv
    // stopped on.
    p = reinterpret_cast<const char16_t *>(in);
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    sink.put('?');
    if (err == EILSEQ) {
      // A well-formed surrogate pair the code page lacks is one character and gets a single '?'. A
      // lone surrogate skips only itself.
      bool pair = *p >= 0xD800 && *p <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
      p += pair ? 2 : 1;
      // Calling iconv with null buffers returns the descriptor to its initial shift state before
      // conversion resumes after the skipped units.
      iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  return true;
}

// Overflow answers kErrorInsufficientBuffer. A count too large for the int32_t result answers
// kErrorInvalidParameter. Otherwise the count written, which in the room-0 case is the size
// needed.
template <class T>
int32_t finish(const Sink<T> &sink) {
  if (sink.overflow) return fail(lasterror::kErrorInsufficientBuffer);
  if (sink.written > INT32_MAX) return fail(lasterror::kErrorInvalidParameter);
  return static_cast<int32_t>(sink.written);
}

}  // namespace

int32_t toWide(uint32_t codePage, const char *bytes, int32_t count, char16_t *out, int32_t room) {
  // count must be -1 or positive, and out may be null only when room is 0, the measuring case.
  if (!bytes || count == 0 || count < -1 || room < 0 || (room > 0 && !out)) {
    return fail(lasterror::kErrorInvalidParameter);
  }
  // With -1 the terminating NUL is included, so the output ends with a converted NUL too: "abc"
  // gives n = 4.
  size_t n = count == -1 ? std::strlen(bytes) + 1 : size_t(count);
  Sink<char16_t> sink{room == 0 ? nullptr : out, room};
  // The system ANSI code page is UTF-8 here, so both take the same path.
  if (codePage == kAnsi || codePage == kUtf8) {
    auto *p = reinterpret_cast<const unsigned char *>(bytes);
    oslayer_internal::utf8ToWide(p, p + n, sink);
  } else if (codePage == kUsAscii) {
    // Each byte maps to one unit, and bytes from 0x80 up become U+FFFD.
    for (size_t i = 0; i < n && !sink.overflow; ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      sink.put(b < 0x80 ? char16_t(b) : kReplacement);
    }
  } else if (!iconvToWide(codePage, bytes, n, sink)) {
    return fail(lasterror::kErrorInvalidParameter);
  }
  return finish(sink);
}

int32_t fromWide(uint32_t codePage, const char16_t *units, int32_t count, char *out, int32_t room) {
  if (!units || count == 0 || count < -1 || room < 0 || (room > 0 && !out)) {
    return fail(lasterror::kErrorInvalidParameter);
  }
  size_t n = count;
  // Counts units up to the NUL, then adds one so the NUL is converted as well.
  if (count == -1) {
    n = 0;
    while (units[n]) ++n;
    ++n;
  }
  Sink<char> sink{room == 0 ? nullptr : out, room};
  if (codePage == kAnsi || codePage == kUtf8) {
    oslayer_internal::wideToUtf8(units, units + n, sink);
  } else if (codePage == kUsAscii) {
    for (size_t i = 0; i < n && !sink.overflow; ++i) {
      char16_t u = units[i];
      // A surrogate pair is one character: one substitute for both units.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
      sink.put(u < 0x80 ? char(u) : '?');
    }
  } else if (!iconvFromWide(codePage, units, n, sink)) {
    return fail(lasterror::kErrorInvalidParameter);
  }
  return finish(sink);
}

}  // namespace oslayer::codepage
