// Code pages: names, the ANSI code page (UTF-8), 1252, 932 and the byte-wise forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/lasterror.h"
#include "qor/kelp/osdep/CodePage.h"
#include "qor/kelp/osdep/OSException.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::ExactBytes;
using kelp_test::ThrowsAt;
using qor::kelp::exception::InvalidLocale;
using qor::kelp::osdep::WinError;
namespace A2W = qor::kelp::osdep::AnsiToWide;
namespace W2A = qor::kelp::osdep::WideToAnsi;

// The input sits in an exact heap copy, so a read past its end is reported; out has a spare slot,
// but end grants the converter exactly the counted n.
std::u16string ToWide(const std::string &bytes, uint32_t codePage) {
  ExactBytes in(bytes);
  uint32_t n = A2W::Count(in.begin(), in.end(), codePage);
  std::vector<char16_t> out(n + 1);
  char16_t *end = out.data() + n;
  uint32_t written = A2W::Convert(in.begin(), in.end(), codePage, out.data(), end);
  EXPECT_EQ(written, n);
  // Convert must move end to just behind the written units.
  EXPECT_EQ(end, out.data() + n);
  return std::u16string(out.data(), written);
}

// Counts, then converts into exactly the counted room.
std::string ToBytes(const std::u16string &units, uint32_t codePage) {
  const char16_t *first = units.data();
  uint32_t n = W2A::Count(first, first + units.size(), codePage);
  std::vector<char> out(n + 1);
  char *end = out.data() + n;
  uint32_t written = W2A::Convert(first, first + units.size(), codePage, out.data(), end);
  EXPECT_EQ(written, n);
  return std::string(out.data(), written);
}

// Only these three names are in the table.
TEST(CodePageName, Table) {
  EXPECT_EQ(qor::kelp::osdep::_GetCodePageID(""), 0u);
  EXPECT_EQ(qor::kelp::osdep::_GetCodePageID("US-ASCII"), 20127u);
  EXPECT_EQ(qor::kelp::osdep::_GetCodePageID("cp932"), 932u);
  for (const char *bad : {"cp93", "US-ASCII ", "us-ascii", "CP932", "utf-8"}) {
    EXPECT_TRUE(ThrowsAt<InvalidLocale>([&] { qor::kelp::osdep::_GetCodePageID(bad); },
                                        "qor\\kelp\\osdep\\_GetCodePageID", 58))
        << bad;
  }
  EXPECT_THROW(qor::kelp::osdep::_GetCodePageID(nullptr), InvalidLocale);
}

// Each case must convert both ways, so the bytes and the units must be exact mutual images.
TEST(CodePageConversion, BothWaysPerCodePage) {
  const struct {
    const char *name;
    uint32_t codePage;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"65001 two-byte", 65001, "\xC3\xA9", u"\u00E9"},
      {"65001 four-byte to a pair", 65001, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"ANSI (0) is UTF-8", 0, "caf\xC3\xA9", u"caf\u00E9"},
      {"1252 e-acute", 1252, "caf\xE9", u"caf\u00E9"},
      {"1252 euro sign", 1252, "\x80", u"\u20AC"},
      {"932 hiragana a", 932, "\x82\xA0", u"\u3042"},
      {"932 ASCII and kanji", 932, "A\x93\xFA\x96\x7B", u"A\u65E5\u672C"},
      {"20127 ASCII", 20127, "plain", u"plain"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ToWide(c.bytes, c.codePage), c.units) << c.name;
    EXPECT_EQ(ToBytes(c.units, c.codePage), c.bytes) << c.name;
  }
}

// Checked only towards UTF-16, since the replacement character does not convert back to the bytes
// it replaced.
TEST(CodePageConversion, InvalidBytesBecomeReplacementCharacters) {
  const struct {
    const char *name;
    uint32_t codePage;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"UTF-8 stray continuation", 65001, "a\x80" "b", u"a\uFFFDb"},
      {"UTF-8 truncated at the end", 65001, "a\xE2\x82", u"a\uFFFD"},
      {"UTF-8 overlong", 65001, "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"UTF-8 encoded surrogate", 65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"UTF-8 byte FF", 65001, "\xFF", u"\uFFFD"},
      {"932 lead byte at the end", 932, "A\x82", u"A\uFFFD"},
  };
  for (const auto &c : cases) EXPECT_EQ(ToWide(c.bytes, c.codePage), c.units) << c.name;
}

// Characters a code page lacks become '?' towards bytes and U+FFFD towards UTF-16, without an
// error.
TEST(CodePageConversion, UnmappableCharactersBecomeSubstitutes) {
  EXPECT_EQ(ToBytes(u"\u4E2D", 1252), "?");
  EXPECT_EQ(ToBytes(u"a\u20AC", 20127), "a?");
  EXPECT_EQ(ToBytes(u"\U0001F600!", 20127), "?!");
  EXPECT_EQ(ToWide("a\xE9", 20127), u"a\uFFFD");
  EXPECT_EQ(ToBytes(u"\U0001F600", 1252), "?");
  // A lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, under 65001.
  EXPECT_EQ(ToBytes(std::u16string(1, char16_t(0xD800)) + u"x", 65001), "\xEF\xBF\xBDx");
  EXPECT_EQ(ToBytes(std::u16string(1, char16_t(0xDC00)), 1252), "?");
}

// The last error is cleared first, so a converter call would show up as a changed value.
TEST(CodePageConversion, EmptyRangeDoesNotCallTheSystem) {
  oslayer::lasterror::set(0);
  const char *text = "x";
  char16_t out[2];
  char16_t *end = out + 2;
  EXPECT_EQ(A2W::Count(text, text, ""), 0u);
  EXPECT_EQ(A2W::Convert(text, text, "", out, end), 0u);
  EXPECT_EQ(end, out);
  EXPECT_EQ(oslayer::lasterror::get(), 0u);
}

// Six bytes cannot fit three units; the converter's own insufficient-buffer error is carried by
// the WinError.
TEST(CodePageConversion, OutputTooSmallIsASystemError) {
  const char *text = "abcdef";
  char16_t out[3];
  char16_t *end = out + 3;
  try {
    A2W::Convert(text, text + 6, "", out, end);
    FAIL() << "no exception";
  } catch (const WinError &e) {
    EXPECT_EQ(e.OSErrorCode(), oslayer::lasterror::kErrorInsufficientBuffer);
    EXPECT_STREQ(e.File(), "qor\\kelp\\osdep\\AnsiToWide");
    EXPECT_EQ(e.Line(), 173u);
  }
  // Two e-acutes need four bytes under the empty name, which the earlier case shows to be UTF-8,
  // and only three are given.
  const std::u16string units = u"\u00E9\u00E9";
  char bytes[3];
  char *bytesEnd = bytes + 3;
  EXPECT_TRUE(ThrowsAt<WinError>([&] { W2A::Convert(units.data(), units.data() + 2, "", bytes, bytesEnd); },
                                 "qor\\kelp\\osdep\\WideToAnsi", 178));
}

// This takes the room-zero path of ConvertWith, where the error is set without calling the
// converter.
TEST(CodePageConversion, NoRoomAtAllIsASystemError) {
  // A zero-sized output must not turn into a count of what would be written.
  const char *text = "abc";
  char16_t out[1];
  char16_t *end = out;
  EXPECT_TRUE(ThrowsAt<WinError>([&] { A2W::Convert(text, text + 3, "", out, end); }, "qor\\kelp\\osdep\\AnsiToWide", 173));
  // end stays at out, since the throw comes before it could be moved.
  EXPECT_EQ(end, out);
  const char16_t units[] = u"abc";
  char bytes[1];
  char *bytesEnd = bytes;
  EXPECT_TRUE(ThrowsAt<WinError>([&] { W2A::Convert(units, units + 3, "", bytes, bytesEnd); }, "qor\\kelp\\osdep\\WideToAnsi", 178));
}

// An unknown number passes straight to the system and fails in the counting pass, at 142 and 151.
TEST(CodePageConversion, UnknownCodePageIsASystemError) {
  const char *text = "abc";
  EXPECT_TRUE(ThrowsAt<WinError>([&] { A2W::Count(text, text + 3, 4242424u); }, "qor\\kelp\\osdep\\AnsiToWide", 142));
  const char16_t units[] = u"abc";
  EXPECT_TRUE(ThrowsAt<WinError>([&] { W2A::Count(units, units + 3, 4242424u); }, "qor\\kelp\\osdep\\WideToAnsi", 151));
}

// Byte 0x80 becomes U+0080, not the euro sign that 1252 gives; "US-ASCII" is accepted and the euro
// sign becomes '?'.
TEST(CodePageByteWise, MapsBytesToUnitsOneToOne) {
  const std::string bytes = "A\xE9\x80";
  char16_t out[3];
  char16_t *end = out + 3;
  EXPECT_EQ(A2W::ByteWise(bytes.data(), bytes.data() + 3, "", out, end), 3u);
  EXPECT_EQ(std::u16string(out, 3), u"A\u00E9\u0080");
  const std::u16string units = u"\u00E9\u20AC";
  char narrow[2];
  char *narrowEnd = narrow + 2;
  EXPECT_EQ(W2A::ByteWise(units.data(), units.data() + 2, "US-ASCII", narrow, narrowEnd), 2u);
  EXPECT_EQ(std::string(narrow, 2), "\xE9?");
}

// One slot for two elements: the first is written, then the room check throws at 111 or 112.
TEST(CodePageByteWise, RejectsOtherNamesAndFullOutputs) {
  const char bytes[] = "ab";
  char16_t out[1];
  char16_t *end = out + 1;
  EXPECT_TRUE(ThrowsAt<InvalidLocale>([&] { A2W::ByteWise(bytes, bytes + 2, "cp932", out, end); },
                                      "qor\\kelp\\osdep\\AnsiToWide", 103));
  EXPECT_TRUE(ThrowsAt<WinError>([&] { A2W::ByteWise(bytes, bytes + 2, "", out, end); },
                                 "qor\\kelp\\osdep\\AnsiToWide", 111));
  const char16_t units[] = u"ab";
  char narrow[1];
  char *narrowEnd = narrow + 1;
  EXPECT_TRUE(ThrowsAt<InvalidLocale>([&] { W2A::ByteWise(units, units + 2, "cp932", narrow, narrowEnd); },
                                      "qor\\kelp\\osdep\\WideToAnsi", 104));
  // A name outside the table fails where every name is looked up.
  EXPECT_TRUE(ThrowsAt<InvalidLocale>([&] { A2W::ByteWise(bytes, bytes + 2, "us-ascii", out, end); },
                                      "qor\\kelp\\osdep\\_GetCodePageID", 58));
  EXPECT_TRUE(ThrowsAt<InvalidLocale>([&] { W2A::ByteWise(units, units + 2, "latin1", narrow, narrowEnd); },
                                      "qor\\kelp\\osdep\\_GetCodePageID", 58));
  EXPECT_TRUE(ThrowsAt<WinError>([&] { W2A::ByteWise(units, units + 2, "", narrow, narrowEnd); },
                                 "qor\\kelp\\osdep\\WideToAnsi", 112));
}

// Embedded NUL, a short maxLength, a zero length and a null range each end with a terminating
// zero.
TEST(CodePageNewBuffer, TerminatedCopies) {
  EXPECT_EQ(std::u16string(A2W::New("\x82\xA0", 2, "cp932").get()), u"\u3042");
  EXPECT_EQ(std::u16string(A2W::New("abc\0def", 7, "").get()), u"abc");
  EXPECT_EQ(std::u16string(A2W::New("abcdef", 2, "").get()), u"ab");
  EXPECT_EQ(A2W::New("abc", 0, "")[0], 0);
  EXPECT_EQ(A2W::New(nullptr, nullptr, "")[0], 0);
  const std::u16string units = u"\u3042";
  EXPECT_STREQ(W2A::New(units.data(), units.data() + 1, "cp932").get(), "\x82\xA0");
  // A bad name fails at the lookup, before any counting or allocation.
  EXPECT_THROW(W2A::New(units.data(), units.data() + 1, "bogus"), InvalidLocale);
}

}  // namespace
