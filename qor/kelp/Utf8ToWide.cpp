// qor/kelp/Utf8ToWide.cpp - the UTF-8 decoder.
//
// Counting validates and counts 64 bytes at a time by vector; decoding
// does the same per 16 bytes where SSSE3 is there (with AVX2 or AVX-512,
// runs of ASCII 64 bytes at a time, chosen once by the processor's
// features), and otherwise widens 16 ASCII bytes at a time and takes runs
// of eight two- or three-byte letters by vector. Everything else goes through one branch on the lead byte. The
// vector paths only take input that the exact checks accept, and they hand
// over at the start of a sequence, so they never change which input is
// accepted, which line is thrown or where the cursor stops.
#include <cstring>

#include "qor/kelp/Exception.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/HeapArray.h"
#include "qor/kelp/internal/Transcode.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace qor::kelp::Utf8ToWide {
namespace {

constexpr const char *kUtf8ToWideFile = "qor\\kelp\\Utf8ToWide";
using Byte = unsigned char;

[[noreturn]] __attribute__((noinline, cold)) void ThrowSequence(uint32_t line) {
  detail::Throw<exception::InvalidSequence>(kUtf8ToWideFile, line);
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

// Loops that work this much per byte outrun the processor's own read-ahead
// on large texts; asking for the bytes 2 KiB ahead keeps them fed. A
// prefetch never faults, so an address behind the input is harmless.
inline void ReadAhead(const Byte *p) {
  _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) + 2048), _MM_HINT_T0);
}

// The checks below work on t = byte ^ 0x80, so that signed compares order
// the bytes as unsigned: ASCII is negative, 80..BF is 0..63, C0.. is 64..
inline __m128i Bias(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi8(char(0x80))); }
// The bytes one and two places before each byte of `cur`, taken from `prev`
// across the block edge.
inline __m128i Before1(__m128i cur, __m128i prev) { return _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15)); }
inline __m128i Before2(__m128i cur, __m128i prev) { return _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14)); }

// Marks every byte that the exact checks would reject, given the biased
// block before (`prevT`): a continuation byte where no lead asks for one, or
// none where one is asked for, the leads C0, C1 and F0..FF, and E0 followed
// by 80..9F. A lead at the end of the block is checked with the next block.
// `cont` receives the continuation bytes.
inline __m128i Violations(__m128i v, __m128i t, __m128i prevT, __m128i &cont) {
  __m128i t1 = Before1(t, prevT);
  __m128i t2 = Before2(t, prevT);
  cont = _mm_cmpgt_epi8(_mm_set1_epi8(-64), v);
  __m128i need = _mm_or_si128(_mm_cmpgt_epi8(t1, _mm_set1_epi8(63)), _mm_cmpgt_epi8(t2, _mm_set1_epi8(95)));
  __m128i bad = _mm_xor_si128(cont, need);
  bad = _mm_or_si128(bad, _mm_cmpgt_epi8(t, _mm_set1_epi8(111)));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0))));
  bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpeq_epi8(t1, _mm_set1_epi8(0x60)), _mm_cmpgt_epi8(_mm_set1_epi8(32), t)));
  return bad;
}

// The vector paths stop behind a validated block whose last sequence may
// still wait for continuation bytes; the exact path goes on from that
// sequence's lead, which every block before it has shown to be one.
inline const Byte *SequenceStart(const Byte *p, const Byte *begin) {
  if (p - begin >= 1 && p[-1] >= 0xC0) return p - 1;
  if (p - begin >= 2 && p[-2] >= 0xE0) return p - 2;
  return p;
}

// Units of the sequences that end in 16 validated bytes: per byte the unit
// of the sequence ending there, then only the lanes of sequence ends kept.
struct CompactTable {
  alignas(16) Byte shuffle[256][16];
  Byte count[256];
};

constexpr CompactTable MakeCompactTable() {
  CompactTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if (mask & (1u << lane)) {
        table.shuffle[mask][2 * n] = Byte(2 * lane);
        table.shuffle[mask][2 * n + 1] = Byte(2 * lane + 1);
        ++n;
      }
    }
    for (unsigned i = 2 * n; i < 16; ++i) table.shuffle[mask][i] = 0x80;
    table.count[mask] = Byte(n);
  }
  return table;
}

constexpr CompactTable kCompact = MakeCompactTable();

// Decodes 16-byte blocks while 16 bytes are readable and 16 units are
// free. Stops in front of the first block that is not valid, at the start
// of a sequence. A block's units go out in two whole-lane stores, the
// second of which also writes the up to 6 lanes behind them (at least 2
// sequences end in its upper 8 bytes). The next block's stores cover
// those, and so does the exact path after the last block: the loop leaves
// it at least kCoverInput bytes, which are at least 6 sequences, and when
// the room runs out first, it fills the room. So while the input is valid
// nothing behind the units decoded is ever changed.
constexpr ptrdiff_t kCoverInput = 18;

// One 16-byte block at p: its units go to o and both advance; false (and
// nothing moved) for a block the exact path has to take. `prevT` carries the
// biased block before across the calls.
__attribute__((target("ssse3"), always_inline)) inline bool DecodeBlock16(const Byte *&p, char16_t *&o,
                                                                          __m128i &prevT, const Byte *begin) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  if (_mm_movemask_epi8(v) == 0) {
    if (SequenceStart(p, begin) != p) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
    p += 16;
    o += 16;
    prevT = Bias(v);
    return true;
  }
  __m128i t = Bias(v);
  __m128i cont;
  if (_mm_movemask_epi8(Violations(v, t, prevT, cont)) != 0) return false;
  __m128i t1 = Before1(t, prevT);
  __m128i b1 = Bias(t1);
  __m128i b2 = Bias(Before2(t, prevT));
  // Per byte, as the last byte of its sequence: its own bits, the bits of
  // the byte before (a two-byte lead keeps 5, a middle byte 6), and for a
  // continuation after a continuation the 4 bits of the three-byte lead.
  __m128i ascii = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
  __m128i low = _mm_and_si128(v, _mm_or_si128(_mm_set1_epi8(0x3F), _mm_and_si128(ascii, _mm_set1_epi8(0x40))));
  __m128i leadBefore = _mm_cmpgt_epi8(t1, _mm_set1_epi8(63));
  __m128i midMask = _mm_and_si128(cont, _mm_xor_si128(_mm_set1_epi8(0x3F), _mm_and_si128(leadBefore, _mm_set1_epi8(0x20))));
  __m128i mid = _mm_and_si128(b1, midMask);
  __m128i three = _mm_and_si128(cont, _mm_cmpgt_epi8(_mm_set1_epi8(-64), b1));
  __m128i high = _mm_slli_epi16(_mm_and_si128(b2, _mm_and_si128(three, _mm_set1_epi8(0x0F))), 4);
  __m128i u0 = _mm_or_si128(_mm_unpacklo_epi8(low, high), _mm_slli_epi16(_mm_unpacklo_epi8(mid, zero), 6));
  __m128i u1 = _mm_or_si128(_mm_unpackhi_epi8(low, high), _mm_slli_epi16(_mm_unpackhi_epi8(mid, zero), 6));
  // Sequence ends: ASCII, a continuation byte after a two-byte lead, or
  // one two places after a three-byte lead. A sequence the block end
  // cuts has none, and waits for the next block.
  __m128i lead3Before1 = _mm_cmpgt_epi8(t1, _mm_set1_epi8(95));
  __m128i lead3Before2 = _mm_cmpgt_epi8(Before2(t, prevT), _mm_set1_epi8(95));
  __m128i complete = _mm_or_si128(_mm_andnot_si128(lead3Before1, leadBefore), lead3Before2);
  unsigned ends = unsigned(_mm_movemask_epi8(_mm_or_si128(ascii, _mm_and_si128(cont, complete))));
  unsigned endsLow = ends & 0xFFu;
  unsigned endsHigh = ends >> 8;
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                   _mm_shuffle_epi8(u0, _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.shuffle[endsLow]))));
  o += kCompact.count[endsLow];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                   _mm_shuffle_epi8(u1, _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.shuffle[endsHigh]))));
  o += kCompact.count[endsHigh];
  p += 16;
  prevT = t;
  return true;
}

__attribute__((target("ssse3"))) void DecodeBlocksSsse3(const Byte *&cursor, const Byte *end, char16_t *&out,
                                                        const char16_t *outEnd) {
  const Byte *begin = cursor;
  const Byte *p = cursor;
  char16_t *o = out;
  __m128i prevT = _mm_set1_epi8(char(0x80));  // as if NUL came before: it asks for nothing
  while (end - p >= 16 + kCoverInput && outEnd - o >= 16) {
    ReadAhead(p);
    if (!DecodeBlock16(p, o, prevT, begin)) break;
  }
  cursor = SequenceStart(p, begin);
  out = o;
}

// The wider kernels take 64 ASCII bytes per step and hand every other
// 64 bytes to four 16-byte blocks, so mixed text is decoded by exactly the
// steps of the SSSE3 kernel. A wide step leaves as much input and room
// behind it as four blocks would.
constexpr ptrdiff_t kWide = 64;

// Units that bring `o` to a 64-byte edge (0 when there, or when o is not
// even 2-byte aligned), at least 2. A wide step whose stores cross cache
// lines costs twice the stores; one shortened ASCII step, which stores its
// whole 64 units but keeps only these, puts every later one on the edges.
// The units stored beyond are those of the ASCII bytes that follow, so the
// next step writes them again with the same values.
inline ptrdiff_t UnitsToLineEdge(const char16_t *o) {
  auto address = reinterpret_cast<uintptr_t>(o);
  if (address & 1) return 0;
  ptrdiff_t units = ptrdiff_t((64 - (address & 63)) & 63) / 2;
  return units == 1 ? units + 32 : units;
}

// 64 ASCII bytes as units.
__attribute__((target("avx2,bmi2"), always_inline)) inline void StoreWideAvx2(char16_t *o, __m256i a, __m256i b) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 48), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
}

// 64 ASCII bytes at p as units. The halves are loaded again rather than
// extracted: the extracts trip a false uninitialised-use warning, and the
// loads hit the first level.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"), always_inline)) inline void StoreWideAvx512(
    char16_t *o, const Byte *p) {
  _mm512_storeu_si512(o, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))));
  _mm512_storeu_si512(o + 32, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32))));
}

__attribute__((target("avx2,bmi2"))) void DecodeBlocksAvx2(const Byte *&cursor, const Byte *end, char16_t *&out,
                                                           const char16_t *outEnd) {
  const Byte *begin = cursor;
  const Byte *p = cursor;
  char16_t *o = out;
  __m128i prevT = _mm_set1_epi8(char(0x80));
  bool stopped = false;
  while (end - p >= kWide + kCoverInput && outEnd - o >= kWide) {
    ReadAhead(p);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      if (SequenceStart(p, begin) != p) {
        stopped = true;
        break;
      }
      if (ptrdiff_t edge = UnitsToLineEdge(o)) {
        StoreWideAvx2(o, a, b);
        // At least two ASCII bytes stand before p, which is all the next
        // block looks at in the block before it.
        p += edge;
        o += edge;
        prevT = _mm_set1_epi8(char(0x80));
        continue;
      }
      // A run of ASCII: nothing before a chunk asks for continuation bytes.
      do {
        StoreWideAvx2(o, a, b);
        p += kWide;
        o += kWide;
        if (end - p < kWide + kCoverInput || outEnd - o < kWide) break;
        ReadAhead(p);
        a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
      } while (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0);
      prevT = Bias(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 16)));
      continue;
    }
    if (!DecodeBlock16(p, o, prevT, begin) || !DecodeBlock16(p, o, prevT, begin) ||
        !DecodeBlock16(p, o, prevT, begin) || !DecodeBlock16(p, o, prevT, begin)) {
      stopped = true;
      break;
    }
  }
  cursor = SequenceStart(p, begin);
  out = o;
  // The tail too short for a wide step starts afresh at a sequence's lead.
  if (!stopped) DecodeBlocksSsse3(cursor, end, out, outEnd);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) void DecodeBlocksAvx512(const Byte *&cursor,
                                                                                       const Byte *end,
                                                                                       char16_t *&out,
                                                                                       const char16_t *outEnd) {
  const Byte *begin = cursor;
  const Byte *p = cursor;
  char16_t *o = out;
  __m128i prevT = _mm_set1_epi8(char(0x80));
  bool stopped = false;
  while (end - p >= kWide + kCoverInput && outEnd - o >= kWide) {
    ReadAhead(p);
    __m512i v = _mm512_loadu_si512(p);
    if (_mm512_movepi8_mask(v) == 0) {
      if (SequenceStart(p, begin) != p) {
        stopped = true;
        break;
      }
      if (ptrdiff_t edge = UnitsToLineEdge(o)) {
        StoreWideAvx512(o, p);
        // At least two ASCII bytes stand before p, which is all the next
        // block looks at in the block before it.
        p += edge;
        o += edge;
        prevT = _mm_set1_epi8(char(0x80));
        continue;
      }
      // A run of ASCII: nothing before a chunk asks for continuation bytes.
      do {
        StoreWideAvx512(o, p);
        p += kWide;
        o += kWide;
        if (end - p < kWide + kCoverInput || outEnd - o < kWide) break;
        ReadAhead(p);
      } while (_mm512_movepi8_mask(_mm512_loadu_si512(p)) == 0);
      prevT = Bias(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 16)));
      continue;
    }
    if (!DecodeBlock16(p, o, prevT, begin) || !DecodeBlock16(p, o, prevT, begin) ||
        !DecodeBlock16(p, o, prevT, begin) || !DecodeBlock16(p, o, prevT, begin)) {
      stopped = true;
      break;
    }
  }
  cursor = SequenceStart(p, begin);
  out = o;
  // The tail too short for a wide step starts afresh at a sequence's lead.
  if (!stopped) DecodeBlocksSsse3(cursor, end, out, outEnd);
}
#endif

}  // namespace

uint64_t Count(const char *first, const char *last) {
  if (!first || first >= last) return 0;
  auto *p = reinterpret_cast<const Byte *>(first);
  auto *end = reinterpret_cast<const Byte *>(last);
  uint64_t count = 0;
#if defined(__SSE2__)
  // 64 bytes at a time: the count is the number of bytes that are not
  // continuation bytes, summed per byte lane and gathered every 63 chunks
  // (each lane adds at most 4 per chunk).
  if (end - p >= 64) {
    const Byte *begin = p;
    const __m128i zero = _mm_setzero_si128();
    __m128i prevT = _mm_set1_epi8(char(0x80));
    __m128i conts = zero;
    int chunks = 0;
    auto gather = [&] {
      __m128i sums = _mm_sad_epu8(conts, zero);
      count -= uint64_t(_mm_cvtsi128_si32(sums)) + uint64_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
      conts = zero;
      chunks = 0;
    };
    while (end - p >= 64) {
      ReadAhead(p);
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
      __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
      __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) {
        if (SequenceStart(p, begin) != p) break;
        p += 64;
        count += 64;
        prevT = Bias(v3);
        continue;
      }
      __m128i t0 = Bias(v0), t1 = Bias(v1), t2 = Bias(v2), t3 = Bias(v3);
      __m128i c0, c1, c2, c3;
      __m128i bad = _mm_or_si128(_mm_or_si128(Violations(v0, t0, prevT, c0), Violations(v1, t1, t0, c1)),
                                 _mm_or_si128(Violations(v2, t2, t1, c2), Violations(v3, t3, t2, c3)));
      if (_mm_movemask_epi8(bad) != 0) break;
      conts = _mm_sub_epi8(conts, _mm_add_epi8(_mm_add_epi8(c0, c1), _mm_add_epi8(c2, c3)));
      p += 64;
      count += 64;
      prevT = t3;
      if (++chunks == 63) gather();
    }
    gather();
    const Byte *start = SequenceStart(p, begin);
    if (start != p) {
      p = start;
      --count;  // its lead is counted again below
    }
  }
#endif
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
#if defined(__SSE2__)
    switch (qor_kelp_internal::ActiveUtf8Kernel()) {
      case qor_kelp_internal::Utf8Kernel::kSse2:
        break;
      case qor_kelp_internal::Utf8Kernel::kSsse3:
        DecodeBlocksSsse3(p, end, o, outEnd);
        break;
      case qor_kelp_internal::Utf8Kernel::kAvx2:
        DecodeBlocksAvx2(p, end, o, outEnd);
        break;
      case qor_kelp_internal::Utf8Kernel::kAvx512:
        DecodeBlocksAvx512(p, end, o, outEnd);
        break;
    }
#endif
    while (end - p >= kBlockInput && outEnd - o >= kBlock) {
      const Byte *blockEnd = p + kBlock;
#if defined(__SSE2__)
      ReadAhead(p);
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
  if (!out || outEnd < out) detail::Throw<exception::InvalidArgument>(kUtf8ToWideFile, 272);
  if (!cursor || cursor >= last) return 0;
  return Decode(cursor, last, out, outEnd);
}

size_t DecodeAll(const char *first, const char *last, char16_t *out, char16_t *outEnd) {
  const char *cursor = first;
  size_t n = DecodeChecked(cursor, last, out, outEnd);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kUtf8ToWideFile, 298);
  return n;
}

std::unique_ptr<char16_t[]> DecodeNew(const char *first, uint32_t byteCount) {
  const char *last = first ? first + byteCount : first;
  uint64_t count = Count(first, last);
  uint64_t units = SafeAdd(count, uint64_t{1});
  SafeMultiply(units, uint64_t{2});  // the byte size must be representable
  std::unique_ptr<char16_t[]> buffer = qor_kelp_internal::NewHeapArray<char16_t>(units);
  const char *cursor = first;
  size_t n = Decode(cursor, last, buffer.get(), buffer.get() + count);
  if (cursor && cursor < last) detail::Throw<exception::BufferOverflow>(kUtf8ToWideFile, 243);
  buffer[n] = 0;
  return buffer;
}

}  // namespace qor::kelp::Utf8ToWide
