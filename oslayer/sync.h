// oslayer/sync.h - an auto-reset event, waiting on several, and the tick clock.
#pragma once

#include <cstdint>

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

}  // namespace oslayer::sync

OSLAYER_API_END
