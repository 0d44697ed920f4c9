// Apartment answers per thread: what shortcut resolution decides on.
#include "oslayer/com.h"

#include <gtest/gtest.h>

#include <thread>

namespace com = oslayer::com;

namespace {

// Runs body on a new thread and waits for it, so each test starts from a thread that has never
// entered an apartment.
template <class Body>
void OnFreshThread(Body body) {
  std::thread t(body);
  t.join();
}

TEST(Com, SingleThreadedApartmentCountsItsEntries) {
  OnFreshThread([] {
    EXPECT_EQ(com::initialize(), com::kOk);
    // A repeated entry answers kFalse, and each successful entry needs its own uninitialize before
    // the thread has left.
    EXPECT_EQ(com::initialize(), com::kFalse);
    com::uninitialize();
    com::uninitialize();
    // Left completely: the next entry is a first one again.
    EXPECT_EQ(com::initialize(), com::kOk);
    com::uninitialize();
  });
}

TEST(Com, AThreadInTheOtherApartmentGetsChangedMode) {
  OnFreshThread([] {
    EXPECT_EQ(com::initializeMultithreaded(), com::kOk);
    // The kChangedMode request is not counted: one uninitialize leaves completely, as the next kOk
    // shows.
    EXPECT_EQ(com::initialize(), com::kChangedMode);
    com::uninitialize();
    EXPECT_EQ(com::initialize(), com::kOk);
    EXPECT_EQ(com::initializeMultithreaded(), com::kChangedMode);
    com::uninitialize();
  });
}

TEST(Com, ThreadsDoNotShareTheirState) {
  OnFreshThread([] {
    EXPECT_EQ(com::initializeMultithreaded(), com::kOk);
    // The inner thread gets kOk for a single-threaded entry even though its parent is in the
    // multithreaded apartment.
    OnFreshThread([] {
      EXPECT_EQ(com::initialize(), com::kOk);
      com::uninitialize();
    });
    com::uninitialize();
  });
}

}  // namespace
