// Flag names and the rule that makes the usable vector sets.
#include <gtest/gtest.h>

#include <string>

#include "CPUInfo/CPUFeatureFlags.h"

namespace {

namespace F = CPUFeature;
namespace S = CPUSIMDFeature;

constexpr uint64_t kSSEState = 0x2, kAVXState = 0x4, kAVX512State = 0xE0;

// Name takes a bit index and returns nullptr past the last named bit, so 57 is the first unnamed
// CPUFeature index and 31 the first unnamed CPUSIMDFeature index. High() is the upper 32-bit word,
// which puts kAVX512 at bit 56 as 1 << 24 there.
TEST(FeatureFlags, NamesAndBitsFollowTheTable) {
  EXPECT_STREQ(F::Name(0), "FPU");
  EXPECT_STREQ(F::Name(7), "6x86MX");
  EXPECT_STREQ(F::Name(35), "SSE4.1");
  EXPECT_STREQ(F::Name(40), "3DNow");
  EXPECT_STREQ(F::Name(56), "AVX512");
  EXPECT_EQ(F::Name(57), nullptr);
  EXPECT_EQ(F::kCX8.Value(), uint64_t{1} << 9);
  EXPECT_EQ(F::kAVX512.High(), 1u << 24);
  EXPECT_STREQ(S::Name(24), "AVX512F");
  EXPECT_STREQ(S::Name(30), "AVX512BW");
  EXPECT_EQ(S::Name(31), nullptr);
  CPUFeatureFlags all;
  // Setting every index below F::kCount checks that the count ends where the name table does: no
  // bit from 57 up may appear.
  for (int bit = 0; bit < F::kCount; ++bit) all |= CPUFeatureFlags::Bit(bit);
  EXPECT_EQ(all.Value() >> 57, 0u) << "bits 57 and above are never set";
}

TEST(FeatureFlags, SetOperations) {
  CPUFeatureFlags flags = F::kSSE | F::kAVX;
  EXPECT_TRUE(flags.Has(F::kSSE));
  EXPECT_FALSE(flags.Has(F::kSSE2));
  flags &= ~F::kSSE;
  EXPECT_EQ(flags, F::kAVX);
  EXPECT_NE(flags, F::None);
  // The two-word constructor takes the low word and then the high word: 0x1 is bit 0 (kFPU), and
  // 0x2 in the high word is bit 32 + 1 = 33.
  EXPECT_EQ(CPUFeatureFlags(0x1, 0x2), F::kFPU | CPUFeatureFlags::Bit(33));
}

// BuildSIMDFeatureFlags turns CPU features plus an XCR0 value into the vector sets the system can
// use. In each case every present flag must be set and every absent flag must be clear.
TEST(FeatureFlags, SIMDRule) {
  // A machine with AVX, AVX2 and FMA whose usable sets depend only on the XCR0 value each case
  // supplies.
  CPUFeatureFlags const avxMachine = F::kMMX | F::kSSE | F::kSSE2 | F::kXSAVE | F::kOSXSAVE |
                                     F::kAVX | F::kAVX2 | F::kFMA;
  struct Case {
    const char *what;
    CPUFeatureFlags flags;
    uint64_t xcr0;
    CPUSIMDFeatureFlags present;
    CPUSIMDFeatureFlags absent;
  } const cases[] = {
      {"AVX with the YMM state", avxMachine, kSSEState | kAVXState | 1,
       S::kAVX | S::kAVX2 | S::kFMA | S::kSSE2 | S::kMMX, S::None},
      {"AVX without the YMM state", avxMachine, kSSEState | 1, S::kSSE | S::kSSE2,
       S::kAVX | S::kAVX2 | S::kFMA},
      {"OSXSAVE in use without the SSE state", avxMachine, 1, S::kMMX | S::kXSAVE | S::kOSXSAVE,
       S::kSSE | S::kSSE2 | S::kAVX},
      {"no OSXSAVE: SSE whatever XCR0 says", F::kSSE | F::kSSE3 | F::kAVX, 0, S::kSSE | S::kSSE3,
       S::kAVX},
      {"FMA3 is never usable without AVX", F::kFMA3, kSSEState | kAVXState, S::None, S::kFMA3},
      {"AVX-512 needs the opmask and ZMM states", avxMachine | F::kAVX512,
       kSSEState | kAVXState | 1, S::kAVX, S::kAVX512},
      {"AVX-512 with every state", avxMachine | F::kAVX512,
       kSSEState | kAVXState | kAVX512State | 1, S::kAVX512 | S::kAVX, S::None},
  };
  for (auto const &c : cases) {
    // The XCR0 argument is a plain value, so the cases need no processor or replay.
    CPUSIMDFeatureFlags simd = BuildSIMDFeatureFlags(c.flags, c.xcr0);
    EXPECT_TRUE(simd.Has(c.present)) << c.what;
    EXPECT_EQ(simd & c.absent, S::None) << c.what;
    // Even the case with every state enabled leaves bits 24 and above clear, so the AVX-512 subset
    // flags named there are never produced by this rule.
    EXPECT_EQ(simd.Value() >> 24, 0u) << c.what << ": subsets come only from the collector";
  }
}

}  // namespace
