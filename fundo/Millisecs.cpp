// fundo/Millisecs.cpp - the millisecond tick clock.
#include "fundo/Millisecs.h"

#include "oslayer/sync.h"

uint32_t Millisecs() { return oslayer::sync::tickCount(); }

int32_t MillisecsDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
