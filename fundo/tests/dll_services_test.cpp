// Services of the core's shared build: numeric conversion, float classes,
// counted-string owners and views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "fundo/HiResClock.h"
#include "fundo/NumericConvert.h"
#include "fundo/startup/ServiceRegistry.h"
#include "fundo/strings/StringUtils.h"
#include "fundo/strings/VXString.h"

namespace {

// Converts one value through ConvertNum and returns the result. D is value-initialised, so a
// conversion that writes nothing reads back as zero, and a nonzero status fails the calling test
// without stopping it.
template <class S, class D>
D Convert(int16_t from, S value, int16_t to) {
  D out{};
  EXPECT_EQ(ConvertNum(from, &value, to, &out), 0);
  return out;
}

// The buffers are prefilled with 0xAA, so any byte written beyond the ten bytes of an extended
// part shows up as a changed guard byte.
TEST(ConvertNum, ExtendedFloatsTakeTheirTenBytesInMemory) {
  // Written: only the 10 bytes of each x87 part; the bytes after them keep
  // what the caller had there.
  unsigned char ext[16];
  std::memset(ext, 0xAA, sizeof ext);
  double d = 2.5;
  ASSERT_EQ(ConvertNum(0x0A, &d, 0x0B, ext), 0);
  long double back = 0;
  // Copying just ten bytes into a long double relies on the x87 layout, in which all of the
  // value's bits are in its first ten bytes.
  std::memcpy(&back, ext, 10);
  EXPECT_EQ(back, 2.5L);
  for (int i = 10; i < 16; ++i) EXPECT_EQ(ext[i], 0xAA) << i;

  unsigned char pair[24];
  std::memset(pair, 0xAA, sizeof pair);
  double complexIn[2] = {1.5, -2.0};
  // The complex pair is written as two adjacent ten-byte parts, real at offset 0 and imaginary at
  // offset 10, 20 bytes in all; bytes 20 to 23 are the guard.
  ASSERT_EQ(ConvertNum(0x0D, complexIn, 0x0E, pair), 0);
  long double re = 0, im = 0;
  std::memcpy(&re, pair, 10);
  std::memcpy(&im, pair + 10, 10);
  EXPECT_EQ(re, 1.5L);
  EXPECT_EQ(im, -2.0L);
  for (int i = 20; i < 24; ++i) EXPECT_EQ(pair[i], 0xAA) << i;

  // Read: a datum in a block of exactly 10 (20) bytes is never read past
  // (AddressSanitizer holds the test to it).
  auto *alone = new unsigned char[10];
  // The heap blocks are exactly 10 and 20 bytes, so AddressSanitizer reports any read past the
  // stored value, which a stack buffer of the type's full size would not reveal.
  std::memcpy(alone, &back, 10);
  double out = 0;
  ASSERT_EQ(ConvertNum(0x0B, alone, 0x0A, &out), 0);
  EXPECT_EQ(out, 2.5);
  // ClassifyFloatNumber reads the same exact-sized block and must also stay within it.
  EXPECT_EQ(ClassifyFloatNumber(alone, 0x0B), kFloatClassNormal);
  delete[] alone;
  auto *alonePair = new unsigned char[20];
  std::memcpy(alonePair, pair, 20);
  double outPair[2] = {0, 0};
  ASSERT_EQ(ConvertNum(0x0E, alonePair, 0x0D, outPair), 0);
  EXPECT_EQ(outPair[0], 1.5);
  EXPECT_EQ(outPair[1], -2.0);
  delete[] alonePair;
}

TEST(ConvertNum, RoundsHalfToEvenSaturatesAndMapsNaNToZero) {
  struct Case {
    double in;
    int32_t toInt32;
    uint8_t toUInt8;
    int8_t toInt8;
  } const cases[] = {
      {2.5, 2, 2, 2},
      {3.5, 4, 4, 4},
      {-2.5, -2, 0, -2},
      {1e12, std::numeric_limits<int32_t>::max(), 255, 127},
      {-1e12, std::numeric_limits<int32_t>::min(), 0, -128},
      {std::nan(""), 0, 0, 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max(), 255, 127},
  };
  for (auto const &c : cases) {
    // Labels any failure in this pass with the input being converted.
    SCOPED_TRACE(c.in);
    EXPECT_EQ((Convert<double, int32_t>(0x0A, c.in, 0x03)), c.toInt32);
    EXPECT_EQ((Convert<double, uint8_t>(0x0A, c.in, 0x05)), c.toUInt8);
    EXPECT_EQ((Convert<double, int8_t>(0x0A, c.in, 0x01)), c.toInt8);
  }
  // Integer-to-integer conversions saturate too: -7 into an unsigned byte gives 0, 300 into a
  // signed byte gives 127, and the all-ones 64-bit unsigned value clamps to the signed 64-bit
  // maximum.
  EXPECT_EQ((Convert<int32_t, uint8_t>(0x03, -7, 0x05)), 0);
  EXPECT_EQ((Convert<int32_t, int8_t>(0x03, 300, 0x01)), 127);
  EXPECT_EQ((Convert<uint64_t, int64_t>(0x08, ~0ull, 0x04)), std::numeric_limits<int64_t>::max());
  EXPECT_EQ((Convert<int16_t, double>(0x02, -3, 0x0A)), -3.0);
  EXPECT_EQ((Convert<uint8_t, uint32_t>(0x15, 200, 0x07)), 200u);  // enum variants convert as their base
  double complexIn[2] = {1.5, -2.0};
  float complexOut[2] = {9, 9};
  // A complex double pair narrows to a complex float pair one part at a time.
  EXPECT_EQ(ConvertNum(0x0D, complexIn, 0x0C, complexOut), 0);
  EXPECT_EQ(complexOut[0], 1.5f);
  EXPECT_EQ(complexOut[1], -2.0f);
  double real = 4;
  double fromReal[2] = {9, 9};
  // Widening a real to a complex target sets the imaginary part to zero; fromReal starts at 9, so
  // a part left untouched would show.
  EXPECT_EQ(ConvertNum(0x0A, &real, 0x0D, fromReal), 0);
  EXPECT_EQ(fromReal[1], 0.0);
  int32_t ignored = 0;
  // An unsupported source code is refused with mgArgErr. One variable serves as both ends because
  // only the status is checked.
  EXPECT_EQ(ConvertNum(0x21, &ignored, 0x03, &ignored), mgArgErr);
}

// One double hits each of the six classes; 4.9e-324 is the smallest positive subnormal double.
TEST(FloatClasses, EveryClassAndTheConstants) {
  struct Case {
    double value;
    int32_t cls;
  } const cases[] = {
      {std::nan(""), kFloatClassNaN},         {DInfinity(), kFloatClassPlusInfinity},
      {DNegInfinity(), kFloatClassMinusInfinity}, {0.0, kFloatClassZero},
      {4.9e-324, kFloatClassSubnormal},        {1.0, kFloatClassNormal},
  };
  for (auto const &c : cases) EXPECT_EQ(ClassifyFloatNumber(&c.value, 0x0A), c.cls) << c.value;
  int32_t i = 1;
  // A non-floating type code gives -1 rather than a class.
  EXPECT_EQ(ClassifyFloatNumber(&i, 0x03), -1);
  // RTfLTX and RTfGTX compare extended floats through pointers and are strict, so a value is not
  // less than itself.
  floatExt a = 1, b = 2, zero = EZero();
  EXPECT_TRUE(RTfLTX(&a, &b));
  EXPECT_TRUE(RTfGTX(&b, &a));
  EXPECT_FALSE(RTfLTX(&a, &a));
  EXPECT_EQ(zero, 0.0L);
  EXPECT_EQ(Min(-3, 2), -3);
}

// Starts the services before each test and stops them after it, so the string and handle calls
// have their runtime. A failed start is fatal in SetUp, so the test body is skipped.
class VXStrings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FundoStartServices(), 0); }
  void TearDown() override { EXPECT_EQ(FundoStopServices(), 0); }
};

TEST_F(VXStrings, OwnerAssignsResizesAndCopiesOut) {
  VXString s;
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Assign("hello", 5), 0);
  // Growing from 5 to 7 zeroes the new tail, as the check of byte 6 shows.
  EXPECT_EQ(s.Resize(7), 0);
  EXPECT_EQ(s.Length(), 7);
  EXPECT_EQ((*s.Handle())->str[6], 0);
  char c[4];
  // CopyToCStr truncates to fit the 4-byte buffer: three characters plus the terminator give
  // "hel".
  s.CopyToCStr(c, sizeof c);
  EXPECT_STREQ(c, "hel");
  unsigned char p[256];
  // CopyToPStr writes a length-prefixed copy, here with a length byte of 7.
  s.CopyToPStr(p);
  EXPECT_EQ(p[0], 7);
  // A negative length is refused, and the string keeps its earlier length of 7.
  EXPECT_EQ(s.Assign("x", -1), mgArgErr);
  EXPECT_EQ(s.Length(), 7);
  std::string big(300, 'b');
  // With 300 characters, the Pascal copy's length byte caps at 255, the most one byte holds; p has
  // room for that byte plus 255 characters.
  EXPECT_EQ(s.Assign(big.data(), 300), mgNoErr);
  s.CopyToPStr(p);
  EXPECT_EQ(p[0], 255);

  // A VXSubString views a counted string without owning it. Assigning the handle sees all 300
  // characters, AssignCStr repoints it at "abc", and a null handle leaves it empty.
  VXSubString view;
  view.Assign(s.Handle());
  EXPECT_EQ(view.Length(), 300);
  view.AssignCStr("abc");
  EXPECT_EQ(std::string(view.Data(), view.Length()), "abc");
  view.Assign(nullptr);
  EXPECT_EQ(view.Length(), 0);
}

TEST_F(VXStrings, ComparisonConversionAndSwap) {
  VXString a, b;
  EXPECT_EQ(a.Assign("abc", 3), mgNoErr);
  EXPECT_EQ(b.Assign("abd", 3), mgNoErr);
  // LHStrCmp takes pointers to the counted strings; the conditionals keep a null handle from being
  // dereferenced.
  LStrHandle ha = a.Handle(), hb = b.Handle();
  // "abc" sorts before "abd" and gives -1, the reverse order gives 1, and two nulls compare equal.
  EXPECT_EQ(LHStrCmp(ha ? &*ha : nullptr, hb ? &*hb : nullptr), -1);
  EXPECT_EQ(LHStrCmp(&*hb, &*ha), 1);
  EXPECT_EQ(LHStrCmp(nullptr, nullptr), 0);
  EXPECT_EQ(b.Assign("ab", 2), mgNoErr);
  // When one string is a prefix of the other, the longer one ("abc" against "ab") compares
  // greater.
  EXPECT_EQ(LHStrCmp(&*ha, &*b.Handle()), 1);

  // CToLStr writes a count followed by the characters into caller memory; the 16-byte buffer,
  // aligned for LStr, holds the count and "xyz".
  alignas(LStr) unsigned char buffer[16];
  auto *l = reinterpret_cast<LStr *>(buffer);
  CToLStr("xyz", l);
  EXPECT_EQ(l->cnt, 3);
  EXPECT_EQ(std::memcmp(l->str, "xyz", 3), 0);

  char x[] = "1234", y[] = "abcd";
  // Only the first 3 bytes are exchanged, so the fourth characters and the terminators stay where
  // they were.
  SwapBlock(x, y, 3);
  EXPECT_STREQ(x, "abc4");
  EXPECT_STREQ(y, "123d");
}

}  // namespace

namespace {

// Two readings taken in order must not go backwards, and the first must be positive, so a clock
// stuck at zero fails.
TEST(HiResClockTest, MovesForwardBetweenTwoReadings) {
  HiResClock first, second;
  first.SetToNow();
  second.SetToNow();
  EXPECT_GE(second.ToSeconds(), first.ToSeconds());
  EXPECT_GT(first.ToSeconds(), 0.0);
}

}  // namespace

namespace {

class ClearingResize : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FundoStartServices(), 0); }
  void TearDown() override { EXPECT_EQ(FundoStopServices(), 0); }
};

TEST_F(ClearingResize, GrowsWithZeroesAndChecksHandles) {
  // A 4-byte handle filled with 0xAB is grown to 64 bytes with DSSetHSzClr: the old bytes survive
  // and bytes 4 to 63 are zeroed.
  UHandle h = DSNewHandle(4);
  ASSERT_NE(h, nullptr);
  std::memset(*h, 0xAB, 4);
  EXPECT_EQ(DSSetHSzClr(h, 64), 0);
  EXPECT_EQ((*h)[3], 0xAB);
  for (int i = 4; i < 64; ++i) ASSERT_EQ((*h)[i], 0) << i;
  // DSCheckHandle accepts a handle from DSNewHandle but returns mgBadHandleErr both for a pointer
  // to a null master pointer and for null itself.
  EXPECT_EQ(DSCheckHandle(h), 0);
  EXPECT_EQ(DSSetHSzClr(nullptr, 8), mgArgErr);
  uint8_t *notAHandle[1] = {nullptr};
  EXPECT_EQ(DSCheckHandle(notAHandle), mgBadHandleErr);
  EXPECT_EQ(DSCheckHandle(nullptr), mgBadHandleErr);
  DSDisposeHandle(h);
}

}  // namespace

namespace {

class AlignedHandles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FundoStartServices(), 0); }
  void TearDown() override { EXPECT_EQ(FundoStopServices(), 0); }
};

// Each row gives the requested alignment, the offset into the data that must land on it, and the
// alignment actually met. For example, 100 is raised to 128 and 3 to 8, and for the second row the
// data address plus 4 must divide by 64.
TEST_F(AlignedHandles, DataPlusOffsetLandsOnTheAlignmentAcrossResizes) {
  struct Case {
    uint32_t alignment, offset, effective;
  } const cases[] = {
      {16, 0, 16}, {64, 4, 64}, {4096, 8, 4096}, {100, 0, 128}, {8, 4, 8}, {3, 0, 8}, {32, 12, 32}, {16, 20, 16},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alignment << "/" << c.offset);
    // The 40 bytes are requested cleared, so each must read zero before the marker byte is
    // written.
    UHandle h = DSNewAlignedHClr(40, c.alignment, c.offset);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(*h) + c.offset) % c.effective, 0u);
    for (int i = 0; i < 40; ++i) ASSERT_EQ((*h)[i], 0);
    (*h)[0] = 0x42;
    // Growing to 5000, shrinking to 12 and growing to 2000000 must each keep the placement and the
    // first byte; a resize that moves the block has to re-align it and carry the data along.
    for (uint32_t size : {5000u, 12u, 2000000u}) {
      ASSERT_EQ(DSSetAlignedHandleSize(h, size, c.alignment, c.offset), 0);
      EXPECT_EQ(DSGetHandleSize(h), size);
      EXPECT_EQ((reinterpret_cast<uintptr_t>(*h) + c.offset) % c.effective, 0u) << size;
      EXPECT_EQ((*h)[0], 0x42);
    }
    EXPECT_EQ(DSDisposeHandle(h), 0);
  }
}

// Offset 3 with alignment 16 and alignment 65536 both give no handle. A refused aligned resize
// returns mgArgErr and leaves the handle's size at 8.
TEST_F(AlignedHandles, PlacementsThatCannotBeLaidOutAreRefused) {
  EXPECT_EQ(DSNewAlignedHClr(8, 16, 3), nullptr);
  EXPECT_EQ(DSNewAlignedHClr(8, 65536, 0), nullptr);
  UHandle h = DSNewHClr(8);
  EXPECT_EQ(DSSetAlignedHandleSize(h, 16, 16, 2), mgArgErr);
  EXPECT_EQ(DSGetHandleSize(h), 8u);
  DSDisposeHandle(h);
}

}  // namespace

namespace {

// ToLStrHandle makes a new counted-string handle from a std::string and ToNarrowString reads it
// back, giving an empty string for null. The caller frees the handle with DSDisposeHandle.
TEST_F(VXStrings, NarrowTextsAndNewHandles) {
  LStrHandle h = StringUtils::ToLStrHandle(std::string("counted"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((*h)->cnt, 7);
  EXPECT_EQ(StringUtils::ToNarrowString(static_cast<LStr const *const *>(h)), "counted");
  EXPECT_EQ(StringUtils::ToNarrowString(static_cast<LStr const *const *>(nullptr)), "");
  DSDisposeHandle(reinterpret_cast<UHandle>(h));
}

}  // namespace
