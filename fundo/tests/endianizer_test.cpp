// Endianizers, the extended-float forms, floating-point constants, the
// millisecond clock and restarting the memory manager.
#include "fundo/Endianizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fundo/Millisecs.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/services/Services.h"
#include "oslayer/sync.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies n bytes starting at p into a vector, so byte layouts compare with EXPECT_EQ and print on
// failure.
Bytes Stored(const void *p, size_t n) {
  auto b = static_cast<const unsigned char *>(p);
  return Bytes(b, b + n);
}

// The ten meaningful bytes of an extended float.
Bytes Ten(const floatExt &x) { return Stored(&x, 10); }

// Builds an extended float from raw parts in the 10-byte x87 layout: the 64-bit significand in
// bytes 0 to 7 and the sign-and-exponent field in bytes 8 and 9. Starting from 0 clears everything
// else first.
floatExt FromParts(uint64_t significand, uint16_t signExponent) {
  floatExt x = 0;
  std::memcpy(&x, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char *>(&x) + 8, &signExponent, 2);
  return x;
}

// Each row pairs a value with its 16-byte standard form, sign and exponent first in big-endian
// order. For example, 1.0 is 0x3F 0xFF followed by fourteen zeros, and -2.5 sets the sign bit to
// give 0xC0 0x00 with 0x40 from its fraction.
TEST(ExtendedFloat, StandardFormExamples) {
  struct Case {
    const char *name;
    floatExt value;
    Bytes standard;
  };
  const Case cases[] = {
      {"1.0", 1.0L, {0x3F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-2.5", -2.5L, {0xC0, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"0", 0.0L, Bytes(16, 0)},
      {"-0", -0.0L, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"+inf", std::numeric_limits<floatExt>::infinity(), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"smallest denormal", FromParts(1, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[16];
    // The output is prefilled with 0xEE, so the comparison shows that all 16 bytes are written.
    std::memset(out, 0xEE, sizeof out);
    XToStd(&c.value, out);
    EXPECT_EQ(Stored(out, 16), c.standard);
    // back starts at 123, so a StdToX that left it untouched fails. Only the ten meaningful bytes
    // are compared because the rest of the long double is not part of its value.
    floatExt back = 123;
    StdToX(c.standard.data(), &back);
    EXPECT_EQ(Ten(back), Ten(c.value));
  }
  // Bytes 10-15 are ignored when read.
  Bytes one = cases[0].standard;
  for (int i = 10; i < 16; ++i) one[i] = 0xA5;
  floatExt back;
  StdToX(one.data(), &back);
  EXPECT_EQ(back, 1.0L);
}

// Collects values that exercise every part of the encoding: signed zeros, extremes, subnormals,
// infinities, NaNs with payloads, the lowest significand bit, and 33 powers from 2^-16000 to
// 2^15904 in steps of 997.
std::vector<floatExt> InterestingValues() {
  std::vector<floatExt> values = {
      0.0L, -0.0L, 1.0L, -1.0L, -2.5L, 3.14159265358979323846264L, 1e-300L, 1e300L, 1e4000L, -1e-4000L,
      LDBL_MIN, -LDBL_MIN, LDBL_MAX, -LDBL_MAX, LDBL_EPSILON, 1.0L + LDBL_EPSILON,
      std::numeric_limits<floatExt>::denorm_min(), -std::numeric_limits<floatExt>::denorm_min(),
      LDBL_MIN / 3, -LDBL_MIN / 7,  // denormals
      std::numeric_limits<floatExt>::infinity(), -std::numeric_limits<floatExt>::infinity(),
      std::numeric_limits<floatExt>::quiet_NaN(), -std::numeric_limits<floatExt>::quiet_NaN(),
      FromParts(0xC000000000000001ull, 0x7FFF),  // NaN with a low payload bit
      FromParts(0x8000000000000001ull, 0x3FFF),  // 1 + 2^-63: the lowest significand bit
  };
  // A spread of ordinary values across the whole exponent range.
  for (int e = -16000; e <= 16000; e += 997) values.push_back(std::ldexp(1.2345678901234567891L, e));
  return values;
}

// Each value is stored and read back through each endianizer and must keep its ten bytes exactly.
// That also covers NaN payloads and the sign of zero, which a floating-point comparison would not
// distinguish.
TEST(ExtendedFloat, EveryEndianizerRoundTripsEveryValue) {
  struct Case {
    const char *name;
    const Endianizer *endianizer;
  };
  const Case cases[] = {{"big", BigEndianizer()}, {"little", LittleEndianizer()}, {"native", NativeEndianizer()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (floatExt value : InterestingValues()) {
      unsigned char stored[16];
      c.endianizer->ToStoredExt(&value, stored);
      floatExt back = 0;
      c.endianizer->ToNativeExt(stored, &back);
      EXPECT_EQ(Ten(back), Ten(value)) << static_cast<double>(value);
    }
  }
}

// For values that are neither NaN nor subnormal, the standard form must equal the __float128
// conversion with its bytes reversed into big-endian order; NaNs and subnormals are left out of
// this check.
TEST(ExtendedFloat, StandardFormOfNormalNumbersIsTheirQuadruplePrecisionForm) {
  for (floatExt value : InterestingValues()) {
    if (std::isnan(value) || (std::fpclassify(value) == FP_SUBNORMAL)) continue;
    // This widening is exact: both formats have a 15-bit exponent, and quadruple precision has
    // more significand bits.
    __float128 quad = static_cast<__float128>(value);
    unsigned char le[16];
    std::memcpy(le, &quad, 16);
    Bytes expected(le, le + 16);
    std::reverse(expected.begin(), expected.end());
    unsigned char out[16];
    XToStd(&value, out);
    EXPECT_EQ(Stored(out, 16), expected) << static_cast<double>(value);
  }
}

// Get32 and Get16 read in each endianizer's own order, so the same bytes give 0x12345678 through
// big and 0x78563412 through little.
TEST(Endianizer, ByteOrders) {
  const unsigned char in[16] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const Endianizer *big = BigEndianizer();
  const Endianizer *little = LittleEndianizer();
  EXPECT_EQ(big->Get32(in), 0x12345678u);
  EXPECT_EQ(little->Get32(in), 0x78563412u);
  EXPECT_EQ(big->Get16(in), 0x1234u);
  EXPECT_EQ(little->Get16(in), 0x3412u);

  // For each width, the big endianizer's conversions reverse the bytes and the little one's copy
  // them unchanged. Both directions are the same byte operation, so both are checked against one
  // expectation.
  struct Case {
    size_t size;
    // Pointers to const member functions let one table drive all four widths.
    void (Endianizer::*toNative)(void const *, void *) const;
    void (Endianizer::*toStored)(void const *, void *) const;
  };
  const Case cases[] = {
      {2, &Endianizer::ToNative16, &Endianizer::ToStored16},
      {4, &Endianizer::ToNative32, &Endianizer::ToStored32},
      {8, &Endianizer::ToNative64, &Endianizer::ToStored64},
      {16, &Endianizer::ToNative128, &Endianizer::ToStored128},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Bytes reversed(in, in + c.size);
    std::reverse(reversed.begin(), reversed.end());
    for (auto conv : {c.toNative, c.toStored}) {
      unsigned char out[16];
      (big->*conv)(in, out);
      EXPECT_EQ(Stored(out, c.size), reversed);
      (little->*conv)(in, out);
      EXPECT_EQ(Stored(out, c.size), Bytes(in, in + c.size));
      // In place.
      std::memcpy(out, in, c.size);
      (big->*conv)(out, out);
      EXPECT_EQ(Stored(out, c.size), reversed);
    }
  }
}

TEST(Endianizer, ExtendedFormsAndProperties) {
  floatExt one = 1.0L;
  unsigned char out[16];
  // The little-endian stored form of 1.0 is the big-endian standard form reversed: fourteen zero
  // bytes, then 0xFF and 0x3F.
  LittleEndianizer()->ToStoredExt(&one, out);
  Bytes expected(14, 0);
  expected.push_back(0xFF);
  expected.push_back(0x3F);
  EXPECT_EQ(Stored(out, 16), expected);

  std::memset(out, 0xEE, sizeof out);
  // The native form is the raw ten bytes of the extended float.
  NativeEndianizer()->ToStoredExt(&one, out);
  EXPECT_EQ(Stored(out, 10), Ten(one));
  EXPECT_EQ(out[10], 0xEE);  // exactly ten bytes written

  // The two standard forms take 16 bytes and the native form 10, and only the big endianizer
  // swaps.
  EXPECT_EQ(BigEndianizer()->StoredExtSize(), 16);
  EXPECT_EQ(LittleEndianizer()->StoredExtSize(), 16);
  EXPECT_EQ(NativeEndianizer()->StoredExtSize(), 10);
  EXPECT_TRUE(BigEndianizer()->IsSwapping());
  EXPECT_FALSE(LittleEndianizer()->IsSwapping());
  EXPECT_FALSE(NativeEndianizer()->IsSwapping());
  // Each getter returns the same object on every call, and the little and native endianizers are
  // distinct objects even though neither swaps.
  EXPECT_EQ(BigEndianizer(), BigEndianizer());
  EXPECT_EQ(LittleEndianizer(), LittleEndianizer());
  EXPECT_EQ(NativeEndianizer(), NativeEndianizer());
  EXPECT_NE(static_cast<const void *>(LittleEndianizer()), static_cast<const void *>(NativeEndianizer()));
}

// A static initialiser of this program, run before those of the runtime
// library, takes the endianizers: each must still be made only once.
Endianizer const *const gEarlyEndianizers[] = {BigEndianizer(), LittleEndianizer(), NativeEndianizer()};

// gEarlyEndianizers is filled during static initialisation, and the getters must later hand back
// those same objects. A memory manager start and stop then destroys them, and the getter called
// afterwards must still give a working endianizer.
TEST(Endianizer, GettersCalledBeforeTheRuntimeIsInitialisedMakeEachOnce) {
  EXPECT_EQ(gEarlyEndianizers[0], BigEndianizer());
  EXPECT_EQ(gEarlyEndianizers[1], LittleEndianizer());
  EXPECT_EQ(gEarlyEndianizers[2], NativeEndianizer());
  // The stop destroys each exactly once.
  IServiceObject *memory = MemoryManagerService();
  ASSERT_EQ(memory->Start(), 0);
  ASSERT_EQ(memory->Stop(), 0);
  EXPECT_EQ(BigEndianizer()->StoredExtSize(), 16);
}

// The memory manager's stop destroys the endianizers; a second start of the
// runtime in the same process must get working ones again.
TEST(Endianizer, WorkAgainAfterTheMemoryManagerStoppedAndStarted) {
  // Three rounds of start, use and stop check that the endianizers are rebuilt after each
  // destruction, not only after the first.
  const unsigned char in[4] = {0x12, 0x34, 0x56, 0x78};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    IServiceObject *memory = MemoryManagerService();
    ASSERT_EQ(memory->Start(), 0);
    EXPECT_EQ(BigEndianizer()->Get32(in), 0x12345678u);
    EXPECT_EQ(LittleEndianizer()->Get32(in), 0x78563412u);
    EXPECT_EQ(NativeEndianizer()->StoredExtSize(), 10);
    ASSERT_EQ(memory->Stop(), 0);
    // Used again before the next start: made afresh on demand.
    EXPECT_EQ(BigEndianizer()->Get32(in), 0x12345678u);
  }
}

// Starting the service fills gFloatingPointConstants. The infinities are checked by bit pattern,
// and nanPattern is all ones, which reads as a NaN when taken as a double.
TEST(FloatingPointConstants, ServiceWritesTheBitPatterns) {
  IServiceObject *service = FloatingPointConstantsService();
  EXPECT_STREQ(service->Name(), "FloatingPointConstants");
  ASSERT_EQ(service->Start(), 0);
  const FloatingPointConstantValues &k = gFloatingPointConstants;
  // The bits are copied out with memcpy, which is well defined where a pointer cast would break
  // the aliasing rules.
  auto bits32 = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  auto bits64 = [](double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
  };
  EXPECT_EQ(bits32(k.floatPlusInfinity), 0x7F800000u);
  EXPECT_EQ(bits32(k.floatMinusInfinity), 0xFF800000u);
  EXPECT_EQ(bits64(k.doublePlusInfinity), 0x7FF0000000000000ull);
  EXPECT_EQ(bits64(k.doubleMinusInfinity), 0xFFF0000000000000ull);
  EXPECT_EQ(k.nanPattern, ~0ull);
  double nan;
  std::memcpy(&nan, &k.nanPattern, 8);
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_EQ(service->Stop(), 0);
}

// MillisecsDiff(a, b) is a minus b modulo 2^32 read as signed. So 5 minus 0xFFFFFFFB is 10 across
// the wrap, 0 minus 1 is -1, and 0x80000000 minus 0 is INT32_MIN.
TEST(Millisecs, DifferenceWrapsIn32Bits) {
  struct Case {
    uint32_t a, b;
    int32_t diff;
  };
  const Case cases[] = {{5, 0xFFFFFFFBu, 10}, {10, 5, 5}, {0, 1, -1}, {0x80000000u, 0, INT32_MIN}};
  for (const Case &c : cases) EXPECT_EQ(MillisecsDiff(c.a, c.b), c.diff) << c.a << " - " << c.b;
}

TEST(Millisecs, ClockFollowsTheTickCounterAcrossItsWrap) {
  // With the offset at zero, base is the real reading; adding 0xFFFFFFF6 minus base moves the
  // clock to 0xFFFFFFF6, which is 2^32 minus 10.
  oslayer::sync::setTickOffset(0);
  uint32_t base = Millisecs();
  // Put the counter 10 ms before its wrap.
  oslayer::sync::setTickOffset(0xFFFFFFF6u - base);
  uint32_t before = Millisecs();
  uint32_t after = before;
  while (MillisecsDiff(after, before) < 20) after = Millisecs();
  EXPECT_LT(after, before);  // wrapped
  EXPECT_GE(MillisecsDiff(after, before), 20);
  EXPECT_LT(MillisecsDiff(after, before), 1000);
  // The offset is reset so that later tests read the real tick count.
  oslayer::sync::setTickOffset(0);
}

// Each destruction appends its id to a shared vector, so the test can read the order in which the
// deletors ran.
struct Tracked {
  static inline std::vector<int> destroyed;
  int id = 0;
  ~Tracked() { destroyed.push_back(id); }
};

TEST(PlacementDeletors, RunNewestFirstAndClearTheOwner) {
  // MGPlacementMake constructs a Tracked in the given storage, stores its address in the owner
  // pointer and returns it. Storage and owners are static, so they remain valid whenever the
  // deletors run.
  alignas(Tracked) static unsigned char storageA[sizeof(Tracked)], storageB[sizeof(Tracked)];
  static Tracked *a = nullptr, *b = nullptr;
  MGPlacementMake<Tracked>(storageA, &a)->id = 1;
  MGPlacementMake<Tracked>(storageB, &b)->id = 2;
  ASSERT_NE(a, nullptr);
  Tracked::destroyed.clear();
  // Deletors run newest first, so id 2 is destroyed before id 1, and each owner pointer is reset
  // to null.
  MGPlacementRunDeletors();
  ASSERT_EQ(Tracked::destroyed.size(), 2u);
  EXPECT_EQ(Tracked::destroyed[0], 2);
  EXPECT_EQ(Tracked::destroyed[1], 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // Nothing left to run.
  Tracked::destroyed.clear();
  MGPlacementRunDeletors();
  EXPECT_TRUE(Tracked::destroyed.empty());
  // The big-endian reading of bytes 0x01 0x02 must still give 0x0102 after the deletors have run.
  EXPECT_EQ(BigEndianizer()->Get16("\x01\x02"), 0x0102u);
}

}  // namespace
