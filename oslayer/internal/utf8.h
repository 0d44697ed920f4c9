// oslayer/internal/utf8.h - the UTF-8 coder that code pages and collation share.
#pragma once

#include <cstdint>

namespace oslayer_internal {

constexpr char16_t kReplacement = 0xFFFD;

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
void utf8ToWide(const unsigned char *p, const unsigned char *end, Sink<char16_t> &sink, bool escape = false);
// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD.
void wideToUtf8(const char16_t *p, const char16_t *end, Sink<char> &sink);

}  // namespace oslayer_internal
