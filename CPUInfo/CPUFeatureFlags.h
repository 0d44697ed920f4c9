// CPUInfo/CPUFeatureFlags.h - what a processor reports and which vector
// instruction sets a program may use.
//
// CPUFeatureFlags holds one bit per feature the processor reports (bits 0-56;
// 57-63 stay 0). CPUSIMDFeatureFlags holds the vector sets a program may
// actually use: a vector feature counts only when the operating system also
// saves its register state (XCR0). Bits 0-23 of the SIMD set mirror feature
// flags; 24-30 are the AVX-512 subsets.
//
// Example:
//   if (info->GetFeatureFlags().Has(CPUFeature::kCX8)) ...
#pragma once

#include <cstdint>

#include "CPUInfo/Export.h"

CPUINFO_API_BEGIN

// X(bit, constant, display name)
#define CPUINFO_FEATURE_LIST(X)                                                              \
  X(0, kFPU, "FPU") X(1, kRDTSC, "RDTSC") X(2, kRDTSCP, "RDTSCP") X(3, kMSR, "MSR")          \
  X(4, kVarSpeedCPU, "VarSpeedCPU") X(5, kMMX, "MMX") X(6, kMMXX, "MMXX")                    \
  X(7, k6x86MX, "6x86MX") X(8, kFXSR, "FXSR") X(9, kCX8, "CX8") X(10, kCX16, "CX16")         \
  X(11, kMT, "MT") X(12, kHT, "HT") X(13, kMC, "MC") X(14, kx64, "x64") X(15, kIA64, "IA64") \
  X(16, kDCA, "DCA") X(17, kPSE, "PSE") X(18, kPSE36, "PSE36") X(19, kPAE, "PAE")           \
  X(20, kPGE, "PGE") X(21, kMTRR, "MTRR") X(22, kPAT, "PAT") X(23, kSEP, "SEP")              \
  X(24, kSyscall, "Syscall") X(25, kCMOV, "CMOV") X(26, kACPI, "ACPI") X(27, kTM, "TM")      \
  X(28, kTM2, "TM2") X(29, kMONITOR, "MONITOR") X(30, kXD, "XD") X(31, kSSE, "SSE")         \
  X(32, kSSE2, "SSE2") X(33, kSSE3, "SSE3") X(34, kSSSE3, "SSSE3") X(35, kSSE4_1, "SSE4.1")  \
  X(36, kSSE4_2, "SSE4.2") X(37, kSSE4A, "SSE4A") X(38, kXOP, "XOP")                         \
  X(39, kMA_SSE, "MA_SSE") X(40, k3DNow, "3DNow") X(41, k3DNowExt, "3DNowExt")               \
  X(42, k3DNowPF, "3DNowPF") X(43, kAVX, "AVX") X(44, kHypervisor, "Hypervisor")             \
  X(45, kVMX, "VMX") X(46, kSVM, "SVM") X(47, kVLX, "VLX") X(48, kAES, "AES")                \
  X(49, kPCLMULQDQ, "PCLMULQDQ") X(50, kXSAVE, "XSAVE") X(51, kOSXSAVE, "OSXSAVE")           \
  X(52, kFMA, "FMA") X(53, kFMA3, "FMA3") X(54, kFMA4, "FMA4") X(55, kAVX2, "AVX2")          \
  X(56, kAVX512, "AVX512")

// X(bit, constant, display name)
#define CPUINFO_SIMD_LIST(X)                                                                  \
  X(0, kMMX, "MMX") X(1, kMMXX, "MMXX") X(2, k6x86MX, "6x86MX") X(3, kFXSR, "FXSR")          \
  X(4, kSSE, "SSE") X(5, kSSE2, "SSE2") X(6, kSSE3, "SSE3") X(7, kSSSE3, "SSSE3")            \
  X(8, kSSE4_1, "SSE4.1") X(9, kSSE4_2, "SSE4.2") X(10, kSSE4A, "SSE4A") X(11, kXOP, "XOP")  \
  X(12, kMA_SSE, "MA_SSE") X(13, k3DNow, "3DNow") X(14, k3DNowExt, "3DNowExt")               \
  X(15, k3DNowPF, "3DNowPF") X(16, kAVX, "AVX") X(17, kXSAVE, "XSAVE")                       \
  X(18, kOSXSAVE, "OSXSAVE") X(19, kFMA, "FMA") X(20, kFMA3, "FMA3") X(21, kFMA4, "FMA4")    \
  X(22, kAVX2, "AVX2") X(23, kAVX512, "AVX512") X(24, kAVX512F, "AVX512F")                   \
  X(25, kAVX512CD, "AVX512CD") X(26, kAVX512ER, "AVX512ER") X(27, kAVX512PF, "AVX512PF")     \
  X(28, kAVX512VL, "AVX512VL") X(29, kAVX512DQ, "AVX512DQ") X(30, kAVX512BW, "AVX512BW")

// A 64-bit set of flags made of two 32-bit halves. Tag keeps the two kinds of
// set apart.
template <typename Tag>
class CPUFlagSet {
 public:
  constexpr CPUFlagSet() = default;
  constexpr CPUFlagSet(uint32_t low, uint32_t high) : low_(low), high_(high) {}
  static constexpr CPUFlagSet Bit(int n) {
    return n < 32 ? CPUFlagSet(1u << n, 0) : CPUFlagSet(0, 1u << (n - 32));
  }

  constexpr uint32_t Low() const { return low_; }
  constexpr uint32_t High() const { return high_; }
  constexpr uint64_t Value() const { return (uint64_t{high_} << 32) | low_; }
  // Whether every bit of feature is set here.
  constexpr bool Has(CPUFlagSet feature) const { return (*this & feature) == feature; }

  friend constexpr CPUFlagSet operator&(CPUFlagSet a, CPUFlagSet b) {
    return {a.low_ & b.low_, a.high_ & b.high_};
  }
  friend constexpr CPUFlagSet operator|(CPUFlagSet a, CPUFlagSet b) {
    return {a.low_ | b.low_, a.high_ | b.high_};
  }
  constexpr CPUFlagSet operator~() const { return {~low_, ~high_}; }
  constexpr CPUFlagSet &operator|=(CPUFlagSet b) { return *this = *this | b; }
  constexpr CPUFlagSet &operator&=(CPUFlagSet b) { return *this = *this & b; }
  friend constexpr bool operator==(CPUFlagSet a, CPUFlagSet b) {
    return a.low_ == b.low_ && a.high_ == b.high_;
  }
  friend constexpr bool operator!=(CPUFlagSet a, CPUFlagSet b) { return !(a == b); }

 private:
  uint32_t low_ = 0;
  uint32_t high_ = 0;
};

struct CPUFeatureTag {};
struct CPUSIMDFeatureTag {};
using CPUFeatureFlags = CPUFlagSet<CPUFeatureTag>;
using CPUSIMDFeatureFlags = CPUFlagSet<CPUSIMDFeatureTag>;

namespace CPUFeature {
inline constexpr CPUFeatureFlags None{};
#define CPUINFO_FEATURE_CONSTANT(bit, name, text) \
  inline constexpr CPUFeatureFlags name = CPUFeatureFlags::Bit(bit);
CPUINFO_FEATURE_LIST(CPUINFO_FEATURE_CONSTANT)
#undef CPUINFO_FEATURE_CONSTANT
inline constexpr int kCount = 57;
// The display name of bit n ("SSE4.1"); null outside 0-56.
char const *Name(int bit);
}  // namespace CPUFeature

namespace CPUSIMDFeature {
inline constexpr CPUSIMDFeatureFlags None{};
#define CPUINFO_SIMD_CONSTANT(bit, name, text) \
  inline constexpr CPUSIMDFeatureFlags name = CPUSIMDFeatureFlags::Bit(bit);
CPUINFO_SIMD_LIST(CPUINFO_SIMD_CONSTANT)
#undef CPUINFO_SIMD_CONSTANT
inline constexpr int kCount = 31;
char const *Name(int bit);
}  // namespace CPUSIMDFeature

// The vector sets usable under the register state xcr0 enables: SSE-class
// bits need the SSE state (XCR0 bit 1) when the system uses XSAVE; AVX-class
// bits need XSAVE, OSXSAVE, AVX and the SSE and AVX states (bits 1, 2); the
// AVX-512 bit also needs the opmask and ZMM states (bits 5-7).
CPUSIMDFeatureFlags BuildSIMDFeatureFlags(CPUFeatureFlags flags, uint64_t xcr0);

CPUINFO_API_END
