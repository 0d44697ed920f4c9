/*
 * Tests conversion between byte code pages and UTF-16 units through a two-call protocol: a call
 * with no output buffer answers the size needed, and a second call given exactly that room
 * converts. The widen and narrow helpers drive both calls and put guard values after the room, so
 * a write past it shows up as a changed guard. Table cases cover UTF-8, US-ASCII, ANSI and
 * numbered code pages, including invalid or cut input turning into replacement characters and
 * unmappable characters turning into '?'. The error tests check that a zero result comes with
 * last-error 122 for too little room and 87 for bad arguments.
 */
#include "oslayer/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/lasterror.h"

namespace cp = oslayer::codepage;
namespace le = oslayer::lasterror;

namespace {

// Fill value for the units after the room; if any of them changes, the call wrote past the room it
// was given.
constexpr char16_t kGuard = 0x5A5A;

// Converts through the two-step protocol (ask the size, then convert) into a
// buffer with guard units behind the room, and checks the guards survived.
std::u16string widen(uint32_t codePage, const std::string &bytes) {
  const int32_t n = static_cast<int32_t>(bytes.size());
  // Null output with zero room only measures: need is the unit count for all n bytes.
  const int32_t need = cp::toWide(codePage, bytes.data(), n, nullptr, 0);
  EXPECT_GT(need, 0) << "error " << le::get();
  // Four guard units follow the need units that the second call is told it may use.
  std::vector<char16_t> out(static_cast<size_t>(need) + 4, kGuard);
  const int32_t got = cp::toWide(codePage, bytes.data(), n, out.data(), need);
  EXPECT_EQ(need, got);
  for (size_t i = static_cast<size_t>(need); i < out.size(); ++i) EXPECT_EQ(kGuard, out[i]) << i;
  // A failed conversion gives an empty text, so it shows up as a mismatch in the table.
  return std::u16string(out.data(), static_cast<size_t>(got > 0 ? got : 0));
}

std::string narrow(uint32_t codePage, const std::u16string &units) {
  const int32_t n = static_cast<int32_t>(units.size());
  const int32_t need = cp::fromWide(codePage, units.data(), n, nullptr, 0);
  EXPECT_GT(need, 0) << "error " << le::get();
  // Same protocol in the other direction, with 'G' bytes as guards, and the check below expects
  // all four to be unchanged.
  std::string out(static_cast<size_t>(need) + 4, 'G');
  const int32_t got = cp::fromWide(codePage, units.data(), n, out.data(), need);
  EXPECT_EQ(need, got);
  EXPECT_EQ("GGGG", out.substr(static_cast<size_t>(need)));
  return out.substr(0, static_cast<size_t>(got > 0 ? got : 0));
}

// Invalid UTF-8 is replaced as the table shows: a stray continuation byte or a cut sequence gives
// one U+FFFD, while overlong and surrogate-encoding forms give one per byte.
TEST(OsCodePage, BytesToUnits) {
  struct Case {
    const char *what;
    uint32_t codePage;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"ascii in ANSI", cp::kAnsi, "Probe 7", u"Probe 7"},
      {"two- and three-byte UTF-8", cp::kUtf8, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"supplementary as a pair", cp::kUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"stray continuation byte", cp::kUtf8, "a\x80z", u"a\uFFFDz"},
      {"cut sequence is one replacement", cp::kUtf8, "a\xE2\x82", u"a\uFFFD"},
      {"overlong form byte by byte", cp::kUtf8, "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate refused", cp::kUtf8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"US-ASCII high byte", cp::kUsAscii, "A\xC3", u"A\uFFFD"},
      {"1252 euro sign", 1252, "\x80\xE9", u"\u20AC\u00E9"},
      {"1252 hole", 1252, "\x81", u"\uFFFD"},
      {"ISO-8859-1", 28591, "\xFF", u"\u00FF"},
      {"Shift-JIS pair", 932, "\x82\xA0", u"\u3042"},
      {"Shift-JIS cut at the end", 932, "x\x82", u"x\uFFFD"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.units, widen(c.codePage, c.bytes)) << c.what;
}

// A supplementary character counts as one character, so it becomes a single '?'. A lone surrogate
// in UTF-8 becomes the three-byte replacement character. cp::kAnsi is expected to give UTF-8 bytes
// here.
TEST(OsCodePage, UnitsToBytes) {
  struct Case {
    const char *what;
    uint32_t codePage;
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {"BMP in ANSI", cp::kAnsi, u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"pair in UTF-8", cp::kUtf8, u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate in UTF-8", cp::kUtf8, u"a\xD800z", "a\xEF\xBF\xBDz"},
      {"lone low surrogate in UTF-8", cp::kUtf8, u"\xDC00", "\xEF\xBF\xBD"},
      {"US-ASCII lacks it", cp::kUsAscii, u"A\u00E9", "A?"},
      {"US-ASCII pair is one character", cp::kUsAscii, u"\U0001F600", "?"},
      {"1252 euro sign", 1252, u"\u20AC", "\x80"},
      {"1252 lacks it", 1252, u"a\u3042b", "a?b"},
      {"1252 pair is one character", 1252, u"\U0001F600!", "?!"},
      {"Shift-JIS", 932, u"\u3042", "\x82\xA0"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.bytes, narrow(c.codePage, c.units)) << c.what;
}

// A count of -1 converts through the terminating NUL and counts it: "ab" gives 3 units with out[2]
// zero, and the euro string gives 4 bytes.
TEST(OsCodePage, CountMinusOneIncludesTheNul) {
  char16_t out[8];
  ASSERT_EQ(3, cp::toWide(cp::kUtf8, "ab", -1, out, 8));
  EXPECT_EQ(u'\0', out[2]);
  char bytes[8];
  ASSERT_EQ(4, cp::fromWide(1252, u"\u20ACxy", -1, bytes, 8));
  EXPECT_EQ(std::string("\x80xy", 4), std::string(bytes, 4));
}

// Four units into room 2, or four bytes into room 3, must answer 0 with kErrorInsufficientBuffer
// and leave the first slot past the room unchanged.
TEST(OsCodePage, TooSmallRoomWritesNothingPastItAndSays122) {
  for (uint32_t codePage : {cp::kUtf8, cp::kUsAscii, 1252u}) {
    char16_t out[4] = {kGuard, kGuard, kGuard, kGuard};
    // Last error is reset first, so the check proves this call set it.
    le::set(0);
    EXPECT_EQ(0, cp::toWide(codePage, "abcd", 4, out, 2)) << codePage;
    EXPECT_EQ(le::kErrorInsufficientBuffer, le::get()) << codePage;
    EXPECT_EQ(kGuard, out[2]) << codePage;

    char bytes[4] = {'G', 'G', 'G', 'G'};
    le::set(0);
    EXPECT_EQ(0, cp::fromWide(codePage, u"abcd", 4, bytes, 3)) << codePage;
    EXPECT_EQ(le::kErrorInsufficientBuffer, le::get()) << codePage;
    EXPECT_EQ('G', bytes[3]) << codePage;
  }
}

// Each case makes one bad call and must answer 0 with kErrorInvalidParameter. A count of 0 is
// rejected, unlike -1. The 4711 cases are the ones labeled as unknown code pages.
TEST(OsCodePage, BadArgumentsAndUnknownCodePagesSay87) {
  char16_t out[4];
  char bytes[4];
  struct Case {
    const char *what;
    // Captureless lambdas convert to this plain function pointer, so the shared buffers are passed
    // in as arguments.
    int32_t (*call)(char16_t *out, char *bytes);
  } cases[] = {
      {"null bytes", [](char16_t *o, char *) { return cp::toWide(cp::kUtf8, nullptr, 1, o, 4); }},
      {"zero count", [](char16_t *o, char *) { return cp::toWide(cp::kUtf8, "a", 0, o, 4); }},
      {"count below -1", [](char16_t *o, char *) { return cp::toWide(cp::kUtf8, "a", -2, o, 4); }},
      {"negative room", [](char16_t *o, char *) { return cp::toWide(cp::kUtf8, "a", 1, o, -1); }},
      {"room without buffer", [](char16_t *, char *) { return cp::toWide(cp::kUtf8, "a", 1, nullptr, 4); }},
      {"unknown code page to wide", [](char16_t *o, char *) { return cp::toWide(4711, "a", 1, o, 4); }},
      {"null units", [](char16_t *, char *b) { return cp::fromWide(cp::kUtf8, nullptr, 1, b, 4); }},
      {"zero unit count", [](char16_t *, char *b) { return cp::fromWide(cp::kUtf8, u"a", 0, b, 4); }},
      {"unit count below -1", [](char16_t *, char *b) { return cp::fromWide(cp::kUtf8, u"a", -2, b, 4); }},
      {"unknown code page from wide", [](char16_t *, char *b) { return cp::fromWide(4711, u"a", 1, b, 4); }},
  };
  for (const auto &c : cases) {
    le::set(0);
    EXPECT_EQ(0, c.call(out, bytes)) << c.what;
    EXPECT_EQ(le::kErrorInvalidParameter, le::get()) << c.what;
  }
}

}  // namespace
