// CPUInfo/DataCollector.cpp - vendor tables, the generic and extended-leaf
// collectors, and the factory.
#define CPUINFO_SOURCE_FILE "DataCollector.cpp"
#include "CPUInfo/internal/DataCollector.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/Report.h"
#include "CPUInfo/internal/ThreadPlacement.h"

namespace {

// Row 0 is the fallback that find and GetVendor return. find starts at row 1, so row 0's text
// never matches. GetVendor returns the first row with an identifier, so for an identifier listed
// twice, such as the AMD one, it always gives the earlier string.
constexpr CPUVendor kCPUVendors[] = {
    {kVendorUnknown, "< Unknown > "}, {kVendorIntel, "GenuineIntel"},
    {kVendorAMD, "AuthenticAMD"},     {kVendorAMD, "AMD ISBETTER"},
    {kVendorCentaur, "CentaurHauls"}, {kVendorCyrix, "CyrixInstead"},
    {kVendorTransmeta, "GenuineTMx86"}, {kVendorTransmeta, "TransmetaCPU"},
    {kVendorUMC, "UMC UMC UMC "},     {kVendorNexGen, "NexGenDriven"},
    {kVendorRise, "RiseRiseRise"},    {kVendorSiS, "SiS SiS SiS "},
    {kVendorNSC, "Geode by NSC"},     {kVendorVortex86, "Vortex86 SoC"},
};

// find stops at the first matching row, so where two rows have equal strings the earlier row is
// returned. The 9-character KVM row matches only a signature whose last three bytes are NUL.
constexpr CPUVendor kHypervisorVendors[] = {
    {kHvUnknown, "<Hypervisor>"},   {kHvMicrosoft, "Microsoft Hv"}, {kHvVLX, "VLXVLXVLXVLX"},
    {kHvVMware, "VMwareVMware"},    {kHvXen, "XenVMMXenVMM"},       {kHvXen2, "XenVMMXenVMM"},
    {kHvNovell, "NovellShimHv"},    {kHvKVM, "KVMKVMKVMKVM"},       {kHvKVM, "KVMKVMKVM"},
    {kHvVirtualBox, "VBoxVBoxVBox"}, {kHvBhyve, "bhyve bhyve "},
};

// Compares the row's text as a prefix of s and then requires NULs up to 12 characters. For
// example, "KVMKVMKVM" followed by three NULs matches the 9-character row, while the same 9
// characters followed by a letter do not. s must have 12 readable bytes.
template <size_t N>
CPUVendor const *find(const CPUVendor (&table)[N], char const *s) {
  for (size_t row = 1; row < N; ++row) {
    size_t length = strlen(table[row].string);
    if (memcmp(table[row].string, s, length) != 0) continue;
    // A shorter string must be followed by NULs up to 12 characters.
    bool padded = true;
    for (size_t i = length; i < 12; ++i) padded = padded && s[i] == '\0';
    if (padded) return &table[row];
  }
  return &table[0];
}

// No defined range of leaves is longer than this; a hypervisor that answers
// a larger highest leaf is not followed further.
constexpr uint64_t kMaxLeavesPerRange = 0x10000;

}  // namespace

CPUVendor const *FindVendor(char const *s, bool hypervisor) {
  return hypervisor ? find(kHypervisorVendors, s) : find(kCPUVendors, s);
}

// An identifier found in no row gives row 0 of the chosen table.
CPUVendor const *GetVendor(uint32_t id, bool hypervisor) {
  if (hypervisor) {
    for (auto const &row : kHypervisorVendors)
      if (row.id == id) return &row;
    return &kHypervisorVendors[0];
  }
  for (auto const &row : kCPUVendors)
    if (row.id == id) return &row;
  return &kCPUVendors[0];
}

// Leaf 0 returns the vendor text in EBX, EDX, ECX order, hence the copy order. Without CPUID the
// buffer gets row 0's text and the result is false.
bool GetCPUVendorString(char buffer[13]) {
  if (IsCPUIDSupported() == 0) {
    memcpy(buffer, kCPUVendors[0].string, 12);
    buffer[12] = '\0';
    return false;
  }
  uint32_t ebx = 0, ecx = 0, edx = 0;
  SafeCPUID(0, 0, &ebx, &ecx, &edx);
  memcpy(buffer, &ebx, 4);
  memcpy(buffer + 4, &edx, 4);
  memcpy(buffer + 8, &ecx, 4);
  buffer[12] = '\0';
  return true;
}

// CPUID runs at construction, on whatever processor the thread is on at that moment.
RawCPUIDData::RawCPUIDData(uint32_t l, uint32_t s)
    : leaf(l), subLeaf(s), eax(0), ebx(0), ecx(0), edx(0) {
  eax = SafeCPUID(l, s, &ebx, &ecx, &edx);
}

// Returns the first entry for the leaf, or null if there is none. With all given, every matching
// entry, one per sub-leaf, is appended in list order instead of stopping at the first.
RawCPUIDData const *FindRawData(const RawCPUIDList &raw, uint32_t leaf, RawCPUIDList *all) {
  RawCPUIDData const *first = nullptr;
  for (auto const &r : raw) {
    if (r.leaf != leaf) continue;
    if (first == nullptr) first = &r;
    if (all == nullptr) break;
    all->push_back(r);
  }
  return first;
}

// The number of bits needed to tell n values apart; 0 for n of 0 or 1. For example, n = 5 steps
// the width through 1, 2 and 3, since 8 is the first power not below 5. n = 8 also gives 3.
uint32_t BitWidth(uint32_t n) {
  uint32_t width = 0;
  while (n > 1 && (1u << width) < n && width < 32) ++width;
  return width;
}

// Truncating division. For example, 32768 bytes with 64-byte lines gives 512 entries. A negative
// line size also gives 0.
int32_t EntryCount(uint64_t size, int32_t line) {
  // A processor (or hypervisor) that reports a line size of 0 gets no entries
  // rather than a division by zero.
  if (line <= 0) return 0;
  return static_cast<int32_t>(size / static_cast<uint64_t>(line));
}

// Sharing data comes from d.m_processorNumber, so it must already be set when this is called. With
// the default sharing count of 1, the group is that number and the index is 0.
CPUCacheData FixedCache(const CPUInfo &d, int32_t level, int32_t type, int32_t ways, uint64_t size,
                        int32_t line, int32_t entries) {
  CPUCacheData c;
  c.m_role = CPUCacheData::kRoleCache;
  c.m_entryType = CPUCacheData::kEntryLine;
  c.m_level = level;
  c.m_type = type;
  c.m_associativity = ways;
  c.m_size = size;
  c.m_entrySize = line;
  c.m_numEntries = entries;
  c.SetSharingData(d.m_processorNumber);
  return c;
}

// The signature step runs first because the later steps read what it stored; the generic naming,
// for instance, formats d.m_family and d.m_model. Only std::exception is turned into
// kCollectException; anything else reaches CollectProcessor's catch-all.
int32_t CPUDataCollector::CollectData(CPUInfo &d) {
  try {
    SetSignature(d);
    SetFeatureFlags(d);
    SetName(d);
    SetTopology(d);
    SetCaches(d);
    return kCollectOK;
  } catch (const std::exception &) {
    return kCollectException;
  }
}

// CPUID availability and the processor count are captured once, when the collector is built.
Genericx86DataCollector::Genericx86DataCollector(CPUModelName const *table, uint32_t count,
                                                 char const *displayName)
    : m_cpuidUsable(IsCPUIDSupported() != 0),
      m_table(table),
      m_tableCount(count),
      m_displayName(displayName),
      m_processorCount(GetNumProcessors(nullptr)) {}

// Reads the standard range starting at leaf 0. Leaf 0 itself is not kept, only the leaves it
// announces.
int32_t Genericx86DataCollector::CollectRawData() { return CollectFunctions(0, false, 0); }

// Here leaf 1 is the only leaf kept; leaf 0 passes the check so that CollectFunctions can start
// from it.
bool Genericx86DataCollector::IsReservedFunction(uint32_t leaf) { return leaf > 1; }

void Genericx86DataCollector::AddFunction(uint32_t leaf) { m_raw.emplace_back(leaf, 0); }

// Reads leaf first for the highest leaf in EAX, caps that by limit when limit is non-zero and
// smaller, and then by first plus kMaxLeavesPerRange. Every non-reserved leaf after first is then
// handed to the virtual AddFunction. For example, first = 0x80000000 answering 0x80000008 offers
// leaves 0x80000001 to 0x80000008.
int32_t Genericx86DataCollector::CollectFunctions(uint32_t first, bool recordFirst, uint32_t limit) {
  try {
    bool reserved = IsReservedFunction(first);
    CPUINFO_CHECK(!reserved, kCPUReportError,
                  "Genericx86DataCollector::CollectData() attempted to call reserved CPUID function.");
    if (!m_cpuidUsable || reserved) return kCollectNotSupported;
    RawCPUIDData r(first, 0);
    if (recordFirst) m_raw.push_back(r);
    // The 64-bit bounds let the loop pass 0xFFFFFFFF without wrapping. A highest leaf below first
    // leaves the loop empty.
    uint64_t last = limit != 0 && limit < r.eax ? limit : r.eax;
    if (last > first + kMaxLeavesPerRange) last = first + kMaxLeavesPerRange;
    for (uint64_t leaf = uint64_t{first} + 1; leaf <= last; ++leaf)
      if (!IsReservedFunction(static_cast<uint32_t>(leaf))) AddFunction(static_cast<uint32_t>(leaf));
    return kCollectOK;
  } catch (const std::exception &) {
    return kCollectException;
  }
}

int32_t Genericx86DataCollector::CollectData(CPUInfo &d) {
  // CollectRawData must have run first; with no raw leaves there is nothing to decode.
  if (m_raw.empty()) return kCollectFailed;
  try {
    // Without leaf 1 the signature fields keep their previous values.
    if (RawCPUIDData const *leaf1 = Find(1)) {
      uint32_t eax = leaf1->eax;
      m_signature = eax;
      m_extFamily = static_cast<uint8_t>((eax >> 20) & 0xFF);
      m_family = static_cast<uint8_t>((eax >> 8) & 0xF);
      m_model = static_cast<uint8_t>((eax >> 4) & 0xF);
      m_stepping = static_cast<uint8_t>(eax & 0xF);
      m_extModel = static_cast<uint8_t>((eax >> 16) & 0xF);
      m_processorType = static_cast<uint8_t>((eax >> 12) & 0x3);
    }
  } catch (const std::exception &) {
    return kCollectException;
  }
  return CPUDataCollector::CollectData(d);
}

void Genericx86DataCollector::SetSignature(CPUInfo &d) {
  // Only the base family and model are copied; the extended fields stay inside the collector.
  d.m_family = m_family;
  d.m_model = m_model;
  d.m_stepping = m_stepping;
  // The APIC ID and processor number are replaced by the index, the number keeping only its low 8
  // bits.
  d.m_apicID = static_cast<uint8_t>(d.m_processorIndex);
  d.m_processorNumber = d.m_processorIndex & 0xFF;
}

void Genericx86DataCollector::SetFeatureFlags(CPUInfo &d) {
  // The VLX flag depends only on hypervisor detection, so it is set even when leaf 1 is missing.
  if (IsVLXHypervisorRunning()) d.m_featureFlags |= CPUFeature::kVLX;
  RawCPUIDData const *leaf1 = Find(1);
  if (leaf1 == nullptr) return;
  struct Bit {
    int bit;
    CPUFeatureFlags flag;
  };
  static constexpr Bit kEDX[] = {
      {0, CPUFeature::kFPU},   {3, CPUFeature::kPSE},   {4, CPUFeature::kRDTSC},
      {5, CPUFeature::kMSR},   {6, CPUFeature::kPAE},   {8, CPUFeature::kCX8},
      {11, CPUFeature::kSEP},  {12, CPUFeature::kMTRR}, {13, CPUFeature::kPGE},
      {15, CPUFeature::kCMOV}, {16, CPUFeature::kPAT},  {17, CPUFeature::kPSE36},
      {23, CPUFeature::kMMX},  {24, CPUFeature::kFXSR}, {28, CPUFeature::kMT},
  };
  for (auto const &b : kEDX)
    if (leaf1->edx & (1u << b.bit)) d.m_featureFlags |= b.flag;
  if (leaf1->ecx & (1u << 3)) d.m_featureFlags |= CPUFeature::kMONITOR;
  if (leaf1->ecx & (1u << 13)) d.m_featureFlags |= CPUFeature::kCX16;
}

// The first row whose base family and model both match wins. A null table has count 0 and never
// matches.
bool Genericx86DataCollector::SetNameFromTable(CPUInfo &d) {
  for (uint32_t i = 0; i < m_tableCount; ++i)
    if (m_table[i].family == m_family && m_table[i].model == m_model) {
      snprintf(d.m_name, sizeof d.m_name, "%s", m_table[i].name);
      return true;
    }
  return false;
}

void Genericx86DataCollector::SetTableOrFallbackName(CPUInfo &d) {
  if (SetNameFromTable(d)) return;
  // Family and model print in hex and stepping in decimal. For example, family 6, model 15 and
  // stepping 2 end in "Family: 6 Model: f Stepping: 2 CPU".
  snprintf(d.m_name, sizeof d.m_name, "%s Family: %x Model: %x Stepping: %d CPU", m_displayName,
           unsigned{d.m_family}, unsigned{d.m_model}, int{d.m_stepping});
}

void Genericx86DataCollector::SetName(CPUInfo &d) { SetTableOrFallbackName(d); }

// The extended range is read only after the standard range succeeds.
int32_t x86_x64_DataCollector::CollectRawData() {
  int32_t result = CollectFunctions(0, false, 0);
  if (result != kCollectOK) return result;
  return CollectFunctions(0x80000000u, false, 0);
}

// Kept leaves are 0, 1 and 0x80000000 through 0x80000004; every other leaf counts as reserved.
bool x86_x64_DataCollector::IsReservedFunction(uint32_t leaf) {
  return !(leaf <= 1 || (leaf >= 0x80000000u && leaf <= 0x80000004u));
}

void x86_x64_DataCollector::SetFeatureFlags(CPUInfo &d) {
  Genericx86DataCollector::SetFeatureFlags(d);
  RawCPUIDData const *leaf1 = Find(1);
  if (leaf1 == nullptr) return;
  if (leaf1->edx & (1u << 25)) d.m_featureFlags |= CPUFeature::kSSE;
  if (leaf1->edx & (1u << 26)) d.m_featureFlags |= CPUFeature::kSSE2;
  if (leaf1->ecx & (1u << 0)) d.m_featureFlags |= CPUFeature::kSSE3;
  if (leaf1->ecx & (1u << 9)) d.m_featureFlags |= CPUFeature::kSSSE3;
  if (leaf1->ecx & (1u << 19)) d.m_featureFlags |= CPUFeature::kSSE4_1;
  // Bit 31 alone is not enough; the hypervisor must also be detected.
  if ((leaf1->ecx & (1u << 31)) && IsHypervisorRunning())
    d.m_featureFlags |= CPUFeature::kHypervisor;
}

void x86_x64_DataCollector::SetExtendedFeatureFlags(CPUInfo &d) {
  RawCPUIDData const *ext = Find(0x80000001u);
  if (ext == nullptr) return;
  if (ext->edx & (1u << 11)) d.m_featureFlags |= CPUFeature::kSyscall;
  if (ext->edx & (1u << 20)) d.m_featureFlags |= CPUFeature::kXD;
  if (ext->edx & (1u << 27)) d.m_featureFlags |= CPUFeature::kRDTSCP;
  if (ext->edx & (1u << 29)) d.m_featureFlags |= CPUFeature::kx64;
}

// Must run right after sub-leaf 0 of leaf has been appended, because that entry is taken from the
// end of m_raw. Leaf 7 appends sub-leaves until one answers EAX 0. Leaf 0xD reads only sub-leaves
// 2 to 63 whose bit is set in either mask, keeping those with a non-zero EAX.
void x86_x64_DataCollector::AddFeatureSubLeaves(uint32_t leaf) {
  // A hypervisor could answer any count: the sub-leaf numbers stay below this.
  constexpr uint32_t kMaxSubLeaves = 64;
  // A copy, so it stays usable while entries are appended to m_raw.
  RawCPUIDData const first = m_raw.back();
  if (leaf == 7) {
    uint32_t count = first.eax < kMaxSubLeaves ? first.eax : kMaxSubLeaves;
    for (uint32_t sub = 1; sub < count; ++sub) {
      RawCPUIDData r(7, sub);
      if (r.eax == 0) break;
      m_raw.push_back(r);
    }
  } else if (leaf == 0xD) {
    RawCPUIDData sub1(0xD, 1);
    uint64_t supported = (uint64_t{first.edx} << 32) | first.eax;
    uint64_t supervisor = (uint64_t{sub1.edx} << 32) | sub1.ecx;
    for (uint32_t sub = 2; sub < kMaxSubLeaves; ++sub) {
      if (((supported | supervisor) & (uint64_t{1} << sub)) == 0) continue;
      RawCPUIDData r(0xD, sub);
      if (r.eax != 0) m_raw.push_back(r);
    }
  }
}

void x86_x64_DataCollector::SetStructuredFeatureFlags(CPUInfo &d) {
  // Find returns the first leaf-7 entry, which is used only when it is sub-leaf 0.
  if (RawCPUIDData const *leaf7 = Find(7); leaf7 != nullptr && leaf7->subLeaf == 0) {
    // AVX2 is recorded only when kAVX is already present, so whatever sets kAVX must run earlier.
    if ((leaf7->ebx & (1u << 5)) && d.m_featureFlags.Has(CPUFeature::kAVX))
      d.m_featureFlags |= CPUFeature::kAVX2;
    struct Bit {
      int bit;
      CPUSIMDFeatureFlags flag;
    };
    static constexpr Bit kSubsets[] = {
        {16, CPUSIMDFeature::kAVX512F},  {28, CPUSIMDFeature::kAVX512CD},
        {27, CPUSIMDFeature::kAVX512ER}, {26, CPUSIMDFeature::kAVX512PF},
        {31, CPUSIMDFeature::kAVX512VL}, {17, CPUSIMDFeature::kAVX512DQ},
        {30, CPUSIMDFeature::kAVX512BW},
    };
    for (auto const &b : kSubsets)
      if (leaf7->ebx & (1u << b.bit)) d.m_simdFlags |= b.flag;
  }
  if (RawCPUIDData const *leafD = Find(0xD); leafD != nullptr && leafD->subLeaf == 0) {
    if (leafD->eax & (1u << 7)) d.m_featureFlags |= CPUFeature::kAVX512;
  }
}

// Copies up to four consecutive leaves of 16 bytes each, in EAX, EBX, ECX, EDX order. A missing
// leaf leaves its slot zero, and the name ends at the first zero byte. Leading spaces are dropped
// and at most 63 characters are kept. The 65th byte keeps the buffer terminated even when all 64
// bytes are filled.
bool x86_x64_DataCollector::SetBrandString(CPUInfo &d, uint32_t firstLeaf, uint32_t count) {
  bool any = false;
  char brand[65] = {};
  for (uint32_t i = 0; i < count && i < 4; ++i) {
    RawCPUIDData const *r = Find(firstLeaf + i);
    if (r == nullptr) continue;
    any = true;
    uint32_t words[4] = {r->eax, r->ebx, r->ecx, r->edx};
    memcpy(brand + 16 * i, words, 16);
  }
  if (!any) return false;
  char const *start = brand;
  while (*start == ' ') ++start;
  size_t length = strnlen(start, sizeof d.m_name - 1);
  memcpy(d.m_name, start, length);
  d.m_name[length] = '\0';
  return true;
}

void x86_x64_DataCollector::SetName(CPUInfo &d) { SetBrandString(d); }

// Defined by the makers' sources.
CPUDataCollector *CreateIntelDataCollector();
CPUDataCollector *CreateAMDDataCollector();
CPUDataCollector *CreateOtherDataCollector(uint32_t id);

// Maps the vendor identifier to a collector. An unknown vendor is reported once and gets the
// generic collector with no model table, named by its vendor string. Identifiers not listed get
// the base collector. Running out of memory gives null, which CollectProcessor turns into
// kCollectFailed.
CPUDataCollector *CreateDataCollector(uint32_t id, char const *s) {
  try {
    switch (id) {
      case kVendorUnknown: {
        char text[160];
        snprintf(text, sizeof text,
                 "Unrecognized CPU vendor: %s. Using minimal x86 data collection policy.", s);
        CPUINFO_REPORT_ONCE(unknownVendor, kCPUReportError, text);
        // The display name must outlive the collector: keep the vendor string.
        static thread_local char name[13];
        snprintf(name, sizeof name, "%s", s);
        return new Genericx86DataCollector(nullptr, 0, name);
      }
      case kVendorIntel:
        return CreateIntelDataCollector();
      case kVendorAMD:
        return CreateAMDDataCollector();
      case kVendorCentaur:
      case kVendorCyrix:
      case kVendorTransmeta:
      case kVendorUMC:
      case kVendorNexGen:
      case kVendorRise:
      case kVendorSiS:
      case kVendorNSC:
      case kVendorVortex86:
        return CreateOtherDataCollector(id);
      default:
        return new CPUDataCollector();
    }
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

#undef CPUINFO_SOURCE_FILE
