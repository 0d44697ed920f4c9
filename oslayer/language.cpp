// oslayer/language.cpp - locale names to language identifiers.
#include "oslayer/language.h"

#include <cstdlib>

namespace oslayer::language {
namespace {

// One row of the table; langIdFromLocale matches the part before any '.' or '@' against locale,
// and the first row whose two-letter prefix matches answers for a language with an unknown
// country.
struct Entry {
  const char *locale;  // "ll_CC"; the first entry of a language is its primary one
  uint16_t id;
  const char *name;
};

constexpr Entry kTable[] = {
    {"en_US", 0x0409, "English (United States)"},
    {"en_GB", 0x0809, "English (United Kingdom)"},
    {"en_AU", 0x0c09, "English (Australia)"},
    {"en_CA", 0x1009, "English (Canada)"},
    {"de_DE", 0x0407, "German (Germany)"},
    {"de_CH", 0x0807, "German (Switzerland)"},
    {"de_AT", 0x0c07, "German (Austria)"},
    {"fr_FR", 0x040c, "French (France)"},
    {"fr_BE", 0x080c, "French (Belgium)"},
    {"fr_CA", 0x0c0c, "French (Canada)"},
    {"fr_CH", 0x100c, "French (Switzerland)"},
    {"it_IT", 0x0410, "Italian (Italy)"},
    {"es_ES", 0x0c0a, "Spanish (Spain)"},
    {"es_MX", 0x080a, "Spanish (Mexico)"},
    {"pt_BR", 0x0416, "Portuguese (Brazil)"},
    {"pt_PT", 0x0816, "Portuguese (Portugal)"},
    {"nl_NL", 0x0413, "Dutch (Netherlands)"},
    {"sv_SE", 0x041d, "Swedish (Sweden)"},
    {"da_DK", 0x0406, "Danish (Denmark)"},
    {"fi_FI", 0x040b, "Finnish (Finland)"},
    {"nb_NO", 0x0414, "Norwegian, Bokmal (Norway)"},
    {"pl_PL", 0x0415, "Polish (Poland)"},
    {"cs_CZ", 0x0405, "Czech (Czech Republic)"},
    {"hu_HU", 0x040e, "Hungarian (Hungary)"},
    {"ru_RU", 0x0419, "Russian (Russia)"},
    {"tr_TR", 0x041f, "Turkish (Turkey)"},
    {"ja_JP", 0x0411, "Japanese (Japan)"},
    {"ko_KR", 0x0412, "Korean (Korea)"},
    {"zh_CN", 0x0804, "Chinese (Simplified, PRC)"},
    {"zh_TW", 0x0404, "Chinese (Traditional, Taiwan)"},
    {"zh_HK", 0x0c04, "Chinese (Traditional, Hong Kong S.A.R.)"},
    {"zh_SG", 0x1004, "Chinese (Simplified, Singapore)"},
};

uint16_t fromEnvironment() {
  // The first variable that is set and not empty decides, even when its value is not in the table;
  // an empty LC_ALL falls through to LC_MESSAGES.
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(name);
    if (value != nullptr && *value != '\0') return langIdFromLocale(value);
  }
  return kEnglishUs;
}

}  // namespace

uint16_t langIdFromLocale(std::string_view locale) {
  // "de_DE.UTF-8@euro" gives base "de_DE" and lang "de"; with no '_' lang is the whole base.
  size_t end = locale.find_first_of(".@");
  std::string_view base = locale.substr(0, end);
  std::string_view lang = base.substr(0, base.find('_'));
  // "C" and an empty name stop here; "POSIX" passes but matches neither loop, because it is not in
  // the table and its lang is not two letters long.
  if (lang.size() < 2) return kEnglishUs;
  for (const Entry &e : kTable) {
    if (base == e.locale) return e.id;
  }
  // Table order makes the first row of a language its primary one: "de_LU" misses the exact loop
  // and lands on de_DE, 0x0407.
  for (const Entry &e : kTable) {
    if (lang == std::string_view(e.locale, 2) && lang.size() == 2) return e.id;
  }
  return kEnglishUs;
}

// Both defaults read the environment anew on each call, so they always agree.
uint16_t userDefaultLangId() { return fromEnvironment(); }
uint16_t systemDefaultLangId() { return fromEnvironment(); }

std::string displayName(uint16_t langId) {
  // A linear scan; every identifier langIdFromLocale can answer, the 0x0409 fallback included, has
  // a row and so a name.
  for (const Entry &e : kTable) {
    if (e.id == langId) return e.name;
  }
  return {};
}

}  // namespace oslayer::language
