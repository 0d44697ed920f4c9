// qor/log/WideFormat.h - printf-style formatting of UTF-16 text.
//
// The log's Printf takes a wide format. The dialect is that of the wide
// printf of the design:
//   %d %i %u %x %X %o %c          int-sized by default; h, hh, l, ll, z, j,
//                                 I64 and I32 choose the argument's size
//   %e %E %f %F %g %G %a %A       double (L: long double)
//   %s %ls %ws                    UTF-16 text (const char16_t*), null "(null)"
//   %hs %S                        narrow text decoded as UTF-8
//   %p                            pointer; %% a percent sign
// with the flags - + blank # 0, a width and a precision (both may be *).
// A conversion it does not know is copied to the output as written.
//
//   char16_t out[64];
//   qor::util::file::log::FormatWide(out, 64, u"Info(%02u): %s", 7u, u"text");
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qor::util::file::log {

// Formats into out, which holds `room` units: at most room - 1 units and a
// NUL; longer output is cut. Answers the number of units written (without
// the NUL); room 0 writes nothing and answers 0.
size_t FormatWideV(char16_t *out, size_t room, const char16_t *format, va_list args);
size_t FormatWide(char16_t *out, size_t room, const char16_t *format, ...);

}  // namespace qor::util::file::log
