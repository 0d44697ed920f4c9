// vantrix/container/TDArrayData.h - array values in memory.
//
// An array datum is one pointer-sized slot holding a core handle or NULL
// (8 bytes on this build). The handle's data is n signed 32-bit size words,
// outermost first, then, from the element offset h (the element type's
// AlignDatumCore(4n)), the elements in row-major order. An empty array is a
// NULL handle; a handle holding only the size words keeps a shape such as
// 0 x 5. Element count x element size stays below 2^30 bytes.
//
// Elements whose data is not plain (their type's DataShapeCore(1) is
// non-zero) are inflated and freed one by one; plain ones are only zeroed
// or copied as bytes. These functions are the array kind's data operations,
// given the element descriptor and the dimension list.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/container/TDArrayDims.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class ITargetPlatformAlignment;
class TDImp;

// The data size of an array datum: the pointer size of the target, 8 here.
int32_t ArrayDatumSize(ITargetPlatformAlignment const *target);

// h: the offset of the first element after `numDims` size words.
int32_t ArrayElementOffset(TDImp const *element, int32_t numDims, ITargetPlatformAlignment *target);

// 2 when `count` elements of `elementSize` bytes would reach 2^30 bytes.
FUNDO_NODISCARD MgErr CheckArrayDataLimit(uint32_t count, int32_t elementSize);

// Sizes *handle for newCount elements of an n-dimensional array. Never
// writes the size words; new elements are zeroed (and inflated when not
// plain), removed ones freed. keep: a handle holding just the size words is
// made or kept for 0 elements. 1 without an element or for an overflowing
// old count; 2 at the size limit or when memory runs out.
FUNDO_NODISCARD MgErr ArraySetSize(TDImp const *element, int32_t numDims, UHandle *handle, uint32_t newCount, bool keep,
                   int32_t arg);
// Sizes *destination like source and copies its size words (zeroes them for
// a NULL source).
FUNDO_NODISCARD MgErr ArraySetSizeFromHandle(TDImp const *element, int32_t numDims, UHandle *destination, UHandle source,
                             int32_t arg);

// Default data in the datum: fixed arrays hold their fixed total, bounded
// ones room for the product of their bounds with sizes 0, variable ones
// nothing (a NULL handle unless a dimension carries a non-zero size).
FUNDO_NODISCARD MgErr ArrayInflateDefData(TDImp const *element, TDDimList const *dims, void *datum, int32_t mode, int32_t clear,
                          int32_t arg);
// Frees what the datum owns and answers the bytes released. With dispose 0
// the handle is kept but emptied as its size class requires.
int32_t ArrayDeflateData(TDImp const *element, TDDimList const *dims, void *begin, void *end, int32_t dispose,
                         HandleAllocationInterface const &allocation);
// Releases what the datum does not need and answers the bytes released:
// mode 0 frees a variable array (and zeroes a bounded one's sizes); other
// modes shrink the elements only.
int32_t ArrayShrinkData(TDImp const *element, TDDimList const *dims, void *datum, int32_t mode,
                        HandleAllocationInterface const &allocation);
// Back to the default value without allocating. A fixed or bounded array
// whose handle holds fewer elements than its preallocation answers 2 (and
// reports) instead of writing past the handle.
FUNDO_NODISCARD MgErr ArrayResetToDefaultData(TDImp const *element, TDDimList const *dims, void *datum);

// Checks the datum against the descriptor and answers the findings
// (vantrix/data/TDHostSwitches.h), 0 when sound: a handle the memory manager does
// not know, or smaller than its size words say, is 0x400; an element count
// the descriptor does not allow is 0x1000 (and a bounded array while
// preallocation is off also 0x80). Elements that are not plain verify
// themselves; the first that fails ends the walk.
class VXContext;
[[gnu::visibility("hidden")]]
int32_t ArrayVerifyData(TDImp const *element, TDDimList const *dims, void const *datum, VXContext const *context);

// The address of the first element of the handle's data; NULL for a NULL
// handle or element.
void *ArrayFirstElementPtr(TDImp const *element, int32_t numDims, UHandle handle, ITargetPlatformAlignment *target);

VANTRIX_API_END
