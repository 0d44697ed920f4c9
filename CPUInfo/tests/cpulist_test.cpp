// The listing program against the kernel's view of this machine, against the
// raw brand-string leaves, and against a `cpuid -r` dump of this machine. It
// reads a recorded machine (CPUINFO_CPUID_REPLAY) only where test seams are built.
#include <cpuid.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CPUInfo/tests/ReplaySupport.h"
#include "testing/support/TestSeams.h"
#include "testing/support/TestSupport.h"

namespace {

using suite_testing::builtProgram;
using suite_testing::readFile;
using suite_testing::runProgram;

using Block = std::map<std::string, std::string>;

// "key: value" lines; a line "processor: n" starts a block.
std::vector<Block> parse(const std::string &text, const char *first) {
  std::vector<Block> blocks;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    std::string value = colon + 1 < line.size() ? line.substr(colon + 2) : "";
    if (key == first) blocks.emplace_back();
    if (!blocks.empty() && !blocks.back().count(key)) blocks.back()[key] = value;
  }
  return blocks;
}

std::string rawBrandString() {
  char brand[49] = {};
  for (unsigned i = 0; i < 3; ++i) {
    unsigned regs[4];
    __cpuid(0x80000002u + i, regs[0], regs[1], regs[2], regs[3]);
    memcpy(brand + 16 * i, regs, 16);
  }
  const char *start = brand;
  while (*start == ' ') ++start;
  return start;
}

int ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

std::vector<std::string> environmentWith(const std::string &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("CPUINFO_CPUID_REPLAY=", 0) != 0) env.emplace_back(*e);
  if (!extra.empty()) env.push_back(extra);
  return env;
}

TEST(CpuList, MatchesTheKernelAndTheBrandLeavesOnEveryProcessor) {
  auto env = environmentWith("");
  auto result = runProgram(builtProgram("cpulist"), {"cpulist"}, &env);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto listed = parse(result.out, "processor");
  auto kernel = parse(readFile("/proc/cpuinfo"), "processor");
  ASSERT_FALSE(listed.empty());
  // Every processor the kernel lets this process use (a CPU set may hide some).
  EXPECT_EQ(listed.size(), static_cast<size_t>(ProcessorsAvailable())) << "every processor available";
  std::map<std::string, Block> byNumber;
  for (auto &k : kernel) byNumber[k["processor"]] = k;
  std::string brand = rawBrandString();
  for (auto &d : listed) {
    ASSERT_TRUE(byNumber.count(d["os processor"])) << d["os processor"];
    Block &k = byNumber[d["os processor"]];
    EXPECT_EQ(d["vendor"], k["vendor_id"]) << d["processor"];
    EXPECT_EQ(d["family"], k["cpu family"]) << d["processor"];
    EXPECT_EQ(d["model"], k["model"]) << d["processor"];
    EXPECT_EQ(d["stepping"], k["stepping"]) << d["processor"];
    EXPECT_EQ(d["name"], brand) << "the brand leaves, not the kernel's model name";
  }
}

TEST(CpuList, ADumpOfThisMachineReplaysToTheSameListing) {
  SUITE_SKIP_WITHOUT_SEAMS("CPUINFO_CPUID_REPLAY");
  auto probe = runProgram("/usr/bin/cpuid", {"cpuid", "-r"});
  if (probe.exitCode != 0) GTEST_SKIP() << "the cpuid tool is not installed";
  // The tool dumps every processor; a process kept to a CPU set lists fewer.
  if (ProcessorsAvailable() != static_cast<int>(parse(readFile("/proc/cpuinfo"), "processor").size()))
    GTEST_SKIP() << "this process may not use every processor";
  // Some hypervisors now and then answer another APIC id for the same
  // processor, so one dump and one live run may straddle such a change. A
  // replay that is wrong differs on every try; a passing change does not.
  suite_testing::TempDir dir;
  std::string dumped = probe.out, replayedOut, liveOut;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) dumped = runProgram("/usr/bin/cpuid", {"cpuid", "-r"}).out;
    suite_testing::writeFile(dir.file("dump.txt"), dumped);
    liveOut = runProgram(builtProgram("cpulist"), {"cpulist"}).out;
    auto env = environmentWith("CPUINFO_CPUID_REPLAY=" + dir.file("dump.txt"));
    auto replayed = runProgram(builtProgram("cpulist"), {"cpulist"}, &env);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    replayedOut = replayed.out;
    if (replayedOut == liveOut) break;
  }
  EXPECT_EQ(replayedOut, liveOut);
}

TEST(CpuList, ProcessorsThatShareAnAPICIDAreAllListedAndTheRepeatSaidOnce) {
  SUITE_SKIP_WITHOUT_SEAMS("CPUINFO_CPUID_REPLAY");
  // The bhyve recording with processor 4 answering processor 2's APIC ID, as
  // that guest does now and then under load.
  std::string text = readFile(cpuinfo_testing::fixturePath("amd-turin-bhyve-quiet.txt"));
  size_t block = text.find("CPU 4:");
  ASSERT_NE(block, std::string::npos);
  size_t leaf1 = text.find("0x00000001 0x00: eax=0x00b00f21 ebx=0x0dfe0800", block);
  ASSERT_NE(leaf1, std::string::npos);
  text.replace(text.find("ebx=0x0d", leaf1), 8, "ebx=0x68");
  suite_testing::TempDir dir;
  suite_testing::writeFile(dir.file("repeat.txt"), text);
  auto env = environmentWith("CPUINFO_CPUID_REPLAY=" + dir.file("repeat.txt"));
  auto result = runProgram(builtProgram("cpulist"), {"cpulist"}, &env);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto listed = parse(result.out, "processor");
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_EQ(listed[2]["apic id"], "104");
  EXPECT_EQ(listed[4]["apic id"], "104");
  EXPECT_EQ(listed[4]["os processor"], "4");
  std::string note = "cpuinfo[1]: MachineInfo.cpp(";
  size_t at = result.err.find(note);
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(note, at + 1), std::string::npos) << "said once: " << result.err;
  EXPECT_NE(result.err.find("Several logical processors report the same APIC ID."), std::string::npos)
      << result.err;
}

TEST(CpuList, RecordedMachineAndMalformedRecording) {
  SUITE_SKIP_WITHOUT_SEAMS("CPUINFO_CPUID_REPLAY");
  auto env = environmentWith("CPUINFO_CPUID_REPLAY=" + cpuinfo_testing::fixturePath("amd-zen2.txt"));
  auto result = runProgram(builtProgram("cpulist"), {"cpulist"}, &env);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto listed = parse(result.out, "processor");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["vendor"], "AuthenticAMD");
  EXPECT_EQ(listed[1]["core"], "1");
  EXPECT_EQ(listed[1]["name"], "AMD EPYC 7B12 64-Core Processor                ");

  suite_testing::TempDir dir;
  suite_testing::writeFile(dir.file("bad.txt"), "CPU 3:\n");
  env = environmentWith("CPUINFO_CPUID_REPLAY=" + dir.file("bad.txt"));
  result = runProgram(builtProgram("cpulist"), {"cpulist"}, &env);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("line 1"), std::string::npos) << result.err;
}

}  // namespace
