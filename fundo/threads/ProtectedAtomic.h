// fundo/threads/ProtectedAtomic.h - interlocked operations on 32-bit words.
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Returns the old value.
int32_t ProtectedExchange(int32_t volatile *word, int32_t value);
// true when the word held `expected` and now holds `value`.
bool ProtectedCompareAndSwap(int32_t volatile *word, int32_t value, int32_t expected);
// Whether the processor check at service start found the 8-byte compare-and-exchange.
bool ProtectedAtomicHasCX8();

FUNDO_API_END
