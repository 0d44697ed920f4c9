// oslayer/language.h - the user's and the system's language.
//
// Both come from the locale the process runs in: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty ("de_DE.UTF-8" -> 0x0407,
// "zh_CN" -> 0x0804, "zh_TW" -> 0x0404, "ja_JP" -> 0x0411). "C", "POSIX",
// an unset locale and a locale missing from the table answer 0x0409
// (English, United States). A locale with a known language but an unknown
// country answers that language's primary identifier ("de_LU" -> 0x0407).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oslayer/Export.h"

namespace oslayer::language {

constexpr uint16_t kEnglishUs = 0x0409;

OSLAYER_API uint16_t userDefaultLangId();
OSLAYER_API uint16_t systemDefaultLangId();

// The identifier of one locale name ("ll", "ll_CC", with an optional
// ".codeset" and "@modifier").
OSLAYER_API uint16_t langIdFromLocale(std::string_view locale);

// The language's display name ("German (Germany)"); empty when the table
// does not know the identifier.
OSLAYER_API std::string displayName(uint16_t langId);

}  // namespace oslayer::language
