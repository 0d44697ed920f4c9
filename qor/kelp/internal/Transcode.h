// qor/kelp/internal/Transcode.h - narrow <-> UTF-16 by the encoding of a narrow string class.
#pragma once

#include <cstdint>

#include "qor/kelp/NarrowString.h"

namespace qor_kelp_internal {

// Units the bytes need; checked to 32 bits.
uint32_t NarrowToWideCount(const char *first, const char *last, qor::kelp::NarrowEncoding encoding);
// Converts into [out, out + room); answers the units written.
uint32_t NarrowToWide(const char *first, const char *last, qor::kelp::NarrowEncoding encoding, char16_t *out, uint32_t room);
uint32_t WideToNarrowCount(const char16_t *first, const char16_t *last, qor::kelp::NarrowEncoding encoding);
uint32_t WideToNarrow(const char16_t *first, const char16_t *last, qor::kelp::NarrowEncoding encoding, char *out, uint32_t room);

// Length of a NUL-terminated text, checked to 32 bits; 0 for null.
uint32_t TextLength(const char *s);
uint32_t TextLength(const char16_t *s);

// The vector kernels of the UTF-8 coder, narrowest first. The widest one the
// processor has is chosen once, at start; every kernel gives exactly the
// same units, bytes, cursors and exceptions as the others.
enum class Utf8Kernel : uint8_t {
  kSse2,    // 16 bytes at a time, one branch per sequence outside runs
  kSsse3,   // 16-byte blocks of mixed text by byte shuffles
  kAvx2,    // 32- and 64-byte ASCII blocks, SSSE3 blocks for the rest
  kAvx512,  // 64-byte blocks with mask registers, SSSE3 blocks for the rest
};
inline constexpr Utf8Kernel kUtf8Kernels[] = {Utf8Kernel::kSse2, Utf8Kernel::kSsse3, Utf8Kernel::kAvx2,
                                              Utf8Kernel::kAvx512};
const char *Utf8KernelName(Utf8Kernel kernel);
// Whether this processor can run the kernel.
bool Utf8KernelSupported(Utf8Kernel kernel);
Utf8Kernel ActiveUtf8Kernel();
// Tests and benchmarks force a kernel to run every one on the same machine.
// A kernel the processor lacks is refused (false) and the choice stays.
bool UseUtf8Kernel(Utf8Kernel kernel);
// The widest supported kernel, the one chosen at start.
Utf8Kernel BestUtf8Kernel();

}  // namespace qor_kelp_internal
