// CPUInfo/CPUInfo.h - the processor and hypervisor information component.
//
// MachineInfo visits every logical processor once (pinning the calling thread
// to each), describes each in a CPUInfo (vendor, family, model, stepping,
// name, feature flags, caches, place in the topology) and answers questions
// about the whole machine. Everything the component has to say goes through
// ReportCPUInfoError and its two hooks; it never writes anywhere itself.
//
// Example:
//   MachineInfo *machine = CreateMachineInfo();
//   CPUInfo *first = machine->GetCPUInfo(kFirstListedCPU);
//   bool cx8 = first && first->GetFeatureFlags().Has(CPUFeature::kCX8);
//   machine->Release();
#pragma once

#include <cstdint>
#include <list>
#include <set>

#include "CPUInfo/CPUFeatureFlags.h"

#include "CPUInfo/Export.h"

CPUINFO_API_BEGIN

// Collection results.
constexpr int32_t kCollectOK = 0;
constexpr int32_t kCollectNotSupported = -2;
constexpr int32_t kCollectFailed = -3;
constexpr int32_t kCollectException = -4;
constexpr int32_t kCollectNoAccess = -5;

// Report severities.
constexpr uint32_t kCPUReportInfo = 0;
constexpr uint32_t kCPUReportWarning = 1;
constexpr uint32_t kCPUReportError = 2;
constexpr uint32_t kCPUReportCheckFailed = 3;
constexpr uint32_t kCPUReportFatal = 4;

// Special identifiers of MachineInfo::GetCPUInfo and of placement.
constexpr int32_t kFirstListedCPU = static_cast<int32_t>(0x80000001u);
constexpr int32_t kCurrentCPU = static_cast<int32_t>(0x80000000u);

// A maker of processors or of hypervisors: identifier and its 12 characters.
struct CPUVendor {
  uint32_t id;
  char const *string;
};

class CPUCacheData {
 public:
  enum Role : int32_t { kRoleNone = 0, kRoleTLB = 1, kRoleCache = 2 };
  enum Type : int32_t {
    kTypeNone = 0, kTypeData = 1, kTypeInstruction = 2, kTypeUnified = 3,
    kTypeTrace = 4, kTypePrefetch = 5
  };
  enum EntryType : int32_t { kEntryNone = 0, kEntryPage = 1, kEntryLine = 2, kEntryMicroOp = 3 };
  static constexpr int32_t kNumDefinedLevels = 8;

  CPUCacheData() = default;
  CPUCacheData(const CPUCacheData &) = default;
  CPUCacheData &operator=(const CPUCacheData &) = default;

  virtual int32_t GetRole() const { return m_role; }
  virtual int32_t GetLevel() const { return m_level; }
  virtual int32_t GetType() const { return m_type; }
  virtual int32_t GetAssociativity() const { return m_associativity; }
  virtual int32_t GetEntryType() const { return m_entryType; }
  virtual int32_t GetEntrySize() const { return m_entrySize; }
  virtual int32_t GetNumEntries() const { return m_numEntries; }
  virtual uint64_t GetSize() const { return m_size; }
  virtual int32_t GetSharingCount() const { return m_sharingCount; }
  virtual bool IsShared() const { return m_shared; }
  virtual ~CPUCacheData() = default;
  virtual uint32_t GetNumSharingIDs() const { return static_cast<uint32_t>(m_sharingIDs.size()); }
  virtual int32_t GetSharingGroup() const { return m_sharingGroup; }
  virtual int32_t GetIndexInSharingGroup() const { return m_indexInGroup; }
  // The n-th sharing identifier in ascending order; 0xFFFF past the end.
  virtual uint16_t GetSharingID(uint32_t n) const;

  // Sharing group, index and set from processor number p and the sharing count.
  void SetSharingData(uint32_t p);

  int32_t m_role = 0;
  int32_t m_level = 0;
  int32_t m_type = 0;
  int32_t m_associativity = 0;  // ways; -1 fully associative
  int32_t m_entryType = 0;
  int32_t m_entrySize = 0;      // line or page size in bytes
  int32_t m_setsOrLinesPerTag = 0;
  uint64_t m_secondarySize = 0;
  int32_t m_numEntries = 0;
  uint64_t m_size = 0;
  bool m_deterministic = false;
  bool m_wbinvdSharing = true;
  bool m_inclusive = false;
  int32_t m_sharingCount = 1;
  bool m_sectored = false;
  bool m_shared = false;
  bool m_merged = false;
  int32_t m_sharingGroup = -1;
  int32_t m_indexInGroup = -1;
  std::set<uint16_t> m_sharingIDs;
};

class HypervisorInfo {
 public:
  explicit HypervisorInfo(uint32_t processorIndex);
  virtual void Release() { delete this; }
  virtual uint32_t GetProcessorIndex() const { return m_processorIndex; }
  virtual char const *GetVendorString() const { return m_vendor->string; }
  virtual uint32_t GetVendorID() const { return m_vendor->id; }
  virtual uint16_t GetMajorVersion() const { return m_major; }
  virtual uint16_t GetMinorVersion() const { return m_minor; }
  // The four signature bytes, the first one most significant.
  virtual uint32_t GetInterfaceSignature() const;
  virtual char const *GetInterfaceSignatureText() const {
    return reinterpret_cast<char const *>(m_signature);
  }
  virtual uint32_t GetStructureVersion() const { return m_structureVersion; }
  virtual ~HypervisorInfo() = default;

  uint32_t m_processorIndex;
  CPUVendor const *m_vendor;
  uint16_t m_major = 0;
  uint16_t m_minor = 0;
  uint32_t m_structureVersion = 1;
  uint8_t m_signature[8] = {};  // four bytes and a terminating 32-bit 0
};

class CPUInfo {
 public:
  CPUInfo();
  CPUInfo(const CPUInfo &) = default;
  CPUInfo &operator=(const CPUInfo &) = default;

  virtual void Release();
  virtual char const *GetVendorString() const { return m_vendor->string; }
  virtual uint32_t GetVendorID() const { return m_vendor->id; }
  virtual char const *GetName() const { return m_name; }
  virtual CPUFeatureFlags const &GetFeatureFlags() const { return m_featureFlags; }
  // Slots 5-7: the stored byte, or the topology registry's answer when it is 0.
  virtual uint8_t GetMaxLogicalProcessorsPerPackage() const;
  virtual uint8_t GetCoresPerPackage() const;
  virtual uint8_t GetThreadsPerCore() const;
  // The first data cache of the level, else its first unified cache.
  virtual CPUCacheData const *GetDataCache(uint32_t level) const;
  virtual CPUCacheData const *GetCache(uint32_t n) const;
  virtual uint8_t GetAPICID() const { return m_apicID; }
  virtual uint8_t GetThreadID() const { return m_threadID; }
  virtual uint8_t GetCoreID() const { return m_coreID; }
  virtual uint8_t GetPackageID() const { return m_packageID; }
  virtual ~CPUInfo() = default;
  virtual uint32_t GetProcessorNumber() const { return m_processorNumber; }
  virtual uint32_t GetProcessorIndex() const { return m_processorIndex; }
  virtual uint32_t GetStructureVersion() const { return m_structureVersion; }
  // A new description of the hypervisor as seen from this processor (the
  // caller releases it), or null on bare metal.
  virtual HypervisorInfo *GetHypervisorInfo() const;
  virtual CPUSIMDFeatureFlags const &GetSIMDFeatureFlags() const { return m_simdFlags; }

  // Every field but the ownership flag and the structure version back to its start.
  void Reset();
  // Describes processor n (or the current one for kCurrentCPU); a collection result.
  int32_t Collect(int32_t n);

  bool m_owned = false;
  uint32_t m_structureVersion = 1;
  CPUVendor const *m_vendor;
  uint8_t m_family = 0;
  uint16_t m_model = 0;
  uint16_t m_stepping = 0;
  uint8_t m_brandIndex = 0;
  uint32_t m_processorNumber = 0;
  uint8_t m_apicID = 0;
  uint8_t m_threadID = 0;
  uint8_t m_coreID = 0;
  uint8_t m_packageID = 0;
  uint8_t m_maxLogicalPerPackage = 1;
  uint8_t m_coresPerPackage = 1;
  uint8_t m_threadsPerCore = 1;
  uint8_t m_physicalAddressBits = 32;
  uint8_t m_linearAddressBits = 32;
  CPUFeatureFlags m_featureFlags;
  std::list<CPUCacheData> m_caches;
  char m_name[64] = {};
  uint32_t m_processorIndex = 0;
  uint8_t m_osProcessorNumber = 0;
  uint32_t m_osAffinityMask = 1;
  CPUSIMDFeatureFlags m_simdFlags;
};

class MachineInfo {
 public:
  virtual void Release() { delete this; }
  virtual uint32_t GetNumLogicalProcessors() const { return m_numLogical; }
  virtual uint32_t GetNumProcessorsAvailableToProcess() const;
  virtual uint32_t GetNumPackages() const;
  virtual uint32_t GetActiveProcessorMask() const { return m_activeMask; }
  virtual uint32_t GetProcessProcessorMask() const;
  virtual bool AllProcessorsAlike() const { return m_allAlike; }
  virtual CPUInfo *GetCPUInfo(int32_t id);
  virtual CPUInfo *GetCPUInfoByIndex(uint32_t n);
  virtual bool GetReservedFlag() const { return m_reserved; }
  virtual ~MachineInfo();
  virtual CPUInfo *FindCPUInfoByProcessorIndex(uint32_t index);
  virtual uint32_t GetNumCPUInfos() const { return static_cast<uint32_t>(m_cpuInfos.size()); }
  virtual uint32_t CollectAdditionalCPUs(uint8_t attempts);

 private:
  friend MachineInfo *CreateMachineInfo();
  MachineInfo() = default;
  void Construct();
  // Appends a copy of a probe that was not pinned to a named processor unless
  // a listed processor answers its APIC ID (or, without MT, its package).
  bool AddOrMerge(CPUInfo &probe);
  bool ComputeAllAlike() const;
  // Collects the current processor and appends it; see GetCPUInfo step 4.
  CPUInfo *CollectCurrent(bool compareID, uint8_t id);

  std::list<CPUInfo> m_cpuInfos;
  uint32_t m_numLogical = 1;
  uint32_t m_activeMask = 1;
  bool m_allAlike = true;
  bool m_reserved = false;
};

// The hooks. The simple one sees (severity, "file(line): message"); the
// detailed one the parts.
using CPUInfoErrorReportCallback = int32_t (*)(uint32_t severity, char const *line);
using CPUInfoDetailedErrorReportCallback = void (*)(uint32_t severity, char const *file,
                                                    int32_t line, char const *sourceId,
                                                    char const *message);
void SetCPUInfoErrorReportCallback(CPUInfoErrorReportCallback hook);
void SetCPUInfoDetailedErrorReportCallback(CPUInfoDetailedErrorReportCallback hook);

// Reports message unless suppress is true (every check passes its condition
// as suppress). The file is the source file's name ("MachineInfo.cpp"), the
// source identifier names the component and file ("CPUInfo/MachineInfo.cpp").
int32_t ReportCPUInfoError(bool suppress, char const *file, int32_t line, uint32_t severity,
                           char const *message, char const *sourceId);

// A fully collected machine (the caller releases it), null when memory runs out.
MachineInfo *CreateMachineInfo();

CPUINFO_API_END
