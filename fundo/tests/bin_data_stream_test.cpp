// Binary readers and writers: byte order, Pascal and long strings, buffers,
// errors on short or malformed input, and the flat form of paths.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/streams/BinDataStream.h"
#include "fundo/tests/PathTestSupport.h"
#include "testing/support/PlainStreams.h"
#include "testing/support/StreamBytes.h"

namespace {

using suite_testing::Bytes;
using suite_testing::FromHex;

using suite_testing::TakeBytes;
using suite_testing::AskingEndianizer;
using suite_testing::PlainInputBuf;
using suite_testing::PlainOutputBuf;

// Handles need the memory manager running.
class BinWriter : public PathRuntimeTest {};
class BinReader : public PathRuntimeTest {};
class OutputBuffers : public PathRuntimeTest {};

TEST_F(BinWriter, WritesEveryKindBigEndianWithPascalStringPadding) {
  HandleOutputBuf buf(4);
  BinDataWriter w(&buf, BigEndianizer());
  EXPECT_EQ(w.WriteI8(-2), 1u);
  EXPECT_EQ(w.WriteU16(0x1234), 2u);
  EXPECT_EQ(w.WriteI32(-2), 4u);
  EXPECT_EQ(w.WriteU64(0x0102030405060708ull), 8u);
  EXPECT_EQ(w.Write4Char(0x44434241u), 4u);  // "ABCD" in memory order
  EXPECT_EQ(w.WriteF64(1.0), 8u);
  const unsigned char ab[] = {2, 'a', 'b'};
  EXPECT_EQ(w.WritePStr(ab, 2), 4u);   // even length: one pad byte
  EXPECT_EQ(w.WritePStr(ab, 1), 3u);
  EXPECT_EQ(w.WritePStrFromNarrow("x", 2), 2u);  // odd length: no pad
  EXPECT_EQ(w.WriteLStrFromNarrow("hi"), 6u);
  EXPECT_EQ(w.WriteLStr(nullptr), 4u);
  EXPECT_EQ(w.Align(4), 2u);  // 46 bytes so far
  EXPECT_EQ(w.GetError(), 0);
  EXPECT_EQ(TakeBytes(buf), FromHex("FE 1234 FFFFFFFE 0102030405060708 41424344 3FF0000000000000 "
                                 "02616200 026162 0178 00000002 6869 00000000 0000"));
}

// A Pascal string is padded to a multiple of its alignment counted from its
// own length byte, whatever the alignment.
TEST_F(BinWriter, PascalStringsArePaddedToAnyAlignment) {
  struct Case {
    char const *text;
    uint32_t alignment;
    char const *hex;
  } const cases[] = {
      {"abcd", 0, "04 61626364"},        {"abcd", 1, "04 61626364"},      {"abcd", 2, "04 61626364 00"},
      {"abcd", 3, "04 61626364 00"},     {"abcd", 4, "04 61626364 000000"}, {"abcde", 3, "05 6162636465"},
      {"", 4, "00 000000"},              {"abcdefg", 8, "07 61626364656667"}, {"ab", 6, "02 6162 000000"},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " to " << c.alignment);
    HandleOutputBuf buf(4);
    BinDataWriter w(&buf, BigEndianizer());
    Bytes expected = FromHex(c.hex);
    EXPECT_EQ(w.WritePStrFromNarrow(c.text, c.alignment), expected.size());
    EXPECT_EQ(TakeBytes(buf), expected);
    MemInputBuf in(expected.data(), static_cast<uint32_t>(expected.size()));
    BinDataReader r(&in, BigEndianizer());
    std::string back;
    r.ReadPStrAsNarrow(&back, c.alignment);
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(in.GetOffset(), expected.size());
    EXPECT_EQ(r.GetError(), 0);
  }
}

TEST_F(BinWriter, LittleEndianizerSwapsWordsOnly) {
  HandleOutputBuf buf;
  BinDataWriter w(&buf, LittleEndianizer());
  w.WriteU32(0x01020304u);
  w.Write4Char(0x44434241u);
  EXPECT_EQ(TakeBytes(buf), FromHex("04030201 41424344"));
}

TEST_F(BinReader, RoundTripsWhatTheWriterWrote) {
  LStrOutputBuf buf;
  {
    BinDataWriter w(&buf, BigEndianizer());
    w.WriteI16(-300);
    w.WriteU32(0xDEADBEEFu);
    w.WriteI64(-5);
    w.WriteF32(2.5f);
    w.WriteFX(static_cast<floatExt>(-3.25));
    w.WritePStrFromNarrow("even", 2);
    w.WriteLStrFromNarrow("long text");
    w.WriteBool(1);
  }
  LStrHandle h = buf.GetHandle(1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((*h)->cnt, 2 + 4 + 8 + 4 + 16 + 6 + 13 + 1);
  LStrInputBuf in(h);
  BinDataReader r(&in, BigEndianizer());
  EXPECT_EQ(r.ReadI16(), -300);
  EXPECT_EQ(r.ReadU32(), 0xDEADBEEFu);
  EXPECT_EQ(r.ReadI64(), -5);
  EXPECT_EQ(r.ReadF32(), 2.5f);
  EXPECT_EQ(r.ReadFX(), static_cast<floatExt>(-3.25));
  std::string s;
  r.ReadPStrAsNarrow(&s, 2);
  EXPECT_EQ(s, "even");
  LStrHandle l = r.ReadLStr();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>((*l)->str), (*l)->cnt), "long text");
  DSDisposeHandle(reinterpret_cast<UHandle>(l));
  EXPECT_EQ(r.ReadBool(), 1);
  EXPECT_EQ(r.GetError(), 0);
  EXPECT_EQ(in.Remaining(), 0u);
  DSDisposeHandle(reinterpret_cast<UHandle>(h));
}

struct BadInput {
  const char *name;
  const char *hex;
  int op;  // 0 U32, 1 PStr, 2 LStr, 3 LStrAsNarrow, 4 Skip(5)
  int32_t error;
};

TEST_F(BinReader, ShortOrMalformedInputGivesAnErrorAndStops) {
  const BadInput cases[] = {
      {"three bytes for a word", "010203", 0, mgStreamShortErr},
      {"pascal string longer than input", "05616263", 1, mgStreamShortErr},
      {"long string count past input", "7FFFFFFF 6162", 2, mgStreamShortErr},
      {"negative long string count", "FFFFFFFF", 2, mgStreamMalformedErr},
      {"negative narrow count", "80000000", 3, mgStreamMalformedErr},
      {"skip past end", "0102", 4, mgStreamShortErr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = FromHex(c.hex);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    BinDataReader r(&in, BigEndianizer());
    switch (c.op) {
      case 0: EXPECT_EQ(r.ReadU32(), 0u); break;
      case 1: {
        unsigned char out[256] = {9};
        r.ReadPStr(out, 1);
        EXPECT_EQ(out[0], 0);
        break;
      }
      case 2: EXPECT_EQ(r.ReadLStr(), nullptr); break;
      case 3: {
        std::string s = "old";
        r.ReadLStrAsNarrow(&s);
        EXPECT_EQ(s, "");
        break;
      }
      case 4: r.Skip(5); break;
    }
    EXPECT_EQ(r.GetError(), c.error);
    // After the first error nothing more is read, even what would fit.
    uint32_t offset = in.GetOffset();
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_EQ(in.GetOffset(), offset);
    EXPECT_EQ(r.GetError(), c.error);
  }
}

// A string read into again takes the counted characters and nothing of what
// it held: overwritten in place when it holds at least as many, the general
// way (cleared, appended) otherwise; both must give what reading into a new
// string gives. An error leaves it empty either way.
TEST_F(BinReader, ANarrowStringReadIntoHoldsTheCountedCharactersWhateverItHeldBefore) {
  for (uint32_t count : {0u, 1u, 3u, 4u, 7u, 8u, 11u, 16u, 17u, 40u}) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
    PlainOutputBuf stream;
    {
      BinDataWriter w(&stream, BigEndianizer());
      w.WriteLStrFromNarrow(text);
      w.WriteU8(0x5A);
    }
    std::string const before[] = {"", std::string(count ? count - 1 : 0, 'x'), std::string(count, 'y'),
                                  std::string(count + 5, 'z'), std::string(100, 'w')};
    for (std::string const &held : before) {
      SCOPED_TRACE(testing::Message() << count << " characters into " << held.size());
      MemInputBuf in(stream.bytes.data(), static_cast<uint32_t>(stream.bytes.size()));
      BinDataReader r(&in, BigEndianizer());
      std::string s = held;
      r.ReadLStrAsNarrow(&s);
      EXPECT_EQ(s, text);
      EXPECT_EQ(std::strlen(s.c_str()), s.size());
      EXPECT_EQ(r.ReadU8(), 0x5A);
      EXPECT_EQ(r.GetError(), 0);
    }
  }
  for (char const *hex : {"00000005 6162", "FFFFFFFF 6162", "0000"}) {
    SCOPED_TRACE(hex);
    Bytes bytes = FromHex(hex);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    BinDataReader r(&in, BigEndianizer());
    std::string s(20, 'q');
    r.ReadLStrAsNarrow(&s);
    EXPECT_EQ(s, "");
    EXPECT_NE(r.GetError(), 0);
    s = "after the error";
    r.ReadLStrAsNarrow(&s);
    EXPECT_EQ(s, "");
  }
}

// ---- the window and the inline byte orders against the asked path --------

struct StreamItem {
  char const *label;
  std::function<uint32_t(BinDataWriter &)> write;
  std::function<std::string(BinDataReader &)> read;  // the value as text
};

std::vector<StreamItem> const &StreamItems() {
  static std::vector<StreamItem> const items = {
      {"U8", [](BinDataWriter &w) { return w.WriteU8(0xA5); }, [](BinDataReader &r) { return std::to_string(r.ReadU8()); }},
      {"I8", [](BinDataWriter &w) { return w.WriteI8(-3); }, [](BinDataReader &r) { return std::to_string(r.ReadI8()); }},
      {"I16", [](BinDataWriter &w) { return w.WriteI16(-300); },
       [](BinDataReader &r) { return std::to_string(r.ReadI16()); }},
      {"U16", [](BinDataWriter &w) { return w.WriteU16(0xBEEF); },
       [](BinDataReader &r) { return std::to_string(r.ReadU16()); }},
      {"U32", [](BinDataWriter &w) { return w.WriteU32(0x01020304u); },
       [](BinDataReader &r) { return std::to_string(r.ReadU32()); }},
      {"I32", [](BinDataWriter &w) { return w.WriteI32(-70000); },
       [](BinDataReader &r) { return std::to_string(r.ReadI32()); }},
      {"U64", [](BinDataWriter &w) { return w.WriteU64(0x0102030405060708ull); },
       [](BinDataReader &r) { return std::to_string(r.ReadU64()); }},
      {"I64", [](BinDataWriter &w) { return w.WriteI64(-5); }, [](BinDataReader &r) { return std::to_string(r.ReadI64()); }},
      {"F32", [](BinDataWriter &w) { return w.WriteF32(-1.5f); },
       [](BinDataReader &r) { return std::to_string(r.ReadF32()); }},
      {"F64", [](BinDataWriter &w) { return w.WriteF64(3.25e300); },
       [](BinDataReader &r) { return std::to_string(r.ReadF64()); }},
      {"4Char", [](BinDataWriter &w) { return w.Write4Char(0x44434241u); },
       [](BinDataReader &r) { return std::to_string(r.Read4Char()); }},
      {"Bool", [](BinDataWriter &w) { return w.WriteBool(1); }, [](BinDataReader &r) { return std::to_string(r.ReadBool()); }},
      {"PStr", [](BinDataWriter &w) { return w.WritePStrFromNarrow("abc", 2); },
       [](BinDataReader &r) {
         std::string t;
         r.ReadPStrAsNarrow(&t, 2);
         return t;
       }},
      // Pascal strings of each length class the copies treat apart, with
      // padding and without (to a power of two and to 3), and one cut to
      // 255 characters.
      {"PStr empty", [](BinDataWriter &w) { return w.WritePStrFromNarrow("", 1); },
       [](BinDataReader &r) {
         std::string t = "stale";
         r.ReadPStrAsNarrow(&t, 1);
         return t;
       }},
      {"PStr odd", [](BinDataWriter &w) { return w.WritePStrFromNarrow("seven c", 4); },
       [](BinDataReader &r) {
         unsigned char p[256] = {};
         r.ReadPStr(p, 4);
         return std::string(reinterpret_cast<char const *>(p), 1u + p[0]);
       }},
      {"PStr given", [](BinDataWriter &w) {
         unsigned char const p[] = {16, 's', 'i', 'x', 't', 'e', 'e', 'n', ' ', 'c', 'h', 'a', 'r', 's', ' ', 'o', 'k'};
         return w.WritePStr(p, 2);
       },
       [](BinDataReader &r) {
         unsigned char p[256] = {};
         r.ReadPStr(p, 2);
         return std::string(reinterpret_cast<char const *>(p), 1u + p[0]);
       }},
      {"PStr to 3", [](BinDataWriter &w) { return w.WritePStrFromNarrow("abcd", 3); },
       [](BinDataReader &r) {
         std::string t;
         r.ReadPStrAsNarrow(&t, 3);
         return t;
       }},
      {"PStr cut", [](BinDataWriter &w) { return w.WritePStrFromNarrow(std::string(300, 'q') + "tail", 2); },
       [](BinDataReader &r) {
         std::string t;
         r.ReadPStrAsNarrow(&t, 2);
         return t;
       }},
      {"LStr", [](BinDataWriter &w) { return w.WriteLStrFromNarrow("long string"); },
       [](BinDataReader &r) {
         std::string t;
         r.ReadLStrAsNarrow(&t);
         return t;
       }},
      {"Align", [](BinDataWriter &w) { return w.Align(8); },
       [](BinDataReader &r) {
         r.Align(8);
         return std::string();
       }},
      {"Bytes", [](BinDataWriter &w) { return w.WriteBytes("0123456789", 10); },
       [](BinDataReader &r) {
         char b[10] = {};
         r.ReadBytes(b, 10);
         return std::string(b, 10);
       }},
  };
  return items;
}

// Every item three times, so the handle grows past its first window.
void WriteItems(OutputBuf *out, Endianizer const *endianizer, std::vector<uint32_t> *counts) {
  BinDataWriter w(out, endianizer);
  for (int round = 0; round < 3; ++round)
    for (StreamItem const &item : StreamItems()) counts->push_back(item.write(w));
  EXPECT_EQ(w.GetError(), 0);
}

std::vector<std::string> ReadItems(InputBuf *in, Endianizer const *endianizer, int32_t *error) {
  BinDataReader r(in, endianizer);
  std::vector<std::string> values;
  for (int round = 0; round < 3; ++round)
    for (StreamItem const &item : StreamItems()) values.push_back(item.read(r));
  *error = r.GetError();
  return values;
}

TEST_F(BinWriter, TheWindowAndTheInlineOrdersGiveTheBytesOfTheAskedPath) {
  for (Endianizer const *endianizer : {BigEndianizer(), LittleEndianizer(), NativeEndianizer()}) {
    SCOPED_TRACE(endianizer->IsSwapping() ? "big" : endianizer->StoredExtSize() == 10 ? "native" : "little");
    AskingEndianizer asking(endianizer);
    HandleOutputBuf fast(2);
    PlainOutputBuf plain;
    std::vector<uint32_t> fastCounts, plainCounts;
    WriteItems(&fast, endianizer, &fastCounts);
    WriteItems(&plain, &asking, &plainCounts);
    EXPECT_EQ(fastCounts, plainCounts);
    ASSERT_EQ(fast.GetBytesWritten(), plain.bytes.size());
    UHandle h = fast.GetHandle(0);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> bytes(*h, *h + DSGetHandleSize(h));
    EXPECT_EQ(bytes, plain.bytes);

    // Read back whole and cut short at every length: the same values and
    // the same first error either way.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      MemInputBuf windowed(part.data(), static_cast<uint32_t>(part.size()));
      PlainInputBuf asked(part);
      int32_t fastError = 0, askedError = 0;
      std::vector<std::string> fastValues = ReadItems(&windowed, endianizer, &fastError);
      std::vector<std::string> askedValues = ReadItems(&asked, &asking, &askedError);
      ASSERT_EQ(fastValues, askedValues);
      ASSERT_EQ(fastError, askedError);
      ASSERT_EQ(windowed.GetOffset(), asked.GetOffset());
      ASSERT_EQ(fastError, cut == bytes.size() ? 0 : mgStreamShortErr);
    }
  }
}

// ---- strings of every length through the window and the general way ----

// n characters that differ from their neighbours, so that a byte copied to
// the wrong place or not at all shows.
std::string Characters(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('!' + (i * 7 + n) % 90);
  return text;
}

// The lengths the short copies and the padding tell apart, on both sides of
// each step, and the longest Pascal string and one cut to it.
std::vector<std::string> const &StringsOfEveryLength() {
  static std::vector<std::string> const texts = [] {
    std::vector<std::string> t;
    for (size_t n = 0; n <= 40; ++n) t.push_back(Characters(n));
    t.push_back(Characters(255));
    t.push_back(Characters(300));
    return t;
  }();
  return texts;
}

// The stream as the format has it, built by hand: each text as a Pascal
// string padded to `alignment` (cut to 255), then as a counted string.
Bytes ExpectedStringStream(uint32_t alignment) {
  Bytes bytes;
  for (std::string const &text : StringsOfEveryLength()) {
    size_t n = std::min<size_t>(text.size(), 255);
    bytes.push_back(static_cast<uint8_t>(n));
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    while (alignment > 1 && (1 + n) % alignment != 0) {
      bytes.push_back(0);
      ++n;
    }
    auto count = static_cast<uint32_t>(text.size());
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(count >> shift));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  return bytes;
}

std::vector<uint32_t> WriteStrings(OutputBuf *out, uint32_t alignment) {
  BinDataWriter w(out, BigEndianizer());
  std::vector<uint32_t> counts;
  for (std::string const &text : StringsOfEveryLength()) {
    counts.push_back(w.WritePStrFromNarrow(text, alignment));
    counts.push_back(w.WriteLStrFromNarrow(text));
  }
  EXPECT_EQ(w.GetError(), 0);
  return counts;
}

// Each string read back as a Pascal string into the caller's 256 bytes and
// as a counted string into a string that held `held` before: a long one
// takes the characters in place, an empty one the general way.
std::vector<std::string> ReadStrings(InputBuf *in, uint32_t alignment, std::string const &held, int32_t *error) {
  BinDataReader r(in, BigEndianizer());
  std::vector<std::string> values;
  for (size_t i = 0; i < StringsOfEveryLength().size(); ++i) {
    unsigned char p[256];
    std::memset(p, 0xEE, sizeof p);
    r.ReadPStr(p, alignment);
    values.emplace_back(reinterpret_cast<char const *>(p), 1u + p[0]);
    std::string s = held;
    r.ReadLStrAsNarrow(&s);
    values.push_back(s);
  }
  *error = r.GetError();
  return values;
}

// The string items copy their characters and zero their padding in place,
// with moves picked by length: every length up to past the widest short copy,
// at every padding from none to past the short zeroing, must give the bytes
// of the format and the counts of a buffer without a window, and read back
// the same through the window and without it, whole and cut short anywhere.
TEST_F(BinWriter, StringsOfEveryLengthAndPaddingGiveTheBytesOfTheGeneralWay) {
  for (uint32_t alignment : {1u, 2u, 3u, 4u, 8u, 9u, 16u}) {
    SCOPED_TRACE(testing::Message() << "aligned to " << alignment);
    HandleOutputBuf windowed(2);
    PlainOutputBuf plain;
    std::vector<uint32_t> windowedCounts = WriteStrings(&windowed, alignment);
    EXPECT_EQ(windowedCounts, WriteStrings(&plain, alignment));
    Bytes expected = ExpectedStringStream(alignment);
    EXPECT_EQ(plain.bytes, expected);
    UHandle h = windowed.GetHandle(0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Bytes(*h, *h + DSGetHandleSize(h)), expected);

    for (std::string const &held : {std::string(), std::string(64, 'h')}) {
      for (size_t cut = 0; cut <= expected.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << ", read into " << held.size());
        Bytes part(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(cut));
        MemInputBuf fast(part.data(), static_cast<uint32_t>(part.size()));
        PlainInputBuf general(part);
        int32_t fastError = 0, generalError = 0;
        std::vector<std::string> fastValues = ReadStrings(&fast, alignment, held, &fastError);
        ASSERT_EQ(fastValues, ReadStrings(&general, alignment, held, &generalError));
        ASSERT_EQ(fastError, generalError);
        ASSERT_EQ(fast.GetOffset(), general.GetOffset());
        if (cut == expected.size()) {
          ASSERT_EQ(fastError, 0);
          for (size_t i = 0; i < StringsOfEveryLength().size(); ++i) {
            std::string const &text = StringsOfEveryLength()[i];
            ASSERT_EQ(fastValues[2 * i], static_cast<char>(std::min<size_t>(text.size(), 255)) + text.substr(0, 255));
            ASSERT_EQ(fastValues[2 * i + 1], text);
          }
        }
      }
    }
  }
}

// Which buffer a writer's items land in as its buffer is replaced and
// errors come: only the current buffer, while the writer has no error.
TEST_F(BinWriter, ItemsGoToTheCurrentBufferUntilTheFirstError) {
  HandleOutputBuf a(64), b(64);
  struct Step {
    char const *what;
    std::function<void(BinDataWriter &)> act;
    uint32_t writes;  // what WriteU32 answers afterwards
    uint32_t inA, inB;  // bytes in each buffer afterwards
    int32_t error;
  };
  Step const steps[] = {
      {"first buffer", [](BinDataWriter &) {}, 4, 4, 0, 0},
      {"to the second", [&](BinDataWriter &w) { EXPECT_EQ(w.SetBuffer(&b), &a); }, 4, 4, 4, 0},
      {"to none", [&](BinDataWriter &w) { EXPECT_EQ(w.SetBuffer(nullptr), &b); }, 0, 4, 4, 0},
      {"back to the first", [&](BinDataWriter &w) { w.SetBuffer(&a); }, 4, 8, 4, 0},
      {"an error", [](BinDataWriter &w) { w.SetError(mFullErr); }, 0, 8, 4, mFullErr},
      {"a later error is not kept", [](BinDataWriter &w) { w.SetError(mgArgErr); }, 0, 8, 4, mFullErr},
      {"a new buffer after the error", [&](BinDataWriter &w) { w.SetBuffer(&b); }, 0, 8, 4, mFullErr},
  };
  BinDataWriter w(&a, BigEndianizer());
  for (Step const &step : steps) {
    SCOPED_TRACE(step.what);
    step.act(w);
    EXPECT_EQ(w.WriteU32(0x01020304u), step.writes);
    EXPECT_EQ(a.GetBytesWritten(), step.inA);
    EXPECT_EQ(b.GetBytesWritten(), step.inB);
    EXPECT_EQ(w.GetError(), step.error);
  }
  UHandle h = b.GetHandle(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Bytes(*h, *h + 4), FromHex("01020304"));

  // Without a buffer from the start: an argument error, and a buffer given
  // later takes nothing.
  BinDataWriter none(nullptr, BigEndianizer());
  EXPECT_EQ(none.GetError(), mgArgErr);
  none.SetBuffer(&b);
  EXPECT_EQ(none.WriteU64(1), 0u);
  EXPECT_EQ(b.GetBytesWritten(), 4u);
}

// An error set from outside (as the type library's readers do) stops the
// items that would still fit in the window.
TEST_F(BinReader, AnErrorSetFromOutsideStopsTheItems) {
  Bytes bytes = FromHex("0102030405060708");
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  BinDataReader r(&in, BigEndianizer());
  EXPECT_EQ(r.ReadU16(), 0x0102u);
  r.SetError(mgStreamMalformedErr);
  EXPECT_EQ(r.ReadU16(), 0u);
  EXPECT_EQ(r.ReadF64(), 0.0);
  EXPECT_EQ(in.GetOffset(), 2u);
  EXPECT_EQ(r.GetError(), mgStreamMalformedErr);

  BinDataReader none(nullptr, BigEndianizer());
  EXPECT_EQ(none.GetError(), mgArgErr);
  EXPECT_EQ(none.ReadU32(), 0u);
}

TEST_F(OutputBuffers, PreflightCountsAndHandleGrowsPastItsInitialSize) {
  PreflightOutputBuf counter;
  BinDataWriter counting(&counter, BigEndianizer());
  counting.WriteLStrFromNarrow(std::string(1000, 'x'));
  counting.WriteU16(1);
  EXPECT_EQ(counter.GetBytesWritten(), 1006u);
  EXPECT_TRUE(counter.IsOnlyCounting());

  HandleOutputBuf buf(1);
  BinDataWriter w(&buf, BigEndianizer());
  for (int i = 0; i < 5000; ++i) w.WriteU16(static_cast<uint16_t>(i));
  UHandle kept = buf.GetHandle(0);
  ASSERT_EQ(DSGetHandleSize(kept), 10000u);
  EXPECT_EQ((*kept)[9998], 0x13);
  EXPECT_EQ((*kept)[9999], 0x87);
  // Not detached: the buffer frees the handle when it goes.
}

// ---- the handle made at the end against the handle grown all along ------

// What a buffer holds when asked: its handle's size and bytes.
struct Asked {
  uint32_t size = 0;
  Bytes bytes;
  bool laidOut = false;  // the data sits where the layout puts a block of its size
};

Asked AskHandle(HandleOutputBuf &buf, int32_t detach) {
  Asked a;
  UHandle h = buf.GetHandle(detach);
  if (!h) return a;
  a.size = DSGetHandleSize(h);
  a.bytes.assign(*h, *h + a.size);
  fundo_internal::Placement placement = fundo_internal::PlacementFor(a.size);
  a.laidOut = (reinterpret_cast<uintptr_t>(*h) + placement.offset) % placement.alignment == 0;
  if (detach == 1) (void)DSDisposeHandle(h);  // ours now, and a real handle
  return a;
}

// n bytes of items, in a mix of sizes, as one writer would put them.
void WriteRun(BinDataWriter &w, uint32_t n, uint32_t seed) {
  uint32_t done = 0;
  for (uint32_t i = seed; done < n; ++i) {
    uint32_t left = n - done;
    if (left >= 15 && i % 5 == 0) {
      done += w.WriteLStrFromNarrow(std::string(11, static_cast<char>('a' + i % 26)));
    } else if (left >= 8 && i % 3 == 0) {
      done += w.WriteF64(i * 0.5);
    } else if (left >= 4 && i % 2 == 0) {
      done += w.WriteU32(i * 2654435761u);
    } else if (left >= 2 && i % 7 == 1) {
      done += w.WriteU16(static_cast<uint16_t>(i));
    } else {
      done += w.WriteU8(static_cast<uint8_t>(i));
    }
  }
}

// The bytes of a handle buffer go to a plain block until the handle is first
// asked for, which is then made at its final size; from then on they go to
// the handle, which grows. Asking first and writing after (the handle grown
// all along) must give the same handle: size, bytes and layout, at sizes on
// both sides of the layout's steps (1 KiB, 16 KiB, 1 MiB), counted strings
// too, and again for a buffer reused after its handle was taken away.
TEST_F(OutputBuffers, TheHandleMadeAtTheEndIsTheHandleGrownAllAlong) {
  struct Case {
    uint32_t bytes;
    uint32_t initial;
  };
  Case const cases[] = {{0, 0},        {1, 0},       {3, 1},       {63, 0},         {64, 0},
                        {1019, 4},     {1020, 0},    {1024, 4096}, {16380, 0},      {16388, 100},
                        {70001, 0},    {1048568, 0}, {1048572, 0}, {1048576, 1024}, {1048580, 0},
                        {3000000, 0}};
  for (Case const &c : cases) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bytes << " bytes, initial " << c.initial << (counted ? ", counted" : ""));
      auto make = [&]() -> std::unique_ptr<HandleOutputBuf> {
        if (counted) return std::make_unique<LStrOutputBuf>(c.initial);
        return std::make_unique<HandleOutputBuf>(c.initial);
      };
      PlainOutputBuf plain;
      {
        BinDataWriter w(&plain, BigEndianizer());
        WriteRun(w, c.bytes, c.bytes);
      }
      Bytes expected = plain.bytes;
      if (counted) {
        int32_t count = static_cast<int32_t>(expected.size());
        expected.insert(expected.begin(), reinterpret_cast<uint8_t *>(&count), reinterpret_cast<uint8_t *>(&count) + 4);
      }

      std::unique_ptr<HandleOutputBuf> atEnd = make(), grown = make();
      ASSERT_TRUE(AskHandle(*grown, 0).laidOut);  // the handle from the start
      {
        BinDataWriter w(atEnd.get(), BigEndianizer());
        WriteRun(w, c.bytes, c.bytes);
        BinDataWriter g(grown.get(), BigEndianizer());
        WriteRun(g, c.bytes, c.bytes);
        ASSERT_EQ(w.GetError(), 0);
        ASSERT_EQ(g.GetError(), 0);
      }
      Asked a = AskHandle(*atEnd, 0), b = AskHandle(*grown, 0);
      EXPECT_EQ(a.size, expected.size());
      EXPECT_TRUE(a.bytes == expected);
      EXPECT_TRUE(a.laidOut);
      EXPECT_EQ(b.size, expected.size());
      EXPECT_TRUE(b.bytes == expected);
      EXPECT_TRUE(b.laidOut);

      // Written on after the handle was asked for: both grow the handle.
      {
        BinDataWriter w(atEnd.get(), BigEndianizer());
        w.WriteU32(0xA1B2C3D4u);
        BinDataWriter g(grown.get(), BigEndianizer());
        g.WriteU32(0xA1B2C3D4u);
      }
      a = AskHandle(*atEnd, 1);
      b = AskHandle(*grown, 1);
      EXPECT_EQ(a.size, expected.size() + 4);
      EXPECT_TRUE(a.bytes == b.bytes);
      EXPECT_TRUE(a.laidOut);

      // Taken away: the buffer starts again from nothing.
      {
        BinDataWriter w(atEnd.get(), BigEndianizer());
        WriteRun(w, c.bytes, c.bytes);
      }
      a = AskHandle(*atEnd, 1);
      EXPECT_EQ(a.size, expected.size());
      EXPECT_TRUE(a.bytes == expected);
      EXPECT_TRUE(a.laidOut);
    }
  }
}

// The thread reuses one buffer's block for its next buffer: the next stream
// must start empty and keep to its own bytes, also when buffers overlap,
// one is dropped before it gave a handle, or the thread ends.
TEST_F(OutputBuffers, BuffersOneAfterAnotherOrTogetherKeepToTheirOwnBytes) {
  auto bytesOf = [](HandleOutputBuf &buf) { return AskHandle(buf, 0).bytes; };
  {
    HandleOutputBuf big;
    BinDataWriter w(&big, BigEndianizer());
    WriteRun(w, 200000, 7);
    ASSERT_EQ(bytesOf(big).size(), 200000u);
  }
  {
    HandleOutputBuf dropped;  // written, never asked for
    BinDataWriter w(&dropped, BigEndianizer());
    w.WriteU64(0x1122334455667788ull);
  }
  HandleOutputBuf first, second;
  {
    BinDataWriter a(&first, BigEndianizer()), b(&second, BigEndianizer());
    a.WriteU16(0x0102);
    b.WriteU8(0xFF);
    a.WriteU16(0x0304);
    b.WriteU8(0xFE);
  }
  EXPECT_EQ(bytesOf(first), FromHex("01020304"));
  EXPECT_EQ(bytesOf(second), FromHex("FFFE"));
  HandleOutputBuf empty;
  EXPECT_EQ(AskHandle(empty, 1).size, 0u);
  LStrOutputBuf counted;
  {
    BinDataWriter w(&counted, BigEndianizer());
    w.WriteU8(0x41);
  }
  EXPECT_EQ(bytesOf(counted), FromHex("01000000 41"));

  // On threads of their own, each leaving its block behind as it ends.
  for (int round = 0; round < 3; ++round) {
    Bytes got;
    std::thread t([&] {
      HandleOutputBuf buf;
      {
        BinDataWriter w(&buf, BigEndianizer());
        WriteRun(w, 5000u * (round + 1), 3);
      }
      got = bytesOf(buf);
      HandleOutputBuf next;
      BinDataWriter w(&next, BigEndianizer());
      w.WriteU32(static_cast<uint32_t>(round));
    });
    t.join();
    EXPECT_EQ(got.size(), 5000u * (round + 1));
  }
}

// From the size at which a handle's block starts page-phased, the block the
// bytes were written to becomes the handle's: its data is where the first
// byte was written (a few bytes off at most when the thread's last stream
// ended on another offset, never when it ended like this one), and it is
// laid out as a new handle of its size is. A stream that filled little of
// its last doubling gives the rest back (the runtime library may move it to
// do so), so its handle holds about what a new one would.
TEST_F(OutputBuffers, ALargeStreamBecomesTheHandleWhereItWasWritten) {
  struct Case {
    uint32_t bytes;
    bool fillsItsBlock;  // within a quarter of the power of two its buffer grew to
  };
  const Case cases[] = {{16380, true},  {16389, false},   {65530, true},    {70001, false},
                        {1048570, true}, {1048580, false}, {3000000, false}, {(4u << 20) - 8, true}};
  for (Case const &c : cases) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bytes << " bytes" << (counted ? ", counted" : ""));
      std::thread([&] {
        for (int round = 0; round < 3; ++round) {
          SCOPED_TRACE(round);
          std::unique_ptr<HandleOutputBuf> buf =
              counted ? std::make_unique<LStrOutputBuf>() : std::make_unique<HandleOutputBuf>();
          int32_t err = 0;
          auto *first = static_cast<uint8_t *>(buf->Reserve(4, &err));
          ASSERT_NE(first, nullptr);
          std::memcpy(first, "head", 4);
          {
            BinDataWriter w(buf.get(), BigEndianizer());
            WriteRun(w, c.bytes - 4, c.bytes);
          }
          // Where the bytes are now: the block may have moved as it grew.
          auto *end = static_cast<uint8_t *>(buf->Reserve(0, &err));
          ASSERT_NE(end, nullptr);
          uint8_t *written = end - c.bytes - (counted ? 4 : 0);
          UHandle h = buf->GetHandle(0);
          ASSERT_NE(h, nullptr);
          uint32_t size = c.bytes + (counted ? 4 : 0);
          ASSERT_EQ(DSGetHandleSize(h), size);
          EXPECT_EQ(std::memcmp(*h + (counted ? 4 : 0), "head", 4), 0);
          fundo_internal::Placement placement = fundo_internal::PlacementFor(size);
          EXPECT_EQ((reinterpret_cast<uintptr_t>(*h) + placement.offset) % placement.alignment, 0u);
          if (size < fundo_internal::kPhasedFrom) continue;
          EXPECT_EQ((reinterpret_cast<uintptr_t>(*h) + placement.offset) % 4096, 0u);
          uint32_t guard = fundo_internal::HandleGuardSize();
          fundo_internal::BlockView view = fundo_internal::ViewBlock(*h, guard);
          size_t layout = view.lead + size_t{fundo_internal::AllocationSize(size, placement, guard)};
          EXPECT_LE(malloc_usable_size(fundo_internal::AllocationOf(view)), layout + layout / 4 + 4096);
          if (!c.fillsItsBlock) continue;
          if (round == 0) {
            EXPECT_LE(std::max(*h, written) - std::min(*h, written), 8) << static_cast<void *>(*h) << " "
                                                                       << static_cast<void *>(written);
          } else {
            EXPECT_EQ(*h, written);
          }
        }
      }).join();
    }
  }
}

// A stream written round after round on one thread: when the handle made
// from its block is disposed on the thread, the block waits for the thread's
// next stream, which then writes where the last handle had its data, with
// no block of the runtime library's grown or cut. Whatever became of the last
// handle (kept, resized, disposed elsewhere), each stream's handle holds its
// own bytes and the last one, while alive, keeps its own.
TEST_F(OutputBuffers, ADisposedStreamHandlesBlockServesTheThreadsNextStream) {
  enum class End { kWithTheBuffer, kDetachedAndDisposed, kGrownThenDisposed, kCutThenDisposed, kDisposedElsewhere, kKept };
  struct Case {
    uint32_t bytes;
    End end;
    bool comesBack;  // the next stream writes where this one's handle had its data
  };
  const Case cases[] = {
      {16384, End::kWithTheBuffer, true},         {16389, End::kDetachedAndDisposed, true},
      {65530, End::kWithTheBuffer, true},         {80000, End::kWithTheBuffer, true},
      {80000, End::kDetachedAndDisposed, true},   {80000, End::kGrownThenDisposed, false},
      {80000, End::kCutThenDisposed, false},      {80000, End::kDisposedElsewhere, false},
      {80000, End::kKept, false},                 {1048572, End::kWithTheBuffer, true},
      {1048576, End::kDetachedAndDisposed, true}, {1048580, End::kWithTheBuffer, true},
      {2000000, End::kWithTheBuffer, true},       {3000000, End::kWithTheBuffer, false},
  };
  for (Case const &c : cases) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bytes << " bytes, end " << static_cast<int>(c.end)
                                      << (counted ? ", counted" : ""));
      std::thread([&] {
        uint8_t *lastData = nullptr;
        std::vector<std::pair<UHandle, Bytes>> kept;
        for (uint32_t round = 0; round < 4; ++round) {
          SCOPED_TRACE(round);
          PlainOutputBuf plain;
          {
            BinDataWriter w(&plain, BigEndianizer());
            WriteRun(w, c.bytes, c.bytes + round);
          }
          std::unique_ptr<HandleOutputBuf> buf =
              counted ? std::make_unique<LStrOutputBuf>() : std::make_unique<HandleOutputBuf>();
          {
            BinDataWriter w(buf.get(), BigEndianizer());
            WriteRun(w, c.bytes, c.bytes + round);
            ASSERT_EQ(w.GetError(), 0);
          }
          UHandle h = buf->GetHandle(c.end == End::kWithTheBuffer ? 0 : 1);
          ASSERT_NE(h, nullptr);
          uint32_t header = counted ? 4 : 0;
          ASSERT_EQ(DSGetHandleSize(h), c.bytes + header);
          EXPECT_TRUE(Bytes(*h + header, *h + header + c.bytes) == plain.bytes);
          if (round >= 1 && c.comesBack) {
            EXPECT_EQ(*h, lastData);
          }
          if (round >= 1 && c.end == End::kKept) {
            EXPECT_NE(*h, lastData);
          }
          lastData = *h;
          switch (c.end) {
            case End::kWithTheBuffer: break;  // disposed with the buffer below
            case End::kDetachedAndDisposed: ASSERT_EQ(DSDisposeHandle(h), mgNoErr); break;
            case End::kGrownThenDisposed:
              ASSERT_EQ(DSSetHandleSize(h, 2 * c.bytes), mgNoErr);
              ASSERT_EQ(DSDisposeHandle(h), mgNoErr);
              break;
            case End::kCutThenDisposed:
              ASSERT_EQ(DSSetHandleSize(h, c.bytes / 3), mgNoErr);
              ASSERT_EQ(DSDisposeHandle(h), mgNoErr);
              break;
            case End::kDisposedElsewhere: std::thread([h] { ASSERT_EQ(DSDisposeHandle(h), mgNoErr); }).join(); break;
            case End::kKept: kept.emplace_back(h, Bytes(*h, *h + DSGetHandleSize(h))); break;
          }
        }
        for (auto const &[h, bytes] : kept) {
          EXPECT_TRUE(Bytes(*h, *h + DSGetHandleSize(h)) == bytes);
          ASSERT_EQ(DSDisposeHandle(h), mgNoErr);
        }
      }).join();
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
using OutputBuffersDeathTest = OutputBuffers;

// The block waits for the next stream; the disposed handle's data in it is
// poisoned all the same.
TEST_F(OutputBuffersDeathTest, TheDataOfADisposedStreamHandleStaysPoisonedWhileItsBlockWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        volatile uint8_t *stale = nullptr;
        {
          HandleOutputBuf buf;
          BinDataWriter w(&buf, BigEndianizer());
          WriteRun(w, 80000, 1);
          stale = *buf.GetHandle(0);
        }  // the handle is disposed with its buffer
        stale[100] = 1;
      },
      "use-after-poison");
}
#endif

class FlatPaths : public PathRuntimeTest {};

TEST_F(FlatPaths, EmptyPathIsTwelveBytesAndComponentsFollow) {
  HandleOutputBuf buf;
  ASSERT_EQ(FFlattenPath2(nullptr, &buf, BigEndianizer()), 0);
  PathRef relative(PathRef::kRelativeRoot);
  ASSERT_EQ(FFlattenPath2(&relative, &buf, BigEndianizer()), 0);
  EXPECT_EQ(TakeBytes(buf), FromHex("50544830 00000004 0002 0000  50544830 00000004 0001 0000"));

  PathRef absolute(PathRef::kAbsoluteRoot);
  absolute.Append("tmp");
  absolute.Append("ab");
  Path p = &absolute;
  BinDataWriter w(&buf, BigEndianizer());
  EXPECT_EQ(w.WritePath(p), 12u + 4 + 3);
  EXPECT_EQ(TakeBytes(buf), FromHex("50544830 0000000B 0000 0002 03746D70 026162"));
}

TEST_F(FlatPaths, RoundTripGivesTheSamePath) {
  const char *texts[] = {"/", "/tmp/a b/c", "rel/x", "../up", "C:\\dir\\file"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    Path p = nullptr;
    ASSERT_EQ(FDisplayTextToPath(text, static_cast<int32_t>(strlen(text)), &p), 0);
    HandleOutputBuf buf;
    BinDataWriter w(&buf, BigEndianizer());
    w.WritePath(p);
    w.WriteU8(0x5A);
    Bytes bytes = TakeBytes(buf);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    BinDataReader r(&in, BigEndianizer());
    PathRef *back = r.ReadPath();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(FPathCmp(p, back), 0);
    EXPECT_EQ(FTypeOfPath(p), FTypeOfPath(back));
    EXPECT_EQ(r.ReadU8(), 0x5A);
    EXPECT_EQ(r.GetError(), 0);
    PathRef::Destroy(&back);
    FDestroyPath(&p);
  }
}

TEST_F(FlatPaths, MalformedFlatPathsAreRefusedWithoutAPath) {
  struct Case {
    const char *name;
    const char *hex;
    MgErr error;
  } const cases[] = {
      {"short header", "50544830 0000", mgStreamShortErr},
      {"wrong tag", "58585858 00000004 0000 0000", mgStreamMalformedErr},
      {"length below the header", "50544830 00000002 0000", mgStreamMalformedErr},
      {"length past input", "50544830 7FFFFFFF 0000 0000", mgStreamShortErr},
      {"unknown type", "50544830 00000004 0009 0000", mgStreamMalformedErr},
      {"component past length", "50544830 00000006 0000 0001 0561", mgStreamMalformedErr},
      {"bytes left over", "50544830 00000006 0000 0001 0061", mgStreamMalformedErr},
      {"not a path with components", "50544830 00000005 0002 0001 00", mgStreamMalformedErr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = FromHex(c.hex);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    PathRef *path = reinterpret_cast<PathRef *>(&bytes);
    EXPECT_EQ(FUnFlattenPath2(&in, &path, BigEndianizer()), c.error);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(in.GetOffset(), 0u);
  }
}

}  // namespace
