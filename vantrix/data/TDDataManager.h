// vantrix/data/TDDataManager.h - counting, sizing and copying typed data held in
// core-runtime handles.
//
// Element counts are 32-bit and refuse anything whose product could reach
// 2^30: the bit lengths of the factors are added, so the test is cheap and
// conservative. Counting functions report overflow only through their
// out-flag (which may be NULL) and a 0 result.
//
// The copies answer an MgErr: 0, 1 for a NULL destination or an unsupported
// source, 2 when memory runs out; the core's memory errors pass through.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class PathRef;

// A run of characters inside some other text; only stride 1 is supported.
struct VXSubStringRef {
  uint8_t const *chars;
  int32_t len;
  int32_t stride;
};

// The bit length of |n|: 0 for 0, 1 for 1, 3 for 4; 32 for the most negative
// value.
int32_t CeilLog2(int32_t n);

extern "C" {

// Element count of an array from its `rank` size words; 1 for rank below 1.
uint32_t NArrayElts(int32_t rank, int32_t const *sizes, int32_t *overflow);
// The same from (size, stride) pairs of a subarray.
uint32_t NSubArrayElts(int32_t rank, int32_t const *pairs, int32_t *overflow);
// 16-bit words of a packed Boolean array: the outer element count times the
// last size rounded up to whole words. rank must be at least 1.
uint32_t NArrayBinwds(int32_t rank, int32_t const *sizes, int32_t *overflow);
// Whether (size, stride) pairs lay the subarray out without gaps.
bool CompactSubArray(int32_t const *pairs, int32_t rank, int32_t elementSize);

FUNDO_NODISCARD MgErr CopyLStr(LStr **src, LStr ***dst);
FUNDO_NODISCARD MgErr CopySString(VXSubStringRef const *src, LStr ***dst);
// Into a string handle its owner has sized for the bound of `size` (the
// descriptor's size word: -1 or more bounded, below -1 fixed).
FUNDO_NODISCARD MgErr CopyBndFixString(LStr **src, LStr ***dst, int32_t size);
FUNDO_NODISCARD MgErr CopySBndFixString(VXSubStringRef const *src, LStr ***dst, int32_t size);
// A NULL source stores an empty path.
FUNDO_NODISCARD MgErr CopyPath(PathRef *src, PathRef **dst);
// The source's header and its elements (the product of its `rank` leading
// size words, times elementSize) into *dst through the handle-allocation
// interface; a NULL source disposes *dst.
FUNDO_NODISCARD MgErr CopyFlatArray(int32_t headerSize, UHandle src, UHandle *dst, int32_t rank, int32_t elementSize);

}  // extern "C"

// Whether a scalar of the code can be held as dynamic data (no complex).
bool IsScalarCompatibleWithDynData(int16_t typeCode);

// The host's source of handle-allocation interfaces.
class IVXHandleAllocInterfaceManagerForVantrix {
 public:
  virtual HandleAllocationInterface const *GetHandleAllocationInterface() = 0;  // 0
  virtual ~IVXHandleAllocInterfaceManagerForVantrix() = default;
};
// Stores the host's manager and, when it is not NULL, takes the interface
// it gives; NULL keeps the interface in use.
void SetVXHandleAllocInterfaceMgr(IVXHandleAllocInterfaceManagerForVantrix *manager);
// The interface array copies allocate through (the core's plain one until a
// host sets another).
HandleAllocationInterface const &VXHandleAllocInterface();

class TDR;
// Whether new array elements must be filled with their default: elements
// holding a bounded or fixed array (vantrix/data/TDDataType.h), else what the
// host's hook answers.
bool NeedsInflateForArrayElts(TDR const &elementType);
void SetNeedsInflateForArrayEltsProc(bool (*proc)(TDR const &));

// The precision rank of a numeric type code (0-31) within its class.
unsigned char const *VXNumPrec();

VANTRIX_API_END
