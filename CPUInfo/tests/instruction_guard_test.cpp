// The instruction guard: a real faulting RDMSR, the emulation routine on a
// synthetic context, and CPUID faults of a replayed processor.
#include <gtest/gtest.h>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/Report.h"
#include "CPUInfo/tests/ReplaySupport.h"

namespace {

using cpuinfo_testing::CPUInfoTest;
using oslayer::faults::Context;

// Resetting process state before each test starts every guard kind at state 0, so faults or clean
// runs from an earlier test do not count here.
class InstructionGuard : public CPUInfoTest {
 protected:
  void SetUp() override {
    CPUInfoTest::SetUp();
    cpuinfo_internal::ResetProcessState();
  }
};

// Kept out of line so the faulting instruction sits in a function of its own. Both outputs start
// nonzero, so reading 0 afterwards shows that the emulation wrote EAX and EDX.
__attribute__((noinline)) void rdmsr(uint32_t *eax, uint32_t *edx) {
  uint32_t a = 0x1111, d = 0x2222;
  asm volatile("rdmsr" : "+a"(a), "+d"(d) : "c"(0x10u) : "memory");
  *eax = a;
  *edx = d;
}

// The guard emulates the fault as zeros and skips the instruction. The kind's state then goes
// negative, after which Install refuses that kind and resets the registration's kind to
// kGuardNone.
TEST_F(InstructionGuard, FaultingRDMSRIsEmulatedOnceThenRefused) {
  InstructionGuardRegistration registration;
  ASSERT_TRUE(InstallInstructionGuard(kGuardRDMSR, &registration));
  EXPECT_EQ(registration.kind, kGuardRDMSR);
  uint32_t eax = 1, edx = 1;
  rdmsr(&eax, &edx);  // a general-protection fault in user mode
  RemoveInstructionGuard(&registration);
  EXPECT_EQ(eax, 0u);
  EXPECT_EQ(edx, 0u);
  EXPECT_LT(InstructionGuardState(kGuardRDMSR), 0);
  InstructionGuardRegistration again;
  EXPECT_FALSE(InstallInstructionGuard(kGuardRDMSR, &again)) << "a kind that faulted is refused";
  EXPECT_EQ(again.kind, kGuardNone);
  EXPECT_EQ(InstructionGuardState(kGuardCPUID), 0) << "other kinds are untouched";
}

// EmulateFaultingInstruction acts only when all of these hold: the exception code is one of the
// three fault codes used here, the flags are 0 (continuable), and the bytes at ip are the guarded
// instruction. It then moves ip past the instruction, writes 0x400 to rax for leaf 1 and 0 for any
// other leaf, and clears rbx, rcx and rdx.
TEST_F(InstructionGuard, EmulationOfCPUIDOnASyntheticContext) {
  static const uint8_t cpuid[2] = {0x0F, 0xA2};
  static const uint8_t other[2] = {0x0F, 0x31};
  struct Case {
    const char *what;
    uint32_t code;
    uint32_t flags;
    const uint8_t *bytes;
    uint64_t rax;
    bool emulated;
    uint64_t eax;
  } const cases[] = {
      {"leaf 1 reads as a 486", oslayer::faults::kIllegalInstruction, 0, cpuid, 1, true, 0x400},
      {"leaf 0 reads as no leaves", oslayer::faults::kAccessViolation, 0, cpuid, 0, true, 0},
      {"privileged instruction", oslayer::faults::kPrivilegedInstruction, 0, cpuid, 7, true, 0},
      {"other bytes", oslayer::faults::kIllegalInstruction, 0, other, 1, false, 1},
      {"not continuable", oslayer::faults::kIllegalInstruction, 1, cpuid, 1, false, 1},
      {"another exception", 0xC0000094u, 0, cpuid, 1, false, 1},
  };
  // Each emulated fault counts against the kind, so the state ends at minus the number emulated,
  // here -3.
  int emulations = 0;
  for (auto const &c : cases) {
    Context context;
    context.code = c.code;
    context.flags = c.flags;
    context.ip = reinterpret_cast<uint64_t>(c.bytes);
    context.rax = c.rax;
    context.rbx = context.rcx = context.rdx = 0x55;
    bool emulated = EmulateFaultingInstruction(context, kGuardCPUID);
    EXPECT_EQ(emulated, c.emulated) << c.what;
    EXPECT_EQ(context.rax, c.eax) << c.what;
    // A refused case leaves the context as it was: ip still points at the instruction and rax
    // keeps its input.
    if (!c.emulated) {
      EXPECT_EQ(context.ip, reinterpret_cast<uint64_t>(c.bytes)) << c.what;
      continue;
    }
    ++emulations;
    EXPECT_EQ(context.ip, reinterpret_cast<uint64_t>(c.bytes) + 2) << c.what;
    EXPECT_EQ(context.rbx, 0u) << c.what;
    EXPECT_EQ(context.rcx, 0u) << c.what;
    EXPECT_EQ(context.rdx, 0u) << c.what;
  }
  EXPECT_EQ(InstructionGuardState(kGuardCPUID), -emulations);
}

// This instruction is three bytes long, so ip moves by 3. Only EAX, ECX and EDX are zeroed.
TEST_F(InstructionGuard, RDTSCPEmulationWritesItsThreeRegisters) {
  static const uint8_t rdtscp[3] = {0x0F, 0x01, 0xF9};
  Context context;
  context.code = oslayer::faults::kIllegalInstruction;
  context.ip = reinterpret_cast<uint64_t>(rdtscp);
  context.rax = context.rbx = context.rcx = context.rdx = 9;
  ASSERT_TRUE(EmulateFaultingInstruction(context, kGuardRDTSCP));
  EXPECT_EQ(context.ip, reinterpret_cast<uint64_t>(rdtscp) + 3);
  EXPECT_EQ(context.rax, 0u);
  EXPECT_EQ(context.rbx, 9u) << "EBX is not written";
  EXPECT_EQ(context.rcx, 0u);
  EXPECT_EQ(context.rdx, 0u);
}

// Kinds 0 and 6 are both unsupported. Each attempt fails and reports once, giving two reports, the
// first at fatal severity.
TEST_F(InstructionGuard, UnsupportedKindReportsAndRefuses) {
  InstructionGuardRegistration registration;
  EXPECT_FALSE(InstallInstructionGuard(6, &registration));
  EXPECT_FALSE(InstallInstructionGuard(0, &registration));
  EXPECT_EQ(registration.kind, kGuardNone);
  EXPECT_EQ(countReports("Attempting to install NULL signal handler or handler for unsupported opcode."), 2);
  EXPECT_TRUE(reported(kCPUReportFatal, "unsupported opcode"));
}

// A clean SafeCPUID makes the kind's state positive. Installing a guard for such a kind then
// succeeds without registering a handler.
TEST_F(InstructionGuard, RealCPUIDRunsCleanAndThenWithoutAGuard) {
  uint32_t ebx = 0, ecx = 0, edx = 0;
  EXPECT_GT(SafeCPUID(0, 0, &ebx, &ecx, &edx), 0u);
  EXPECT_GT(InstructionGuardState(kGuardCPUID), 0);
  InstructionGuardRegistration registration;
  EXPECT_TRUE(InstallInstructionGuard(kGuardCPUID, &registration));
  EXPECT_EQ(registration.handle, nullptr) << "a kind that ran clean needs no guard";
  EXPECT_NE(IsCPUIDSupported(), 0u);
}

// The recording's leaf 1 faults and is emulated, so it answers 0x400 with zeroed EBX, ECX and EDX.
// The kind's state then goes negative, and from then on SafeCPUID returns 0 at once and leaves its
// outputs unwritten.
TEST_F(InstructionGuard, ReplayedLeafOneFaultReadsAsA486AndLaterCallsReturnZero) {
  replay("intel-leaf1-fault.txt");
  uint32_t ebx = 7, ecx = 7, edx = 7;
  EXPECT_EQ(SafeCPUID(0, 0, &ebx, &ecx, &edx), 1u) << "leaf 0 runs clean first";
  EXPECT_EQ(SafeCPUID(1, 0, &ebx, &ecx, &edx), 0x400u);
  EXPECT_EQ(ebx, 0u);
  EXPECT_EQ(ecx, 0u);
  EXPECT_EQ(edx, 0u);
  EXPECT_LT(InstructionGuardState(kGuardCPUID), 0);
  ebx = ecx = edx = 7;
  EXPECT_EQ(SafeCPUID(0, 0, &ebx, &ecx, &edx), 0u) << "refused at once";
  EXPECT_EQ(ebx, 7u) << "outputs untouched";
}

// With noCPUID set, the answer is 0 before anything runs. Executing the faulting leaf 0 would have
// pushed the guard state below 0, so a state of 0 shows that no CPUID was run.
TEST_F(InstructionGuard, NoCPUIDMeansNoCPUIDIsExecuted) {
  cpuinfo_internal::CPUIDReplay machine;
  machine.noCPUID = true;
  machine.processors.resize(1);
  machine.processors[0].leaves[{0, 0}].fault = true;  // executing it would show
  replay(machine);
  EXPECT_EQ(IsCPUIDSupported(), 0u);
  uint32_t ebx = 1, ecx = 1, edx = 1;
  EXPECT_EQ(GetCPUIDFeatureWords(false, &ebx, &ecx, &edx), 0u);
  EXPECT_EQ(ebx + ecx + edx, 0u);
  EXPECT_EQ(InstructionGuardState(kGuardCPUID), 0);
}

// ReadXCR0(false) returns 0 unless leaf 1 reports OSXSAVE in ECX bit 27. ReadXCR0(true) reads the
// recorded value either way.
TEST_F(InstructionGuard, XCR0IsReadOnlyWhenTheSystemUsesXSAVE) {
  cpuinfo_internal::CPUIDReplay machine;
  machine.processors.resize(1);
  machine.processors[0].leaves[{0, 0}] = {1, 0, 0, 0, false};
  machine.processors[0].leaves[{1, 0}] = {0x306A9, 0, 0, 0, false};  // OSXSAVE clear
  machine.processors[0].hasXCR0 = true;
  machine.processors[0].xcr0 = 0x7;
  replay(machine);
  EXPECT_EQ(ReadXCR0(false), 0u);
  EXPECT_EQ(ReadXCR0(true), 0x7u);
  // The machine is replayed again after the edit so that the new leaf 1 answer takes effect.
  machine.processors[0].leaves[{1, 0}].ecx = 1u << 27;
  replay(machine);
  EXPECT_EQ(ReadXCR0(false), 0x7u);
}

}  // namespace
