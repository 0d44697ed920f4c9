// CPUInfo/cpulist.cpp - lists every logical processor of this machine as the
// processor information component describes it.
//
// One block per processor, one "key: value" line per fact; the component's
// reports go to stderr. Exit code 0, or 1 when no processor was described.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "CPUInfo/CPUInfo.h"
#include "CPUInfo/internal/CPUIDReplay.h"

namespace {

// Installed as the error report callback; it writes severity and line to stderr so that stdout
// carries only the listing.
int32_t printReport(uint32_t severity, char const *line) {
  fprintf(stderr, "cpuinfo[%u]: %s\n", severity, line);
  return 0;
}

// Cache types outside the five known constants print as "none".
char const *typeName(int32_t type) {
  switch (type) {
    case CPUCacheData::kTypeData: return "data";
    case CPUCacheData::kTypeInstruction: return "instruction";
    case CPUCacheData::kTypeUnified: return "unified";
    case CPUCacheData::kTypeTrace: return "trace";
    case CPUCacheData::kTypePrefetch: return "prefetch";
    default: return "none";
  }
}

// Joins the names of the set bits from 0 to count - 1, separated by single spaces; the result is
// an empty string when no bit is set.
template <typename Flags>
std::string flagNames(Flags flags, int count, char const *(*name)(int)) {
  std::string text;
  for (int bit = 0; bit < count; ++bit) {
    if (!flags.Has(Flags::Bit(bit))) continue;
    if (!text.empty()) text += ' ';
    text += name(bit);
  }
  return text;
}

void printCache(const CPUCacheData &c) {
  // The first word tells TLB entries from caches, by role.
  printf("  %s: level %d %s, %" PRIu64 " bytes, %d-way, entry size %d, entries %d, shared by %d\n",
         c.GetRole() == CPUCacheData::kRoleTLB ? "tlb" : "cache", c.GetLevel(), typeName(c.GetType()),
         c.GetSize(), c.GetAssociativity(), c.GetEntrySize(), c.GetNumEntries(), c.GetSharingCount());
}

void printProcessor(CPUInfo &d) {
  printf("processor: %u\n", d.GetProcessorIndex());
  // Narrow fields are widened to unsigned to match %u.
  printf("  os processor: %u\n", unsigned{d.m_osProcessorNumber});
  printf("  vendor: %s\n", d.GetVendorString());
  printf("  family: %u\n", unsigned{d.m_family});
  printf("  model: %u\n", unsigned{d.m_model});
  printf("  stepping: %u\n", unsigned{d.m_stepping});
  printf("  name: %s\n", d.GetName());
  printf("  apic id: %u\n", unsigned{d.GetAPICID()});
  printf("  package: %u\n", unsigned{d.GetPackageID()});
  printf("  core: %u\n", unsigned{d.GetCoreID()});
  printf("  thread: %u\n", unsigned{d.GetThreadID()});
  printf("  cores per package: %u\n", unsigned{d.GetCoresPerPackage()});
  printf("  threads per core: %u\n", unsigned{d.GetThreadsPerCore()});
  printf("  features: %s\n",
         flagNames(d.GetFeatureFlags(), CPUFeature::kCount, CPUFeature::Name).c_str());
  printf("  simd: %s\n",
         flagNames(d.GetSIMDFeatureFlags(), CPUSIMDFeature::kCount, CPUSIMDFeature::Name).c_str());
  // GetCache answers null past the last cache, which ends the loop.
  for (uint32_t n = 0; CPUCacheData const *c = d.GetCache(n); ++n) printCache(*c);
  // A hypervisor line appears only when a description is returned, and that description is
  // released after printing.
  if (HypervisorInfo *h = d.GetHypervisorInfo()) {
    printf("  hypervisor: %s %u.%u\n", h->GetVendorString(), unsigned{h->GetMajorVersion()},
           unsigned{h->GetMinorVersion()});
    h->Release();
  }
}

}  // namespace

int main() {
  std::string error;
  // A replay named by the environment that cannot be read or parsed stops the run with exit code
  // 2, before any collection takes place.
  if (!cpuinfo_internal::InstallCPUIDReplayFromEnvironment(&error)) {
    fprintf(stderr, "cpulist: %s\n", error.c_str());
    return 2;
  }
  // The callback is set before CreateMachineInfo so that reports made during collection reach
  // stderr.
  SetCPUInfoErrorReportCallback(printReport);
  MachineInfo *machine = CreateMachineInfo();
  if (machine == nullptr) return 1;
  printf("logical processors: %u\n", machine->GetNumLogicalProcessors());
  printf("available to process: %u\n", machine->GetNumProcessorsAvailableToProcess());
  printf("packages: %u\n", machine->GetNumPackages());
  printf("all alike: %s\n", machine->AllProcessorsAlike() ? "yes" : "no");
  uint32_t described = machine->GetNumCPUInfos();
  // Each described processor is printed in index order, after the machine-wide counts.
  for (uint32_t i = 0; i < described; ++i) printProcessor(*machine->GetCPUInfoByIndex(i));
  // The machine description is released only after every processor block has been printed.
  machine->Release();
  return described > 0 ? 0 : 1;
}
