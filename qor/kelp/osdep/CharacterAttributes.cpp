// qor/kelp/osdep/CharacterAttributes.cpp - ctype facets and the default locale.
#include "qor/kelp/osdep/CharacterAttributes.h"

#include <stdexcept>

#include "qor/kelp/Exception.h"

namespace qor::kelp::osdep {
namespace {

constexpr const char *kCharacterAttributesFile = "qor\\kelp\\osdep\\CharacterAttributes";

// std::locale("") builds the locale the environment names and throws when the standard library
// cannot build it; that failure gives the classic "C" locale instead of an error.
std::locale BuildDefaultLocale() {
  try {
    return std::locale("");
  } catch (const std::exception &) {
    return std::locale("C");
  }
}

// Reads the char facet's table directly; the cast to unsigned char turns bytes above 0x7F into
// indices 128 to 255, so '\xE9' reads entry 233, not a negative index.
bool Is(std::ctype_base::mask mask, char c, const std::locale &locale) {
  const auto &facet = std::use_facet<std::ctype<char>>(locale);
  return (facet.table()[static_cast<unsigned char>(c)] & mask) != 0;
}

// The unit is widened to the wchar_t of the same value, so a lone surrogate such as 0xD800 is
// classified as that code value.
bool Is(std::ctype_base::mask mask, char16_t c, const std::locale &locale) {
  return std::use_facet<std::ctype<wchar_t>>(locale).is(mask, static_cast<wchar_t>(c));
}

}  // namespace

std::locale DefaultLocale() {
  // Built once, on the first call, under thread-safe static initialization; later changes to the
  // environment do not reach it.
  static const std::locale locale = BuildDefaultLocale();
  return locale;
}

std::locale MakeLocale(const char *name) {
  try {
    return std::locale(std::locale(), name, std::locale::all);
  } catch (const std::runtime_error &) {
    // A rejected name: this standard library words it in its own way, the
    // callers and their logs know it as "bad locale name".
    detail::Throw<exception::InvalidArgument2>(kCharacterAttributesFile, 110, AnsiString("bad locale name"));
  } catch (const std::exception &e) {
    detail::Throw<exception::InvalidArgument2>(kCharacterAttributesFile, 110, AnsiString(e.what()));
  }
}

// Each use defines both the byte and the 16-bit overload of one class, pasting the mask name after
// std::ctype_base::.
#define QOR_KELP_CHARACTER_CLASS(Name, Mask)                                                      \
  bool Name(char c, const std::locale &locale) { return Is(std::ctype_base::Mask, c, locale); } \
  bool Name(char16_t c, const std::locale &locale) { return Is(std::ctype_base::Mask, c, locale); }

QOR_KELP_CHARACTER_CLASS(IsAlnum, alnum)
QOR_KELP_CHARACTER_CLASS(IsAlpha, alpha)
QOR_KELP_CHARACTER_CLASS(IsCntrl, cntrl)
QOR_KELP_CHARACTER_CLASS(IsDigit, digit)
QOR_KELP_CHARACTER_CLASS(IsGraph, graph)
QOR_KELP_CHARACTER_CLASS(IsLower, lower)
QOR_KELP_CHARACTER_CLASS(IsPrint, print)
QOR_KELP_CHARACTER_CLASS(IsPunct, punct)
QOR_KELP_CHARACTER_CLASS(IsSpace, space)
QOR_KELP_CHARACTER_CLASS(IsUpper, upper)
QOR_KELP_CHARACTER_CLASS(IsXDigit, xdigit)

#undef QOR_KELP_CHARACTER_CLASS

char ToLower(char c, const std::locale &locale) { return std::use_facet<std::ctype<char>>(locale).tolower(c); }
char ToUpper(char c, const std::locale &locale) { return std::use_facet<std::ctype<char>>(locale).toupper(c); }
// The result of the wide facet is cast back to 16 bits.
char16_t ToLower(char16_t c, const std::locale &locale) {
  return static_cast<char16_t>(std::use_facet<std::ctype<wchar_t>>(locale).tolower(static_cast<wchar_t>(c)));
}
char16_t ToUpper(char16_t c, const std::locale &locale) {
  return static_cast<char16_t>(std::use_facet<std::ctype<wchar_t>>(locale).toupper(static_cast<wchar_t>(c)));
}

}  // namespace qor::kelp::osdep
