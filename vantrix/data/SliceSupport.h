// vantrix/data/SliceSupport.h - slices: strided views into the elements of an
// array or the characters of a string, as the environment hands regions of
// them to code that walks them without copying.
//
// Slice record on this build: the 8-byte start address, then per dimension,
// outermost first, the size and the byte stride (int32 each). A record for
// rank n takes SliceRecordSize(n) bytes. Walks are row-major, the last
// dimension fastest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

template <int N>
struct NDimensionalSubArray {
  void *start;
  struct Dim {
    int32_t size;
    int32_t stride;
  } dims[N];
};

constexpr size_t SliceRecordSize(int32_t rank) {
  return sizeof(void *) + sizeof(NDimensionalSubArray<1>::Dim) * static_cast<size_t>(rank > 0 ? rank : 0);
}

class SliceIterationFunctor {
 public:
  // One element's address; the answer is not used.
  virtual int32_t Visit(void *element) = 0;
  virtual ~SliceIterationFunctor() = default;
};

bool IsSliceType(TDR const &td);
bool IsSliceableType(TDR const &td);
// The slice form of an array (its subarray); a slice form as it is. Anything
// else is reported at level 4 and given back unchanged. String slices come
// with the string kinds.
TDR GetSliceType(TDR const &td);
// The array a subarray views; anything else as it is.
TDR GetNonSliceType(TDR const &td);

// Fills the slice over a whole handle: a null handle clears the record.
void FillInSlice(int8_t rank, int8_t headerOffset, int32_t elementSize, NDimensionalSubArray<1> *slice,
                 unsigned char **handle);
// The geometry from the descriptor (an array, or a string or tag). 1
// (reported) when the header offset or the rank does not fit the record's
// signed byte, rather than a start before the block.
FUNDO_NODISCARD MgErr FillInSliceByTDR(TDR const &td, NDimensionalSubArray<1> *slice, unsigned char **handle);
// Copies every element of the handle to its place in the slice; 1 when a
// dimension differs (reported) or the geometry does not fit, else the first
// element copy's error.
FUNDO_NODISCARD MgErr CopyHandleIntoSliceByTDR(TDR const &td, NDimensionalSubArray<1> *slice, unsigned char **handle);
// Visits every element in walk order; nothing when a size is 0.
FUNDO_NODISCARD MgErr IterateOverSlice(TDR const &td, NDimensionalSubArray<1> &slice, SliceIterationFunctor &functor);

VANTRIX_API_END
