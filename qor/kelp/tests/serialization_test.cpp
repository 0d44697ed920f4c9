// Bounded buffers and the serialized forms of the string classes.
#include "qor/kelp/Serialization.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "qor/kelp/StringBase.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::Text;
using kelp_test::ThrowsAt;
using qor::kelp::AnsiString;
using qor::kelp::StringBase;
using qor::kelp::Utf8String;
using qor::kelp::exception::BufferOverflow;
using qor::kelp::exception::DeserializationError;
using qor::kelp::exception::InvalidSequence;
using Bytes = std::vector<uint8_t>;

// Serialized allocates exactly SerializedSize bytes and requires Serialize to end the cursor at
// the last one. Every form test therefore also checks that the predicted size matches the bytes
// written.
template <class S>
Bytes Serialized(const S &s) {
  Bytes out(s.SerializedSize());
  uint8_t *cursor = out.data();
  s.Serialize(cursor, out.data() + out.size());
  EXPECT_EQ(cursor, out.data() + out.size());
  return out;
}

// Deserialized starts from "junk", so any leftover old text would show in the result. It also
// requires the whole input to be consumed.
template <class S>
S Deserialized(const Bytes &in) {
  S s("junk");
  const uint8_t *cursor = in.data();
  s.Deserialize(cursor, in.data() + in.size());
  EXPECT_EQ(cursor, in.data() + in.size());
  return s;
}

// 0x04030201 is written as 1, 2, 3, 4, lowest byte first. A second UInt32 needs 4 bytes but only 1
// is left, so it throws, and w stays where it was so the single byte 6 still fits.
TEST(BoundedBuffer, ReadsAndWritesStayInside) {
  uint8_t buffer[6] = {};
  uint8_t *w = buffer;
  qor::kelp::WriteUInt32(0x04030201u, w, buffer + 6);
  qor::kelp::WriteByte(5, w, buffer + 6);
  EXPECT_THROW(qor::kelp::WriteUInt32(1, w, buffer + 6), BufferOverflow);
  qor::kelp::WriteBytes("\x06", 1, w, buffer + 6);
  EXPECT_THROW(qor::kelp::WriteByte(7, w, buffer + 6), BufferOverflow);
  EXPECT_EQ(w, buffer + 6);
  EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  const uint8_t *r = buffer;
  uint32_t value = 0;
  qor::kelp::ReadUInt32(value, r, buffer + 6);
  EXPECT_EQ(value, 0x04030201u);
  uint8_t rest[3];
  // Reading 3 bytes when only 2 remain throws and leaves r at buffer + 4. The 2-byte read that
  // follows then succeeds.
  EXPECT_THROW(qor::kelp::ReadBytes(rest, 3, r, buffer + 6), DeserializationError);
  EXPECT_EQ(r, buffer + 4);
  qor::kelp::ReadBytes(rest, 2, r, buffer + 6);
  // A position past the end, inside a larger array: pointing past an
  // array's end is itself undefined.
  uint8_t wider[8] = {};
  // A position beyond the end (wider + 7 against an end of wider + 6) fails even for a zero count.
  EXPECT_THROW(qor::kelp::CheckReadable(0, wider + 7, wider + 6), DeserializationError);
  EXPECT_THROW(qor::kelp::CheckWritable(0, wider + 7, wider + 6), BufferOverflow);
  // r is at the end here, so the 1-byte check throws. Exceptions from these checks carry no file
  // or line stamp.
  try {
    qor::kelp::CheckReadable(1, r, buffer + 6);
  } catch (const DeserializationError &e) {
    EXPECT_EQ(e.File(), nullptr);
    EXPECT_EQ(e.Line(), 0u);
  }
}

// AnsiString counts and writes a terminating zero byte: the empty string has length 1 followed by
// one zero byte. Utf8String and StringBase write no terminator. StringBase's length counts bytes,
// so one accented unit gives length 2.
TEST(StringSerialization, KnownForms) {
  EXPECT_EQ(Serialized(AnsiString()), (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(Serialized(Utf8String()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Serialized(StringBase()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Serialized(StringBase(u"\u00E9")), (Bytes{2, 0, 0, 0, 0xC3, 0xA9}));
  EXPECT_EQ(Serialized(AnsiString("a\0b", 3u)), (Bytes{4, 0, 0, 0, 'a', 0, 'b', 0}));
  EXPECT_EQ(Serialized(Utf8String("ab")), (Bytes{2, 0, 0, 0, 'a', 'b'}));
  Bytes out(7);
  uint8_t *cursor = out.data();
  // Serialize returns 3, the number of text bytes without the 4-byte length field, while the
  // cursor moves over all 7 bytes.
  EXPECT_EQ(StringBase(u"\u4E2D").Serialize(cursor, out.data() + out.size()), 3u);
  EXPECT_EQ(cursor, out.data() + 7);
}

TEST(StringSerialization, RoundTrips) {
  // The text holds an embedded NUL, a supplementary character and a trailing lone surrogate unit,
  // and each must survive the round trip unchanged.
  const std::u16string wide = std::u16string(u"x\0\u00E9\U0001F600", 5) + std::u16string(1, char16_t(0xD800));
  StringBase s(wide.data(), uint32_t(wide.size()));
  EXPECT_EQ(Text(Deserialized<StringBase>(Serialized(s))), wide);
  EXPECT_EQ(Text(Deserialized<AnsiString>(Serialized(AnsiString("a\0b", 3u)))), std::string("a\0b", 3));
  EXPECT_EQ(Text(Deserialized<Utf8String>(Serialized(Utf8String("\xC3\xA9")))), "\xC3\xA9");
  // Deserializing an empty form into a 100-unit string must leave it empty with capacity 0, so the
  // old buffer is released, not kept.
  StringBase big(100, u'x');
  Bytes empty = Serialized(StringBase());
  const uint8_t *cursor = empty.data();
  big.Deserialize(cursor, empty.data() + empty.size());
  EXPECT_TRUE(big.IsEmpty());
  EXPECT_EQ(big.Capacity(), 0u);
}

TEST(StringSerialization, AnsiTerminatorIsRequired) {
  const Bytes missing{3, 0, 0, 0, 'a', 'b', 'c'};
  const Bytes zero{0, 0, 0, 0};
  // Neither input ends in a zero byte: the first holds 3 bytes ending in 'c', and the second has
  // length 0, leaving no room for one. Both throw before the cursor or the string changes. With a
  // final 0, the result is "ab".
  for (const Bytes &in : {missing, zero}) {
    AnsiString s("keep");
    const uint8_t *cursor = in.data();
    EXPECT_TRUE(ThrowsAt<DeserializationError>([&] { s.Deserialize(cursor, in.data() + in.size()); },
                                               "qor\\kelp\\StringBase", 1660));
    EXPECT_EQ(cursor, in.data());
    EXPECT_EQ(Text(s), "keep");
  }
  EXPECT_EQ(Text(Deserialized<AnsiString>(Bytes{3, 0, 0, 0, 'a', 'b', 0})), "ab");
}

TEST(StringSerialization, ShortBuffersChangeNothing) {
  StringBase s(u"\u00E9t\u00E9");
  // The output is one byte short and filled with 0xEE, so the intact fill and the unmoved cursor
  // show that nothing was written before the throw.
  Bytes out(s.SerializedSize() - 1, 0xEE);
  uint8_t *cursor = out.data();
  EXPECT_THROW(s.Serialize(cursor, out.data() + out.size()), BufferOverflow);
  EXPECT_EQ(cursor, out.data());
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
  AnsiString a("abc");
  Bytes small(a.SerializedSize() - 1);
  uint8_t *c2 = small.data();
  EXPECT_THROW(a.Serialize(c2, small.data() + small.size()), BufferOverflow);

  // The first input claims 9 bytes but carries 2, and the second is a 3-byte partial header. Each
  // must throw and leave both the cursor and w untouched.
  const Bytes longer{9, 0, 0, 0, 'a', 'b'};
  const Bytes header{1, 0, 0};
  for (const Bytes &in : {longer, header}) {
    StringBase w(u"keep");
    const uint8_t *rc = in.data();
    EXPECT_THROW(w.Deserialize(rc, in.data() + in.size()), DeserializationError);
    EXPECT_EQ(rc, in.data());
    EXPECT_EQ(Text(w), u"keep");
  }
}

// Address space that reads as zeros and costs no memory until written.
struct Reserved {
  // On failure mmap returns MAP_FAILED, not null. The destructor therefore unmaps only a
  // successful mapping, and callers compare data against MAP_FAILED.
  explicit Reserved(size_t bytes)
      : size(bytes),
        data(static_cast<uint8_t *>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))) {}
  ~Reserved() {
    if (data != MAP_FAILED) munmap(data, size);
  }
  size_t size;
  uint8_t *data;
};

// A narrow string whose text is `length` reserved bytes, for lengths no test
// can afford to fill; its own buffer is put back before it is destroyed.
template <class S>
struct OverReserved : S {
  // begin_, end_ and capEnd_ are reached through this-> because S is a dependent base. saved is
  // initialised from them before the body repoints them, since the base is constructed first.
  OverReserved(uint8_t *text, uint32_t length) : saved{this->begin_, this->end_, this->capEnd_} {
    this->begin_ = reinterpret_cast<char *>(text);
    this->end_ = this->begin_ + length;
    this->capEnd_ = this->end_;
  }
  ~OverReserved() {
    this->begin_ = saved[0];
    this->end_ = saved[1];
    this->capEnd_ = saved[2];
  }
  char *saved[3];
};

template <class S>
void ExpectTooLongRefused(uint8_t *text, const Reserved &out) {
  // Length + 4 (+ 1 for the terminated forms) does not fit the length field.
  OverReserved<S> s(text, 0xFFFFFFFCu);
  // 0xFFFFFFFC + 4 is 2^32, which wraps to 0 in 32 bits. SerializedSize instead answers
  // 0xFFFFFFFF, and Serialize refuses the string.
  EXPECT_EQ(s.SerializedSize(), 0xFFFFFFFFu);
  uint8_t *cursor = out.data;
  EXPECT_THROW(s.Serialize(cursor, out.data + out.size), BufferOverflow);
  EXPECT_EQ(cursor, out.data);
  // The fresh mapping reads as zeros, so any length field written before the throw would show in
  // the first four bytes.
  EXPECT_EQ(Bytes(out.data, out.data + 4), Bytes(4, 0)) << "a length field was written";
}

TEST(StringSerialization, NarrowTextTooLongForTheLengthFieldIsRefused) {
  // text maps 2^32 bytes, covering the 0xFFFFFFFC the strings use. If either mapping fails, the
  // test is skipped rather than failed.
  Reserved text(0x100000000ull);
  Reserved out(0xFFFFFFFFull);  // room for the size SerializedSize answers
  if (text.data == MAP_FAILED || out.data == MAP_FAILED) GTEST_SKIP() << "no 8 GiB of address space to reserve";
  ExpectTooLongRefused<AnsiString>(text.data, out);
  ExpectTooLongRefused<qor::kelp::AsciiString>(text.data, out);
  ExpectTooLongRefused<Utf8String>(text.data, out);
}

TEST(StringSerialization, InvalidUtf8IsRejected) {
  // The two payload bytes are refused when the bytes are decoded into UTF-16, so the call throws
  // InvalidSequence and s keeps its old text.
  const Bytes in{2, 0, 0, 0, 0xC0, 0x80};
  StringBase s(u"keep");
  const uint8_t *cursor = in.data();
  EXPECT_THROW(s.Deserialize(cursor, in.data() + in.size()), InvalidSequence);
  EXPECT_EQ(Text(s), u"keep");
}

}  // namespace
