// rampart/Text.cpp - UTF-16 text helpers.
#include "rampart/Text.h"

#include <algorithm>
#include <climits>

#include "oslayer/codepage.h"

namespace rampart {

Text widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const auto count = static_cast<int32_t>(utf8.size());
  // Two passes: the call without a buffer returns the unit count, and the second call fills the
  // buffer. A failing count gives empty text, and the result is shrunk to what the second call
  // wrote.
  int32_t n = oslayer::codepage::toWide(oslayer::codepage::kUtf8, utf8.data(), count, nullptr, 0);
  Text out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) out.resize(static_cast<size_t>(std::max<int32_t>(
      0, oslayer::codepage::toWide(oslayer::codepage::kUtf8, utf8.data(), count, out.data(), n))));
  return out;
}

std::string narrow(TextView text) {
  if (text.empty()) return {};
  const auto count = static_cast<int32_t>(text.size());
  // The same two passes as widen, from UTF-16 to UTF-8.
  int32_t n = oslayer::codepage::fromWide(oslayer::codepage::kUtf8, text.data(), count, nullptr, 0);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) out.resize(static_cast<size_t>(std::max<int32_t>(
      0, oslayer::codepage::fromWide(oslayer::codepage::kUtf8, text.data(), count, out.data(), n))));
  return out;
}

Text ascii(const char *text) {
  Text out;
  // Each byte is zero-extended, so only ASCII input keeps its characters.
  for (; *text != '\0'; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

bool contains(TextView text, TextView part) { return text.find(part) != TextView::npos; }

bool startsWith(TextView text, TextView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(TextView text, TextView suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool equalsNoCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// A space, or tab, line feed, vertical tab, form feed and carriage return (0x09 to 0x0D).
bool isSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

Text trim(TextView text) {
  size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  return Text(text.substr(b, e - b));
}

int64_t toInt64(TextView text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int d = text[i] - u'0';
    // On overflow the value stops at INT64_MAX, so a negative overflow gives -INT64_MAX, not
    // INT64_MIN. "  -12x" gives -12.
    if (v > (INT64_MAX - d) / 10) {
      v = INT64_MAX;
      break;
    }
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

int32_t toInt32(TextView text) {
  int64_t v = toInt64(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

Text fromInt(int64_t value) { return ascii(std::to_string(value).c_str()); }

std::vector<Text> split(TextView text, TextView separator) {
  std::vector<Text> out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(separator, pos);
    // An empty separator returns the whole text as one piece. "a,,b," split at "," gives "a", "",
    // "b" and "".
    if (hit == TextView::npos || separator.empty()) {
      out.emplace_back(text.substr(pos));
      return out;
    }
    out.emplace_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
}

}  // namespace rampart
