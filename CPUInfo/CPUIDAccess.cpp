// CPUInfo/CPUIDAccess.cpp - CPUID and XGETBV, and the guard that emulates a
// faulting instruction once and refuses it afterwards.
#define CPUINFO_SOURCE_FILE "CPUIDAccess.cpp"
#include "CPUInfo/internal/CPUIDAccess.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "CPUInfo/internal/CPUIDReplay.h"
#include "CPUInfo/internal/Report.h"

namespace {

struct GuardedInstruction {
  uint8_t length;
  uint8_t opcode[3];
  uint8_t registerMask;  // bit 0 EAX, 1 EBX, 2 ECX, 3 EDX
};

constexpr GuardedInstruction kInstructions[6] = {
    {0, {0, 0, 0}, 0},
    {2, {0x0F, 0xA2, 0}, 0xF},     // CPUID
    {2, {0x0F, 0x31, 0}, 0x9},     // RDTSC
    {3, {0x0F, 0x01, 0xF9}, 0xD},  // RDTSCP
    {2, {0x0F, 0x32, 0}, 0x9},     // RDMSR
    {3, {0x0F, 0x01, 0xD0}, 0x9},  // XGETBV
};

std::atomic<int32_t> gStates[6];
std::mutex gSupportLock;
int64_t gCPUIDSupported = -1;  // -1: not yet known

template <int32_t Kind>
oslayer::faults::Action guardHandler(oslayer::faults::Context &context, void *) {
  return EmulateFaultingInstruction(context, Kind) ? oslayer::faults::Action::kContinueExecution
                                                   : oslayer::faults::Action::kContinueSearch;
}

constexpr oslayer::faults::Handler kHandlers[6] = {
    nullptr,
    guardHandler<kGuardCPUID>,
    guardHandler<kGuardRDTSC>,
    guardHandler<kGuardRDTSCP>,
    guardHandler<kGuardRDMSR>,
    guardHandler<kGuardXGETBV>,
};

// The CPUID instruction of a replayed machine: a recorded fault goes to the
// installed fault handlers as a real one would, at the instruction's bytes.
uint32_t replayedCPUID(uint32_t leaf, uint32_t subLeaf, uint32_t *ebx, uint32_t *ecx,
                       uint32_t *edx) {
  cpuinfo_internal::CPUIDAnswer answer = cpuinfo_internal::ReplayedCPUID(leaf, subLeaf);
  if (answer.fault) {
    static const uint8_t kCPUIDBytes[2] = {0x0F, 0xA2};
    oslayer::faults::Context context;
    context.code = oslayer::faults::kAccessViolation;
    context.ip = reinterpret_cast<uint64_t>(kCPUIDBytes);
    context.rax = leaf;
    context.rcx = subLeaf;
    if (oslayer::faults::dispatch(context) != oslayer::faults::Action::kContinueExecution)
      std::abort();  // an unguarded fault ends the process, as the real one would
    answer.eax = static_cast<uint32_t>(context.rax);
    answer.ebx = static_cast<uint32_t>(context.rbx);
    answer.ecx = static_cast<uint32_t>(context.rcx);
    answer.edx = static_cast<uint32_t>(context.rdx);
  }
  *ebx = answer.ebx;
  *ecx = answer.ecx;
  *edx = answer.edx;
  return answer.eax;
}

// Whether a flag bit of RFLAGS can be changed; the flags are restored.
// Runs below the red zone, which the pushes would otherwise overwrite.
__attribute__((noinline)) bool flagToggles(uint64_t bit) {
  uint64_t before = 0, after = 0;
  asm volatile(
      "sub $128, %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq %2, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq\n\t"
      "add $128, %%rsp"
      : "=&r"(before), "=&r"(after)
      : "r"(bit)
      : "cc", "memory");
  return ((before ^ after) & bit) != 0;
}

uint32_t computeCPUIDSupport() {
  if (cpuinfo_internal::CPUIDReplayActive()) {
    if (cpuinfo_internal::ReplayedNoCPUID()) return 0;
  } else {
    if (!flagToggles(0x40000)) return 0;   // AC: a 386
    if (!flagToggles(0x200000)) return 0;  // ID: no CPUID
  }
  uint32_t ebx = 0, ecx = 0, edx = 0;
  return SafeCPUID(0, 0, &ebx, &ecx, &edx);
}

}  // namespace

uint32_t CPUIDRaw(uint32_t leaf, uint32_t subLeaf, uint32_t *ebx, uint32_t *ecx, uint32_t *edx) {
  if (cpuinfo_internal::CPUIDReplayActive()) return replayedCPUID(leaf, subLeaf, ebx, ecx, edx);
  uint32_t a = leaf, b = 0, c = subLeaf, d = 0;
  asm volatile("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
  *ebx = b;
  *ecx = c;
  *edx = d;
  return a;
}

uint32_t SafeCPUID(uint32_t leaf, uint32_t subLeaf, uint32_t *ebx, uint32_t *ecx, uint32_t *edx) {
  InstructionGuardRegistration registration;
  if (!InstallInstructionGuard(kGuardCPUID, &registration)) return 0;
  // The scope around the instruction: it emulates a fault whether or not a
  // guard had to be installed, so a leaf that faults after earlier clean
  // ones is still caught.
  oslayer::faults::Handle scope = oslayer::faults::install(kHandlers[kGuardCPUID], nullptr);
  uint32_t eax = CPUIDRaw(leaf, subLeaf, ebx, ecx, edx);
  oslayer::faults::remove(scope);
  RemoveInstructionGuard(&registration);
  return eax;
}

bool InstallInstructionGuard(int32_t kind, InstructionGuardRegistration *registration) {
  registration->kind = kGuardNone;
  registration->handle = nullptr;
  if (kind < kGuardCPUID || kind > kGuardXGETBV) {
    CPUINFO_REPORT(kCPUReportFatal,
                   "Attempting to install NULL signal handler or handler for unsupported opcode.");
    return false;
  }
  int32_t state = gStates[kind].load();
  if (state != 0) return state >= 0;
  // The handler runs before every other one for the length of the call.
  registration->handle = oslayer::faults::install(kHandlers[kind], nullptr);
  if (registration->handle != nullptr) registration->kind = kind;
  return registration->kind == kind;
}

void RemoveInstructionGuard(InstructionGuardRegistration *registration) {
  if (registration->kind == kGuardNone) return;
  int32_t expected = 0;
  gStates[registration->kind].compare_exchange_strong(expected, 1);
  oslayer::faults::remove(registration->handle);
  registration->handle = nullptr;
}

bool EmulateFaultingInstruction(oslayer::faults::Context &context, int32_t kind) {
  if (kind < kGuardCPUID || kind > kGuardXGETBV) return false;
  if (context.flags != 0) return false;
  if (context.code != oslayer::faults::kAccessViolation &&
      context.code != oslayer::faults::kIllegalInstruction &&
      context.code != oslayer::faults::kPrivilegedInstruction)
    return false;
  GuardedInstruction const &instruction = kInstructions[kind];
  uint32_t values[4] = {0, 0, 0, 0};
  // A 486 answers leaf 1 with family 4, model 0, stepping 0.
  if (kind == kGuardCPUID && static_cast<uint32_t>(context.rax) == 1) values[0] = 0x400;
  if (std::memcmp(reinterpret_cast<const void *>(context.ip), instruction.opcode,
                  instruction.length) != 0)
    return false;
  // Once faulted, the kind stays refused: a state that ran clean before
  // turns negative rather than back to "not yet known".
  int32_t state = gStates[kind].load();
  while (!gStates[kind].compare_exchange_weak(state, state > 0 ? -1 : state - 1)) {
  }
  context.ip += instruction.length;
  if (instruction.registerMask & 1) context.rax = values[0];
  if (instruction.registerMask & 2) context.rbx = values[1];
  if (instruction.registerMask & 4) context.rcx = values[2];
  if (instruction.registerMask & 8) context.rdx = values[3];
  return true;
}

int32_t InstructionGuardState(int32_t kind) {
  return kind >= kGuardCPUID && kind <= kGuardXGETBV ? gStates[kind].load() : 0;
}

uint32_t IsCPUIDSupported() {
  std::lock_guard<std::mutex> guard(gSupportLock);
  if (gCPUIDSupported < 0) gCPUIDSupported = computeCPUIDSupport();
  return static_cast<uint32_t>(gCPUIDSupported);
}

uint32_t GetCPUIDFeatureWords(bool skipSupportCheck, uint32_t *ebx, uint32_t *ecx, uint32_t *edx) {
  *ebx = *ecx = *edx = 0;
  if (!skipSupportCheck && IsCPUIDSupported() == 0) return 0;
  return SafeCPUID(1, 0, ebx, ecx, edx);
}

uint8_t GetCurrentAPICID(bool skipSupportCheck) {
  uint32_t ebx = 0, ecx = 0, edx = 0;
  GetCPUIDFeatureWords(skipSupportCheck, &ebx, &ecx, &edx);
  return static_cast<uint8_t>(ebx >> 24);
}

uint64_t ReadXCR0(bool assumeEnabled) {
  if (!assumeEnabled) {
    uint32_t ebx = 0, ecx = 0, edx = 0;
    GetCPUIDFeatureWords(false, &ebx, &ecx, &edx);
    if ((ecx & (1u << 27)) == 0) return 0;
  }
  if (cpuinfo_internal::CPUIDReplayActive()) return cpuinfo_internal::ReplayedXCR0();
  uint32_t eax = 0, edx = 0;
  asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (uint64_t{edx} << 32) | eax;
}

namespace cpuinfo_internal {
void ResetInstructionGuards() {
  for (auto &state : gStates) state.store(0);
  std::lock_guard<std::mutex> guard(gSupportLock);
  gCPUIDSupported = -1;
}
}  // namespace cpuinfo_internal

#undef CPUINFO_SOURCE_FILE
