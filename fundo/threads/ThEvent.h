// fundo/threads/ThEvent.h - the auto-reset event every lock of the runtime sleeps on.
//
// A ThEvent is a record {verifier "Evnt", platform event, signal callback}.
// The platform event keeps a lock-free fast path: a signal nobody waits for is
// only a cleared state bit, and the kernel object is touched only when a
// thread must sleep or be woken.
#pragma once

#include <atomic>
#include <cstdint>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

namespace oslayer::sync {
class Event;
}

class PlatformEvent {
 public:
  virtual ~PlatformEvent() = default;
  // 1 when a waiter was woken, else 0.
  virtual int32_t Signal() = 0;
  // 1 when it took a pending signal.
  virtual int32_t TryConsume() = 0;
  // ms < 0: no limit. 0 signalled, 1 timed out, 2 failed.
  virtual int32_t Wait(int32_t ms) = 0;
  virtual int32_t WaitWithNotifier(void *notifier, void *context, int32_t ms) = 0;
  // Waits for this event or `other` (may be NULL), or with pumpMessages for a
  // message to the calling thread. 0 (see the flags), 1 timed out, 2 failed.
  virtual int32_t WaitEither(PlatformEvent *other, bool pumpMessages, int32_t ms, bool *gotMessage,
                             bool *gotOther) = 0;
  virtual void Statistics(int32_t *count, int32_t *average, int32_t *minimum, int32_t *maximum) = 0;
  // 2 when the platform object could not be made.
  FUNDO_NODISCARD virtual MgErr Init(bool initiallySignalled) = 0;
  // 42 when the platform object could not be closed.
  FUNDO_NODISCARD virtual MgErr Close() = 0;
};

// Over an oslayer auto-reset event: a waiter count, a state word whose bit 0
// set means "no signal pending", and the kernel event.
class PlatformEventNative : public PlatformEvent {
 public:
  PlatformEventNative() = default;
  ~PlatformEventNative() override;

  int32_t Signal() override;
  int32_t TryConsume() override;
  int32_t Wait(int32_t ms) override;
  int32_t WaitWithNotifier(void *notifier, void *context, int32_t ms) override;
  int32_t WaitEither(PlatformEvent *other, bool pumpMessages, int32_t ms, bool *gotMessage,
                     bool *gotOther) override;
  void Statistics(int32_t *count, int32_t *average, int32_t *minimum, int32_t *maximum) override;
  FUNDO_NODISCARD MgErr Init(bool initiallySignalled) override;
  FUNDO_NODISCARD MgErr Close() override;

  int32_t Waiters() const { return waiters_.load(); }

 private:
  std::atomic<int32_t> waiters_{0};
  std::atomic<uint16_t> state_{1};
  oslayer::sync::Event *event_ = nullptr;
};

constexpr uint32_t FourBytes(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
// The four bytes "Evnt" in memory order.
constexpr uint32_t kThEventVerifier = FourBytes('E', 'v', 'n', 't');

struct ThEventRecord;
using ThEvent = ThEventRecord *;
using ThEventSignalCallback = void (*)(ThEvent);

struct ThEventRecord {
  uint32_t verifier;
  PlatformEvent *platformEvent;
  ThEventSignalCallback signalCallback;
};

constexpr MgErr kThEventTimedOut = 123;

// 2 when memory or the platform event fails (*out stays NULL).
FUNDO_NODISCARD MgErr ThEventCreate(ThEvent *out, void *unused, bool initiallySignalled);
// NULL gives 0; 1 when a waiter was woken.
int32_t ThEventSignal(ThEvent event);
FUNDO_NODISCARD MgErr ThEventWait(ThEvent event);
// ms -1: no limit. 0 signalled, 123 timed out, 1 for NULL.
FUNDO_NODISCARD MgErr ThEventWaitTimeout(ThEvent event, int32_t ms);
MgErr ThEventDestroy(ThEvent event);

FUNDO_API_END
