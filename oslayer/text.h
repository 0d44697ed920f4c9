// oslayer/text.h - the single-byte text helpers the core runtime calls.
#pragma once

#include <cstddef>
#include <string_view>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::text {

// Case-insensitive compare of two C strings (ASCII letters fold): <0, 0, >0.
int compareNoCase(const char *a, const char *b);
// Compare of two counted texts ignoring case; a length of -1 means up to the NUL.
// Answers -1, 0 or 1.
int compareNoCase(const char *a, int lengthA, const char *b, int lengthB);
// Equal ignoring the case of ASCII letters.
bool equalsNoCase(std::string_view a, std::string_view b);
// Leading optional sign and decimal digits; 0 when there are none.
int toIntLeadingDigits(const char *text);
// Lower and upper case of one single-byte character (C locale).
char toLower(char c);
char toUpper(char c);
// Next character: single-byte code page, so p + 1, but never past the NUL.
const char *charNext(const char *p);

}  // namespace oslayer::text

OSLAYER_API_END
