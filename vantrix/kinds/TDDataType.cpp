// vantrix/kinds/TDDataType.cpp - array handles sized by their element descriptor,
// numeric conversion between descriptors, descriptor queries.
#include "vantrix/data/TDDataType.h"

#include <algorithm>
#include <cstring>

#include "fundo/NumericConvert.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/kinds/internal/TraverseAll.h"
#include "vantrix/numeric/TDNumeric.h"

namespace {

// Resizes array data handles laid out as rank 32-bit size words, padded by the element's
// alignment, then packed elements, and answers queries about array and numeric descriptors.
// SetArraySizeFromTDR2 does the resizing: growth zeroes the new elements and may inflate default
// data into them, and shrinking deflates the dropped elements before cutting them off.
// SetArraySizeFromTDR and the vector helpers wrap it, and VectorSetSize also writes the new count
// into the first size word. Other functions compute fixed element counts, search for bounded or
// fixed arrays, convert numbers between descriptors and measure flattened sizes. Serious problems
// go to a debug stream under a message id.
constexpr uint32_t kIdArrayOfArray = 0x7D440001u;
constexpr uint32_t kIdTooLarge = 0x7D440002u;
constexpr uint32_t kIdNotArray = 0x7D440003u;

// Element bytes must stay under this bound; the check on count divides instead of multiplying, so
// eltSize * count cannot wrap first. For example, 8-byte elements allow counts only below
// 134217728.
constexpr uint32_t kDataLimit = 0x40000000u;  // 2^30 bytes of elements

// Sends text, followed by number when one is given, as a serious debug message tagged with the
// source line and message id.
void DataTypeReport(int32_t line, uint32_t id, char const *text, int64_t const *number = nullptr) {
  DebugStream ds("TDDataType", line, "", kDebugSerious);
  ds.SetMessageId(id);
  ds.Append(text);
  if (number) ToDebugStream(ds, static_cast<long long>(*number));
  ds.Process();
}

// Reads the handle's data as 32-bit words, which are the size words of an array header.
int32_t const *Words(UHandle h) { return reinterpret_cast<int32_t const *>(*h); }

// Elements the handle really holds from `offset` on; its size words may
// claim more (they come from callers and streams).
uint32_t Held(UHandle h, uint32_t offset, uint32_t eltSize) {
  uint32_t bytes = DSGetHandleSize(h);
  if (eltSize == 0 || bytes <= offset) return 0;
  // For example, a 40-byte handle with an 8-byte header and 8-byte elements holds 4, whatever its
  // size words say.
  return (bytes - offset) / eltSize;
}

// Null both when td has no implementation and when it is not an array kind, so callers treat the
// two alike.
TDArrayBaseImp const *AsArrayBase(TD const &td) {
  TDImp *imp = td.GetImpRaw();
  return imp && imp->IsArrayBase() ? static_cast<TDArrayBaseImp const *>(imp) : nullptr;
}

}  // namespace

uint32_t ArrayHandleAlignment(uint32_t total) {
  if (total < 1024) return 8;
  if (total < 16384) return 22;
  if (total < 65536) return 64;
  if (total < 262144) return 256;
  if (total < 1048576) return 1024;
  return 4096;
}

FUNDO_NODISCARD MgErr SetArraySizeFromTDR2(TDR const &elementType, int32_t rank, UHandle *slot, uint32_t count,
                           int32_t emptyHandleFlag, int32_t inflateFlags) {
  TDImp const *element = elementType.GetImpRaw();
  if (!slot || !element) return mgArgErr;
  // Arrays of arrays are refused and reported.
  if (element->IsArrayBase()) {
    DataTypeReport(__LINE__, kIdArrayOfArray, "SetArraySizeFromTDR: array element cannot be an array");
    return mgArgErr;
  }
  if (rank < 0) return mgArgErr;
  UHandle h = *slot;
  uint32_t old = 0;
  if (h) {
    // The size words must be there before they are read.
    if (DSGetHandleSize(h) < 4u * static_cast<uint32_t>(rank)) return mgArgErr;
    // For one dimension the count is the single size word, with a negative word read as 0. For
    // more dimensions NArrayElts multiplies the words and flags overflow.
    if (rank == 1) {
      old = static_cast<uint32_t>(std::max(0, Words(h)[0]));
    } else {
      int32_t overflow = 0;
      old = NArrayElts(rank, Words(h), &overflow);
      if (overflow) {
        int64_t n = old;
        DataTypeReport(__LINE__, kIdTooLarge, "SetArraySizeFromTDR: array too large? nstrt=", &n);
        return mgArgErr;
      }
    }
  }
  // A negative element size counts as 0. The header is the 4 * rank bytes of size words as aligned
  // by the element, so the elements start right after it.
  int32_t size = element->DataSizeCore(nullptr);
  uint32_t eltSize = static_cast<uint32_t>(std::max(0, size));
  if (eltSize != 0 && kDataLimit / eltSize <= count) return mFullErr;
  uint32_t header = static_cast<uint32_t>(element->AlignDatumCore(4 * rank, nullptr));
  uint32_t total = eltSize * count + header;
  uint32_t alignment = ArrayHandleAlignment(total);
  bool inflate = NeedsInflateForArrayElts(elementType);

  // Taken when growing, or when there is no handle and emptyHandleFlag asks for one. Existing
  // elements stay; only the range from `from` up to count is zeroed and, if the element needs it,
  // inflated with default data.
  if (count > old || (!h && emptyHandleFlag)) {
    uint32_t from = old;
    if (h) {
      // Zeroing starts at the lower of the claimed count and what the handle really holds, so
      // bytes past a short handle are never taken for live elements.
      from = std::min(old, Held(h, header, eltSize));
      if (MgErr err = DSSetAlignedHandleSize(h, total, alignment, header)) return err;
      ClearMem(*h + header + static_cast<size_t>(from) * eltSize, static_cast<int32_t>((count - from) * eltSize));
    } else {
      // A new handle comes back cleared, so inflation covers every element from 0.
      h = DSNewAlignedHClr(total, alignment, header);
      if (!h) return mFullErr;
      *slot = h;
      from = 0;
    }
    if (inflate) {
      for (uint32_t i = from; i < count; ++i) {
        if (MgErr err = element->InflateDefData(*h + header + static_cast<size_t>(i) * eltSize, 0, 1, inflateFlags))
          return err;
      }
    }
    return mgNoErr;
  }
  // With no handle this means count is 0 and no empty handle was asked for, so slot stays null.
  if (!h || count == old) return mgNoErr;

  // Shrinking: elements whose data has a shape are deflated from count up to what the handle
  // holds, before their bytes are cut off.
  if (element->DataShapeCore(1) != kDataShapeNone) {
    NormalHandleAllocationInterface allocation;
    uint32_t held = std::min(old, Held(h, header, eltSize));
    for (uint32_t i = count; i < held; ++i) {
      uint8_t *e = *h + header + static_cast<size_t>(i) * eltSize;
      (void)element->DeflateData(e, e + eltSize, 1, allocation);  // releasing the dropped tail only
    }
  }
  uint32_t held = Held(h, header, eltSize);
  // Shrinking to zero without emptyHandleFlag clears the header first, so the size words read 0.
  if (count == 0 && !emptyHandleFlag) ClearMem(*h, static_cast<int32_t>(std::min(total, DSGetHandleSize(h))));
  if (MgErr err = DSSetHandleSize(h, total)) return err;
  // Size words that claimed more than the handle held: what it gains is
  // zeroed, never left as stale bytes.
  if (count > held) ClearMem(*h + header + static_cast<size_t>(held) * eltSize, static_cast<int32_t>((count - held) * eltSize));
  return mgNoErr;
}

FUNDO_NODISCARD MgErr SetArraySizeFromTDR(TDR const &elementType, int32_t rank, UHandle *slot, uint32_t count,
                          int32_t emptyHandleFlag) {
  return SetArraySizeFromTDR2(elementType, rank, slot, count, emptyHandleFlag, 0);
}

FUNDO_NODISCARD MgErr VectorSetSize(TDR const &elementType, UHandle *slot, int32_t count) {
  if (count < 0) return mgArgErr;
  MgErr err = SetArraySizeFromTDR2(elementType, 1, slot, static_cast<uint32_t>(count), 0, 0);
  // SetArraySizeFromTDR2 leaves the size words to its callers, so the count is written here, only
  // after a successful resize.
  if (err == mgNoErr && slot && *slot) std::memcpy(**slot, &count, sizeof count);
  return err;
}

FUNDO_NODISCARD MgErr VectorResizeTDR(TDR const &elementType, UHandle *slot, UHandle model) {
  int32_t count = 0;
  // The count comes from the model's first size word. A null or shorter model gives 0, which
  // empties slot.
  if (model && DSGetHandleSize(model) >= 4) std::memcpy(&count, *model, sizeof count);
  return VectorSetSize(elementType, slot, count);
}

// Returns the product of the fixed dimension sizes. It returns 0 when td is not an array, when any
// dimension is variable or bounded, or on overflow, which also sets *overflow.
uint32_t FixedArrayTDR(TDR const &arrayType, int32_t *overflow) {
  if (overflow) *overflow = 0;
  TDArrayBaseImp const *array = AsArrayBase(arrayType);
  if (!array) {
    DataTypeReport(__LINE__, kIdNotArray, "This is not an array type!");
    return 0;
  }
  uint32_t product = 1;
  for (uint32_t i = 0; i < array->GetNumDims(); ++i) {
    int32_t word = array->GetDimSize(i);
    // Only words below -1 count as fixed, and their low 31 bits hold the size.
    if (word >= -1) return 0;  // variable or bounded
    int32_t n = word & 0x7FFFFFFF;
    // Overflow is judged by bit widths. For sizes 1000 and 3000000, 10 + 22 = 32 bits, so the
    // product is refused.
    if (CeilLog2(n) + CeilLog2(static_cast<int32_t>(product)) >= 31) {
      if (overflow) *overflow = 1;
      return 0;
    }
    product *= static_cast<uint32_t>(n);
  }
  return product;
}

namespace {

// Stops at any array whose BoundedOrFixed is not -1.
TDTraverseValue BoundedOrFixedVisit(TDImpPtr const &td, void *) {
  // String kinds with a bound join this test when they exist.
  if (td && td->IsArrayBase() && static_cast<TDArrayBaseImp const *>(td.get())->BoundedOrFixed() != -1)
    return kTraverseStop;
  return kTraverseContinue;
}
bool RecurseNever(TDImpPtr const &, void *) { return false; }

}  // namespace

bool TDContainsBoundedOrFixed(TDR const &td) {
  TDImp const *imp = td.GetImpRaw();
  if (!imp) return false;
  // The walk goes below the top only for clusters and repeated blocks; any other descriptor is
  // tested by itself.
  bool deep = imp->IsClust() || imp->IsRepeatedBlock();
  return imp->TraverseTD(BoundedOrFixedVisit, nullptr, deep ? vantrix::kinds::RecurseAlways : RecurseNever, nullptr) !=
         kTraverseContinue;
}

void ConvertNumTDR(TDR const &srcType, void const *src, TDR const &dstType, void *dst, int32_t flags) {
  TDImp const *s = srcType.GetImpRaw();
  TDImp const *d = dstType.GetImpRaw();
  if (!s || !d || !src || !dst) return;
  // The numeric conversion below writes dst again and covers any pair this one refuses.
  if (s->IsBasicNumeric() && d->IsBasicNumeric()) static_cast<void>(ConvertNum(s->GetTypeCode(), src, d->GetTypeCode(), dst));
  // For numeric kinds the source first tries to convert into the destination. When it cannot, the
  // destination converts from the source.
  if (!s->IsNumeric() || !d->IsNumeric()) return;
  auto const *sn = static_cast<TDNumericImp const *>(s);
  auto const *dn = static_cast<TDNumericImp const *>(d);
  if (!sn->ConvertToNumeric(src, d, dst, flags)) dn->ConvertFromNumeric(s, src, dst, flags);
}

// Flattened byte size of data, measured by a writer with no buffer. The writer is big-endian
// unless an endianizer is given, and option chooses writer option 1 over 0.
int32_t FlatSizeTDR(TDR const &td, void const *data, uint32_t version, Endianizer const *endianizer, bool option) {
  TDImp const *imp = td.GetImpRaw();
  if (!imp) return 0;
  VXDataWriter writer(nullptr, version, endianizer ? endianizer : BigEndianizer(),
                      static_cast<VXDataWriterOptions>(option ? 1 : 0));
  return static_cast<int32_t>(imp->FlatDataSize(&writer, data));
}

int32_t ArrayTypeNDims(TD const &td) {
  TDArrayBaseImp const *array = AsArrayBase(td);
  return array ? static_cast<int32_t>(array->GetNumDims()) : 0;
}

// Returns 0 for a non-array and for a dim out of range.
int32_t ArrayTypeDimSize(TD const &td, int32_t dim) {
  TDArrayBaseImp const *array = AsArrayBase(td);
  if (!array || dim < 0 || static_cast<uint32_t>(dim) >= array->GetNumDims()) return 0;
  return array->GetDimSize(static_cast<uint32_t>(dim));
}
