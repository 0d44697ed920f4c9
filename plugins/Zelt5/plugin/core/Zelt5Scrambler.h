// plugins/Zelt5/plugin/core/Zelt5Scrambler.h - the one scrambler of the plug-in.
//
// A rolling 16-bit key is combined with each code unit and the results are
// written as hexadecimal groups: two digits for a value up to 0xFF, else "g"
// and four digits. The client-information token is written with it and the
// stored password of the parameter string is read with its inverse.
//
// Scrambling hides nothing from anyone who has this file: a scrambled
// password is treated exactly like a plain one (never logged).
#pragma once

#include <cstdint>
#include <string>

namespace Zelt5 {

// The constants, in this one place: the key starts at kScrambleSeed, starts
// again there once it has reached kScrambleBound, and grows by each written
// value modulo kScrambleModulus. Seed < bound and bound + modulus <= 256,
// so the key always stays below 256.
constexpr uint16_t kScrambleSeed = 0x5A;
constexpr uint16_t kScrambleBound = 0xC8;
constexpr uint16_t kScrambleModulus = 0x37;
static_assert(kScrambleSeed < kScrambleBound && kScrambleBound + kScrambleModulus <= 256);

std::u16string ScrambleToHex(const std::u16string &text);
// The inverse. A text shorter than 2 units, a produced NUL, or a group that
// is not hexadecimal (or is cut short) ends the result there.
std::u16string DescramblePassword(const std::u16string &text);

// Quote, ampersand, apostrophe, less-than and greater-than as entities.
std::u16string XmlEscape(const std::u16string &text);

}  // namespace Zelt5
