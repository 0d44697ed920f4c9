// fundo/threads/ThEvent.cpp - the auto-reset event with a lock-free fast path.
#include "fundo/threads/ThEvent.h"

#include <new>

#include "fundo/Millisecs.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"
#include "oslayer/sync.h"

namespace {

constexpr uint32_t kBadEventVerifierId = 0x7E0E0001u;
constexpr uint32_t kBadWaitVerifierId = 0x7E0E0002u;
constexpr uint32_t kWaitFailedId = 0x7E0E0003u;
constexpr uint32_t kBadDestroyId = 0x7E0E0004u;
constexpr uint32_t kCloseFailedId = 0x7E0E0005u;

// What is left of a time limit after `before`; 0 when the clock went backwards.
int32_t Remaining(int32_t limit, uint32_t before) {
  int32_t elapsed = MillisecsDiff(Millisecs(), before);
  if (elapsed < 0) return 0;
  // For a limit of 500 started at 1000: at 1300 elapsed is 300 and 200 is left; at 1600 elapsed
  // 600 reaches the limit and 0 is left.
  return elapsed >= limit ? 0 : limit - elapsed;
}

}  // namespace

PlatformEventNative::~PlatformEventNative() { delete event_; }

// Keeps an existing kernel event, so calling Init again only resets the state word.
MgErr PlatformEventNative::Init(bool initiallySignalled) {
  if (!event_) {
    event_ = new (std::nothrow) oslayer::sync::Event(false);
    if (!event_) return mFullErr;
  }
  // Bit 0 clear means a signal is pending: an initially signalled event starts at 0, so the first
  // TryConsume takes it.
  state_.store(initiallySignalled ? 0 : 1);
  return mgNoErr;
}

MgErr PlatformEventNative::Close() {
  delete event_;
  event_ = nullptr;
  return mgNoErr;
}

int32_t PlatformEventNative::Signal() {
  // Clearing bit 0 posts the signal, and several signals before anyone consumes collapse into one.
  // The kernel event is set only when a waiter is counted, and that waiter must still win
  // TryConsume, so the bit, not the kernel event, carries the signal.
  state_.fetch_and(static_cast<uint16_t>(~1u));
  if (waiters_.load() != 0) {
    event_->set();
    return 1;
  }
  return 0;
}

// Setting bit 0 and looking at its old value lets exactly one of several racing consumers take a
// pending signal; the rest see 1 and get 0.
int32_t PlatformEventNative::TryConsume() { return (state_.fetch_or(1) & 1) == 0 ? 1 : 0; }

int32_t PlatformEventNative::Wait(int32_t ms) {
  // No kernel event, as before Init or after Close, counts as failure.
  if (!event_) return 2;
  // The waiter is counted before the first TryConsume, so a Signal that lands after a failed check
  // sees it and sets the kernel event, and the sleep below returns.
  waiters_.fetch_add(1);
  int32_t result;
  bool lastPass = false;
  int32_t remaining = ms;
  for (;;) {
    if (TryConsume()) {
      result = 0;
      break;
    }
    if (lastPass) {
      result = 1;
      break;
    }
    uint32_t before = Millisecs();
    oslayer::sync::WaitResult r = event_->wait(ms < 0 ? -1 : remaining);
    if (r == oslayer::sync::WaitResult::kSignalled) {
      // Another thread may have taken the signal; wait again for the rest.
      if (ms >= 0) {
        // With ms 100 and a wake after 40 ms whose signal another thread took, 60 ms are left for
        // the next sleep.
        remaining = Remaining(remaining, before);
        if (remaining == 0) lastPass = true;
      }
    } else if (r == oslayer::sync::WaitResult::kTimedOut) {
      // One more look: a signal may have arrived just as the time ran out.
      lastPass = true;
    } else {
      result = 2;
      break;
    }
  }
  waiters_.fetch_sub(1);
  return result;
}

int32_t PlatformEventNative::WaitWithNotifier(void *, void *, int32_t) { return 2; }

int32_t PlatformEventNative::WaitEither(PlatformEvent *other, bool pumpMessages, int32_t ms, bool *gotMessage,
                                        bool *gotOther) {
  if (gotMessage) *gotMessage = false;
  if (gotOther) *gotOther = false;
  if (!event_) return 2;
  // An other event that is not a PlatformEventNative, is this event itself, or has no kernel event
  // is dropped, and only this event is waited on.
  auto *second = dynamic_cast<PlatformEventNative *>(other);
  if (second == this || (second && !second->event_)) second = nullptr;
  waiters_.fetch_add(1);
  // Both waiter counts are raised so a Signal on either event sets its kernel event and wakes this
  // sleep.
  if (second) second->waiters_.fetch_add(1);
  int32_t result;
  bool lastPass = false;
  int32_t remaining = ms;
  for (;;) {
    // This event is tried first: when both hold a signal, this one is taken, gotOther stays false
    // and the other's signal stays pending.
    if (TryConsume()) {
      result = 0;
      break;
    }
    if (second && second->TryConsume()) {
      if (gotOther) *gotOther = true;
      result = 0;
      break;
    }
    if (lastPass) {
      result = 1;
      break;
    }
    oslayer::sync::Event *events[2] = {event_, second ? second->event_ : nullptr};
    int which = -1;
    uint32_t before = Millisecs();
    oslayer::sync::WaitResult r =
        oslayer::sync::waitAny(events, second ? 2 : 1, pumpMessages, ms < 0 ? -1 : remaining, &which);
    // A message ends the wait with 0 and gotMessage set; no event signal is consumed.
    if (r == oslayer::sync::WaitResult::kMessage) {
      if (gotMessage) *gotMessage = true;
      result = 0;
      break;
    }
    // A timeout returns 1 at once, without the extra TryConsume that Wait makes.
    if (r == oslayer::sync::WaitResult::kTimedOut) {
      result = 1;
      break;
    }
    if (r == oslayer::sync::WaitResult::kFailed) {
      result = 2;
      break;
    }
    if (ms >= 0) {
      remaining = Remaining(remaining, before);
      if (remaining == 0) lastPass = true;
    }
  }
  if (second) second->waiters_.fetch_sub(1);
  waiters_.fetch_sub(1);
  return result;
}

void PlatformEventNative::Statistics(int32_t *count, int32_t *average, int32_t *minimum, int32_t *maximum) {
  if (count) *count = 0;
  if (average) *average = 0;
  if (minimum) *minimum = 0;
  if (maximum) *maximum = 0;
}

// *out is cleared first so every failure leaves it NULL; the record starts with no platform event
// and no callback.
FUNDO_NODISCARD MgErr ThEventCreate(ThEvent *out, void *, bool initiallySignalled) {
  if (!out) return mgArgErr;
  *out = nullptr;
  auto *record = new (std::nothrow) ThEventRecord{kThEventVerifier, nullptr, nullptr};
  if (!record) return mFullErr;
  auto *platform = new (std::nothrow) PlatformEventNative();
  if (!platform || platform->Init(initiallySignalled) != mgNoErr) {
    delete platform;
    delete record;
    return mFullErr;
  }
  record->platformEvent = platform;
  *out = record;
  return mgNoErr;
}

int32_t ThEventSignal(ThEvent event) {
  if (!event) return 0;
  if (event->verifier != kThEventVerifier) {
    FUNDO_DEBUG_REPORT(kDebugFatal, kBadEventVerifierId, "Bad verifier in event.");
    return 0;
  }
  // The callback runs on the signalling thread before the signal is posted.
  if (event->signalCallback) event->signalCallback(event);
  return event->platformEvent->Signal();
}

FUNDO_NODISCARD MgErr ThEventWait(ThEvent event) { return ThEventWaitTimeout(event, -1); }

FUNDO_NODISCARD MgErr ThEventWaitTimeout(ThEvent event, int32_t ms) {
  if (!event) return mgArgErr;
  if (event->verifier != kThEventVerifier) {
    FUNDO_DEBUG_REPORT(kDebugFatal, kBadWaitVerifierId, "");
    return mgArgErr;
  }
  switch (event->platformEvent->Wait(ms)) {
    case 0:
      return mgNoErr;
    case 1:
      return kThEventTimedOut;
    default:
      FUNDO_DEBUG_REPORT(kDebugFatal, kWaitFailedId, "Wait on event failed");
      return mgGenericErr;
  }
}

MgErr ThEventDestroy(ThEvent event) {
  if (!event) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kBadDestroyId, "Bad ThEvent in ThEventDestroy()");
    return mgArgErr;
  }
  if (event->verifier != kThEventVerifier) return mgArgErr;
  // A Close error is reported and returned, but the platform event and the record are freed
  // anyway.
  MgErr err = event->platformEvent->Close();
  if (err != mgNoErr) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kCloseFailedId, "DestroyPlatformEvent failed with MgErr ", err, ".");
  }
  delete event->platformEvent;
  event->verifier = 0;
  delete event;
  return err;
}

class ThEventServiceObject : public RefcountedServiceObject_T<ThEventServiceObject> {
 public:

  char const *Name() override { return "ThEvent"; }
  void ListDependencies(IServiceDependencyList *) override {}
  FUNDO_NODISCARD MgErr DoStart() override { return mgNoErr; }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

IServiceObject *ThEventService() { return ThEventServiceObject::Instance(); }
