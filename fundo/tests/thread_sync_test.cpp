// Events, mutexes, interlocked operations and thread settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fundo/config/ThThread.h"
#include "fundo/services/Services.h"
#include "fundo/threads/ProtectedAtomic.h"
#include "fundo/threads/ThEvent.h"
#include "fundo/threads/ThMutex.h"
#include "oslayer/sync.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits (briefly) until `done` holds; false after two seconds.
template <class Pred>
bool Eventually(Pred done) {
  // The two-second limit keeps a condition that never comes true from hanging the test; callers
  // ASSERT on the false result, so a timeout fails the test instead.
  auto limit = Clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (Clock::now() > limit) return false;
    // Yields instead of sleeping, so the poll notices the condition quickly while the thread under
    // test can still run.
    std::this_thread::yield();
  }
  return true;
}

// Reaches past the ThEvent record to its platform object so tests can read the waiter count; the
// cast assumes every event made here holds a PlatformEventNative.
PlatformEventNative *Platform(ThEvent e) { return static_cast<PlatformEventNative *>(e->platformEvent); }

class EventTest : public ::testing::Test {
 protected:
  // Each test gets a fresh event, created unsignalled (third argument false); the ASSERT stops the
  // test before it can use a null event_.
  void SetUp() override { ASSERT_EQ(ThEventCreate(&event_, nullptr, false), 0); }
  // Destroy must succeed after every test, so a test that swaps or damages the record cannot use
  // this fixture.
  void TearDown() override { EXPECT_EQ(ThEventDestroy(event_), 0); }
  ThEvent event_ = nullptr;
};

TEST_F(EventTest, RecordCarriesItsVerifier) {
  // The record holds the four bytes "Evnt"; the tests below show that destroy, signal and wait
  // behave differently when this verifier does not match.
  EXPECT_EQ(std::memcmp(&event_->verifier, "Evnt", 4), 0);
  EXPECT_EQ(event_->signalCallback, nullptr);
}

TEST_F(EventTest, SignalWithoutWaiterIsKeptForTheNextWait) {
  // Signal returns the number of threads it woke, 0 here, yet the signal stays pending for the
  // next wait.
  EXPECT_EQ(ThEventSignal(event_), 0);  // nobody was woken
  // 0 means the wait consumed a signal; 123 on the next line is the timeout result, showing that
  // one wait used the pending signal up.
  EXPECT_EQ(ThEventWaitTimeout(event_, 0), 0);
  EXPECT_EQ(ThEventWaitTimeout(event_, 0), 123);
  // Two signals in a row are one pending signal.
  ThEventSignal(event_);
  // A second signal while one is already pending does not queue, so only the first of the two
  // zero-time waits below succeeds.
  ThEventSignal(event_);
  EXPECT_EQ(ThEventWaitTimeout(event_, 0), 0);
  EXPECT_EQ(ThEventWaitTimeout(event_, 0), 123);
}

TEST_F(EventTest, TimedWaitLastsAtLeastItsTime) {
  auto start = Clock::now();
  // With no signal, the wait returns the timeout result 123, and only after the full 50 ms.
  EXPECT_EQ(ThEventWaitTimeout(event_, 50), 123);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(EventTest, SignalWakesAWaitingThread) {
  std::atomic<MgErr> result{-1};
  std::thread waiter([&] { result = ThEventWait(event_); });
  // Waits until the waiter is really blocked inside the platform event, so the signal below wakes
  // it instead of being left pending.
  ASSERT_TRUE(Eventually([&] { return Platform(event_)->Waiters() == 1; }));
  // Signal returns 1 here because exactly one thread was waiting and was woken.
  EXPECT_EQ(ThEventSignal(event_), 1);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  // The platform object lowers its waiter count once the woken thread leaves the wait.
  EXPECT_EQ(Platform(event_)->Waiters(), 0);
  // The signal was used up by the waiter.
  EXPECT_EQ(ThEventWaitTimeout(event_, 0), 123);
}

TEST_F(EventTest, SignalWakesATimedWaitBeforeItsTime) {
  std::atomic<MgErr> result{-1};
  // The 10-second timeout is far longer than the test, so a prompt result of 0 shows that the
  // signal ended the wait and the timeout did not.
  std::thread waiter([&] { result = ThEventWaitTimeout(event_, 10000); });
  ASSERT_TRUE(Eventually([&] { return Platform(event_)->Waiters() == 1; }));
  ThEventSignal(event_);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
}

TEST_F(EventTest, OneSignalWakesOneOfTwoWaiters) {
  std::atomic<int> woken{0};
  auto wait = [&] {
    // Each waiter gives up after 300 ms, so the thread that misses the single signal times out and
    // the test still ends.
    if (ThEventWaitTimeout(event_, 300) == 0) ++woken;
  };
  std::thread a(wait), b(wait);
  // Both threads must be blocked before the signal; otherwise one could arrive after it and
  // consume a pending signal instead of timing out.
  ASSERT_TRUE(Eventually([&] { return Platform(event_)->Waiters() == 2; }));
  ThEventSignal(event_);
  a.join();
  b.join();
  // The signal wakes one waiter only; the other one returns on its 300 ms timeout.
  EXPECT_EQ(woken.load(), 1);
}

TEST(Event, InitiallySignalled) {
  ThEvent e = nullptr;
  // Passing true creates the event already signalled; this acts as one pending signal, which the
  // first wait consumes.
  ASSERT_EQ(ThEventCreate(&e, nullptr, true), 0);
  EXPECT_EQ(ThEventWaitTimeout(e, 0), 0);
  EXPECT_EQ(ThEventWaitTimeout(e, 0), 123);
  EXPECT_EQ(ThEventDestroy(e), 0);
}

TEST(Event, NullAndBadRecords) {
  DebugCapture capture;
  // A null out-pointer makes create return 1; signal on null is a no-op that wakes 0 threads, and
  // a timed wait on null returns 1.
  EXPECT_EQ(ThEventCreate(nullptr, nullptr, false), 1);
  EXPECT_EQ(ThEventSignal(nullptr), 0);
  EXPECT_EQ(ThEventWaitTimeout(nullptr, 0), 1);
  EXPECT_NE(ThEventDestroy(nullptr), 0);
  // Of the four null calls, only destroy writes a level-3 report.
  EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"Bad ThEvent in ThEventDestroy()"});
  // A record with a wrong verifier is left alone (it is on the stack here).
  ThEventRecord bogus{0x12345678u, nullptr, nullptr};
  // The verifier does not match, so destroy returns an error without freeing the record, which
  // here lives on the stack.
  EXPECT_NE(ThEventDestroy(&bogus), 0);
}

TEST(EventDeathTest, SignalOnABadRecordIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThEventRecord bogus{0x12345678u, nullptr, nullptr};
  // Unlike destroy, signal and wait treat a bad verifier as fatal and end the process with exit
  // code 1.
  EXPECT_EXIT(ThEventSignal(&bogus), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(static_cast<void>(ThEventWaitTimeout(&bogus, 0)), ::testing::ExitedWithCode(1), "");
}

// A platform object that fails as a broken kernel object would.
class BrokenPlatformEvent : public PlatformEvent {
 public:
  // Signal and TryConsume report nothing woken and nothing pending, every wait returns 2, and
  // Close fails with 42, so the tests can drive the error paths of ThEvent.
  int32_t Signal() override { return 0; }
  int32_t TryConsume() override { return 0; }
  int32_t Wait(int32_t) override { return 2; }
  int32_t WaitWithNotifier(void *, void *, int32_t) override { return 2; }
  int32_t WaitEither(PlatformEvent *, bool, int32_t, bool *, bool *) override { return 2; }
  void Statistics(int32_t *, int32_t *, int32_t *, int32_t *) override {}
  MgErr Init(bool) override { return 0; }
  MgErr Close() override { return 42; }
};

ThEvent MakeBrokenEvent() {
  ThEvent e = nullptr;
  EXPECT_EQ(ThEventCreate(&e, nullptr, false), 0);
  // The real platform event is deleted before the broken one takes its place; ThEventDestroy later
  // closes the replacement and gets its 42.
  delete e->platformEvent;
  e->platformEvent = new BrokenPlatformEvent;
  return e;
}

TEST(Event, CloseFailureIsReportedAndTheRecordFreed) {
  ThEvent e = MakeBrokenEvent();
  DebugCapture capture;
  // The Close failure comes back from destroy as a nonzero result, and its MgErr value appears in
  // the level-3 report.
  EXPECT_NE(ThEventDestroy(e), 0);
  EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"DestroyPlatformEvent failed with MgErr 42."});
}

// The line each fatal event error writes to the debugger output before the
// process ends with exit code 1.
TEST(EventDeathTest, FatalErrorsWriteTheirLineFirst) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char *name;
    void (*call)();
    const char *text;
  };
  // Each case pairs a fatal call with the text that its error line must end with; for the
  // bad-verifier wait that text is empty after "): ".
  const Case cases[] = {
      {"signal, bad verifier",
       [] {
         ThEventRecord bogus{0x12345678u, nullptr, nullptr};
         ThEventSignal(&bogus);
       },
       "Bad verifier in event."},
      {"wait, bad verifier",
       [] {
         ThEventRecord bogus{0x12345678u, nullptr, nullptr};
         static_cast<void>(ThEventWaitTimeout(&bogus, 0));  // the report ends the process first
       },
       ""},
      {"failed platform wait", [] { static_cast<void>(ThEventWaitTimeout(MakeBrokenEvent(), 0)); }, "Wait on event failed"},
  };
  suite_testing::TempDir temp;
  std::filesystem::path dir = temp.path();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path out = dir / "debug.txt";
    // Removing the file before each case makes sure the line read afterwards comes from this
    // case's child process.
    std::filesystem::remove(out);
    // The child points the debugger output at the file and makes the fatal call; if that call
    // returns, the child exits with 7, so the expected code 1 is not met.
    EXPECT_EXIT(
        {
          setenv("OSLAYER_DEBUG_OUTPUT", out.c_str(), 1);
          c.call();
          _exit(7);
        },
        ::testing::ExitedWithCode(1), "");
    std::string line = suite_testing::readFile(out.string());
    // A fatal line starts with "ERR " and ends with "): ", the case text and a newline; the part
    // in between is not checked.
    EXPECT_EQ(line.rfind("ERR ", 0), 0u) << line;
    std::string tail = std::string("): ") + c.text + "\n";
    // Guards the substr below: for a line shorter than the tail, the start index would wrap
    // around.
    ASSERT_GE(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
}

// A plain global, because signalCallback is a plain function pointer and cannot capture state.
int gCallbackSignals = 0;
void CountSignal(ThEvent) { ++gCallbackSignals; }

TEST(Event, SignalCallbackSeesEverySignal) {
  ThEvent e = nullptr;
  ASSERT_EQ(ThEventCreate(&e, nullptr, false), 0);
  gCallbackSignals = 0;
  // The callback is installed after creation and runs on each ThEventSignal even with no waiter,
  // so two signals count 2 although only one stays pending.
  e->signalCallback = &CountSignal;
  ThEventSignal(e);
  ThEventSignal(e);
  EXPECT_EQ(gCallbackSignals, 2);
  ThEventDestroy(e);
}

class WaitEitherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ThEventCreate(&a_, nullptr, false), 0);
    ASSERT_EQ(ThEventCreate(&b_, nullptr, false), 0);
  }
  void TearDown() override {
    ThEventDestroy(a_);
    ThEventDestroy(b_);
  }
  int32_t WaitEither(bool pump, int32_t ms) {
    // Waits on a_ and b_ together; pump also lets a posted thread message end the wait, and
    // message_ and other_ report which source woke it.
    return a_->platformEvent->WaitEither(b_->platformEvent, pump, ms, &message_, &other_);
  }
  ThEvent a_ = nullptr, b_ = nullptr;
  // Both flags start true so the tests can see the call writing false into them.
  bool message_ = true, other_ = true;
};

TEST_F(WaitEitherTest, PendingSignalsAndTimeOut) {
  ThEventSignal(a_);
  ThEventSignal(b_);
  // With both events pending, the first call takes a_'s signal and clears both flags; the second
  // takes b_'s and sets other_. A result of 0 means woken, 1 means timed out.
  EXPECT_EQ(WaitEither(false, 0), 0);  // this event first
  EXPECT_FALSE(other_);
  EXPECT_FALSE(message_);
  EXPECT_EQ(WaitEither(false, 0), 0);
  EXPECT_TRUE(other_);
  auto start = Clock::now();
  EXPECT_EQ(WaitEither(false, 20), 1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(WaitEitherTest, WokenByTheOtherEventOrByAMessage) {
  std::thread signaller([&] {
    // The signaller waits until the main thread is blocked on b_ before it signals, so the wake
    // happens during the wait.
    Eventually([&] { return Platform(b_)->Waiters() == 1; });
    ThEventSignal(b_);
  });
  EXPECT_EQ(WaitEither(false, 5000), 0);
  EXPECT_TRUE(other_);
  signaller.join();

  // threadToken identifies the main thread, so the poster thread can post a message to it.
  uintptr_t me = oslayer::sync::threadToken();
  std::thread poster([&] {
    Eventually([&] { return Platform(a_)->Waiters() == 1; });
    oslayer::sync::postMessage(me);
  });
  // With pump true, the posted message ends the wait; message_ is set and other_ stays false.
  EXPECT_EQ(WaitEither(true, 5000), 0);
  EXPECT_TRUE(message_);
  EXPECT_FALSE(other_);
  poster.join();
  // After either kind of wake, both events have dropped the waiter they counted for the call.
  EXPECT_EQ(Platform(a_)->Waiters(), 0);
  EXPECT_EQ(Platform(b_)->Waiters(), 0);
}

TEST(PlatformEvent, WindowsEventKeepsNoStatisticsAndNoNotifier) {
  PlatformEventNative e;
  ASSERT_EQ(e.Init(false), 0);
  int32_t count = 1, average = 1, minimum = 1, maximum = 1;
  e.Statistics(&count, &average, &minimum, &maximum);
  // Statistics sets all four outputs to 0 although they start at 1, and WaitWithNotifier returns 2
  // without waiting.
  EXPECT_EQ(count + average + minimum + maximum, 0);
  EXPECT_EQ(e.WaitWithNotifier(nullptr, nullptr, 0), 2);
  EXPECT_EQ(e.Close(), 0);
}

class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ThMutexCreate(&mutex_, "TestMutex"), 0);
    signals_ = 0;
    // A lambda without captures converts to the callback's function pointer, which is why it
    // counts in the static signals_.
    mutex_->event->signalCallback = [](ThEvent) { ++signals_; };
  }
  void TearDown() override { EXPECT_EQ(ThMutexDestroy(mutex_), 0); }
  ThMutex mutex_ = nullptr;
  // Static so the callback can reach it, and atomic because signals can come from other threads;
  // SetUp resets it for each test.
  static inline std::atomic<int> signals_{0};
};

TEST_F(MutexTest, FreeLockAndUnlockNeverTouchTheEvent) {
  EXPECT_EQ(std::memcmp(&mutex_->verifier, "Mutx", 4), 0);
  // count is -1 when the mutex is free and 0 with one holder; a second locker raises it to 1, as
  // the next test waits for.
  EXPECT_EQ(mutex_->count.load(), -1);
  ThMutexLock(mutex_);
  EXPECT_EQ(mutex_->count.load(), 0);
  ThMutexUnlock(mutex_);
  EXPECT_EQ(mutex_->count.load(), -1);
  EXPECT_EQ(signals_.load(), 0);
  // TryConsume returning 0 shows that the uncontended unlock left no pending signal for a later
  // locker to take.
  EXPECT_EQ(Platform(mutex_->event)->TryConsume(), 0);  // no signal pending either
  {
    // The guard takes the address of the handle, locks when it is built and unlocks at the end of
    // the scope.
    ThMutexGuard guard(&mutex_);
    EXPECT_EQ(mutex_->count.load(), 0);
  }
  EXPECT_EQ(mutex_->count.load(), -1);
  EXPECT_EQ(signals_.load(), 0);
}

TEST_F(MutexTest, SecondLockerWaitsUntilTheFirstUnlocks) {
  ThMutexLock(mutex_);
  std::atomic<bool> holding{false};
  std::thread second([&] {
    ThMutexLock(mutex_);
    holding = true;
    ThMutexUnlock(mutex_);
  });
  // count 1 means the second thread is waiting; the short sleep gives it time to take the lock if
  // it could, and holding must still be false.
  ASSERT_TRUE(Eventually([&] { return mutex_->count.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(holding.load());
  ThMutexUnlock(mutex_);
  second.join();
  EXPECT_TRUE(holding.load());
  // Exactly one signal: the unlock woke the single waiter through the event.
  EXPECT_EQ(signals_.load(), 1);
  EXPECT_EQ(mutex_->count.load(), -1);
}

TEST_F(MutexTest, CountsStayExactUnderContention) {
  int64_t total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads each make 20000 guarded increments of a plain int64_t, so any lost update
      // would show in the 80000 total.
      for (int i = 0; i < 20000; ++i) {
        ThMutexGuard guard(&mutex_);
        ++total;
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(total, 80000);
  EXPECT_EQ(mutex_->count.load(), -1);
}

TEST(Mutex, NullMutexMeansNoLocking) {
  ThMutex none = nullptr;
  // Lock, unlock, the guard and destroy all accept a null ThMutex; only create with a null
  // out-pointer is an error, returning 1.
  ThMutexLock(none);
  ThMutexUnlock(none);
  { ThMutexGuard guard(&none); }
  EXPECT_EQ(ThMutexDestroy(nullptr), 0);
  EXPECT_EQ(ThMutexCreate(nullptr, "x"), 1);
}

TEST(Mutex, DestroyWithABadVerifierReportsAndFreesNothing) {
  DebugCapture capture;
  // Built by hand so destroy sees a wrong verifier; it must report the problem and leave the stack
  // object alone.
  ThMutexRecord bogus;
  bogus.count.store(-1);
  bogus.event = nullptr;
  bogus.verifier = 0x4D555458u;  // "XTUM": the right bytes in the wrong order
  EXPECT_NE(ThMutexDestroy(&bogus), 0);
  EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"bad mutex verifier in ThMutexDestroy"});
}

TEST(ProtectedAtomic, ExchangeAndCompareAndSwap) {
  int32_t word = 5;
  // ProtectedExchange stores the new value and returns the old one.
  EXPECT_EQ(ProtectedExchange(&word, 9), 5);
  EXPECT_EQ(word, 9);
  struct Case {
    int32_t start, value, expected;
    bool swapped;
    int32_t after;
  };
  // The arguments are (address, new value, expected): the swap happens only when the word equals
  // expected, so {9,1,8} returns false and leaves 9, while {-1,0,-1} stores 0.
  const Case cases[] = {{9, 1, 9, true, 1}, {9, 1, 8, false, 9}, {-1, 0, -1, true, 0}, {0, 7, 7, false, 0}};
  for (const Case &c : cases) {
    word = c.start;
    EXPECT_EQ(ProtectedCompareAndSwap(&word, c.value, c.expected), c.swapped);
    EXPECT_EQ(word, c.after);
  }
  // Only one of many racing threads claims a free word.
  int32_t claim = 0;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Eight threads race to move claim from 0 to 1; the compare-and-swap lets just one of them
      // succeed.
      if (ProtectedCompareAndSwap(&claim, 1, 0)) ++winners;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

TEST(ProtectedAtomic, ServiceRecordsTheProcessorCheck) {
  IServiceObject *service = ProtectedAtomicOperationsService();
  EXPECT_STREQ(service->Name(), "ProtectedAtomicOperations");
  EXPECT_EQ(service->Start(), 0);
  // After the start, ProtectedAtomicHasCX8 reports the result of the processor check.
  EXPECT_TRUE(ProtectedAtomicHasCX8());
  EXPECT_EQ(service->Stop(), 0);
}

TEST(ThreadPriorities, ReportNamesEachInconsistentPair) {
  struct Case {
    const char *name;
    int32_t priorities[5];
    std::vector<std::string> inconsistencies;
  };
  // The priorities are in the order background, normal, high, very high, time critical. Each
  // adjacent pair from normal upward in which the lower token has the higher value gives one
  // level-3 line; equal values give none, and background is not compared, as the descending case
  // shows.
  const Case cases[] = {
      {"defaults", {-15, 0, 1, 2, 15}, {}},
      {"thpri_high -1", {-15, 0, -1, 2, 15},
       {"inconsistent thread priority token configuration: normal is higher priority than high (VI 'above normal')"}},
      {"all equal", {0, 0, 0, 0, 0}, {}},
      {"descending",
       {15, 2, 1, 0, -15},
       {"inconsistent thread priority token configuration: normal is higher priority than high (VI 'above normal')",
        "inconsistent thread priority token configuration: high (VI 'above normal') is higher priority than very "
        "high (VI 'high')",
        "inconsistent thread priority token configuration: very high (VI 'high') is higher priority than time "
        "critical"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DebugCapture capture;
    ThThreadReportPriorities(c.priorities);
    EXPECT_EQ(capture.Texts(3), c.inconsistencies);
    // Texts(0) holds the full listing: a heading and then one tab-indented line per token, six
    // lines in all, with normal and very high at indexes 2 and 4.
    std::vector<std::string> report = capture.Texts(0);
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report[0], "using thread priorities:");
    EXPECT_EQ(report[1], "\tbackground: " + std::to_string(c.priorities[0]));
    EXPECT_EQ(report[3], "\thigh (VI 'above normal'): " + std::to_string(c.priorities[2]));
    EXPECT_EQ(report[5], "\ttime critical: " + std::to_string(c.priorities[4]));
  }
}

TEST(ThreadSettings, ServiceKeepsDefaultsWithoutConfigurationAndMakesItsLock) {
  DebugCapture capture;
  IServiceObject *service = ThThreadService();
  EXPECT_STREQ(service->Name(), "ThThread");
  // Before the service starts there is no thread lock, so ThThreadCreateLock returns null.
  EXPECT_EQ(ThThreadCreateLock(), nullptr);
  ASSERT_EQ(service->Start(), 0);
  // With no configuration, each priority keeps its default from kThreadPriorityTokens and nothing
  // is reported at level 3.
  for (int i = 0; i < kThreadPriorityCount; ++i)
    EXPECT_EQ(ThThreadPriority(i), kThreadPriorityTokens[i].defaultPriority);
  EXPECT_TRUE(capture.Texts(3).empty());
  ThMutex lock = ThThreadCreateLock();
  ASSERT_NE(lock, nullptr);
  ThMutexLock(lock);
  ThMutexUnlock(lock);

  int here = 1, there = 2;
  // The local slot is kept per thread: a new thread starts with null, and its own setting leaves
  // the main thread's value unchanged.
  ThThreadSetLocal(&here);
  std::thread other([&] {
    EXPECT_EQ(ThThreadGetLocal(), nullptr);
    ThThreadSetLocal(&there);
    EXPECT_EQ(ThThreadGetLocal(), &there);
  });
  other.join();
  EXPECT_EQ(ThThreadGetLocal(), &here);

  EXPECT_EQ(service->Stop(), 0);
  // Stopping the service removes the lock and clears the main thread's local value.
  EXPECT_EQ(ThThreadCreateLock(), nullptr);
  EXPECT_EQ(ThThreadGetLocal(), nullptr);
}

TEST(ThreadServices, NamesAndDependencies) {
  struct Recorder : IServiceDependencyList {
    std::vector<IServiceObject *> added;
    // Records the services that a service adds as dependencies, in the order it adds them.
    void Add(IServiceObject *s) override { added.push_back(s); }
  };
  struct Case {
    IServiceObject *(*getter)();
    const char *name;
    std::vector<IServiceObject *(*)()> dependencies;
  };
  const Case cases[] = {
      {ThEventService, "ThEvent", {}},
      {ThMutexService, "ThMutex", {ThEventService}},
      {ProtectedAtomicOperationsService, "ProtectedAtomicOperations", {ThMutexService}},
      {ThThreadService, "ThThread", {ThMutexService, ThEventService, ConfigManagerService, ConfigCoreTypesService}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IServiceObject *service = c.getter();
    EXPECT_STREQ(service->Name(), c.name);
    // While the service is running, a second call to the getter returns the same object.
    EXPECT_EQ(c.getter(), service);
    Recorder list;
    service->ListDependencies(&list);
    ASSERT_EQ(list.added.size(), c.dependencies.size());
    for (size_t i = 0; i < c.dependencies.size(); ++i) EXPECT_EQ(list.added[i], c.dependencies[i]());
    // A start and stop destroy the object; the getter makes a new one.
    EXPECT_EQ(service->Start(), 0);
    EXPECT_EQ(service->Stop(), 0);
  }
}

}  // namespace
