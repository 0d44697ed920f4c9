// vantrix/internal/SwapRuns.h - byte-reversing copies of runs of 2-, 4- and
// 8-byte units, the conversion of whole arrays of numbers between memory and
// a stream of the other byte order.
//
// Each kernel gives exactly the bytes of the plain loop: `from` and `to` are
// the same place or do not overlap, and neither needs any alignment. The
// widest kernel the processor has is chosen once; tests run each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTRIX_SWAP_RUNS_X86 1
#endif

namespace vantrix_internal {

enum class SwapKernel : uint8_t {
  kPlain,  // one unit at a time
  kAvx2,   // 32 bytes at a time by a byte shuffle
};
inline constexpr SwapKernel kSwapKernels[] = {SwapKernel::kPlain, SwapKernel::kAvx2};

inline bool SwapKernelSupported(SwapKernel kernel) {
#ifdef VANTRIX_SWAP_RUNS_X86
  if (kernel == SwapKernel::kAvx2) return __builtin_cpu_supports("avx2");
#endif
  return kernel == SwapKernel::kPlain;
}

template <size_t kWidth>
inline void SwapUnitsPlain(uint8_t const *from, uint8_t *to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if constexpr (kWidth == 2) {
      uint16_t v;
      std::memcpy(&v, from + i * 2, 2);
      v = __builtin_bswap16(v);
      std::memcpy(to + i * 2, &v, 2);
    } else if constexpr (kWidth == 4) {
      uint32_t v;
      std::memcpy(&v, from + i * 4, 4);
      v = __builtin_bswap32(v);
      std::memcpy(to + i * 4, &v, 4);
    } else {
      static_assert(kWidth == 8, "units of 2, 4 or 8 bytes");
      uint64_t v;
      std::memcpy(&v, from + i * 8, 8);
      v = __builtin_bswap64(v);
      std::memcpy(to + i * 8, &v, 8);
    }
  }
}

#ifdef VANTRIX_SWAP_RUNS_X86
// Every block is loaded before it is stored, so a run converts in place too.
template <size_t kWidth>
__attribute__((target("avx2"))) inline void SwapUnitsAvx2(uint8_t const *from, uint8_t *to, size_t count) {
  // Within each 16-byte lane, unit k's bytes in reverse order.
  __m256i order;
  if constexpr (kWidth == 2) {
    order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                             1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  } else if constexpr (kWidth == 4) {
    order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  } else {
    order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  }
  size_t bytes = count * kWidth;
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(from + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(from + i + 32));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(from + i + 64));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(from + i + 96));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), _mm256_shuffle_epi8(a, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 32), _mm256_shuffle_epi8(b, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 64), _mm256_shuffle_epi8(c, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i + 96), _mm256_shuffle_epi8(d, order));
  }
  for (; i + 32 <= bytes; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<__m256i const *>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), _mm256_shuffle_epi8(a, order));
  }
  SwapUnitsPlain<kWidth>(from + i, to + i, (bytes - i) / kWidth);
}
#endif

// `count` units of `width` (2, 4 or 8) bytes, each reversed, through the
// kernel given; a kernel the processor lacks is not called.
inline void SwapUnitsWith(SwapKernel kernel, size_t width, uint8_t const *from, uint8_t *to, size_t count) {
#ifdef VANTRIX_SWAP_RUNS_X86
  if (kernel == SwapKernel::kAvx2) {
    switch (width) {
      case 2: return SwapUnitsAvx2<2>(from, to, count);
      case 4: return SwapUnitsAvx2<4>(from, to, count);
      default: return SwapUnitsAvx2<8>(from, to, count);
    }
  }
#else
  (void)kernel;  // one kernel only
#endif
  switch (width) {
    case 2: return SwapUnitsPlain<2>(from, to, count);
    case 4: return SwapUnitsPlain<4>(from, to, count);
    default: return SwapUnitsPlain<8>(from, to, count);
  }
}

// The last of `kernels` (listed narrowest first) this processor runs; the
// one way every kernel family here is chosen.
template <typename Kernel, size_t N>
inline Kernel WidestKernel(Kernel const (&kernels)[N], bool (*supported)(Kernel)) {
#ifdef VANTRIX_SWAP_RUNS_X86
  // May be asked from a static initialiser, before the run-time library
  // has read the processor's features.
  __builtin_cpu_init();
#endif
  Kernel best = kernels[0];
  for (Kernel kernel : kernels) {
    if (supported(kernel)) best = kernel;
  }
  return best;
}

inline SwapKernel BestSwapKernel() { return WidestKernel(kSwapKernels, SwapKernelSupported); }

// The same through the widest kernel; short runs skip the choice.
inline void SwapUnits(size_t width, uint8_t const *from, uint8_t *to, size_t count) {
  static SwapKernel const best = BestSwapKernel();
  SwapUnitsWith(count * width < 32 ? SwapKernel::kPlain : best, width, from, to, count);
}

}  // namespace vantrix_internal
