// fundo/threads/ThMutex.h - the runtime's counting lock.
//
// The record layout and the inline lock/unlock below are a fixed protocol:
// code all over the system takes the lock inline with one interlocked add and
// reaches the event only when threads contend. The count is -1 when the lock
// is free; each holder or waiter adds 1. A NULL ThMutex means "no locking".
#pragma once

#include <atomic>
#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/threads/ThEvent.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// The four bytes "Mutx" in memory order.
constexpr uint32_t kThMutexVerifier = FourBytes('M', 'u', 't', 'x');

struct ThMutexRecord {
  std::atomic<int32_t> count;
  ThEvent event;
  uint32_t verifier;
};
using ThMutex = ThMutexRecord *;

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

// The name is only a label. 2 when memory runs out; the event's error when it
// cannot be made (*out is NULL then).
FUNDO_NODISCARD MgErr ThMutexCreate(ThMutex *out, char const *name);
// NULL does nothing; a wrong verifier is reported and nothing is freed.
MgErr ThMutexDestroy(ThMutex mutex);

inline void ThMutexLock(ThMutex mutex) {
  // A failed wait is reported by the event itself; the lock has nothing to add.
  if (mutex && mutex->count.fetch_add(1) + 1 != 0) static_cast<void>(ThEventWait(mutex->event));
}

inline void ThMutexUnlock(ThMutex mutex) {
  if (mutex && mutex->count.fetch_sub(1) != 0) ThEventSignal(mutex->event);
}

// Scoped lock over a mutex variable (the variable is read at both ends).
class ThMutexGuard {
 public:
  explicit ThMutexGuard(ThMutex *mutex) : mutex_(mutex) { ThMutexLock(*mutex_); }
  ~ThMutexGuard() { ThMutexUnlock(*mutex_); }
  ThMutexGuard(const ThMutexGuard &) = delete;
  ThMutexGuard &operator=(const ThMutexGuard &) = delete;

 private:
  ThMutex *mutex_;
};

FUNDO_API_END
