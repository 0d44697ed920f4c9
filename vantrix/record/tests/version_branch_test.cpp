// Version words across release branches.
#include <gtest/gtest.h>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/tests/HostHarness.h"

namespace {

using vantrix_test::VersionScope;

struct MutateCase {
  uint32_t current, saved, change;
  bool mutate;
};

TEST(VersionBranches, ShouldMutateMapsTheOlderBranch) {
  const MutateCase cases[] = {
      {0x19008000u, 0x19002000u, 0x18008000u, false},  // 18.0 release maps to 0x19002000
      {0x19008000u, 0x19001FFFu, 0x18008000u, true},   // an earlier 19.0 build
      {0x19008000u, 0x15008000u, 0x16002000u, true},   // no row maps 16.0 onto 15.0
      {0x19008000u, 0x19008000u, 0x7FFFFFFFu, false},  // the running version never mutates
      {0x19008000u, 0x19001000u, 0x18009000u, true},   // past every pair: current + 1
      {0x19008000u, 0x19008001u, 0x18009000u, false},  // above current + 1
      {0x16008000u, 0x16002005u, 0x15007000u, true},   // row 4: first pair 0x15008000 -> 0x16002006
      {0x16008000u, 0x16002006u, 0x15007000u, false},
      {0x19008000u, 0x04502003u, 0x04502004u, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.current << " " << c.saved << " " << c.change);
    VersionScope branch(c.current);
    EXPECT_EQ(VersionShouldMutate(c.saved, c.change), c.mutate);
  }
}

TEST(VersionBranches, BranchCompatibleVersion) {
  struct Case {
    uint32_t current, v, expected;
  } const cases[] = {
      {0x16008000u, 0x15006000u, 0x16002006u},  // first stored pair of row 4 already matches
      {0x16008000u, 0x15008000u, 0x16002006u},
      {0x16008000u, 0x15009000u, 0x16008001u},  // past every pair: current + 1
      {0x19008000u, 0x18009000u, 0x19008001u},
      {0x19008000u, 0x17008000u, 0x17008000u},  // not the branch before: unchanged
      {0x19008000u, 0x19002000u, 0x19002000u},
      {0x09008000u, 0x08608001u, 0x09002016u},
      {0x11008000u, 0x10502000u, 0x11002237u},  // 10.5 is the first row naming 11.0
      {0x11008000u, 0x10006000u, 0x10006000u},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.current << " " << c.v);
    VersionScope branch(c.current);
    EXPECT_EQ(GetBranchCompatibleVersion(c.v), c.expected);
  }
}

TEST(VersionBranches, UnlistedBranchReportsAndComparesDirectly) {
  VersionScope branch(0x20008000u);
  DebugCapture capture;
  EXPECT_EQ(GetBranchCompatibleVersion(0x19003000u), 0x19003000u);
  EXPECT_TRUE(capture.Contains(3, "Version tables need to be updated for GetBranchCompatibleVersion for this branch: 0x20008000"));
  EXPECT_TRUE(VersionShouldMutate(0x19002000u, 0x19003000u));
  EXPECT_FALSE(VersionShouldMutate(0x19003000u, 0x19003000u));
  EXPECT_TRUE(capture.Contains(3, "Version tables need to be updated for VersionShouldMutate for this branch: 0x20008000"));
}

}  // namespace
