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

bool HasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

std::atomic<bool> gSsse3{HasSsse3()};
}  // namespace

uint32_t NarrowToWideCount(const char *first, const char *last, NarrowEncoding encoding) {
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
    return static_cast<uint32_t>(WideToUtf8::EncodeAll(first, last, out, out + room));
  }
  char *end = out + room;
  return osdep::WideToAnsi::Convert(first, last, CodePageName(encoding), out, end);
}

uint32_t TextLength(const char *s) { return s ? NumericCast<uint32_t>(uint64_t(std::strlen(s))) : 0; }

uint32_t TextLength(const char16_t *s) {
  if (!s) return 0;
  const char16_t *p = s;
  while (*p) ++p;
  return NumericCast<uint32_t>(uint64_t(p - s));
}

bool Ssse3Enabled() { return gSsse3.load(std::memory_order_relaxed); }

void EnableSsse3(bool on) { gSsse3.store(on && HasSsse3(), std::memory_order_relaxed); }

}  // namespace qor_kelp_internal
