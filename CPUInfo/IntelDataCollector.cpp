// CPUInfo/IntelDataCollector.cpp - processors that say "GenuineIntel".
//
// Intel describes caches three times over: CPUID(2) descriptor bytes,
// CPUID(4) deterministic parameters and CPUID(0x80000006). The descriptors
// come first; the leaf-4 records are merged into them, and what does not
// merge is placed afterwards.
#define CPUINFO_SOURCE_FILE "IntelDataCollector.cpp"
#include <cstdio>
#include <cstring>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Report.h"

namespace {

// A (family, model) to name table. It is passed with its count to the base constructor and scanned
// again by SetName, where the last matching entry wins. For example, models 3 and 5 of family 6
// both give the Pentium II name.
constexpr CPUModelName kIntelModels[] = {
    {4, 0, "Intel(R) 486DX CPU 25/33MHz"},
    {4, 1, "Intel(R) 486DX CPU 50MHz"},
    {4, 2, "Intel(R) 486SX CPU"},
    {4, 3, "Intel(R) 486DX2 CPU"},
    {4, 4, "Intel(R) 486SL CPU"},
    {4, 5, "Intel(R) 486SX2 CPU"},
    {4, 7, "Intel(R) 486DX2 Write-Back Enhanced CPU"},
    {4, 8, "Intel(R) 486DX4 CPU"},
    {4, 9, "Intel(R) 486DX4 Write-Back Enhanced CPU"},
    {5, 0, "Intel(R) Pentium(R) A-step CPU 60/66MHz"},
    {5, 1, "Intel(R) Pentium(R) CPU 60/66MHz"},
    {5, 2, "Intel(R) Pentium(R) CPU 75-200MHz"},
    {5, 3, "Intel(R) Pentium(R) OverDrive(R) CPU"},
    {5, 4, "Intel(R) Pentium(R) MMX(TM) CPU"},
    {5, 7, "Mobile Intel(R) Pentium(R) CPU 75-200MHz"},
    {5, 8, "Mobile Intel(R) Pentium(R) MMX(TM) CPU"},
    {6, 0, "Intel(R) Pentium(R) Pro A-step CPU"},
    {6, 1, "Intel(R) Pentium(R) ProCPU"},
    {6, 3, "Intel(R) Pentium(R) II CPU"},
    {6, 5, "Intel(R) Pentium(R) II CPU"},
    {6, 6, "Mobile Intel(R) Pentium(R) II CPU"},
    {6, 7, "Intel(R) Pentium(R) III CPU"},
    {6, 8, "Intel(R) Pentium(R) III/Xeon(R)/Celeron(R) CPU"},
    {6, 9, "Intel(R) Pentium(R) M / Celeron(R) M CPU"},
    {6, 10, "Intel(R) Pentium(R) III Xeon(R) CPU"},
    {6, 11, "Intel(R) Pentium(R) III CPU"},
    {6, 12, "Intel(R) Atom(TM) CPU"},
    {6, 13, "Intel(R) Pentium(R) M CPU"},
    {6, 14, "Intel(R) Core(TM) Duo / Solo CPU"},
    {6, 15, "Intel(R) Core(TM) 2 Duo CPU"},
};

// Maps the brand index, the low byte of leaf 1 ebx, to a name.
struct BrandName {
  uint8_t index;
  char const *name;
};
// Several indices share one name, but each index appears once, so SetName's scan finds at most one
// entry.
constexpr BrandName kBrands[] = {
    {0x01, "Intel(R) Celeron(R) CPU"},           {0x0A, "Intel(R) Celeron(R) CPU"},
    {0x14, "Intel(R) Celeron(R) CPU"},           {0x02, "Intel(R) Pentium(R) III CPU"},
    {0x04, "Intel(R) Pentium(R) III CPU"},       {0x03, "Intel(R) Pentium(R) III Xeon(R) CPU"},
    {0x06, "Mobile Intel(R) Pentium(R) III-M CPU"}, {0x07, "Mobile Intel(R) Celeron(R) CPU"},
    {0x0F, "Mobile Intel(R) Celeron(R) CPU"},    {0x13, "Mobile Intel(R) Celeron(R) CPU"},
    {0x17, "Mobile Intel(R) Celeron(R) CPU"},    {0x08, "Intel(R) Pentium(R) 4 CPU"},
    {0x09, "Intel(R) Pentium(R) 4 CPU"},         {0x0B, "Intel(R) Xeon(R) CPU"},
    {0x0C, "Intel(R) Xeon(R) MP CPU"},           {0x0E, "Mobile Intel(R) Pentium(R) 4-M CPU"},
    {0x11, "Mobile Genuine Intel(R) CPU"},       {0x15, "Mobile Genuine Intel(R) CPU"},
    {0x12, "Intel(R) Celeron(R) M CPU"},         {0x16, "Intel(R) Pentium(R) M CPU"},
};

// One CPUID(2) descriptor. TLBs: size is the page size; caches: the cache size.
struct Descriptor {
  // The byte as it appears in the leaf-2 registers; DecodeDescriptor scans kDescriptors for it.
  uint8_t byte;
  int8_t role;   // 1 TLB, 2 cache
  int8_t level;  // caches: 1-3; TLBs: 0, 1 or 2
  int8_t type;
  int16_t ways;  // -1 fully associative
  uint64_t size;  // cache size, or the (first) page size of a TLB
  int32_t lineOrEntries;  // caches: line size; TLBs: entries
  uint64_t secondPage;    // TLBs covering a second page size
  // Copied to CPUCacheData::m_sectored for caches only.
  bool sectored;
};

// Short aliases so the table's type column stays compact.
constexpr int8_t D = CPUCacheData::kTypeData, I = CPUCacheData::kTypeInstruction,
                 U = CPUCacheData::kTypeUnified;

// Intel's published CPUID(2) descriptors.
constexpr Descriptor kDescriptors[] = {
    {0x01, 1, 0, I, 4, 4 * KB, 32, 0, false},
    {0x02, 1, 0, I, -1, 4 * MB, 2, 0, false},
    {0x03, 1, 0, D, 4, 4 * KB, 64, 0, false},
    {0x04, 1, 0, D, 4, 4 * MB, 8, 0, false},
    {0x05, 1, 1, D, 4, 4 * MB, 32, 0, false},
    {0x06, 2, 1, I, 4, 8 * KB, 32, 0, false},
    {0x08, 2, 1, I, 4, 16 * KB, 32, 0, false},
    {0x09, 2, 1, I, 4, 32 * KB, 64, 0, false},
    {0x0A, 2, 1, D, 2, 8 * KB, 32, 0, false},
    {0x0B, 1, 0, I, 4, 4 * MB, 4, 0, false},
    {0x0C, 2, 1, D, 4, 16 * KB, 32, 0, false},
    {0x0D, 2, 1, D, 4, 16 * KB, 64, 0, false},
    {0x0E, 2, 1, D, 6, 24 * KB, 64, 0, false},
    {0x1D, 2, 2, U, 2, 128 * KB, 64, 0, false},
    {0x21, 2, 2, U, 8, 256 * KB, 64, 0, false},
    {0x22, 2, 3, U, 4, 512 * KB, 64, 0, true},
    {0x23, 2, 3, U, 8, 1 * MB, 64, 0, true},
    {0x24, 2, 2, U, 16, 1 * MB, 64, 0, false},
    {0x25, 2, 3, U, 8, 2 * MB, 64, 0, true},
    {0x29, 2, 3, U, 8, 4 * MB, 64, 0, true},
    {0x2C, 2, 1, D, 8, 32 * KB, 64, 0, false},
    {0x30, 2, 1, I, 8, 32 * KB, 64, 0, false},
    {0x41, 2, 2, U, 4, 128 * KB, 32, 0, false},
    {0x42, 2, 2, U, 4, 256 * KB, 32, 0, false},
    {0x43, 2, 2, U, 4, 512 * KB, 32, 0, false},
    {0x44, 2, 2, U, 4, 1 * MB, 32, 0, false},
    {0x45, 2, 2, U, 4, 2 * MB, 32, 0, false},
    {0x46, 2, 3, U, 4, 4 * MB, 64, 0, false},
    {0x47, 2, 3, U, 8, 8 * MB, 64, 0, false},
    {0x48, 2, 2, U, 12, 3 * MB, 64, 0, false},
    {0x4A, 2, 3, U, 12, 6 * MB, 64, 0, false},
    {0x4B, 2, 3, U, 16, 8 * MB, 64, 0, false},
    {0x4C, 2, 3, U, 12, 12 * MB, 64, 0, false},
    {0x4D, 2, 3, U, 16, 16 * MB, 64, 0, false},
    {0x4E, 2, 2, U, 24, 6 * MB, 64, 0, false},
    {0x4F, 1, 0, I, 0, 4 * KB, 32, 0, false},
    {0x50, 1, 0, I, 0, 4 * KB, 64, 2 * MB, false},
    {0x51, 1, 0, I, 0, 4 * KB, 128, 2 * MB, false},
    {0x52, 1, 0, I, 0, 4 * KB, 256, 2 * MB, false},
    {0x55, 1, 0, I, -1, 2 * MB, 7, 4 * MB, false},
    {0x56, 1, 1, D, 4, 4 * MB, 16, 0, false},
    {0x57, 1, 1, D, 4, 4 * KB, 16, 0, false},
    {0x59, 1, 1, D, -1, 4 * KB, 16, 0, false},
    {0x5A, 1, 0, D, 4, 2 * MB, 32, 4 * MB, false},
    {0x5B, 1, 0, D, 0, 4 * KB, 64, 4 * MB, false},
    {0x5C, 1, 0, D, 0, 4 * KB, 128, 4 * MB, false},
    {0x5D, 1, 0, D, 0, 4 * KB, 256, 4 * MB, false},
    {0x60, 2, 1, D, 8, 16 * KB, 64, 0, true},
    {0x61, 1, 0, I, -1, 4 * KB, 48, 0, false},
    {0x63, 1, 1, D, 4, 1 * GB, 4, 0, false},
    {0x64, 1, 0, D, 4, 4 * KB, 512, 0, false},
    {0x66, 2, 1, D, 4, 8 * KB, 64, 0, true},
    {0x67, 2, 1, D, 4, 16 * KB, 64, 0, true},
    {0x68, 2, 1, D, 4, 32 * KB, 64, 0, true},
    {0x6A, 1, 0, D, 8, 4 * KB, 64, 0, false},
    {0x6B, 1, 0, D, 8, 4 * KB, 256, 0, false},
    {0x6C, 1, 0, D, 8, 2 * MB, 128, 4 * MB, false},
    {0x6D, 1, 0, D, -1, 1 * GB, 16, 0, false},
    {0x70, 2, 1, CPUCacheData::kTypeTrace, 8, 12 * KB, 1, 0, false},
    {0x71, 2, 1, CPUCacheData::kTypeTrace, 8, 16 * KB, 1, 0, false},
    {0x72, 2, 1, CPUCacheData::kTypeTrace, 8, 32 * KB, 1, 0, false},
    {0x73, 2, 1, CPUCacheData::kTypeTrace, 8, 64 * KB, 1, 0, false},
    {0x76, 1, 1, I, -1, 2 * MB, 8, 4 * MB, false},
    {0x78, 2, 2, U, 4, 1 * MB, 64, 0, false},
    {0x79, 2, 2, U, 8, 128 * KB, 64, 0, true},
    {0x7A, 2, 2, U, 8, 256 * KB, 64, 0, true},
    {0x7B, 2, 2, U, 8, 512 * KB, 64, 0, true},
    {0x7C, 2, 2, U, 8, 1 * MB, 64, 0, true},
    {0x7D, 2, 2, U, 8, 2 * MB, 64, 0, false},
    {0x7F, 2, 2, U, 2, 512 * KB, 64, 0, false},
    {0x80, 2, 2, U, 8, 512 * KB, 64, 0, false},
    {0x82, 2, 2, U, 8, 256 * KB, 32, 0, false},
    {0x83, 2, 2, U, 8, 512 * KB, 32, 0, false},
    {0x84, 2, 2, U, 8, 1 * MB, 32, 0, false},
    {0x85, 2, 2, U, 8, 2 * MB, 32, 0, false},
    {0x86, 2, 2, U, 4, 512 * KB, 64, 0, false},
    {0x87, 2, 2, U, 8, 1 * MB, 64, 0, false},
    {0xA0, 1, 1, D, -1, 4 * KB, 32, 0, false},
    {0xB0, 1, 0, I, 4, 4 * KB, 128, 0, false},
    {0xB1, 1, 0, I, 4, 2 * MB, 8, 4 * MB, false},
    {0xB2, 1, 0, I, 4, 4 * KB, 64, 0, false},
    {0xB3, 1, 0, D, 4, 4 * KB, 128, 0, false},
    {0xB4, 1, 1, D, 4, 4 * KB, 256, 0, false},
    {0xB5, 1, 0, I, 8, 4 * KB, 64, 0, false},
    {0xB6, 1, 0, I, 8, 4 * KB, 128, 0, false},
    {0xBA, 1, 1, D, 4, 4 * KB, 64, 0, false},
    {0xC0, 1, 0, D, 4, 4 * KB, 8, 4 * MB, false},
    {0xC1, 1, 2, U, 8, 4 * KB, 1024, 2 * MB, false},
    {0xC2, 1, 0, D, 4, 4 * KB, 16, 2 * MB, false},
    {0xC3, 1, 2, U, 6, 4 * KB, 1536, 2 * MB, false},
    {0xC4, 1, 0, D, 4, 2 * MB, 32, 4 * MB, false},
    {0xCA, 1, 2, U, 4, 4 * KB, 512, 0, false},
    {0xD0, 2, 3, U, 4, 512 * KB, 64, 0, false},
    {0xD1, 2, 3, U, 4, 1 * MB, 64, 0, false},
    {0xD2, 2, 3, U, 4, 2 * MB, 64, 0, false},
    {0xD6, 2, 3, U, 8, 1 * MB, 64, 0, false},
    {0xD7, 2, 3, U, 8, 2 * MB, 64, 0, false},
    {0xD8, 2, 3, U, 8, 4 * MB, 64, 0, false},
    {0xDC, 2, 3, U, 12, 1536 * KB, 64, 0, false},
    {0xDD, 2, 3, U, 12, 3 * MB, 64, 0, false},
    {0xDE, 2, 3, U, 12, 6 * MB, 64, 0, false},
    {0xE2, 2, 3, U, 16, 2 * MB, 64, 0, false},
    {0xE3, 2, 3, U, 16, 4 * MB, 64, 0, false},
    {0xE4, 2, 3, U, 16, 8 * MB, 64, 0, false},
    {0xEA, 2, 3, U, 24, 12 * MB, 64, 0, false},
    {0xEB, 2, 3, U, 24, 18 * MB, 64, 0, false},
    {0xEC, 2, 3, U, 24, 24 * MB, 64, 0, false},
};

// Bounds on enumerations a hypervisor could make endless.
constexpr uint32_t kMaxSubLeaves = 64;

// Zero counts as unset and matches anything. For example, (0, 3) is true and (2, 3) is false; a
// fully associative -1 is not unset, so -1 against 8 fails.
bool sameOrUnset(int32_t a, int32_t b) { return a == 0 || b == 0 || a == b; }

// Collects the raw leaves Intel documents, then builds signature, features, name, topology and
// caches from them. SetCaches runs last: it reads d.m_maxLogicalPerPackage and d.m_processorNumber
// set by the earlier steps, and finishes names that SetName left empty.
class IntelDataCollector : public x86_x64_DataCollector {
 public:
  IntelDataCollector()
      : x86_x64_DataCollector(kIntelModels, sizeof kIntelModels / sizeof kIntelModels[0], "Intel") {}

  // Returns false for leaves to record and true for leaves to skip. Leaf 0xB is recorded only if
  // leaf 1 edx bit 28 is set and a fresh sub-leaf 0 query reports a nonzero count or a nonzero
  // shift.
  bool IsReservedFunction(uint32_t leaf) override {
    switch (leaf) {
      case 0: case 1: case 2: case 4: case 7: case 0xD:
      case 0x80000000u: case 0x80000001u: case 0x80000002u: case 0x80000003u:
      case 0x80000004u: case 0x80000006u: case 0x80000008u:
        return false;
      case 0xB: {
        RawCPUIDData const *leaf1 = Find(1);
        // Relies on leaf 1 already being in m_raw. Without it, leaf 0xB is treated as reserved.
        if (leaf1 == nullptr || (leaf1->edx & (1u << 28)) == 0) return true;
        uint32_t ebx = 0, ecx = 0, edx = 0;
        uint32_t eax = SafeCPUID(0xB, 0, &ebx, &ecx, &edx);
        return (ebx & 0xFFFF) == 0 && (eax & 0xF) == 0;
      }
      default:
        return true;
    }
  }

  // Records sub-leaf 0 of the leaf, then any further sub-leaves or repeats that the leaf's first
  // answer calls for.
  void AddFunction(uint32_t leaf) override {
    m_raw.emplace_back(leaf, 0);
    // A copy is kept so the checks below do not read through m_raw while more entries are
    // appended.
    RawCPUIDData const first = m_raw.back();
    switch (leaf) {
      case 2: {
        // The low byte of eax is how many times leaf 2 must be run. A value of 3 adds two more
        // entries; 0 sets the buggy flag and adds none, and so does 1.
        uint32_t repeat = first.eax & 0xFF;
        m_hasBuggyCPUID2CacheEnum = repeat == 0;
        for (uint32_t i = 1; i < repeat; ++i) m_raw.emplace_back(2, 0);
        break;
      }
      case 4: {
        uint32_t type = first.eax & 0x1F;
        // Stops at the first sub-leaf of type 0, which is not stored, or at kMaxSubLeaves, so at
        // most 64 records are kept including sub-leaf 0.
        for (uint32_t sub = 1; type != 0 && sub < kMaxSubLeaves; ++sub) {
          RawCPUIDData r(4, sub);
          type = r.eax & 0x1F;
          if (type != 0) m_raw.push_back(r);
        }
        break;
      }
      case 7:
      case 0xD:
        AddFeatureSubLeaves(leaf);
        break;
      case 0xB: {
        // When sub-leaf 0 reports neither a shift nor a count, there is no level to enumerate.
        if ((first.eax & 0xF) == 0 && (first.ebx & 0xFFFF) == 0) break;
        // The bound is the smaller of m_processorCount and 64. With 8 processors, sub-leaves 1 to
        // 7 are tried, and the first with a zero shift ends the loop; a count of 0 or 1 adds
        // nothing.
        uint32_t count = m_processorCount < kMaxSubLeaves ? m_processorCount : kMaxSubLeaves;
        for (uint32_t sub = 1; sub < count; ++sub) {
          RawCPUIDData r(0xB, sub);
          if ((r.eax & 0xF) == 0) break;
          m_raw.push_back(r);
        }
        break;
      }
      default:
        break;
    }
  }

  // Family 15 adds the extended family, so an extended family of 1 gives 16. Families 6 and 15
  // fold in the extended model, so extModel 3 with model 10 gives 58. Other families keep the base
  // values.
  void SetSignature(CPUInfo &d) override {
    d.m_family = m_family > 14 ? static_cast<uint8_t>(m_family + m_extFamily) : m_family;
    d.m_model = (m_family == 15 || m_family == 6) ? static_cast<uint16_t>(m_extModel * 16 + m_model)
                                                  : m_model;
    d.m_stepping = m_stepping;
    if (RawCPUIDData const *leaf1 = Find(1)) {
      d.m_brandIndex = static_cast<uint8_t>(leaf1->ebx & 0xFF);
      // The top byte of leaf 1 ebx serves as both the 8-bit APIC ID and the processor number;
      // SetTopology may later replace both with the x2APIC value.
      d.m_apicID = static_cast<uint8_t>(leaf1->ebx >> 24);
      d.m_processorNumber = leaf1->ebx >> 24;
    }
  }

  // The base flags are set first. SEP is then cleared and set again only when edx bit 11 is set
  // and the masked signature is at least 0x633, so a signature of 0x632 never gets SEP.
  void SetFeatureFlags(CPUInfo &d) override {
    x86_x64_DataCollector::SetFeatureFlags(d);
    if (RawCPUIDData const *leaf1 = Find(1)) {
      d.m_featureFlags &= ~CPUFeature::kSEP;
      if ((leaf1->edx & (1u << 11)) && (m_signature & 0x0FFF3FFF) >= 0x633)
        d.m_featureFlags |= CPUFeature::kSEP;
      struct Bit {
        int bit;
        CPUFeatureFlags flag;
      };
      static constexpr Bit kEDX[] = {
          {22, CPUFeature::kACPI}, {29, CPUFeature::kTM}, {30, CPUFeature::kIA64}};
      static constexpr Bit kECX[] = {
          {1, CPUFeature::kPCLMULQDQ}, {5, CPUFeature::kVMX},   {7, CPUFeature::kVarSpeedCPU},
          {8, CPUFeature::kTM2},       {12, CPUFeature::kFMA},  {18, CPUFeature::kDCA},
          {20, CPUFeature::kSSE4_2},   {25, CPUFeature::kAES},  {26, CPUFeature::kXSAVE},
          {27, CPUFeature::kOSXSAVE},  {28, CPUFeature::kAVX},
      };
      for (auto const &b : kEDX)
        if (leaf1->edx & (1u << b.bit)) d.m_featureFlags |= b.flag;
      for (auto const &b : kECX)
        if (leaf1->ecx & (1u << b.bit)) d.m_featureFlags |= b.flag;
    }
    // Runs whether or not leaf 1 was recorded.
    SetExtendedFeatureFlags(d);
    SetStructuredFeatureFlags(d);
  }

  // Used twice: SetName discards the brand string, and SetCaches picks the associativity of a 512
  // KB L2 reporting code 8.
  bool IsModel12Quirk() const {
    return m_extFamily == 0 && m_family == 6 && m_extModel == 1 && m_model == 12 &&
           (m_processorType & 1) == 0;
  }

  void SetName(CPUInfo &d) override {
    // A non-empty brand string is kept unless the quirk applies and it lacks "Atom". In that case
    // it is cleared and the tables below decide.
    if (SetBrandString(d) && d.m_name[0] != '\0') {
      if (!IsModel12Quirk() || strstr(d.m_name, "Atom") != nullptr) return;
      d.m_name[0] = '\0';
    }
    char const *name = nullptr;
    if (d.m_brandIndex != 0) {
      for (auto const &b : kBrands)
        if (b.index == d.m_brandIndex) name = b.name;
      if (name != nullptr) {
        // The low twelve bits of m_signature; for example, brand index 0x03 with 0x6B1 becomes
        // Celeron instead of Pentium III Xeon.
        uint32_t signature = m_signature & 0xFFF;
        if (d.m_brandIndex == 0x0B && signature == 0xF13) name = "Intel(R) Xeon(R) MP CPU";
        if (d.m_brandIndex == 0x0E && signature == 0xF13) name = "Intel(R) Xeon(R) CPU";
        if (d.m_brandIndex == 0x03 && signature == 0x6B1) name = "Intel(R) Celeron(R) CPU";
        snprintf(d.m_name, sizeof d.m_name, "%s", name);
        return;
      }
    }
    // Reached only when there is no usable brand string and no brand index match. The last
    // matching table entry is taken, then the overrides below may replace it.
    for (auto const &m : kIntelModels)
      if (m.family == m_family && m.model == m_model) name = m.name;
    if (m_processorType == 1) {
      if (m_family == 5 && m_model == 1) name = "Intel(R) Pentium(R) OverDrive(R) 60/66 CPU";
      if (m_family == 5 && m_model == 2) name = "Intel(R) Pentium(R) OverDrive(R) 75-200 CPU";
      if (m_family == 5 && m_model == 4) name = "Intel(R) Pentium(R) OverDrive(R) MMX(TM) CPU";
      if (m_family == 6 && m_model == 3) name = "Intel(R) Pentium(R) II  OverDrive(R) CPU";
    }
    if (m_extModel == 1 && m_family == 6 && m_model == 6) name = "Intel(R) Celeron(R) CPU";
    // Family 6 models 5, 7 and 8 leave the name empty here. Step 9 of SetCaches names models 5 and
    // 7 from the L2 size.
    if (m_family == 6 && (m_model == 5 || m_model == 7 || m_model == 8)) return;
    if (name != nullptr) snprintf(d.m_name, sizeof d.m_name, "%s", name);
  }

  // Runs only with the MT flag. It uses leaf 0xB levels when sub-leaf 0 was recorded with a
  // nonzero count, and otherwise derives field widths from leaf 1 and leaf 4.
  void SetTopology(CPUInfo &d) override {
    if (!d.m_featureFlags.Has(CPUFeature::kMT)) return;
    RawCPUIDList leafB;
    // leafB receives every recorded leaf-0xB sub-leaf, which the loop walks in order.
    RawCPUIDData const *b0 = FindRawData(m_raw, 0xB, &leafB);
    bool smtSeen = false, coreSeen = false;
    uint32_t smtShift = 0, coreShift = 0, smtMask = 0, coreAndSmtMask = 0, packageMask = 0;
    uint32_t logicalPerCore = 0, logicalPerPackage = 0, x2apic = 0;
    if (b0 != nullptr && b0->subLeaf == 0 && (b0->ebx & 0xFFFF) != 0) {
      for (auto const &r : leafB) {
        uint32_t shift = r.eax & 0x1F;
        // Each record overwrites this, so the x2APIC ID of the last record processed is the one
        // used below.
        x2apic = r.edx;
        // For example, a shift of 1 gives mask 0x1 and a shift of 4 gives 0xF; shifts of 16 or
        // more are capped at 0xFFFF.
        uint32_t low = shift >= 16 ? 0xFFFFu : ((1u << shift) - 1);
        // Bits 8 to 15 of ecx hold the level type: 1 is SMT and 2 is core; other values are
        // reported and ignored.
        switch ((r.ecx >> 8) & 0xFF) {
          case 1:
            smtSeen = true;
            smtShift = shift;
            smtMask = low;
            logicalPerCore = r.ebx & 0xFFFF;
            break;
          case 2:
            coreSeen = true;
            coreShift = shift;
            coreAndSmtMask = low;
            packageMask = ~low & 0xFFFF;
            logicalPerPackage = r.ebx & 0xFFFF;
            break;
          default:
            CPUINFO_REPORT(kCPUReportError, "CPUID(0x0B) returned unrecognized topology level type.");
            break;
        }
      }
      CPUINFO_CHECK(smtSeen || coreSeen, kCPUReportCheckFailed,
                    "CPUID(0x0B) should have returned SMT or Core data, but did neither.");
    }
    if (smtSeen) {
      // With SMT mask 0x1 (shift 1) and core mask 0xF (shift 4), coreMask is 0xE and packageMask
      // 0xFFF0. An x2APIC of 0x1B then gives thread 1, core 0xA >> 1 = 5 and package 0x10 >> 4 =
      // 1.
      uint32_t coreMask = coreAndSmtMask & ~smtMask;
      // Without a core level, every bit above the SMT field is the package.
      if (!coreSeen) {
        coreMask = 0;
        packageMask = ~smtMask & 0xFFFF;
        coreShift = smtShift;
      }
      d.m_maxLogicalPerPackage = 0;
      d.m_threadsPerCore = 0;
      // For example, 16 logical processors per package and 2 per core give 8 cores; a zero from
      // either level gives 0.
      d.m_coresPerPackage = logicalPerPackage != 0 && logicalPerCore != 0
                                ? static_cast<uint8_t>(logicalPerPackage / logicalPerCore)
                                : 0;
      d.m_threadID = static_cast<uint8_t>(x2apic & smtMask);
      d.m_coreID = static_cast<uint8_t>((x2apic & coreMask) >> smtShift);
      d.m_packageID = static_cast<uint8_t>((x2apic & packageMask) >> coreShift);
      d.m_apicID = static_cast<uint8_t>(x2apic);
      d.m_processorNumber = x2apic;
    } else if (RawCPUIDData const *leaf1 = Find(1)) {
      // Legacy path: bits 16 to 23 of leaf 1 ebx give the maximum number of logical processors per
      // package.
      d.m_maxLogicalPerPackage = static_cast<uint8_t>((leaf1->ebx >> 16) & 0xFF);
      if (RawCPUIDData const *leaf4 = Find(4)) {
        CPUINFO_CHECK(leaf4->subLeaf == 0, kCPUReportCheckFailed,
                      "Failed to retrieve first value from CPUID(4). Max cores per package may be invalid.");
        // Bits 26 to 31 of leaf 4 eax plus one; for example, 7 gives 8 cores.
        d.m_coresPerPackage = static_cast<uint8_t>((leaf4->eax >> 26) + 1);
      }
      // For example, 16 logical processors over 8 cores gives 2 threads per core and the HT flag.
      // Zero cores gives 0 and leaves both flags alone.
      d.m_threadsPerCore = d.m_coresPerPackage != 0
                               ? static_cast<uint8_t>(d.m_maxLogicalPerPackage / d.m_coresPerPackage)
                               : 0;
      if (d.m_threadsPerCore > 1) d.m_featureFlags |= CPUFeature::kHT;
      if (d.m_coresPerPackage > 1) d.m_featureFlags |= CPUFeature::kMC;
      // The three widths split the 8-bit APIC ID: the lowest wThreads bits are the thread, the
      // next wCores bits the core, and bits from wMax up the package.
      uint32_t wThreads = BitWidth(d.m_threadsPerCore), wCores = BitWidth(d.m_coresPerPackage),
               wMax = BitWidth(d.m_maxLogicalPerPackage);
      uint8_t apic = d.m_apicID;
      // Returns the bits at position w and above within a byte; for example, w = 1 gives 0xFE, and
      // w of 8 or more gives 0.
      auto shifted = [](uint32_t w) { return static_cast<uint8_t>(w >= 8 ? 0 : (0xFFu << w)); };
      d.m_threadID = static_cast<uint8_t>(apic & static_cast<uint8_t>(~shifted(wThreads)));
      d.m_coreID = static_cast<uint8_t>(
          (apic & (shifted(wThreads + wCores) ^ shifted(wThreads))) >> (wThreads >= 8 ? 0 : wThreads));
      // The package ID is not shifted down. With wMax 4, an APIC ID of 0x13 gives 0x10.
      d.m_packageID = static_cast<uint8_t>(apic & shifted(wMax));
    }
    if (RawCPUIDData const *ext8 = Find(0x80000008u)) {
      // The low byte of eax is the physical address width and the next byte the linear one.
      d.m_physicalAddressBits = static_cast<uint8_t>(ext8->eax & 0xFF);
      d.m_linearAddressBits = static_cast<uint8_t>((ext8->eax >> 8) & 0xFF);
    }
  }

  void SetCaches(CPUInfo &d) override;

 private:
  // Turns one leaf-2 byte into a cache or TLB record appended to out; a few bytes instead set
  // member flags or are skipped.
  void DecodeDescriptor(CPUInfo &d, uint8_t byte, bool leaf4Present, std::list<CPUCacheData> &out);

  // Set when leaf 2's repeat byte is zero; it relaxes several consistency checks in SetCaches.
  bool m_hasBuggyCPUID2CacheEnum = false;
  // Set by descriptor 0xFF; it tells SetCaches that leaf-4 caches missing from the descriptors are
  // expected.
  bool m_useLeaf4 = false;
  // Set by descriptor 0x40 and checked in step 6 of SetCaches.
  bool m_noL2OrL3 = false;
};

void IntelDataCollector::DecodeDescriptor(CPUInfo &d, uint8_t byte, bool leaf4Present,
                                          std::list<CPUCacheData> &out) {
  // Zero is the null descriptor and yields no record.
  if (byte == 0) return;
  if (byte == 0x40) {
    m_noL2OrL3 = true;
    return;
  }
  if (byte == 0xFF) {
    m_useLeaf4 = true;
    return;
  }
  if (byte == 0xFE) return;  // translation buffers are described by leaf 0x18
  CPUCacheData c;
  if (byte == 0xF0 || byte == 0xF1) {
    c.m_role = CPUCacheData::kRoleCache;
    c.m_type = CPUCacheData::kTypePrefetch;
    // A prefetch record of 64 or 128 gets no level, line size or associativity.
    c.m_size = byte == 0xF0 ? 64 : 128;
  } else if (byte == 0x49) {
    c.m_role = CPUCacheData::kRoleCache;
    // Byte 0x49 is L3 only for family 15, model 6 with brand index 0x0C; otherwise it is L2.
    c.m_level = (d.m_family == 15 && d.m_model == 6 && d.m_brandIndex == 0x0C) ? 3 : 2;
    c.m_type = U;
    c.m_associativity = 16;
    c.m_entryType = CPUCacheData::kEntryLine;
    c.m_entrySize = 64;
    c.m_size = 4 * MB;
    c.m_numEntries = EntryCount(c.m_size, 64);
  } else {
    Descriptor const *found = nullptr;
    for (auto const &desc : kDescriptors)
      if (desc.byte == byte) found = &desc;
    // An unknown byte is reported at info level and still appended as a bare cache record with
    // only its role set.
    if (found == nullptr) {
      char text[64];
      snprintf(text, sizeof text, "CPUID(2) returned unrecognized cacheID of %02X.", byte);
      CPUINFO_REPORT(kCPUReportInfo, text);
      c.m_role = CPUCacheData::kRoleCache;
    } else if (found->role == CPUCacheData::kRoleTLB) {
      c.m_role = CPUCacheData::kRoleTLB;
      c.m_level = found->level;
      c.m_type = found->type;
      c.m_associativity = found->ways;
      c.m_entryType = CPUCacheData::kEntryPage;
      c.m_entrySize = static_cast<int32_t>(found->size);
      c.m_secondarySize = found->secondPage;
      c.m_numEntries = found->lineOrEntries;
      // The TLB size is page size times entries; for example, 0x03 gives 4 KB × 64 = 256 KB. Pages
      // of 1 GB or more record a size of 0.
      c.m_size = found->size >= GB ? 0
                                   : static_cast<uint32_t>(found->size *
                                                           static_cast<uint64_t>(found->lineOrEntries));
    } else if (found->type == CPUCacheData::kTypeTrace) {
      c.m_role = CPUCacheData::kRoleCache;
      c.m_level = found->level;
      c.m_type = CPUCacheData::kTypeTrace;
      c.m_associativity = found->ways;
      c.m_entryType = CPUCacheData::kEntryMicroOp;
      c.m_entrySize = 1;
      c.m_size = found->size;
      // Trace caches count micro-ops with entry size 1, so the entry count equals the size.
      c.m_numEntries = static_cast<int32_t>(found->size);
    } else {
      c.m_role = CPUCacheData::kRoleCache;
      c.m_level = found->level;
      c.m_type = found->type;
      c.m_associativity = found->ways;
      c.m_entryType = CPUCacheData::kEntryLine;
      c.m_entrySize = found->lineOrEntries;
      c.m_size = found->size;
      c.m_numEntries = EntryCount(c.m_size, c.m_entrySize);
      c.m_sectored = found->sectored;
    }
  }
  // Every descriptor record takes the package-wide logical count as its sharing count. Sharing
  // data is derived here only without leaf 4, because leaf-4 records bring their own when they
  // merge.
  c.m_sharingCount = d.m_maxLogicalPerPackage;
  if (!leaf4Present) c.SetSharingData(d.m_processorNumber);
  out.push_back(c);
}

// Decodes leaf-2 descriptors, then merges leaf-4 records into them. Afterwards it checks the L2 of
// leaf 0x80000006, may drop stale records, places unmerged leaf-4 caches, and finally completes
// the name. The flags are reset first because DecodeDescriptor sets them afresh on each run.
void IntelDataCollector::SetCaches(CPUInfo &d) {
  m_useLeaf4 = false;
  m_noL2OrL3 = false;
  RawCPUIDList leaf4List, leaf2List;
  RawCPUIDData const *leaf4 = FindRawData(m_raw, 4, &leaf4List);
  FindRawData(m_raw, 2, &leaf2List);
  // Leaf 4 counts as present only if its first record has a nonzero type.
  bool const leaf4Present = leaf4 != nullptr && (leaf4->eax & 0x1F) != 0;

  // Step 2: the descriptor bytes, most significant first.
  std::list<CPUCacheData> decoded;
  for (auto const &r : leaf2List) {
    // The low byte of eax is the repeat count, masked so it is not decoded as a descriptor.
    uint32_t registers[4] = {r.eax & 0xFFFFFF00u, r.ebx, r.ecx, r.edx};
    for (uint32_t value : registers) {
      // A register with bit 31 set holds no descriptors and is skipped whole.
      if (value & 0x80000000u) continue;
      // For example, 0x00665B50 decodes 0x00 (skipped), then 0x66, 0x5B and 0x50.
      for (int shift = 24; shift >= 0; shift -= 8)
        DecodeDescriptor(d, static_cast<uint8_t>(value >> shift), leaf4Present, decoded);
    }
  }
  // The decoded records are appended after any caches already in d.m_caches.
  d.m_caches.splice(d.m_caches.end(), decoded);

  // Step 3: leaf-4 records merged into the descriptors.
  std::list<CPUCacheData> unmerged;
  if (leaf4Present) {
    for (auto const &r : leaf4List) {
      uint32_t type = r.eax & 0x1F;
      if (type == 0) continue;
      CPUCacheData c;
      c.m_role = CPUCacheData::kRoleCache;
      c.m_level = static_cast<int32_t>((r.eax >> 5) & 0x7);
      bool validType = type >= 1 && type <= 3;
      // Types outside 1 to 3 are tolerated only with the buggy flag. They are stored as 0, which
      // sameOrUnset lets match any type.
      CPUINFO_CHECK(validType || m_hasBuggyCPUID2CacheEnum, kCPUReportCheckFailed,
                    "validCacheType || m_hasBuggyCPUID2CacheEnum");
      c.m_type = validType ? static_cast<int32_t>(type) : 0;
      // Bit 9 of eax marks the cache fully associative (-1); otherwise the ways are ebx bits 22 to
      // 31 plus one.
      c.m_associativity = (r.eax & (1u << 9)) ? -1 : static_cast<int32_t>((r.ebx >> 22) + 1);
      int32_t partitions = static_cast<int32_t>(((r.ebx >> 12) & 0x3FF) + 1);
      c.m_numEntries = partitions;
      c.m_setsOrLinesPerTag = static_cast<int32_t>(r.ecx + 1);
      c.m_entrySize = static_cast<int32_t>((r.ebx & 0xFFF) + 1);
      uint64_t ways = static_cast<uint64_t>((r.ebx >> 22) + 1);
      // The size is partitions × sets × line × ways. For example, line field 63, partitions 0,
      // ways 7 and ecx 63 give 1 × 64 × 64 × 8 = 32 KB. The ways come from ebx even when the
      // associativity was set to -1.
      c.m_size = static_cast<uint64_t>(partitions) * (uint64_t{r.ecx} + 1) *
                 static_cast<uint64_t>(c.m_entrySize) * ways;
      // Bits 14 to 25 of eax plus one; any value above 1 marks the cache shared.
      c.m_sharingCount = static_cast<int32_t>(((r.eax >> 14) & 0xFFF) + 1);
      c.m_shared = c.m_sharingCount > 1;
      c.m_deterministic = true;
      // edx bit 0 clear sets the write-back invalidate sharing flag; bit 1 set marks the cache
      // inclusive.
      c.m_wbinvdSharing = (r.edx & 1) == 0;
      c.m_inclusive = (r.edx & 2) != 0;
      c.SetSharingData(d.m_processorNumber);
      // Merges into every matching descriptor record, not just the first. Level, role, line size
      // and size must agree exactly; the other fields must agree or be unset.
      for (auto &cache : d.m_caches) {
        if (cache.m_level != c.m_level || cache.m_role != c.m_role ||
            cache.m_entrySize != c.m_entrySize || cache.m_size != c.m_size ||
            !sameOrUnset(cache.m_type, c.m_type) ||
            !sameOrUnset(cache.m_associativity, c.m_associativity) ||
            !sameOrUnset(cache.m_entryType, c.m_entryType))
          continue;
        cache.m_setsOrLinesPerTag = c.m_setsOrLinesPerTag;
        // The partition count replaces the descriptor's entry count only when it exceeds 1.
        if (c.m_numEntries > 1) cache.m_numEntries = c.m_numEntries;
        cache.m_deterministic = c.m_deterministic;
        cache.m_wbinvdSharing = c.m_wbinvdSharing;
        cache.m_inclusive = c.m_inclusive;
        cache.m_shared = c.m_shared;
        if (c.m_sharingCount != 0) cache.m_sharingCount = c.m_sharingCount;
        if (c.m_sharingGroup != -1) cache.m_sharingGroup = c.m_sharingGroup;
        if (c.m_indexInGroup != -1) cache.m_indexInGroup = c.m_indexInGroup;
        // The sharing IDs are combined rather than replaced.
        cache.m_sharingIDs.insert(c.m_sharingIDs.begin(), c.m_sharingIDs.end());
        cache.m_merged = true;
        c.m_merged = true;
      }
      // A record that merged nowhere goes to step 8.
      if (!c.m_merged) unmerged.push_back(c);
    }
  }
  // Under a hypervisor, mismatches are reported as warnings instead of errors.
  uint32_t const mismatchSeverity =
      d.m_featureFlags.Has(CPUFeature::kHypervisor) ? kCPUReportWarning : kCPUReportError;
  CPUINFO_CHECK(unmerged.empty() || m_useLeaf4 || m_hasBuggyCPUID2CacheEnum, mismatchSeverity,
                "Intel: CPUID(4) cache results did not all merge with CPUID(2).");

  // Step 5: the L2 of leaf 0x80000006.
  bool dropArmed = false;
  // From ecx, bits 16 to 31 are the size in KB, bits 12 to 15 an associativity code and bits 0 to
  // 7 the line size. For example, 0x01006040 gives 256 KB, 8 ways and 64-byte lines.
  if (RawCPUIDData const *ext6 = Find(0x80000006u)) {
    CPUCacheData l2;
    l2.m_role = CPUCacheData::kRoleCache;
    l2.m_level = 2;
    l2.m_entryType = CPUCacheData::kEntryLine;
    l2.m_size = uint64_t{ext6->ecx >> 16} * 1024;
    l2.m_entrySize = static_cast<int32_t>(ext6->ecx & 0xFF);
    switch ((ext6->ecx >> 12) & 0xF) {
      case 1: l2.m_associativity = 1; break;
      case 2: l2.m_associativity = 2; break;
      case 4: l2.m_associativity = 4; break;
      case 6: l2.m_associativity = 8; break;
      // Code 8 means 16 ways, except for a 512 KB L2 under the model-12 quirk, which gets 8.
      case 8: l2.m_associativity = (IsModel12Quirk() && l2.m_size == 512 * KB) ? 8 : 16; break;
      case 15: l2.m_associativity = -1; break;
      // Other codes leave associativity at its default; matches never compares associativity
      // anyway.
      default: break;
    }
    auto matches = [&](const CPUCacheData &c) {
      return c.m_level == l2.m_level && c.m_role == l2.m_role && sameOrUnset(c.m_type, l2.m_type) &&
             sameOrUnset(c.m_entryType, l2.m_entryType) && c.m_entrySize == l2.m_entrySize &&
             c.m_size == l2.m_size;
    };
    bool present = false;
    for (auto const &c : d.m_caches) present = present || matches(c);
    if (!present) {
      // Under VLX, a matching unmerged leaf-4 record replaces the 0x80000006 description if one
      // exists. Either way the result is appended as merged, and the drop in step 7 is armed.
      if (d.m_featureFlags.Has(CPUFeature::kVLX)) {
        for (auto it = unmerged.begin(); it != unmerged.end(); ++it) {
          if (!matches(*it)) continue;
          CPUINFO_REPORT(kCPUReportWarning, "Found missing L2 cache data in unmerged cache list. Merging...");
          CPUCacheData details = *it;
          details.m_merged = true;
          l2 = details;
          unmerged.erase(it);
          break;
        }
        l2.m_merged = true;
        d.m_caches.push_back(l2);
        CPUINFO_REPORT(kCPUReportInfo,
                       "Retaining CPUID(4)/CPUID(0x80000006) L2 cache description in VLX hypervisor, "
                       "dropping bogus caches");
        dropArmed = true;
      } else if (leaf4Present && !m_useLeaf4 && !m_hasBuggyCPUID2CacheEnum) {
        char text[256];
        CPUINFO_REPORT(kCPUReportWarning, "CPUID(0x80000006): Inconsistent L2 cache information. Searched for:");
        snprintf(text, sizeof text,
                 "CPUID(0x80000006): level: %d, role: %d; type: %d, entryType: %d, entrySize: %d, "
                 "size: %d, associativity: %d",
                 l2.m_level, l2.m_role, l2.m_type, l2.m_entryType, l2.m_entrySize,
                 static_cast<int>(l2.m_size), l2.m_associativity);
        CPUINFO_REPORT(kCPUReportWarning, text);
        snprintf(text, sizeof text,
                 "CPUID(0x80000006): Raw data was:  eax: %08x, ebx: %08x, ecx: %08x, edx: %08x",
                 ext6->eax, ext6->ebx, ext6->ecx, ext6->edx);
        CPUINFO_REPORT(kCPUReportWarning, text);
        CPUINFO_REPORT(mismatchSeverity,
                       "CPUID(0x80000006): L2 cache data from CPUID(2), CPUID(4) and CPUID(0x80000006) "
                       "report a mismatch.");
      }
    }
  }

  // Step 6.
  if (m_noL2OrL3) {
    // Descriptor 0x40 promises no L2 or L3 cache beyond what is listed, so finding both levels is
    // reported as a parse error.
    bool l2 = false, l3 = false;
    for (auto const &c : d.m_caches) {
      l2 = l2 || (c.m_role == CPUCacheData::kRoleCache && c.m_level == 2);
      l3 = l3 || (c.m_role == CPUCacheData::kRoleCache && c.m_level == 3);
    }
    CPUINFO_CHECK(!(l2 && l3), kCPUReportError,
                  "Cache configuration parsing error. Processor is not supposed to support both L2 "
                  "and L3 cache.");
  }

  // Step 7.
  if (dropArmed && (leaf4Present ? !leaf4List.empty() : !leaf2List.empty())) {
    d.m_caches.remove_if([](const CPUCacheData &c) {
      return c.m_role == CPUCacheData::kRoleCache && (c.m_level == 2 || c.m_level == 3) &&
             (c.m_type == D || c.m_type == U) && !c.m_merged;
    });
  }

  // Step 8: leaf-4 caches the descriptors did not have.
  for (auto &record : unmerged) {
    CPUCacheData *same = nullptr;
    for (auto &c : d.m_caches) {
      if (c.m_level != record.m_level || !sameOrUnset(c.m_role, record.m_role)) continue;
      bool typeOK = sameOrUnset(c.m_type, record.m_type) ||
                    ((c.m_type == D || c.m_type == U) && (record.m_type == D || record.m_type == U));
      if (typeOK) {
        same = &c;
        break;
      }
    }
    if (same != nullptr) {
      // An unset entry type is borrowed from the replaced record. Its entry count is borrowed too
      // when both describe lines of the same size.
      if (record.m_entryType == 0) {
        record.m_entryType = same->m_entryType;
        if (same->m_entryType == CPUCacheData::kEntryLine && same->m_entrySize == record.m_entrySize)
          record.m_numEntries = same->m_numEntries;
      }
      *same = record;
      CPUINFO_CHECK(m_useLeaf4, kCPUReportWarning,
                    "CPUID(4) provided cache that CPUID(2) did not. Intel cache parse may need an update.");
    } else {
      if (record.m_entryType == 0) {
        record.m_entryType = CPUCacheData::kEntryLine;
        // An appended record with no entry type becomes line-based, and its entry count is
        // recomputed from size and line, replacing the partition count.
        record.m_numEntries = EntryCount(record.m_size, record.m_entrySize);
      }
      d.m_caches.push_back(record);
      CPUINFO_CHECK(m_useLeaf4 || m_hasBuggyCPUID2CacheEnum, kCPUReportWarning,
                    "CPUID(4) provided cache that CPUID(2) did not. Intel cache parse may need an update.");
    }
  }

  // Step 9: names that depend on the L2 size.
  if (d.m_name[0] == '\0') {
    // Reached only when SetName left the name empty, as for family 6 models 5, 7 and 8. The table
    // is tried first, then the L2 size can refine it.
    SetNameFromTable(d);
    CPUCacheData const *l2 = d.GetDataCache(2);
    uint64_t size = l2 != nullptr ? l2->m_size : 0;
    // For example, model 5 with a 512 KB L2 becomes "Pentium II or Xeon", and with no L2 it
    // becomes Celeron.
    if (m_family == 6 && m_model == 5) {
      if (l2 == nullptr)
        snprintf(d.m_name, sizeof d.m_name, "%s", "Intel(R) Celeron(R) CPU");
      else if (size == 1 * MB || size == 2 * MB)
        snprintf(d.m_name, sizeof d.m_name, "%s", "Intel(R) Pentium(R) II Xeon(R) CPU");
      else if (size == 512 * KB)
        snprintf(d.m_name, sizeof d.m_name, "%s", "Intel(R) Pentium(R) II or Xeon(R) CPU");
    } else if (m_family == 6 && m_model == 7) {
      if (size == 1 * MB || size == 2 * MB)
        snprintf(d.m_name, sizeof d.m_name, "%s", "Intel(R) Pentium(R) III Xeon(R) CPU");
      else if (size == 512 * KB)
        snprintf(d.m_name, sizeof d.m_name, "%s",
                 m_extModel == 1 ? "Intel(R) Core(TM)2 Extreme or Xeon(R) CPU"
                                 : "Intel(R) Pentium(R) III or Xeon(R) CPU");
      else if (m_extModel == 1)
        snprintf(d.m_name, sizeof d.m_name, "%s", "Intel(R) Core(TM)2 Extreme CPU");
    }
    // The last fallback prints the numbers; for example, family 6, model 0x1c, stepping 2 gives
    // "Intel(R) Family: 6 Model: 1c Stepping: 2 CPU".
    if (d.m_name[0] == '\0')
      snprintf(d.m_name, sizeof d.m_name, "Intel(R) Family: %x Model: %x Stepping: %d CPU",
               unsigned{d.m_family}, unsigned{d.m_model}, int{d.m_stepping});
  }
}

}  // namespace

// Returns a new heap collector on each call.
CPUDataCollector *CreateIntelDataCollector() { return new IntelDataCollector(); }

#undef CPUINFO_SOURCE_FILE
