// CPUInfo/internal/Topology.h - the process-wide topology registry.
#pragma once

#include <cstdint>

class CPUInfo;

void RegisterCPUTopology(CPUInfo &d);
uint32_t GetPackageCount();
uint32_t GetRegisteredProcessorCount();
uint32_t GetCoresPerPackage(const CPUInfo &d);
uint32_t GetThreadsPerCore(const CPUInfo &d);
uint32_t GetMaxLogicalCoresPerPackage(const CPUInfo &d);

namespace cpuinfo_internal {
void ResetTopology();
// Whether the cannot-access message was made for processor n; marks it made.
bool TestAndMarkReported(uint32_t n);
}
