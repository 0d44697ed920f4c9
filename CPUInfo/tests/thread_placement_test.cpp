// Pinning the calling thread, on this machine, on a replayed one, and in a
// process restricted to processor 0.
#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CPUInfo/internal/ThreadPlacement.h"
#include "CPUInfo/tests/ReplaySupport.h"
#include "oslayer/affinity.h"
#include "oslayer/osinfo.h"
#include "testing/support/TestSupport.h"

namespace {

using cpuinfo_testing::CPUInfoTest;

// Clearing the OS info overrides and the affinity replay lets later tests see the real machine.
class Placement : public CPUInfoTest {
 protected:
  void TearDown() override {
    oslayer::osinfo::resetOverrides();
    oslayer::affinity::setReplay(nullptr);
    CPUInfoTest::TearDown();
  }
};

// Reads the calling thread's affinity (pid 0) and packs the first 64 processors into one word. If
// the call fails, the set stays zeroed and the result is 0.
uint64_t kernelMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t{1} << i;
  return m;
}

// Pins to the last processor and skips when the process may not run there. Inside the scope the
// thread runs only on that processor at priority 15. Leaving the scope restores the old mask and
// priority 0.
TEST_F(Placement, PinsTheThreadAndRestoresIt) {
  uint32_t n = GetNumProcessors(nullptr);
  uint64_t before = kernelMask();
  if ((before & (uint64_t{1} << (n - 1))) == 0) GTEST_SKIP() << "the last processor is not ours";
  {
    PutThreadOnCPU placement(static_cast<int32_t>(n - 1), true);
    ASSERT_TRUE(placement.Succeeded());
    EXPECT_EQ(placement.Error(), 0);
    EXPECT_EQ(sched_getcpu(), static_cast<int>(n - 1));
    EXPECT_EQ(kernelMask(), uint64_t{1} << (n - 1));
    EXPECT_EQ(oslayer::affinity::threadPriority(), 15) << "time-critical, recorded";
  }
  EXPECT_EQ(kernelMask(), before);
  EXPECT_EQ(oslayer::affinity::threadPriority(), 0);
}

// kCurrentCPU leaves the affinity unchanged and only raises the priority, which is lowered again
// at the end of the scope.
TEST_F(Placement, CurrentProcessorIsNotMovedButMayBeRaised) {
  uint64_t before = kernelMask();
  {
    PutThreadOnCPU placement(kCurrentCPU, true);
    EXPECT_TRUE(placement.Succeeded());
    EXPECT_EQ(kernelMask(), before);
    EXPECT_EQ(oslayer::affinity::threadPriority(), 15);
  }
  EXPECT_EQ(oslayer::affinity::threadPriority(), 0);
  EXPECT_EQ(kernelMask(), before);
}

// Processor numbers index the set bits of the active mask. With 0xB the set bits are 0, 1 and 3,
// so processor 2 is bit 3 (mask 0x8). Processor 3 is past all three set bits and gives
// kBeyondSystem.
TEST_F(Placement, ProcessorNumbersCountBitsOfTheActiveMask) {
  ASSERT_TRUE(oslayer::osinfo::override("processors=3;activemask=0xB"));
  uint8_t bit = 0;
  int32_t error = -1;
  EXPECT_EQ(GetProcessorMask(2, &bit, &error), 0x8u);
  EXPECT_EQ(bit, 3);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(GetProcessorMask(3, &bit, &error), 0u);
  EXPECT_EQ(error, PutThreadOnCPU::kBeyondSystem);
  uint64_t before = kernelMask();
  PutThreadOnCPU beyond(3, false);
  EXPECT_FALSE(beyond.Succeeded());
  EXPECT_EQ(beyond.Error(), PutThreadOnCPU::kBeyondSystem);
  EXPECT_EQ(kernelMask(), before) << "the affinity is not touched";
}

// The replayed process mask 0x7 excludes processor 3, which gives kNotInProcess. Processor 2 is in
// the mask but refused with EPERM, which gives kRefused. Processor 1 succeeds, and leaving its
// scope returns the replayed current processor to 0.
TEST_F(Placement, ReplayedRefusalsAndAFailingProcessMask) {
  ASSERT_TRUE(oslayer::osinfo::override("processors=4;activemask=0xF"));
  oslayer::affinity::Replay machine;
  machine.processMask = 0x7;
  machine.refuseMask = 0x4;
  machine.refuseError = EPERM;
  oslayer::affinity::setReplay(&machine);
  EXPECT_EQ(PutThreadOnCPU(3, false).Error(), PutThreadOnCPU::kNotInProcess);
  EXPECT_EQ(PutThreadOnCPU(2, false).Error(), PutThreadOnCPU::kRefused);
  {
    PutThreadOnCPU ok(1, false);
    EXPECT_TRUE(ok.Succeeded());
    EXPECT_EQ(oslayer::affinity::currentProcessor(), 1);
  }
  EXPECT_EQ(oslayer::affinity::currentProcessor(), 0);
  uint32_t mask = 0;
  EXPECT_EQ(GetNumProcessorsInProcessAffinity(&mask), 3u);
  EXPECT_EQ(mask, 0x7u);
  // When reading the process mask fails, the count falls back to one processor with mask 1. A
  // failed-check report carries the error code, 1 for EPERM.
  machine.processMaskError = EPERM;
  oslayer::affinity::setReplay(&machine);
  EXPECT_EQ(GetNumProcessorsInProcessAffinity(&mask), 1u);
  EXPECT_EQ(mask, 1u);
  EXPECT_TRUE(reported(kCPUReportCheckFailed,
                       "Failed to retrieve processor affinity mask for this process. OS err code 1 [0x00000001]"));
}

// Runs only as the child of RestrictedToProcessorZero.
TEST_F(Placement, ChildRestrictedToProcessorZero) {
  // Only the parent test sets this variable, so an ordinary run skips this test.
  if (std::getenv("CPUINFO_TEST_RESTRICTED") == nullptr) GTEST_SKIP() << "runs under taskset only";
  ASSERT_EQ(kernelMask(), 1u);
  {
    PutThreadOnCPU other(1, false);
    EXPECT_FALSE(other.Succeeded());
    EXPECT_EQ(other.Error(), PutThreadOnCPU::kNotInProcess);
    EXPECT_EQ(sched_getcpu(), 0);
  }
  CPUInfo d;
  // Collecting the same inaccessible processor a second time adds no report: the message count
  // stays 1.
  EXPECT_EQ(d.Collect(1), kCollectNoAccess);
  EXPECT_EQ(d.Collect(1), kCollectNoAccess);
  EXPECT_EQ(countReports("Unable to gather CPU information on CPU 1. The current process cannot access the requested processor."), 1);
  // A machine created in the restricted process sees only processor 0.
  MachineInfo *machine = CreateMachineInfo();
  EXPECT_EQ(machine->GetNumCPUInfos(), 1u);
  EXPECT_EQ(machine->GetNumProcessorsAvailableToProcess(), 1u);
  EXPECT_EQ(machine->GetProcessProcessorMask(), 1u);
  EXPECT_EQ(kernelMask(), 1u) << "placement left the thread where it may run";
  machine->Release();
}

// Reruns this binary under taskset -c 0 with only the child test selected. The child gets a copy
// of this environment plus the restriction variable. The parent passes only if the child exits
// with 0 and its output shows one passed test.
TEST_F(Placement, RestrictedToProcessorZero) {
  if (GetNumProcessors(nullptr) < 2) GTEST_SKIP() << "needs two processors";
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.emplace_back("CPUINFO_TEST_RESTRICTED=1");
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto result = suite_testing::runProgram(
      "/usr/bin/taskset",
      {"taskset", "-c", "0", self, "--gtest_filter=Placement.ChildRestrictedToProcessorZero"}, &env);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

}  // namespace
