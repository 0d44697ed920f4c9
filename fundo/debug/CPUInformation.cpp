// fundo/debug/CPUInformation.cpp - the default CPU information and the report hooks
// that bring the component's messages into the debug stream.
#include "fundo/debug/CPUInformation.h"

#include "fundo/debug/DebugStream.h"
#include "oslayer/module.h"

namespace {

// Indexed by architecture code; CPUArchitectureName accepts only codes 0-10, one for each of the
// 11 entries.
constexpr const char *kArchitectureNames[] = {"InvalidCPU", "68K",   "PowerPC", "X86",
                                              "Sparc",      "PARisc", "MIPS",   "Alpha",
                                              "ARM",        "x64",   "PIC"};

// Severities 1-4 map to the same debug level, and anything else maps to level 0. For example, 4
// becomes kDebugFatal and 7 becomes kDebugLevel0.
_DebugOutputLevel levelOf(uint32_t severity) {
  return severity >= 1 && severity <= 4 ? static_cast<_DebugOutputLevel>(severity) : kDebugLevel0;
}

int32_t simpleHook(uint32_t severity, char const *line) {
  FUNDO_DEBUG_REPORT_PARTS(levelOf(severity), 0u, line);
  return 0;
}

void detailedHook(uint32_t severity, char const *file, int32_t line, char const *sourceId,
                  char const *message) {
  DebugReportAt(file, line, sourceId, levelOf(severity), 0u, message);
}

class DefCPUInfo : public CPUInformation {
 public:
  // The simple hook goes in first. If the probe module is loaded and exports the detailed setter,
  // the simple hook is cleared and the detailed hook is installed, so reports take one route only.
  DefCPUInfo() {
    SetCPUInfoErrorReportCallback(simpleHook);
    if (void *probe = oslayer::module::loaded("cpuprobe.dll")) {
      using Setter = void (*)(CPUInfoDetailedErrorReportCallback);
      auto setter = reinterpret_cast<Setter>(
          oslayer::module::symbol(probe, "SetCPUInfoDetailedErrorReportCallback"));
      if (setter != nullptr) {
        SetCPUInfoErrorReportCallback(nullptr);
        setter(detailedHook);
      }
      oslayer::module::unload(probe);
    }
    // When no machine information is returned, the defaults below stay in place.
    machine_ = CreateMachineInfo();
    if (machine_ == nullptr) return;
    logical_ = static_cast<int32_t>(machine_->GetNumLogicalProcessors());
    mask_ = machine_->GetActiveProcessorMask();
    packages_ = static_cast<int32_t>(machine_->GetNumPackages());
    // Cores are packages times the first listed CPU's cores per package. For example, 2 packages ×
    // 8 cores gives 16. Without a first CPU, the count stays 1.
    if (CPUInfo *first = machine_->GetCPUInfo(kFirstListedCPU))
      cores_ = packages_ * first->GetCoresPerPackage();
  }
  ~DefCPUInfo() override {
    if (machine_ != nullptr) machine_->Release();
  }

  int32_t GetArchitecture() const override { return architecture_; }
  const std::string &GetArchitectureName() const override { return name_; }
  int32_t GetNumLogicalCPUs() const override { return logical_; }
  int32_t GetNumCores() const override { return cores_; }
  int32_t GetNumPackages() const override { return packages_; }
  uint32_t GetActiveProcessorMask() const override { return mask_; }
  CPUInfo *GetCPUInfo(int32_t id) override {
    return machine_ != nullptr ? machine_->GetCPUInfo(id) : nullptr;
  }
  MachineInfo *GetMachineInfo() override { return machine_; }
  // The cast to uint32_t selects the "%u" overload.
  void Describe(DebugStream &stream) const override {
    stream.Append("CPUArch: ");
    stream.Append(name_.c_str());
    stream.Append(", NumLogicalCPUs: ");
    ToDebugStream(stream, static_cast<uint32_t>(logical_));
  }

 private:
  // The constructor never changes this value or the name, so both stay at code 3, "X86".
  int32_t architecture_ = 3;
  std::string name_ = CPUArchitectureName(3);
  int32_t logical_ = 1;
  int32_t cores_ = 1;
  int32_t packages_ = 1;
  uint32_t mask_ = 1;
  MachineInfo *machine_ = nullptr;
};

// Created on the first DefaultCPUInformation call and never deleted.
CPUInformation *gDefault = nullptr;

}  // namespace

const char *CPUArchitectureName(int32_t code) {
  return code >= 0 && code < 11 ? kArchitectureNames[code] : "<unknown value>";
}

CPUInformation *DefaultCPUInformation() {
  if (gDefault == nullptr) gDefault = new DefCPUInfo();
  return gDefault;
}
