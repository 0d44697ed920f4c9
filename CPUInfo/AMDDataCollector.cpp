// CPUInfo/AMDDataCollector.cpp - processors that say "AuthenticAMD".
//
// AMD reports caches and translation buffers in the extended leaves
// 0x80000005, 0x80000006 and 0x80000019 with its own associativity codes,
// and the core count through leaf 0x80000008. Processors with topology
// extensions describe each cache once more in leaf 0x8000001D, which is the
// only place that gives the ways of some of them and how many share each.
#define CPUINFO_SOURCE_FILE "AMDDataCollector.cpp"
#include <cstdio>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Report.h"

namespace {

// Names looked up by family and model, passed with their count to the base constructor. SetName
// uses them only when SetBrandString leaves the name empty.
constexpr CPUModelName kAMDModels[] = {
    {4, 1, "AMD Am486(R) DX Processor"},
    {4, 3, "AMD Am486(R) DX2 Processor"},
    {4, 7, "AMD Am486(R) DX2 Write-Back Enhanced Processor"},
    {4, 8, "AMD Am486(R) DX4 Processor"},
    {4, 9, "AMD Am486(R) DX4 Write-Back Enhanced Processor"},
    {4, 14, "AMD Am5x86(R) Write-Through Enhanced Processor"},
    {4, 15, "AMD Am5x86(R) Write-Back Enhanced Processor"},
    {5, 0, "AMD K5 Model 0 Processor"},
    {5, 1, "AMD K5 Model 1 Processor"},
    {5, 2, "AMD K5 Model 2 Processor"},
    {5, 3, "AMD K5 Model 3 Processor"},
    {5, 6, "AMD K6(R) Model 6 Processor"},
    {5, 7, "AMD K6(R) Model 7 Processor"},
    {5, 8, "AMD K6(R)-2 Model 8 Processor"},
    {5, 9, "AMD K6(R)-III Model 9 Processor"},
    {5, 10, "Geode(TM) Integrated Processor by AMD PCS"},
    {5, 13, "AMD K6(tm)-2+ / K6(tm)-III+ Processor"},
    {6, 0, "AMD Athlon(tm) Model 0 Processor"},
    {6, 1, "AMD Athlon(tm) Model 1 Processor"},
    {6, 2, "AMD Athlon(tm) Model 2 Processor"},
    {6, 3, "AMD Duron(tm) Model 3 Processor"},
    {6, 4, "AMD Athlon(tm) Model 4 Processor"},
    {6, 6, "AMD Athlon(tm)/Duron(tm) MP/XP Processor"},
    {6, 7, "AMD Duron(tm) Model 7 Processor"},
    {6, 8, "AMD Athlon(tm)/Sempron(tm) MP/XP Processor"},
    {6, 10, "AMD Athlon(tm)/Sempron(tm) XP-M Processor"},
};

// Leaf 0x80000001 ECX: core counting through leaf 1, and the topology leaves
// 0x8000001D and 0x8000001E.
constexpr uint32_t kLegacyCoreCounting = 1u << 1;
constexpr uint32_t kTopologyExtensions = 1u << 22;
// The 4-bit associativity code that sends the reader to leaf 0x8000001D.
constexpr uint32_t kWaysInCacheTopologyLeaf = 9;
// Ways not known (yet): the value a record keeps until leaf 0x8000001D names them.
constexpr int32_t kWaysUnknown = 0;
// A hypervisor could answer any count: sub-leaf numbers stay below this.
constexpr uint32_t kMaxCacheSubLeaves = 64;

// Each override fills one part of CPUInfo from the records that AddFunction stored in m_raw and
// Find returns. SetTopology reads the kMT and kHypervisor flags, and SetCaches reads
// m_coresPerPackage and m_processorNumber as SetTopology left them. The results therefore depend
// on the features being set first, then the topology, then the caches.
class AMDDataCollector : public x86_x64_DataCollector {
 public:
  AMDDataCollector()
      : x86_x64_DataCollector(kAMDModels, sizeof kAMDModels / sizeof kAMDModels[0], "AMD") {}

  // Returns false for exactly the leaves this collector reads: 0, 1, 7, 0xD, 0x80000000 to
  // 0x80000008, 0x8000000A, 0x80000019, 0x8000001D and 0x8000001E. Every other leaf gets true.
  bool IsReservedFunction(uint32_t leaf) override {
    if (leaf == 0 || leaf == 1 || leaf == 7 || leaf == 0xD) return false;
    if (leaf >= 0x80000000u && leaf <= 0x80000008u) return false;
    return !(leaf == 0x8000000Au || leaf == 0x80000019u || leaf == 0x8000001Du ||
             leaf == 0x8000001Eu);
  }

  // Every leaf first gets its sub-leaf 0 record. Leaf 0x8000001D continues only when sub-leaf 0
  // names a cache (type field nonzero). It then adds sub-leaves 1 to 63 until one has type 0, so
  // it keeps at most 64 records.
  void AddFunction(uint32_t leaf) override {
    m_raw.emplace_back(leaf, 0);
    if (leaf == 7 || leaf == 0xD) {
      AddFeatureSubLeaves(leaf);
    } else if (leaf == 0x8000001Du && (m_raw.back().eax & 0x1F) != 0) {
      // One sub-leaf per cache, until the first of type 0.
      for (uint32_t sub = 1; sub < kMaxCacheSubLeaves; ++sub) {
        RawCPUIDData r(leaf, sub);
        if ((r.eax & 0x1F) == 0) break;
        m_raw.push_back(r);
      }
    }
  }

  // The extended fields count only when the base family is 15. For example, base family 0xF with
  // extended family 8, extended model 7 and model 1 gives family 0x17 and model 0x71.
  void SetSignature(CPUInfo &d) override {
    if (m_family > 14) {
      d.m_family = static_cast<uint8_t>(m_family + m_extFamily);
      d.m_model = static_cast<uint16_t>(m_extModel * 16 + m_model);
    } else {
      d.m_family = m_family;
      d.m_model = m_model;
    }
    d.m_stepping = m_stepping;
    // The brand index is EBX bits 0-7 and the APIC ID is bits 24-31. The APIC ID also seeds
    // m_processorNumber, which SetTopology replaces with leaf 0x8000001E EAX when that leaf was
    // read.
    if (RawCPUIDData const *leaf1 = Find(1)) {
      d.m_brandIndex = static_cast<uint8_t>(leaf1->ebx & 0xFF);
      d.m_apicID = static_cast<uint8_t>(leaf1->ebx >> 24);
      d.m_processorNumber = leaf1->ebx >> 24;
    }
  }

  // Flags only accumulate through |=. The base flags come first, then the ones from AMD's extended
  // leaf. Leaf 1 ECX bits are then added, and structured flags last, so nothing set earlier is
  // cleared.
  void SetFeatureFlags(CPUInfo &d) override {
    x86_x64_DataCollector::SetFeatureFlags(d);
    SetExtendedFeatureFlags(d);
    if (RawCPUIDData const *ext = Find(0x80000001u)) {
      if (ext->edx & (1u << 22)) d.m_featureFlags |= CPUFeature::kMMXX;
      if (ext->edx & (1u << 31)) d.m_featureFlags |= CPUFeature::k3DNow;
      if (ext->edx & (1u << 30)) d.m_featureFlags |= CPUFeature::k3DNowExt;
      if (ext->ecx & (1u << 2)) d.m_featureFlags |= CPUFeature::kSVM;
      if (ext->ecx & (1u << 6)) d.m_featureFlags |= CPUFeature::kSSE4A;
      if (ext->ecx & (1u << 7)) d.m_featureFlags |= CPUFeature::kMA_SSE;
      if (ext->ecx & (1u << 8)) d.m_featureFlags |= CPUFeature::k3DNowPF;
      if (ext->ecx & (1u << 11)) d.m_featureFlags |= CPUFeature::kXOP;
      if (ext->ecx & (1u << 16)) d.m_featureFlags |= CPUFeature::kFMA4;
    }
    if (RawCPUIDData const *leaf1 = Find(1)) {
      if (leaf1->ecx & (1u << 1)) d.m_featureFlags |= CPUFeature::kPCLMULQDQ;
      if (leaf1->ecx & (1u << 12)) d.m_featureFlags |= CPUFeature::kFMA;
      if (leaf1->ecx & (1u << 20)) d.m_featureFlags |= CPUFeature::kSSE4_2;
      if (leaf1->ecx & (1u << 25)) d.m_featureFlags |= CPUFeature::kAES;
      if (leaf1->ecx & (1u << 26)) d.m_featureFlags |= CPUFeature::kXSAVE;
      if (leaf1->ecx & (1u << 27)) d.m_featureFlags |= CPUFeature::kOSXSAVE;
      if (leaf1->ecx & (1u << 28)) d.m_featureFlags |= CPUFeature::kAVX;
    }
    if (RawCPUIDData const *ext7 = Find(0x80000007u); ext7 != nullptr && (ext7->edx & 0xC2) != 0)
      d.m_featureFlags |= CPUFeature::kVarSpeedCPU;
    SetStructuredFeatureFlags(d);
  }

  // With no brand string and no table match the name is built from the numbers: family 0x17, model
  // 0x71, stepping 0 give "AMD Family: 17 Model: 71 Stepping: 0 Processor". Family and model print
  // in hexadecimal, stepping in decimal.
  void SetName(CPUInfo &d) override {
    SetBrandString(d);
    if (d.m_name[0] != '\0') return;
    if (SetNameFromTable(d)) return;
    snprintf(d.m_name, sizeof d.m_name, "AMD Family: %x Model: %x Stepping: %d Processor",
             unsigned{d.m_family}, unsigned{d.m_model}, int{d.m_stepping});
  }

  void SetTopology(CPUInfo &d) override {
    RawCPUIDData const *leaf1 = Find(1);
    RawCPUIDData const *ext1 = Find(0x80000001u);
    RawCPUIDData const *ext8 = Find(0x80000008u);
    // The package and core split is derived only when leaf 1 and leaf 0x80000001 exist and kMT is
    // set. The processor number and address widths below are set either way.
    if (leaf1 != nullptr && ext1 != nullptr && d.m_featureFlags.Has(CPUFeature::kMT)) {
      uint32_t s = ext8 != nullptr ? (ext8->ecx >> 12) & 0xF : 0;
      uint32_t w = 0;
      d.m_threadsPerCore = 1;
      // Extended counting takes 2 to the power s: s = 3 gives 8 cores and a 3-bit core field.
      // Large s values are clamped to 255 cores.
      if ((ext1->ecx & kLegacyCoreCounting) == 0 && s != 0) {
        uint32_t cores = 1u << s;
        d.m_coresPerPackage = static_cast<uint8_t>(cores > 255 ? 255 : cores);
        d.m_maxLogicalPerPackage = d.m_coresPerPackage;
        w = s;
      } else {
        // Without EDX bit 28 leaf 1 gives no count, so the package holds one logical processor.
        uint8_t count = (leaf1->edx & (1u << 28)) ? static_cast<uint8_t>((leaf1->ebx >> 16) & 0xFF) : 1;
        d.m_maxLogicalPerPackage = count;
        // Leaf 1 gives how many identifiers a package may use. Some hypervisors
        // make that far more than the processors the guest has (254 on a guest
        // of 8); no package of the guest holds more cores than the guest has.
        bool const guest = d.m_featureFlags.Has(CPUFeature::kHypervisor);
        uint8_t cores = count;
        // Only a guest is capped: count 254 on a guest with m_processorCount 8 gives 8 cores,
        // while m_maxLogicalPerPackage keeps 254.
        if (guest && m_processorCount != 0 && count > m_processorCount)
          cores = static_cast<uint8_t>(m_processorCount);
        d.m_coresPerPackage = cores;
        // Such a hypervisor may leave leaf 0x80000008 ECX at 0 as well, which
        // describes no package at all rather than one of a single core.
        bool const extendedCount = ext8 != nullptr && !(guest && ext8->ecx == 0);
        // The check only reports a mismatch; the cores value stays as leaf 1 gave it.
        if (extendedCount)
          CPUINFO_CHECK((ext8->ecx & 0xFF) + 1 == cores, kCPUReportError,
                        "AMD: Cores per package mismatch between extended and traditional method.");
        w = BitWidth(count);
        if (cores > 1) d.m_featureFlags |= CPUFeature::kMC;
      }
      // The APIC ID splits at bit w. With w = 4 and APIC ID 0x23, high is 0xF0, so the core is 3
      // and the package is 2. When w is 8 or more, high is 0, so the whole ID is the core and the
      // package is 0.
      uint8_t high = static_cast<uint8_t>(w >= 8 ? 0 : (0xFFu << w));
      d.m_threadID = 0;
      d.m_coreID = static_cast<uint8_t>(d.m_apicID & static_cast<uint8_t>(~high));
      d.m_packageID = static_cast<uint8_t>((d.m_apicID & high) >> (w >= 8 ? 0 : w));
    }
    // Processor number now comes from leaf 0x8000001E EAX instead of the APIC ID.
    if (RawCPUIDData const *ext1e = Find(0x8000001Eu)) d.m_processorNumber = ext1e->eax;
    if (ext8 != nullptr) {
      // Physical address bits come from EAX bits 0-7 and linear address bits from bits 8-15.
      d.m_physicalAddressBits = static_cast<uint8_t>(ext8->eax & 0xFF);
      d.m_linearAddressBits = static_cast<uint8_t>((ext8->eax >> 8) & 0xFF);
    }
  }

  void SetCaches(CPUInfo &d) override {
    if (RawCPUIDData const *e5 = Find(0x80000005u)) {
      // Leaf 0x80000005 uses 8-bit entry counts and 8-bit associativity. EAX describes 2 MB (and 4
      // MB) page TLBs and EBX describes 4 KB page TLBs. ECX and EDX give L1 data and instruction
      // caches sized in KB by their top byte.
      AddTLBs(d, 1, e5->eax, 8, 2 * MB, 4 * MB);
      AddTLBs(d, 1, e5->ebx, 8, 4 * KB, 0);
      AddCache(d, 1, CPUCacheData::kTypeData, e5->ecx, 8, 8, KB, false);
      AddCache(d, 1, CPUCacheData::kTypeInstruction, e5->edx, 8, 8, KB, false);
    }
    if (RawCPUIDData const *e6 = Find(0x80000006u)) {
      AddTLBs(d, 2, e6->eax, 12, 2 * MB, 4 * MB);
      AddTLBs(d, 2, e6->ebx, 12, 4 * KB, 0);
      // The L2 size is the top 16 bits in KB. L3 is the top 14 bits in 512 KB units and is marked
      // as a range.
      AddCache(d, 2, CPUCacheData::kTypeUnified, e6->ecx, 16, 4, KB, false);
      AddCache(d, 3, CPUCacheData::kTypeUnified, e6->edx, 14, 4, 512 * KB, true);
    }
    if (RawCPUIDData const *e19 = Find(0x80000019u)) {
      AddTLBs(d, 1, e19->eax, 12, GB, 0);
      AddTLBs(d, 2, e19->ebx, 12, GB, 0);
    }
    // Topology must come before the loop, which fills in sharing only for records that
    // ApplyCacheTopology left non-deterministic.
    ApplyCacheTopology(d);
    for (auto &c : d.m_caches) {
      if (c.m_type != CPUCacheData::kTypeData && c.m_type != CPUCacheData::kTypeInstruction &&
          c.m_type != CPUCacheData::kTypeUnified)
        continue;
      // The type filter also passes TLB records, which carry the instruction or data type. Only
      // level-3 entries without leaf 0x8000001D data are assumed shared by every core of the
      // package.
      if (c.m_level == 3 && d.m_coresPerPackage != 0 && !c.m_deterministic)
        c.m_sharingCount = d.m_coresPerPackage;
      c.SetSharingData(d.m_processorNumber);
    }
  }

 private:
  // Leaf 0x8000001D, on processors with topology extensions: the ways of each
  // cache the older leaves listed, and how many logical processors share it.
  void ApplyCacheTopology(CPUInfo &d) {
    RawCPUIDData const *ext1 = Find(0x80000001u);
    // Without the topology-extensions bit the ways stay as the older leaves decoded them,
    // including 0 for code 9.
    if (ext1 == nullptr || (ext1->ecx & kTopologyExtensions) == 0) return;
    RawCPUIDList records;
    FindRawData(m_raw, 0x8000001Du, &records);
    for (auto const &r : records) {
      auto const type = static_cast<int32_t>(r.eax & 0x1F);
      if (type != CPUCacheData::kTypeData && type != CPUCacheData::kTypeInstruction &&
          type != CPUCacheData::kTypeUnified)
        continue;
      auto const level = static_cast<int32_t>((r.eax >> 5) & 0x7);
      // EAX bit 9 marks full associativity. Otherwise the ways are EBX bits 22-31 plus 1.
      int32_t const ways = (r.eax & (1u << 9)) ? -1 : static_cast<int32_t>((r.ebx >> 22) + 1);
      // For example, EAX 0x0001C163 gives type 3, level 3, bit 9 clear and sharing 8, and EBX
      // 0x03C0003F then gives 16 ways.
      auto const sharing = static_cast<int32_t>(((r.eax >> 14) & 0xFFF) + 1);
      for (auto &c : d.m_caches) {
        // Every cache record of the same level and type takes these values; TLB records are
        // skipped by role.
        if (c.m_role != CPUCacheData::kRoleCache || c.m_level != level || c.m_type != type) continue;
        c.m_associativity = ways;
        c.m_sharingCount = sharing;
        c.m_shared = c.m_shared || sharing > 1;
        c.m_deterministic = true;
      }
    }
  }

  // Each 16-bit half is one TLB: the low half is instruction, the high half data. The entry count
  // is the low countWidth bits and associativity the rest. With countWidth 12, the half 0x4200
  // gives 512 entries and code 4, which decodes to 4 ways. A count of 0 adds nothing.
  void AddTLBs(CPUInfo &d, int32_t level, uint32_t value, uint32_t countWidth, uint64_t firstPage,
               uint64_t secondPage) {
    uint32_t const countMask = (1u << countWidth) - 1;
    for (int half = 0; half < 2; ++half) {
      uint32_t h = half == 0 ? value & 0xFFFF : value >> 16;
      uint32_t entries = h & countMask;
      if (entries == 0) continue;
      CPUCacheData c;
      c.m_role = CPUCacheData::kRoleTLB;
      c.m_level = level;
      c.m_entryType = CPUCacheData::kEntryPage;
      c.m_entrySize = static_cast<int32_t>(firstPage);
      c.m_secondarySize = secondPage;
      c.m_type = half == 0 ? CPUCacheData::kTypeInstruction : CPUCacheData::kTypeData;
      c.m_numEntries = static_cast<int32_t>(entries);
      c.m_associativity = DecodeAMDAssociativity(h >> countWidth, 16 - countWidth);
      d.m_caches.push_back(c);
    }
  }

  void AddCache(CPUInfo &d, int32_t level, int32_t type, uint32_t value, uint32_t sizeWidth,
                uint32_t assocWidth, uint64_t unit, bool range) {
    // The size sits in the top sizeWidth bits, the line size in bits 0-7, lines per tag next, and
    // the associativity code above that. For example, ECX 0x02006140 read as L2 gives 512 KB,
    // 8-way (code 6), 1 line per tag and 64-byte lines.
    uint32_t units = value >> (32 - sizeWidth);
    if (units == 0) return;
    CPUCacheData c;
    c.m_role = CPUCacheData::kRoleCache;
    c.m_level = level;
    c.m_type = type;
    c.m_entryType = CPUCacheData::kEntryLine;
    c.m_size = uint64_t{units} * unit;
    c.m_entrySize = static_cast<int32_t>(value & 0xFF);
    uint32_t const assocMask = (1u << assocWidth) - 1;
    c.m_setsOrLinesPerTag = static_cast<int32_t>((value >> 8) & assocMask);
    c.m_associativity = DecodeAMDAssociativity((value >> (8 + assocWidth)) & assocMask, assocWidth);
    c.m_numEntries = EntryCount(c.m_size, c.m_entrySize);
    // The L3 size is given as a range of one unit: 16 units are stored as 8 MB with a secondary
    // size of 8.5 MB. The cache is marked shared.
    if (range) {
      c.m_secondarySize = uint64_t{units + 1} * unit;
      c.m_shared = true;
    }
    d.m_caches.push_back(c);
  }

  // An 8-bit code is the way count itself, except 255, which means full. A 4-bit code goes through
  // AMD's table, and codes absent from it (0, 3, 5, 7) are reported and treated as full.
  static int32_t DecodeAMDAssociativity(uint32_t value, uint32_t width) {
    if (width == 8) return value == 255 ? -1 : static_cast<int32_t>(value);
    if (width == 4) {
      switch (value) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 4;
        case 6: return 8;
        case 8: return 16;
        // 0 stays in the record until ApplyCacheTopology finds the real ways; without topology
        // extensions it remains 0.
        case kWaysInCacheTopologyLeaf: return kWaysUnknown;
        case 10: return 32;
        case 11: return 48;
        case 12: return 64;
        case 13: return 96;
        case 14: return 128;
        case 15: return -1;
        default:
          CPUINFO_REPORT(kCPUReportError,
                         "AMD: Unrecognized cache associativity setting. Assuming FULL associativity.");
          return -1;
      }
    }
    CPUINFO_REPORT(kCPUReportError,
                   "AMD: Unrecognized cache associativity encoding. Assigning FULL associativity.");
    return -1;
  }
};

}  // namespace

// Allocates a new collector with new on each call.
CPUDataCollector *CreateAMDDataCollector() { return new AMDDataCollector(); }

#undef CPUINFO_SOURCE_FILE
