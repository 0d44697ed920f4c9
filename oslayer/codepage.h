// oslayer/codepage.h - narrow text in numbered code pages <-> UTF-16.
//
// Narrow text is named by a numeric code page. The system ANSI code page (0)
// is UTF-8 (65001) here; UTF-8 and US-ASCII (20127) convert directly, every
// other code page through iconv.
// Conversions never fail on content: bytes that are invalid in the code page
// become U+FFFD, characters the code page lacks become '?'. They fail only
// for an unknown code page, bad arguments or a too small output, answering 0
// and leaving the reason in oslayer::lasterror.
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::codepage {

constexpr uint32_t kAnsi = 0;
constexpr uint32_t kUsAscii = 20127;
constexpr uint32_t kUtf8 = 65001;

// Bytes -> UTF-16. count -1 means up to and including the NUL. With room 0
// nothing is written and the number of units needed is answered; otherwise
// the units written, or 0 when they do not fit (kErrorInsufficientBuffer).
[[nodiscard]] int32_t toWide(uint32_t codePage, const char *bytes, int32_t count, char16_t *out, int32_t room);
// UTF-16 -> bytes, the same conventions. A lone surrogate becomes U+FFFD in
// UTF-8 and '?' elsewhere.
[[nodiscard]] int32_t fromWide(uint32_t codePage, const char16_t *units, int32_t count, char *out, int32_t room);

}  // namespace oslayer::codepage

OSLAYER_API_END
