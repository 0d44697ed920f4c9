// The text form of recorded CPUID answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include "CPUInfo/internal/CPUIDReplay.h"
#include "CPUInfo/tests/ReplaySupport.h"
#include "oslayer/affinity.h"
#include "oslayer/osinfo.h"

namespace {

using cpuinfo_internal::CPUIDReplay;
using cpuinfo_internal::ParseCPUIDReplay;

// Each "CPU n:" line starts a processor. Each leaf line gives leaf, sub-leaf and either four
// registers or "fault". Comments, blank lines and CRLF endings are skipped. xcr0= applies to the
// current processor, and process-mask= applies to the whole machine.
TEST(CPUIDReplayText, ReadsTheDumpOfTheCpuidTool) {
  const char *text =
      "CPU 0:\n"
      "   0x00000000 0x00: eax=0x0000000d ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
      "   0x00000004 0x01: eax=0x1c000122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000\r\n"
      "# a comment\n"
      "\n"
      "   0x00000001 0x00: fault\n"
      "xcr0=0xe7\n"
      "CPU 1:\n"
      "   0x80000000 0x00: eax=0x80000008 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
      "process-mask=0x2\n";
  CPUIDReplay machine;
  std::string error;
  ASSERT_TRUE(ParseCPUIDReplay(text, &machine, &error)) << error;
  ASSERT_EQ(machine.processors.size(), 2u);
  auto const &first = machine.processors[0].leaves;
  EXPECT_EQ(first.at({0, 0}).ebx, 0x756e6547u);
  // Leaves are keyed by {leaf, sub-leaf}, so the "0x00000004 0x01" line is found at {4, 1}.
  EXPECT_EQ(first.at({4, 1}).eax, 0x1c000122u);
  EXPECT_TRUE(first.at({1, 0}).fault);
  EXPECT_TRUE(machine.processors[0].hasXCR0);
  EXPECT_EQ(machine.processors[0].xcr0, 0xe7u);
  EXPECT_EQ(machine.processors[1].leaves.at({0x80000000u, 0}).eax, 0x80000008u);
  EXPECT_EQ(machine.processMask, 0x2u);
}

// "CPU:" without a number starts a single processor. The second parse goes into the same machine:
// "no-cpuid" sets noCPUID and leaves the processor from the first parse in place.
TEST(CPUIDReplayText, SingleProcessorDumpAndEmptyText) {
  CPUIDReplay machine;
  std::string error;
  ASSERT_TRUE(ParseCPUIDReplay("CPU:\n   0x00000000 0x00: eax=0x1 ebx=0x2 ecx=0x3 edx=0x4\n", &machine, &error));
  ASSERT_EQ(machine.processors.size(), 1u);
  ASSERT_TRUE(ParseCPUIDReplay("no-cpuid\n", &machine, &error));
  EXPECT_TRUE(machine.noCPUID);
  EXPECT_EQ(machine.processors.size(), 1u);
}

// Each malformed text must fail with an error naming its line and containing the expected
// fragment. The rules shown are: processors are numbered from 0 with no gaps or repeats, registers
// need an 0x prefix and must fit in 32 bits, nothing may follow the registers or "fault", and a
// process mask of 0 is refused.
TEST(CPUIDReplayText, MalformedTextIsRefusedWithItsLine) {
  struct Case {
    const char *text;
    const char *why;
  } const cases[] = {
      {"CPU 1:\n", "numbered 0, 1, 2"},
      {"CPU 0:\nCPU 0:\n", "numbered"},
      {"CPU x:\n", "numbered"},
      {"   0x00000000: eax=0x1 ebx=0x2 ecx=0x3 edx=0x4\n", "<sub-leaf>"},
      {"   0x00000000 0x00: eax=0x1 ebx=0x2 ecx=0x3\n", "eax="},
      {"   0x00000000 0x00: eax=1 ebx=0x2 ecx=0x3 edx=0x4\n", "eax="},
      {"   0x00000000 0x00: eax=0x100000000 ebx=0x2 ecx=0x3 edx=0x4\n", "eax="},
      {"   0x00000000 0x00: eax=0x1 ebx=0x2 ecx=0x3 edx=0x4 more\n", "after the registers"},
      {"   0x00000000 0x00: fault extra\n", "after the registers"},
      {"xcr0=7\n", "xcr0"},
      {"process-mask=0x0\n", "process-mask"},
      {"whatever\n", "<sub-leaf>"},
  };
  for (auto const &c : cases) {
    CPUIDReplay machine;
    std::string error;
    EXPECT_FALSE(ParseCPUIDReplay(c.text, &machine, &error)) << c.text;
    EXPECT_NE(error.find("line "), std::string::npos) << c.text << " -> " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
  }
}

// One processor header past kMaxReplayedProcessors, or one leaf line past kMaxReplayedLeaves,
// makes the parse fail with a size error.
TEST(CPUIDReplayText, ImplausibleSizesAreBounded) {
  std::string many;
  for (size_t i = 0; i <= cpuinfo_internal::kMaxReplayedProcessors; ++i)
    many += "CPU " + std::to_string(i) + ":\n";
  CPUIDReplay machine;
  std::string error;
  EXPECT_FALSE(ParseCPUIDReplay(many, &machine, &error));
  EXPECT_NE(error.find("too many processors"), std::string::npos);
  std::string leaves;
  char line[96];
  for (uint32_t i = 0; i <= cpuinfo_internal::kMaxReplayedLeaves; ++i) {
    snprintf(line, sizeof line, "0x%08x 0x00: fault\n", i);
    leaves += line;
  }
  EXPECT_FALSE(ParseCPUIDReplay(leaves, &machine, &error));
  EXPECT_NE(error.find("too many leaves"), std::string::npos);
}

class CPUIDReplayInstall : public cpuinfo_testing::CPUInfoTest {};

// Installing a replay also replaces the OS processor count, the active mask and the affinity
// calls. After pinning to mask 0x2, ReplayedCPUID answers from the second recorded processor.
// Installing nullptr ends the replay, and the count returns to the sysconf value.
TEST_F(CPUIDReplayInstall, ReplaysPlacementAndTheProcessorCount) {
  replay("intel-p4-ht.txt");
  EXPECT_EQ(oslayer::osinfo::current().numberOfProcessors, 2u);
  EXPECT_EQ(oslayer::osinfo::current().activeProcessorMask, 0x3u);
  uint64_t mask = 0;
  ASSERT_EQ(oslayer::affinity::processMask(&mask), 0);
  EXPECT_EQ(mask, 0x3u);
  ASSERT_EQ(oslayer::affinity::setThreadMask(0x2, nullptr), 0);
  EXPECT_EQ(cpuinfo_internal::ReplayedCPUID(1, 0).ebx >> 24, 1u) << "the second processor answers";
  EXPECT_EQ(cpuinfo_internal::ReplayedCPUID(0x12345678u, 3).eax, 0u) << "unrecorded leaves answer 0";
  cpuinfo_internal::InstallCPUIDReplay(nullptr);
  EXPECT_FALSE(cpuinfo_internal::CPUIDReplayActive());
  EXPECT_EQ(oslayer::osinfo::current().numberOfProcessors, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_CONF)));
}

}  // namespace
