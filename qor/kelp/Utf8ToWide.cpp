// qor/kelp/Utf8ToWide.cpp - the UTF-8 decoder.
//
// The hot loop widens 16 ASCII bytes at a time and takes runs of eight
// two- or three-byte letters by vector; everything else goes through one
// branch on the lead byte. The vector paths only take input that the exact
// checks accept, so they never change which input is accepted or which
// line is thrown.
#include <cstring>

#include "qor/kelp/Exception.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/HeapArray.h"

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

// One non-ASCII sequence at p when at least three bytes are readable: the
// same checks and lines as Sequence, without the length tests.
template <bool kStore>
inline const Byte *SequenceInside(const Byte *p, char16_t *unit) {
  unsigned b0 = p[0];
  unsigned b1 = p[1] ^ 0x80u;
  if (b0 < 0xE0) {
    if (b0 < 0xC2 || b1 >= 0x40) ThrowSequence(61);
    if constexpr (kStore) *unit = char16_t(((b0 & 0x1Fu) << 6) | b1);
    return p + 2;
  }
  if (b0 < 0xF0) {
    unsigned b2 = p[2] ^ 0x80u;
    if ((b1 | b2) >= 0x40 || (b0 == 0xE0 && b1 < 0x20)) ThrowSequence(75);
    if constexpr (kStore) *unit = char16_t(((b0 & 0x0Fu) << 12) | (b1 << 6) | b2);
    return p + 3;
  }
  ThrowSequence(150);
}

// Blocks of 16 input bytes: all ASCII is widened by vector; otherwise the
// sequences that start in the block are decoded without bound tests (a
// sequence starting in the block ends at most 2 bytes behind it, and the
// block yields at most 16 units).
constexpr ptrdiff_t kBlock = 16;
constexpr ptrdiff_t kBlockInput = kBlock + 2;

#if defined(__SSE2__)
// Runs of letters of one script: 16 bytes that are eight valid two-byte
// sequences, or 24 bytes that are eight valid three-byte sequences, are
// recognised by bit masks of the byte classes and decoded without a branch
// per character. Anything else (a rejected sequence too) is left to the
// unit-by-unit path, which applies the exact checks.
constexpr ptrdiff_t kRunInput = 32;

inline uint32_t Matches(__m128i v, int mask, int value) {
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(mask))), _mm_set1_epi8(char(value)))));
}

// Eight two-byte sequences at p (lead C2..DF, then a continuation byte)?
inline bool TwoByteRun(const Byte *p, char16_t *o, bool store) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  if (Matches(v, 0xC0, 0x80) != 0xAAAAu) return false;
  // Leads C0..DF, but not C0 or C1.
  if (Matches(v, 0xE0, 0xC0) != 0x5555u || (Matches(v, 0xFE, 0xC0) & 0x5555u) != 0) return false;
  if (store) {
    // Little-endian lanes: lead in the low byte, continuation in the high one.
    __m128i units = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6),
                                 _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), units);
  }
  return true;
}

// Eight three-byte sequences at p (lead E0..EF, two continuation bytes, and
// no overlong E0 form)?
inline bool ThreeByteRun(const Byte *p, char16_t *o, bool store) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
  constexpr uint32_t kLeads = 0x249249u;  // bytes 0, 3, ..., 21
  constexpr uint32_t kTails = 0xDB6DB6u;  // the other 16 of the 24
  uint32_t tails = (Matches(a, 0xC0, 0x80) | (Matches(b, 0xC0, 0x80) << 16)) & 0xFFFFFFu;
  uint32_t leads = (Matches(a, 0xF0, 0xE0) | (Matches(b, 0xF0, 0xE0) << 16)) & kLeads;
  if (tails != kTails || leads != kLeads) return false;
  uint32_t e0 = (Matches(a, 0xFF, 0xE0) | (Matches(b, 0xFF, 0xE0) << 16)) & kLeads;
  if (e0 != 0) return false;  // E0 needs the overlong check: the exact path decides
  if (store) {
    for (int i = 0; i < 8; ++i) {
      const Byte *q = p + 3 * i;
      o[i] = char16_t(((q[0] & 0x0Fu) << 12) | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu));
    }
  }
  return true;
}
#endif

}  // namespace

uint64_t Count(const char *first, const char *last) {
  if (!first || first >= last) return 0;
  auto *p = reinterpret_cast<const Byte *>(first);
  auto *end = reinterpret_cast<const Byte *>(last);
  uint64_t count = 0;
  while (end - p >= kBlockInput) {
    const Byte *blockEnd = p + kBlock;
#if defined(__SSE2__)
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) == 0) {
      p = blockEnd;
      count += kBlock;
      continue;
    }
    if (end - p >= kRunInput) {
      unsigned b0 = *p;
      if (b0 >= 0xC2 && b0 < 0xE0 && TwoByteRun(p, nullptr, false)) {
        p += 16;
        count += 8;
        continue;
      }
      if (b0 >= 0xE1 && b0 < 0xF0 && ThreeByteRun(p, nullptr, false)) {
        p += 24;
        count += 8;
        continue;
      }
    }
#endif
    do {
      p = *p < 0x80 ? p + 1 : SequenceInside<false>(p, nullptr);
      ++count;
    } while (p < blockEnd);
  }
  while (p < end) {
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
  // The cursor is published also when a sequence is rejected, so that it
  // stands behind the last good one.
  try {
    while (end - p >= kBlockInput && outEnd - o >= kBlock) {
      const Byte *blockEnd = p + kBlock;
#if defined(__SSE2__)
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      if (_mm_movemask_epi8(v) == 0) {
        __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
        p = blockEnd;
        o += kBlock;
        continue;
      }
      if (end - p >= kRunInput) {
        unsigned b0 = *p;
        if (b0 >= 0xC2 && b0 < 0xE0 && TwoByteRun(p, o, true)) {
          p += 16;
          o += 8;
          continue;
        }
        if (b0 >= 0xE1 && b0 < 0xF0 && ThreeByteRun(p, o, true)) {
          p += 24;
          o += 8;
          continue;
        }
      }
#endif
      do {
        unsigned b0 = *p;
        if (b0 < 0x80) {
          *o = char16_t(b0);
          ++p;
        } else {
          p = SequenceInside<true>(p, o);
        }
        ++o;
      } while (p < blockEnd);
    }
    while (p < end && o < outEnd) {
      p = Sequence<true>(p, end, o, 171);
      ++o;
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
  std::unique_ptr<char16_t[]> buffer = internal::NewHeapArray<char16_t>(units);
  const char *cursor = first;
  size_t n = Decode(cursor, last, buffer.get(), buffer.get() + count);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kFile, 243);
  buffer[n] = 0;
  return buffer;
}

}  // namespace qor::kelp::Utf8ToWide
