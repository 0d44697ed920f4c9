// Character classes and case through locales; the default locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qor/kelp/osdep/CharacterAttributes.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

namespace osdep = qor::kelp::osdep;

TEST(CharacterAttributes, ClassesUnderTheCLocale) {
  std::locale c = osdep::MakeLocale("C");
  EXPECT_TRUE(osdep::IsSpace(' ', c));
  EXPECT_TRUE(osdep::IsDigit('7', c));
  EXPECT_TRUE(osdep::IsDigit(c, u'7'));
  EXPECT_FALSE(osdep::IsDigit('a', c));
  EXPECT_TRUE(osdep::IsXDigit('f', c));
  EXPECT_TRUE(osdep::IsAlpha(u'a', c));
  EXPECT_TRUE(osdep::IsAlnum('Z', c));
  EXPECT_TRUE(osdep::IsCntrl('\n', c));
  EXPECT_TRUE(osdep::IsPunct('!', c));
  EXPECT_TRUE(osdep::IsGraph('!', c));
  EXPECT_FALSE(osdep::IsGraph(' ', c));
  EXPECT_TRUE(osdep::IsPrint(' ', c));
  EXPECT_TRUE(osdep::IsUpper(c, 'Q'));
  EXPECT_TRUE(osdep::IsLower(u'q', c));
  // Bytes above 0x7F are looked up as unsigned, never as negative indices.
  EXPECT_FALSE(osdep::IsAlpha('\xE9', c));
  EXPECT_EQ(osdep::ToUpper(u'a', c), u'A');
  EXPECT_EQ(osdep::ToLower(c, 'A'), 'a');
  EXPECT_EQ(osdep::ToUpper('1', c), '1');
}

TEST(CharacterAttributes, WideFacetUnderAUtf8Locale) {
  std::locale utf8;
  try {
    utf8 = osdep::MakeLocale("C.UTF-8");
  } catch (const qor::kelp::exception::InvalidArgument2 &) {
    GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  }
  EXPECT_EQ(osdep::ToUpper(u'\u00E9', utf8), u'\u00C9');
  EXPECT_EQ(osdep::ToLower(u'\u03A3', utf8), u'\u03C3');
  EXPECT_TRUE(osdep::IsAlpha(u'\u4E2D', utf8));
  // A lone surrogate is no letter and maps to itself.
  EXPECT_FALSE(osdep::IsAlpha(char16_t(0xD800), utf8));
  EXPECT_EQ(osdep::ToUpper(char16_t(0xD800), utf8), char16_t(0xD800));
}

TEST(CharacterAttributes, MakeLocaleRejectsUnknownNames) {
  for (const char *name : {"xx_NOPE.bogus", static_cast<const char *>(nullptr)}) {
    try {
      osdep::MakeLocale(name);
      FAIL() << "no exception";
    } catch (const qor::kelp::exception::InvalidArgument2 &e) {
      EXPECT_STREQ(e.what(), "Invalid argument(s): bad locale name");
      EXPECT_STREQ(e.File(), "qor\\kelp\\osdep\\CharacterAttributes");
      EXPECT_EQ(e.Line(), 110u);
    }
  }
}

// Runs alone in its process (every case is its own test run), so the
// default locale is first built here, from an environment that names a
// locale the standard library cannot build.
TEST(CharacterAttributes, DefaultLocaleFallsBackToC) {
  setenv("LC_ALL", "xx_NOPE.bogus", 1);
  std::locale locale = osdep::DefaultLocale();
  unsetenv("LC_ALL");
  EXPECT_EQ(locale.name(), "C");
  EXPECT_EQ(osdep::PassThrough(42), 42);
}

}  // namespace
