// oslayer/affinity.cpp - sched_getaffinity/sched_setaffinity with a replay seam.
#include "oslayer/affinity.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace oslayer::affinity {
namespace {

// gLock guards gReplaying and gReplay. The epoch below is atomic and read without it.
std::mutex gLock;
bool gReplaying = false;
Replay gReplay;
// Raised on every setReplay call. Each thread compares it with its own epoch to know when to reset
// its replayed mask.
std::atomic<uint64_t> gReplayEpoch{0};

// Per thread: the mask before this facility first placed the thread, and the
// replayed thread mask.
thread_local bool tPlaced = false;
// Set on the first real placement of this thread, and used by processMask while the thread stays
// placed.
thread_local uint64_t tOriginal = 0;
// tReplayMask is valid only while tReplayEpoch equals gReplayEpoch.
thread_local uint64_t tReplayEpoch = 0;
thread_local uint64_t tReplayMask = 0;
// Stored per thread only. Neither priority function makes a system call.
thread_local int32_t tPriority = 0;

// Copies the replay under the lock, so the caller works from one consistent snapshot.
bool replaying(Replay *copy) {
  std::lock_guard<std::mutex> guard(gLock);
  if (gReplaying && copy != nullptr) *copy = gReplay;
  return gReplaying;
}

// The replayed mask of this thread, reset when a new machine is replayed.
uint64_t &replayThreadMask(const Replay &replay) {
  // The first use after a new setReplay starts this thread from the replayed process mask.
  uint64_t epoch = gReplayEpoch.load();
  if (tReplayEpoch != epoch) {
    tReplayEpoch = epoch;
    tReplayMask = replay.processMask;
  }
  return tReplayMask;
}

// Only CPUs 0 to 63 are read into the mask; higher ones are dropped. On failure, the errno value
// is returned and *mask is left as it was.
int systemThreadMask(uint64_t *mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return errno;
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t{1} << i;
  *mask = m;
  return 0;
}

}  // namespace

// A placed thread reports the mask from before its first placement, because its own mask no longer
// shows the whole process. An unplaced thread reports its current mask.
int processMask(uint64_t *mask) {
  Replay replay;
  if (replaying(&replay)) {
    if (replay.processMaskError != 0) return replay.processMaskError;
    *mask = replay.processMask;
    return 0;
  }
  if (tPlaced) {
    *mask = tOriginal;
    return 0;
  }
  return systemThreadMask(mask);
}

int threadMask(uint64_t *mask) {
  Replay replay;
  if (replaying(&replay)) {
    *mask = replayThreadMask(replay);
    return 0;
  }
  return systemThreadMask(mask);
}

int setThreadMask(uint64_t mask, uint64_t *previous) {
  Replay replay;
  if (replaying(&replay)) {
    // Refused when every requested CPU is in refuseMask. For example, with refuseMask 0b1100, mask
    // 0b0100 is refused but 0b0101 is not.
    uint64_t &current = replayThreadMask(replay);
    if ((mask & replay.refuseMask) != 0 && (mask & ~replay.refuseMask) == 0)
      return replay.refuseError != 0 ? replay.refuseError : EINVAL;
    if ((mask & replay.processMask) == 0) return EINVAL;
    if (previous != nullptr) *previous = current;
    // The stored mask keeps only CPUs of the replayed process.
    current = mask & replay.processMask;
    return 0;
  }
  uint64_t before = 0;
  // The mask is read before the change, so it can be returned as previous and kept as the
  // original.
  if (int error = systemThreadMask(&before)) return error;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (mask & (uint64_t{1} << i)) CPU_SET(i, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return errno;
  // Setting the exact original mask again ends the placement, so processMask goes back to the live
  // mask.
  if (!tPlaced) {
    tPlaced = true;
    tOriginal = before;
  } else if (mask == tOriginal) {
    tPlaced = false;  // back where it started
  }
  if (previous != nullptr) *previous = before;
  return 0;
}

int currentProcessor() {
  Replay replay;
  if (replaying(&replay)) {
    uint64_t m = replayThreadMask(replay);
    // The lowest set bit, so mask 0b1000 gives CPU 3 and an empty mask gives -1.
    return m == 0 ? -1 : __builtin_ctzll(m);
  }
  return sched_getcpu();
}

void yield() { sched_yield(); }

int32_t threadPriority() { return tPriority; }

// Returns the priority that was set before.
int32_t setThreadPriority(int32_t priority) {
  int32_t before = tPriority;
  tPriority = priority;
  return before;
}

// A null replay ends replaying. Every call raises the epoch, so each thread's replayed mask starts
// again from the process mask.
void setReplay(const Replay *replay) {
  std::lock_guard<std::mutex> guard(gLock);
  gReplaying = replay != nullptr;
  if (replay != nullptr) gReplay = *replay;
  gReplayEpoch.fetch_add(1);
}

}  // namespace oslayer::affinity
