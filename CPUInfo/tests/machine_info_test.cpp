// The machine's list of descriptions, its counts and its reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "CPUInfo/internal/CPUIDAccess.h"
#include "CPUInfo/internal/Report.h"
#include "CPUInfo/internal/Topology.h"
#include "CPUInfo/tests/ReplaySupport.h"
#include "oslayer/affinity.h"

namespace {

namespace F = CPUFeature;
using cpuinfo_testing::CPUInfoTest;

// Holds at most one MachineInfo: create releases the previous one before making another, and
// TearDown releases the last one, so no test leaks a machine.
class Machine : public CPUInfoTest {
 protected:
  void TearDown() override {
    if (machine_) machine_->Release();
    CPUInfoTest::TearDown();
  }
  MachineInfo *create() {
    if (machine_) machine_->Release();
    machine_ = CreateMachineInfo();
    return machine_;
  }
  MachineInfo *machine_ = nullptr;
};

// n packages of c cores, one thread each, in the Intel leaf-1/leaf-4 form.
cpuinfo_internal::CPUIDReplay packagesOfCores(uint32_t packages, uint32_t cores) {
  cpuinfo_internal::CPUIDReplay machine;
  for (uint32_t p = 0; p < packages; ++p)
    for (uint32_t c = 0; c < cores; ++c) {
      // APIC IDs are numbered package by package. With two cores, processor 3 is package 1, core
      // 1, and reads APIC ID 3.
      uint32_t apic = p * cores + c;
      auto &leaves = machine.processors.emplace_back().leaves;
      leaves[{0, 0}] = {4, 0x756e6547, 0x6c65746e, 0x49656e69, false};
      // Leaf 1 EBX carries the APIC ID in bits 31-24 and the logical count in bits 23-16. The
      // count is set to the number of cores, which gives one thread per core.
      leaves[{1, 0}] = {0x6F6, (apic << 24) | (cores << 16), 0, 0x178BFBFF, false};
      // Leaf 4 EAX bits 31-26 hold cores minus one. This agrees with leaf 1's logical count, so
      // there is no room left for extra threads.
      leaves[{4, 0}] = {((cores - 1) << 26) | 0x121, 0x01C0003F, 0x3F, 0, false};
    }
  return machine;
}

// With two cores per package, one APIC ID bit selects the core. GetPackageID keeps the remaining
// bits unshifted, so processors 2 and 3 report package 2, not 1.
TEST_F(Machine, TwoPackagesOfTwoCoresWithoutHyperThreading) {
  replay(packagesOfCores(2, 2));
  MachineInfo *m = create();
  ASSERT_EQ(m->GetNumCPUInfos(), 4u);
  EXPECT_EQ(m->GetNumPackages(), 2u);
  for (uint32_t i = 0; i < 4; ++i) {
    CPUInfo *d = m->GetCPUInfoByIndex(i);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->GetFeatureFlags().Has(F::kMC)) << i;
    EXPECT_FALSE(d->GetFeatureFlags().Has(F::kHT)) << i;
    EXPECT_EQ(d->GetProcessorIndex(), i);
    EXPECT_EQ(d->GetPackageID(), (i / 2) * 2) << i << ": the package bits, not shifted";
  }
  EXPECT_TRUE(m->AllProcessorsAlike());
  // GetCPUInfo looks up by APIC ID, while GetCPUInfoByIndex and FindCPUInfoByProcessorIndex look
  // up by list position. Index 4 is one past the four processors.
  EXPECT_EQ(m->GetCPUInfo(3)->GetPackageID(), 2) << "by APIC identifier";
  EXPECT_EQ(m->FindCPUInfoByProcessorIndex(3)->GetAPICID(), 3);
  EXPECT_EQ(m->FindCPUInfoByProcessorIndex(4), nullptr);
}

TEST_F(Machine, PackagesOnTheLeafBPathWhereTheRegistryAnswersThreads) {
  // The stored threads-per-core byte is 0 there; the count uses the answers.
  replay("intel-leafb-topology.txt");
  MachineInfo *m = create();
  ASSERT_EQ(m->GetNumCPUInfos(), 2u);
  // The stored field stays 0 while the getter answers 2 from the topology registry.
  EXPECT_EQ(m->GetCPUInfo(kFirstListedCPU)->m_threadsPerCore, 0);
  EXPECT_EQ(m->GetCPUInfo(kFirstListedCPU)->GetThreadsPerCore(), 2);
  EXPECT_EQ(m->GetNumPackages(), 1u);
  EXPECT_TRUE(m->GetCPUInfo(0x13)->GetFeatureFlags().Has(F::kHT));
}

// APIC IDs 256 and -7 are outside the range GetCPUInfo accepts, but kCurrentCPU is allowed. An
// index past the list returns nullptr and raises an error report. CollectAdditionalCPUs returns
// the unchanged count when nothing is left to collect.
TEST_F(Machine, SingleProcessorAndIdentifiersOutOfRange) {
  replay("intel-pentium-no-cx8.txt");
  MachineInfo *m = create();
  EXPECT_EQ(m->GetNumCPUInfos(), 1u);
  EXPECT_TRUE(m->AllProcessorsAlike());
  EXPECT_EQ(m->GetNumPackages(), 1u);
  EXPECT_EQ(m->GetCPUInfo(256), nullptr);
  EXPECT_EQ(m->GetCPUInfo(-7), nullptr);
  EXPECT_NE(m->GetCPUInfo(kCurrentCPU), nullptr);
  EXPECT_EQ(m->GetCPUInfoByIndex(1), nullptr);
  EXPECT_TRUE(reported(kCPUReportError, "Requested CPU description for out-of-range index."));
  EXPECT_EQ(m->CollectAdditionalCPUs(3), 1u);
  EXPECT_FALSE(m->GetReservedFlag());
}

// Every processor in the process mask refuses placement with EINVAL, so nothing is collected. The
// test expects the failed size check and the default-description report, while the count stays 0.
TEST_F(Machine, ProcessorsThatAllRefusePlacementLeaveAnEmptyList) {
  replay(packagesOfCores(1, 2));
  oslayer::affinity::Replay refused;
  refused.processMask = 0x3;
  refused.refuseMask = 0x3;
  refused.refuseError = EINVAL;
  oslayer::affinity::setReplay(&refused);
  MachineInfo *m = create();
  EXPECT_EQ(m->GetNumCPUInfos(), 0u);
  EXPECT_EQ(m->GetCPUInfo(kFirstListedCPU), nullptr);
  EXPECT_TRUE(reported(kCPUReportCheckFailed, "m_cpuInfos.size() > 0"));
  EXPECT_TRUE(reported(kCPUReportInfo, "CPU data collection failed. Inserting default processor description."));
  // Collection makes several passes over the processors, yet the refusal for processor 1 is
  // reported only once.
  EXPECT_EQ(countReports("Unable to gather CPU information on CPU 1. The current process cannot access the requested processor."), 1)
      << "once per processor, whatever the passes";
}

// Without CPUID the single description is named "486-class CPU". A second CreateMachineInfo does
// not repeat the process-wide once-only report.
TEST_F(Machine, OnceMessagesAreNotRepeatedByASecondMachine) {
  replay("no-cpuid.txt");
  MachineInfo *m = create();
  EXPECT_EQ(m->GetNumCPUInfos(), 1u);
  EXPECT_STREQ(m->GetCPUInfo(kFirstListedCPU)->GetName(), "486-class CPU");
  create();
  EXPECT_EQ(countReports("CPU data collection is not supported. Inserting default processor description."), 1);
}

// In the hyper-threaded recording, the level-2 unified cache lists both threads as sharers. A
// sharer index past the list returns 0xFFFF, and a cache index equal to the cache count returns
// nullptr.
TEST_F(Machine, HyperThreadsOfOnePackageShareCaches) {
  replay("intel-p4-ht.txt");
  MachineInfo *m = create();
  ASSERT_EQ(m->GetNumCPUInfos(), 2u);
  CPUInfo *first = m->GetCPUInfoByIndex(0);
  CPUInfo *second = m->GetCPUInfoByIndex(1);
  EXPECT_TRUE(first->GetFeatureFlags().Has(F::kHT));
  EXPECT_EQ(second->GetThreadID(), 1);
  CPUCacheData const *l2 = first->GetDataCache(2);
  ASSERT_NE(l2, nullptr) << "only a unified cache at level 2";
  EXPECT_EQ(l2->GetType(), CPUCacheData::kTypeUnified);
  ASSERT_EQ(l2->GetNumSharingIDs(), 2u);
  EXPECT_EQ(l2->GetSharingID(0), 0);
  EXPECT_EQ(l2->GetSharingID(1), 1);
  EXPECT_EQ(l2->GetSharingID(2), 0xFFFF);
  EXPECT_EQ(first->GetCache(first->m_caches.size()), nullptr);
}

// Leaf 1's initial APIC ID (EBX bits 31-24) of processor n becomes id.
void answerAPICID(cpuinfo_internal::CPUIDReplay &machine, size_t n, uint32_t id) {
  // at() throws if processor n or its leaf 1 is missing, so the helper suits only recordings that
  // contain leaf 1.
  auto &ebx = machine.processors.at(n).leaves.at({1, 0}).ebx;
  // Only bits 31-24 are replaced; the low 24 bits, including the logical count, are kept.
  ebx = (ebx & 0x00FFFFFFu) | (id << 24);
}

// The warning expected once per machine whenever two processors answer the same APIC ID.
constexpr char kRepeatNote[] = "Several logical processors report the same APIC ID.";

// A processor the probe was pinned to is listed whatever APIC ID it reads:
// under bhyve the ID follows the host processor, so two virtual processors
// may answer the same one (the recordings are of such a guest).
TEST_F(Machine, EveryPinnedProcessorIsListedWhateverItsAPICID) {
  // notes is the number of repeat warnings expected: 0 for the recordings as made, and 1 however
  // many processors share an ID.
  struct Case {
    const char *name;
    const char *fixture;
    std::vector<std::pair<size_t, uint32_t>> answers;  // processor, APIC ID
    int notes;
  } const cases[] = {
      {"as recorded, nothing pinned", "amd-turin-bhyve-quiet.txt", {}, 0},
      {"as recorded beside a pinned busy loop", "amd-turin-bhyve-busy.txt", {}, 0},
      {"processor 3 answers the ID of processor 1", "amd-turin-bhyve-quiet.txt", {{3, 0x7a}}, 1},
      {"processors 1 and 0 answer the ID of processor 6", "amd-turin-bhyve-busy.txt",
       {{1, 0xdc}, {0, 0xdc}}, 1},
      {"every processor answers one ID", "amd-turin-bhyve-live.txt",
       {{0, 0x30}, {1, 0x30}, {2, 0x30}, {4, 0x30}, {5, 0x30}, {6, 0x30}, {7, 0x30}}, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the reports for each case makes the counts below refer to that case's machine
    // alone.
    reports().clear();
    auto machine = cpuinfo_testing::loadFixture(c.fixture);
    for (auto const &[n, id] : c.answers) answerAPICID(machine, n, id);
    replay(machine);
    MachineInfo *m = create();
    ASSERT_EQ(m->GetNumCPUInfos(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
      CPUInfo *d = m->GetCPUInfoByIndex(i);
      EXPECT_EQ(d->GetProcessorIndex(), i);
      // The OS processor number matching the index shows that each description came from a probe
      // pinned to that processor, not from a match on APIC ID.
      EXPECT_EQ(d->m_osProcessorNumber, i) << "each probe is the processor it was pinned to";
      // The expected ID is read from the edited machine, so it includes any answerAPICID changes.
      uint32_t answered = machine.processors[i].leaves.at({1, 0}).ebx >> 24;
      EXPECT_EQ(d->GetAPICID(), answered) << i;
    }
    EXPECT_EQ(countReports(kRepeatNote), c.notes);
    EXPECT_EQ(reported(kCPUReportWarning, kRepeatNote), c.notes > 0);
    EXPECT_FALSE(reported(kCPUReportInfo, "Discovered more actual CPUs"));
  }
}

// Processor 5 is given processor 2's ID 0x68. A lookup by that ID returns processor 2, the earlier
// one in list order, while processor 5 still reports 0x68.
TEST_F(Machine, APICIDLookupsAnswerTheFirstOfProcessorsThatShareTheID) {
  auto machine = cpuinfo_testing::loadFixture("amd-turin-bhyve-quiet.txt");
  answerAPICID(machine, 5, 0x68);  // processor 2's
  replay(machine);
  MachineInfo *m = create();
  ASSERT_EQ(m->GetNumCPUInfos(), 8u);
  EXPECT_EQ(m->GetCPUInfo(0x68)->GetProcessorIndex(), 2u);
  EXPECT_EQ(m->GetCPUInfoByIndex(5)->GetAPICID(), 0x68);
  EXPECT_EQ(m->CollectAdditionalCPUs(3), 8u) << "nothing left to collect";
}

// Passes over the processors come back for the ones still missing; a
// processor already described from a pinned probe is not listed again, even
// when another processor answers its APIC ID.
TEST_F(Machine, ProcessorsOutsideTheProcessMaskAddNoRepeats) {
  auto machine = cpuinfo_testing::loadFixture("amd-turin-bhyve-quiet.txt");
  machine.processMask = 0x25;          // processors 0, 2 and 5
  answerAPICID(machine, 5, 0x18);      // processor 0's
  replay(machine);
  MachineInfo *m = create();
  // Only the three processors in the mask are listed. Processor 5 repeats processor 0's ID, which
  // raises one warning but adds no entry.
  ASSERT_EQ(m->GetNumCPUInfos(), 3u);
  EXPECT_EQ(m->GetCPUInfoByIndex(0)->m_osProcessorNumber, 0);
  EXPECT_EQ(m->GetCPUInfoByIndex(1)->m_osProcessorNumber, 2);
  EXPECT_EQ(m->GetCPUInfoByIndex(2)->m_osProcessorNumber, 5);
  EXPECT_EQ(countReports(kRepeatNote), 1);
  EXPECT_EQ(countReports("Unable to gather CPU information on CPU 1."), 1);
}

// RegisterCPUTopology keys processors by processor number. b is first registered without MT in an
// already known package, so threads per core stays 1; once MT is set, b counts as a second thread
// of a's core. c, registered under b's number, has its package overwritten from 7 to the
// registered 0.
TEST_F(Machine, TopologyRegistry) {
  CPUInfo a, b, c;
  a.m_processorNumber = 0;
  b.m_processorNumber = 1;
  b.m_threadID = 1;  // same package and core, without MT
  RegisterCPUTopology(a);
  RegisterCPUTopology(b);
  EXPECT_EQ(GetThreadsPerCore(a), 1u) << "a processor without MT in a known package is not registered";
  b.m_featureFlags |= F::kMT;
  RegisterCPUTopology(b);
  EXPECT_EQ(GetThreadsPerCore(a), 2u);
  EXPECT_EQ(GetMaxLogicalCoresPerPackage(a), 2u);
  c.m_processorNumber = 1;
  c.m_packageID = 7;
  RegisterCPUTopology(c);
  EXPECT_EQ(c.m_packageID, 0) << "a known processor takes its registered package";
  EXPECT_EQ(GetPackageCount(), 1u);
  c.m_packageID = 9;
  EXPECT_EQ(GetCoresPerPackage(c), 1u) << "an unknown package answers 1";
}

// An empty registry counts one package and reports an error rather than answering 0.
TEST_F(Machine, EmptyRegistryCountsOnePackage) {
  cpuinfo_internal::ResetProcessState();
  EXPECT_EQ(GetPackageCount(), 1u);
  EXPECT_TRUE(reported(kCPUReportError, "No CPU information has been collected! Package count is invalid. Defaulting to 1."));
}

// With a true condition nothing is reported and the result is 0. With a false condition the line
// is formatted as "file(line): message", a null message is written as <NULL>, and long text is cut
// to fit a 1024-byte buffer, leaving 1023 characters.
TEST_F(Machine, ReportFunction) {
  EXPECT_EQ(ReportCPUInfoError(true, "f.cpp", 1, 2, "never", "id"), 0);
  EXPECT_TRUE(reports().empty());
  ReportCPUInfoError(false, "f.cpp", 12, 3, nullptr, "id");
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].line, "f.cpp(12): <NULL>");
  EXPECT_EQ(reports()[0].severity, 3u);
  std::string longText(3000, 'x');
  ReportCPUInfoError(false, "f.cpp", 1, 0, longText.c_str(), "id");
  EXPECT_EQ(reports()[1].line.size(), 1023u) << "truncated into 1024 bytes";
  // With no callback set, the result is still the formatted length, 13 for "f.cpp(7): abc".
  SetCPUInfoErrorReportCallback(nullptr);
  EXPECT_EQ(ReportCPUInfoError(false, "f.cpp", 7, 0, "abc", "id"), static_cast<int32_t>(strlen("f.cpp(7): abc")));
}

// Holds the last detailed report. The hook copies each part into std::string so the test can read
// it after the call.
struct Detailed {
  uint32_t severity;
  std::string file, sourceId, message;
  int32_t line;
};
Detailed gDetailed;

// Kind 9 is unsupported, so installing it makes a fatal report. The detailed hook receives the
// file's base name and its source id separately, and the simple hook still receives one report.
TEST_F(Machine, DetailedHookSeesThePartsOfAReport) {
  SetCPUInfoDetailedErrorReportCallback([](uint32_t severity, char const *file, int32_t line,
                                           char const *sourceId, char const *message) {
    gDetailed = {severity, file, sourceId, message, line};
  });
  InstructionGuardRegistration registration;
  InstallInstructionGuard(9, &registration);
  EXPECT_EQ(gDetailed.severity, kCPUReportFatal);
  EXPECT_EQ(gDetailed.file, "CPUIDAccess.cpp");
  EXPECT_EQ(gDetailed.sourceId, "CPUInfo/CPUIDAccess.cpp");
  EXPECT_GT(gDetailed.line, 0);
  EXPECT_EQ(reports().size(), 1u) << "the simple hook still runs";
  // Clearing the hook keeps later tests from writing into gDetailed.
  SetCPUInfoDetailedErrorReportCallback(nullptr);
}

}  // namespace
