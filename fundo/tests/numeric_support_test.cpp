// Sizes and classes of the numeric type codes.
#include <gtest/gtest.h>

#include "fundo/NumericSupport.h"

namespace {

// Each code is checked for its byte size and its class. Codes outside the recognised ranges, such
// as 0x0F, 0x10, 0x50 and -1, give size 0 and class -1.
TEST(NumericSupport, SizeAndClassOfEveryCode) {
  struct Case {
    int16_t code;
    int32_t size, numClass;
  };
  const Case cases[] = {
      {0x00, 0, -1},  {0x01, 1, 0},   {0x02, 2, 0},   {0x03, 4, 0},   {0x04, 8, 0},   {0x05, 1, 1},
      {0x06, 2, 1},   {0x07, 4, 1},   {0x08, 8, 1},   {0x09, 4, 2},   {0x0A, 8, 2},   {0x0B, 10, 2},
      {0x0C, 8, 3},   {0x0D, 16, 3},  {0x0E, 20, 3},  {0x0F, 0, -1},  {0x10, 0, -1},  {0x14, 0, -1},
      {0x15, 1, 1},   {0x16, 2, 1},   {0x17, 4, 1},   {0x18, 0, -1},  {0x19, 4, 2},   {0x1A, 8, 2},
      {0x1B, 10, 2},  {0x1C, 8, 3},   {0x1D, 16, 3},  {0x1E, 20, 3},  {0x1F, 0, -1},  {0x21, 0, -1},
      {0x50, 0, -1},  {0x10A, 8, 2},  // only the low byte counts
      {-1, 0, -1},
  };
  for (const Case &c : cases) {
    // The loop gives no case index, so the code is written in hex into each failure message to
    // name the entry that failed.
    EXPECT_EQ(NumSize(c.code), c.size) << std::hex << c.code;
    EXPECT_EQ(NumClass(c.code), c.numClass) << std::hex << c.code;
  }
}

}  // namespace
