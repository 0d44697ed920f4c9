// oslayer/testseam.h - the one way a fast path is switched off for a test.
//
// A fast path must answer exactly what the general way answers; tests and
// fuzz targets hold the two against each other by forcing the general way.
// Each such switch is a `ForceSwitch` named for what it forces
// (`gForceGeneralResize`, ...), set by a function of the same name that only
// builds with test seams declare. Elsewhere the switch is a constant false,
// so the fast path pays no check and no release program can be switched.
#pragma once

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
#include <atomic>
#include <cstdlib>
#include <cstring>
#endif

namespace oslayer::seam {

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
class ForceSwitch {
 public:
  constexpr ForceSwitch() noexcept = default;
  // Also forced when the environment variable reads "1" at load time; it is
  // read once, so a test that wants to switch in the middle calls set().
  explicit ForceSwitch(const char *environmentVariable) noexcept {
    const char *value = std::getenv(environmentVariable);
    forced_.store(value && std::strcmp(value, "1") == 0, std::memory_order_relaxed);
  }
  ForceSwitch(const ForceSwitch &) = delete;
  ForceSwitch &operator=(const ForceSwitch &) = delete;

  [[nodiscard]] bool forced() const noexcept { return forced_.load(std::memory_order_relaxed); }
  void set(bool forced) noexcept { forced_.store(forced, std::memory_order_relaxed); }

 private:
  std::atomic<bool> forced_{false};
};
#else
class ForceSwitch {
 public:
  constexpr ForceSwitch() noexcept = default;
  explicit constexpr ForceSwitch(const char *) noexcept {}
  [[nodiscard]] static constexpr bool forced() noexcept { return false; }
};
#endif

}  // namespace oslayer::seam
