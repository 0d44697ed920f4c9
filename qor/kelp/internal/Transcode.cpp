// qor/kelp/internal/Transcode.cpp - dispatch to the UTF-8 coder or the code pages.
#include "qor/kelp/internal/Transcode.h"

#include <atomic>
#include <cstring>

#include "qor/kelp/NumericCast.h"
#include "qor/kelp/Utf8.h"
#include "qor/kelp/osdep/CodePage.h"

namespace qor_kelp_internal {

using namespace qor::kelp;
namespace {
const char *CodePageName(NarrowEncoding encoding) { return encoding == NarrowEncoding::kAscii ? "US-ASCII" : ""; }

// Set by a static initialiser to the widest kernel found; it is atomic so UseUtf8Kernel may switch
// kernels while other threads encode, and relaxed order suffices because it guards no other data.
std::atomic<Utf8Kernel> gKernel{BestUtf8Kernel()};
}  // namespace

uint32_t NarrowToWideCount(const char *first, const char *last, NarrowEncoding encoding) {
  // Utf8ToWide::Count gives a 64-bit count; NumericCast narrows it to the 32-bit sizes used here.
  if (encoding == NarrowEncoding::kUtf8) return NumericCast<uint32_t>(Utf8ToWide::Count(first, last));
  return osdep::AnsiToWide::Count(first, last, CodePageName(encoding));
}

uint32_t NarrowToWide(const char *first, const char *last, NarrowEncoding encoding, char16_t *out, uint32_t room) {
  if (encoding == NarrowEncoding::kUtf8) {
    return static_cast<uint32_t>(Utf8ToWide::DecodeAll(first, last, out, out + room));
  }
  char16_t *end = out + room;
  return osdep::AnsiToWide::Convert(first, last, CodePageName(encoding), out, end);
}

uint32_t WideToNarrowCount(const char16_t *first, const char16_t *last, NarrowEncoding encoding) {
  if (encoding == NarrowEncoding::kUtf8) return NumericCast<uint32_t>(WideToUtf8::Count(first, last));
  return osdep::WideToAnsi::Count(first, last, CodePageName(encoding));
}

uint32_t WideToNarrow(const char16_t *first, const char16_t *last, NarrowEncoding encoding, char *out, uint32_t room) {
  if (encoding == NarrowEncoding::kUtf8) {
    // EncodeAll writes at most room bytes, so the cast cannot lose bits; if units are left over it
    // throws BufferOverflow (two units needing 2 bytes each in a room of 3 stop after the first).
    return static_cast<uint32_t>(WideToUtf8::EncodeAll(first, last, out, out + room));
  }
  char *end = out + room;
  return osdep::WideToAnsi::Convert(first, last, CodePageName(encoding), out, end);
}

// A null pointer counts as length 0, as in the char16_t overload.
uint32_t TextLength(const char *s) { return s ? NumericCast<uint32_t>(uint64_t(std::strlen(s))) : 0; }

uint32_t TextLength(const char16_t *s) {
  if (!s) return 0;
  const char16_t *p = s;
  while (*p) ++p;
  return NumericCast<uint32_t>(uint64_t(p - s));
}

const char *Utf8KernelName(Utf8Kernel kernel) {
  switch (kernel) {
    case Utf8Kernel::kSse2:
      return "SSE2";
    case Utf8Kernel::kSsse3:
      return "SSSE3";
    case Utf8Kernel::kAvx2:
      return "AVX2";
    case Utf8Kernel::kAvx512:
      return "AVX-512";
  }
  // Reached only for a value outside the enumerators, since the switch has no default.
  return "?";
}

bool Utf8KernelSupported(Utf8Kernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  switch (kernel) {
    case Utf8Kernel::kSse2:
      return true;
    case Utf8Kernel::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Utf8Kernel::kAvx2:
      // These match the target features of the AVX2 encoder, which needs BMI2 as well.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    case Utf8Kernel::kAvx512:
      // The AVX-512 encoder also runs AVX2 code, so both feature sets are required.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  }
#endif
  // Off x86, and for unknown values, only the SSE2 level counts as supported.
  return kernel == Utf8Kernel::kSse2;
}

Utf8Kernel BestUtf8Kernel() {
#if defined(__x86_64__) || defined(__i386__)
  // The choice is made by a static initialiser, which may run before the
  // run-time library has read the processor's features.
  __builtin_cpu_init();
#endif
  Utf8Kernel best = Utf8Kernel::kSse2;
  // The last supported kernel in kUtf8Kernels wins, so the list's order decides the choice; kSse2
  // stays if none matches.
  for (Utf8Kernel kernel : kUtf8Kernels) {
    if (Utf8KernelSupported(kernel)) best = kernel;
  }
  return best;
}

Utf8Kernel ActiveUtf8Kernel() { return gKernel.load(std::memory_order_relaxed); }

bool UseUtf8Kernel(Utf8Kernel kernel) {
  // An unsupported kernel is refused and the active one stays.
  if (!Utf8KernelSupported(kernel)) return false;
  gKernel.store(kernel, std::memory_order_relaxed);
  return true;
}

}  // namespace qor_kelp_internal
