// vantrix/data/TDDataType.h - sizing array handles by their element descriptor,
// converting one numeric value between two descriptors, and small
// descriptor queries the data code shares.
//
// An array handle holds one int32 size per dimension, then, at the header
// offset (4 x rank aligned for the element), the elements. Its data may not
// reach 2^30 bytes; the handle's block is aligned more coarsely as it grows.
#pragma once

#include <cstdint>

#include "fundo/Endianizer.h"
#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TD;
class TDR;
class TDW;

// Sizes the array handle in *slot for `count` elements of elementType; the
// size words are left to the caller. New elements are zeroed and, when the
// element needs it, given their default (inflateFlags passed on); removed
// ones are freed. emptyHandleFlag: a count of 0 keeps (or makes) a handle
// holding just the size words. 1 for an array element or an old count that
// overflows, 2 when the data would reach 2^30 bytes or memory runs out.
FUNDO_NODISCARD MgErr SetArraySizeFromTDR2(TDR const &elementType, int32_t rank, UHandle *slot, uint32_t count,
                           int32_t emptyHandleFlag, int32_t inflateFlags);
FUNDO_NODISCARD MgErr SetArraySizeFromTDR(TDR const &elementType, int32_t rank, UHandle *slot, uint32_t count,
                          int32_t emptyHandleFlag);
// A one-dimensional array: sized, then its size word set to count.
FUNDO_NODISCARD MgErr VectorSetSize(TDR const &elementType, UHandle *slot, int32_t count);
// The same with the count of another one-dimensional array (0 for NULL).
FUNDO_NODISCARD MgErr VectorResizeTDR(TDR const &elementType, UHandle *slot, UHandle model);

// The block alignment an array handle of `total` bytes is asked for.
uint32_t ArrayHandleAlignment(uint32_t total);

// The element total of an array descriptor whose every dimension is fixed;
// 0 when one is variable or bounded, 1 for rank 0. A total whose factors'
// bit lengths reach 31 sets *overflow and answers 0. Anything but an array
// descriptor is reported and answers 0.
uint32_t FixedArrayTDR(TDR const &arrayType, int32_t *overflow);

// Whether the descriptor is, or (inside a cluster or a repeated block, at
// any depth) holds, an array with a bounded or fixed dimension.
bool TDContainsBoundedOrFixed(TDR const &td);

// Converts one value from srcType's datum to dstType's; nothing is written
// unless both are numerics.
void ConvertNumTDR(TDR const &srcType, void const *src, TDR const &dstType, void *dst, int32_t flags);

// The flattened size of the datum for a stream of that version and byte
// order (option: every array counted as variable-sized).
int32_t FlatSizeTDR(TDR const &td, void const *data, uint32_t version, Endianizer const *endianizer,
                    bool option);

// The rank of an array descriptor, else 0; the size word of one of its
// dimensions, else 0.
int32_t ArrayTypeNDims(TD const &td);
int32_t ArrayTypeDimSize(TD const &td, int32_t dim);

VANTRIX_API_END
