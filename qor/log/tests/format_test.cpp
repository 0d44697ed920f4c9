/*
 * Checks the wide printf dialect through FormatWide: each conversion, size letter, flag, width and
 * precision, and the cut at the room the caller gives.
 */
#include <gtest/gtest.h>

#include <string>

#include "qor/log/WideFormat.h"

namespace {

using qor::util::file::log::FormatWide;

template <class... Args>
std::u16string Format(const char16_t *format, Args... args) {
  char16_t buffer[256];
  size_t n = FormatWide(buffer, 256, format, args...);
  // The returned count must equal the length up to the NUL, so the count and the terminator agree.
  EXPECT_EQ(std::u16string(buffer).size(), n);
  return std::u16string(buffer, n);
}

TEST(WideFormat, ConversionsOfTheDialect) {
  EXPECT_EQ(u"Info(02): ", Format(u"Info(%02u): ", 2u));
  EXPECT_EQ(u"Info(33): ", Format(u"Info(%02u): ", 33u));
  EXPECT_EQ(u"-42|42|2a|2A|52", Format(u"%d|%i|%x|%X|%o", -42, 42, 42, 42, 42));
  EXPECT_EQ(u"-9223372036854775808|18446744073709551615",
            Format(u"%I64i|%I64u", static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX)));
  EXPECT_EQ(u"-1|4294967295", Format(u"%I32d|%I32u", -1, 0xFFFFFFFFu));
  // Size letters narrow the value read: 0xFFFFF as %hu keeps 65535, and 0x1FF as %hhu keeps 255.
  EXPECT_EQ(u"-1|65535|255", Format(u"%ld|%hu|%hhu", -1L, 0xFFFFFu, 0x1FFu));
  EXPECT_EQ(u"  7|7  |+7|007", Format(u"%3d|%-3d|%+d|%03d", 7, 7, 7, 7));
  EXPECT_EQ(u"   ab|ab   |a", Format(u"%5s|%-5s|%.1s", u"ab", u"ab", u"ab"));
  EXPECT_EQ(u"(null)|\u00E9t\u00E9", Format(u"%s|%hs", static_cast<const char16_t *>(nullptr), "\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(u"wide|narrow", Format(u"%ls|%S", u"wide", "narrow"));
  EXPECT_EQ(u"0.5|1e+300|0.10000000000000000555", Format(u"%g|%g|%.20g", 0.5, 1e300, 0.1));
  // The two '*' take int arguments in order, width 6 and then precision 2, before the double is
  // read.
  EXPECT_EQ(u"  1.50|x|%", Format(u"%*.*f|%c|%%", 6, 2, 1.5, int(u'x')));
  // The unknown %q and the trailing lone % are copied as written.
  EXPECT_EQ(u"100%|%q|tail%", Format(u"100%%|%q|tail%"));
}

TEST(WideFormat, OutputIsCutAtTheRoom) {
  char16_t buffer[8];
  EXPECT_EQ(7u, FormatWide(buffer, 8, u"%s", u"abcdefghij"));
  EXPECT_EQ(u"abcdefg", std::u16string(buffer));
  // Room 4 leaves space for 3 units, so 123456 is cut to "123".
  EXPECT_EQ(3u, FormatWide(buffer, 4, u"%d", 123456));
  EXPECT_EQ(u"123", std::u16string(buffer));
  buffer[0] = u'#';
  // Room 0 must leave the buffer untouched.
  EXPECT_EQ(0u, FormatWide(buffer, 0, u"%d", 1));
  EXPECT_EQ(u'#', buffer[0]);
}

}  // namespace
