// CPUInfo/internal/CPUIDAccess.h - CPUID and XGETBV under the instruction guard.
//
// A guarded instruction that faults is emulated once, as a 486-class
// processor would answer, and refused from then on. The guard is a fault
// handler of oslayer/faults, installed for the one guarded call.
#pragma once

#include <cstdint>

#include "oslayer/faults.h"

// Guarded instruction kinds.
constexpr int32_t kGuardNone = 0;
constexpr int32_t kGuardCPUID = 1;
constexpr int32_t kGuardRDTSC = 2;
constexpr int32_t kGuardRDTSCP = 3;
constexpr int32_t kGuardRDMSR = 4;
constexpr int32_t kGuardXGETBV = 5;

struct InstructionGuardRegistration {
  int32_t kind = kGuardNone;
  oslayer::faults::Handle handle = nullptr;
};

// CPUID with EAX = leaf, ECX = subLeaf, unguarded (or replayed). Only SafeCPUID calls it.
uint32_t CPUIDRaw(uint32_t leaf, uint32_t subLeaf, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
// CPUID under the guard; 0 with the outputs untouched when the guard refuses.
uint32_t SafeCPUID(uint32_t leaf, uint32_t subLeaf, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
bool InstallInstructionGuard(int32_t kind, InstructionGuardRegistration *registration);
void RemoveInstructionGuard(InstructionGuardRegistration *registration);
// Whether the fault in context is the instruction of kind, now emulated.
bool EmulateFaultingInstruction(oslayer::faults::Context &context, int32_t kind);
// The per-kind state: 0 unknown, positive ran clean, negative faulted.
int32_t InstructionGuardState(int32_t kind);
uint32_t IsCPUIDSupported();
uint32_t GetCPUIDFeatureWords(bool skipSupportCheck, uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
uint8_t GetCurrentAPICID(bool skipSupportCheck);
uint64_t ReadXCR0(bool assumeEnabled);

namespace cpuinfo_internal {
void ResetInstructionGuards();
}
