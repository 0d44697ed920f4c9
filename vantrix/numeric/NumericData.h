// vantrix/numeric/NumericData.h - the values of the basic numeric kinds in memory and
// in a data stream.
//
// The numeric descriptor kinds read, write, size and clear their data through
// these functions, keyed by the base type code (the low four bits of the
// kind's code: 1-4 signed integers, 5-8 unsigned, 9-11 floats, 12-14
// complexes). A run of values is taken from or reserved in the stream's
// buffer in one request and converted in one loop.
//
// Memory forms: integers and floats in machine order; the extended float is
// the 10-byte x87 value; a complex is its real then its imaginary part, each
// in the form of the float of the same precision (the extended complex is 20
// bytes). Stream forms: the stream's endianizer per element; the extended
// float takes the endianizer's stored size (16 bytes in the standard form for
// the byte-ordered endianizers, 10 for the native one).
#pragma once

#include <cstdint>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class VXDataReader;
class VXDataWriter;

enum NumericBaseCode : int16_t {
  kNumInt8 = 1,
  kNumInt16 = 2,
  kNumInt32 = 3,
  kNumInt64 = 4,
  kNumUInt8 = 5,
  kNumUInt16 = 6,
  kNumUInt32 = 7,
  kNumUInt64 = 8,
  kNumFloat32 = 9,
  kNumFloat64 = 10,
  kNumFloatExt = 11,
  kNumComplex64 = 12,
  kNumComplex128 = 13,
  kNumComplexExt = 14,
};

// Whether `baseCode` names one of the fourteen basic kinds.
bool IsNumericBaseCode(int16_t baseCode);
// Bytes of one datum in memory (the extended float: 10); 0 for another code.
int32_t NumericMemorySize(int16_t baseCode);
// The kind's name in debug texts ("int8" ... "complex extended"); "" for
// another code.
char const *NumericKindName(int16_t baseCode);

// Reads `count` values into `data` (which may be NULL to skip them). An
// unsigned kind with an enum of `enumItems` items (-1: no enum) stores a
// value at or above the item count as the last item. When the reader is or
// gets into error, the `count` values at `data` are cleared and the error
// stays in the reader. Answers the stream bytes consumed.
int32_t NumericReadData(int16_t baseCode, VXDataReader *reader, void *data, int32_t count,
                        int32_t *pass, int32_t enumItems);
// Writes `count` values from `data`; the writer's error goes to *err.
// Answers the bytes the buffer took (or counted, for a counting buffer).
int32_t NumericWriteData(int16_t baseCode, VXDataWriter *writer, void const *data, int32_t count,
                         int32_t *err);
// Stream bytes of one value through `writer`'s endianizer.
int32_t NumericFlatDataSize(int16_t baseCode, VXDataWriter *writer);
// The kind's zero at `data`.
void NumericInitializeData(int16_t baseCode, void *data);

VANTRIX_API_END
