// qor/kelp/Utf8ToWide.cpp - the UTF-8 decoder.
//
// The hot loop widens 16 ASCII bytes at a time; everything else goes through
// one branch on the lead byte. Validation is the same in every form, so the
// fast path never changes which input is accepted or which line is thrown.
#include <cstring>

#include "qor/kelp/Exception.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor::kelp::Utf8ToWide {
namespace {

constexpr const char *kFile = "qor\\kelp\\Utf8ToWide";
using Byte = unsigned char;

[[noreturn]] __attribute__((noinline, cold)) void ThrowSequence(uint32_t line) {
  detail::Throw<exception::InvalidSequence>(kFile, line);
}

// One sequence of [p, last), p < last. `cutLine` is thrown when the
// sequence runs past last.
template <bool kStore>
inline const Byte *Sequence(const Byte *p, const Byte *last, char16_t *unit, uint32_t cutLine) {
  unsigned b0 = p[0];
  if (b0 < 0x80) {
    if constexpr (kStore) *unit = char16_t(b0);
    return p + 1;
  }
  if (b0 < 0xE0) {
    if (b0 < 0xC2) ThrowSequence(61);
    if (last - p < 2) ThrowSequence(cutLine);
    unsigned b1 = p[1] ^ 0x80u;
    if (b1 >= 0x40) ThrowSequence(61);
    if constexpr (kStore) *unit = char16_t(((b0 & 0x1Fu) << 6) | b1);
    return p + 2;
  }
  if (b0 < 0xF0) {
    if (last - p < 3) ThrowSequence(cutLine);
    unsigned b1 = p[1] ^ 0x80u;
    unsigned b2 = p[2] ^ 0x80u;
    if ((b1 | b2) >= 0x40 || (b0 == 0xE0 && b1 < 0x20)) ThrowSequence(75);
    if constexpr (kStore) *unit = char16_t(((b0 & 0x0Fu) << 12) | (b1 << 6) | b2);
    return p + 3;
  }
  ThrowSequence(150);
}

#if defined(__SSE2__)
inline unsigned HighBits(const Byte *p) {
  return unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
}
#endif

}  // namespace

uint64_t Count(const char *first, const char *last) {
  if (!first || first >= last) return 0;
  auto *p = reinterpret_cast<const Byte *>(first);
  auto *end = reinterpret_cast<const Byte *>(last);
  uint64_t count = 0;
  while (p < end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      unsigned mask = HighBits(p);
      if (mask == 0) {
        p += 16;
        count += 16;
        continue;
      }
      unsigned ascii = unsigned(__builtin_ctz(mask));
      p += ascii;
      count += ascii;
      break;
    }
    if (p == end) break;
#endif
    p = Sequence<false>(p, end, nullptr, 171);
    ++count;
  }
  return count;
}

uint32_t DecodeChar(char16_t &unit, const char *lead, bool countOnly) {
  auto *p = reinterpret_cast<const Byte *>(lead);
  unsigned b0 = p[0];
  if (b0 < 0x80) {
    if (!countOnly) unit = char16_t(b0);
    return 1;
  }
  if (b0 < 0xE0) {
    if (b0 < 0xC2) ThrowSequence(61);
    unsigned b1 = p[1] ^ 0x80u;
    if (b1 >= 0x40) ThrowSequence(61);
    if (!countOnly) unit = char16_t(((b0 & 0x1Fu) << 6) | b1);
    return 2;
  }
  if (b0 < 0xF0) {
    unsigned b1 = p[1] ^ 0x80u;
    if (b1 >= 0x40 || (b0 == 0xE0 && b1 < 0x20)) ThrowSequence(75);
    unsigned b2 = p[2] ^ 0x80u;
    if (b2 >= 0x40) ThrowSequence(75);
    if (!countOnly) unit = char16_t(((b0 & 0x0Fu) << 12) | (b1 << 6) | b2);
    return 3;
  }
  ThrowSequence(150);
}

const char *DecodeChar(const char *p, const char *last, char16_t &unit) {
  if (!p || p >= last) {
    unit = 0;
    return p;
  }
  auto *next = Sequence<true>(reinterpret_cast<const Byte *>(p), reinterpret_cast<const Byte *>(last), &unit, 322);
  return reinterpret_cast<const char *>(next);
}

size_t Decode(const char *&cursor, const char *last, char16_t *out, char16_t *outEnd) {
  if (!cursor || cursor >= last || !out) return 0;
  auto *p = reinterpret_cast<const Byte *>(cursor);
  auto *end = reinterpret_cast<const Byte *>(last);
  char16_t *o = out;
  // The cursor is published after every sequence so that a throw leaves it
  // behind the last good one.
  try {
    while (p < end && o < outEnd) {
#if defined(__SSE2__)
      while (end - p >= 16 && outEnd - o >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
        unsigned mask = unsigned(_mm_movemask_epi8(v));
        if (mask == 0) {
          p += 16;
          o += 16;
          continue;
        }
        unsigned ascii = unsigned(__builtin_ctz(mask));
        p += ascii;
        o += ascii;
        break;
      }
      if (p == end || o == outEnd) break;
#endif
      // Runs of non-ASCII text stay in this loop.
      do {
        p = Sequence<true>(p, end, o, 171);
        ++o;
      } while (p < end && o < outEnd && *p >= 0x80);
    }
  } catch (...) {
    cursor = reinterpret_cast<const char *>(p);
    throw;
  }
  cursor = reinterpret_cast<const char *>(p);
  return size_t(o - out);
}

size_t DecodeChecked(const char *&cursor, const char *last, char16_t *out, char16_t *outEnd) {
  if (!out || outEnd < out) detail::Throw<exception::InvalidArgument>(kFile, 272);
  if (!cursor || cursor >= last) return 0;
  return Decode(cursor, last, out, outEnd);
}

size_t DecodeAll(const char *first, const char *last, char16_t *out, char16_t *outEnd) {
  const char *cursor = first;
  size_t n = DecodeChecked(cursor, last, out, outEnd);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kFile, 298);
  return n;
}

std::unique_ptr<char16_t[]> DecodeNew(const char *first, uint32_t byteCount) {
  const char *last = first ? first + byteCount : first;
  uint64_t count = Count(first, last);
  uint64_t units = SafeAdd(count, uint64_t{1});
  SafeMultiply(units, uint64_t{2});  // the byte size must be representable
  std::unique_ptr<char16_t[]> buffer(new char16_t[units]);
  const char *cursor = first;
  size_t n = Decode(cursor, last, buffer.get(), buffer.get() + count);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kFile, 243);
  buffer[n] = 0;
  return buffer;
}

}  // namespace qor::kelp::Utf8ToWide
