// High-resolution clock.
#include "fundo/HiResClock.h"

#include <chrono>

// Stores nanoseconds since the steady clock's epoch; that clock never goes backwards.
void HiResClock::SetToNow() {
  nanoseconds_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
}

// 1,500,000,000 ns gives 1.5 s.
double HiResClock::ToSeconds() const { return static_cast<double>(nanoseconds_) / 1e9; }
