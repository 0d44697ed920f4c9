// qor/kelp/osdep/CharacterAttributes.h - character classes and case by locale.
//
// Classification and case mapping through the ctype facets of a std::locale:
// the char facet's table for bytes, the wide facet for 16-bit units (each
// unit is looked up as the wide character of the same value). The process
// keeps one default locale built from the user's environment.
//
//   if (qor::kelp::osdep::IsSpace(c, qor::kelp::osdep::DefaultLocale())) ...
#pragma once

#include <locale>

namespace qor::kelp::osdep {

// A copy of the process-wide default locale: the environment's locale, or
// "C" when the environment names none the standard library can build.
std::locale DefaultLocale();
// A locale of the given name for all categories; InvalidArgument2 with the
// standard library's text when the name is null or unknown.
std::locale MakeLocale(const char *name);
// Touches the default locale (creating it on first use) and answers value.
template <class T>
T PassThrough(T value) {
  (void)DefaultLocale();
  return value;
}

#define QOR_KELP_CHARACTER_CLASS(Name)                                              \
  bool Name(char c, const std::locale &locale);                                    \
  bool Name(char16_t c, const std::locale &locale);                                \
  inline bool Name(const std::locale &locale, char c) { return Name(c, locale); }  \
  inline bool Name(const std::locale &locale, char16_t c) { return Name(c, locale); }

QOR_KELP_CHARACTER_CLASS(IsAlnum)
QOR_KELP_CHARACTER_CLASS(IsAlpha)
QOR_KELP_CHARACTER_CLASS(IsCntrl)
QOR_KELP_CHARACTER_CLASS(IsDigit)
QOR_KELP_CHARACTER_CLASS(IsGraph)
QOR_KELP_CHARACTER_CLASS(IsLower)
QOR_KELP_CHARACTER_CLASS(IsPrint)
QOR_KELP_CHARACTER_CLASS(IsPunct)
QOR_KELP_CHARACTER_CLASS(IsSpace)
QOR_KELP_CHARACTER_CLASS(IsUpper)
QOR_KELP_CHARACTER_CLASS(IsXDigit)

#undef QOR_KELP_CHARACTER_CLASS

char ToLower(char c, const std::locale &locale);
char16_t ToLower(char16_t c, const std::locale &locale);
char ToUpper(char c, const std::locale &locale);
char16_t ToUpper(char16_t c, const std::locale &locale);
inline char ToLower(const std::locale &locale, char c) { return ToLower(c, locale); }
inline char16_t ToLower(const std::locale &locale, char16_t c) { return ToLower(c, locale); }
inline char ToUpper(const std::locale &locale, char c) { return ToUpper(c, locale); }
inline char16_t ToUpper(const std::locale &locale, char16_t c) { return ToUpper(c, locale); }

}  // namespace qor::kelp::osdep
