// fundo/HiResClock.h - a moment on the monotonic high-resolution clock.
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

class HiResClock {
 public:
  void SetToNow();
  // Seconds since an arbitrary fixed origin; differences are what count.
  double ToSeconds() const;

 private:
  int64_t nanoseconds_ = 0;
};

FUNDO_API_END
