// oslayer/internal/utf8.cpp - UTF-8 <-> UTF-16 without a code page table.
#include "oslayer/internal/utf8.h"

namespace oslayer_internal {

// The loop ends once the sink has refused a unit; a sink without a buffer only counts and never
// sets overflow, so it runs to end.
void utf8ToWide(const unsigned char *p, const unsigned char *end, Sink<char16_t> &sink, bool escape) {
  while (p < end && !sink.overflow) {
    unsigned b0 = *p;
    if (b0 < 0x80) {
      sink.put(char16_t(b0));
      ++p;
      continue;
    }
    int need;
    uint32_t cp;
    // These are the bounds of the next continuation byte. The lead bytes E0, ED, F0 and F4 narrow
    // them for the first continuation byte only, which rules out overlong forms, surrogates and
    // values above 10FFFF.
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
      // C0, C1, F5..FF and a stray continuation byte are each ill-formed on their own and take one
      // byte.
      sink.put(escape ? char16_t(0xDC00 | b0) : kReplacement);
      ++p;
      continue;
    }
    const unsigned char *start = p;
    ++p;
    bool bad = false;
    for (int i = 0; i < need; ++i) {
      // A bad byte is not consumed: the bytes from start up to p form one ill-formed subpart and
      // the bad byte is decoded afresh, e.g. E2 82 41 gives U+FFFD then 'A'.
      if (p == end || *p < lo || *p > hi) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
      // Only the first continuation byte has the narrowed bounds.
      lo = 0x80;
      hi = 0xBF;
    }
    if (bad) {
      if (escape) {
        // With escape, E2 82 followed by a bad byte gives DCE2 DC82.
        for (const unsigned char *q = start; q < p; ++q) sink.put(char16_t(0xDC00 | *q));
      } else {
        sink.put(kReplacement);
      }
    } else if (cp >= 0x10000) {
      // Example: U+1F600 leaves 0xF600 after subtracting 0x10000, giving the pair D83D DE00.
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
      // Only a high surrogate directly followed by a low one combines; a lone low or high
      // surrogate becomes U+FFFD, encoded as EF BF BD.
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
      // D83D DE00 combines to 0x1F600 and is written as F0 9F 98 80.
      sink.put(char(0xF0 | (u >> 18)));
      sink.put(char(0x80 | ((u >> 12) & 0x3F)));
      sink.put(char(0x80 | ((u >> 6) & 0x3F)));
      sink.put(char(0x80 | (u & 0x3F)));
    }
  }
}

}  // namespace oslayer_internal
