// Persistent key texts: written and read back, names with blanks included.
#include <gtest/gtest.h>

#include <string>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"

namespace {

using qor::kelp::StringBase;
using Zelt5::KeyInfo;

// Falls back to an empty literal when CStr() is null, so the u16string constructor is never given
// a null pointer.
std::u16string Text(const StringBase &s) { return std::u16string(s.CStr() ? s.CStr() : u"", s.Length()); }
std::string Narrow(const std::u16string &s) {
  std::string out;
  // Used only for failure messages: each non-ASCII unit becomes '?', so "Ärger" prints as "?rger".
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Format writes the name, then the high word and the low word as signed decimals. The low
// 4294967295 prints as -1 and 2147483648 prints as -2147483648, and Parse must turn each text back
// into the same key.
TEST(KeyInfo, FormatWritesNameAndSignedWords) {
  struct Case {
    int32_t high;
    uint32_t low;
    const char16_t *name;
    const char16_t *text;
  };
  const Case cases[] = {
      {0, 17, u"Meas", u"Meas 0 17"},
      {1, 4294967295u, u"Meas", u"Meas 1 -1"},
      {-2, 2147483648u, u"Meas", u"Meas -2 -2147483648"},
      {0, 5, u"My Meas", u"My Meas 0 5"},
      {3, 4, u"\u00C4rger", u"\u00C4rger 3 4"},
  };
  for (const Case &c : cases) {
    // Seeded with "old" so the expectation shows that Format replaces the text instead of
    // appending to it.
    StringBase text(u"old");
    KeyInfo::Format(KeyInfo(c.high, c.low, StringBase(c.name)), text);
    EXPECT_EQ(std::u16string(c.text), Text(text));
    const KeyInfo back = KeyInfo::Parse(text);
    EXPECT_TRUE(back == KeyInfo(c.high, c.low, StringBase(c.name))) << Narrow(Text(text));
  }
  // FromLowHigh takes the low word first.
  EXPECT_TRUE(KeyInfo::FromLowHigh(17, 1, StringBase(u"M")) == KeyInfo(1, 17, StringBase(u"M")));
  // Id puts the high word above the low one: (1 << 32) | 17 is 4294967313.
  EXPECT_EQ((uint64_t(1) << 32) | 17, KeyInfo(1, 17, StringBase(u"M")).Id());
}

TEST(KeyInfo, ParseReadsFromTheRightAndKeepsTheOldReadings) {
  struct Case {
    const char16_t *text;
    const char16_t *name;
    int32_t high;
    uint32_t low;
  };
  // A lone number is the whole 64-bit id. For example, 73014444033 is 17 * 2^32 + 1, which gives
  // high 17 and low 1. INT64_MIN splits into high INT32_MIN and low 0, and the saturated INT64_MAX
  // splits into INT32_MAX and 4294967295.
  const Case cases[] = {
      {u"Meas 0 17", u"Meas", 0, 17},
      {u"   Meas \t 0      17  ", u"Meas", 0, 17},            // any run of blanks
      {u"Meas 73014444033", u"Meas", 17, 1},                  // one number: the whole id
      {u"Meas 1 -1", u"Meas", 1, 4294967295u},
      {u"Meas 4294967296 4294967297", u"Meas", 0, 1},         // the lower 32 bits of each
      {u"My Meas 0 17", u"My Meas", 0, 17},                   // a name with blanks reads back
      {u"  My  big Meas   2 3 ", u"My  big Meas", 2, 3},
      {u"My Meas 73014444033", u"My Meas", 17, 1},
      {u"Run 5 0 17", u"Run 5", 0, 17},                       // a name ending in a number word
      {u"Meas 5 x", u"Meas", 0, 5},                           // old reading: the text after the numbers is ignored
      {u"Meas 12abc", u"Meas", 0, 12},
      {u"Meas 1 2abc", u"Meas", 1, 2},
      {u"5 7", u"5", 0, 7},
      {u"Meas x 1", u"Meas x", 0, 1},
      {u"Meas -9223372036854775808", u"Meas", INT32_MIN, 0},
      {u"Meas 99999999999999999999", u"Meas", INT32_MAX, 4294967295u},  // saturates like the C library
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const KeyInfo key = KeyInfo::Parse(StringBase(c.text));
    EXPECT_EQ(std::u16string(c.name), Text(key.Name()));
    EXPECT_EQ(c.high, key.High());
    EXPECT_EQ(c.low, key.Low());
  }
}

TEST(KeyInfo, RefusalsAndLengthLimits) {
  // ("Meas x 1" is a key now: the entity "Meas x".)
  const char16_t *notKeys[] = {u"", u"   ", u"Meas", u"-5", u"My Meas", u"x y z"};
  for (const char16_t *text : notKeys) {
    try {
      KeyInfo::Parse(StringBase(text));
      ADD_FAILURE() << "accepted";
    } catch (const DataCache::ToIntMsgDa &status) {
      // Every refusal of a complete text carries status code 16 together with a message naming the
      // text as it was given.
      EXPECT_EQ(16u, unsigned(status.GetCode()));
      const std::u16string message = Text(status.GetMessage());
      // rfind with start position 0 acts as a starts-with test.
      EXPECT_EQ(0u, message.rfind(u"Zelt5keyInfo(", 0));
      EXPECT_NE(std::u16string::npos, message.find(u"): ERROR(16): Instance key '" + std::u16string(text) +
                                                   u"' not valid for plugin"));
    }
  }
  // 1024 code units are read, 1025 refused with a bare 16.
  std::u16string longest = u"M" + std::u16string(1024 - 5, u'x') + u" 0 7";
  // One 'M', 1019 'x' and " 0 7" add up to exactly 1024 code units, the largest length that is
  // still read.
  ASSERT_EQ(1024u, longest.size());
  EXPECT_EQ(7u, KeyInfo::Parse(StringBase(longest.c_str())).Low());
  // One leading blank makes 1025 units. This is refused before any parsing, with a bare
  // eIllegalInstanceDa thrown as cErrCodeDa rather than the message type.
  longest.insert(0, u" ");
  try {
    KeyInfo::Parse(StringBase(longest.c_str()));
    ADD_FAILURE() << "accepted";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eIllegalInstanceDa, code);
  }
  // Names of up to 1000 code units are written.
  StringBase text;
  KeyInfo::Format(KeyInfo(0, 1, StringBase(std::u16string(1000, u'n').c_str())), text);
  // The 1000 name units plus " 0 1" make 1004.
  EXPECT_EQ(1004u, text.Length());
  // One more name unit makes Format throw a bare cErrCodeDa.
  EXPECT_THROW(KeyInfo::Format(KeyInfo(0, 1, StringBase(std::u16string(1001, u'n').c_str())), text),
               DataCache::cErrCodeDa);
}

}  // namespace
