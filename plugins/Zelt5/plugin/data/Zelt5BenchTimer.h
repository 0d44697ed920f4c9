// plugins/Zelt5/plugin/data/Zelt5BenchTimer.h - the call timer of the driver's statistics.
//
//   Zelt5::BenchTimer timer(bench.enabled ? &bench.seconds[index] : nullptr);
#pragma once

#include <chrono>

namespace Zelt5 {

// Adds the seconds of its life to a running total, when armed (a total to
// add to; null does nothing, and reads no clock: every host call makes one).
class BenchTimer {
 public:
  explicit BenchTimer(double *total) : total_(total) {
    if (total_) start_ = std::chrono::steady_clock::now();
  }
  ~BenchTimer() {
    if (total_) *total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  BenchTimer(const BenchTimer &) = delete;
  BenchTimer &operator=(const BenchTimer &) = delete;

 private:
  double *total_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace Zelt5
