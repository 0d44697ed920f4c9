/*
 * Tests the mapping from POSIX locale names to 16-bit language identifiers, the choice of locale
 * from the environment, and display names. Encoding suffixes and @ modifiers are ignored, a bare
 * language gets its default region, and anything unknown falls back to 0x0409.
 */
#include "oslayer/language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lang = oslayer::language;

namespace {

TEST(Language, LocaleNamesToIdentifiers) {
  struct Case {
    const char *locale;
    uint16_t id;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0c07}, {"de_LU.UTF-8", 0x0407}, {"de", 0x0407},
      {"zh_CN.GB18030", 0x0804}, {"zh_TW.UTF-8", 0x0404}, {"ja_JP.eucJP", 0x0411},
      {"fr_FR@euro", 0x040c}, {"en_GB", 0x0809}, {"en_US.UTF-8", 0x0409},
      {"C", 0x0409}, {"POSIX", 0x0409}, {"C.UTF-8", 0x0409}, {"", 0x0409}, {"xx_YY", 0x0409},
  };
  // "de_LU" has no identifier of its own and gets the same one as "de". "C", "POSIX", "" and
  // "xx_YY" all fall back to 0x0409.
  for (const auto &c : cases) EXPECT_EQ(c.id, lang::langIdFromLocale(c.locale)) << c.locale;
}

// The test changes the process environment and ends by unsetting all three variables, so the
// fallback is checked and nothing leaks into later tests.
TEST(Language, EnvironmentPrecedenceLcAllThenLcMessagesThenLang) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(0x0411, lang::systemDefaultLangId());
  ::setenv("LC_MESSAGES", "zh_TW", 1);
  EXPECT_EQ(0x0404, lang::systemDefaultLangId());
  ::setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(0x0404, lang::userDefaultLangId());
  ::setenv("LC_ALL", "de_CH", 1);
  EXPECT_EQ(0x0807, lang::userDefaultLangId());
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
  EXPECT_EQ(0x0409, lang::systemDefaultLangId());
}

TEST(Language, DisplayNames) {
  EXPECT_EQ("German (Germany)", lang::displayName(0x0407));
  EXPECT_EQ("English (United States)", lang::displayName(0x0409));
  EXPECT_EQ("Chinese (Simplified, PRC)", lang::displayName(0x0804));
  // An identifier with no entry yields an empty name.
  EXPECT_EQ("", lang::displayName(0x7777));
}

}  // namespace
