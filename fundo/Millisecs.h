// fundo/Millisecs.h - the millisecond tick clock used for time-outs.
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Milliseconds of a monotonic clock in 32 bits; wraps after about 49.7 days.
uint32_t Millisecs();
// a - b in 32-bit arithmetic, so correct across one wrap.
int32_t MillisecsDiff(uint32_t a, uint32_t b);

FUNDO_API_END
