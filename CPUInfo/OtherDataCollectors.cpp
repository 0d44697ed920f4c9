// CPUInfo/OtherDataCollectors.cpp - the nine smaller makers. Most of their
// processors predate the cache and topology leaves, so caches come from
// fixed per-model defaults or the AMD-style leaf 0x80000005.
#define CPUINFO_SOURCE_FILE "OtherDataCollectors.cpp"
#include <cstdio>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Report.h"

namespace {

// Short aliases for the three cache types passed to the builders below.
constexpr int32_t kData = CPUCacheData::kTypeData, kInstr = CPUCacheData::kTypeInstruction,
                  kUnified = CPUCacheData::kTypeUnified;

// The table length comes from the array type, so the count handed to each constructor cannot drift
// from its table.
template <size_t N>
constexpr uint32_t countOf(const CPUModelName (&)[N]) {
  return N;
}

constexpr CPUModelName kCentaur[] = {
    {5, 4, "Centaur C6"}, {5, 8, "Centaur C2"}, {5, 9, "Centaur C3"},
    {6, 6, "VIA C3 (Samuel WinChip C5A core)"}, {6, 7, "VIA C3 (Samuel 2 WinChip C5B core)"},
    {6, 8, "VIA C3 (Ezra-T WinChip C5N core)"}, {6, 9, "VIA C3 (Nehemiah WinChip C5X/C5XL/C5P)"},
    {6, 10, "VIA C7 / C7-M / Eden"}, {6, 13, "VIA C7 / C7-M / C7-D / Eden / Esther"},
    {6, 15, "VIA Nano"},
};
constexpr CPUModelName kCyrix[] = {
    {4, 4, "Cyrix MediaGX / GXm"}, {4, 9, "Cyrix 5x86"}, {5, 2, "Cyrix M1 6x86"},
    {5, 4, "Cyrix M1 WinChip (C6) MediaGX MMX Enhanced (GXm)"}, {5, 8, "Cyrix M1 WinChip 2 (C6-2)"},
    {5, 9, "Cyrix M1 WinChip 3 (C6-2)"}, {6, 0, "Cyrix MII (6x86MX)"}, {6, 5, "Cyrix M2 (Cyrix III)"},
    {6, 6, "Cyrix WinChip C5A"}, {6, 7, "Cyrix WinChip C5B / WinChip C5C"},
    {6, 8, "Cyrix WinChip C5N"}, {6, 9, "Cyrix WinChip C5XL / WinChip C5P"},
};
constexpr CPUModelName kNSC[] = {{5, 4, "NSC Geode GX1 / GXLV / GXm"}, {5, 5, "NSC Geode GX2"}};
constexpr CPUModelName kTransmeta[] = {
    {5, 4, "Transmeta Crusoe TM3x00 / TM5x00"}, {6, 4, "Transmeta Crusoe TM5800"},
    {15, 2, "Transmeta Efficeon TM8000"},
};
constexpr CPUModelName kNexGen[] = {{5, 0, "NexGen Nx586"}, {5, 1, "NexGen Nx586"}};
constexpr CPUModelName kRise[] = {
    {5, 0, "Rise mP6 iDragon (.25u)"}, {5, 1, "Rise mP6 iDragon"}, {5, 2, "Rise mP6 iDragon (.18u)"},
    {5, 8, "Rise mP6 iDragon II (.25u)"}, {5, 9, "Rise mP6 iDragon II (.18u)"},
};
constexpr CPUModelName kSiS[] = {{5, 0, "SiS 55x"}};
constexpr CPUModelName kUMC[] = {
    {4, 1, "UMC U5D (486DX)"}, {4, 2, "UMC U5S (486SX)"}, {4, 3, "UMC U486DX2"},
    {4, 5, "UMC U486SX2"},
};
constexpr CPUModelName kVortex86[] = {
    {5, 2, "Vortex86DX / PDX-600"}, {5, 5, "Vortex86DX / PDX-600"}, {5, 8, "Vortex86MX PMX-1000"},
};

class CentaurDataCollector : public x86_x64_DataCollector {
 public:
  CentaurDataCollector() : x86_x64_DataCollector(kCentaur, countOf(kCentaur), "Centaur") {}
  // Unmasks leaves 0x80000005, 0x80000006 and 0x80000008 so SetCaches and SetTopology can Find
  // them; every other leaf follows the base rule.
  bool IsReservedFunction(uint32_t leaf) override {
    if (leaf == 0x80000005u || leaf == 0x80000006u || leaf == 0x80000008u) return false;
    return x86_x64_DataCollector::IsReservedFunction(leaf);
  }
  void SetFeatureFlags(CPUInfo &d) override {
    x86_x64_DataCollector::SetFeatureFlags(d);
    // Base flags are computed first, these three are removed, and then the leaf-1 bits below are
    // added. Without leaf 1, none of them is added.
    d.m_featureFlags &= ~(CPUFeature::kPSE36 | CPUFeature::kMT | CPUFeature::kSSE4_1);
    if (RawCPUIDData const *leaf1 = Find(1)) {
      if (leaf1->edx & (1u << 29)) d.m_featureFlags |= CPUFeature::kTM;
      if (leaf1->ecx & (1u << 5)) d.m_featureFlags |= CPUFeature::kVMX;
      if (leaf1->ecx & (1u << 8)) d.m_featureFlags |= CPUFeature::kTM2;
      if (leaf1->ecx & (1u << 18)) d.m_featureFlags |= CPUFeature::kDCA;
      if (leaf1->ecx & (1u << 20)) d.m_featureFlags |= CPUFeature::kSSE4_2;
      if (leaf1->ecx & (1u << 28)) d.m_featureFlags |= CPUFeature::kAVX;
    }
    // Extended flags go through the override below, so Syscall, RDTSCP and x64 are always stripped
    // afterwards.
    SetExtendedFeatureFlags(d);
  }
  void SetExtendedFeatureFlags(CPUInfo &d) override {
    x86_x64_DataCollector::SetExtendedFeatureFlags(d);
    d.m_featureFlags &= ~(CPUFeature::kSyscall | CPUFeature::kRDTSCP | CPUFeature::kx64);
  }
  // Replaces the base topology: only the address widths are set. For eax 0x00002024, physical is
  // 36 bits and linear is 32.
  void SetTopology(CPUInfo &d) override {
    if (RawCPUIDData const *ext8 = Find(0x80000008u)) {
      d.m_physicalAddressBits = static_cast<uint8_t>(ext8->eax & 0xFF);
      d.m_linearAddressBits = static_cast<uint8_t>((ext8->eax >> 8) & 0xFF);
    }
  }
  // In ebx, the instruction TLB has entries in bits 0-7 and ways in bits 8-15, and the data TLB
  // uses bits 16-31 the same way. For ecx/edx, the top byte is the size in KB, the next byte the
  // ways and the low byte the line size, so ecx 0x40040420 gives 64 KB, 4-way, 32-byte lines; bits
  // 8-15 are not read.
  void SetCaches(CPUInfo &d) override {
    if (RawCPUIDData const *e5 = Find(0x80000005u)) {
      AddTLB(d, kInstr, e5->ebx & 0xFF, (e5->ebx >> 8) & 0xFF);
      AddTLB(d, kData, (e5->ebx >> 16) & 0xFF, e5->ebx >> 24);
      AddCache(d, 1, kData, e5->ecx >> 24, (e5->ecx >> 16) & 0xFF, e5->ecx & 0xFF);
      AddCache(d, 1, kInstr, e5->edx >> 24, (e5->edx >> 16) & 0xFF, e5->edx & 0xFF);
    }
    if (RawCPUIDData const *e6 = Find(0x80000006u))
      AddCache(d, 2, kData, e6->ecx >> 16, (e6->ecx >> 12) & 0xF, e6->ecx & 0xFF);
    // Sharing data is set only after all entries exist, and for every cache and TLB entry.
    for (auto &c : d.m_caches) c.SetSharingData(d.m_processorNumber);
  }

 private:
  // TLB entries assume 4 KB pages and leave the total size unset.
  static void AddTLB(CPUInfo &d, int32_t type, uint32_t entries, uint32_t ways) {
    CPUCacheData c;
    c.m_role = CPUCacheData::kRoleTLB;
    c.m_level = 1;
    c.m_type = type;
    c.m_entryType = CPUCacheData::kEntryPage;
    c.m_entrySize = 4096;
    c.m_numEntries = static_cast<int32_t>(entries);
    c.m_associativity = static_cast<int32_t>(ways);
    d.m_caches.push_back(c);
  }
  static void AddCache(CPUInfo &d, int32_t level, int32_t type, uint32_t sizeKB, uint32_t ways,
                       uint32_t line) {
    // Callers in this class pass only levels 1 and 2; any other level is reported and dropped.
    if (level != 1 && level != 2) {
      CPUINFO_REPORT(kCPUReportError, "VIA: Cache parse not available - unsupported cache level.");
      return;
    }
    CPUCacheData c;
    c.m_role = CPUCacheData::kRoleCache;
    c.m_level = level;
    c.m_type = type;
    c.m_entryType = CPUCacheData::kEntryLine;
    c.m_size = uint64_t{sizeKB} * KB;
    c.m_associativity = static_cast<int32_t>(ways);
    // A zero line size is taken as 32 bytes, so the entry count below is computed from a nonzero
    // line size.
    c.m_entrySize = line != 0 ? static_cast<int32_t>(line) : 32;
    c.m_numEntries = EntryCount(c.m_size, c.m_entrySize);
    d.m_caches.push_back(c);
  }
};

// Cyrix and National Semiconductor share one cache rule.
class CyrixLikeDataCollector : public x86_x64_DataCollector {
 public:
  // m_prefix starts every report from this collector; m_brandOnly makes SetName use only the brand
  // string.
  CyrixLikeDataCollector(CPUModelName const *table, uint32_t count, char const *name,
                         char const *prefix, bool brandOnly)
      : x86_x64_DataCollector(table, count, name), m_prefix(prefix), m_brandOnly(brandOnly) {}
  bool IsReservedFunction(uint32_t leaf) override {
    return leaf == 0x80000005u ? false : x86_x64_DataCollector::IsReservedFunction(leaf);
  }
  void SetExtendedFeatureFlags(CPUInfo &d) override {
    x86_x64_DataCollector::SetExtendedFeatureFlags(d);
    // Bit 24 of edx in leaf 0x80000001 adds k6x86MX on top of the base extended flags.
    if (RawCPUIDData const *ext = Find(0x80000001u); ext != nullptr && (ext->edx & (1u << 24)))
      d.m_featureFlags |= CPUFeature::k6x86MX;
  }
  void SetName(CPUInfo &d) override {
    if (m_brandOnly) {
      SetBrandString(d);
      return;
    }
    // Family 5 model 2 with CX8 is named "Cyrix 6x86L" ahead of its table entry.
    if (m_family == 5 && m_model == 2 && d.m_featureFlags.Has(CPUFeature::kCX8)) {
      snprintf(d.m_name, sizeof d.m_name, "%s", "Cyrix 6x86L");
      return;
    }
    SetTableOrFallbackName(d);
  }
  // Without leaf 0x80000005, no caches are added. Otherwise an unexpected model or an ecx low byte
  // other than 0x80 only produces a report; the same fixed unified L1 is added in every case. Its
  // last argument equals the size divided by the line-size argument: 16 KB / 16 = 1024.
  void SetCaches(CPUInfo &d) override {
    RawCPUIDData const *e5 = Find(0x80000005u);
    if (e5 == nullptr) return;
    char text[256];
    if (m_model != 4 && m_model != 5) {
      snprintf(text, sizeof text, "%s Unrecognized CPU Family:%d Model:%d Stepping:%d", m_prefix,
               int{m_family}, int{m_model}, int{m_stepping});
      CPUINFO_REPORT(kCPUReportInfo, text);
    }
    if ((e5->ecx & 0xFF) != 0x80) {
      snprintf(text, sizeof text,
               "%s CPU F:%d M:%d S:%d unknown cache: %x; raw data: eax:%08x ebx:%08x ecx:%08x edx: "
               "%08x - using defaults",
               m_prefix, int{m_family}, int{m_model}, int{m_stepping}, e5->ecx & 0xFF, e5->eax,
               e5->ebx, e5->ecx, e5->edx);
      CPUINFO_REPORT(kCPUReportWarning, text);
    }
    d.m_caches.push_back(FixedCache(d, 1, kUnified, 4, 16 * KB, 16, 1024));
  }

 private:
  char const *m_prefix;
  bool m_brandOnly;
};

class TransmetaDataCollector : public x86_x64_DataCollector {
 public:
  TransmetaDataCollector() : x86_x64_DataCollector(kTransmeta, countOf(kTransmeta), "Transmeta") {}
  // If base collection fails, the Transmeta leaves are not read. Otherwise each unreserved leaf
  // from 0x80860001 up to the highest reported one is added.
  int32_t CollectRawData() override {
    int32_t result = x86_x64_DataCollector::CollectRawData();
    if (result != kCollectOK) return result;
    uint32_t ebx = 0, ecx = 0, edx = 0;
    uint32_t highest = SafeCPUID(0x80860000u, 0, &ebx, &ecx, &edx);
    // Also means a reported highest leaf below 0x80860001 runs the loop zero times.
    if (highest > 0x80860000u + 0xFF) highest = 0x80860000u + 0xFF;  // no more are defined
    for (uint32_t leaf = 0x80860001u; leaf <= highest; ++leaf)
      if (!IsReservedFunction(leaf)) AddFunction(leaf);
    return kCollectOK;
  }
  bool IsReservedFunction(uint32_t leaf) override {
    // 0x80860002 stays under the base rule; 0x80860003 to 0x80860006 are the four leaves SetName
    // reads as a second name source.
    if (leaf == 0x80000005u || leaf == 0x80000006u || leaf == 0x80860001u ||
        (leaf >= 0x80860003u && leaf <= 0x80860006u))
      return false;
    return x86_x64_DataCollector::IsReservedFunction(leaf);
  }
  // Falls back in order: standard brand string, then the Transmeta brand leaves, then the model
  // table.
  void SetName(CPUInfo &d) override {
    SetBrandString(d);
    if (d.m_name[0] == '\0') SetBrandString(d, 0x80860003u, 4);
    if (d.m_name[0] == '\0') SetTableOrFallbackName(d);
  }
  void SetCaches(CPUInfo &d) override {
    if (RawCPUIDData const *e5 = Find(0x80000005u)) {
      // A data TLB is added only when the upper half of ebx is nonzero, and its entry field counts
      // one less than the entries. For ebx 0x047F011F, the data TLB gets 128 entries, 4 ways, 512
      // KB; the instruction TLB gets 32 entries, 1 way.
      if (e5->ebx >= 0x10000) AddTLB(d, kData, ((e5->ebx >> 16) & 0xFF) + 1, e5->ebx >> 24);
      if ((e5->ebx & 0xFFFF) != 0) AddTLB(d, kInstr, (e5->ebx & 0xFF) + 1, (e5->ebx >> 8) & 0xFF);
      // The whole register is passed: the top byte is the size in KB, the next byte the ways, and
      // AddCache reads lines per tag and line size from the low 16 bits.
      AddCache(d, 1, kData, e5->ecx, e5->ecx >> 24, (e5->ecx >> 16) & 0xFF);
      AddCache(d, 1, kInstr, e5->edx, e5->edx >> 24, (e5->edx >> 16) & 0xFF);
    }
    if (RawCPUIDData const *e6 = Find(0x80000006u))
      AddCache(d, 2, kUnified, e6->ecx, e6->ecx >> 16, (e6->ecx >> 12) & 0xF);
    for (auto &c : d.m_caches) c.SetSharingData(d.m_processorNumber);
  }

 private:
  // Unlike the Centaur builder, the level is left unset and the size is entries × 4 KB.
  static void AddTLB(CPUInfo &d, int32_t type, uint32_t entries, uint32_t ways) {
    CPUCacheData c;
    c.m_role = CPUCacheData::kRoleTLB;
    c.m_type = type;
    c.m_entryType = CPUCacheData::kEntryPage;
    c.m_entrySize = 4096;
    c.m_numEntries = static_cast<int32_t>(entries);
    c.m_associativity = static_cast<int32_t>(ways);
    c.m_size = uint64_t{entries} * 4 * KB;
    d.m_caches.push_back(c);
  }
  static void AddCache(CPUInfo &d, int32_t level, int32_t type, uint32_t value, uint32_t sizeKB,
                       uint32_t ways) {
    CPUCacheData c;
    c.m_role = CPUCacheData::kRoleCache;
    c.m_level = level;
    c.m_type = type;
    c.m_entryType = CPUCacheData::kEntryLine;
    c.m_size = uint64_t{sizeKB} * KB;
    c.m_associativity = static_cast<int32_t>(ways);
    c.m_setsOrLinesPerTag = static_cast<int32_t>((value >> 8) & (level == 2 ? 0xF : 0xFF));
    c.m_entrySize = static_cast<int32_t>(value & 0xFF);
    c.m_numEntries = EntryCount(c.m_size, c.m_entrySize);
    d.m_caches.push_back(c);
  }
};

// The five makers on the generic policy differ only in their fixed caches.
class FixedCacheDataCollector : public Genericx86DataCollector {
 public:
  // m_id selects the switch case in SetCaches; an id outside the five handled vendors adds no
  // caches.
  FixedCacheDataCollector(uint32_t id, CPUModelName const *table, uint32_t count, char const *name)
      : Genericx86DataCollector(table, count, name), m_id(id) {}
  void SetCaches(CPUInfo &d) override {
    char text[160];
    // Builds "before F:family M:model S:stepping after" and reports it as a warning; SiS family 5
    // model 3 stepping 1 gives "SiS: Using default cache data for F:5 M:3 S:1".
    auto note = [&](char const *before, char const *after) {
      snprintf(text, sizeof text, "%sF:%d M:%d S:%d%s", before, int{m_family}, int{m_model},
               int{m_stepping}, after);
      CPUINFO_REPORT(kCPUReportWarning, text);
    };
    switch (m_id) {
      case kVendorNexGen: {
        d.m_caches.push_back(FixedCache(d, 1, kInstr, 4, 16 * KB, 32, 512));
        d.m_caches.push_back(FixedCache(d, 1, kData, 4, 16 * KB, 32, 512));
        // Held in a local so the secondary size can be set before the copy is pushed.
        CPUCacheData l2 = FixedCache(d, 2, kUnified, 0, 256 * KB, 32, 8192);
        l2.m_secondarySize = 1024 * KB;
        d.m_caches.push_back(l2);
        // Only family 5 models 0 and 1 pass without a warning; the Nx586 defaults are added
        // regardless.
        if (!(m_family == 5 && (m_model == 0 || m_model == 1)))
          note("NexGen CPU ", " unrecognized CPU. Using Nx586 defaults.");
        break;
      }
      case kVendorRise:
        // Models 8 and 9 get an L2 as well, pushed ahead of the L1 entries.
        if (m_model == 8 || m_model == 9) d.m_caches.push_back(FixedCache(d, 2, kUnified, 2, 256 * KB, 32, 8192));
        d.m_caches.push_back(FixedCache(d, 1, kData, 2, 8 * KB, 16, 512));
        d.m_caches.push_back(FixedCache(d, 1, kInstr, 2, 8 * KB, 16, 512));
        break;
      case kVendorSiS:
        if (m_model != 0) note("SiS: Using default cache data for ", "");
        d.m_caches.push_back(FixedCache(d, 1, kData, 2, 8 * KB, 16, 512));
        d.m_caches.push_back(FixedCache(d, 1, kInstr, 2, 8 * KB, 16, 512));
        break;
      case kVendorUMC:
        // Only models 1 and 2 pass without a report; every model gets the same single data cache.
        if (m_model == 0 || m_model > 2) note("UMC: Using default cache data for ", "");
        d.m_caches.push_back(FixedCache(d, 1, kData, 2, 8 * KB, 16, 512));
        break;
      case kVendorVortex86:
        if (m_model != 2 && m_model != 5 && m_model != 8)
          note("Vortex86: Using default cache data for ", "");
        d.m_caches.push_back(FixedCache(d, 1, kData, 4, 16 * KB, 32, 512));
        d.m_caches.push_back(FixedCache(d, 1, kInstr, 4, 16 * KB, 32, 512));
        d.m_caches.push_back(FixedCache(d, 2, kUnified, 0, 256 * KB, 64, 4096));
        break;
      // No caches are added for other ids.
      default:
        break;
    }
  }

 private:
  uint32_t m_id;
};

}  // namespace

// Allocated with new and handed to the caller; ids without a case get a plain CPUDataCollector.
CPUDataCollector *CreateOtherDataCollector(uint32_t id) {
  switch (id) {
    case kVendorCentaur:
      return new CentaurDataCollector();
    case kVendorCyrix:
      // Cyrix names come from its table, with the 6x86L special case; NSC names come only from the
      // brand string.
      return new CyrixLikeDataCollector(kCyrix, countOf(kCyrix), "Cyrix", "Cyrix", false);
    case kVendorNSC:
      return new CyrixLikeDataCollector(kNSC, countOf(kNSC), "NSC", "NSC", true);
    case kVendorTransmeta:
      return new TransmetaDataCollector();
    case kVendorNexGen:
      return new FixedCacheDataCollector(id, kNexGen, countOf(kNexGen), "NexGen");
    case kVendorRise:
      return new FixedCacheDataCollector(id, kRise, countOf(kRise), "Rise");
    case kVendorSiS:
      return new FixedCacheDataCollector(id, kSiS, countOf(kSiS), "SiS");
    case kVendorUMC:
      return new FixedCacheDataCollector(id, kUMC, countOf(kUMC), "UMC");
    case kVendorVortex86:
      return new FixedCacheDataCollector(id, kVortex86, countOf(kVortex86), "Vortex86");
    default:
      return new CPUDataCollector();
  }
}

#undef CPUINFO_SOURCE_FILE
