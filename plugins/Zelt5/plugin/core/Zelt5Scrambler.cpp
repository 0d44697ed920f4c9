/*
 * Implements the scrambler and XML escaping. ScrambleToHex and DescramblePassword walk the same
 * rolling key in step, both advancing it by the scrambled value, so decoding reproduces each key
 * exactly. XmlEscape escapes one character at a time and never rescans its output.
 */
#include "plugins/Zelt5/plugin/core/Zelt5Scrambler.h"

#include <cstdio>

namespace Zelt5 {
namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads exactly digits hex characters at pos, failing when the text is too short or a character is
// not hex; at most four digits are asked for, so the value fits 16 bits.
bool ReadHex(const std::u16string &text, size_t pos, size_t digits, uint16_t &value) {
  if (pos + digits > text.size()) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

std::u16string ScrambleToHex(const std::u16string &text) {
  std::u16string out;
  uint16_t key = kScrambleSeed;
  char buffer[8];
  for (char16_t c : text) {
    if (key >= kScrambleBound) key = kScrambleSeed;
    auto x = static_cast<uint16_t>(c ^ key);
    // The key advances by the scrambled value, not the plain one, so the decoder can step it from
    // what it reads; 'A' (0x41) with the seed 0x5A gives 0x1B, written "1B", and the key becomes
    // 0x75.
    key = static_cast<uint16_t>(key + x % kScrambleModulus);
    // Values above 0xFF need four digits, marked by 'g'; the 8-byte buffer holds 'g', four digits
    // and the NUL.
    if (x <= 0xFF) std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(x));
    else std::snprintf(buffer, sizeof buffer, "g%04X", static_cast<unsigned>(x));
    for (const char *p = buffer; *p; ++p) out += static_cast<char16_t>(*p);
  }
  return out;
}

std::u16string DescramblePassword(const std::u16string &text) {
  std::u16string out;
  if (text.size() < 2) return out;
  uint16_t key = kScrambleSeed;
  size_t pos = 0;
  while (pos < text.size()) {
    if (key >= kScrambleBound) key = kScrambleSeed;
    uint16_t v = 0;
    if (text[pos] == u'g') {
      if (!ReadHex(text, pos + 1, 4, v)) break;
      pos += 5;
    } else {
      if (!ReadHex(text, pos, 2, v)) break;
      pos += 2;
    }
    auto c = static_cast<char16_t>(v ^ key);
    // Same key step as ScrambleToHex, taken from the value just read.
    key = static_cast<uint16_t>(key + v % kScrambleModulus);
    if (c == 0) break;
    out += c;
  }
  return out;
}

std::u16string XmlEscape(const std::u16string &text) {
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += u"&quot;"; break;
      case u'&': out += u"&amp;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace Zelt5
