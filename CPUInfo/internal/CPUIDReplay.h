// CPUInfo/internal/CPUIDReplay.h - recorded CPUID answers instead of the
// processor's.
//
// The text form is what `cpuid -r` prints, one block per logical processor:
//   CPU 0:
//      0x00000000 0x00: eax=0x0000000d ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69
//      0x00000001 0x00: fault
//      xcr0=0x7
// plus these lines of our own: "fault" in place of the registers (the
// instruction faults for that leaf), "xcr0=<value>" (what XGETBV answers on
// that processor; without it, the state components leaf 0xD sub-leaf 0
// reports), "no-cpuid" (the processor has no CPUID at all: the ID flag does
// not toggle), "process-mask=<mask>" (the processors the process may use; all
// of them when absent) and '#' comments. A leaf that is not recorded answers
// zeros.
//
// While a replay is installed, placement and the system's processor count and
// mask are replayed as well (oslayer/affinity, oslayer/osinfo): the machine
// has as many processors as the text has blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cpuinfo_internal {

struct CPUIDAnswer {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool fault = false;
};

struct ReplayedProcessor {
  std::map<std::pair<uint32_t, uint32_t>, CPUIDAnswer> leaves;
  bool hasXCR0 = false;
  uint64_t xcr0 = 0;
};

struct CPUIDReplay {
  std::vector<ReplayedProcessor> processors;
  bool noCPUID = false;
  uint64_t processMask = 0;  // 0: every processor
};

constexpr size_t kMaxReplayedProcessors = 64;
constexpr size_t kMaxReplayedLeaves = 4096;  // per processor

// Parses the text form; false with a message naming the line when malformed.
bool ParseCPUIDReplay(const std::string &text, CPUIDReplay *replay, std::string *error);

// Replays the machine from now on (and resets the component's process-wide
// state); null returns to the real processor.
void InstallCPUIDReplay(const CPUIDReplay *replay);
bool CPUIDReplayActive();

// The replayed answer of the processor the thread is placed on.
CPUIDAnswer ReplayedCPUID(uint32_t leaf, uint32_t subLeaf);
uint64_t ReplayedXCR0();
bool ReplayedNoCPUID();

// In builds with test seams: installs the replay named by the environment
// variable CPUINFO_CPUID_REPLAY (a file), once per process. Answers false
// with a message when the file cannot be read or parsed.
bool InstallCPUIDReplayFromEnvironment(std::string *error);

}  // namespace cpuinfo_internal
