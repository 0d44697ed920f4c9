// vantrix/internal/ClusterShuffles.h - clusters of 8, 16, 24 or 32 bytes
// between memory and their packed stream form by byte shuffles.
//
// A cluster whose stream form takes at most 16 bytes moves with one byte
// shuffle per 16 bytes of memory: the plan gives, for each byte, the byte
// it comes from (0x80: none), so the shuffles give exactly the bytes that
// moving field by field gives, and padding bytes of memory keep what they
// held. Stores never reach past the cluster in memory or past the end of
// the stream; loads stay inside both blocks. The widest kernel the
// processor has is chosen once; tests run each one.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vantrix/internal/SwapRuns.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTRIX_CLUSTER_SHUFFLES_X86 1
#endif

namespace vantrix_internal {

enum class ShuffleKernel : uint8_t {
  kNone,   // moves nothing: every cluster goes field by field
  kSsse3,  // 16 bytes at a time by a byte shuffle
};
inline constexpr ShuffleKernel kShuffleKernels[] = {ShuffleKernel::kNone, ShuffleKernel::kSsse3};

inline bool ShuffleKernelSupported(ShuffleKernel kernel) {
#ifdef VANTRIX_CLUSTER_SHUFFLES_X86
  if (kernel == ShuffleKernel::kSsse3) return __builtin_cpu_supports("ssse3");
#endif
  return kernel == ShuffleKernel::kNone;
}

struct ShufflePlan {
  int32_t size = 0;
  int32_t streamSize = 0;
  uint8_t toStream[2][16];
  uint8_t toMemory[2][16];
  uint8_t keep[2][16];
};

// The plan for clusters of `size` bytes whose fields (offset and width in
// memory, in stream order) pack into streamSize bytes, each field's bytes
// reversed when `swap`; false when the shuffles do not serve such clusters.
template <class Field>
bool MakeShufflePlan(std::vector<Field> const &fields, int32_t size, uint32_t streamSize, bool swap, ShufflePlan *plan) {
  if (size % 8 != 0 || size < 8 || size > 32 || streamSize == 0 || streamSize > 16) return false;
  plan->size = size;
  plan->streamSize = static_cast<int32_t>(streamSize);
  std::memset(plan->toStream, 0x80, sizeof plan->toStream);
  std::memset(plan->toMemory, 0x80, sizeof plan->toMemory);
  std::memset(plan->keep, 0xFF, sizeof plan->keep);
  int32_t at = 0;
  for (Field const &f : fields) {
    for (int32_t k = 0; k < f.width; ++k) {
      int32_t memory = f.offset + (swap ? f.width - 1 - k : k);
      int32_t stream = at + k;
      if (memory < 0 || memory >= size || stream >= 16) return false;
      plan->toStream[memory / 16][stream] = static_cast<uint8_t>(memory % 16);
      plan->toMemory[memory / 16][memory % 16] = static_cast<uint8_t>(stream);
      plan->keep[memory / 16][memory % 16] = 0;
    }
    at += f.width;
  }
  return at == plan->streamSize;
}

#ifdef VANTRIX_CLUSTER_SHUFFLES_X86

inline __m128i ShuffleLoad16(void const *p) { return _mm_loadu_si128(static_cast<__m128i const *>(p)); }
inline void ShuffleStore16(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

// Answers the clusters it moved: all but the last few, whose 16-byte loads
// or stores would pass the end.
template <int32_t kSize>
__attribute__((target("ssse3"))) int32_t ShuffleToStream(uint8_t const *memory, uint8_t *stream, int32_t count,
                                                       ShufflePlan const &plan) {
  __m128i lo = ShuffleLoad16(plan.toStream[0]), hi = ShuffleLoad16(plan.toStream[1]);
  int64_t memoryEnd = int64_t{count} * kSize, streamEnd = int64_t{count} * plan.streamSize;
  int32_t c = 0;
  constexpr int32_t kLoaded = kSize > 16 ? 32 : 16;
  for (; int64_t{c} * kSize + kLoaded <= memoryEnd && int64_t{c} * plan.streamSize + 16 <= streamEnd; ++c) {
    uint8_t const *at = memory + static_cast<size_t>(c) * kSize;
    __m128i bytes = _mm_shuffle_epi8(ShuffleLoad16(at), lo);
    if constexpr (kSize > 16) bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(ShuffleLoad16(at + 16), hi));
    ShuffleStore16(stream + static_cast<size_t>(c) * static_cast<size_t>(plan.streamSize), bytes);
  }
  return c;
}

// One half of a cluster in memory: its own bytes only (8 or 16).
template <int32_t kBytes>
__attribute__((target("ssse3"))) inline void ShuffleHalf(uint8_t *at, __m128i in, __m128i from, __m128i keep) {
  if constexpr (kBytes == 16) {
    ShuffleStore16(at, _mm_or_si128(_mm_and_si128(ShuffleLoad16(at), keep), _mm_shuffle_epi8(in, from)));
  } else {
    __m128i old = _mm_loadl_epi64(reinterpret_cast<__m128i const *>(at));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(at), _mm_or_si128(_mm_and_si128(old, keep), _mm_shuffle_epi8(in, from)));
  }
}

template <int32_t kSize>
__attribute__((target("ssse3"))) int32_t ShuffleToMemory(uint8_t const *stream, uint8_t *memory, int32_t count,
                                                       ShufflePlan const &plan) {
  __m128i fromLo = ShuffleLoad16(plan.toMemory[0]), fromHi = ShuffleLoad16(plan.toMemory[1]);
  __m128i keepLo = ShuffleLoad16(plan.keep[0]), keepHi = ShuffleLoad16(plan.keep[1]);
  int64_t streamEnd = int64_t{count} * plan.streamSize;
  int32_t c = 0;
  for (; int64_t{c} * plan.streamSize + 16 <= streamEnd; ++c) {
    __m128i in = ShuffleLoad16(stream + static_cast<size_t>(c) * static_cast<size_t>(plan.streamSize));
    uint8_t *at = memory + static_cast<size_t>(c) * kSize;
    ShuffleHalf<kSize == 8 ? 8 : 16>(at, in, fromLo, keepLo);
    if constexpr (kSize > 16) ShuffleHalf<kSize - 16>(at + 16, in, fromHi, keepHi);
  }
  return c;
}

#endif

// The first clusters of `count` between memory and the stream through the
// kernel given, by the plan; answers how many it moved, the rest going
// field by field. A kernel the processor lacks is not called.
inline int32_t ShuffleClustersWith(ShuffleKernel kernel, bool toStream, uint8_t *memory, uint8_t *stream,
                                   int32_t count, ShufflePlan const &plan) {
#ifdef VANTRIX_CLUSTER_SHUFFLES_X86
  if (kernel == ShuffleKernel::kSsse3) {
    switch (plan.size) {
      case 8: return toStream ? ShuffleToStream<8>(memory, stream, count, plan) : ShuffleToMemory<8>(stream, memory, count, plan);
      case 16: return toStream ? ShuffleToStream<16>(memory, stream, count, plan) : ShuffleToMemory<16>(stream, memory, count, plan);
      case 24: return toStream ? ShuffleToStream<24>(memory, stream, count, plan) : ShuffleToMemory<24>(stream, memory, count, plan);
      case 32: return toStream ? ShuffleToStream<32>(memory, stream, count, plan) : ShuffleToMemory<32>(stream, memory, count, plan);
      default: return 0;
    }
  }
#else
  (void)kernel, (void)toStream, (void)memory, (void)stream, (void)count, (void)plan;  // no kernel but none
#endif
  return 0;
}

inline ShuffleKernel BestShuffleKernel() { return WidestKernel(kShuffleKernels, ShuffleKernelSupported); }

// The same through the widest kernel.
inline int32_t ShuffleClusters(bool toStream, uint8_t *memory, uint8_t *stream, int32_t count, ShufflePlan const &plan) {
  static ShuffleKernel const best = BestShuffleKernel();
  return ShuffleClustersWith(best, toStream, memory, stream, count, plan);
}

}  // namespace vantrix_internal
