// Thread placement on the real machine and on a replayed one.
#include "oslayer/affinity.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <thread>

namespace {

namespace affinity = oslayer::affinity;

// Reads the calling thread's affinity straight from the kernel, folded into 64 bits, so the
// layer's answers can be checked independently.
uint64_t kernelThreadMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t{1} << i;
  return m;
}

TEST(AffinityTest, PlacementMovesTheThreadAndKeepsTheProcessMask) {
  uint64_t process = 0;
  ASSERT_EQ(affinity::processMask(&process), 0);
  ASSERT_NE(process, 0u);
  // Index of the highest allowed processor, e.g. a mask of 0b1011 gives 63 - 60 = 3.
  int highest = 63 - __builtin_clzll(process);
  uint64_t previous = 0;
  ASSERT_EQ(affinity::setThreadMask(uint64_t{1} << highest, &previous), 0);
  EXPECT_EQ(previous, process);
  // Yields so the thread can be moved onto the one allowed processor before asking where it runs.
  affinity::yield();
  EXPECT_EQ(affinity::currentProcessor(), highest);
  EXPECT_EQ(kernelThreadMask(), uint64_t{1} << highest);
  uint64_t whilePlaced = 0;
  ASSERT_EQ(affinity::processMask(&whilePlaced), 0);
  EXPECT_EQ(whilePlaced, process) << "placing one thread does not shrink the process";
  // Restores the saved mask; otherwise later tests on this thread would stay pinned to one
  // processor.
  ASSERT_EQ(affinity::setThreadMask(previous, nullptr), 0);
  EXPECT_EQ(kernelThreadMask(), process);
}

TEST(AffinityTest, AMaskOutsideTheProcessIsRefused) {
  uint64_t process = 0;
  ASSERT_EQ(affinity::processMask(&process), 0);
  if (process == ~uint64_t{0}) GTEST_SKIP() << "no processor outside the process";
  // Only bit 63 is tried, and the test is skipped when the process already has it.
  uint64_t outside = ~process & (uint64_t{1} << 63);
  if (outside == 0) GTEST_SKIP();
  EXPECT_EQ(affinity::setThreadMask(outside, nullptr), EINVAL);
}

TEST(AffinityTest, PrioritiesAreRecordedPerThread) {
  EXPECT_EQ(affinity::setThreadPriority(15), 0);
  EXPECT_EQ(affinity::threadPriority(), 15);
  // A new thread still sees 0, so the 15 set above belongs to this thread only.
  std::thread([] { EXPECT_EQ(affinity::threadPriority(), 0); }).join();
  // Setting answers the previous priority, and this call also puts 0 back.
  EXPECT_EQ(affinity::setThreadPriority(0), 15);
}

TEST(AffinityTest, ReplayedMachine) {
  affinity::Replay replay;
  // Replayed processors 0, 1 and 3, where processor 3 is allowed but choosing it fails with
  // refuseError.
  replay.processMask = 0b1011;
  replay.refuseMask = 0b1000;
  replay.refuseError = EPERM;
  affinity::setReplay(&replay);
  uint64_t mask = 0;
  ASSERT_EQ(affinity::processMask(&mask), 0);
  EXPECT_EQ(mask, 0b1011u);
  EXPECT_EQ(affinity::currentProcessor(), 0);
  uint64_t previous = 0;
  EXPECT_EQ(affinity::setThreadMask(0b0010, &previous), 0);
  EXPECT_EQ(previous, 0b1011u);
  EXPECT_EQ(affinity::currentProcessor(), 1);
  // Bit 2 is outside the replayed process mask, so EINVAL; bit 3 is inside but in refuseMask, so
  // EPERM. Neither failure moves the thread off processor 1.
  EXPECT_EQ(affinity::setThreadMask(0b0100, nullptr), EINVAL) << "outside the process";
  EXPECT_EQ(affinity::setThreadMask(0b1000, nullptr), EPERM) << "refused";
  EXPECT_EQ(affinity::currentProcessor(), 1);
  std::thread([] { EXPECT_EQ(affinity::currentProcessor(), 0); }).join();

  // Installing the replay again resets every thread's placement, so this thread reports 0 below.
  replay.processMaskError = EPERM;
  affinity::setReplay(&replay);
  EXPECT_EQ(affinity::processMask(&mask), EPERM);
  EXPECT_EQ(affinity::currentProcessor(), 0) << "a new machine starts every thread afresh";
  // Clearing the replay returns to the kernel's answers.
  affinity::setReplay(nullptr);
  EXPECT_EQ(affinity::processMask(&mask), 0);
  EXPECT_EQ(mask, kernelThreadMask());
}

}  // namespace
