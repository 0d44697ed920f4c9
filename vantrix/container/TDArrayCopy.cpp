// vantrix/container/TDArrayCopy.cpp - copying array values, converting them between
// element types, Boolean widths, arrays and subarray views, and copying into
// a kept shape.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDTypeUtility.h"
#include "vantrix/numeric/TDOther.h"

namespace {

// Derives a message id from the text by folding each byte into a 32-bit value with xor and
// multiply, stopping at the terminating zero, so the same text always gets the same id.
constexpr uint32_t CopyTextId(char const *text) {
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
  return h;
}

// The texts CopyReport sends; each one's id is computed from its characters, so editing a text
// also changes its id.
constexpr char kCopyFromShort[] =
    "Attempting to copy from array whose type thinks it needs more memory than what is preallocated.";
constexpr char kCopyToShort[] =
    "Attempting to copy to an array whose type thinks it needs more memory than what is preallocated.";
constexpr char kCopyPreallocTooSmall[] =
    "Array exists whose type thinks it needs more memory than what is preallocated.";
constexpr char kCopyFixedWrong[] = "fixed size array prealloc'd wrong?";
constexpr char kNotCvtLen[] = "CompareTD didn't return sCvtLen?";
constexpr char kBoolWrongType[] = "wrong type for boolean convert";
constexpr char kSubArrayConvert[] = "CopySubArrayConvert?";

// Builds one debug message: the text, then x when `a` is non-null, then `b` and y when `b` is
// non-null. With `hex` both numbers print as 32-bit hexadecimal. Callers pass "" for `a` so that
// only the number follows the text.
void CopyReport(_DebugOutputLevel level, char const *text, char const *a = nullptr, long long x = 0, char const *b = nullptr,
            long long y = 0, bool hex = false) {
  DebugStream ds("TDArrayCopy", 0, "", level);
  ds.SetMessageId(CopyTextId(text));
  ds.Append(text);
  if (a) {
    if (hex) {
      ToDebugStream(ds, DbgFmtHex(static_cast<uint32_t>(x)));
    } else {
      ToDebugStream(ds, x);
    }
  }
  if (b) {
    ds.Append(b);
    if (hex) {
      ToDebugStream(ds, DbgFmtHex(static_cast<uint32_t>(y)));
    } else {
      ToDebugStream(ds, y);
    }
  }
  ds.Process();
}

// Reads a handle out of a datum slot through memcpy, so the slot need not be pointer-aligned, as
// in a packed cluster.
UHandle CopyLoadSlot(void const *datum) {
  UHandle h;
  std::memcpy(&h, datum, sizeof h);
  return h;
}
void CopyStoreSlot(void *datum, UHandle h) { std::memcpy(datum, &h, sizeof h); }
// The first words of an array handle are its int32 dimension sizes, one per dimension, before the
// elements.
int32_t *CopyWords(UHandle h) { return reinterpret_cast<int32_t *>(*h); }

// The view record: the address of the first element, then a (size, stride)
// pair of int32 per dimension.
uint8_t *ViewData(void const *record) {
  uint8_t *p;
  std::memcpy(&p, record, sizeof p);
  return p;
}
void SetViewData(void *record, uint8_t const *p) { std::memcpy(record, &p, sizeof p); }
// Copies the 2n (size, stride) words that follow the data pointer; with n == 0 nothing is read and
// the vector is empty.
std::vector<int32_t> ViewPairs(void const *record, int32_t n) {
  std::vector<int32_t> pairs(static_cast<size_t>(2 * n));
  if (n > 0) std::memcpy(pairs.data(), static_cast<uint8_t const *>(record) + sizeof(void *), pairs.size() * 4);
  return pairs;
}
// Pair i starts at sizeof(void *) + 8 * i; with 8-byte pointers, dimension 1 sits at byte 16.
void SetViewPair(void *record, int32_t i, int32_t size, int32_t stride) {
  int32_t pair[2] = {size, stride};
  std::memcpy(static_cast<uint8_t *>(record) + sizeof(void *) + 8 * i, pair, sizeof pair);
}

// Elements of no data shape are moved as raw bytes by the callers instead of through per-element
// CopyData.
bool Plain(TDImp const *t) { return t->DataShapeCore(1) == kDataShapeNone; }

// Elements a handle holds from `offset` on.
uint32_t CopyCapacity(UHandle h, int32_t offset, int32_t size) {
  // Example: a 40-byte handle, offset 8 and element size 4 give (40 - 8) / 4 = 8. A null handle, a
  // size of 0 or less, or an offset at or past the end gives 0.
  if (!h || size <= 0) return 0;
  uint32_t bytes = DSGetHandleSize(h);
  return bytes > static_cast<uint32_t>(offset) ? (bytes - static_cast<uint32_t>(offset)) / static_cast<uint32_t>(size)
                                               : 0;
}

// The preallocated element count of a type, 0 when variable.
uint32_t Prealloc(TDArrayBaseImp const *t) {
  // A variable type answers 0, so callers must test TDDim::IsVariable and not rely on this count
  // alone.
  int32_t b = t->BoundedOrFixed();
  return TDDim::IsVariable(b) ? 0 : static_cast<uint32_t>(TDDim::SizeOf(b));
}

// One level of a strided walk.
struct Dim {
  int32_t size;
  int64_t stride;
};

// Strides are built from the last dimension outward: sizes {2, 3} with 4-byte elements give stride
// 4 for dimension 1 and 12 for dimension 0. A negative size adds nothing to the outer strides.
std::vector<Dim> RowMajor(int32_t const *sizes, int32_t n, int32_t elementSize) {
  std::vector<Dim> dims(static_cast<size_t>(n));
  int64_t stride = elementSize;
  for (int32_t i = n - 1; i >= 0; --i) {
    dims[i] = {sizes[i], stride};
    stride *= sizes[i] > 0 ? sizes[i] : 0;
  }
  return dims;
}

// Turns the view's (size, stride) pairs into walk levels unchanged; these strides are in bytes, as
// the view record holds them.
std::vector<Dim> FromPairs(std::vector<int32_t> const &pairs) {
  std::vector<Dim> dims(pairs.size() / 2);
  for (size_t i = 0; i < dims.size(); ++i) dims[i] = {pairs[2 * i], pairs[2 * i + 1]};
  return dims;
}

// Resets every destination position below `level` to default data, depth first, and stops at the
// first error.
FUNDO_NODISCARD MgErr ResetBlock(TDImp const *de, uint8_t *d, std::vector<Dim> const &dst, size_t level) {
  if (level == dst.size()) return de->ResetToDefaultData(d);
  for (int32_t i = 0; i < dst[level].size; ++i) {
    if (MgErr err = ResetBlock(de, d + i * dst[level].stride, dst, level + 1)) return err;
  }
  return mgNoErr;
}

// Converts the source positions that the destination has; destination
// positions beyond the source are reset to default data. A null source
// resets everything.
FUNDO_NODISCARD MgErr StridedCopy(TDImp const *se, TDImp const *de, uint8_t const *s, std::vector<Dim> const &src, uint8_t *d,
                  std::vector<Dim> const &dst, size_t level, int32_t flags) {
  // At the innermost level one element is converted into the destination element type.
  if (level == dst.size()) return se->CopyDataConvert(de, s, d, flags);
  for (int32_t i = 0; i < dst[level].size; ++i) {
    uint8_t *at = d + i * dst[level].stride;
    // Example: source sizes {2} into destination sizes {3}: positions 0 and 1 are converted,
    // position 2 is reset. Positions the source lacks are never read.
    MgErr err = s && i < src[level].size
                    ? StridedCopy(se, de, s + i * src[level].stride, src, at, dst, level + 1, flags)
                    : ResetBlock(de, at, dst, level + 1);
    if (err) return err;
  }
  return mgNoErr;
}

// Stops a traversal at the first byte Boolean.
TDTraverseValue CopyFindBool(TDImpPtr const &td, void *found) {
  // `found` must point to a bool; it is set only when a byte Boolean is met, so the caller must
  // clear it first.
  if (td && td->IsBool()) {
    *static_cast<bool *>(found) = true;
    return kTraverseStop;
  }
  return kTraverseContinue;
}
// Lets the traversal descend into every nested type.
bool CopyAlwaysRecurse(TDImpPtr const &, void *) { return true; }

}  // namespace

// ---- CopyData ----

namespace {

// Between byte Booleans and packed 16-bit words (the source element decides
// the direction).
FUNDO_NODISCARD MgErr CopyBooleanArray(TDImp const *e, int32_t n, void const *source, void *destination) {
  // A null source empties the destination: its handle is disposed and the slot set to null. hB and
  // hW are the offsets of the first element after the n size words for byte and word Booleans. Any
  // negative size marks overflow. The last dimension's size is handed to the converter so that
  // each row starts a new word.
  if (!destination) return mgArgErr;
  UHandle src = CopyLoadSlot(source);
  UHandle dst = CopyLoadSlot(destination);
  if (!src) {
    if (dst) DSDisposeHandle(dst);
    CopyStoreSlot(destination, nullptr);
    return mgNoErr;
  }
  if (n < 1) return mgArgErr;
  TDRBooleanU16 wordKind;
  int32_t hB = GetBoolTD().GetImpRaw()->AlignDatumCore(4 * n, nullptr);
  int32_t hW = wordKind.GetImpRaw()->AlignDatumCore(4 * n, nullptr);
  int32_t overflow = 0;
  for (int32_t i = 0; i < n; ++i) overflow |= CopyWords(src)[i] < 0 ? 1 : 0;
  int32_t last = CopyWords(src)[n - 1];
  uint32_t count = NArrayElts(n, CopyWords(src), &overflow);
  if (e->IsBoolU16()) {
    uint32_t words = NArrayBinwds(n, CopyWords(src), &overflow);
    // The source must hold the size words plus all packed words; the count limit keeps hB + count
    // within 32 bits.
    if (overflow || count > 0x3FFFFFFF || DSGetHandleSize(src) < static_cast<uint64_t>(hW) + 2ull * words)
      return mFullErr;
    if (MgErr err = DSSetHSzOrNewHClr(&dst, static_cast<uint32_t>(hB) + count)) return err;
    CopyStoreSlot(destination, dst);
    // The code is one of the two it takes and both blocks are held: nothing here fails.
    static_cast<void>(ConvertBoolArrayElts(reinterpret_cast<uint16_t *>(*src + hW), *dst + hB, count, last, 0x21));
  } else if (e->IsBool()) {
    uint32_t words = NArrayBinwds(n, CopyWords(src), &overflow);
    // The word limit keeps 2 * words within 32 bits; the source must hold one byte per element
    // after hB.
    if (overflow || words > 0x1FFFFFFF || DSGetHandleSize(src) < static_cast<uint64_t>(hB) + count) return mFullErr;
    if (MgErr err = DSSetHSzOrNewHClr(&dst, static_cast<uint32_t>(hW) + 2u * words)) return err;
    CopyStoreSlot(destination, dst);
    // The code is one of the two it takes and both blocks are held: nothing here fails.
    static_cast<void>(ConvertBoolArrayElts(reinterpret_cast<uint16_t *>(*dst + hW), *src + hB, count, last, 0x20));
  } else {
    CopyReport(kDebugSerious, kBoolWrongType);
    return mgArgErr;
  }
  // The size words are copied last, into the handle that was resized above.
  std::memmove(*dst, *src, static_cast<size_t>(4 * n));
  return mgNoErr;
}

}  // namespace

// Flag 0x1 with a Boolean element is sent to the width conversion before any other check, so that
// path settles a null source and destination itself.
MgErr TDArrayImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const {
  TDImp const *e = GetEltTDNoCopy().get();
  int32_t n = static_cast<int32_t>(GetNumDims());
  if ((flags & 0x1) && e && (e->IsBool() || e->IsBoolU16())) return CopyBooleanArray(e, n, source, destination);
  if (!destination) return mgArgErr;
  if (!e) return mgArgErr;
  UHandle src = source ? CopyLoadSlot(source) : nullptr;
  UHandle held = CopyLoadSlot(destination);
  // StoreBack writes the local handle back to the slot on every return, so a handle created, grown
  // or emptied below is never lost.
  UHandle *dst = &held;
  // The slot may be unaligned inside a packed cluster: work on a copy.
  struct StoreBack {
    void *at;
    UHandle *h;
    ~StoreBack() { CopyStoreSlot(at, *h); }
  } storeBack{destination, dst};
  // One handle serves as source and destination: the value is already in place.
  if (src && src == *dst) return mgNoErr;
  int32_t s = e->DataSizeCore(nullptr);
  // s is the element size and h the offset of the first element after the n size words.
  int32_t h = ArrayElementOffset(e, n, nullptr);

  // Fixed or bounded types keep a handle of p preallocated elements, whatever their current sizes.
  if (!TDDim::IsVariable(BoundedOrFixed())) {
    uint32_t p = Prealloc(this);
    if (s == 0) return mgNoErr;
    // A null source is settled before the capacity checks.
    if (!src) {
      if (!*dst) return InflateDefData(dst, 0, 1, flags);
      // A null source sets the sizes to zero but keeps the preallocated block, so later copies do
      // not have to allocate again.
      if (DSGetHandleSize(*dst) >= static_cast<uint32_t>(4 * n)) std::memset(**dst, 0, static_cast<size_t>(4 * n));
      return mgNoErr;
    }
    if (CopyCapacity(src, h, s) < p) {
      CopyReport(kDebugSerious, kCopyFromShort);
      return mFullErr;
    }
    if (CopyCapacity(*dst, h, s) < p) {
      if (*dst) {
        CopyReport(kDebugSerious, kCopyToShort);
        return mFullErr;
      }
      // A null destination first gets default data of the preallocated size; an allocation that
      // yields no handle is reported as mFullErr.
      if (MgErr err = InflateDefData(dst, 0, 1, flags)) return err;
      if (!*dst) return mFullErr;
    }
    if (Plain(e)) {
      // Plain elements move the size words and all p slots in one block. Example: p = 10, s = 8
      // moves h + 80 bytes, even when the sizes say fewer elements.
      MoveBlock(*src, **dst, static_cast<int32_t>(p * static_cast<uint32_t>(s) + static_cast<uint32_t>(h)));
      return mgNoErr;
    }
    MoveBlock(*src, **dst, h);
    int32_t overflow = 0;
    // Only counted elements are copied, never more than p; a size product that overflows copies
    // none.
    uint32_t count = std::min(NArrayElts(n, CopyWords(src), &overflow), p);
    if (overflow) count = 0;
    for (uint32_t i = 0; i < count; ++i) {
      size_t at = static_cast<size_t>(h) + static_cast<size_t>(i) * s;
      if (MgErr err = e->CopyData(*src + at, **dst + at, flags, context)) return err;
    }
    return mgNoErr;
  }

  // Variable arrays of plain elements without a width change are copied as one flat block.
  if (Plain(e) && !(flags & 0x1)) return CopyFlatArray(h, src, dst, n, s);

  // Elements with Booleans inside, copied with flag 0x1, take the other
  // Boolean width: the destination is laid out for the mutated element.
  TDImp const *de = e;
  TDImpPtr mutated;
  if (flags & 0x1) {
    // With flag 0x1 the destination element is a changed copy of the source element, holding the
    // other Boolean width. It is laid out by its own size and offset (sD, hD), not by s and h.
    mutated = e->CloneOrCheckOut();
    if (!mutated) return mFullErr;
    bool hasBool = false;
    mutated->TraverseTD(&CopyFindBool, &hasBool, &CopyAlwaysRecurse, nullptr);
    // Answers how many booleans changed, never a failure.
    (void)mutated->MutateBooleanTD(&mutated, hasBool ? 1 : 0);
    de = mutated.get();
  }
  int32_t overflow = 0;
  uint32_t count = src ? NArrayElts(n, CopyWords(src), &overflow) : 0;
  if (overflow) return mgArgErr;
  // An empty source leaves a null destination null, unless it has more than one dimension and some
  // nonzero size, e.g. {0, 5}, whose shape must be kept.
  if (count == 0 && !*dst) {
    bool shape = false;
    if (src && n > 1)
      for (int32_t i = 0; i < n; ++i) shape = shape || CopyWords(src)[i] != 0;
    if (!shape) return mgNoErr;
  }
  if (MgErr err = ArraySetSizeFromHandle(de, n, dst, src, flags)) return err;
  if (!src || !*dst) return mgNoErr;
  int32_t sD = de->DataSizeCore(nullptr);
  int32_t hD = ArrayElementOffset(de, n, nullptr);
  // Never reads past what the source handle holds, even when its sizes claim more.
  count = std::min(count, CopyCapacity(src, h, s));
  for (uint32_t i = 0; i < count; ++i) {
    if (MgErr err = e->CopyData(*src + h + static_cast<size_t>(i) * s, **dst + hD + static_cast<size_t>(i) * sD,
                                flags, context))
      return err;
  }
  return mgNoErr;
}

// ---- converting copies ----

namespace {

// The size a view dimension takes from a source dimension of `sourceSize`:
// a fixed word its fixed size (the source must be as large), a bounded one
// the smaller of both, a variable one the source's size. -1 after a report.
int32_t ViewDimSize(int32_t word, int32_t sourceSize, int32_t dim, char const *what) {
  // Example: a fixed word of size 4 against a source dimension of 3 is reported and answers -1,
  // which callers turn into mgArgErr.
  if (TDDim::IsFixed(word)) {
    if (sourceSize < TDDim::SizeOf(word)) {
      CopyReport(kDebugSerious, what, "", TDDim::SizeOf(word), " dimsrc=", sourceSize);
      return -1;
    }
    return TDDim::SizeOf(word);
  }
  (void)dim;
  if (TDDim::IsBounded(word)) return std::min(word, sourceSize);
  return sourceSize;
}

// Makes the destination view point into the source handle's element area; no element is copied.
// The record holds an address inside the handle's current block.
FUNDO_NODISCARD MgErr CopyArrayToSubArray(TDArrayBaseImp const *srcType, TDArrayBaseImp const *dstType, UHandle src, void *record) {
  if (!record) return mgNoErr;
  int32_t n = static_cast<int32_t>(dstType->GetNumDims());
  // A null source gives a null data pointer and zero sizes and strides.
  if (!src) {
    SetViewData(record, nullptr);
    for (int32_t i = 0; i < n; ++i) SetViewPair(record, i, 0, 0);
    return mgNoErr;
  }
  TDImp const *se = srcType->GetEltTDNoCopy().get();
  int32_t s = se->DataSizeCore(nullptr);
  SetViewData(record, *src + ArrayElementOffset(se, n, nullptr));
  int64_t stride = s;
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t size = ViewDimSize(dstType->GetDimSize(static_cast<uint32_t>(i)), CopyWords(src)[i], i, "CopyArrayToSubArray dim=");
    if (size < 0) return mgArgErr;
    SetViewPair(record, i, size, static_cast<int32_t>(stride));
    // Strides follow the source's own sizes, not the view's: source {3, 4} with 2-byte elements
    // gives strides 8 and 2, even if the view keeps only 2 of the 4 columns.
    stride *= CopyWords(src)[i] > 0 ? CopyWords(src)[i] : 0;
  }
  return mgNoErr;
}

// View to view keeps the data pointer and strides; only the sizes are recomputed from the
// destination's dimension words.
FUNDO_NODISCARD MgErr CopySubArrayToSubArray(TDArrayBaseImp const *dstType, void const *source, void *record) {
  if (!source || !record) return mgNoErr;
  int32_t n = static_cast<int32_t>(dstType->GetNumDims());
  std::vector<int32_t> pairs = ViewPairs(source, n);
  SetViewData(record, ViewData(source));
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t size = ViewDimSize(dstType->GetDimSize(static_cast<uint32_t>(i)), pairs[2 * i], i,
                               "CopySubArrayToSubArray dim=");
    if (size < 0) return mgArgErr;
    SetViewPair(record, i, size, pairs[2 * i + 1]);
  }
  return mgNoErr;
}

// The destination of a converting copy into an array: its slot, type,
// element layout and preallocation.
struct ArrayTarget {
  TDArrayBaseImp const *type;
  TDImp const *e;
  int32_t n, s, h;
  uint32_t p;
  bool variable;
  UHandle *handle;
};

// Creates default data for an empty preallocated destination and checks
// that the handle holds the preallocation.
FUNDO_NODISCARD MgErr PrepareTarget(ArrayTarget const &t) {
  if (t.variable) return mgNoErr;
  // An empty preallocated destination first gets default data, so that the capacity check and the
  // size words below have a handle to work on.
  if (!*t.handle && t.p > 0) {
    if (MgErr err = t.type->InflateDefData(t.handle, 0, 1, 0)) return err;
  }
  if (*t.handle && CopyCapacity(*t.handle, t.h, t.s) < t.p) {
    CopyReport(kDebugSerious, kCopyPreallocTooSmall);
    return mFullErr;
  }
  return mgNoErr;
}

// Stores the sizes a destination takes for the source sizes: variable the
// source's, bounded the smaller, fixed must already hold its size.
FUNDO_NODISCARD MgErr StoreTargetSizes(ArrayTarget const &t, int32_t const *sourceSizes) {
  // The handle must not be null. A fixed dimension must already hold its size, as default data
  // sets it; otherwise the copy is refused and reported.
  int32_t *words = CopyWords(*t.handle);
  for (int32_t i = 0; i < t.n; ++i) {
    int32_t word = t.type->GetDimSize(static_cast<uint32_t>(i));
    if (TDDim::IsFixed(word)) {
      if (words[i] != TDDim::SizeOf(word)) {
        CopyReport(kDebugSerious, kCopyFixedWrong);
        return mgArgErr;
      }
    } else if (TDDim::IsBounded(word)) {
      words[i] = std::min(word, sourceSizes[i]);
    } else {
      words[i] = sourceSizes[i];
    }
  }
  return mgNoErr;
}

// Element-wise conversion of a source laid out by `src` (already holding
// the sizes) into the destination array, after its sizes were stored.
FUNDO_NODISCARD MgErr WalkInto(TDImp const *se, uint8_t const *sData, std::vector<Dim> const &src, ArrayTarget const &t, int32_t flags) {
  uint32_t heldCount = 0;
  int32_t overflow = 0;
  heldCount = NArrayElts(t.n, CopyWords(*t.handle), &overflow);
  // The stored sizes must fit in what the handle holds, or the walk would write past it.
  if (overflow || heldCount > CopyCapacity(*t.handle, t.h, t.s)) {
    CopyReport(kDebugSerious, kCopyPreallocTooSmall);
    return mFullErr;
  }
  std::vector<Dim> dst = RowMajor(CopyWords(*t.handle), t.n, t.s);
  // StridedCopy converts the positions both sides have and resets the destination positions beyond
  // the source.
  return StridedCopy(se, t.e, sData, src, **t.handle + t.h, dst, 0, flags);
}

int32_t ConversionBits(TDImp const *from, TDImp const *to) {
  // 0 for one and the same type; otherwise CmpTDCommon's answer for flag 0x2000 with the lowest
  // bit cleared. A zero lets plain elements move as bytes.
  return from == to ? 0 : (from->CmpTDCommon(to, 0x2000) & ~0x01);
}

FUNDO_NODISCARD MgErr CopyArrayConvert(TDArrayBaseImp const *srcType, ArrayTarget const &t, UHandle src, int32_t flags) {
  TDImp const *se = srcType->GetEltTDNoCopy().get();
  int32_t n = t.n;
  int32_t sS = se->DataSizeCore(nullptr);
  int32_t hS = ArrayElementOffset(se, n, nullptr);
  int32_t conv = ConversionBits(srcType, t.type);
  int32_t overflow = 0;
  uint32_t count = src ? NArrayElts(n, CopyWords(src), &overflow) : 0;
  // The source's sizes must not claim more elements than its handle holds; zero-size elements skip
  // this check.
  if (src && (overflow || (sS > 0 && count > CopyCapacity(src, hS, sS)))) return mgArgErr;
  if (t.variable) {
    // Variable destination: one flat copy when no conversion is needed, otherwise size the handle
    // and convert each element.
    if (Plain(t.e) && conv == 0) return CopyFlatArray(t.h, src, t.handle, n, t.s);
    if (MgErr err = ArraySetSizeFromHandle(t.e, n, t.handle, src, flags)) return err;
    if (!*t.handle || !src) return mgNoErr;
    for (uint32_t i = 0; i < count; ++i) {
      if (MgErr err = se->CopyDataConvert(t.e, *src + hS + static_cast<size_t>(i) * sS,
                                          **t.handle + t.h + static_cast<size_t>(i) * t.s, flags))
        return err;
    }
    return mgNoErr;
  }
  if (t.s == 0) return mgNoErr;
  if (MgErr err = PrepareTarget(t)) return err;
  if (!*t.handle) return mgNoErr;
  if (!src) {
    // A null source zeroes the size words but keeps the preallocated elements.
    std::memset(**t.handle, 0, static_cast<size_t>(4 * n));
    return mgNoErr;
  }
  if (Plain(t.e) && conv == 0) {
    // A negative BoundedOrFixed is taken as fixed, so the count must equal p exactly; bounded
    // types accept up to p.
    bool fixed = t.type->BoundedOrFixed() < 0;
    if ((fixed && count != t.p) || (!fixed && count > t.p)) {
      CopyReport(kDebugSerious, kNotCvtLen);
      return mgArgErr;
    }
    // The source holds its sizes and `count` elements; never more is read.
    uint32_t bytes = t.p * static_cast<uint32_t>(t.s) + static_cast<uint32_t>(t.h);
    // The moved length is capped at the source handle's size, so a shorter source is never
    // overread.
    MoveBlock(*src, **t.handle, static_cast<int32_t>(std::min(bytes, DSGetHandleSize(src))));
    return mgNoErr;
  }
  if (MgErr err = StoreTargetSizes(t, CopyWords(src))) return err;
  return WalkInto(se, *src + hS, RowMajor(CopyWords(src), n, sS), t, flags);
}

FUNDO_NODISCARD MgErr CopySubArrayConvert(TDArrayBaseImp const *srcType, ArrayTarget const &t, void const *record, int32_t flags) {
  TDImp const *se = srcType->GetEltTDNoCopy().get();
  int32_t n = t.n;
  int32_t sS = se->DataSizeCore(nullptr);
  std::vector<int32_t> pairs = ViewPairs(record, n);
  uint8_t const *data = ViewData(record);
  int32_t overflow = 0;
  // Any negative view size makes the copy fail as overflow; a null data pointer counts as no
  // elements.
  for (int32_t i = 0; i < n; ++i) overflow |= pairs[2 * i] < 0 ? 1 : 0;
  uint32_t count = data ? NSubArrayElts(n, pairs.data(), &overflow) : 0;
  if (overflow) return mgArgErr;
  std::vector<int32_t> sizes(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) sizes[i] = pairs[2 * i];
  int32_t conv = ConversionBits(srcType, t.type);
  if (MgErr err = PrepareTarget(t)) return err;
  // Whether the view's data lies inside the destination handle's block, where resizing or
  // overwriting could change bytes still to be read.
  auto inside = [&]() {
    if (!data || !*t.handle) return false;
    uint8_t const *begin = **t.handle;
    return data >= begin && data < begin + DSGetHandleSize(*t.handle);
  };

  // Fast path: one move of a contiguous view.
  if (Plain(t.e) && conv == 0 && (t.variable || t.p == count) && n > 0 && CompactSubArray(pairs.data(), n, sS)) {
    uint32_t bytes = count * static_cast<uint32_t>(t.s);
    if (t.variable) {
      // An empty view empties a variable destination to a null handle.
      if (count == 0) {
        if (*t.handle) DSDisposeHandle(*t.handle);
        *t.handle = nullptr;
        return mgNoErr;
      }
      uint32_t total = bytes + static_cast<uint32_t>(t.h);
      bool postpone = inside();
      // When the view lies inside a handle that is already large enough, the bytes move first and
      // the shrink waits until after the move. A growing handle may move its block, so the view's
      // offset is kept and its address recomputed.
      if (!postpone || DSGetHandleSize(*t.handle) < total) {
        // Growing keeps the bytes; a view inside moves with the handle.
        size_t at = postpone ? static_cast<size_t>(data - **t.handle) : 0;
        if (MgErr err = DSSetHSzOrNewHClr(t.handle, total)) return err;
        if (postpone) data = **t.handle + at;
        postpone = false;
      }
      // memmove, since the view and the element area may overlap.
      std::memmove(**t.handle + t.h, data, bytes);
      // The sizes are written after the move, so view bytes lying in the first 4n bytes are read
      // before they are overwritten.
      std::memcpy(**t.handle, sizes.data(), static_cast<size_t>(4 * n));
      if (postpone) return DSSetHandleSize(*t.handle, total);
      return mgNoErr;
    }
    if (!*t.handle) return mgNoErr;
    if (count) std::memmove(**t.handle + t.h, data, bytes);
    std::memcpy(**t.handle, sizes.data(), static_cast<size_t>(4 * n));
    return mgNoErr;
  }

  // An empty view leaves a null destination null unless it has more than one dimension with a
  // nonzero size.
  if (count == 0 && !*t.handle) {
    bool shape = false;
    if (n > 1)
      for (int32_t v : sizes) shape = shape || v != 0;
    if (!shape) return mgNoErr;
  }
  // A view into the destination itself is first copied out, so resizing and
  // overwriting the destination cannot change what is still to be read.
  std::vector<uint8_t> temp;
  std::vector<Dim> from = FromPairs(pairs);
  // The view is read like an odometer, last index fastest: sizes {2, 3} visit (0,0), (0,1), (0,2),
  // (1,0), and so on. Copies take flags 0, so each temporary element owns its data, and the walk
  // then follows row-major strides.
  if (inside() && count > 0) {
    temp.assign(static_cast<size_t>(count) * static_cast<size_t>(sS), 0);
    std::vector<Dim> rows = RowMajor(sizes.data(), n, sS);
    // Walk the view in row-major order into the temporary array.
    std::vector<int32_t> index(static_cast<size_t>(n), 0);
    for (uint32_t k = 0; k < count; ++k) {
      int64_t off = 0;
      for (int32_t i = 0; i < n; ++i) off += int64_t{index[i]} * from[i].stride;
      if (MgErr err = se->CopyData(data + off, temp.data() + static_cast<size_t>(k) * sS, 0, nullptr)) return err;
      for (int32_t i = n - 1; i >= 0; --i) {
        if (++index[i] < sizes[i]) break;
        index[i] = 0;
      }
    }
    data = temp.data();
    from = rows;
  }
  // Releases the data the temporary elements own on every return; plain elements own none.
  struct FreeTemp {
    TDImp const *e;
    std::vector<uint8_t> &bytes;
    int32_t size;
    ~FreeTemp() {
      if (bytes.empty() || Plain(e) || size <= 0) return;
      NormalHandleAllocationInterface allocation;
      for (size_t at = 0; at + size <= bytes.size(); at += size)
        (void)e->DeflateData(bytes.data() + at, bytes.data() + at + size, 1, allocation);  // releasing only
    }
  } freeTemp{se, temp, sS};

  if (t.variable) {
    // A zero-count view with more than one dimension and a nonzero size, e.g. {0, 4}, keeps its
    // shape.
    bool keep = count == 0 && n > 1 && std::any_of(sizes.begin(), sizes.end(), [](int32_t v) { return v != 0; });
    if (MgErr err = ArraySetSize(t.e, n, t.handle, count, keep, 0)) return err;
  }
  // No handle after sizing is an error unless the type preallocates nothing.
  if (!*t.handle) {
    if (t.variable || t.p > 0) {
      CopyReport(kDebugSerious, kSubArrayConvert);
      return mgArgErr;
    }
    return mgNoErr;
  }
  // A view with null data sets the destination sizes to zero.
  if (!data) {
    std::memset(**t.handle, 0, static_cast<size_t>(4 * n));
    return mgNoErr;
  }
  if (MgErr err = StoreTargetSizes(t, sizes.data())) return err;
  return WalkInto(se, data, from, t, flags);
}

ArrayTarget TargetOf(TDArrayBaseImp const *type, UHandle *handle) {
  ArrayTarget t{};
  t.type = type;
  t.e = type->GetEltTDNoCopy().get();
  t.n = static_cast<int32_t>(type->GetNumDims());
  // A null element gives size 0; callers run ConvertibleTo first, which refuses null elements.
  t.s = t.e ? t.e->DataSizeCore(nullptr) : 0;
  t.h = ArrayElementOffset(t.e, t.n, nullptr);
  t.variable = TDDim::IsVariable(type->BoundedOrFixed());
  t.p = Prealloc(type);
  t.handle = handle;
  return t;
}

// The checks both source kinds make first: 1 (reported) for another kind or
// dimension count.
bool ConvertibleTo(TDArrayBaseImp const *self, TDImp const *dst, _DebugOutputLevel level) {
  // A null destination is reported with the null type code.
  TDTypeCode code = dst ? dst->GetTypeCode() : TDCode::kNull;
  if (code != TDCode::kArray && code != TDCode::kSubArray) {
    CopyReport(level, "CopyDataConvert tcDst=", "", code, ", tcSrc=", self->GetTypeCode(), true);
    return false;
  }
  auto const *d = static_cast<TDArrayBaseImp const *>(dst);
  if (d->GetNumDims() != self->GetNumDims()) {
    CopyReport(level, "CopyDataConvert dims=", "", d->GetNumDims(), ", dimsSrc=", self->GetNumDims());
    return false;
  }
  // A null element on either side also refuses the copy, without a report.
  return self->GetEltTDNoCopy() && d->GetEltTDNoCopy();
}

// Runs a conversion into an array datum that may lie unaligned.
template <class F>
FUNDO_NODISCARD MgErr IntoArraySlot(void *destination, F &&f) {
  // The handle is written back even after a failure, so a resized or disposed handle is never left
  // stale in the slot.
  UHandle h = CopyLoadSlot(destination);
  MgErr err = f(&h);
  CopyStoreSlot(destination, h);
  return err;
}

}  // namespace

MgErr TDArrayImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                      int32_t flags) const {
  if (!ConvertibleTo(this, destinationTD, kDebugLevel0)) return mgArgErr;
  if (!source || !destination) return mgArgErr;
  auto const *d = static_cast<TDArrayBaseImp const *>(destinationTD);
  UHandle src = CopyLoadSlot(source);
  // Into a view the array is only referenced, so `flags` play no part.
  if (destinationTD->IsSubArrayOnly()) return CopyArrayToSubArray(this, d, src, destination);
  return IntoArraySlot(destination, [&](UHandle *h) { return CopyArrayConvert(this, TargetOf(d, h), src, flags); });
}

MgErr TDSubArrayImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                         int32_t flags) const {
  // Mismatches from a view source are reported at the serious level; array sources report at level
  // 0.
  if (!ConvertibleTo(this, destinationTD, kDebugSerious)) return mgArgErr;
  if (!source || !destination) return mgArgErr;
  auto const *d = static_cast<TDArrayBaseImp const *>(destinationTD);
  if (destinationTD->IsSubArrayOnly()) return CopySubArrayToSubArray(d, source, destination);
  return IntoArraySlot(destination,
                       [&](UHandle *h) { return CopySubArrayConvert(this, TargetOf(d, h), source, flags); });
}

// ---- copy into a kept shape ----

namespace {

// A value of an array or view type as the kept-shape copy walks it.
struct Shape {
  TDImp const *e = nullptr;
  // Stays null for an empty value, a handle too short for its sizes, or any negative size, and the
  // walk then resets the destination.
  uint8_t *data = nullptr;  // the first element, null for an empty value
  std::vector<Dim> dims;
};

Shape ShapeOf(TDArrayBaseImp const *type, uint8_t const *datum) {
  Shape v;
  v.e = type->GetEltTDNoCopy().get();
  int32_t n = static_cast<int32_t>(type->GetNumDims());
  if (!v.e || !datum) return v;
  int32_t s = v.e->DataSizeCore(nullptr);
  if (type->IsSubArrayOnly()) {
    v.data = ViewData(datum);
    v.dims = FromPairs(ViewPairs(datum, n));
  } else {
    UHandle h = CopyLoadSlot(datum);
    if (!h) return v;
    v.data = *h + ArrayElementOffset(v.e, n, nullptr);
    v.dims = RowMajor(CopyWords(h), n, s);
    // A handle that holds fewer elements than its sizes say is walked as
    // empty past what it holds.
    int32_t overflow = 0;
    uint32_t count = NArrayElts(n, CopyWords(h), &overflow);
    if (overflow || count > CopyCapacity(h, static_cast<int32_t>(v.data - *h), s)) v.data = nullptr;
  }
  for (Dim const &d : v.dims)
    if (d.size < 0) v.data = nullptr;
  return v;
}

// Whether the rest of a value from `level` on is one block of elements.
bool ContiguousFrom(Shape const &v, size_t level, int32_t s) {
  int64_t stride = s;
  for (size_t i = v.dims.size(); i-- > level;) {
    if (v.dims[i].stride != stride) return false;
    stride *= v.dims[i].size;
  }
  return true;
}

FUNDO_NODISCARD MgErr KeptShapeWalk(Shape const &src, uint8_t const *s, Shape const &dst, uint8_t *d, size_t level, bool sameType,
                    int32_t sS) {
  size_t n = dst.dims.size();
  // When the element types match and the rest of both shapes has equal sizes laid out as blocks,
  // one move copies that whole part.
  if (sameType && s) {
    bool equalRest = true;
    for (size_t i = level; i < n; ++i) equalRest = equalRest && src.dims[i].size == dst.dims[i].size;
    if (equalRest && ContiguousFrom(src, level, sS) && ContiguousFrom(dst, level, sS)) {
      int64_t count = 1;
      for (size_t i = level; i < n; ++i) count *= dst.dims[i].size;
      MoveBlock(s, d, static_cast<int32_t>(count * sS));
      return mgNoErr;
    }
  }
  // At the innermost level an element is converted with flags 0, or reset when the source has no
  // such position.
  if (level == n) return s ? src.e->CopyDataConvert(dst.e, s, d, 0) : dst.e->ResetToDefaultData(d);
  for (int32_t i = 0; i < dst.dims[level].size; ++i) {
    uint8_t const *from = s && i < src.dims[level].size ? s + i * src.dims[level].stride : nullptr;
    if (MgErr err = KeptShapeWalk(src, from, dst, d + i * dst.dims[level].stride, level + 1, sameType, sS)) return err;
  }
  return mgNoErr;
}

}  // namespace

// The destination shape never changes: with source {2} and destination {3}, two elements are
// copied and the third is reset.
MgErr TDArrayBaseImp::CopyArrayFixedSize(TDArrayBaseImp const *destinationType, uint8_t *destinationData,
                                         uint8_t const *sourceData) const {
  if (!destinationType || !destinationData || !sourceData) return mgNoErr;
  // Dimension counts must agree and be nonzero, or nothing happens.
  if (destinationType->GetNumDims() != GetNumDims() || destinationType->GetNumDims() == 0) return mgNoErr;
  Shape dst = ShapeOf(destinationType, destinationData);
  // An empty destination has nothing to fill.
  if (!dst.data) return mgNoErr;
  Shape src = ShapeOf(this, sourceData);
  if (!src.e) return mgArgErr;
  int32_t sS = src.e->DataSizeCore(nullptr);
  // Byte moves need equal or matching plain elements of one size; matching means CmpTDCommon with
  // flag 0x8 answers zero once its lowest bit is cleared.
  bool sameType = (src.e == dst.e || (src.e->CmpTDCommon(dst.e, 0x8) & ~0x01) == 0) && Plain(src.e) &&
                  Plain(dst.e) && sS == dst.e->DataSizeCore(nullptr);
  return KeptShapeWalk(src, src.data, dst, dst.data, 0, sameType, sS);
}
