// CPUInfo/MachineInfo.cpp - the list of processor descriptions, the report
// function and its hooks.
#define CPUINFO_SOURCE_FILE "MachineInfo.cpp"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <vector>

#include "CPUInfo/CPUInfo.h"
#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/CPUIDReplay.h"
#include "CPUInfo/internal/DataCollector.h"
#include "CPUInfo/internal/Report.h"
#include "CPUInfo/internal/ThreadPlacement.h"
#include "CPUInfo/internal/Topology.h"
#include "oslayer/affinity.h"

namespace {
// Reporting hooks set by the two setters below; while one is null, ReportCPUInfoError simply skips
// it.
CPUInfoErrorReportCallback gSimpleHook = nullptr;
CPUInfoDetailedErrorReportCallback gDetailedHook = nullptr;

// Rounds over the processors: one not yet listed (out of reach, or probed
// without placement and merged) is tried again in the next.
constexpr int kCollectionPasses = 4;

// Linear scan over the listed processors, so an empty list gives false.
bool IsAPICIDListed(const std::list<CPUInfo> &listed, uint8_t apicID) {
  return std::any_of(listed.begin(), listed.end(),
                     [&](const CPUInfo &c) { return c.m_apicID == apicID; });
}

// Lists probe as the next processor; hyper-threads of one package note each
// other in the caches they share.
void Append(std::list<CPUInfo> &listed, CPUInfo &probe) {
  // The index is the list length before insertion, so indexes follow append order; with three
  // processors already listed the probe gets index 3.
  probe.m_processorIndex = static_cast<uint32_t>(listed.size());
  // Sharing is recorded only when the probe reports kMT; otherwise neither the probe nor earlier
  // entries learn anything about shared caches.
  if (probe.m_featureFlags.Has(CPUFeature::kMT)) {
    for (auto &other : listed) {
      // Only entries in the same package can share a cache with the probe.
      if (other.m_packageID != probe.m_packageID) continue;
      // Two entries count as one physical cache when all eight compared properties match. Each
      // match records the other's APIC ID on both sides, so sharing is always mutual.
      for (auto &mine : probe.m_caches)
        for (auto &theirs : other.m_caches)
          if (mine.m_level == theirs.m_level && mine.m_role == theirs.m_role &&
              mine.m_type == theirs.m_type && mine.m_associativity == theirs.m_associativity &&
              mine.m_entryType == theirs.m_entryType && mine.m_entrySize == theirs.m_entrySize &&
              mine.m_size == theirs.m_size && mine.m_sharingGroup == theirs.m_sharingGroup) {
            mine.m_sharingIDs.insert(other.m_apicID);
            theirs.m_sharingIDs.insert(probe.m_apicID);
          }
    }
  }
  // push_back copies the probe, so the caller may reuse the same CPUInfo for the next collection;
  // the sharing IDs just added travel with the copy.
  listed.push_back(probe);
}

// The topology registry learns with every probe, so every listed processor
// is looked at again.
void MarkMultiCoreAndThreads(std::list<CPUInfo> &listed) {
  // Flags are only added here, never removed; a count of 1 leaves the flag as it was.
  for (auto &c : listed) {
    if (c.GetCoresPerPackage() > 1) c.m_featureFlags |= CPUFeature::kMC;
    if (c.GetThreadsPerCore() > 1) c.m_featureFlags |= CPUFeature::kHT;
  }
}
}  // namespace

namespace cpuinfo_internal {
// Function-local static, so there is one instance for the process, created on first call;
// Construct reads its notSupported field.
OnceFlags &Once() {
  static OnceFlags flags;
  return flags;
}

void ResetProcessState() {
  // Assigning a default-constructed OnceFlags clears every flag at once; the instruction guards
  // and the topology registry are reset alongside.
  Once() = OnceFlags();
  ResetInstructionGuards();
  ResetTopology();
}
}  // namespace cpuinfo_internal

// Passing nullptr switches the hook off again.
void SetCPUInfoErrorReportCallback(CPUInfoErrorReportCallback hook) { gSimpleHook = hook; }
void SetCPUInfoDetailedErrorReportCallback(CPUInfoDetailedErrorReportCallback hook) {
  gDetailedHook = hook;
}

// Returns 0 when suppressed; otherwise the simple hook's result, or the length of the formatted
// text when no simple hook is set.
int32_t ReportCPUInfoError(bool suppress, char const *file, int32_t line, uint32_t severity,
                           char const *message, char const *sourceId) {
  if (suppress) return 0;
  // Substituted so neither the hooks nor snprintf ever receive a null message.
  if (message == nullptr) message = "<NULL>";
  // The detailed hook gets the raw parts before any formatting; when both hooks are set, both are
  // called.
  if (gDetailedHook != nullptr) gDetailedHook(severity, file, line, sourceId, message);
  char text[1024];
  snprintf(text, sizeof text, "%s(%d): %s", file ? file : "", line, message);
  if (gSimpleHook != nullptr) return gSimpleHook(severity, text);
  // Without a simple hook, nothing is printed; only the length is returned.
  return static_cast<int32_t>(strlen(text));
}

// Returns nullptr only when allocation fails; an exception from Construct reaches the caller.
MachineInfo *CreateMachineInfo() {
  // Builds with test seams may describe a recorded machine instead (a
  // malformed recording is refused and the real processor described).
  cpuinfo_internal::InstallCPUIDReplayFromEnvironment(nullptr);
  auto *machine = new (std::nothrow) MachineInfo();
  if (machine == nullptr) return nullptr;
  try {
    machine->Construct();
  } catch (...) {
    // Deleting before rethrowing means a partly built MachineInfo is never leaked or handed out.
    delete machine;
    throw;
  }
  return machine;
}

MachineInfo::~MachineInfo() = default;

void MachineInfo::Construct() {
  // Every loop below is bounded by this logical processor count.
  m_numLogical = GetNumProcessors(&m_activeMask);
  CPUInfo probe;
  // Processors described by a probe pinned to them; they are not probed again.
  std::vector<bool> described(m_numLogical, false);
  bool apicIDRepeats = false;
  // Holds only the result of the most recent collection, so the reports after the loops describe
  // the last attempt, not the whole run.
  int32_t last = 0;
  // Both loops stop once the list reaches the logical count, so Construct never lists more than
  // m_numLogical entries. Processors that were skipped or merged are retried in later passes.
  for (int pass = 0; pass < kCollectionPasses && m_cpuInfos.size() < m_numLogical; ++pass) {
    for (uint32_t number = 0; number < m_numLogical && m_cpuInfos.size() < m_numLogical;
         ++number) {
      if (described[number]) continue;
      auto placement = cpuinfo_internal::Placement::kNotPlaced;
      last = cpuinfo_internal::CollectProcessor(probe, static_cast<int32_t>(number), &placement);
      // Nothing is listed, and the processor stays undescribed, so it is tried again in the next
      // pass.
      if (last == kCollectNoAccess) continue;
      // An unplaced probe may have run on any processor, so only AddOrMerge's APIC ID test decides
      // whether it is kept; the processor is not marked described.
      if (placement != cpuinfo_internal::Placement::kOnProcessor) {
        AddOrMerge(probe);
        continue;
      }
      // The probe ran on the processor it was pinned to, so it is that
      // processor whatever APIC ID it read: some hypervisors answer the ID of
      // the host processor running the virtual one at that moment, which
      // neither stays put nor differs between virtual processors.
      if (last == kCollectOK && IsAPICIDListed(m_cpuInfos, probe.m_apicID)) apicIDRepeats = true;
      Append(m_cpuInfos, probe);
      // Rerun over the whole list because the topology registry may now answer differently for
      // earlier entries.
      MarkMultiCoreAndThreads(m_cpuInfos);
      described[number] = true;
    }
  }
  if (apicIDRepeats) {
    CPUINFO_REPORT_ONCE(repeatedAPICID, kCPUReportWarning,
                        "Several logical processors report the same APIC ID. Every processor is "
                        "listed, but APIC IDs are not unique on this machine, so the package, "
                        "core and thread IDs derived from them are not reliable.");
  }
  // The checks go in this order: not supported, then failed, then a list that is still empty.
  if (last == kCollectNotSupported) {
    CPUINFO_REPORT_ONCE(notSupported, kCPUReportInfo,
                        "CPU data collection is not supported. Inserting default processor "
                        "description.");
  } else if (last == kCollectFailed) {
    CPUINFO_REPORT_ONCE(collectionNoData, kCPUReportInfo,
                        "CPU data collection failed, returning no valid data. Inserting default "
                        "processor description.");
  } else if (m_cpuInfos.empty()) {
    CPUINFO_REPORT_ONCE(collectionFailed, kCPUReportInfo,
                        "CPU data collection failed. Inserting default processor description.");
  }
  CPUINFO_CHECK(!m_cpuInfos.empty(), kCPUReportCheckFailed, "m_cpuInfos.size() > 0");
  CPUINFO_CHECK(m_cpuInfos.size() <= m_numLogical, kCPUReportInfo,
                "Discovered more actual CPUs than the OS reported as available (logical "
                "processors). This can arise, for example, when a Virtual Machine limits the "
                "number of processors it will use, or a process's access to processors is "
                "restricted.");
  // When collection is not supported, m_allAlike keeps whatever value it had.
  if (!cpuinfo_internal::Once().notSupported) m_allAlike = ComputeAllAlike();
}

// Returns true only when the probe was appended. MarkMultiCoreAndThreads runs on every path except
// the early return below.
bool MachineInfo::AddOrMerge(CPUInfo &probe) {
  // Without placement nothing but the APIC ID tells which processor the
  // probe ran on: one already listed is the same processor.
  if (!probe.m_featureFlags.Has(CPUFeature::kMT)) {
    for (auto const &listed : m_cpuInfos)
      if (listed.m_packageID == probe.m_packageID) return false;
  }
  // From here on the APIC ID alone decides: a repeated ID is merged away, a new one is appended.
  bool const appended = !IsAPICIDListed(m_cpuInfos, probe.m_apicID);
  if (appended) Append(m_cpuInfos, probe);
  MarkMultiCoreAndThreads(m_cpuInfos);
  return appended;
}

bool MachineInfo::ComputeAllAlike() const {
  // An empty or single-entry list counts as alike.
  if (m_cpuInfos.size() < 2) return true;
  const CPUInfo &first = m_cpuInfos.front();
  for (auto const &c : m_cpuInfos) {
    // Every entry is compared with the first. kHT is included because MarkMultiCoreAndThreads may
    // set it differently per entry.
    if (c.GetVendorID() != first.GetVendorID() || c.m_family != first.m_family ||
        c.m_model != first.m_model || c.m_stepping != first.m_stepping ||
        c.m_brandIndex != first.m_brandIndex ||
        c.m_maxLogicalPerPackage != first.m_maxLogicalPerPackage ||
        c.m_coresPerPackage != first.m_coresPerPackage ||
        c.m_threadsPerCore != first.m_threadsPerCore ||
        c.m_featureFlags.Has(CPUFeature::kHT) != first.m_featureFlags.Has(CPUFeature::kHT))
      return false;
  }
  return true;
}

// Probes whatever processor the calling thread is on. Returns null when collection fails, when
// compareID is set and the APIC ID is not id, or when AddOrMerge drops the probe, so an already
// listed processor yields null here.
CPUInfo *MachineInfo::CollectCurrent(bool compareID, uint8_t id) {
  CPUInfo scratch;
  if (scratch.Collect(kCurrentCPU) != kCollectOK) return nullptr;
  if (compareID && scratch.m_apicID != id) return nullptr;
  // Kept so the listed copy, rather than scratch, can be found and returned.
  uint8_t wanted = scratch.m_apicID;
  if (!AddOrMerge(scratch)) return nullptr;
  // Recomputed because the new entry may differ from the rest.
  m_allAlike = ComputeAllAlike();
  CPUInfo *found = nullptr;
  for (auto &c : m_cpuInfos)
    if (c.m_apicID == wanted) {
      found = &c;
      break;
    }
  CPUINFO_CHECK(found != nullptr, kCPUReportError, "Failed to locate new CPU data entry.");
  CPUINFO_CHECK(m_cpuInfos.size() <= m_numLogical, kCPUReportInfo,
                "Collected data for more CPUs than the OS reported. This is possible in certain "
                "virtual environments.");
  return found;
}

// 0x80000001u gives the first entry, 0x80000000u the processor the thread is running on, and any
// other value is taken as an APIC ID. A negative id casts above 255 and gives null; an unlisted id
// 5 is collected only if the current processor's APIC ID is 5.
CPUInfo *MachineInfo::GetCPUInfo(int32_t id) {
  uint32_t const wanted = static_cast<uint32_t>(id);
  if (wanted == 0x80000001u) return m_cpuInfos.empty() ? nullptr : &m_cpuInfos.front();
  uint32_t apic = wanted == 0x80000000u ? GetCurrentAPICID(false) : wanted;
  if (apic > 255) return nullptr;
  for (auto &c : m_cpuInfos)
    if (c.m_apicID == static_cast<uint8_t>(apic)) return &c;
  return CollectCurrent(true, static_cast<uint8_t>(apic));
}

// n is checked against the logical count, not the list length. Beyond the listed entries, the
// processor the thread is running on is collected, and it need not be the nth.
CPUInfo *MachineInfo::GetCPUInfoByIndex(uint32_t n) {
  if (n >= m_numLogical) {
    CPUINFO_REPORT(kCPUReportError, "Requested CPU description for out-of-range index.");
    return nullptr;
  }
  if (n < m_cpuInfos.size()) {
    auto it = m_cpuInfos.begin();
    // std::list has no random access, so this walks n nodes.
    std::advance(it, n);
    return &*it;
  }
  return CollectCurrent(false, 0);
}

CPUInfo *MachineInfo::FindCPUInfoByProcessorIndex(uint32_t index) {
  for (auto &c : m_cpuInfos)
    if (c.m_processorIndex == index) return &c;
  return nullptr;
}

// Takes the larger of the missing count and attempts: 8 logical, 5 listed and attempts 2 give 3
// passes. The loop stops early once the list is full.
uint32_t MachineInfo::CollectAdditionalCPUs(uint8_t attempts) {
  if (m_cpuInfos.size() >= m_numLogical) return static_cast<uint32_t>(m_cpuInfos.size());
  uint32_t passes = std::max<uint32_t>(m_numLogical - static_cast<uint32_t>(m_cpuInfos.size()),
                                       attempts);
  for (uint32_t i = 0; i < passes && m_cpuInfos.size() < m_numLogical; ++i) {
    // Yielding before and after each probe gives the scheduler a chance to move the thread to
    // another processor.
    oslayer::affinity::yield();
    // The result is ignored; growth shows in the list size.
    GetCPUInfo(kCurrentCPU);
    oslayer::affinity::yield();
  }
  return static_cast<uint32_t>(m_cpuInfos.size());
}

uint32_t MachineInfo::GetNumProcessorsAvailableToProcess() const {
  return GetNumProcessorsInProcessAffinity(nullptr);
}

uint32_t MachineInfo::GetProcessProcessorMask() const {
  // Starts at 1, so a call that leaves it unwritten yields a mask with only bit 0 set.
  uint32_t mask = 1;
  GetNumProcessorsInProcessAffinity(&mask);
  return mask;
}

uint32_t MachineInfo::GetNumPackages() const {
  uint32_t packages = GetPackageCount();
  uint32_t cores = 1, threads = 1;
  if (!m_cpuInfos.empty()) {
    // The answers, never 0, rather than the stored bytes, which are 0 where
    // the topology registry answers.
    cores = m_cpuInfos.front().GetCoresPerPackage();
    threads = m_cpuInfos.front().GetThreadsPerCore();
  }
  uint32_t perPackage = std::max<uint32_t>(cores * threads, 1);
  // The larger of the registry's package count and logical/perPackage, capped at the logical
  // count. For 8 logical processors with 4 cores × 2 threads, 8/8 = 1; if perPackage exceeds the
  // logical count, the division gives 0 and the registry count wins.
  return std::min(m_numLogical, std::max(packages, m_numLogical / perPackage));
}

#undef CPUINFO_SOURCE_FILE
