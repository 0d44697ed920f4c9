// qor/kelp/osdep/CodePage.h - narrow text in named code pages <-> UTF-16.
//
// A code page is named by a short text: "" is the system ANSI code page,
// "US-ASCII" is 20127 and "cp932" is 932 (names match exactly, case
// included). The numeric forms take any code page the system knows. The
// conversions substitute what they cannot map and fail only on system
// errors (osdep::WinError) or a bad name (exception::InvalidLocale).
#pragma once

#include <cstdint>
#include <memory>

namespace qor::kelp::osdep {

// The code-page number of a name; InvalidLocale for a name not in the table.
uint32_t _GetCodePageID(const char *name);

namespace AnsiToWide {

uint32_t Count(const char *first, const char *last, const char *name);
uint32_t Count(const char *first, const char *last, uint32_t codePage);
// Converts into [out, outEnd); outEnd is moved behind the last unit written.
uint32_t Convert(const char *first, const char *last, const char *name, char16_t *out, char16_t *&outEnd);
uint32_t Convert(const char *first, const char *last, uint32_t codePage, char16_t *out, char16_t *&outEnd);
// Byte b -> unit b; only "" and "US-ASCII" are allowed.
uint32_t ByteWise(const char *first, const char *last, const char *name, char16_t *out, char16_t *&outEnd);
// NUL-terminated copies from the general heap.
std::unique_ptr<char16_t[]> New(const char *first, const char *last, const char *name);
// The text up to its first NUL or maxLength bytes, whichever comes first.
std::unique_ptr<char16_t[]> New(const char *text, int32_t maxLength, const char *name);

}  // namespace AnsiToWide

namespace WideToAnsi {

uint32_t Count(const char16_t *first, const char16_t *last, const char *name);
uint32_t Count(const char16_t *first, const char16_t *last, uint32_t codePage);
uint32_t Convert(const char16_t *first, const char16_t *last, const char *name, char *out, char *&outEnd);
uint32_t Convert(const char16_t *first, const char16_t *last, uint32_t codePage, char *out, char *&outEnd);
// Unit below 256 -> its low byte, any other -> '?'; only "" and "US-ASCII".
uint32_t ByteWise(const char16_t *first, const char16_t *last, const char *name, char *out, char *&outEnd);
std::unique_ptr<char[]> New(const char16_t *first, const char16_t *last, const char *name);

}  // namespace WideToAnsi

}  // namespace qor::kelp::osdep
