// Whether this build compiled in the test seams (SUITE_TEST_SEAMS): the
// environment variables and setters through which tests inject faults and
// steer what stands in for the system. A build for shipping leaves them out,
// so a test that steers through one skips there and says which it needs.
#pragma once

#include <gtest/gtest.h>

namespace suite_testing {

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
inline constexpr bool kTestSeams = true;
#else
inline constexpr bool kTestSeams = false;
#endif

}  // namespace suite_testing

// In a build without test seams, ends the running test as skipped, naming
// the seam it steers through (`what`, streamed as GTEST_SKIP streams).
#define SUITE_SKIP_WITHOUT_SEAMS(what)                                    \
  if (!::suite_testing::kTestSeams) GTEST_SKIP() << "needs the test seams (SUITE_TEST_SEAMS): " << what
