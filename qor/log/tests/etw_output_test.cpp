/*
 * Tests the event-tracing output when it is attached to logs as their additional output, with the
 * oslayer event-tracing controller driving it. Enabling the provider with a level and keyword sets
 * the Info mask and output bit 0x10 on every attached log, and disabling clears both. Each test
 * points OSLAYER_ETW_OUTPUT at a temporary file, where the layer writes one text line per event,
 * and compares that text. A separate probe program is run to cover a controller given through the
 * environment when the output registers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "oslayer/etw.h"
#include "qor/log/AdditionalOutputETW.h"
#include "qor/log/LogImp.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::util::file::log::AdditionalOutputETWImpl;
using qor::util::file::log::ILogImp;
using suite_testing::readFile;
using suite_testing::TempDir;

const oslayer::etw::ProviderId kProvider{0x724253BC, 0xA9F3, 0x4D7B, {0xB8, 0x5C, 0x30, 0x26, 0x76, 0xB8, 0xEA, 0xC7}};

class EtwOutput : public ::testing::Test {
 protected:
  // Each test's events go to its own temporary file. The variable is removed afterwards so the
  // next test starts without it.
  void SetUp() override { ::setenv("OSLAYER_ETW_OUTPUT", events_.c_str(), 1); }
  void TearDown() override { ::unsetenv("OSLAYER_ETW_OUTPUT"); }
  // Both logs in a test attach to this same output object, so one enable call reaches them
  // together.
  AdditionalOutputETWImpl &etw_ = AdditionalOutputETWImpl::GetInstance(kProvider);
  TempDir dir_;
  std::string events_ = dir_.file("events.txt");
};

TEST_F(EtwOutput, ControllerLevelSetsTheMaskOfEveryAttachedLog) {
  unsigned configured = 0x3;
  ILogImp first(nullptr, u"a", configured, &etw_);
  ILogImp second(nullptr, u"b", configured, &etw_);
  struct Case {
    uint8_t level;
    uint64_t keyword;
    unsigned mask;
  };
  // Levels 5 and 0 open every Info level except bit 31. Level 4 takes the Info mask from the
  // keyword's low 32 bits, so 0x1'0000'0006 gives 0x6. Levels 3, 2 and 1 pass no Info lines,
  // whatever the keyword.
  const Case cases[] = {
      {5, 0, 0x7FFFFFFF}, {0, 0, 0x7FFFFFFF}, {4, 0x1'0000'0006ull, 0x6}, {2, 0, 0}, {1, 0xFF, 0}, {3, 0, 0},
  };
  for (const Case &c : cases) {
    oslayer::etw::enable(kProvider, c.level, c.keyword);
    for (ILogImp *log : {&first, &second}) {
      EXPECT_EQ(c.mask, log->GetInfoMask()) << int(c.level);
      // Every enabled level sets the controller's output bit 0x10, even a level that passes no
      // Info lines.
      EXPECT_EQ(0x10u, log->GetOutputs()) << int(c.level);
    }
  }
  oslayer::etw::disable(kProvider);
  for (ILogImp *log : {&first, &second}) {
    EXPECT_EQ(0u, log->GetInfoMask());
    EXPECT_EQ(0u, log->GetOutputs());
  }
}

TEST_F(EtwOutput, LogAttachingWhileEnabledStartsWithTheCurrentMask) {
  unsigned configured = 0;
  ILogImp early(nullptr, u"early", configured, &etw_);
  // The enable reaches only the log already attached. The later log must pick up the current mask
  // and bit when it attaches.
  oslayer::etw::enable(kProvider, 4, 0x5);
  ILogImp late(nullptr, u"late", configured, &etw_);
  EXPECT_EQ(0x5u, late.GetInfoMask());
  EXPECT_EQ(0x10u, late.GetOutputs());
}

TEST_F(EtwOutput, EventsCarryLevelAndSignExtendedKeyword) {
  unsigned configured = 0;
  ILogImp log(nullptr, u"Zelt5", configured, &etw_);
  log.Info(nullptr, 0, 31u) << u"before";  // not enabled yet: nothing
  oslayer::etw::enable(kProvider, 5, 0);
  log.Info(nullptr, 0, 31u) << u"level 31";  // mask 0x7FFFFFFF lacks bit 31
  log.SetInfoMask(0xFFFFFFFFu);
  log.Info(nullptr, 0, 31u) << u"level 31";
  log.Info(nullptr, 0, 2u) << u"level 2";
  log.Warning(nullptr, 0) << u"warn";
  log.Error(nullptr, 0) << u"err";
  log.Fatal(nullptr, 0) << u"fatal";
  // An Info event carries level 4 and, as its keyword, the bit of its Info level; bit 31 comes out
  // sign-extended to 64 bits. Warning, error and fatal events carry levels 3, 2 and 1 with keyword
  // 0.
  EXPECT_EQ(
      "level=4 keyword=0xFFFFFFFF80000000 Zelt5: Info(31): level 31\n"
      "level=4 keyword=0x0000000000000004 Zelt5: Info(02): level 2\n"
      "level=3 keyword=0x0000000000000000 Zelt5: Warning: warn\n"
      "level=2 keyword=0x0000000000000000 Zelt5: ERROR: err\n"
      "level=1 keyword=0x0000000000000000 Zelt5: FATALERROR: fatal\n",
      readFile(events_));
}

TEST_F(EtwOutput, RequestedLevelTwoPassesOnlyErrorsAndFatalErrors) {
  unsigned configured = 0xFFFFFFFF;
  ILogImp log(nullptr, u"Zelt5", configured, &etw_);
  // Level 2 still filters events by severity, even after the Info mask is opened fully by hand on
  // the next line.
  oslayer::etw::enable(kProvider, 2, 0);
  log.SetInfoMask(0xFFFFFFFFu);
  log.Info(nullptr, 0, 1u) << u"info";
  log.Warning(nullptr, 0) << u"warn";
  log.Error(nullptr, 0) << u"err";
  log.Fatal(nullptr, 0) << u"fatal";
  oslayer::etw::disable(kProvider);
  // After disable the controller bit is gone, so this error produces no event.
  log.Error(nullptr, 0) << u"after";
  EXPECT_EQ(
      "level=2 keyword=0x0000000000000000 Zelt5: ERROR: err\n"
      "level=1 keyword=0x0000000000000000 Zelt5: FATALERROR: fatal\n",
      readFile(events_));
}

TEST_F(EtwOutput, EnvironmentControllerEnablesAtRegistration) {
  struct Case {
    const char *control;
    const char *out;
    const char *events;
  };
  // With "5,0" the probe's Info line of level 3 gets keyword 8 (1 << 3) and the full mask shows.
  // "2,0" leaves the mask at 0 and lets only the error through. Text that is not a level leaves
  // the mask and outputs at 0 and writes no events.
  const Case cases[] = {
      {"5,0", "mask=0x7FFFFFFF outputs=0x10\n",
       "level=4 keyword=0x0000000000000008 probe: Info(03): info three\n"
       "level=2 keyword=0x0000000000000000 probe: ERROR: an error\n"},
      {"2,0", "mask=0x0 outputs=0x10\n", "level=2 keyword=0x0000000000000000 probe: ERROR: an error\n"},
      {"not a level", "mask=0x0 outputs=0x0\n", ""},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::string events = dir.file("events.txt");
    std::vector<std::string> env = {std::string("OSLAYER_ETW=") + c.control, "OSLAYER_ETW_OUTPUT=" + events};
    // Sanitizer options are copied into the child's environment list so the probe runs with the
    // same settings as the test.
    for (const char *keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char *value = ::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    }
    auto result = suite_testing::runProgram(suite_testing::builtProgram("log_etw_probe"), {"log_etw_probe"}, &env);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(c.out, result.out) << c.control;
    EXPECT_EQ(c.events, readFile(events)) << c.control;
  }
}

}  // namespace
