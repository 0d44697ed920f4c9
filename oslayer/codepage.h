// oslayer/codepage.h - code pages, the thread's last error and text comparison.
//
// Narrow text is named by a numeric code page. The system ANSI code page (0)
// is UTF-8 (65001) here; UTF-8 and US-ASCII (20127) convert directly, every
// other code page through iconv.
// Conversions never fail on content: bytes that are invalid in the code page
// become U+FFFD, characters the code page lacks become '?'. They fail only
// for an unknown code page, bad arguments or a too small output, answering 0
// and leaving the reason in lastError().
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::codepage {

constexpr uint32_t kAnsi = 0;
constexpr uint32_t kUsAscii = 20127;
constexpr uint32_t kUtf8 = 65001;

// Error numbers the layer leaves in lastError().
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;

// The calling thread's last error number.
uint32_t lastError();
void setLastError(uint32_t error);

// The system's text for an error number, ending in ".\r\n" like every text
// of the table; false (and `text` untouched) for a number without a text.
bool errorText(uint32_t error, std::string &text);

// Bytes -> UTF-16. count -1 means up to and including the NUL. With room 0
// nothing is written and the number of units needed is answered; otherwise
// the units written, or 0 when they do not fit (kErrorInsufficientBuffer).
int32_t toWide(uint32_t codePage, const char *bytes, int32_t count, char16_t *out, int32_t room);
// UTF-16 -> bytes, the same conventions. A lone surrogate becomes U+FFFD in
// UTF-8 and '?' elsewhere.
int32_t fromWide(uint32_t codePage, const char16_t *units, int32_t count, char *out, int32_t room);

enum class Order { kFailed, kLess, kEqual, kGreater };

// Compares two texts in the user's default collation; a count of -1 means
// up to the first NUL. With ignoreCase the texts are compared after full
// Unicode case folding, otherwise by code point; either way the order is a
// strict weak order, so it can key ordered containers. Unpaired surrogates
// compare as themselves.
Order compare(bool ignoreCase, const char16_t *a, int32_t countA, const char16_t *b, int32_t countB);
// The same for narrow text in the system ANSI code page. Bytes that are
// not valid there compare as characters of their own (one per byte, in byte
// order), so two different invalid texts never compare equal.
Order compare(bool ignoreCase, const char *a, int32_t countA, const char *b, int32_t countB);

// Simple upper-case mapping of one UTF-16 unit (surrogates map to themselves).
char16_t upperCase(char16_t unit);

}  // namespace oslayer::codepage

OSLAYER_API_END
