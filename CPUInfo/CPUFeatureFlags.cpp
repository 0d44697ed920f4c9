// CPUInfo/CPUFeatureFlags.cpp - flag names and the SIMD rule.
#include "CPUInfo/CPUFeatureFlags.h"

namespace {

// Each X-macro entry expands to its display text, so the arrays are indexed by bit number. This
// holds only because both lists run in bit order with no gaps, and the asserts check the counts.
#define CPUINFO_NAME(bit, name, text) text,
char const *const kFeatureNames[] = {CPUINFO_FEATURE_LIST(CPUINFO_NAME)};
char const *const kSIMDNames[] = {CPUINFO_SIMD_LIST(CPUINFO_NAME)};
#undef CPUINFO_NAME
static_assert(sizeof kFeatureNames / sizeof kFeatureNames[0] == CPUFeature::kCount);
static_assert(sizeof kSIMDNames / sizeof kSIMDNames[0] == CPUSIMDFeature::kCount);

// kPlain bits need only the feature flag. kSSE bits also need the SSE state, and kAVX bits need
// the full AVX state.
enum class RuleClass { kPlain, kSSE, kAVX };

struct Mirror {
  CPUFeatureFlags feature;
  RuleClass rule;
};

// SIMD bits 0-23 in order: the feature each mirrors and its rule.
constexpr Mirror kMirrors[24] = {
    {CPUFeature::kMMX, RuleClass::kPlain},      {CPUFeature::kMMXX, RuleClass::kPlain},
    {CPUFeature::k6x86MX, RuleClass::kPlain},   {CPUFeature::kFXSR, RuleClass::kPlain},
    {CPUFeature::kSSE, RuleClass::kSSE},        {CPUFeature::kSSE2, RuleClass::kSSE},
    {CPUFeature::kSSE3, RuleClass::kSSE},       {CPUFeature::kSSSE3, RuleClass::kSSE},
    {CPUFeature::kSSE4_1, RuleClass::kSSE},     {CPUFeature::kSSE4_2, RuleClass::kSSE},
    {CPUFeature::kSSE4A, RuleClass::kSSE},      {CPUFeature::kXOP, RuleClass::kPlain},
    {CPUFeature::kMA_SSE, RuleClass::kPlain},   {CPUFeature::k3DNow, RuleClass::kPlain},
    {CPUFeature::k3DNowExt, RuleClass::kPlain}, {CPUFeature::k3DNowPF, RuleClass::kPlain},
    {CPUFeature::kAVX, RuleClass::kAVX},        {CPUFeature::kXSAVE, RuleClass::kPlain},
    {CPUFeature::kOSXSAVE, RuleClass::kPlain},  {CPUFeature::kFMA, RuleClass::kAVX},
    {CPUFeature::kFMA3, RuleClass::kAVX},       {CPUFeature::kFMA4, RuleClass::kAVX},
    {CPUFeature::kAVX2, RuleClass::kAVX},       {CPUFeature::kAVX512, RuleClass::kAVX},
};

constexpr uint64_t kXCR0SSE = 1u << 1;
constexpr uint64_t kXCR0AVX = 1u << 2;
constexpr uint64_t kXCR0AVX512 = 7u << 5;  // opmask, upper ZMM halves, ZMM16-31

}  // namespace

char const *CPUFeature::Name(int bit) {
  return bit >= 0 && bit < kCount ? kFeatureNames[bit] : nullptr;
}

char const *CPUSIMDFeature::Name(int bit) {
  return bit >= 0 && bit < kCount ? kSIMDNames[bit] : nullptr;
}

// The SSE state counts as present when OSXSAVE is clear, so SSE bits then follow the flags alone.
// With AVX, XSAVE and OSXSAVE set and xcr0 0x3, the SSE bits pass but every AVX-class bit fails.
// xcr0 0x7 enables AVX, and the AVX512 bit further needs 0xE0, for example xcr0 0xE7.
CPUSIMDFeatureFlags BuildSIMDFeatureFlags(CPUFeatureFlags flags, uint64_t xcr0) {
  CPUSIMDFeatureFlags result;
  bool const sseState = !flags.Has(CPUFeature::kOSXSAVE) || (xcr0 & kXCR0SSE) != 0;
  bool const avxState = flags.Has(CPUFeature::kXSAVE) && flags.Has(CPUFeature::kOSXSAVE) &&
                        flags.Has(CPUFeature::kAVX) && (xcr0 & kXCR0SSE) != 0 &&
                        (xcr0 & kXCR0AVX) != 0;
  // Only the 24 mirrored bits are set here; bits 24-30 never come from this function.
  for (int i = 0; i < 24; ++i) {
    if (!flags.Has(kMirrors[i].feature)) continue;
    bool usable = true;
    if (kMirrors[i].rule == RuleClass::kSSE) usable = sseState;
    if (kMirrors[i].rule == RuleClass::kAVX) usable = avxState;
    // AVX-512 registers need their own state too, or the set is reported
    // usable where the system would fault on it.
    if (i == 23) usable = usable && (xcr0 & kXCR0AVX512) == kXCR0AVX512;
    if (usable) result |= CPUSIMDFeatureFlags::Bit(i);
  }
  return result;
}
