// CPUInfo/internal/Report.h - how the component's sources report.
//
// Each source file defines CPUINFO_SOURCE_FILE ("MachineInfo.cpp") before
// including this header and undefines it at its end (sources may be
// compiled together in one unit); reports carry that name as their file and
// "CPUInfo/<name>" as their source identifier.
#pragma once

#include <cstdint>

#include "CPUInfo/CPUInfo.h"

// Reports message when condition is false.
#define CPUINFO_CHECK(condition, severity, message)                                          \
  ReportCPUInfoError(static_cast<bool>(condition), CPUINFO_SOURCE_FILE, __LINE__, (severity), \
                     (message), "CPUInfo/" CPUINFO_SOURCE_FILE)
// Reports message unconditionally.
#define CPUINFO_REPORT(severity, message) CPUINFO_CHECK(false, severity, message)
// Reports message once per process: the flag is a member of cpuinfo_internal::OnceFlags.
#define CPUINFO_REPORT_ONCE(flag, severity, message)                             \
  do {                                                                           \
    bool &once_ = cpuinfo_internal::Once().flag;                                 \
    CPUINFO_CHECK(once_, severity, message);                                     \
    once_ = true;                                                                \
  } while (0)

namespace cpuinfo_internal {

// The messages made once per process.
struct OnceFlags {
  bool notSupported = false;
  bool collectionNoData = false;
  bool collectionFailed = false;
  bool unknownVendor = false;
  bool unknownHypervisor = false;
  bool repeatedAPICID = false;
};
OnceFlags &Once();

// Forgets everything the component learnt in this process (once-flags,
// guard states, the topology registry, reported processors, the CPUID
// support answer): a replayed machine starts from scratch.
void ResetProcessState();

}  // namespace cpuinfo_internal
