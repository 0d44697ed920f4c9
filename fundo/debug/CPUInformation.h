// fundo/debug/CPUInformation.h - the core runtime's short view of the processors.
//
// Wraps the processor information component (CPUInfo/) and routes its
// reports into the debug stream: a report of severity 1-4 becomes a message
// of that debug level (4 ends the process), anything else level 0.
//
// Example:
//   CPUInfo *first = DefaultCPUInformation()->GetCPUInfo(kFirstListedCPU);
#pragma once

#include <cstdint>
#include <string>

#include "CPUInfo/CPUInfo.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class DebugStream;

class CPUInformation {
 public:
  virtual int32_t GetArchitecture() const = 0;
  virtual const std::string &GetArchitectureName() const = 0;
  virtual int32_t GetNumLogicalCPUs() const = 0;
  virtual int32_t GetNumCores() const = 0;
  virtual int32_t GetNumPackages() const = 0;
  virtual uint32_t GetActiveProcessorMask() const = 0;
  virtual CPUInfo *GetCPUInfo(int32_t id) = 0;
  virtual MachineInfo *GetMachineInfo() = 0;
  // Appends "CPUArch: <name>, NumLogicalCPUs: <n>".
  virtual void Describe(DebugStream &stream) const = 0;
  virtual ~CPUInformation() = default;
};

// The name of an architecture code ("X86"); "<unknown value>" outside the table.
const char *CPUArchitectureName(int32_t code);

// The process's one object, made on the first call (collecting every
// processor on the calling thread) and kept for the life of the process.
CPUInformation *DefaultCPUInformation();

FUNDO_API_END
