// fundo/NumericSupport.cpp - sizes and classes of the numeric type codes.
#include "fundo/NumericSupport.h"

#include "fundo/Endianizer.h"

namespace {

// The plain code of a numeric (0x01-0x0E), or 0.
int32_t PlainCode(int16_t typeCode) {
  int32_t code = static_cast<uint8_t>(typeCode);
  if (code >= 0x15 && code <= 0x17) return code - 0x10;  // enums: unsigned integers only
  if (code >= 0x19 && code <= 0x1E) return code - 0x10;  // units: floats and complex
  return code >= 0x01 && code <= 0x0E ? code : 0;
}

}  // namespace

int32_t NumSize(int16_t typeCode) {
  static constexpr int32_t kSizes[15] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, kFloatExtMemorySize, 8, 16,
                                         2 * kFloatExtMemorySize};
  return kSizes[PlainCode(typeCode)];
}

int32_t NumClass(int16_t typeCode) {
  int32_t code = PlainCode(typeCode);
  if (code == 0) return -1;
  if (code <= 0x04) return kNumClassSigned;
  if (code <= 0x08) return kNumClassUnsigned;
  if (code <= 0x0B) return kNumClassFloat;
  return kNumClassComplex;
}
