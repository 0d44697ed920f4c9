// fundo/NumericSupport.h - what the core knows of the numeric type codes.
//
// A numeric type code is one byte: 0x01-0x04 signed integers of 8 to 64
// bits, 0x05-0x08 unsigned ones, 0x09-0x0B floats of 32, 64 bits and the
// extended float, 0x0C-0x0E the complex pairs of those; the same code plus
// 0x10 is the kind carrying an enum (0x15-0x17) or units (0x19-0x1E).
//
//   NumSize(0x0A) == 8;  NumClass(0x1C) == kNumClassComplex
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

constexpr int32_t kNumClassSigned = 0;
constexpr int32_t kNumClassUnsigned = 1;
constexpr int32_t kNumClassFloat = 2;
constexpr int32_t kNumClassComplex = 3;

// An extended float takes the 10 bytes of the x87 value in memory (a native
// long double is 16 with 6 bytes of padding, which no datum carries).
constexpr int32_t kFloatExtMemorySize = 10;

// Bytes of one value in memory (the extended float 10, its complex pair
// 20); 0 for a code that is no numeric. Only the low byte of the code
// counts.
int32_t NumSize(int16_t typeCode);
// One of the classes above; -1 for a code that is no numeric.
int32_t NumClass(int16_t typeCode);

FUNDO_API_END
