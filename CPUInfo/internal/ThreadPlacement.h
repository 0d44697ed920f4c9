// CPUInfo/internal/ThreadPlacement.h - pinning the calling thread to one
// logical processor, and the processor counts.
//
// Masks are 32-bit: processors past the 32nd are not reachable.
#pragma once

#include <climits>
#include <cstdint>

class PutThreadOnCPU {
 public:
  enum Error : int32_t { kNone = 0, kBeyondSystem = 1, kNotInProcess = 2, kRefused = 4 };

  // Pins the thread to processor n (kCurrentCPU: leaves it where it is) and,
  // with raisePriority, records the time-critical priority.
  PutThreadOnCPU(int32_t n, bool raisePriority);
  ~PutThreadOnCPU();
  PutThreadOnCPU(const PutThreadOnCPU &) = delete;
  PutThreadOnCPU &operator=(const PutThreadOnCPU &) = delete;

  bool Succeeded() const { return m_previousAffinity != 0; }
  int32_t Error() const { return m_error; }
  uint32_t TargetMask() const { return m_targetMask; }
  uint8_t OSProcessorNumber() const { return m_osProcessorNumber; }

 private:
  uint32_t m_targetMask = 0;
  uint8_t m_osProcessorNumber = 0;
  uint32_t m_previousAffinity = 0;
  uint64_t m_previousMask = 0;  // the whole mask to restore
  int32_t m_previousPriority = INT_MAX;
  int32_t m_error = 0;
};

struct NativeSystemInfo {
  uint32_t numberOfProcessors;
  uint32_t activeProcessorMask;
};
void GetSystemInfoNative(NativeSystemInfo *info);
uint32_t GetNumProcessors(uint32_t *activeMask);
uint32_t GetNumProcessorsInProcessAffinity(uint32_t *processMask);
uint32_t GetProcessorMask(uint32_t k, uint8_t *bitNumber, int32_t *error);
int32_t SetCurrentThreadPriority(int32_t priority);
