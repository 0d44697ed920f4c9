// CPUInfo/CPUInfo.cpp - the description of one logical processor and its caches.
#define CPUINFO_SOURCE_FILE "CPUInfo.cpp"
#include "CPUInfo/CPUInfo.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Report.h"
#include "CPUInfo/internal/ThreadPlacement.h"
#include "CPUInfo/internal/Topology.h"

// Walks the std::set from its start, so IDs come out in ascending order and the cost grows with n.
// For example, with IDs {3, 7, 9}, n = 1 gives 7.
uint16_t CPUCacheData::GetSharingID(uint32_t n) const {
  if (n >= m_sharingIDs.size()) return 0xFFFF;
  auto it = m_sharingIDs.begin();
  std::advance(it, n);
  return *it;
}

// Splits p into a group and an index by the bits needed to count the sharing processors. For
// example, a sharing count of 4 gives width 2 and low mask 3, so p = 13 yields group 12 and index
// 1. A count of 0 or less is treated as 1: width 0, group p, index 0. Only the low 8 bits of p
// enter the set, and the set ignores a repeated ID.
void CPUCacheData::SetSharingData(uint32_t p) {
  uint32_t width = BitWidth(m_sharingCount > 0 ? static_cast<uint32_t>(m_sharingCount) : 1);
  // Shifting a 32-bit 1 by 32 is undefined, so a full width takes the all-ones mask directly.
  uint32_t low = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  m_sharingGroup = static_cast<int32_t>(p & ~low);
  m_indexInGroup = static_cast<int32_t>(p & low);
  m_sharingIDs.insert(static_cast<uint16_t>(p & 0xFF));
}

// The vendor starts as the hypervisor table row that GetVendor finds for identifier 0, or that
// table's first row if none has it.
HypervisorInfo::HypervisorInfo(uint32_t processorIndex)
    : m_processorIndex(processorIndex), m_vendor(GetVendor(0, true)) {}

// Packs the first four bytes big-endian. For example, the bytes 0x12, 0x34, 0x56 and 0x78 give
// 0x12345678.
uint32_t HypervisorInfo::GetInterfaceSignature() const {
  return (uint32_t{m_signature[0]} << 24) | (uint32_t{m_signature[1]} << 16) |
         (uint32_t{m_signature[2]} << 8) | m_signature[3];
}

CPUInfo::CPUInfo() : m_vendor(GetVendor(0, false)) {}

// An object not marked owned is left alone, so whoever holds it stays responsible for it.
void CPUInfo::Release() {
  if (m_owned) delete this;
}

// Assigning a default-constructed object clears the name, flags and cache list, and sets the
// vendor back to GetVendor(0, false). The two saved fields are put back because the assignment
// overwrites them too.
void CPUInfo::Reset() {
  bool owned = m_owned;
  uint32_t version = m_structureVersion;
  *this = CPUInfo();
  m_owned = owned;
  m_structureVersion = version;
}

// The members default to 1, so the topology registry is consulted only when a collector has stored
// 0.
uint8_t CPUInfo::GetMaxLogicalProcessorsPerPackage() const {
  return m_maxLogicalPerPackage != 0 ? m_maxLogicalPerPackage
                                     : static_cast<uint8_t>(GetMaxLogicalCoresPerPackage(*this));
}

uint8_t CPUInfo::GetCoresPerPackage() const {
  return m_coresPerPackage != 0 ? m_coresPerPackage
                                : static_cast<uint8_t>(::GetCoresPerPackage(*this));
}

uint8_t CPUInfo::GetThreadsPerCore() const {
  return m_threadsPerCore != 0 ? m_threadsPerCore
                               : static_cast<uint8_t>(::GetThreadsPerCore(*this));
}

// Only entries with the cache role count, so TLBs are skipped. A data cache wins even when a
// unified cache of the same level comes earlier in the list. With neither, the result is null.
CPUCacheData const *CPUInfo::GetDataCache(uint32_t level) const {
  CPUCacheData const *unified = nullptr;
  for (auto const &cache : m_caches) {
    if (cache.m_level != static_cast<int32_t>(level) || cache.m_role != CPUCacheData::kRoleCache)
      continue;
    if (cache.m_type == CPUCacheData::kTypeData) return &cache;
    if (cache.m_type == CPUCacheData::kTypeUnified && unified == nullptr) unified = &cache;
  }
  return unified;
}

// n is a position in list order; at or past the size the result is null.
CPUCacheData const *CPUInfo::GetCache(uint32_t n) const {
  if (n >= m_caches.size()) return nullptr;
  auto it = m_caches.begin();
  std::advance(it, n);
  return &*it;
}

// The placement outcome is discarded; only MachineInfo-style callers of CollectProcessor need it.
int32_t CPUInfo::Collect(int32_t n) {
  cpuinfo_internal::Placement placement = cpuinfo_internal::Placement::kNotPlaced;
  return cpuinfo_internal::CollectProcessor(*this, n, &placement);
}

namespace cpuinfo_internal {

// Returns a collection result. *placed becomes kOnProcessor only when the thread was pinned to a
// named processor and the collection went past placement. Any exception ends in
// kCollectNotSupported.
int32_t CollectProcessor(CPUInfo &d, int32_t n, Placement *placed) {
  *placed = Placement::kNotPlaced;
  int32_t result = kCollectNotSupported;
  try {
    // Resetting first means every early return leaves defaults plus the identifiers set just
    // below.
    d.Reset();
    // kCurrentCPU takes the next number after those already registered. The number also fills the
    // APIC and package IDs, truncated to 8 bits, so even a failed entry carries distinct
    // identifiers.
    uint32_t number = static_cast<uint32_t>(n) == 0x80000000u ? GetRegisteredProcessorCount()
                                                               : static_cast<uint32_t>(n);
    d.m_processorIndex = number;
    d.m_processorNumber = number;
    d.m_apicID = static_cast<uint8_t>(number);
    d.m_packageID = static_cast<uint8_t>(number);

    // The placement object lives until the function returns, so every CPUID read below runs while
    // it holds.
    PutThreadOnCPU placement(n, false);
    bool failed = false;
    // A message is reported once per processor number; later failures on the same number only set
    // the result.
    auto cannotAccess = [&] {
      if (!TestAndMarkReported(number)) {
        char text[128];
        snprintf(text, sizeof text,
                 "Unable to gather CPU information on CPU %u. The current process cannot access "
                 "the requested processor.",
                 number);
        CPUINFO_REPORT(kCPUReportInfo, text);
      }
      result = kCollectNoAccess;
    };
    // A processor outside the process returns without registering any topology. Other placement
    // failures fall through to the minimal-functionality path.
    if (!placement.Succeeded()) {
      if (placement.Error() == PutThreadOnCPU::kNotInProcess) {
        cannotAccess();
        return result;
      }
      result = kCollectNotSupported;
      failed = true;
    } else {
      // kCurrentCPU leaves the thread wherever it runs: pinned, but to nothing named.
      if (n != kCurrentCPU) *placed = Placement::kOnProcessor;
      d.m_osProcessorNumber = placement.OSProcessorNumber();
      d.m_osAffinityMask = placement.TargetMask();
      char vendor[13] = {};
      // Without CPUID the entry is described as a 486-class part and registered, but the call
      // still reports failure.
      if (!GetCPUVendorString(vendor)) {
        d.m_family = 4;
        snprintf(d.m_name, sizeof d.m_name, "%s", "486-class CPU");
        RegisterCPUTopology(d);
        result = kCollectNotSupported;
        failed = true;
      } else {
        d.m_vendor = FindVendor(vendor, false);
        std::unique_ptr<CPUDataCollector> collector(CreateDataCollector(d.m_vendor->id, vendor));
        if (!collector) {
          result = kCollectFailed;
        } else if (collector->CollectRawData() != 0) {
          result = kCollectFailed;
        } else {
          result = collector->CollectData(d);
        }
        collector.reset();
        // XCR0 is read only when both XSAVE and OSXSAVE are present; otherwise 0 is passed, so no
        // OS-enabled state is assumed.
        if (result == kCollectOK) {
          uint64_t xcr0 = 0;
          if (d.m_featureFlags.Has(CPUFeature::kXSAVE) && d.m_featureFlags.Has(CPUFeature::kOSXSAVE))
            xcr0 = ReadXCR0(true);
          d.m_simdFlags |= BuildSIMDFeatureFlags(d.m_featureFlags, xcr0);
          // The AVX-512 subsets the collector found are usable only with the
          // opmask and ZMM states enabled, like the AVX-512 bit itself.
          if ((xcr0 & 0xE6) != 0xE6) {
            for (int bit = 24; bit <= 30; ++bit) d.m_simdFlags &= ~CPUSIMDFeatureFlags::Bit(bit);
          }
          RegisterCPUTopology(d);
          return result;
        }
        // Placement worked but the collector reported no access; this takes the same one-time
        // report as a processor outside the process.
        if (result == kCollectNoAccess) {
          cannotAccess();
          return result;
        }
        failed = true;
      }
    }
    // Failed paths still register the default-filled entry so the topology stays complete.
    if (failed) {
      CPUINFO_REPORT(kCPUReportInfo, "CPU information collection failed! Assuming minimal functionality.");
      RegisterCPUTopology(d);
    }
    return result;
  } catch (...) {
    return kCollectNotSupported;
  }
}

}  // namespace cpuinfo_internal

// Pins the thread to this entry's processor index and returns null if pinning fails, no hypervisor
// is detected, the collector cannot be made or cannot read its data, or any exception is thrown.
HypervisorInfo *CPUInfo::GetHypervisorInfo() const {
  try {
    PutThreadOnCPU placement(static_cast<int32_t>(m_processorIndex), false);
    if (!placement.Succeeded()) return nullptr;
    if (!IsHypervisorRunning() && !IsVLXHypervisorRunning()) return nullptr;
    std::unique_ptr<HypervisorDataCollector> collector(CreateHypervisorDataCollector());
    if (!collector || collector->CollectRawData() != 0) return nullptr;
    auto info = std::make_unique<HypervisorInfo>(m_processorIndex);
    // The collector's result is not checked: whatever it filled in is returned.
    collector->CollectData(*info);
    return info.release();
  } catch (...) {
    return nullptr;
  }
}

#undef CPUINFO_SOURCE_FILE
