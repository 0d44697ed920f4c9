// oslayer/sync.cpp - auto-reset events, waiting on several, posted messages, the tick clock.
//
// All events share one lock. A waiting call registers one condition variable
// with every event it waits on (and, when it pumps messages, with its thread's
// message slot); set() and postMessage() wake exactly the calls registered
// there, so no wait ever polls.
#include "oslayer/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace oslayer::sync {
namespace {

// One per waiting call, living on that call's stack. Events and pumpingWaiters hold raw pointers
// to it only while the call is inside waitAny.
struct Waiter {
  std::condition_variable wake;
  uintptr_t token = 0;
  bool pumping = false;
};

struct Shared {
  std::mutex lock;
  // Pending message counts per thread token: postMessage adds one and a pumping wait takes one, so
  // three posts give three kMessage returns.
  std::unordered_map<uintptr_t, uint32_t> pendingMessages;  // by thread token
  std::vector<Waiter *> pumpingWaiters;
};

// A function-local static, so the lock exists before first use whatever the order of static
// initialisation.
Shared &shared() {
  static Shared s;
  return s;
}

std::atomic<uint32_t> gTickOffset{0};
// Tokens start at 1, so 0 is never a thread's token.
std::atomic<uintptr_t> gNextToken{1};

void removeWaiter(std::vector<Waiter *> &list, Waiter *w) {
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

}  // namespace

struct Event::Impl {
  bool signalled = false;
  std::vector<Waiter *> waiters;
};

Event::Event(bool initiallySet) : impl_(new Impl) { impl_->signalled = initiallySet; }

Event::~Event() { delete impl_; }

void Event::set() {
  std::lock_guard<std::mutex> guard(shared().lock);
  impl_->signalled = true;
  // Every registered call looks; the first to take the lock consumes the signal,
  // the others find it gone and sleep again.
  for (Waiter *w : impl_->waiters) w->wake.notify_one();
}

WaitResult Event::wait(int32_t ms) {
  Event *self = this;
  // A single-event wait is waitAny over a one-element array, without pumping.
  return waitAny(&self, 1, false, ms, nullptr);
}

WaitResult waitAny(Event *const *events, int count, bool pumpMessages, int32_t ms, int *which) {
  // Zero events is allowed only when pumping, so a call can wait for messages alone. A null entry
  // fails before anything is registered.
  if (count < 0 || (count > 0 && !events) || (count == 0 && !pumpMessages)) return WaitResult::kFailed;
  for (int i = 0; i < count; ++i) {
    if (!events[i]) return WaitResult::kFailed;
  }
  Shared &s = shared();
  const uintptr_t token = threadToken();
  // For ms < 0 the deadline is never used, and the loop below waits without limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);

  std::unique_lock<std::mutex> lock(s.lock);
  Waiter self;
  self.token = token;
  self.pumping = pumpMessages;
  // Registration happens under the lock before the first check. A set() after that check must take
  // the lock and then notify this waiter, so it cannot be missed.
  for (int i = 0; i < count; ++i) events[i]->impl_->waiters.push_back(&self);
  if (pumpMessages) s.pumpingWaiters.push_back(&self);

  WaitResult result = WaitResult::kTimedOut;
  bool lastPass = false;
  while (true) {
    int found = -1;
    // Events are scanned in array order. When several are set, the lowest index wins and only that
    // one is consumed; the others stay set.
    for (int i = 0; i < count && found < 0; ++i) {
      if (events[i]->impl_->signalled) found = i;
    }
    if (found >= 0) {
      events[found]->impl_->signalled = false;
      if (which) *which = found;
      result = WaitResult::kSignalled;
      break;
    }
    // Events are checked before messages, so a set event is reported even while a message is
    // pending.
    if (pumpMessages) {
      auto it = s.pendingMessages.find(token);
      if (it != s.pendingMessages.end() && it->second > 0) {
        --it->second;
        result = WaitResult::kMessage;
        break;
      }
    }
    // ms 0 makes exactly one check. After a timeout, one more pass runs before the loop gives up.
    if (ms == 0 || lastPass) break;
    if (ms < 0) {
      // A spurious wakeup just reruns the checks.
      self.wake.wait(lock);
    } else if (self.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      lastPass = true;  // one more look: a signal may have raced the deadline
    }
  }

  // The waiter must be unregistered before returning, because self is a stack object.
  for (int i = 0; i < count; ++i) removeWaiter(events[i]->impl_->waiters, &self);
  if (pumpMessages) removeWaiter(s.pumpingWaiters, &self);
  return result;
}

uintptr_t threadToken() {
  // A token is assigned once per thread, on its first call: the first thread to call gets 1, the
  // next 2.
  thread_local const uintptr_t token = gNextToken.fetch_add(1);
  return token;
}

void postMessage(uintptr_t threadToken) {
  Shared &s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  // Counted even when the thread is not waiting, so its next pumping wait returns kMessage at
  // once.
  ++s.pendingMessages[threadToken];
  for (Waiter *w : s.pumpingWaiters) {
    if (w->token == threadToken) w->wake.notify_one();
  }
}

uint32_t tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The 64-bit count is cut to 32 bits and the offset is added with unsigned wrap. Setting the
  // offset to 2^32 minus the current reading makes the next readings start near 0.
  return static_cast<uint32_t>(ms) + gTickOffset.load(std::memory_order_relaxed);
}

void setTickOffset(uint32_t offset) { gTickOffset.store(offset, std::memory_order_relaxed); }

namespace {
// Read lazily: the first scaledMs call fixes the factor unless setTimeScale ran first.
std::atomic<double> gTimeScale{-1.0};  // < 0: not yet read
}  // namespace

// A zero or negative factor means 1.0, which is no scaling.
void setTimeScale(double factor) { gTimeScale.store(factor > 0 ? factor : 1.0); }

uint32_t scaledMs(uint32_t ms) {
  double f = gTimeScale.load();
  if (f < 0) {
    f = 1.0;
#ifdef SUITE_TEST_SEAMS
    if (const char *p = std::getenv("OSLAYER_TIME_SCALE"); p != nullptr && *p != '\0') {
      char *end = nullptr;
      double v = std::strtod(p, &end);
      // A factor above 1 or text that does not parse is ignored, so the variable can only shorten
      // waits.
      if (end != p && v > 0 && v <= 1.0) f = v;
    }
#endif
    gTimeScale.store(f);
  }
  if (ms == 0 || f >= 1.0) return ms;
  double v = ms * f;
  // 1000 ms at 0.01 gives 10 ms. 50 ms gives 0.5, which is raised to 1, so a nonzero wait never
  // becomes 0.
  return v < 1.0 ? 1u : static_cast<uint32_t>(v);
}

}  // namespace oslayer::sync

// Named locks: one lock file each, held with flock, which the system lets go
// when its holder ends, so a crashed holder never blocks the others.

namespace oslayer::sync {

NamedLock::NamedLock(int fd, std::string path, bool creator)
    : fd_(fd), path_(std::move(path)), creator_(creator) {}

NamedLock::~NamedLock() {
  release();
  ::close(fd_);
}

std::string NamedLock::fileOf(const std::string &name) {
  const char *dir = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  std::string file;
  // Both slash kinds become '_' so a name maps to one file in the folder. "Global\_MSIExecute"
  // with XDG_RUNTIME_DIR unset gives /tmp/oslayer-lock-Global__MSIExecute.
  for (char c : name) file += (c == '\\' || c == '/') ? '_' : c;
  return folder + "/oslayer-lock-" + file;
}

NamedLock *NamedLock::create(const std::string &name, uint32_t *error) {
  std::string path = fileOf(name);
  // There is no O_EXCL, so an existing file is opened and create then waits for its current
  // holder.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error != nullptr) *error = 5;
    return nullptr;
  }
  auto *lock = new NamedLock(fd, path, true);
  // Blocks without limit until the lock is taken, so create returns only with the lock held.
  if (lock->wait(-1) != WaitResult::kSignalled) {
    delete lock;
    if (error != nullptr) *error = 5;
    return nullptr;
  }
  if (error != nullptr) *error = 0;
  return lock;
}

NamedLock *NamedLock::open(const std::string &name, uint32_t *error) {
  std::string path = fileOf(name);
  // There is no O_CREAT, so a name whose file does not exist reports 2.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno == ENOENT ? 2 : 5;
    return nullptr;
  }
  if (error != nullptr) *error = 0;
  return new NamedLock(fd, path, false);
}

WaitResult NamedLock::wait(int32_t ms) {
  // Repeated waits by the holder succeed at once. The lock is not counted, so one release lets it
  // go.
  if (held_) return WaitResult::kSignalled;
  if (ms < 0) {
    // Retries the blocking flock when a signal interrupts it.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return WaitResult::kFailed;
    }
    held_ = true;
    return WaitResult::kSignalled;
  }
  const uint32_t start = tickCount();
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return WaitResult::kSignalled;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return WaitResult::kFailed;
    // Unsigned subtraction stays correct across the tick wrap: start 0xFFFFFFF0 and now 0x10 give
    // 0x20 ms.
    if (tickCount() - start >= static_cast<uint32_t>(ms)) return WaitResult::kTimedOut;
    // Polls every 5 ms, since flock has no timed form.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void NamedLock::release() {
  if (!held_) return;
  // The creator unlinks the file before unlocking, so later open calls find no file and report 2.
  if (creator_) ::unlink(path_.c_str());
  ::flock(fd_, LOCK_UN);
  held_ = false;
}

}  // namespace oslayer::sync
