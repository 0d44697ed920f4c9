// qor/kelp/osdep/CodePage.cpp - code-page conversions over the system's converters.
#include "qor/kelp/osdep/CodePage.h"

#include <cstring>

#include "oslayer/codepage.h"
#include "oslayer/lasterror.h"
#include "qor/kelp/Exception.h"
#include "qor/kelp/NumericCast.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/internal/HeapArray.h"
#include "qor/kelp/osdep/OSException.h"

namespace qor::kelp::osdep {
namespace {

// The file tags stamped on thrown exceptions; each throw site passes its own fixed line number,
// and the tests compare both.
constexpr const char *kAnsiToWideFile = "qor\\kelp\\osdep\\AnsiToWide";
constexpr const char *kWideToAnsiFile = "qor\\kelp\\osdep\\WideToAnsi";
constexpr const char *kCodePageFile = "qor\\kelp\\osdep\\_GetCodePageID";

// The byte-wise forms take only the ANSI and US-ASCII names; like every
// named form they look the name up first, so a name outside the table
// fails there.
bool ByteWiseName(const char *name) {
  // _GetCodePageID throws for a name outside its table, so such names fail there, while "cp932"
  // passes the lookup and is refused here.
  uint32_t codePage = _GetCodePageID(name);
  // 0 is what the empty name maps to and 20127 is US-ASCII; every other number is refused.
  return codePage == 0 || codePage == 20127;
}

// Both directions run the system converter the same way: a first pass that
// only counts, and a pass into the caller's room. A converter answering 0
// means failure, with the reason left in the thread's last error.
template <class In, class Out>
using Converter = int32_t (*)(uint32_t, const In *, int32_t, Out *, int32_t);

template <class In, class Out>
uint32_t CountWith(Converter<In, Out> convert, const In *first, const In *last, uint32_t codePage,
                   const char *file, uint32_t line) {
  // A null or empty range answers 0 without calling the converter, so the thread's last error is
  // left as it was.
  if (!first || first >= last) return 0;
  // Throws OutOfRange when the range holds more than INT32_MAX elements.
  int32_t count = NumericCast<int32_t>(int64_t(last - first));
  // A null output with size 0 asks the converter only for the count it would write.
  int32_t n = convert(codePage, first, count, nullptr, 0);
  // The default WinError picks up the thread's last error, which the failing converter left
  // behind.
  if (n == 0) detail::Throw<WinError>(file, line);
  return uint32_t(n);
}

template <class In, class Out>
uint32_t ConvertWith(Converter<In, Out> convert, const In *first, const In *last, uint32_t codePage,
                     Out *out, Out *&outEnd, const char *file, uint32_t line) {
  // Empty input still moves outEnd, here onto out, so callers always see the end of what was
  // written.
  if (!first || first >= last) {
    outEnd = out;
    return 0;
  }
  int32_t count = NumericCast<int32_t>(int64_t(last - first));
  // The room comes from the caller's outEnd; a reversed pair gives a negative value.
  int32_t room = NumericCast<int32_t>(int64_t(outEnd - out));
  // With no room the converter is not called, because a call with size 0 is the counting call of
  // CountWith and would answer a count instead of failing.
  int32_t n = room <= 0 ? 0 : convert(codePage, first, count, out, room);
  // Supplies the reason for the no-room case before the throw below, since the converter was not
  // run to set it.
  if (room <= 0) oslayer::lasterror::set(oslayer::lasterror::kErrorInsufficientBuffer);
  // A non-zero room too small for the text makes the converter answer 0 with its own
  // insufficient-buffer error.
  if (n == 0) detail::Throw<WinError>(file, line);
  // outEnd moves behind the last element written.
  outEnd = out + n;
  return uint32_t(n);
}

}  // namespace

// Names match exactly, case and spaces included; a null name skips the table and throws.
uint32_t _GetCodePageID(const char *name) {
  if (name) {
    if (std::strcmp(name, "") == 0) return 0;
    if (std::strcmp(name, "US-ASCII") == 0) return 20127;
    if (std::strcmp(name, "cp932") == 0) return 932;
  }
  detail::Throw<exception::InvalidLocale>(kCodePageFile, 58);
}

namespace AnsiToWide {

// The name is looked up before anything is counted, so a bad name throws InvalidLocale and never
// reaches the converter.
uint32_t Count(const char *first, const char *last, const char *name) {
  return Count(first, last, _GetCodePageID(name));
}

uint32_t Count(const char *first, const char *last, uint32_t codePage) {
  return CountWith(&oslayer::codepage::toWide, first, last, codePage, kAnsiToWideFile, 142);
}

uint32_t Convert(const char *first, const char *last, const char *name, char16_t *out, char16_t *&outEnd) {
  return Convert(first, last, _GetCodePageID(name), out, outEnd);
}

uint32_t Convert(const char *first, const char *last, uint32_t codePage, char16_t *out, char16_t *&outEnd) {
  return ConvertWith(&oslayer::codepage::toWide, first, last, codePage, out, outEnd, kAnsiToWideFile, 173);
}

// The name check comes first, so even an empty range with a refused name throws.
uint32_t ByteWise(const char *first, const char *last, const char *name, char16_t *out, char16_t *&outEnd) {
  if (!ByteWiseName(name)) detail::Throw<exception::InvalidLocale>(kAnsiToWideFile, 103);
  char16_t *o = out;
  // A null first skips the loop and answers 0.
  for (const char *p = first; p && p < last; ++p) {
    // Checked before each write; the units already written stay in out, but outEnd is not moved,
    // because the throw comes first.
    if (o >= outEnd) {
      oslayer::lasterror::set(oslayer::lasterror::kErrorInsufficientBuffer);
      detail::Throw<WinError>(kAnsiToWideFile, 111);
    }
    *o++ = char16_t(static_cast<unsigned char>(*p));
  }
  outEnd = o;
  return uint32_t(o - out);
}

std::unique_ptr<char16_t[]> New(const char *first, const char *last, const char *name) {
  uint32_t codePage = _GetCodePageID(name);
  // The count pass runs before allocation, so the buffer is sized to the converted text.
  uint32_t count = Count(first, last, codePage);
  // One unit more than the count, for the terminating NUL.
  uint64_t units = SafeAdd(uint64_t{count}, uint64_t{1});
  // Only checks that the size in bytes, units times 2, fits 64 bits; the product is not kept and
  // the array is sized in units.
  SafeMultiply(units, uint64_t{2});
  std::unique_ptr<char16_t[]> buffer = qor_kelp_internal::NewHeapArray<char16_t>(units);
  // end stops one unit short of the buffer, so the converter cannot write into the slot kept for
  // the NUL.
  char16_t *end = buffer.get() + count;
  uint32_t n = Convert(first, last, codePage, buffer.get(), end);
  // n is at most count; for "\x82\xA0" under cp932 the count is 1, the buffer holds 2 units, and
  // buffer[1] becomes 0.
  buffer[n] = 0;
  return buffer;
}

std::unique_ptr<char16_t[]> New(const char *text, int32_t maxLength, const char *name) {
  // A null text or a non-positive length gives a buffer holding only the NUL; the name is still
  // looked up.
  if (!text || maxLength < 1) return New(nullptr, nullptr, name);
  // memchr reads at most maxLength bytes, so unterminated text is not scanned past its bound;
  // "abc\0def" with 7 ends at 3, and "abcdef" with 2 ends at 2.
  const void *nul = std::memchr(text, 0, size_t(maxLength));
  const char *last = nul ? static_cast<const char *>(nul) : text + maxLength;
  return New(text, last, name);
}

}  // namespace AnsiToWide

namespace WideToAnsi {

uint32_t Count(const char16_t *first, const char16_t *last, const char *name) {
  return Count(first, last, _GetCodePageID(name));
}

uint32_t Count(const char16_t *first, const char16_t *last, uint32_t codePage) {
  return CountWith(&oslayer::codepage::fromWide, first, last, codePage, kWideToAnsiFile, 151);
}

uint32_t Convert(const char16_t *first, const char16_t *last, const char *name, char *out, char *&outEnd) {
  return Convert(first, last, _GetCodePageID(name), out, outEnd);
}

uint32_t Convert(const char16_t *first, const char16_t *last, uint32_t codePage, char *out, char *&outEnd) {
  return ConvertWith(&oslayer::codepage::fromWide, first, last, codePage, out, outEnd, kWideToAnsiFile, 178);
}

// Same order as the other direction: the name check first, then a room check before each byte.
uint32_t ByteWise(const char16_t *first, const char16_t *last, const char *name, char *out, char *&outEnd) {
  if (!ByteWiseName(name)) detail::Throw<exception::InvalidLocale>(kWideToAnsiFile, 104);
  char *o = out;
  for (const char16_t *p = first; p && p < last; ++p) {
    if (o >= outEnd) {
      oslayer::lasterror::set(oslayer::lasterror::kErrorInsufficientBuffer);
      detail::Throw<WinError>(kWideToAnsiFile, 112);
    }
    *o++ = *p < 256 ? char(*p) : '?';
  }
  outEnd = o;
  return uint32_t(o - out);
}

std::unique_ptr<char[]> New(const char16_t *first, const char16_t *last, const char *name) {
  uint32_t codePage = _GetCodePageID(name);
  uint32_t count = Count(first, last, codePage);
  // One byte more than the count, for the terminating NUL.
  uint64_t bytes = SafeAdd(uint64_t{count}, uint64_t{1});
  std::unique_ptr<char[]> buffer = qor_kelp_internal::NewHeapArray<char>(bytes);
  // As in the other direction, end leaves the last byte free for the NUL written below.
  char *end = buffer.get() + count;
  uint32_t n = Convert(first, last, codePage, buffer.get(), end);
  buffer[n] = 0;
  return buffer;
}

}  // namespace WideToAnsi

}  // namespace qor::kelp::osdep
