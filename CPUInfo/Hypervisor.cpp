// CPUInfo/Hypervisor.cpp - which hypervisor answers, and its description.
#define CPUINFO_SOURCE_FILE "Hypervisor.cpp"
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Report.h"

namespace {

// CPUID at this leaf is read two ways below: eax as the highest hypervisor leaf, and ebx, ecx, edx
// as the twelve vendor bytes that GetHypervisorVendor copies in that order.
constexpr uint32_t kHypervisorLeaf = 0x40000000u;
constexpr uint32_t kVLXLeaf = 0x5F584C56u;    // "VLX_"
// Only an exact match of eax at kVLXLeaf counts as VLX, and then the low 16 bits of ebx carry the
// version that VLXHypervisorDataCollector decodes.
constexpr uint32_t kVLXAnswer = 0x564C585Fu;  // "_XLV"

constexpr uint32_t kHypervisorPresent = 1u << 31;  // leaf 1 ECX

// The base leaf itself is excluded and handled separately by answersAsHypervisor. For example,
// 0x40000005 passes, while 0x40000000 and 0x40000100 fail, so the recording loop in CollectRawData
// never adds more than 255 leaves.
bool inHypervisorRange(uint32_t eax) { return eax >= 0x40000001u && eax <= 0x400000FFu; }

// Whether leaf 0x40000000 answered (eax, ebx, ecx, edx) as a hypervisor. Most
// name a highest leaf above it; one whose highest leaf is this leaf itself
// (bhyve) is a hypervisor too when it names itself and leaf 1 says one is
// present, a pair of answers no bare processor gives.
bool answersAsHypervisor(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  if (inHypervisorRange(eax)) return true;
  // An answer of exactly the base leaf counts only if it also carries a name; all-zero vendor
  // registers are rejected before leaf 1 is queried.
  if (eax != kHypervisorLeaf || (ebx | ecx | edx) == 0) return false;
  uint32_t b = 0, c = 0, d = 0;
  // Leaf 1 is queried only in the base-only case; only its ecx is used, and b and d are discarded.
  SafeCPUID(1, 0, &b, &c, &d);
  return (c & kHypervisorPresent) != 0;
}

// The fallback collector, also the base of the vendor-specific ones. CollectRawData records every
// hypervisor leaf above the base, and CollectData copies the vendor and insists on at least two
// recorded leaves. Subclasses add their own checks on top and read the recorded leaves through
// Find.
class x86HypervisorDataCollector : public HypervisorDataCollector {
 public:
  using HypervisorDataCollector::HypervisorDataCollector;
  // For example, a highest leaf of 0x40000004 records 0x40000001 through 0x40000004, four entries.
  // Any std::exception thrown while querying or appending is returned as kCollectException.
  int32_t CollectRawData() override {
    try {
      RawCPUIDData r(kHypervisorLeaf, 0);
      if (inHypervisorRange(r.eax))
        for (uint32_t leaf = kHypervisorLeaf + 1; leaf <= r.eax; ++leaf) m_raw.emplace_back(leaf, 0);
      // A hypervisor whose highest leaf is the base leaf has no more leaves to
      // record, yet it answers and is described.
      bool const baseOnly = answersAsHypervisor(r.eax, r.ebx, r.ecx, r.edx) && r.eax == kHypervisorLeaf;
      // A base-only hypervisor returns kCollectOK with m_raw empty. Any other hypervisor that
      // recorded nothing fails.
      return m_raw.empty() && !baseOnly ? kCollectFailed : kCollectOK;
    } catch (const std::exception &) {
      return kCollectException;
    }
  }
  // The vendor is written before the check, so even a failed result carries it. A highest leaf of
  // 0x40000001 records one entry and fails here; every subclass calling this inherits that
  // minimum.
  int32_t CollectData(HypervisorInfo &h) override {
    h.m_vendor = m_vendor;
    return m_raw.size() < 2 ? kCollectFailed : kCollectOK;
  }

 protected:
  // Returns nullptr when the leaf was not recorded; callers treat that as failure or skip the
  // optional field.
  RawCPUIDData const *Find(uint32_t leaf) const { return FindRawData(m_raw, leaf); }
  // Filled only by CollectRawData, in ascending leaf order, with sub-leaf 0 of each leaf.
  RawCPUIDList m_raw;
};

// Beyond the base check, this requires the interface leaf to carry one fixed eax value. It copies
// that value into m_signature and takes the version from leaf 0x40000002 when it was recorded.
class MSHypervisorDataCollector : public x86HypervisorDataCollector {
 public:
  using x86HypervisorDataCollector::x86HypervisorDataCollector;
  int32_t CollectData(HypervisorInfo &h) override {
    int32_t result = x86HypervisorDataCollector::CollectData(h);
    if (result != kCollectOK) return result;
    RawCPUIDData const *interface = Find(0x40000001u);
    // An absent interface leaf or any other eax fails, even though the base check passed.
    if (interface == nullptr || interface->eax != 0x31237648u) return kCollectFailed;  // "Hv#1"
    // Copies the four bytes of eax in memory order; m_signature gets no terminator here.
    memcpy(h.m_signature, &interface->eax, 4);
    // The version leaf is optional: without it the result is still kCollectOK and m_major and
    // m_minor keep whatever they held. With ebx 0x00060003, major is 6 and minor is 3.
    if (RawCPUIDData const *version = Find(0x40000002u)) {
      h.m_major = static_cast<uint16_t>(version->ebx >> 16);
      h.m_minor = static_cast<uint16_t>(version->ebx & 0xFFFF);
    }
    return kCollectOK;
  }
};

// Covers every vendor whose version sits in eax of leaf 0x40000001, high half major and low half
// minor. For example, 0x0004000B gives 4.11.
class XenHypervisorDataCollector : public x86HypervisorDataCollector {
 public:
  using x86HypervisorDataCollector::x86HypervisorDataCollector;
  int32_t CollectData(HypervisorInfo &h) override {
    int32_t result = x86HypervisorDataCollector::CollectData(h);
    if (result != kCollectOK) return result;
    RawCPUIDData const *version = Find(0x40000001u);
    if (version == nullptr) return kCollectFailed;
    h.m_major = static_cast<uint16_t>(version->eax >> 16);
    h.m_minor = static_cast<uint16_t>(version->eax & 0xFFFF);
    return kCollectOK;
  }
};

// KVM and VMware name no version: fixed ones, once their own leaf answers.
class FixedVersionHypervisorDataCollector : public x86HypervisorDataCollector {
 public:
  // The version fixed here is reported only if requiredLeaf was among the recorded leaves, that
  // is, if the hypervisor's highest leaf reaches it.
  FixedVersionHypervisorDataCollector(CPUVendor const *vendor, uint32_t requiredLeaf, uint16_t major,
                                      uint16_t minor)
      : x86HypervisorDataCollector(vendor), m_requiredLeaf(requiredLeaf), m_major(major), m_minor(minor) {}
  int32_t CollectData(HypervisorInfo &h) override {
    int32_t result = x86HypervisorDataCollector::CollectData(h);
    if (result != kCollectOK) return result;
    // With VMware's 0x40000010, a hypervisor whose highest leaf stops below it fails here even
    // after passing the two-leaf minimum.
    if (Find(m_requiredLeaf) == nullptr) return kCollectFailed;
    h.m_major = m_major;
    h.m_minor = m_minor;
    return kCollectOK;
  }

 private:
  uint32_t m_requiredLeaf;
  uint16_t m_major, m_minor;
};

// Hypervisors that publish their signature and no version (bhyve).
class SignatureOnlyHypervisorDataCollector : public x86HypervisorDataCollector {
 public:
  using x86HypervisorDataCollector::x86HypervisorDataCollector;
  // Does not call the base CollectData, so the two-leaf minimum is skipped. That matters because a
  // base-only hypervisor records no leaves at all.
  int32_t CollectData(HypervisorInfo &h) override {
    h.m_vendor = m_vendor;
    return kCollectOK;
  }
};

// Uses a single query at kVLXLeaf instead of the hypervisor range, and keeps that one answer in
// m_leaf between the two calls.
class VLXHypervisorDataCollector : public HypervisorDataCollector {
 public:
  using HypervisorDataCollector::HypervisorDataCollector;
  int32_t CollectRawData() override {
    // Unlike the x86 collector this query runs outside a try block, so an exception from it
    // reaches the caller.
    m_leaf = RawCPUIDData(kVLXLeaf, 0);
    return m_leaf.eax == kVLXAnswer ? kCollectOK : kCollectFailed;
  }
  int32_t CollectData(HypervisorInfo &h) override {
    h.m_vendor = m_vendor;
    // The answer is checked again, so a call after a failed CollectRawData yields only the vendor.
    if (m_leaf.eax != kVLXAnswer) return kCollectFailed;
    // Reads the low 16 bits as a decimal number. For example, 523 gives major 5 and minor 2, and
    // the units digit is dropped.
    uint32_t v = m_leaf.ebx & 0xFFFF;
    h.m_major = static_cast<uint16_t>(v / 100);
    h.m_minor = static_cast<uint16_t>((v % 100) / 10);
    return kCollectOK;
  }

 private:
  RawCPUIDData m_leaf{0, 0};
};

}  // namespace

// True for any answer answersAsHypervisor accepts; VLX is tested separately by
// IsVLXHypervisorRunning.
bool IsHypervisorRunning() {
  uint32_t ebx = 0, ecx = 0, edx = 0;
  uint32_t eax = SafeCPUID(kHypervisorLeaf, 0, &ebx, &ecx, &edx);
  return answersAsHypervisor(eax, ebx, ecx, edx);
}

bool IsVLXHypervisorRunning() {
  uint32_t ebx = 0, ecx = 0, edx = 0;
  return SafeCPUID(kVLXLeaf, 0, &ebx, &ecx, &edx) == kVLXAnswer;
}

// VLX is tested first and wins over the base leaf. When VLX answers, or no hypervisor answers,
// buffer is left untouched, so the caller's preset text survives. Otherwise its first 12 bytes get
// the vendor name without a terminator.
CPUVendor const *GetHypervisorVendor(char buffer[12]) {
  if (IsVLXHypervisorRunning()) return GetVendor(kHvVLX, true);
  uint32_t ebx = 0, ecx = 0, edx = 0;
  uint32_t eax = SafeCPUID(kHypervisorLeaf, 0, &ebx, &ecx, &edx);
  // buffer is not written on this path.
  if (!answersAsHypervisor(eax, ebx, ecx, edx)) return GetVendor(0, true);
  memcpy(buffer, &ebx, 4);
  memcpy(buffer + 4, &ecx, 4);
  memcpy(buffer + 8, &edx, 4);
  CPUVendor const *vendor = FindVendor(buffer, true);
  if (vendor->id == kHvMicrosoft) {
    // A hypervisor that offers the Microsoft interface first names itself here.
    uint32_t b = 0, c = 0, d = 0;
    // Only reached when the base leaf named the Microsoft interface; the leaf 0x100 above the base
    // is read for a second name.
    SafeCPUID(kHypervisorLeaf + 0x100, 0, &b, &c, &d);
    char own[12];
    memcpy(own, &b, 4);
    memcpy(own + 4, &c, 4);
    memcpy(own + 8, &d, 4);
    CPUVendor const *itself = FindVendor(own, true);
    // A second name the table does not recognise is ignored, keeping the Microsoft vendor and its
    // bytes in buffer.
    if (itself->id != kHvUnknown) {
      memcpy(buffer, own, 12);
      return itself;
    }
  }
  return vendor;
}

// Checks for a hypervisor, then picks a collector class by vendor id. Only std::bad_alloc is
// caught, giving nullptr.
HypervisorDataCollector *CreateHypervisorDataCollector() {
  try {
    CPUINFO_CHECK(IsHypervisorRunning() || IsVLXHypervisorRunning(), kCPUReportError,
                  "IsHypervisorRunning() || IsVLXHypervisorRunning()");
    // The rest of the array is zero. When GetHypervisorVendor writes nothing (VLX or no
    // hypervisor), the report text shows this prefix instead of a vendor name.
    char buffer[13] = {'<', 'H', 'y', 'p'};
    CPUVendor const *vendor = GetHypervisorVendor(buffer);
    // The 12 vendor bytes carry no terminator, hence the thirteenth byte.
    buffer[12] = '\0';
    switch (vendor->id) {
      case kHvUnknown: {
        char text[160];
        snprintf(text, sizeof text,
                 "Unrecognized hypervisor vendor: %s. Using minimal x86 data collection policy.", buffer);
        // Reported through CPUINFO_REPORT_ONCE under the unknownHypervisor key, then handled by
        // the minimal base collector.
        CPUINFO_REPORT_ONCE(unknownHypervisor, kCPUReportError, text);
        return new x86HypervisorDataCollector(vendor);
      }
      case kHvMicrosoft:
        return new MSHypervisorDataCollector(vendor);
      case kHvVLX:
        return new VLXHypervisorDataCollector(vendor);
      case kHvVMware:
        // VMware reports the fixed version 2.0, but only once leaf 0x40000010 has been recorded.
        return new FixedVersionHypervisorDataCollector(vendor, 0x40000010u, 2, 0);
      case kHvXen:
      case kHvXen2:
      // These three ids share the Xen layout of leaf 0x40000001.
      case kHvNovell:
        return new XenHypervisorDataCollector(vendor);
      case kHvKVM:
        // KVM reports the fixed version 2.6, but only once leaf 0x40000001 has been recorded.
        return new FixedVersionHypervisorDataCollector(vendor, 0x40000001u, 2, 6);
      case kHvBhyve:
        return new SignatureOnlyHypervisorDataCollector(vendor);
      default:
        // Any other id gets the plain base class built with GetVendor(0, true), not the vendor
        // that was detected.
        return new HypervisorDataCollector(GetVendor(0, true));
    }
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

#undef CPUINFO_SOURCE_FILE
