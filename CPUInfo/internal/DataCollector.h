// CPUInfo/internal/DataCollector.h - vendor identification and the data
// collectors of every processor maker and hypervisor.
//
// A collector records the raw CPUID answers it may ask for (while the thread
// is pinned to the processor), then fills a description in five steps:
// signature, feature flags, name, topology, caches.
#pragma once

#include <cstdint>
#include <list>

#include "CPUInfo/CPUInfo.h"

// Cache and page sizes.
constexpr uint64_t KB = 1024;
constexpr uint64_t MB = 1024 * KB;
constexpr uint64_t GB = 1024 * MB;

struct RawCPUIDData {
  RawCPUIDData(uint32_t leaf, uint32_t subLeaf);  // executes SafeCPUID
  uint32_t leaf, subLeaf, eax, ebx, ecx, edx;
};
using RawCPUIDList = std::list<RawCPUIDData>;

struct CPUModelName {
  uint8_t family;
  uint8_t model;
  char const *name;
};

enum CPUVendorID : uint32_t {
  kVendorUnknown = 0, kVendorIntel, kVendorAMD, kVendorCentaur, kVendorCyrix,
  kVendorTransmeta, kVendorUMC, kVendorNexGen, kVendorRise, kVendorSiS, kVendorNSC,
  kVendorVortex86
};
enum HypervisorVendorID : uint32_t {
  kHvUnknown = 0, kHvMicrosoft, kHvVLX, kHvVMware, kHvXen, kHvXen2, kHvNovell, kHvKVM,
  kHvVirtualBox, kHvBhyve
};

bool GetCPUVendorString(char buffer[13]);
CPUVendor const *FindVendor(char const *s, bool hypervisor);
CPUVendor const *GetVendor(uint32_t id, bool hypervisor);
RawCPUIDData const *FindRawData(const RawCPUIDList &raw, uint32_t leaf,
                                RawCPUIDList *all = nullptr);

class CPUDataCollector {
 public:
  virtual ~CPUDataCollector() = default;
  virtual int32_t CollectRawData() { return -1; }
  virtual int32_t CollectData(CPUInfo &d);
  virtual void SetSignature(CPUInfo &) {}
  virtual void SetFeatureFlags(CPUInfo &) {}
  virtual void SetName(CPUInfo &) {}
  virtual void SetTopology(CPUInfo &) {}
  virtual void SetCaches(CPUInfo &) {}
};

class Genericx86DataCollector : public CPUDataCollector {
 public:
  Genericx86DataCollector(CPUModelName const *table, uint32_t count, char const *displayName);
  int32_t CollectRawData() override;
  int32_t CollectData(CPUInfo &d) override;
  void SetSignature(CPUInfo &d) override;
  void SetFeatureFlags(CPUInfo &d) override;
  void SetName(CPUInfo &d) override;
  virtual bool IsReservedFunction(uint32_t leaf);
  virtual int32_t CollectFunctions(uint32_t first, bool recordFirst, uint32_t limit);
  virtual void AddFunction(uint32_t leaf);

  RawCPUIDList const &Raw() const { return m_raw; }

 protected:
  RawCPUIDData const *Find(uint32_t leaf) const { return FindRawData(m_raw, leaf); }
  // The generic fallback name "<display> Family: %x Model: %x Stepping: %d CPU".
  void SetTableOrFallbackName(CPUInfo &d);
  bool SetNameFromTable(CPUInfo &d);

  bool m_cpuidUsable;
  CPUModelName const *m_table;
  uint32_t m_tableCount;
  char const *m_displayName;
  RawCPUIDList m_raw;
  uint32_t m_signature = 0;
  uint8_t m_extFamily = 0, m_family = 0, m_model = 0, m_stepping = 0, m_extModel = 0,
          m_processorType = 0;
  uint32_t m_processorCount;
};

class x86_x64_DataCollector : public Genericx86DataCollector {
 public:
  using Genericx86DataCollector::Genericx86DataCollector;
  int32_t CollectRawData() override;
  bool IsReservedFunction(uint32_t leaf) override;
  void SetFeatureFlags(CPUInfo &d) override;
  void SetName(CPUInfo &d) override;
  virtual void SetExtendedFeatureFlags(CPUInfo &d);

 protected:
  // After sub-leaf 0 of leaf 7 or 0xD was recorded (the last record): the
  // further sub-leaves that describe features and register state.
  void AddFeatureSubLeaves(uint32_t leaf);
  // From leaf 7: AVX2 (with AVX) and the AVX-512 subsets; from leaf 0xD:
  // AVX512. Any maker whose collector records these leaves reports them alike.
  void SetStructuredFeatureFlags(CPUInfo &d);
  // The name from count leaves from firstLeaf on (16 bytes each), leading
  // blanks removed; whether one of them was recorded.
  bool SetBrandString(CPUInfo &d, uint32_t firstLeaf = 0x80000002u, uint32_t count = 3);
};

// The maker's collector for vendor id (string s names an unknown maker).
CPUDataCollector *CreateDataCollector(uint32_t id, char const *s);

// Caches from fixed defaults: role cache, entry type line, with sharing data.
CPUCacheData FixedCache(const CPUInfo &d, int32_t level, int32_t type, int32_t ways,
                        uint64_t size, int32_t line, int32_t entries);
// The bit width of n - 1 (0 for n <= 1).
uint32_t BitWidth(uint32_t n);
// size / line, 0 for a line size of 0.
int32_t EntryCount(uint64_t size, int32_t line);

// Hypervisors.
bool IsHypervisorRunning();
bool IsVLXHypervisorRunning();
CPUVendor const *GetHypervisorVendor(char buffer[12]);

class HypervisorDataCollector {
 public:
  explicit HypervisorDataCollector(CPUVendor const *vendor) : m_vendor(vendor) {}
  virtual ~HypervisorDataCollector() = default;
  virtual int32_t CollectRawData() { return -1; }
  virtual int32_t CollectData(HypervisorInfo &h) {
    h.m_vendor = m_vendor;
    return 0;
  }

 protected:
  CPUVendor const *m_vendor;
};

HypervisorDataCollector *CreateHypervisorDataCollector();

namespace cpuinfo_internal {

// Whether a description was read on the processor it describes.
enum class Placement { kOnProcessor, kNotPlaced };

// CPUInfo::Collect, also telling whether the thread was pinned to processor n
// while it read (never for kCurrentCPU, nor when pinning failed).
int32_t CollectProcessor(CPUInfo &d, int32_t n, Placement *placement);

}  // namespace cpuinfo_internal
