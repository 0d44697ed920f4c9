// vantrix/tests/Shorthand.h - short forms the type library's tests share.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/container/TDArrayDims.h"

// Text literals as the unsigned bytes the library's names and strings take.
inline unsigned char const *U(char const *s) { return reinterpret_cast<unsigned char const *>(s); }

// A variable dimension.
constexpr int32_t V = TDDim::kVariable;

// The 32-bit words of a handle's block (array sizes, then elements).
inline int32_t *Words(UHandle h) { return reinterpret_cast<int32_t *>(*h); }
