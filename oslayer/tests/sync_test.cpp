/*
 * Exercises the synchronisation layer. It covers auto-reset events that keep one pending signal,
 * and waitAny over an array of events that also takes messages posted to the calling thread when
 * told to pump. It also covers a 32-bit millisecond tick count that can be shifted to test
 * wraparound, and named locks with XDG_RUNTIME_DIR pointed at a fresh temporary folder. Timing
 * checks use a steady clock and generous upper bounds.
 */
#include "oslayer/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "testing/support/TestSupport.h"

namespace sy = oslayer::sync;
using sy::WaitResult;
using Clock = std::chrono::steady_clock;

namespace {

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(OsEvent, SignalBeforeWaitIsKeptForOneWaiter) {
  sy::Event e;
  EXPECT_EQ(WaitResult::kTimedOut, e.wait(0));
  e.set();
  e.set();  // auto-reset: two sets before a wait are one signal
  EXPECT_EQ(WaitResult::kSignalled, e.wait(0));
  EXPECT_EQ(WaitResult::kTimedOut, e.wait(0));

  sy::Event initially(true);
  // -1 waits without limit; it returns at once because the event was created signalled, and that
  // wait consumes the signal.
  EXPECT_EQ(WaitResult::kSignalled, initially.wait(-1));
  EXPECT_EQ(WaitResult::kTimedOut, initially.wait(0));
}

TEST(OsEvent, WaitTimesOutNoEarlierThanAsked) {
  sy::Event e;
  const auto start = Clock::now();
  EXPECT_EQ(WaitResult::kTimedOut, e.wait(50));
  EXPECT_GE(msSince(start), 50);
}

TEST(OsEvent, SetWakesAWaitingThreadAndEachSetReleasesOneWaiter) {
  sy::Event e;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (e.wait(10000) == WaitResult::kSignalled) ++woken;
    });
  }
  // Gives both threads time to block first; a set made before a waiter arrives is still kept for
  // it, so the counts hold either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  e.set();
  const auto start = Clock::now();
  while (woken.load() < 1 && msSince(start) < 5000) std::this_thread::yield();
  // Waits a little longer so that a second, wrongly woken waiter would have had time to count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1, woken.load());  // one signal, one waiter
  e.set();
  for (auto &t : waiters) t.join();
  EXPECT_EQ(2, woken.load());
  EXPECT_EQ(WaitResult::kTimedOut, e.wait(0));
}

TEST(OsWaitAny, TakesTheLowestSetEventAndOnlyThatOne) {
  sy::Event a, b, c;
  sy::Event *events[] = {&a, &b, &c};
  c.set();
  b.set();
  int which = -1;
  // With b and c both set, the lowest index wins and only b's signal is consumed. The first call
  // gives 1, the second gives 2, and the third times out.
  ASSERT_EQ(WaitResult::kSignalled, sy::waitAny(events, 3, false, 0, &which));
  EXPECT_EQ(1, which);
  ASSERT_EQ(WaitResult::kSignalled, sy::waitAny(events, 3, false, 0, &which));
  EXPECT_EQ(2, which);
  EXPECT_EQ(WaitResult::kTimedOut, sy::waitAny(events, 3, false, 0, &which));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.set();
  });
  which = -1;
  EXPECT_EQ(WaitResult::kSignalled, sy::waitAny(events, 3, false, 10000, &which));
  EXPECT_EQ(2, which);
  setter.join();

  // A zero count, a null entry or a null array makes waitAny fail instead of waiting.
  EXPECT_EQ(WaitResult::kFailed, sy::waitAny(events, 0, false, 0, &which));
  sy::Event *withNull[] = {&a, nullptr};
  EXPECT_EQ(WaitResult::kFailed, sy::waitAny(withNull, 2, false, 0, &which));
  EXPECT_EQ(WaitResult::kFailed, sy::waitAny(nullptr, 1, false, 0, &which));
}

TEST(OsWaitAny, PostedMessagesWakeOnlyAPumpingWaitOfThatThread) {
  sy::Event a;
  sy::Event *events[] = {&a};
  const uintptr_t me = sy::threadToken();
  EXPECT_NE(0u, me);
  sy::postMessage(me);
  sy::postMessage(me);
  int which = -1;
  // Queued messages are ignored when pumping is off.
  EXPECT_EQ(WaitResult::kTimedOut, sy::waitAny(events, 1, false, 0, &which));  // not pumping
  a.set();
  // When pumping, a set event is reported before pending messages. Unlike event sets, the two
  // posts stay two messages, taken one per call, the second even with no events.
  EXPECT_EQ(WaitResult::kSignalled, sy::waitAny(events, 1, true, 0, &which));  // events first
  EXPECT_EQ(WaitResult::kMessage, sy::waitAny(events, 1, true, 0, &which));
  EXPECT_EQ(WaitResult::kMessage, sy::waitAny(nullptr, 0, true, 0, &which));
  EXPECT_EQ(WaitResult::kTimedOut, sy::waitAny(events, 1, true, 0, &which));

  // Another thread's token differs and its messages are not ours.
  uintptr_t other = 0;
  std::thread([&] { other = sy::threadToken(); }).join();
  EXPECT_NE(me, other);
  sy::postMessage(other);
  // A message posted to another thread's token is never seen by this thread.
  EXPECT_EQ(WaitResult::kTimedOut, sy::waitAny(events, 1, true, 0, &which));

  std::thread poster([me] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sy::postMessage(me);
  });
  const auto start = Clock::now();
  EXPECT_EQ(WaitResult::kMessage, sy::waitAny(events, 1, true, 10000, &which));
  EXPECT_LT(msSince(start), 5000);
  poster.join();
}

TEST(OsTickCount, FollowsTheMonotonicClockAcrossTheWrap) {
  sy::setTickOffset(0);
  const uint32_t now = sy::tickCount();
  sy::setTickOffset(0u - now - 10u);  // about 10 ms before the counter wraps
  const uint32_t before = sy::tickCount();
  EXPECT_GT(before, 0xFFFFFF00u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t after = sy::tickCount();
  EXPECT_LT(after, 1000u);  // wrapped
  // Unsigned subtraction works modulo 2^32, so a span across the wrap comes out right: before
  // 0xFFFFFFF6 and after 0x14 give 30.
  const uint32_t elapsed = after - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
  sy::setTickOffset(0);
}

}  // namespace

namespace {

TEST(OsNamedLock, OpenFailsUntilCreatedThenWaitsForTheHolder) {
  suite_testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  uint32_t error = 0;
  // Opening a name nobody created fails, with error code 2.
  EXPECT_EQ(nullptr, sy::NamedLock::open("Global\\_MSIExecute", &error));
  EXPECT_EQ(2u, error);

  sy::NamedLock *holder = sy::NamedLock::create("Global\\_MSIExecute", &error);
  ASSERT_NE(nullptr, holder);
  sy::NamedLock *waiter = sy::NamedLock::open("Global\\_MSIExecute", &error);
  ASSERT_NE(nullptr, waiter);
  // The creator holds the lock, so an opener's wait times out until the holder releases it.
  EXPECT_EQ(WaitResult::kTimedOut, waiter->wait(30));
  std::thread releaser([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder->release();
  });
  EXPECT_EQ(WaitResult::kSignalled, waiter->wait(-1));
  releaser.join();
  delete waiter;
  delete holder;
  // released by its creator: gone
  EXPECT_EQ(nullptr, sy::NamedLock::open("Global\\_MSIExecute", &error));
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
