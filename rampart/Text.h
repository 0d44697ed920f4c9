// rampart/Text.h - UTF-16 text helpers of the bootstrapper.
//
// The bootstrapper keeps every text in UTF-16 (char16_t); these are the few
// operations it needs beyond std::u16string, plus the conversions at the
// edges (the stand-in layer speaks UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rampart {

using Text = std::u16string;
using TextView = std::u16string_view;

Text widen(std::string_view utf8);
std::string narrow(TextView text);

// The literal ASCII text as UTF-16 (for format strings and fixed texts).
Text ascii(const char *text);

bool contains(TextView text, TextView part);
bool startsWith(TextView text, TextView prefix);
bool endsWith(TextView text, TextView suffix);
// ASCII letters fold; other units compare as they are.
bool equalsNoCase(TextView a, TextView b);

// White space as the C library's iswspace sees it in the C locale.
bool isSpace(char16_t c);
Text trim(TextView text);

// Decimal number as the design's integer keys read it: leading blanks, one
// sign, digits up to the first other character; no digits give 0. Values
// beyond the 32-bit range stop at its ends.
int32_t toInt32(TextView text);
// The same, 64 bits wide, for callers that keep only some of the bits.
int64_t toInt64(TextView text);

// "%d" and "%u".
Text fromInt(int64_t value);

// Splits at every occurrence of the separator; empty pieces are kept.
std::vector<Text> split(TextView text, TextView separator);

}  // namespace rampart
