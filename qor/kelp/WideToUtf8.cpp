// qor/kelp/WideToUtf8.cpp - the UTF-8 encoder.
//
// The hot loop narrows 16 ASCII units at a time; every other unit is one,
// two or three bytes by its value, surrogates included.
#include "qor/kelp/Exception.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor::kelp::WideToUtf8 {
namespace {

constexpr const char *kFile = "qor\\kelp\\WideToUtf8";

inline unsigned UnitSize(char16_t u) { return u < 0x80 ? 1u : u < 0x800 ? 2u : 3u; }

}  // namespace

uint64_t Count(const char16_t *first, const char16_t *last, uint64_t limit) {
  if (!first || first >= last) return 0;
  uint64_t total = 0;
  const char16_t *p = first;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi16(short(0x8000));
  const __m128i over7F = _mm_set1_epi16(short(0x7F ^ 0x8000));
  const __m128i over7FF = _mm_set1_epi16(short(0x7FF ^ 0x8000));
  while (last - p >= 8 && limit - total >= 24) {
    __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), bias);
    // Each comparison is -1 per unit above the bound: 1 + extra bytes.
    __m128i extra = _mm_add_epi16(_mm_cmpgt_epi16(v, over7F), _mm_cmpgt_epi16(v, over7FF));
    extra = _mm_sub_epi16(_mm_setzero_si128(), extra);
    extra = _mm_add_epi16(extra, _mm_srli_si128(extra, 8));
    extra = _mm_add_epi16(extra, _mm_srli_si128(extra, 4));
    extra = _mm_add_epi16(extra, _mm_srli_si128(extra, 2));
    total += 8 + unsigned(_mm_cvtsi128_si32(extra) & 0xFFFF);
    p += 8;
  }
#endif
  for (; p < last; ++p) {
    unsigned size = UnitSize(*p);
    if (limit - total < size) break;
    total += size;
  }
  return total;
}

namespace {

// Encodes one unit; the caller made sure three bytes are free.
inline char *Put(unsigned u, char *o) {
  if (u < 0x80) {
    *o = char(u);
    return o + 1;
  }
  if (u < 0x800) {
    o[0] = char(0xC0 | (u >> 6));
    o[1] = char(0x80 | (u & 0x3F));
    return o + 2;
  }
  o[0] = char(0xE0 | (u >> 12));
  o[1] = char(0x80 | ((u >> 6) & 0x3F));
  o[2] = char(0x80 | (u & 0x3F));
  return o + 3;
}

constexpr ptrdiff_t kBlock = 16;

}  // namespace

size_t Encode(const char16_t *&cursor, const char16_t *last, char *out, char *outEnd) {
  if (!cursor || cursor >= last || !out) return 0;
  const char16_t *p = cursor;
  char *o = out;
  // Blocks of 16 units: all ASCII is narrowed by vector, anything else is
  // encoded without room tests (a block needs at most 48 bytes).
  while (last - p >= kBlock && outEnd - o >= 3 * kBlock) {
#if defined(__SSE2__)
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
    __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(short(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(a, b));
      p += kBlock;
      o += kBlock;
      continue;
    }
#endif
    for (ptrdiff_t i = 0; i < kBlock; ++i) o = Put(p[i], o);
    p += kBlock;
  }
  for (; p < last; ++p) {
    unsigned u = *p;
    ptrdiff_t size = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (outEnd - o < size) break;
    o = Put(u, o);
  }
  cursor = p;
  return size_t(o - out);
}

size_t EncodeChecked(const char16_t *&cursor, const char16_t *last, char *out, char *outEnd) {
  if (!out || outEnd < out) detail::Throw<exception::InvalidArgument>(kFile, 230);
  if (!cursor || cursor >= last) return 0;
  return Encode(cursor, last, out, outEnd);
}

size_t EncodeAll(const char16_t *first, const char16_t *last, char *out, char *outEnd) {
  const char16_t *cursor = first;
  size_t n = EncodeChecked(cursor, last, out, outEnd);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kFile, 262);
  return n;
}

std::unique_ptr<char[]> EncodeNew(const char16_t *first, const char16_t *last) {
  uint64_t count = Count(first, last);
  uint64_t bytes = SafeAdd(count, uint64_t{1});
  std::unique_ptr<char[]> buffer(new char[bytes]);
  const char16_t *cursor = first;
  size_t n = Encode(cursor, last, buffer.get(), buffer.get() + count);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kFile, 204);
  buffer[n] = 0;
  return buffer;
}

}  // namespace qor::kelp::WideToUtf8
