// Fault handlers on real faulting instructions: RDMSR in user mode (a
// general-protection fault, SIGSEGV) and UD2 (SIGILL).
#include "oslayer/faults.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <vector>

namespace {

using oslayer::faults::Action;
using oslayer::faults::Context;

// Holds the EAX and EDX values runRdmsr sees after the instruction. A taking handler zeroes rax
// and rdx, so 0 here in place of the markers shows that the handler's register changes reached the
// resumed code.
struct Rdmsr {
  uint32_t eax;
  uint32_t edx;
};

// RDMSR (0F 32) of register 0x10 with marker values in EAX and EDX.
__attribute__((noinline)) Rdmsr runRdmsr() {
  uint32_t eax = 0x1111, edx = 0x2222;
  // The "+a" and "+d" constraints make EAX and EDX both inputs and outputs. When a handler resumes
  // execution past the instruction, the returned pair is whatever the handler left in rax and rdx;
  // ECX selects the register.
  asm volatile("rdmsr" : "+a"(eax), "+d"(edx) : "c"(0x10u) : "memory");
  return {eax, edx};
}

// Raises SIGILL. noinline keeps the instruction inside its own call, so the handler's skip lands
// on this function's return path.
__attribute__((noinline)) void runUd2() { asm volatile("ud2" ::: "memory"); }

// Shared with every installed handler through the user pointer. order logs the Id of each handler
// in the order they were called. flags starts at 99 so that a handler's write of 0 can be seen.
struct Seen {
  std::vector<int> order;
  uint32_t code = 0;
  uint32_t flags = 99;
  uint8_t bytes[2] = {0, 0};
};

// Each instantiation is a distinct handler that logs its Id. With Takes false it returns
// kContinueSearch and leaves the context untouched, so the next older handler is asked. With Takes
// true it records the code, the flags and the two bytes at ip, then resumes with ip advanced and
// rax and rdx zeroed.
template <int Id, bool Takes>
Action recordAndMaybeSkip(Context &c, void *user) {
  auto *seen = static_cast<Seen *>(user);
  seen->order.push_back(Id);
  if (!Takes) return Action::kContinueSearch;
  seen->code = c.code;
  seen->flags = c.flags;
  std::memcpy(seen->bytes, reinterpret_cast<const void *>(c.ip), 2);
  // Both RDMSR (0F 32) and UD2 are two bytes long. Without this step execution would resume on the
  // same instruction and fault again.
  c.ip += 2;
  c.rax = 0;
  c.rdx = 0;
  return Action::kContinueExecution;
}

TEST(FaultsTest, PrivilegedInstructionIsSkippedWithChangedRegisters) {
  Seen seen;
  auto handle = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
  ASSERT_NE(handle, nullptr);
  Rdmsr r = runRdmsr();
  // Removing the handler right after the fault leaves an empty table for the tests that follow.
  oslayer::faults::remove(handle);
  EXPECT_EQ(r.eax, 0u);
  EXPECT_EQ(r.edx, 0u);
  // In user mode, RDMSR is reported to the handlers as an access violation (the SIGSEGV path), not
  // as a privileged instruction.
  EXPECT_EQ(seen.code, oslayer::faults::kAccessViolation);
  EXPECT_EQ(seen.flags, 0u);
  EXPECT_EQ(seen.bytes[0], 0x0F);
  EXPECT_EQ(seen.bytes[1], 0x32);
}

TEST(FaultsTest, IllegalInstructionReportsItsCode) {
  Seen seen;
  auto handle = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
  runUd2();
  oslayer::faults::remove(handle);
  EXPECT_EQ(seen.code, oslayer::faults::kIllegalInstruction);
  EXPECT_EQ(seen.bytes[0], 0x0F);
  EXPECT_EQ(seen.bytes[1], 0x0B);
}

// The newest handler is asked first. Handlers 3 and 2 pass, so handler 1 takes the fault and skips
// it. After the middle one is removed, the chain runs 3 then 1.
TEST(FaultsTest, MostRecentHandlerRunsFirstAndCanPass) {
  Seen seen;
  auto older = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
  auto newer = oslayer::faults::install(recordAndMaybeSkip<2, false>, &seen);
  auto newest = oslayer::faults::install(recordAndMaybeSkip<3, false>, &seen);
  runRdmsr();
  EXPECT_EQ(seen.order, (std::vector<int>{3, 2, 1}));
  oslayer::faults::remove(newer);
  seen.order.clear();
  runRdmsr();
  EXPECT_EQ(seen.order, (std::vector<int>{3, 1}));
  oslayer::faults::remove(newest);
  oslayer::faults::remove(older);
  oslayer::faults::remove(older);  // a second removal changes nothing
}

void markerHandler(int, siginfo_t *, void *) {}

// The layer's own action replaces the SIGILL disposition while any handler is installed. The
// earlier action, here markerHandler, comes back only once the last handler is gone. The final
// sigaction call puts back what was there before the test.
TEST(FaultsTest, RemovingTheLastHandlerRestoresThePreviousActions) {
  struct sigaction mine {}, before {}, after {};
  mine.sa_sigaction = markerHandler;
  mine.sa_flags = SA_SIGINFO;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGILL, &mine, &before), 0);
  Seen seen;
  auto a = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
  auto b = oslayer::faults::install(recordAndMaybeSkip<2, true>, &seen);
  sigaction(SIGILL, nullptr, &after);
  EXPECT_NE(after.sa_sigaction, markerHandler);
  oslayer::faults::remove(a);
  sigaction(SIGILL, nullptr, &after);
  EXPECT_NE(after.sa_sigaction, markerHandler) << "one handler is still installed";
  oslayer::faults::remove(b);
  sigaction(SIGILL, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, markerHandler);
  sigaction(SIGILL, &before, nullptr);
}

// dispatch runs the handler chain on a context built by hand, with no signal raised. ip must point
// at readable bytes because the handler copies two bytes from it, hence the static array.
TEST(FaultsTest, DispatchShowsASyntheticContextToTheHandlers) {
  Seen seen;
  static const uint8_t code[2] = {0x0F, 0x32};
  Context context;
  context.code = oslayer::faults::kPrivilegedInstruction;
  context.ip = reinterpret_cast<uint64_t>(code);
  EXPECT_EQ(oslayer::faults::dispatch(context), Action::kContinueSearch) << "nothing installed";
  auto handle = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
  EXPECT_EQ(oslayer::faults::dispatch(context), Action::kContinueExecution);
  EXPECT_EQ(context.ip, reinterpret_cast<uint64_t>(code) + 2);
  oslayer::faults::remove(handle);
}

// The "threadsafe" style runs the death statement in a freshly executed copy of the test binary.
// The only handler passes on the fault, so the process must die; the empty pattern accepts any
// output.
TEST(FaultsDeathTest, AFaultNoHandlerTakesEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Seen seen;
        oslayer::faults::install(recordAndMaybeSkip<1, false>, &seen);
        runRdmsr();
      },
      "");
}

// Installs handlers until install returns nullptr. The 1000 limit keeps the loop finite if the
// table never fills. The table holds 32 entries, and removing every handle frees slots again.
TEST(FaultsTest, TheTableOfHandlersIsBounded) {
  Seen seen;
  std::vector<oslayer::faults::Handle> handles;
  for (;;) {
    auto h = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
    if (h == nullptr) break;
    handles.push_back(h);
    ASSERT_LE(handles.size(), 1000u);
  }
  EXPECT_EQ(handles.size(), 32u);
  for (auto h : handles) oslayer::faults::remove(h);
  auto again = oslayer::faults::install(recordAndMaybeSkip<1, true>, &seen);
  EXPECT_NE(again, nullptr);
  oslayer::faults::remove(again);
}

}  // namespace
