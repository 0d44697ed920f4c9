// The UTF-16 string: construction, the capacity rules, appending,
// aliasing sources, narrow text and checked sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "oslayer/taskmem.h"
#include "qor/kelp/Memory.h"
#include "qor/kelp/StringBase.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::Text;
using kelp_test::ThrowsAt;
using qor::kelp::AnsiString;
using qor::kelp::AsciiString;
using qor::kelp::npos;
using qor::kelp::StringBase;
using qor::kelp::Utf8String;
using qor::kelp::exception::InvalidSequence;
using qor::kelp::exception::OutOfRange;
using qor::kelp::exception::OutOfRange2;

// A string whose length and capacity are both n ("x" repeated).
StringBase Exact(uint32_t n) { return StringBase(n, u'x'); }

// Turns allocation failures on for the scope.
struct FailingAllocator {
  FailingAllocator(unsigned skip, unsigned count) { oslayer::taskmem::failAfter(skip, count); }
  ~FailingAllocator() { oslayer::taskmem::failAfter(0, 0); }
};

TEST(StringBaseConstruction, EmptyForms) {
  const StringBase forms[] = {StringBase(), StringBase(static_cast<const char16_t *>(nullptr)),
                              StringBase(static_cast<const char *>(nullptr)), StringBase(u""), StringBase(""),
                              StringBase(AnsiString()), StringBase(Utf8String())};
  for (const StringBase &s : forms) {
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_TRUE(s.IsEmpty());
    ASSERT_NE(s.CStr(), nullptr);
    EXPECT_EQ(s.CStr()[0], 0);
    EXPECT_EQ(s.End(), s.Begin());
  }
}

TEST(StringBaseConstruction, ExactCapacityAndEmbeddedNuls) {
  const char16_t units[] = {u'a', 0, u'b'};
  StringBase s(units, 3);
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s.Capacity(), 3u);
  EXPECT_EQ(std::u16string(s.CStr()), u"a");
  EXPECT_EQ(*s.End(), 0);
  StringBase copy(s);
  EXPECT_EQ(Text(copy), Text(s));
  EXPECT_EQ(StringBase(units, units + 3).Length(), 3u);
  EXPECT_EQ(Text(StringBase(3, u'z')), u"zzz");
  EXPECT_EQ(*StringBase(u"abc")[1], u'b');
}

TEST(StringBaseConstruction, Substring) {
  StringBase s(u"abcdef");
  EXPECT_EQ(Text(StringBase(s, 2, 3)), u"cde");
  EXPECT_EQ(Text(StringBase(s, 4, npos)), u"ef");
  EXPECT_TRUE(StringBase(s, s.Length(), 5).IsEmpty());
  EXPECT_TRUE(ThrowsAt<OutOfRange2>([&] { StringBase(s, s.Length() + 1, 0); }, "qor\\kelp\\StringBase", 699));
}

TEST(StringBaseConstruction, FromNarrowText) {
  EXPECT_EQ(Text(StringBase("caf\xC3\xA9")), u"caf\u00E9");
  EXPECT_EQ(Text(StringBase("a\0b", 3u)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(Text(StringBase(AnsiString("\xE2\x82\xAC"))), u"\u20AC");
  EXPECT_EQ(Text(StringBase(Utf8String("\xED\xA0\xBD\xED\xB8\x80"))), u"\U0001F600");
  // Invalid bytes in the ANSI code page are replaced, never rejected.
  EXPECT_EQ(Text(StringBase("a\xFF" "b")), u"a\uFFFDb");
  EXPECT_EQ(Text(StringBase(AsciiString("a\xE9"))), u"a\uFFFD");
  // The library's UTF-8 coder rejects four-byte sequences.
  EXPECT_THROW(StringBase(Utf8String("\xF0\x9F\x98\x80")), InvalidSequence);
}

TEST(StringBaseCapacity, GrowthDoublesTheRequiredLength) {
  StringBase s = Exact(10);
  ASSERT_EQ(s.Capacity(), 10u);
  s += u'y';
  EXPECT_EQ(s.Capacity(), 22u);
  const char16_t *buffer = s.Begin();
  s += u'y';
  EXPECT_EQ(s.Begin(), buffer);
  EXPECT_EQ(s.Length(), 12u);
}

TEST(StringBaseCapacity, GrowthFallsBackToTheExactSize) {
  StringBase s = Exact(10);
  {
    FailingAllocator failing(0, 1);  // the doubled attempt fails, the exact one not
    s += u'y';
  }
  EXPECT_EQ(s.Capacity(), 11u);
  EXPECT_EQ(Text(s), std::u16string(10, u'x') + u"y");
}

TEST(StringBaseCapacity, FailedAllocationLeavesTheStringAlone) {
  StringBase s = Exact(10);
  try {
    FailingAllocator failing(0, 2);
    s += u'y';
    FAIL() << "no exception";
  } catch (const std::bad_alloc &e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  EXPECT_EQ(Text(s), std::u16string(10, u'x'));
  EXPECT_EQ(s.Capacity(), 10u);
}

TEST(StringBaseCapacity, FitRuleOnAssignment) {
  const struct {
    uint32_t capacity;
    uint32_t assigned;
    bool keeps;
  } cases[] = {{7, 3, false}, {6, 3, true}, {3, 3, true}, {2, 3, false}, {5, 0, false}, {0, 0, true}};
  for (const auto &c : cases) {
    StringBase s = Exact(c.capacity);
    const char16_t *before = s.Begin();
    std::u16string text(c.assigned, u'a');
    s.Assign(text.data(), c.assigned);
    EXPECT_EQ(Text(s), text);
    if (c.keeps) {
      EXPECT_EQ(s.Capacity(), c.capacity) << c.capacity << " <- " << c.assigned;
      EXPECT_EQ(s.Begin(), before);
    } else {
      EXPECT_EQ(s.Capacity(), c.assigned) << c.capacity << " <- " << c.assigned;
    }
  }
}

TEST(StringBaseAppend, Forms) {
  StringBase s(u"ab");
  s += u"cd";
  s.Append(u"efgh", 2);
  s += StringBase(u"gh");
  s.Append(StringBase(u"0123"), 1, 2);
  s.Append(StringBase(u"0123"), 3, npos);
  s += u'!';
  s.Append(2, u'?');
  s += "\xC3\xA9";
  s.Append("xyz", 1);
  s += AnsiString("AN");
  s.Append(AnsiString("SI"), 1, 5);
  s += static_cast<const char16_t *>(nullptr);
  s += static_cast<const char *>(nullptr);
  s.Append(static_cast<const char16_t *>(nullptr), 5);
  EXPECT_EQ(Text(s), u"abcdefgh123!??\u00E9xANI");
}

TEST(StringBaseAppend, InvalidNarrowTextKeepsTheOldText) {
  StringBase s(u"keep");
  EXPECT_THROW(s += StringBase(Utf8String("\xC3")), InvalidSequence);
  EXPECT_EQ(Text(s), u"keep");
  EXPECT_EQ(*s.End(), 0);
}

TEST(StringBaseConcatenation, OneExactAllocation) {
  const char16_t units[] = {u'a', 0, u'b'};
  StringBase a(units, 3);
  StringBase b(u"cd");
  StringBase c = a + b;
  EXPECT_EQ(c.Length(), 5u);
  EXPECT_EQ(c.Capacity(), 5u);
  EXPECT_EQ(Text(c), std::u16string(u"a\0bcd", 5));
  EXPECT_EQ(Text(b + u"ef"), u"cdef");
  EXPECT_EQ(Text(b + "\xC3\xA9"), u"cd\u00E9");
  EXPECT_EQ(Text(b + AnsiString("x")), u"cdx");
  EXPECT_EQ(Text(b + u'z'), u"cdz");
  EXPECT_THROW(b + StringBase(Utf8String("\xFF")), InvalidSequence);
}

// Sources that lie in the string's own buffer: every path must read them
// before the buffer moves, shrinks or is overwritten (AddressSanitizer
// watches the reads).
TEST(StringBaseAliasing, AppendOwnText) {
  for (uint32_t n : {1u, 5u, 10u, 40u}) {
    StringBase s = Exact(n);  // full: the append reallocates
    s += s;
    EXPECT_EQ(Text(s), std::u16string(2 * n, u'x')) << n;
    StringBase t(u"abc");
    t.Reserve(10);  // room: no reallocation
    t += t;
    EXPECT_EQ(Text(t), u"abcabc");
  }
  StringBase s(u"abcdef");
  s.Append(s, 2, 3);
  EXPECT_EQ(Text(s), u"abcdefcde");
  StringBase p(u"abcdef");
  p.Append(p.Begin() + 3, 3);  // pointer into the middle, buffer full
  EXPECT_EQ(Text(p), u"abcdefdef");
  StringBase q(u"abcdef");
  q += q.CStr() + 4;
  EXPECT_EQ(Text(q), u"abcdefef");
}

TEST(StringBaseAliasing, AssignFromOwnBuffer) {
  StringBase s(u"abcdefgh");
  // Assigned to itself through another name: the compiler's warning on
  // `s = s` is for slips, and here it is the case under test.
  StringBase const &same = s;
  s = same;
  EXPECT_EQ(Text(s), u"abcdefgh");
  s.Assign(s.CStr(), 2);  // the own begin: left as it is
  EXPECT_EQ(Text(s), u"abcdefgh");
  s.Assign(s.Begin() + 6, 2);  // shrinks far below half the capacity
  EXPECT_EQ(Text(s), u"gh");
  EXPECT_EQ(s.Capacity(), 2u);
  StringBase t(u"0123456789");
  t = t.CStr() + 7;
  EXPECT_EQ(Text(t), u"789");
  StringBase u(u"0123456789");
  u.Assign(u.Begin() + 2, 6);  // overlapping move to the front, buffer kept
  EXPECT_EQ(Text(u), u"234567");
}

TEST(StringBaseAliasing, ReplaceAndInsertFromSelf) {
  const struct {
    const char *name;
    uint32_t pos, count, sourcePos, sourceCount;
    std::u16string expected;
  } cases[] = {
      {"shrinking", 0, 4, 2, 2, u"cdef"},
      {"same size", 0, 2, 4, 2, u"efcdef"},
      {"growing at the front", 0, 1, 0, npos, u"abcdefbcdef"},
      {"growing in the middle", 3, 1, 1, 4, u"abcbcdeef"},
      {"insert all at the end", 6, 0, 0, npos, u"abcdefabcdef"},
      {"insert own tail at the front", 0, 0, 3, 3, u"defabcdef"},
      {"replace all by a middle part", 0, npos, 2, 2, u"cd"},
  };
  for (const auto &c : cases) {
    StringBase s(u"abcdef");
    s.Replace(c.pos, c.count, s, c.sourcePos, c.sourceCount);
    EXPECT_EQ(Text(s), c.expected) << c.name;
  }
  StringBase s(u"abcdef");
  s.Insert(2, s);
  EXPECT_EQ(Text(s), u"ababcdefcdef");
  StringBase p(u"abcdef");
  p.Insert(0, p.Begin() + 4, 2);
  EXPECT_EQ(Text(p), u"efabcdef");
  StringBase q(u"abcdefghijklmnop");
  q.Replace(0, 14, q.Begin() + 10, 4);  // shrinks the buffer after the move
  EXPECT_EQ(Text(q), u"klmnop");
}

TEST(StringBaseLimits, SizesBeyond32BitsFailBeforeAllocating) {
  const char16_t unit = u'a';
  // The unit count plus terminator and the byte size are checked first.
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { StringBase(&unit, 0xFFFFFFFFu); }, "qor/kelp/SafeInteger", 125));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { StringBase(&unit, 0x80000000u); }, "qor/kelp/SafeInteger", 194));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { StringBase(0xFFFFFFFFu, u'a'); }, "qor/kelp/SafeInteger", 125));
  StringBase s(u"abc");
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { s.Append(&unit, 0xFFFFFFFEu); }, "qor/kelp/SafeInteger", 125));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { s.Append(0xFFFFFFFFu, u'a'); }, "qor/kelp/SafeInteger", 125));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { s.Reserve(0xFFFFFFFFu); }, "qor/kelp/SafeInteger", 125));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { s.Reserve(0x80000000u); }, "qor/kelp/SafeInteger", 194));
  // An end 2^32 units on, made from the address as a number: pointer
  // arithmetic that far past the object would itself be undefined. It is
  // never read.
  const auto *farEnd = reinterpret_cast<const char16_t *>(reinterpret_cast<uintptr_t>(&unit) +
                                                          0x100000000ull * sizeof(char16_t));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([&] { StringBase(&unit, farEnd); }, "qor/kelp/NumericCast", 67));
  EXPECT_EQ(Text(s), u"abc");
  EXPECT_EQ(s.Capacity(), 3u);
}

// Hosts hold arrays of strings and read them directly: the object is the
// three pointers begin, end and capacity end, in that order.
template <class S>
void ExpectThreePointerLayout(S s) {
  static_assert(sizeof(S) == 3 * sizeof(void *));
  s.Reserve(9);
  void *raw[3];
  std::memcpy(raw, &s, sizeof raw);
  EXPECT_EQ(raw[0], static_cast<const void *>(s.Begin()));
  EXPECT_EQ(raw[1], static_cast<const void *>(s.End()));
  EXPECT_EQ(raw[2], static_cast<const void *>(s.Begin() + s.Capacity()));
}

TEST(StringLayout, ThreePointersInOrder) {
  ExpectThreePointerLayout(StringBase(u"abc"));
  ExpectThreePointerLayout(AnsiString("abc"));
  ExpectThreePointerLayout(AsciiString("abc"));
  ExpectThreePointerLayout(Utf8String("abc"));
}

TEST(StringBaseSwap, ExchangesBuffersWithoutCopying) {
  StringBase a(u"first");
  StringBase b(u"second!");
  const char16_t *bufferA = a.Begin();
  a.Swap(b);
  EXPECT_EQ(Text(a), u"second!");
  EXPECT_EQ(Text(b), u"first");
  EXPECT_EQ(b.Begin(), bufferA);
}

}  // namespace
