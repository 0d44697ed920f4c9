// fundo/NumericConvert.h - one numeric value converted between type codes,
// float classes and the extended-float constants.
//
// Conversion rule (one for every pair): a float going to an integer is
// rounded half to even, saturated at the integer's limits, and NaN gives 0;
// an integer going to a narrower integer saturates too. A complex value
// going to a real one keeps its real part; a real one going to a complex
// one gets a zero imaginary part.
#pragma once

#include <cstdint>

#include "fundo/Endianizer.h"
#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// 1 when either code is no numeric.
FUNDO_NODISCARD MgErr ConvertNum(int16_t sourceCode, void const *source, int16_t destinationCode, void *destination);

constexpr int32_t kFloatClassNaN = 0;
constexpr int32_t kFloatClassPlusInfinity = 1;
constexpr int32_t kFloatClassMinusInfinity = 2;
constexpr int32_t kFloatClassZero = 3;
constexpr int32_t kFloatClassSubnormal = 4;
constexpr int32_t kFloatClassNormal = 5;
// The class of a float value of that code (for complex codes, of the real
// part); -1 for a code that is no float or complex.
int32_t ClassifyFloatNumber(void const *value, int16_t typeCode);

bool RTfLTX(floatExt const *a, floatExt const *b);
bool RTfGTX(floatExt const *a, floatExt const *b);
double DInfinity();
double DNegInfinity();
floatExt EZero();

int32_t Min(int32_t a, int32_t b);

FUNDO_API_END
