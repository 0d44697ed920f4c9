// The library's UTF-8 coder: accepted sequences by code point, every
// rejection with its line, and bounds that are never overstepped.
#include "qor/kelp/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/kelp/internal/HeapArray.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::ExactBytes;
using kelp_test::ThrowsAt;
using qor::kelp::exception::BufferOverflow;
using qor::kelp::exception::InvalidArgument;
using qor::kelp::exception::InvalidSequence;
namespace U2W = qor::kelp::Utf8ToWide;
namespace W2U = qor::kelp::WideToUtf8;

// Origins that ThrowsAt checks, together with the line, for exceptions raised by the decoder and
// the encoder.
constexpr const char *kDecoder = "qor\\kelp\\Utf8ToWide";
constexpr const char *kEncoder = "qor\\kelp\\WideToUtf8";

// One unit per accepted sequence of one to three bytes means the byte count bounds the unit count,
// and the extra slot keeps the output range non-empty for empty input. DecodeAll rejects a null or
// reversed output range, as CheckedFormsRejectBadOutputs shows.
std::u16string Decode(const std::string &bytes) {
  ExactBytes in(bytes);
  std::vector<char16_t> out(bytes.size() + 1);
  // DecodeAll returns the number of units written, so the result is cut to exactly that.
  size_t n = U2W::DecodeAll(in.begin(), in.end(), out.data(), out.data() + out.size());
  return std::u16string(out.data(), n);
}

// A unit encodes to at most three bytes, since surrogates are encoded one at a time and not as
// pairs. The extra byte keeps the output range non-empty when `units` is empty.
std::string Encode(const std::u16string &units) {
  std::vector<char> out(units.size() * 3 + 1);
  size_t n = W2U::EncodeAll(units.data(), units.data() + units.size(), out.data(), out.data() + out.size());
  return std::string(out.data(), n);
}

// One table row: `name` labels failures, and `units` and `bytes` must turn into each other exactly
// in both directions.
struct CodePointCase {
  const char *name;
  std::u16string units;
  std::string bytes;
};

// Both directions, named by code point.
const CodePointCase kRoundTrips[] = {
    {"U+0000", std::u16string(1, u'\0'), std::string(1, '\0')},
    {"U+0041", u"A", "A"},
    {"U+007F", u"\u007F", "\x7F"},
    {"U+0080", u"\u0080", "\xC2\x80"},
    {"U+00E9", u"\u00E9", "\xC3\xA9"},
    {"U+07FF", u"\u07FF", "\xDF\xBF"},
    {"U+0800", u"\u0800", "\xE0\xA0\x80"},
    {"U+FEFF byte-order mark kept", u"\uFEFF", "\xEF\xBB\xBF"},
    {"U+FFFF", u"\uFFFF", "\xEF\xBF\xBF"},
    {"lone high surrogate D800", std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
    {"lone low surrogate DFFF", std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
    {"U+1F600 as surrogate pair", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
    {"U+10000 as surrogate pair", u"\U00010000", "\xED\xA0\x80\xED\xB0\x80"},
    {"U+10FFFF as surrogate pair", u"\U0010FFFF", "\xED\xAF\xBF\xED\xBF\xBF"},
    {"mixed ASCII run longer than a vector", u"abcdefghijklmnopqrstuvwxyz\u00E9\u4E2D0123456789abcdef",
     "abcdefghijklmnopqrstuvwxyz\xC3\xA9\xE4\xB8\xAD" "0123456789abcdef"},
};

// Besides the two conversions, each Count form must give the size of the other side without
// writing: units for bytes, and bytes for units.
TEST(Utf8Coder, RoundTripsByCodePoint) {
  for (const CodePointCase &c : kRoundTrips) {
    EXPECT_EQ(Encode(c.units), c.bytes) << c.name;
    EXPECT_EQ(Decode(c.bytes), c.units) << c.name;
    ExactBytes in(c.bytes);
    EXPECT_EQ(U2W::Count(in.begin(), in.end()), c.units.size()) << c.name;
    EXPECT_EQ(W2U::Count(c.units.data(), c.units.data() + c.units.size()), c.bytes.size()) << c.name;
  }
}

// All 65536 unit values, lone surrogates included, survive a round trip. The encoder handles every
// unit independently, so no value is rejected.
TEST(Utf8Coder, EveryUnitRoundTrips) {
  std::u16string all;
  for (uint32_t u = 0; u <= 0xFFFF; ++u) all.push_back(char16_t(u));
  std::string bytes = Encode(all);
  EXPECT_EQ(Decode(bytes), all);
}

// Mixed units in every arrangement the block coder distinguishes: runs of
// one byte length and blocks that mix all three, at every alignment.
TEST(Utf8Coder, MixedUnitsMatchAUnitByUnitEncoding) {
  // Samples sit on each size edge (7F/80, 7FF/800), plus a surrogate pair and NUL, so that block
  // boundaries fall between sequences of every length.
  const char16_t samples[] = {u'a', u' ', 0x7F, 0x80, 0xE9, 0x3B1, 0x7FF, 0x800, 0x4E2D, 0xD83D, 0xDE00, 0xFFFF, 0};
  // A fixed seed for a linear congruential step keeps the generated text the same on every run.
  uint32_t state = 12345;
  std::u16string units;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245u + 12345u;
    // Runs of one sample now and then, single mixed units otherwise.
    int run = (state >> 28) < 3 ? int((state >> 20) & 15) + 1 : 1;
    // Thirteen samples, picked from bits 16 and up of the state.
    char16_t u = samples[(state >> 16) % (sizeof samples / sizeof samples[0])];
    for (int r = 0; r < run; ++r) {
      units.push_back(u);
      // The reference encoding, one unit at a time. For example, 0xE9 gives C0|3 = C3, then 80|29
      // = A9.
      if (u < 0x80) {
        expected += char(u);
      } else if (u < 0x800) {
        expected += char(0xC0 | (u >> 6));
        expected += char(0x80 | (u & 0x3F));
      } else {
        // For 0x4E2D: E0|4 = E4, then 80|38 = B8, then 80|2D = AD.
        expected += char(0xE0 | (u >> 12));
        expected += char(0x80 | ((u >> 6) & 0x3F));
        expected += char(0x80 | (u & 0x3F));
      }
    }
  }
  // Dropping the first units shifts where the coder's blocks start. W2U::Count over the dropped
  // units gives the matching byte offset into `expected`.
  for (size_t skip : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
    std::u16string part = units.substr(skip);
    size_t skipBytes = W2U::Count(units.data(), units.data() + skip);
    EXPECT_EQ(Encode(part), expected.substr(skipBytes)) << skip;
    EXPECT_EQ(Decode(expected.substr(skipBytes)), part) << skip;
  }
  // Every output size stops on a whole unit, with nothing written behind.
  for (size_t room = 0; room < 200; ++room) {
    // Four guard bytes lie behind the output end at `room`, so any write past that end shows up.
    std::vector<char> out(room + 4, '#');
    const char16_t *cursor = units.data();
    size_t n = W2U::Encode(cursor, units.data() + units.size(), out.data(), out.data() + room);
    // The cursor moves only over whole units, so the bytes written equal the byte count of the
    // units consumed.
    ASSERT_EQ(n, W2U::Count(units.data(), cursor)) << room;
    ASSERT_EQ(std::string(out.data(), n), expected.substr(0, n)) << room;
    // The text is far longer than 200 bytes, so the encoder must stop with at most two bytes
    // unused. Three free bytes always fit another unit.
    ASSERT_GT(n + 3, room) << "stopped early at room " << room;
    ASSERT_EQ(out[room], '#') << room;
  }
}

// `line` is the source line the exception must report. In the table, 61 covers stray, overlong and
// broken two-byte forms, 75 covers bad three-byte forms, and 150 covers leads F0 and above.
struct RejectCase {
  const char *name;
  std::string bytes;
  uint32_t line;
};

// Each input is decoded, counted and decoded one character at a time.
const RejectCase kRejects[] = {
    {"stray continuation 80", "\x80", 61},
    {"stray continuation BF after ASCII", "a\xBF", 61},
    {"overlong C0 80 (U+0000)", "\xC0\x80", 61},
    {"overlong C1 BF (U+007F)", "\xC1\xBF", 61},
    {"two-byte lead without continuation", "\xC3\x41", 61},
    {"two-byte lead followed by lead", "\xC3\xC3\xA9", 61},
    {"overlong E0 9F BF (U+07FF)", "\xE0\x9F\xBF", 75},
    {"overlong E0 80 80 (U+0000)", "\xE0\x80\x80", 75},
    {"three-byte lead, bad second byte", "\xE2\x41\x82", 75},
    {"three-byte lead, bad third byte", "\xE2\x82\x41", 75},
    {"four-byte U+1F600", "\xF0\x9F\x98\x80", 150},
    {"four-byte U+10000", "\xF0\x90\x80\x80", 150},
    {"four-byte U+10FFFF", "\xF4\x8F\xBF\xBF", 150},
    {"byte F5", "\xF5\x80\x80\x80", 150},
    {"byte FE", "\xFE", 150},
    {"byte FF", "\xFF", 150},
    {"lead F0 even when truncated", "\xF0", 150},
    {"stray continuation even when last", "ab\x80", 61},
};

// Count, DecodeAll and a DecodeChar loop must all reject the same input at the same line. "Lead F0
// even when truncated" gives 150 and not the truncation line, so the lead's class is tested before
// the end.
TEST(Utf8Coder, RejectsInvalidInputWithItsLine) {
  for (const RejectCase &c : kRejects) {
    SCOPED_TRACE(c.name);
    ExactBytes in(c.bytes);
    EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::Count(in.begin(), in.end()); }, kDecoder, c.line)) << c.name;
    EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { Decode(c.bytes); }, kDecoder, c.line)) << c.name;
    EXPECT_TRUE(ThrowsAt<InvalidSequence>(
        [&] {
          char16_t unit;
          // DecodeChar returns the pointer behind the sequence it read, so the loop walks through
          // the valid bytes up to the bad one.
          for (const char *p = in.begin(); p < in.end();) p = U2W::DecodeChar(p, in.end(), unit);
        },
        kDecoder, c.line))
        << c.name;
  }
}

// The same rejections inside long input, where the decoder works in
// blocks without bound tests and takes runs of one script by vector: a bad
// sequence in or next to such a run is still found with its exact line,
// and the cursor stops in front of it.
TEST(Utf8Coder, RejectsInvalidInputInsideLongText) {
  // Sixteen bytes of two-byte letters, next to a CJK run of 24 bytes of three-byte letters.
  const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8";  // 8 letters
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
                          "\xE3\x83\x86\xE3\x82\xAD";  // 8 characters
  // The prefix moves the bad sequence to different offsets and cuts through runs, and the long
  // suffix makes the block paths take part.
  const struct {
    const char *name;
    std::string prefix;
    std::string suffix;
  } surroundings[] = {
      {"ASCII", "", std::string(40, 'b')},
      {"unaligned ASCII", std::string(5, 'a'), std::string(40, 'b')},
      {"block of ASCII", std::string(16, 'a'), std::string(40, 'b')},
      {"Greek run", greek, greek + greek + greek},
      {"CJK run", cjk, cjk + cjk},
      {"half a Greek run", greek.substr(0, 8), greek + greek},
      {"CJK run cut", cjk.substr(0, 12), cjk + cjk},
  };
  for (const RejectCase &c : kRejects) {
    for (const auto &around : surroundings) {
      SCOPED_TRACE(std::string(c.name) + " after " + around.name);
      std::string bytes = around.prefix + c.bytes + around.suffix;
      ExactBytes in(bytes);
      EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::Count(in.begin(), in.end()); }, kDecoder, c.line));
      std::vector<char16_t> out(bytes.size());
      const char *cursor = in.begin();
      EXPECT_TRUE(ThrowsAt<InvalidSequence>(
          [&] { U2W::Decode(cursor, in.end(), out.data(), out.data() + out.size()); }, kDecoder, c.line));
      // The cursor must stop in front of the rejected sequence, and the prefix is always valid.
      size_t good = around.prefix.size();
      // A rejected sequence may follow valid ones of the case's own bytes.
      if (c.bytes[0] == 'a') ++good;
      if (c.bytes.rfind("ab", 0) == 0) good = around.prefix.size() + 2;
      EXPECT_EQ(size_t(cursor - in.begin()), good);
    }
  }
}

TEST(Utf8Coder, RunsOfOneScriptDecodeExactly) {
  // Runs that the vector paths take, next to forms they must leave to the
  // exact path: E0 leads (overlong check), encoded surrogates, U+0080.
  const std::u16string pieces[] = {
      u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8",
      u"\u4E2D\u6587\u65E5\u672C\u8A9E\u306E\u30C6\u30AD",
      u"\u0800\u0FFF\u0800\u0FFF\u0800\u0FFF\u0800\u0FFF",
      std::u16string(8, char16_t(0xD83D)),
      u"\u0080\u07FF\u0080\u07FF\u0080\u07FF\u0080\u07FF",
      u"x",
  };
  std::u16string text;
  // Each step joins one whole piece with the first i % 9 units of another, and substr clamps at
  // the piece's length. For example, i = 2 gives pieces[2] followed by two D83D units.
  for (int i = 0; i < 64; ++i) text += pieces[(i * 7) % 6] + pieces[(i * 5) % 6].substr(0, size_t(i % 9));
  std::string bytes = Encode(text);
  EXPECT_EQ(Decode(bytes), text);
  ExactBytes in(bytes);
  EXPECT_EQ(U2W::Count(in.begin(), in.end()), text.size());
}

// Every lead byte, followed by the smallest continuation bytes its form
// accepts: the class of the lead alone decides acceptance or the line.
TEST(Utf8Coder, EveryLeadByte) {
  // Each byte value is tried as a lead. Only the byte's range decides whether it is accepted and
  // which line a reject reports.
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string bytes(1, char(b));
    // E0 needs a second byte of at least A0, otherwise its three-byte form is overlong (see
    // "overlong E0 9F BF").
    bytes += b == 0xE0 ? "\xA0\x80" : "\x80\x80";
    ExactBytes in(bytes);
    char16_t unit = 0;
    if (b < 0x80) {
      // An ASCII lead consumes one byte and leaves the following bytes unread.
      EXPECT_EQ(U2W::DecodeChar(in.begin(), in.end(), unit), in.begin() + 1);
      EXPECT_EQ(unit, char16_t(b));
    } else if (b < 0xC2) {
      // Bytes 80–BF are stray continuations, and C0/C1 leads can only form overlong sequences.
      EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::DecodeChar(in.begin(), in.end(), unit); }, kDecoder, 61));
    } else if (b < 0xE0) {
      EXPECT_EQ(U2W::DecodeChar(in.begin(), in.end(), unit), in.begin() + 2);
      // Continuation 80 adds nothing, so C2 80 decodes to 0x80.
      EXPECT_EQ(unit, char16_t((b & 0x1F) << 6));
    } else if (b < 0xF0) {
      EXPECT_EQ(U2W::DecodeChar(in.begin(), in.end(), unit), in.begin() + 3);
      // E1 80 80 decodes to 0x1000, and E0 A0 80 to 0x800, which is where the extra 0x800 comes
      // from.
      EXPECT_EQ(unit, char16_t(((b & 0x0F) << 12) | (b == 0xE0 ? 0x800 : 0)));
    } else {
      // Every lead from F0 to FF is rejected at 150, whatever follows it.
      EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::DecodeChar(in.begin(), in.end(), unit); }, kDecoder, 150));
    }
  }
}

TEST(Utf8Coder, TruncatedSequencesAreRejectedWithoutReadingPastTheEnd) {
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"A then E2 82 (three-byte cut after two)", "A\xE2\x82"},
      {"E2 alone", "\xE2"},
      {"C3 alone", "\xC3"},
      {"ED A0 (surrogate cut)", "\xED\xA0"},
      {"vector-length ASCII then C3", std::string(31, 'x') + "\xC3"},
  };
  for (const auto &c : cases) {
    ExactBytes in(c.bytes);
    // Count and DecodeAll report a cut sequence at 171, while the DecodeChar loop reports it at
    // 322.
    EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::Count(in.begin(), in.end()); }, kDecoder, 171)) << c.name;
    EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { Decode(c.bytes); }, kDecoder, 171)) << c.name;
    EXPECT_TRUE(ThrowsAt<InvalidSequence>(
        [&] {
          char16_t unit;
          for (const char *p = in.begin(); p < in.end();) p = U2W::DecodeChar(p, in.end(), unit);
        },
        kDecoder, 322))
        << c.name;
  }
}

TEST(Utf8Coder, UnboundedCharDecodeStopsAtTheTerminator) {
  // The NUL after a cut sequence is not a continuation byte, so nothing
  // behind it is read.
  ExactBytes e2(std::string("\xE2\0", 2));
  char16_t unit = 0;
  // The NUL byte fails the continuation test, so E2 is rejected as a bad three-byte form (75) and
  // C3 as a bad two-byte form (61), not as truncated.
  EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::DecodeChar(unit, e2.begin()); }, kDecoder, 75));
  ExactBytes c3(std::string("\xC3\0", 2));
  EXPECT_TRUE(ThrowsAt<InvalidSequence>([&] { U2W::DecodeChar(unit, c3.begin()); }, kDecoder, 61));
  // With the flag false, the unit is written. With it true, the length 2 is still returned but
  // `unit` keeps 'x'.
  EXPECT_EQ(U2W::DecodeChar(unit, "\xE4\xB8\xAD", false), 3u);
  EXPECT_EQ(unit, u'\u4E2D');
  unit = u'x';
  EXPECT_EQ(U2W::DecodeChar(unit, "\xC3\xA9", true), 2u);
  EXPECT_EQ(unit, u'x');
}

TEST(Utf8Coder, BoundedCharDecodeAtTheEnd) {
  char16_t unit = u'x';
  const char *text = "a";
  // At the end of the range, the same pointer comes back and the unit is set to 0. A null range
  // gives the same result.
  EXPECT_EQ(U2W::DecodeChar(text + 1, text + 1, unit), text + 1);
  EXPECT_EQ(unit, 0);
  unit = u'x';
  EXPECT_EQ(U2W::DecodeChar(nullptr, nullptr, unit), nullptr);
  EXPECT_EQ(unit, 0);
}

// 40 'a', then C3 A9, then 'z': 43 bytes forming 42 units.
TEST(Utf8Coder, DecodeStopsWhenTheOutputIsFull) {
  std::string bytes = std::string(40, 'a') + "\xC3\xA9" + "z";
  ExactBytes in(bytes);
  for (size_t room : {size_t(0), size_t(1), size_t(16), size_t(40), size_t(41)}) {
    std::vector<char16_t> out(room + 1, u'#');
    const char *cursor = in.begin();
    size_t n = U2W::Decode(cursor, in.end(), out.data(), out.data() + room);
    EXPECT_EQ(n, room);
    EXPECT_EQ(out[room], u'#') << "wrote past the output end with room " << room;
    // Room 41 takes the two-byte é as well, so the cursor moves to 42 bytes while 41 units are
    // written.
    size_t consumed = room <= 40 ? room : 42;
    EXPECT_EQ(size_t(cursor - in.begin()), consumed) << room;
  }
  std::vector<char16_t> small(10);
  // DecodeAll throws when the output is too short, where Decode stops quietly.
  EXPECT_TRUE(ThrowsAt<BufferOverflow>([&] { U2W::DecodeAll(in.begin(), in.end(), small.data(), small.data() + 10); },
                                       kDecoder, 298));
}

TEST(Utf8Coder, DecodeLeavesTheCursorBehindTheLastGoodSequence) {
  // The stray 80 follows é, so the cursor stops at 20 + 2 = 22, behind é and in front of the
  // reject, although Decode throws.
  std::string bytes = std::string(20, 'a') + "\xC3\xA9\x80";
  ExactBytes in(bytes);
  std::vector<char16_t> out(64);
  const char *cursor = in.begin();
  EXPECT_THROW(U2W::Decode(cursor, in.end(), out.data(), out.data() + out.size()), InvalidSequence);
  EXPECT_EQ(cursor, in.begin() + 22);
}

TEST(Utf8Coder, CheckedFormsRejectBadOutputs) {
  const char in[] = "abc";
  char16_t out[4];
  // A null or reversed output range throws InvalidArgument. An empty input returns 0 without
  // writing.
  EXPECT_TRUE(ThrowsAt<InvalidArgument>([&] { U2W::DecodeAll(in, in + 3, nullptr, nullptr); }, kDecoder, 272));
  EXPECT_TRUE(ThrowsAt<InvalidArgument>([&] { U2W::DecodeAll(in, in + 3, out + 2, out); }, kDecoder, 272));
  EXPECT_EQ(U2W::DecodeAll(in, in, out, out + 4), 0u);
  const char16_t units[] = u"abc";
  char bytes[4];
  EXPECT_TRUE(ThrowsAt<InvalidArgument>([&] { W2U::EncodeAll(units, units + 3, nullptr, nullptr); }, kEncoder, 230));
  EXPECT_TRUE(ThrowsAt<InvalidArgument>([&] { W2U::EncodeAll(units, units + 3, bytes + 1, bytes); }, kEncoder, 230));
  EXPECT_EQ(W2U::EncodeAll(units, units, bytes, bytes + 4), 0u);
}

TEST(Utf8Coder, EncodeNeverSplitsAUnit) {
  // 17 + 3 + 1 = 21 bytes. With rooms 17–19, the three-byte 中 does not fit, so 17 bytes are
  // written and the cursor stops at 17. Room 20 gives 20 bytes and cursor 18, and room 21 gives
  // everything.
  std::u16string units = std::u16string(17, u'a') + u"\u4E2D" + u"b";
  for (size_t room : {size_t(17), size_t(18), size_t(19), size_t(20), size_t(21)}) {
    std::vector<char> out(room + 1, '#');
    const char16_t *cursor = units.data();
    size_t n = W2U::Encode(cursor, units.data() + units.size(), out.data(), out.data() + room);
    size_t expected = room < 20 ? 17 : room == 20 ? 20 : 21;
    EXPECT_EQ(n, expected) << room;
    EXPECT_EQ(out[room], '#') << room;
    EXPECT_EQ(size_t(cursor - units.data()), room < 20 ? 17u : room == 20 ? 18u : 19u) << room;
  }
  // Long input: the output fills up while whole blocks are encoded.
  std::u16string cjk(100, u'\u4E2D');
  std::vector<char> out(201, '#');
  const char16_t *cursor = cjk.data();
  // Each unit takes three bytes, so 66 units fill 198 bytes. The 67th would need 201, so bytes 198
  // and up stay '#'.
  EXPECT_EQ(W2U::Encode(cursor, cjk.data() + cjk.size(), out.data(), out.data() + 200), 198u);
  EXPECT_EQ(cursor, cjk.data() + 66);
  EXPECT_EQ(out[198], '#');
  EXPECT_EQ(out[200], '#');
  std::vector<char> small(19);
  // 21 bytes do not fit in 19, so EncodeAll throws where Encode would stop.
  EXPECT_TRUE(ThrowsAt<BufferOverflow>(
      [&] { W2U::EncodeAll(units.data(), units.data() + units.size(), small.data(), small.data() + 19); }, kEncoder,
      262));
}

TEST(Utf8Coder, CountStopsAtTheLimit) {
  std::u16string units = std::u16string(30, u'\u4E2D');  // 3 bytes each
  const char16_t *first = units.data();
  const char16_t *last = first + units.size();
  EXPECT_EQ(W2U::Count(first, last), 90u);
  // The limit is a byte ceiling over whole units. 29 units take 87 bytes, and the 30th would make
  // 90, which is above 89.
  EXPECT_EQ(W2U::Count(first, last, 89), 87u);
  EXPECT_EQ(W2U::Count(first, last, 0), 0u);
  std::u16string mixed = u"a\u00E9\u4E2Dabcdefgh\u0800\u07FF\u007F\u0080";
  EXPECT_EQ(W2U::Count(mixed.data(), mixed.data() + mixed.size()), Encode(mixed).size());
}

TEST(Utf8Coder, NewBufferForms) {
  // The result is NUL-terminated, which is why it can be read as a C string.
  auto wide = U2W::DecodeNew("na\xC3\xAFve", 6);
  EXPECT_EQ(std::u16string(wide.get()), u"na\u00EFve");
  // A null input of length 0 still yields a buffer, holding just the terminator.
  auto empty = U2W::DecodeNew(nullptr, 0);
  EXPECT_EQ(empty[0], 0);
  EXPECT_THROW(U2W::DecodeNew("\xC3", 1), InvalidSequence);
  const std::u16string units = u"\u00E9t\u00E9";
  auto bytes = W2U::EncodeNew(units.data(), units.data() + units.size());
  EXPECT_STREQ(bytes.get(), "\xC3\xA9t\xC3\xA9");
  EXPECT_STREQ(W2U::EncodeNew(nullptr, nullptr).get(), "");
}

// The new-buffer forms take the general heap; when it has nothing to give,
// the failure reads like every failed allocation of the library.
TEST(Utf8Coder, FailedHeapArrayReadsBadAllocation) {
  try {
    // No heap can supply UINT64_MAX units, so the failure must be a std::bad_alloc reading "bad
    // allocation".
    qor_kelp_internal::NewHeapArray<char16_t>(UINT64_MAX);
    FAIL() << "no exception";
  } catch (const std::bad_alloc &e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

}  // namespace
