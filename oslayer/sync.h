// oslayer/sync.h - an auto-reset event, waiting on several, and the tick clock.
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::sync {

enum class WaitResult { kSignalled, kTimedOut, kFailed, kMessage };

// Auto-reset event: set() wakes one waiter, or stays set until one waits.
class Event {
 public:
  explicit Event(bool initiallySet = false);
  ~Event();
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  void set();
  // ms < 0 waits without limit.
  [[nodiscard]] WaitResult wait(int32_t ms);

  struct Impl;

 private:
  friend WaitResult waitAny(Event *const *events, int count, bool pumpMessages, int32_t ms,
                            int *which);
  Impl *impl_;
};

// Waits until one of the events is set (it is consumed and *which says which),
// or, with pumpMessages, until a message was posted to the calling thread.
[[nodiscard]] WaitResult waitAny(Event *const *events, int count, bool pumpMessages, int32_t ms, int *which);

// Test hook: posts a message to the queue of the thread given by threadToken()
// (there is no window-message system here; this is what makes a pumping wait
// return kMessage).
uintptr_t threadToken();
void postMessage(uintptr_t threadToken);

// Milliseconds of a monotonic clock, cut to 32 bits (wraps like the design's
// tick counter), plus an offset tests may set to reach the wrap.
uint32_t tickCount();
void setTickOffset(uint32_t offset);

// A designed wait or delay in milliseconds as this run takes it: unchanged,
// except in a test build (SUITE_TEST_SEAMS) where OSLAYER_TIME_SCALE (a
// factor such as 0.01) or setTimeScale() shortens it, so tests keep the
// designed counts without paying the designed time. Never below 1 ms for a
// wait that was not 0.
uint32_t scaledMs(uint32_t ms);
void setTimeScale(double factor);


// A lock shared between processes by name ("Global\_MSIExecute"), kept as a
// lock file in the run-time folder ($XDG_RUNTIME_DIR, else /tmp). The process
// that creates it holds it until release() or its end; others open it by name
// and wait until it is free. Only a created lock can be opened.
class OSLAYER_API NamedLock {
 public:
  ~NamedLock();
  NamedLock(const NamedLock &) = delete;
  NamedLock &operator=(const NamedLock &) = delete;

  // Creates the lock and takes it; null with *error set on failure.
  static NamedLock *create(const std::string &name, uint32_t *error);
  // Opens an existing lock; null with *error 2 (not found) when no process
  // created it, another number when it cannot be opened.
  static NamedLock *open(const std::string &name, uint32_t *error);

  // Takes the lock; ms < 0 waits without limit.
  WaitResult wait(int32_t ms);
  // Lets it go (the creator also removes it, so it can no longer be opened).
  void release();

  // The lock file of a name.
  static std::string fileOf(const std::string &name);

 private:
  NamedLock(int fd, std::string path, bool creator);
  int fd_;
  std::string path_;
  bool creator_;
  bool held_ = false;
};

}  // namespace oslayer::sync

OSLAYER_API_END
