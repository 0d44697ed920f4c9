// Guard bytes and handle checking. The settings are read once per process,
// so every case runs the guard probe as a child with its own environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/TestSupport.h"

// The process environment, copied and filtered for each child run.
extern char **environ;

namespace {

// The result of one child probe run: its exit code, its standard output split into lines, and the
// address given on its "data " line.
struct Probe {
  int exitCode;
  std::vector<std::string> lines;
  // Empty when the child printed no "data " line. If several were printed, the last one wins.
  std::string data;  // the block's address as the reports print it

  // Whole-line equality only. Tests that need a partial match search Text() instead.
  bool Has(const std::string &line) const {
    for (auto const &l : lines)
      if (l == line) return true;
    return false;
  }
  // Joins the lines back with "\n", for failure messages and substring searches.
  std::string Text() const {
    std::string all;
    for (auto const &l : lines) all += l + "\n";
    return all;
  }
};

// Our environment without any guard variable, plus the case's.
Probe RunProbe(const std::string &scenario, const std::vector<std::string> &settings) {
  // Drops every variable whose name starts with VXGuardBytes or VXHandleCheck (12 and 13
  // characters), which also drops the _Ptr, _Handle and _NewDelete forms. Settings in the runner's
  // own environment therefore cannot change a case.
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "VXGuardBytes", 12) != 0 && std::strncmp(*e, "VXHandleCheck", 13) != 0) env.push_back(*e);
  env.insert(env.end(), settings.begin(), settings.end());
  // Starts the probe with "fundo_guard_probe" as its program name and the scenario as its only
  // argument.
  suite_testing::ChildResult r = suite_testing::runProgram(GUARD_PROBE_PATH, {"fundo_guard_probe", scenario}, &env);
  Probe p{r.exitCode, {}, {}};
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    p.lines.push_back(line);
    // rfind at position 0 is a prefix test; substr(5) removes the "data " prefix.
    if (line.rfind("data ", 0) == 0) p.data = line.substr(5);
  }
  return p;
}

// With nothing set, the guard modes are 0, guards-off is 1 and the check level is 2. "CHECK" in
// upper case is not recognised and leaves these defaults, while VXHandleCheck values match without
// regard to case. A per-kind variable such as _Ptr=off overrides the general one. _NewDelete=alloc
// alone keeps guards off, but _NewDelete=check turns them on.
TEST(GuardSettings, ReadFromTheEnvironmentOncePerProcess) {
  struct Case {
    std::vector<std::string> env;
    const char *settings;  // handle, pointer, new/delete mode, guards off, check level
  };
  const Case cases[] = {
      {{}, "settings 0 0 0 1 2"},
      {{"VXGuardBytes=check"}, "settings 7 7 7 0 2"},
      {{"VXGuardBytes=check", "VXGuardBytes_Ptr=off"}, "settings 7 0 7 0 2"},
      {{"VXGuardBytes=alloc"}, "settings 3 3 3 0 2"},
      {{"VXGuardBytes=CHECK"}, "settings 0 0 0 1 2"},
      {{"VXGuardBytes_NewDelete=alloc"}, "settings 0 0 3 1 2"},  // alone it changes nothing
      {{"VXGuardBytes_NewDelete=check"}, "settings 0 0 7 0 2"},
      {{"VXGuardBytes_Handle=alloc", "VXGuardBytes=off"}, "settings 3 0 0 0 2"},
      {{"VXHandleCheck="}, "settings 0 0 0 1 0"},
      {{"VXHandleCheck=resize"}, "settings 0 0 0 1 1"},
      {{"VXHandleCheck=1"}, "settings 0 0 0 1 1"},
      {{"VXHandleCheck=none"}, "settings 0 0 0 1 0"},
      {{"VXHandleCheck=all"}, "settings 0 0 0 1 2"},
      {{"VXHandleCheck=All"}, "settings 0 0 0 1 2"},
  };
  for (const Case &c : cases) {
    Probe p = RunProbe("settings", c.env);
    // Labels failures with the first variable of the case, or "(none)".
    std::string name = c.env.empty() ? "(none)" : c.env[0];
    EXPECT_EQ(p.exitCode, 0) << name;
    EXPECT_TRUE(p.Has(c.settings)) << name << "\n" << p.Text();
  }
}

// Each scenario spoils a guarded handle. The dispose is refused with 3 and an L2 line. Once
// repaired, the same handle disposes with 0, and the recovery report finds no handle left behind.
TEST(GuardBytes, HandleGuardFailuresAreReportedAndTheDisposeRefused) {
  struct Case {
    const char *scenario;
    const char *report;
  };
  const Case cases[] = {
      {"overrun", "L3 Memory corruption detected:  buffer overrun at pointer "},
      {"underrun", "L3 Memory corruption detected:  buffer underrun at pointer "},
      {"misuse", "L3 Memory misuse detected:  buffer at "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scenario);
    Probe p = RunProbe(c.scenario, {"VXGuardBytes=check"});
    ASSERT_EQ(p.exitCode, 0) << p.Text();
    ASSERT_FALSE(p.data.empty());
    // The report must end with the exact block address the probe printed, so a report about a
    // different block does not match.
    std::string report = std::string(c.report) + p.data;
    if (std::string(c.scenario) == "misuse") report += " was passed from Vexlor version 13";
    EXPECT_TRUE(p.Has(report)) << p.Text();
    EXPECT_TRUE(p.Has("dispose 3")) << p.Text();
    EXPECT_TRUE(p.Has("L2 Memory error 3 in DSDisposeHandle")) << p.Text();
    // Repaired, the same handle disposes (the refused dispose changed nothing).
    EXPECT_TRUE(p.Has("dispose 0")) << p.Text();
    EXPECT_TRUE(p.Has("L0 Recovered 0 Handles for 0 bytes.")) << p.Text();
  }
}

// Asking for the size of a handle whose guard is damaged prints the L3 report and an L4 line, then
// the child exits with 1 before any "size " line appears.
TEST(GuardBytes, ASizeQueryOfASpoiltHandleEndsTheProcess) {
  Probe p = RunProbe("size-after-overrun", {"VXGuardBytes_Handle=check"});
  EXPECT_EQ(p.exitCode, 1) << p.Text();
  EXPECT_NE(p.Text().find("L3 Memory corruption detected:  buffer overrun at pointer 0x"), std::string::npos) << p.Text();
  EXPECT_TRUE(p.Has("L4 ")) << p.Text();
  EXPECT_EQ(p.Text().find("size "), std::string::npos) << p.Text();
}

// In alloc mode the guards are written ("guarded 1"), but dispose does not check them, so there is
// neither a corruption report nor a refused dispose.
TEST(GuardBytes, AllocModeWritesButDoesNotCheck) {
  Probe p = RunProbe("overrun", {"VXGuardBytes_Handle=alloc"});
  ASSERT_EQ(p.exitCode, 0) << p.Text();
  EXPECT_TRUE(p.Has("guarded 1")) << p.Text();  // written, so the explicit check passes
  EXPECT_EQ(p.Text().find("Memory corruption"), std::string::npos) << p.Text();
  EXPECT_FALSE(p.Has("dispose 3")) << p.Text();
}

TEST(GuardBytes, GuardedHandleLayout) {
  // The probe prints the size word, the guard pattern found before and after the data, whether the
  // data is aligned, and the back guard again after a resize.
  Probe p = RunProbe("handle-layout", {"VXGuardBytes_Handle=check"});
  ASSERT_EQ(p.exitCode, 0) << p.Text();
  for (const char *line : {"size-word 1028", "front QRX14MEM", "back QRX14MEM", "aligned 1",
                           "back-after-resize QRX14MEM", "dispose 0"})
    EXPECT_TRUE(p.Has(line)) << line << "\n" << p.Text();
}

TEST(GuardBytes, GuardsFollowEveryResizeOfAHandle) {
  // Both modes must keep the guards valid through all 12 resize steps, with no corruption report
  // and a normal dispose.
  for (const char *mode : {"VXGuardBytes_Handle=check", "VXGuardBytes_Handle=alloc"}) {
    SCOPED_TRACE(mode);
    Probe p = RunProbe("resize-steps", {mode});
    ASSERT_EQ(p.exitCode, 0) << p.Text();
    EXPECT_TRUE(p.Has("resized 12 guarded 12")) << p.Text();
    EXPECT_TRUE(p.Has("dispose 0")) << p.Text();
    EXPECT_EQ(p.Text().find("Memory corruption"), std::string::npos) << p.Text();
  }
}

// A stream's block handed to its handle carries the guards a new handle's
// block does, before and after the data, and keeps them through a resize.
TEST(GuardBytes, AStreamsBlockHandedToItsHandleIsGuardedLikeANewOne) {
  Probe p = RunProbe("stream-layout", {"VXGuardBytes_Handle=check"});
  ASSERT_EQ(p.exitCode, 0) << p.Text();
  // Every listed line must occur exactly twice in the probe's output, not just once.
  for (const char *line : {"size-word 20001", "bytes 1", "front QRX14MEM", "back QRX14MEM", "guarded 1", "aligned 1",
                           "resize 0", "back-after-resize QRX14MEM", "dispose 0"})
    EXPECT_EQ(std::count(p.lines.begin(), p.lines.end(), line), 2) << line << "\n" << p.Text();
}

// With new/delete checking on, a 10-byte request reports an overrun at its own address and is
// still freed.
TEST(GuardBytes, TrackedMallocTakes24BytesMoreAndStillFreesABadBlock) {
  Probe p = RunProbe("malloc", {"VXGuardBytes_NewDelete=check"});
  ASSERT_EQ(p.exitCode, 0) << p.Text();
  EXPECT_TRUE(p.Has("size-word 10")) << p.Text();
#if defined(__SANITIZE_ADDRESS__)
  // 34 is the 10 requested bytes plus the 24 extra bytes named in the test.
  EXPECT_TRUE(p.Has("usable 34")) << p.Text();  // the sanitizer's allocator reserves exactly that
#endif
  EXPECT_TRUE(p.Has("L3 Memory corruption detected:  buffer overrun at pointer " + p.data)) << p.Text();
  EXPECT_TRUE(p.Has("freed")) << p.Text();  // and the leak checker found nothing left

  Probe plain = RunProbe("malloc", {});
  ASSERT_EQ(plain.exitCode, 0) << plain.Text();
#if defined(__SANITIZE_ADDRESS__)
  // Without guard settings the same 10-byte request shows exactly 10 usable bytes.
  EXPECT_TRUE(plain.Has("usable 10")) << plain.Text();  // the runtime library's block itself
#endif
}

TEST(GuardBytes, GlobalNewAndDeleteGoThroughTheTrackedMalloc) {
  // The general setting alone is enough: an overrun through global new is reported and the block
  // is still freed.
  Probe p = RunProbe("new", {"VXGuardBytes=check"});
  ASSERT_EQ(p.exitCode, 0) << p.Text();
  EXPECT_TRUE(p.Has("L3 Memory corruption detected:  buffer overrun at pointer " + p.data)) << p.Text();
  EXPECT_TRUE(p.Has("freed")) << p.Text();
}

TEST(GuardBytes, PointerBlocksAreCheckedAtDispose) {
  // For pointer blocks, DSDisposePtr refuses the spoilt block with 3 and an L2 line, then disposes
  // it with 0 once the probe has repaired it.
  Probe p = RunProbe("pointer", {"VXGuardBytes_Ptr=check"});
  ASSERT_EQ(p.exitCode, 0) << p.Text();
  EXPECT_TRUE(p.Has("L3 Memory corruption detected:  buffer overrun at pointer " + p.data)) << p.Text();
  EXPECT_TRUE(p.Has("L2 Memory error 3 in DSDisposePtr")) << p.Text();
  EXPECT_TRUE(p.Has("dispose 3")) << p.Text();
  EXPECT_TRUE(p.Has("dispose 0")) << p.Text();
}

}  // namespace
