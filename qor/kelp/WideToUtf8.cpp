// qor/kelp/WideToUtf8.cpp - the UTF-8 encoder.
//
// The hot loop narrows 8 ASCII units at a time; every other unit is one,
// two or three bytes by its value, surrogates included. Where SSSE3 is
// there, blocks that are not all ASCII or all two-byte are packed by a
// byte shuffle chosen by the lengths of their units; with AVX2 or AVX-512
// (chosen once by the processor's features) runs of ASCII are narrowed 64
// units at a time.
#include <algorithm>
#include <cstring>

#include "qor/kelp/Exception.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/HeapArray.h"
#include "qor/kelp/internal/Transcode.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace qor::kelp::WideToUtf8 {
namespace {

constexpr const char *kFile = "qor\\kelp\\WideToUtf8";

#if defined(__SSE2__)
// Loops that work this much per unit outrun the processor's own read-ahead
// on large texts; asking for the units 2 KiB ahead keeps them fed. A
// prefetch never faults, so an address behind the input is harmless.
inline void ReadAhead(const char16_t *p) {
  _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) + 2048), _MM_HINT_T0);
}
#endif

inline unsigned UnitSize(char16_t u) { return u < 0x80 ? 1u : u < 0x800 ? 2u : 3u; }

}  // namespace

uint64_t Count(const char16_t *first, const char16_t *last, uint64_t limit) {
  if (!first || first >= last) return 0;
  uint64_t total = 0;
  const char16_t *p = first;
#if defined(__SSE2__)
  // Chunks that cannot reach the limit are counted by vector: per 16-bit
  // lane the extra bytes (0, 1 or 2) of each unit add up, and the lanes are
  // summed once per chunk (4096 blocks keep every lane below 2^16).
  constexpr ptrdiff_t kChunkBlocks = 4096;
  const __m128i bias = _mm_set1_epi16(short(0x8000));
  const __m128i over7F = _mm_set1_epi16(short(0x7F ^ 0x8000));
  const __m128i over7FF = _mm_set1_epi16(short(0x7FF ^ 0x8000));
  while (last - p >= 8) {
    ptrdiff_t blocks = std::min<ptrdiff_t>((last - p) / 8, kChunkBlocks);
    if (limit - total < uint64_t(blocks) * 24) break;
    __m128i extra = _mm_setzero_si128();
    for (ptrdiff_t i = 0; i < blocks; ++i, p += 8) {
      if ((i & 3) == 0) ReadAhead(p);
      __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), bias);
      extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(v, over7F));
      extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(v, over7FF));
    }
    // Horizontal sum of the eight lanes, widened to 32 bits first.
    __m128i wide = _mm_add_epi32(_mm_unpacklo_epi16(extra, _mm_setzero_si128()),
                                 _mm_unpackhi_epi16(extra, _mm_setzero_si128()));
    wide = _mm_add_epi32(wide, _mm_srli_si128(wide, 8));
    wide = _mm_add_epi32(wide, _mm_srli_si128(wide, 4));
    total += uint64_t(blocks) * 8 + uint32_t(_mm_cvtsi128_si32(wide));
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

constexpr ptrdiff_t kBlock = 8;

#if defined(__SSE2__)
// Four units as 32-bit words (their bytes in order, then padding) packed
// together: indexed by which units reach 0x80 (bits 0-3) and 0x800 (bits
// 4-7), the shuffle keeps the first 1, 2 or 3 bytes of each word.
struct PackTable {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char length[256];
};

constexpr PackTable MakePackTable() {
  PackTable table{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned n = 0;
    for (unsigned unit = 0; unit < 4; ++unit) {
      unsigned size = 1 + ((index >> unit) & 1) + ((index >> (unit + 4)) & 1);
      for (unsigned b = 0; b < size; ++b) table.shuffle[index][n++] = static_cast<unsigned char>(4 * unit + b);
    }
    for (unsigned i = n; i < 16; ++i) table.shuffle[index][i] = 0x80;
    table.length[index] = static_cast<unsigned char>(n);
  }
  return table;
}

constexpr PackTable kPack = MakePackTable();

// The bytes of 8 units at once: per 16-bit lane the first byte and the
// second (above it) in `first2`, the third in `third`. ge80/ge800 mark the
// lanes of 0x80 and above and of 0x800 and above.
struct UnitBytes {
  __m128i first2;
  __m128i third;
};

inline UnitBytes BuildUnitBytes(__m128i v, __m128i ge80, __m128i ge800) {
  __m128i two = _mm_andnot_si128(ge800, ge80);
  __m128i low = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
  __m128i mid = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
  __m128i lead2 = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
  __m128i lead3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
  __m128i first = _mm_or_si128(_mm_andnot_si128(ge80, v),
                               _mm_or_si128(_mm_and_si128(two, lead2), _mm_and_si128(ge800, lead3)));
  __m128i second = _mm_or_si128(_mm_and_si128(two, low), _mm_and_si128(ge800, mid));
  return {_mm_or_si128(first, _mm_slli_epi16(second, 8)), low};
}

// Encodes the block of 8 units at p when 28 bytes are free (the second
// packed store starts at most 12 bytes in and writes 16, within the room).
__attribute__((target("ssse3"), always_inline)) inline void EncodeBlock8(const char16_t *&p, char *&o) {
  const __m128i bias = _mm_set1_epi16(short(0x8000));
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i biased = _mm_xor_si128(v, bias);
  __m128i ge80 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(short(0x7F ^ 0x8000)));
  __m128i ge800 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(short(0x7FF ^ 0x8000)));
  unsigned classes = unsigned(_mm_movemask_epi8(_mm_packs_epi16(ge80, ge800)));
  if (classes == 0) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
    p += kBlock;
    o += kBlock;
    return;
  }
  if (classes == 0xFFu) {
    __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    __m128i tail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_or_si128(lead, tail));
    p += kBlock;
    o += 2 * kBlock;
    return;
  }
  UnitBytes bytes = BuildUnitBytes(v, ge80, ge800);
  __m128i a = bytes.first2;
  __m128i low = bytes.third;
  __m128i words0 = _mm_unpacklo_epi16(a, low);
  __m128i words1 = _mm_unpackhi_epi16(a, low);
  unsigned index0 = (classes & 0x0Fu) | ((classes >> 4) & 0xF0u);
  unsigned index1 = ((classes >> 4) & 0x0Fu) | ((classes >> 8) & 0xF0u);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                   _mm_shuffle_epi8(words0, _mm_load_si128(reinterpret_cast<const __m128i *>(kPack.shuffle[index0]))));
  o += kPack.length[index0];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                   _mm_shuffle_epi8(words1, _mm_load_si128(reinterpret_cast<const __m128i *>(kPack.shuffle[index1]))));
  o += kPack.length[index1];
  p += kBlock;
}

constexpr ptrdiff_t kBlockRoom = 28;

__attribute__((target("ssse3"))) void EncodeBlocksSsse3(const char16_t *&cursor, const char16_t *last, char *&out,
                                                        const char *outEnd) {
  const char16_t *p = cursor;
  char *o = out;
  while (last - p >= kBlock && outEnd - o >= kBlockRoom) {
    ReadAhead(p);
    EncodeBlock8(p, o);
  }
  cursor = p;
  out = o;
}

// The wider kernels narrow 32 or 64 ASCII units per step and hand every
// other step to 8-unit blocks of the SSSE3 kernel, so what is not ASCII is
// encoded by exactly its steps.
constexpr ptrdiff_t kWide = 64;

__attribute__((target("ssse3"), always_inline)) inline void EncodeWideFallback(const char16_t *&p, char *&o,
                                                                               const char *outEnd) {
  for (int i = 0; i < int(kWide / kBlock) && outEnd - o >= kBlockRoom; ++i) EncodeBlock8(p, o);
}

__attribute__((target("avx2,bmi2"))) void EncodeBlocksAvx2(const char16_t *&cursor, const char16_t *last, char *&out,
                                                           const char *outEnd) {
  const char16_t *p = cursor;
  char *o = out;
  const __m256i nonAscii = _mm256_set1_epi16(short(0xFF80));
  while (last - p >= kWide && outEnd - o >= kWide) {
    ReadAhead(p);
    ReadAhead(p + 32);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 48));
    if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)), nonAscii)) {
      // The packs work per 128-bit half; the permute puts the halves in order.
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(c, d), 0xD8));
      p += kWide;
      o += kWide;
      continue;
    }
    EncodeWideFallback(p, o, outEnd);
  }
  cursor = p;
  out = o;
  EncodeBlocksSsse3(cursor, last, out, outEnd);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) void EncodeBlocksAvx512(const char16_t *&cursor,
                                                                                       const char16_t *last,
                                                                                       char *&out,
                                                                                       const char *outEnd) {
  const char16_t *p = cursor;
  char *o = out;
  const __m512i nonAscii = _mm512_set1_epi16(short(0xFF80));
  while (last - p >= kWide && outEnd - o >= kWide) {
    ReadAhead(p);
    ReadAhead(p + 32);
    __m512i a = _mm512_loadu_si512(p);
    __m512i b = _mm512_loadu_si512(p + 32);
    if (_mm512_test_epi16_mask(_mm512_or_si512(a, b), nonAscii) == 0) {
      // The zero-masked narrowing is the plain one; the plain one trips a
      // false uninitialised-use warning.
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, a));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, b));
      p += kWide;
      o += kWide;
      continue;
    }
    EncodeWideFallback(p, o, outEnd);
  }
  cursor = p;
  out = o;
  EncodeBlocksSsse3(cursor, last, out, outEnd);
}
#endif

}  // namespace

size_t Encode(const char16_t *&cursor, const char16_t *last, char *out, char *outEnd) {
  if (!cursor || cursor >= last || !out) return 0;
  const char16_t *p = cursor;
  char *o = out;
#if defined(__SSE2__)
  switch (qor_kelp_internal::ActiveUtf8Kernel()) {
    case qor_kelp_internal::Utf8Kernel::kSse2:
      break;
    case qor_kelp_internal::Utf8Kernel::kSsse3:
      EncodeBlocksSsse3(p, last, o, outEnd);
      break;
    case qor_kelp_internal::Utf8Kernel::kAvx2:
      EncodeBlocksAvx2(p, last, o, outEnd);
      break;
    case qor_kelp_internal::Utf8Kernel::kAvx512:
      EncodeBlocksAvx512(p, last, o, outEnd);
      break;
  }
#endif
  // Blocks of 8 units, classified by vector, encoded without room tests
  // while 25 bytes are free (a block needs at most 24; the word stores
  // below may write into the 25th, which a later unit or the slack covers).
  while (last - p >= kBlock && outEnd - o > 3 * kBlock) {
#if defined(__SSE2__)
    ReadAhead(p);
    const __m128i bias = _mm_set1_epi16(short(0x8000));
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i biased = _mm_xor_si128(v, bias);
    int from80 = _mm_movemask_epi8(_mm_cmpgt_epi16(biased, _mm_set1_epi16(short(0x7F ^ 0x8000))));
    if (from80 == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
      p += kBlock;
      o += kBlock;
      continue;
    }
    int from800 = _mm_movemask_epi8(_mm_cmpgt_epi16(biased, _mm_set1_epi16(short(0x7FF ^ 0x8000))));
    if (from80 == 0xFFFF && from800 == 0) {
      // Each unit becomes 110xxxxx 10xxxxxx: the lead in the low byte of
      // its lane, the continuation in the high byte.
      __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
      __m128i tail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_or_si128(lead, tail));
      p += kBlock;
      o += 2 * kBlock;
      continue;
    }
    if (from800 == 0xFFFF) {
      // All three-byte units: a fixed stride (each store writes one byte
      // beyond its unit).
      for (ptrdiff_t i = 0; i < kBlock; ++i) {
        uint32_t u = p[i];
        uint32_t word = (0xE0u | (u >> 12)) | ((0x80u | ((u >> 6) & 0x3Fu)) << 8) | ((0x80u | (u & 0x3Fu)) << 16);
        std::memcpy(o + 3 * i, &word, 4);
      }
      p += kBlock;
      o += 3 * kBlock;
      continue;
    }
    // Mixed block: every unit's bytes are built in a 32-bit word (first
    // and second byte per 16-bit lane in `a`, the third in `low`), the
    // lengths are summed up to offsets, and the words are stored at their
    // offsets independently of each other.
    __m128i ge80 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(short(0x7F ^ 0x8000)));
    __m128i ge800 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(short(0x7FF ^ 0x8000)));
    UnitBytes bytes = BuildUnitBytes(v, ge80, ge800);
    __m128i a = bytes.first2;
    __m128i low = bytes.third;
    alignas(16) uint32_t words[kBlock];
    _mm_store_si128(reinterpret_cast<__m128i *>(words), _mm_unpacklo_epi16(a, low));
    _mm_store_si128(reinterpret_cast<__m128i *>(words + 4), _mm_unpackhi_epi16(a, low));
    // Lengths 1 + (u >= 0x80) + (u >= 0x800) per 16-bit lane, then an
    // inclusive prefix sum.
    __m128i len = _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(1), ge80), ge800);
    __m128i sum = _mm_add_epi16(len, _mm_slli_si128(len, 2));
    sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
    alignas(16) uint16_t ends[kBlock];
    _mm_store_si128(reinterpret_cast<__m128i *>(ends), sum);
    std::memcpy(o, &words[0], 4);
    for (ptrdiff_t i = 1; i < kBlock; ++i) std::memcpy(o + ends[i - 1], &words[i], 4);
    p += kBlock;
    o += ends[kBlock - 1];
#else
    for (ptrdiff_t i = 0; i < kBlock; ++i) o = Put(p[i], o);
    p += kBlock;
#endif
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
  std::unique_ptr<char[]> buffer = qor_kelp_internal::NewHeapArray<char>(bytes);
  const char16_t *cursor = first;
  size_t n = Encode(cursor, last, buffer.get(), buffer.get() + count);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kFile, 204);
  buffer[n] = 0;
  return buffer;
}

}  // namespace qor::kelp::WideToUtf8
