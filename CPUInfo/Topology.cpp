// CPUInfo/Topology.cpp - packages, cores and threads seen so far in this process.
#define CPUINFO_SOURCE_FILE "Topology.cpp"
#include "CPUInfo/internal/Topology.h"

#include <map>
#include <set>

#include "CPUInfo/internal/Report.h"

namespace {

// A process-wide record of the processors already described. It holds the package of each OS
// processor number and, for each package, its core IDs with their thread IDs.
struct Registry {
  std::map<uint32_t, uint8_t> packageOfNumber;
  std::map<uint8_t, std::map<uint8_t, std::set<uint8_t>>> packages;
  std::set<uint32_t> reportedNumbers;  // cannot-access messages made
};

Registry &registry() {
  // A function-local static, built on first use and shared by every function here.
  static Registry r;
  return r;
}

}  // namespace

void RegisterCPUTopology(CPUInfo &d) {
  Registry &r = registry();
  // A processor number seen before keeps the package ID first recorded for it; nothing else is
  // updated.
  auto known = r.packageOfNumber.find(d.m_processorNumber);
  if (known != r.packageOfNumber.end()) {
    d.m_packageID = known->second;
    return;
  }
  auto package = r.packages.find(d.m_packageID);
  if (package == r.packages.end()) {
    r.packageOfNumber[d.m_processorNumber] = d.m_packageID;
    r.packages[d.m_packageID][d.m_coreID].insert(d.m_threadID);
    return;
  }
  // A processor of an already known package is recorded only when it reports kMT. Without kMT it
  // is left out of every count below.
  if (!d.m_featureFlags.Has(CPUFeature::kMT)) return;
  r.packageOfNumber[d.m_processorNumber] = d.m_packageID;
  package->second[d.m_coreID].insert(d.m_threadID);
}

uint32_t GetPackageCount() {
  uint32_t n = static_cast<uint32_t>(registry().packages.size());
  // With nothing registered yet, one package is assumed after an error report.
  if (n == 0) {
    CPUINFO_REPORT(kCPUReportError,
                   "No CPU information has been collected! Package count is invalid. Defaulting to 1.");
    return 1;
  }
  return n;
}

uint32_t GetRegisteredProcessorCount() {
  return static_cast<uint32_t>(registry().packageOfNumber.size());
}

uint32_t GetCoresPerPackage(const CPUInfo &d) {
  auto package = registry().packages.find(d.m_packageID);
  if (package == registry().packages.end()) return 1;
  return static_cast<uint32_t>(package->second.size());
}

uint32_t GetThreadsPerCore(const CPUInfo &d) {
  auto package = registry().packages.find(d.m_packageID);
  if (package == registry().packages.end()) return 1;
  auto core = package->second.find(d.m_coreID);
  if (core == package->second.end()) return 1;
  return static_cast<uint32_t>(core->second.size());
}

// This multiplies the number of cores in the package by each core's thread count and keeps the
// largest product. For example, 4 cores with 2, 2, 1 and 2 threads give 8. An unknown package
// gives 1.
uint32_t GetMaxLogicalCoresPerPackage(const CPUInfo &d) {
  auto package = registry().packages.find(d.m_packageID);
  if (package == registry().packages.end()) return 1;
  uint32_t cores = static_cast<uint32_t>(package->second.size());
  uint32_t best = 1;
  for (auto const &core : package->second) {
    uint32_t product = cores * static_cast<uint32_t>(core.second.size());
    if (product > best) best = product;
  }
  return best;
}

namespace cpuinfo_internal {
// Assigning a fresh Registry empties all three containers, including the reported numbers.
void ResetTopology() { registry() = Registry(); }
// set::insert answers false for a number already present, so this returns true from the second
// call for n onward.
bool TestAndMarkReported(uint32_t n) { return !registry().reportedNumbers.insert(n).second; }
}  // namespace cpuinfo_internal

#undef CPUINFO_SOURCE_FILE
