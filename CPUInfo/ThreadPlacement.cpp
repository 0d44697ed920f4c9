// CPUInfo/ThreadPlacement.cpp - pinning the calling thread and counting
// processors, through oslayer/affinity and the native system information.
#define CPUINFO_SOURCE_FILE "ThreadPlacement.cpp"
#include "CPUInfo/internal/ThreadPlacement.h"

#include <cerrno>
#include <cstdio>

#include "CPUInfo/internal/Report.h"
#include "oslayer/affinity.h"
#include "oslayer/osinfo.h"

namespace {
// The priority passed to SetCurrentThreadPriority when raisePriority is set.
constexpr int32_t kTimeCritical = 15;
// An n whose bit pattern equals this value makes the constructor skip pinning. It is also stored
// in m_previousAffinity for that case, which Succeeded() treats as success and the destructor as
// nothing to restore.
constexpr uint32_t kNoPlacement = 0x80000000u;
}  // namespace

void GetSystemInfoNative(NativeSystemInfo *info) {
  // This process is native, so the plain and the native answers agree.
  oslayer::osinfo::Info os = oslayer::osinfo::current();
  info->numberOfProcessors = os.numberOfProcessors;
  info->activeProcessorMask = static_cast<uint32_t>(os.activeProcessorMask);
}

uint32_t GetNumProcessors(uint32_t *activeMask) {
  NativeSystemInfo info{};
  GetSystemInfoNative(&info);
  // A system answer of zero processors is taken as one, so callers never loop over or divide by
  // zero.
  uint32_t n = info.numberOfProcessors != 0 ? info.numberOfProcessors : 1;
  if (activeMask != nullptr) {
    uint32_t mask = info.activeProcessorMask;
    // An empty active mask is rebuilt from the count: 4 processors give (1 << 4) - 1 = 0xF. Counts
    // of 32 or more give all bits, which avoids shifting by 32.
    if (mask == 0) mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    *activeMask = mask;
  }
  return n;
}

uint32_t GetNumProcessorsInProcessAffinity(uint32_t *processMask) {
  uint64_t mask = 0;
  int error = oslayer::affinity::processMask(&mask);
  // On failure, a check-failed report carries the OS code, and the process is then answered as
  // having one processor with mask 1.
  if (error != 0) {
    char text[256];
    snprintf(text, sizeof text,
             "Failed to retrieve processor affinity mask for this process. OS err code %d [0x%08x]",
             error, static_cast<unsigned>(error));
    CPUINFO_REPORT(kCPUReportCheckFailed, text);
    if (processMask != nullptr) *processMask = 1;
    return 1;
  }
  uint32_t n = GetNumProcessors(nullptr);
  uint32_t low = static_cast<uint32_t>(mask);
  uint32_t count = 0;
  // This counts the set bits in the low 32 bits of the process mask and stops once the system
  // count n is reached, so the result never exceeds n.
  for (int bit = 0; bit < 32 && count < n; ++bit)
    if (low & (1u << bit)) ++count;
  if (processMask != nullptr) *processMask = low;
  return count;
}

// Index k maps to the k-th set bit of the active mask, counting from 0. With active 0b1011 and k =
// 2, the bits seen are 0, 1 and 3, so bitNumber is 3 and the result is 0x8. A k at or past the
// count, or past the mask's set bits, gives 0 and kBeyondSystem.
uint32_t GetProcessorMask(uint32_t k, uint8_t *bitNumber, int32_t *error) {
  uint32_t active = 0;
  if (k >= GetNumProcessors(&active)) {
    *error = PutThreadOnCPU::kBeyondSystem;
    return 0;
  }
  uint32_t seen = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if ((active & (1u << bit)) == 0) continue;
    if (seen++ == k) {
      *bitNumber = static_cast<uint8_t>(bit);
      *error = 0;
      return 1u << bit;
    }
  }
  *error = PutThreadOnCPU::kBeyondSystem;
  return 0;
}

int32_t SetCurrentThreadPriority(int32_t priority) {
  // Priorities are recorded, not applied: reading and setting never fail.
  return oslayer::affinity::setThreadPriority(priority);
}

PutThreadOnCPU::PutThreadOnCPU(int32_t n, bool raisePriority) {
  if (static_cast<uint32_t>(n) == kNoPlacement) {
    m_previousAffinity = kNoPlacement;
  } else {
    int32_t error = 0;
    m_targetMask = GetProcessorMask(static_cast<uint32_t>(n), &m_osProcessorNumber, &error);
    m_error = error;
    if (error == 0) {
      uint32_t processMask = 0;
      GetNumProcessorsInProcessAffinity(&processMask);
      // The target must lie in the process affinity mask; otherwise the thread is not moved and
      // the error is kNotInProcess.
      if (m_targetMask & processMask) {
        uint64_t previous = 0;
        int result = oslayer::affinity::setThreadMask(m_targetMask, &previous);
        if (result != 0) {
          // EINVAL maps to kNotInProcess and any other failure to kRefused. m_previousAffinity
          // stays 0 here, so Succeeded() is false.
          m_error = result == EINVAL ? kNotInProcess : kRefused;
        } else {
          m_previousMask = previous;
          // A thread that may run only past the 32nd processor still counts as placed.
          m_previousAffinity = static_cast<uint32_t>(previous) != 0 ? static_cast<uint32_t>(previous)
                                                                    : 0xFFFFFFFFu;
          // Yielding gives the scheduler a chance to move the thread onto the new processor before
          // the caller goes on.
          oslayer::affinity::yield();
        }
      } else {
        m_error = kNotInProcess;
      }
    }
  }
  // Priority is raised only after a successful placement, which includes the skipped-placement
  // case. The old priority is kept for the destructor.
  if (raisePriority && Succeeded()) m_previousPriority = SetCurrentThreadPriority(kTimeCritical);
}

PutThreadOnCPU::~PutThreadOnCPU() {
  // INT_MAX marks that no priority was recorded.
  if (m_previousPriority != INT_MAX) SetCurrentThreadPriority(m_previousPriority);
  if (m_previousAffinity != 0 && m_previousAffinity != kNoPlacement) {
    // The whole 64-bit previous mask is restored, not its 32-bit copy.
    oslayer::affinity::setThreadMask(m_previousMask, nullptr);
    oslayer::affinity::yield();
  }
}

#undef CPUINFO_SOURCE_FILE
