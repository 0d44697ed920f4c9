// Recorded CPUID answers (`cpuid -r` text) on arbitrary bytes: the parser,
// then a whole collection over what it accepted, so implausible answers are
// exercised through every collector.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CPUInfo/CPUInfo.h"
#include "CPUInfo/internal/CPUIDReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  cpuinfo_internal::CPUIDReplay machine;
  std::string error;
  if (!cpuinfo_internal::ParseCPUIDReplay(text, &machine, &error)) return 0;
  if (machine.processors.size() > 4) machine.processors.resize(4);
  cpuinfo_internal::InstallCPUIDReplay(&machine);
  if (MachineInfo *m = CreateMachineInfo()) {
    if (CPUInfo *first = m->GetCPUInfo(kFirstListedCPU))
      if (HypervisorInfo *h = first->GetHypervisorInfo()) h->Release();
    m->Release();
  }
  cpuinfo_internal::InstallCPUIDReplay(nullptr);
  return 0;
}
