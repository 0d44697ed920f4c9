// The coder's vector paths against a unit-by-unit model of its rules, on
// seeded random mixes of valid and broken input whose lengths sit around
// the block sizes (16 and 64 bytes, 8 units). Every case runs with each
// vector kernel the processor has (SSE2, SSSE3, AVX2, AVX-512), so every
// kind of machine is covered here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qor/kelp/Utf8.h"
#include "qor/kelp/internal/Transcode.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::ExactBytes;
using kelp_test::ThrowsAt;
using qor::kelp::exception::InvalidSequence;
namespace Utf8VectorPathsU2W = qor::kelp::Utf8ToWide;
namespace Utf8VectorPathsW2U = qor::kelp::WideToUtf8;

constexpr const char *kPathsDecoder = "qor\\kelp\\Utf8ToWide";

// What decoding [bytes) must give: the units, the offset behind each, and
// for rejected input the line and the offset of the rejected sequence.
struct Expected {
  std::u16string units;
  std::vector<size_t> ends;
  bool rejected = false;
  uint32_t line = 0;
  size_t position = 0;
};

// The rules one sequence at a time, in the order the coder tests them: the
// class of the lead, then whether the sequence is cut by the end, then its
// continuation bytes.
Expected Model(const std::string &text) {
  Expected e;
  auto byte = [&](size_t i) { return unsigned(static_cast<unsigned char>(text[i])); };
  auto isCont = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  auto reject = [&](size_t at, uint32_t line) {
    e.rejected = true;
    e.line = line;
    e.position = at;
    return e;
  };
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned b0 = byte(i);
    char16_t unit;
    size_t size;
    if (b0 < 0x80) {
      unit = char16_t(b0);
      size = 1;
    } else if (b0 < 0xE0) {
      if (b0 < 0xC2) return reject(i, 61);
      if (n - i < 2) return reject(i, 171);
      if (!isCont(i + 1)) return reject(i, 61);
      unit = char16_t(((b0 & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu));
      size = 2;
    } else if (b0 < 0xF0) {
      if (n - i < 3) return reject(i, 171);
      if (!isCont(i + 1) || !isCont(i + 2) || (b0 == 0xE0 && byte(i + 1) < 0xA0)) return reject(i, 75);
      unit = char16_t(((b0 & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu));
      size = 3;
    } else {
      return reject(i, 150);
    }
    i += size;
    e.units.push_back(unit);
    e.ends.push_back(i);
  }
  return e;
}

size_t ModelSize(char16_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

std::string ModelEncode(const std::u16string &units) {
  std::string out;
  for (char16_t c : units) {
    unsigned u = c;
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Units drawn from the classes the vector paths tell apart: ASCII, two-
// and three-byte letters, the edges U+0080, U+07FF, U+0800 (an E0 lead),
// and surrogates; in runs now and then, so that whole blocks of one class
// occur as well as mixed ones.
std::u16string RandomUnits(Random &rng, size_t count) {
  const char16_t pools[][4] = {
      {u'a', u'Z', u' ', u'\n'},           {0x00E9, 0x03B1, 0x0416, 0x05D0},
      {0x4E2D, 0x3042, 0x20AC, 0xFFFD},   {0x0080, 0x07FF, 0x0800, 0x0FFF},
      {0xD83D, 0xDE00, 0xDBFF, 0xDC00},   {0x0000, 0x007F, 0xFEFF, 0xFFFF},
  };
  std::u16string units;
  while (units.size() < count) {
    const char16_t *pool = pools[rng.Below(6)];
    size_t run = rng.Below(4) == 0 ? 1 + rng.Below(40) : 1;
    for (size_t r = 0; r < run && units.size() < count; ++r) {
      units.push_back(rng.Below(3) == 0 ? char16_t(pool[0] + rng.Below(8)) : pool[rng.Below(4)]);
    }
  }
  return units;
}

// Valid text of about `length` bytes, broken in one or two places in most
// cases: a byte replaced, removed or put in, or the end cut off.
std::string RandomBytes(Random &rng, size_t length) {
  std::string text = ModelEncode(RandomUnits(rng, length));
  text.resize(std::min(text.size(), length));  // may cut a sequence at the end
  const unsigned char strays[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xFF, 0x9F, 0xA0, 'x', 0};
  int breaks = text.empty() ? 0 : int(rng.Below(4));
  for (int b = 0; b < breaks && !text.empty(); ++b) {
    size_t at = rng.Below(uint32_t(text.size()));
    char stray = char(strays[rng.Below(sizeof strays)]);
    switch (rng.Below(3)) {
      case 0:
        text[at] = stray;
        break;
      case 1:
        text.erase(at, 1);
        break;
      default:
        text.insert(at, 1, stray);
        break;
    }
  }
  return text;
}

// Runs f with each kernel the processor has, then restores the choice.
template <class F>
void WithEachVectorLevel(F &&f) {
  using qor_kelp_internal::Utf8Kernel;
  Utf8Kernel before = qor_kelp_internal::ActiveUtf8Kernel();
  for (Utf8Kernel kernel : qor_kelp_internal::kUtf8Kernels) {
    if (!qor_kelp_internal::UseUtf8Kernel(kernel)) continue;  // the processor lacks it
    SCOPED_TRACE(qor_kelp_internal::Utf8KernelName(kernel));
    f();
  }
  ASSERT_TRUE(qor_kelp_internal::UseUtf8Kernel(before));
}

std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (size_t n : {127, 128, 129, 145, 146, 147, 191, 192, 193, 209, 210, 211, 1000, 4099}) lengths.push_back(n);
  return lengths;
}

void CheckDecoding(const std::string &text, Random &rng) {
  Expected e = Model(text);
  ExactBytes in(text);
  if (e.rejected) {
    ASSERT_TRUE(ThrowsAt<InvalidSequence>([&] { Utf8VectorPathsU2W::Count(in.begin(), in.end()); }, kPathsDecoder, e.line));
  } else {
    ASSERT_EQ(Utf8VectorPathsU2W::Count(in.begin(), in.end()), e.units.size());
  }
  // Ample room, the room for the units up to the end or the rejection (a
  // full output stops before a rejected sequence is looked at), one more,
  // and a room that runs out part-way.
  const size_t rooms[] = {text.size() + 16, e.units.size(), e.units.size() + 1,
                          e.units.empty() ? 0 : rng.Below(uint32_t(e.units.size()))};
  for (size_t room : rooms) {
    SCOPED_TRACE(room);
    std::vector<char16_t> out(room + 1, u'#');
    const char *cursor = in.begin();
    if (e.rejected && room > e.units.size()) {
      ASSERT_TRUE(ThrowsAt<InvalidSequence>([&] { Utf8VectorPathsU2W::Decode(cursor, in.end(), out.data(), out.data() + room); },
                                            kPathsDecoder, e.line));
      ASSERT_EQ(size_t(cursor - in.begin()), e.position);
      ASSERT_EQ(std::u16string(out.data(), e.units.size()), e.units);
    } else {
      size_t n = Utf8VectorPathsU2W::Decode(cursor, in.end(), out.data(), out.data() + room);
      size_t units = std::min(room, e.units.size());
      ASSERT_EQ(n, units);
      ASSERT_EQ(std::u16string(out.data(), n), e.units.substr(0, n));
      ASSERT_EQ(size_t(cursor - in.begin()), n == 0 ? 0 : e.ends[n - 1]);
      // The room behind the units keeps what the caller put there.
      ASSERT_EQ(std::u16string(out.data() + n, out.size() - n), std::u16string(out.size() - n, u'#'));
    }
    ASSERT_EQ(out[room], u'#');
  }
}

TEST(Utf8VectorPaths, DecodingMatchesTheModel) {
  WithEachVectorLevel([] {
    Random rng{20240611};
    for (size_t length : Lengths()) {
      int samples = length <= 100 ? 60 : 12;
      for (int i = 0; i < samples; ++i) {
        std::string text = RandomBytes(rng, length);
        SCOPED_TRACE(testing::Message() << "length " << length << " sample " << i << ": "
                                        << testing::PrintToString(text));
        CheckDecoding(text, rng);
        if (HasFatalFailure()) return;
      }
    }
  });
}

// A rejected or cut sequence right before, on and after each block edge
// of otherwise valid text of each class.
TEST(Utf8VectorPaths, BrokenSequencesAtBlockEdges) {
  const std::string fills[] = {std::string(1, 'a'), "\xCE\xB1", "\xE4\xB8\xAD", "\xED\xA0\xBD"};
  const std::string breaks[] = {"\x80", "\xC1\xBF", "\xC3", "\xE4\xB8", "\xE0\x9F\xBF", "\xF0\x9F\x98\x80", "\xFF"};
  WithEachVectorLevel([&] {
    Random rng{77};
    for (const std::string &fill : fills) {
      for (const std::string &bad : breaks) {
        for (size_t at = 12; at <= 132; ++at) {
          std::string text;
          while (text.size() + fill.size() <= at) text += fill;
          text += bad;
          while (text.size() < at + 70) text += fill;
          SCOPED_TRACE(testing::Message() << "break " << testing::PrintToString(bad) << " at " << at);
          CheckDecoding(text, rng);
          if (HasFatalFailure()) return;
        }
      }
    }
  });
}

// The wide kernels take 64 ASCII bytes or units per step: long ASCII text
// with one letter of each size (or a broken sequence) at every place around
// the step edges, cut at every length around them, both ways.
TEST(Utf8VectorPaths, OneLetterInLongAsciiText) {
  const std::string letters[] = {"\xCE\xB1", "\xE4\xB8\xAD", "\xE0\xA0\x80", "\xED\xA0\xBD", "\xC3", "\x80"};
  WithEachVectorLevel([&] {
    Random rng{5};
    for (const std::string &letter : letters) {
      for (size_t at = 0; at <= 170; ++at) {
        std::string text(at, 'q');
        text += letter;
        text.append(230 - at, 'r');
        for (size_t length : {at + letter.size(), size_t(146), text.size()}) {
          std::string cut = text.substr(0, std::min(length, text.size()));
          SCOPED_TRACE(testing::Message() << testing::PrintToString(letter) << " at " << at << ", length " << cut.size());
          CheckDecoding(cut, rng);
          if (HasFatalFailure()) return;
          Expected e = Model(cut);
          if (e.rejected) continue;
          std::vector<char> out(cut.size() + 1, '#');
          const char16_t *cursor = e.units.data();
          ASSERT_EQ(Utf8VectorPathsW2U::Encode(cursor, e.units.data() + e.units.size(), out.data(), out.data() + cut.size()),
                    cut.size());
          ASSERT_EQ(std::string(out.data(), cut.size()), cut);
          ASSERT_EQ(out[cut.size()], '#');
        }
      }
    }
  });
}

TEST(Utf8VectorPaths, EncodingMatchesTheModel) {
  WithEachVectorLevel([] {
    Random rng{99};
    for (size_t length : Lengths()) {
      int samples = length <= 100 ? 40 : 8;
      for (int i = 0; i < samples; ++i) {
        std::u16string units = RandomUnits(rng, length);
        SCOPED_TRACE(testing::Message() << "length " << length << " sample " << i);
        std::string bytes = ModelEncode(units);
        const char16_t *first = units.data();
        const char16_t *last = first + units.size();
        ASSERT_EQ(Utf8VectorPathsW2U::Count(first, last), bytes.size());
        uint64_t limit = rng.Below(uint32_t(bytes.size() + 2));
        uint64_t belowLimit = 0;
        for (char16_t u : units) {
          if (belowLimit + ModelSize(u) > limit) break;
          belowLimit += ModelSize(u);
        }
        ASSERT_EQ(Utf8VectorPathsW2U::Count(first, last, limit), belowLimit) << "limit " << limit;
        // Ample room, exact room and a room that ends inside a unit.
        const size_t rooms[] = {bytes.size() + 32, bytes.size(), bytes.empty() ? 0 : rng.Below(uint32_t(bytes.size()))};
        for (size_t room : rooms) {
          std::vector<char> out(room + 1, '#');
          const char16_t *cursor = first;
          size_t n = Utf8VectorPathsW2U::Encode(cursor, last, out.data(), out.data() + room);
          size_t fits = 0;
          size_t taken = 0;
          while (taken < units.size() && fits + ModelSize(units[taken]) <= room) fits += ModelSize(units[taken++]);
          ASSERT_EQ(n, fits) << "room " << room;
          ASSERT_EQ(size_t(cursor - first), taken) << "room " << room;
          ASSERT_EQ(std::string(out.data(), n), bytes.substr(0, n)) << "room " << room;
          ASSERT_EQ(out[room], '#') << "room " << room;
        }
      }
    }
  });
}

}  // namespace
