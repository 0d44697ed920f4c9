// oslayer/affinity.h - thread placement, the process's processor mask and
// thread priorities.
//
// Processor masks hold one bit per processor number (bit n: processor n), the
// first 64 processors only. The process mask is what the process may run on:
// the calling thread's mask as it was before this facility placed it, so
// placing a thread on one processor does not shrink the process mask the way
// it would with the plain system call.
//
// Thread priorities are recorded per thread and not applied to the system's
// scheduler (an unprivileged process could not raise them anyway).
//
// Replay: tests describe a machine with setReplay(); placement then changes
// only a per-thread mask kept here, currentProcessor() answers the lowest
// processor of that mask, and refused processors answer the given error.
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::affinity {

// The process mask; answers 0 or an errno value (then *mask is untouched).
int processMask(uint64_t *mask);
// The calling thread's mask; 0 or an errno value.
int threadMask(uint64_t *mask);
// Puts the calling thread on the processors of mask. previous (may be null)
// receives the thread's mask before. Answers 0 or an errno value: EINVAL when
// the mask names no processor the process may use.
int setThreadMask(uint64_t mask, uint64_t *previous);
// The processor the calling thread runs on now, -1 when unknown.
int currentProcessor();
// Lets the scheduler run another thread (and move this one).
void yield();

// The calling thread's recorded priority (0 until set).
int32_t threadPriority();
// Records a new priority for the calling thread; answers the one before.
int32_t setThreadPriority(int32_t priority);

struct Replay {
  uint64_t processMask = 1;
  uint64_t refuseMask = 0;    // placing only on these processors fails ...
  int refuseError = 0;        // ... with this errno value (0: EINVAL)
  int processMaskError = 0;   // non-zero: processMask() fails with it
};
// Starts replaying the described machine (every thread starts on the whole
// process mask); null returns to the real system.
void setReplay(const Replay *replay);

}  // namespace oslayer::affinity

OSLAYER_API_END
