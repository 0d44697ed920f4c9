// CPUInfo/CPUIDReplay.cpp - recorded CPUID answers for tests and dumps.
#include "CPUInfo/internal/CPUIDReplay.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "CPUInfo/internal/Report.h"
#include "oslayer/affinity.h"
#include "oslayer/osinfo.h"

namespace cpuinfo_internal {
namespace {

// Readers copy gReplay under gLock, so a replay they are using stays alive even if another thread
// installs or removes one meanwhile.
std::mutex gLock;
std::shared_ptr<const CPUIDReplay> gReplay;

std::shared_ptr<const CPUIDReplay> active() {
  std::lock_guard<std::mutex> guard(gLock);
  return gReplay;
}

// Needs a 0x or 0X prefix and at least one digit. At most 16 digits are allowed, so v cannot
// overflow. A result above max fails and leaves out unchanged: "0x1F" gives 31.
bool parseHex(const std::string &text, uint64_t max, uint64_t *out) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  if (text.size() > 18) return false;
  uint64_t v = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    v = v * 16 + static_cast<uint64_t>(digit);
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// The item must start with name and "=": "ebx=0x10" gives 16 for name "ebx".
bool parseRegister(const std::string &item, const char *name, uint32_t *out) {
  std::string prefix = std::string(name) + "=";
  if (item.rfind(prefix, 0) != 0) return false;
  uint64_t v = 0;
  if (!parseHex(item.substr(prefix.size()), 0xFFFFFFFFu, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "0x00000004 0x01: eax=... ebx=... ecx=... edx=..." or "...: fault".
bool parseLeafLine(std::istringstream &words, const std::string &leafText, ReplayedProcessor &cpu,
                   std::string *why) {
  // A missing token reads as an empty string and fails the checks below. The sub-leaf token must
  // end in a colon.
  std::string subText;
  words >> subText;
  uint64_t leaf = 0, sub = 0;
  if (subText.empty() || subText.back() != ':' || !parseHex(leafText, 0xFFFFFFFFu, &leaf) ||
      !parseHex(subText.substr(0, subText.size() - 1), 0xFFFFFFFFu, &sub)) {
    *why = "expected \"<leaf> <sub-leaf>:\"";
    return false;
  }
  CPUIDAnswer answer;
  std::string item;
  words >> item;
  if (item == "fault") {
    answer.fault = true;
  } else {
    std::string ebx, ecx, edx;
    words >> ebx >> ecx >> edx;
    if (!parseRegister(item, "eax", &answer.eax) || !parseRegister(ebx, "ebx", &answer.ebx) ||
        !parseRegister(ecx, "ecx", &answer.ecx) || !parseRegister(edx, "edx", &answer.edx)) {
      *why = "expected eax= ebx= ecx= edx= or fault";
      return false;
    }
  }
  std::string rest;
  if (words >> rest) {
    *why = "unexpected text after the registers";
    return false;
  }
  if (cpu.leaves.size() >= kMaxReplayedLeaves) {
    *why = "too many leaves for one processor";
    return false;
  }
  // A repeated leaf and sub-leaf pair overwrites the earlier answer.
  cpu.leaves[{static_cast<uint32_t>(leaf), static_cast<uint32_t>(sub)}] = answer;
  return true;
}

}  // namespace

// Parses line by line and writes replay only on success. Errors read "line N: why".
bool ParseCPUIDReplay(const std::string &text, CPUIDReplay *replay, std::string *error) {
  CPUIDReplay result;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string &why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  // Leaf and xcr0 lines before any CPU header go into an implicit processor 0. After that, a
  // numbered "CPU 0:" fails, since the count is already 1.
  auto current = [&]() -> ReplayedProcessor & {
    if (result.processors.empty()) result.processors.emplace_back();
    return result.processors.back();
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string first;
    // Blank lines and lines whose first word starts with # are skipped.
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "CPU" || first == "CPU:") {
      std::string rest;
      std::getline(words, rest);
      if (first == "CPU") {
        // "CPU 3:" - the blocks come in order.
        std::istringstream n(rest);
        std::string index;
        n >> index;
        if (index.empty() || index.back() != ':') return fail("expected \"CPU <n>:\"");
        index.pop_back();
        char *end = nullptr;
        unsigned long value = std::strtoul(index.c_str(), &end, 10);
        // Numbered headers must match the processors counted so far: "CPU 0:" then "CPU 1:" pass,
        // but "CPU 2:" after "CPU 0:" fails.
        if (index.empty() || *end != '\0' || value != result.processors.size())
          return fail("processor blocks must be numbered 0, 1, 2, ... in order");
      }
      if (result.processors.size() >= kMaxReplayedProcessors) return fail("too many processors");
      result.processors.emplace_back();
      continue;
    }
    if (first == "no-cpuid") {
      result.noCPUID = true;
      continue;
    }
    if (first.rfind("process-mask=", 0) == 0) {
      if (!parseHex(first.substr(13), ~uint64_t{0}, &result.processMask) || result.processMask == 0)
        return fail("process-mask needs a non-zero hexadecimal mask");
      continue;
    }
    if (first.rfind("xcr0=", 0) == 0) {
      ReplayedProcessor &cpu = current();
      if (!parseHex(first.substr(5), ~uint64_t{0}, &cpu.xcr0)) return fail("xcr0 needs a hexadecimal value");
      cpu.hasXCR0 = true;
      continue;
    }
    std::string why;
    if (!parseLeafLine(words, first, current(), &why)) return fail(why);
  }
  // Even empty text yields one processor, so lookups always have a processor 0.
  if (result.processors.empty()) result.processors.emplace_back();
  *replay = std::move(result);
  return true;
}

// Stores a shared const copy of replay; a null replay removes it. The OS info and affinity
// overrides are rebuilt, and ResetProcessState runs in both cases.
void InstallCPUIDReplay(const CPUIDReplay *replay) {
  {
    std::lock_guard<std::mutex> guard(gLock);
    gReplay = replay ? std::make_shared<const CPUIDReplay>(*replay) : nullptr;
  }
  oslayer::osinfo::resetOverrides();
  if (replay == nullptr) {
    oslayer::affinity::setReplay(nullptr);
  } else {
    size_t n = replay->processors.size();
    // Every replayed processor is reported active: 4 processors give the mask 0xf.
    uint64_t all = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    char text[96];
    snprintf(text, sizeof text, "processors=%zu;activemask=0x%llx", n,
             static_cast<unsigned long long>(all));
    oslayer::osinfo::override(text);
    oslayer::affinity::Replay placement;
    // The process mask is clipped to existing processors. If nothing is left, for example mask
    // 0x30 with 4 processors, processor 0 alone is used.
    placement.processMask = replay->processMask != 0 ? (replay->processMask & all) : all;
    if (placement.processMask == 0) placement.processMask = 1;
    oslayer::affinity::setReplay(&placement);
  }
  ResetProcessState();
}

bool CPUIDReplayActive() { return active() != nullptr; }

namespace {
// The affinity layer picks the processor; an index out of range falls back to processor 0.
const ReplayedProcessor *placedProcessor(const CPUIDReplay &replay) {
  int cpu = oslayer::affinity::currentProcessor();
  if (cpu < 0 || static_cast<size_t>(cpu) >= replay.processors.size()) cpu = 0;
  return &replay.processors[static_cast<size_t>(cpu)];
}
}  // namespace

CPUIDAnswer ReplayedCPUID(uint32_t leaf, uint32_t subLeaf) {
  auto replay = active();
  if (!replay) return {};
  const ReplayedProcessor *cpu = placedProcessor(*replay);
  auto it = cpu->leaves.find({leaf, subLeaf});
  // An unrecorded leaf gets a default-constructed answer.
  return it == cpu->leaves.end() ? CPUIDAnswer{} : it->second;
}

// An explicit xcr0 line wins. Otherwise leaf 0xD sub-leaf 0 supplies EDX:EAX, and a missing or
// faulting record gives 0.
uint64_t ReplayedXCR0() {
  auto replay = active();
  if (!replay) return 0;
  const ReplayedProcessor *cpu = placedProcessor(*replay);
  if (cpu->hasXCR0) return cpu->xcr0;
  auto it = cpu->leaves.find({0xDu, 0u});
  if (it == cpu->leaves.end() || it->second.fault) return 0;
  return (uint64_t{it->second.edx} << 32) | it->second.eax;
}

bool ReplayedNoCPUID() {
  auto replay = active();
  return replay && replay->noCPUID;
}

// The environment is read at most once per process, and later calls return the same outcome and
// message. Without SUITE_TEST_SEAMS this does nothing and returns true.
bool InstallCPUIDReplayFromEnvironment(std::string *error) {
#ifdef SUITE_TEST_SEAMS
  static std::once_flag once;
  static bool ok = true;
  static std::string message;
  std::call_once(once, [] {
    const char *path = std::getenv("CPUINFO_CPUID_REPLAY");
    // An unset or empty variable installs nothing and counts as success.
    if (path == nullptr || *path == '\0') return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      ok = false;
      message = std::string("cannot read ") + path;
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    CPUIDReplay replay;
    if (!ParseCPUIDReplay(text.str(), &replay, &message)) {
      ok = false;
      message = std::string(path) + ": " + message;
      return;
    }
    InstallCPUIDReplay(&replay);
  });
  if (!ok && error) *error = message;
  return ok;
#else
  (void)error;
  return true;
#endif
}

}  // namespace cpuinfo_internal
