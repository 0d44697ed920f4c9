// plugins/Zelt5/plugin/query/Zelt5PreloadStatistics.h - times and counts of the measurement pre-load.
#pragma once

#include <cstdint>

namespace Zelt5 {

// Counts grow at every call that gets past its opening checks; seconds only
// while "benchmarkcalls" is on.
struct PreloadStatistics {
  double measurementSeconds = 0;
  uint32_t measurementCount = 0;
  double bulkSeconds = 0;
  uint32_t bulkCount = 0;
};

}  // namespace Zelt5
