// Slices: descriptor forms, filling a slice over a handle, copying a handle
// into a slice, and walking one.
#include "vantrix/data/SliceSupport.h"

#include <cstring>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/numeric/TDNumeric.h"

namespace {

// Ids passed to FUNDO_DEBUG_REPORT below: kIdNotSliceable from GetSliceType, kIdGeometry from
// GeometryOf and IterateOverSlice, kIdMismatch from CopyHandleIntoSliceByTDR, kIdHeader from
// FitsRecord.
constexpr uint32_t kIdNotSliceable = 0x56530001u;
constexpr uint32_t kIdGeometry = 0x56530002u;
constexpr uint32_t kIdMismatch = 0x56530003u;
constexpr uint32_t kIdHeader = 0x56530004u;

// Layout of one handle block: dimension count, bytes from the block start to the first element,
// bytes per element, and the element descriptor. The defaults are what the non-array path keeps:
// one size word, then elements of one byte.
struct Geometry {
  int32_t rank = 1;
  int32_t header = 4;
  int32_t elementSize = 1;
  TDImp const *element = nullptr;
};

// For an array, the header is one int32_t size word per dimension, so 4 * rank bytes (rank 3 gives
// 12), passed through the element's AlignDatumCore. With no element descriptor the size is 0 and
// the header stays unaligned.
Geometry GeometryOf(TDR const &td) {
  TDR plain = GetNonSliceType(td);
  Geometry g;
  if (plain.IsArray() && !plain.IsSubArrayOnly()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(plain.GetImpRaw());
    g.rank = static_cast<int32_t>(a->GetNumDims());
    g.element = a->GetEltTDNoCopy().get();
    g.elementSize = g.element ? g.element->DataSizeCore(nullptr) : 0;
    g.header = g.element ? g.element->AlignDatumCore(4 * g.rank, nullptr) : 4 * g.rank;
    return g;
  }
  // Any other kind is reported but still falls through to the byte geometry below, so callers get
  // a result either way.
  if (!plain.IsString() && !plain.IsTag())
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdGeometry, "nonSliceTDR should be an Array or String");
  g.element = GetiB().GetImpRaw();
  return g;
}

// The slice record keeps rank and header offset in signed bytes: a larger
// one would wrap to a start before the block.
bool FitsRecord(Geometry const &g) {
  // Callers cast both values to int8_t right after this check, so it must run first; rank 32
  // already needs 128 bytes of size words and is rejected.
  if (g.header <= 127 && g.rank <= 127) return true;
  FUNDO_DEBUG_REPORT(kDebugSerious, kIdHeader, "Slice header offset or rank too large");
  return false;
}

// The block begins with one int32_t size per dimension, outermost first; FillInSlice and
// CopyHandleIntoSliceByTDR index them by dimension.
int32_t const *DimWords(unsigned char **handle) { return reinterpret_cast<int32_t const *>(*handle); }

// Calls visit(position) for every element in row-major order.
template <class Visit>
void Walk(NDimensionalSubArray<1> const &slice, int32_t rank, Visit &&visit) {
  if (rank <= 0) return;
  // A dimension of size zero or less means the slice holds no elements, so nothing is visited.
  for (int32_t d = 0; d < rank; ++d)
    if (slice.dims[d].size <= 0) return;
  std::vector<uint32_t> index(static_cast<size_t>(rank), 0);
  auto *pos = static_cast<uint8_t *>(slice.start);
  for (;;) {
    visit(pos);
    // Odometer step: advance the innermost dimension; when it wraps, rewind pos by size * stride
    // and carry into the next outer one. For 2 x 3 with strides 12 and 4 the visits land at 0, 4,
    // 8, 12, 16, 20.
    int32_t d = rank - 1;
    for (; d >= 0; --d) {
      pos += slice.dims[d].stride;
      if (++index[static_cast<size_t>(d)] < static_cast<uint32_t>(slice.dims[d].size)) break;
      pos -= static_cast<int64_t>(slice.dims[d].size) * slice.dims[d].stride;
      index[static_cast<size_t>(d)] = 0;
    }
    // A carry past the outermost dimension means every position has been visited.
    if (d < 0) return;
  }
}

}  // namespace

bool IsSliceType(TDR const &td) { return td.IsSubArrayOnly() || td.IsSubStringOnly(); }

bool IsSliceableType(TDR const &td) { return (td.IsArray() && !td.IsArrayInterface()) || td.IsString() || td.IsTag(); }

// An array gets a subarray descriptor with the same element and dimensions, checked in to obtain
// the shared one. Anything not already a slice type and not such a checked-in array ends at the
// fatal report and comes back unchanged.
TDR GetSliceType(TDR const &td) {
  if (IsSliceType(td)) return td;
  if (td.IsArray() && !td.IsArrayInterface()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(td.GetImpRaw());
    TDWSubArray sub(TD(a->GetEltTDNoCopy(), 1), a->GetDims());
    TDR shared = sub.CheckIn();
    if (!shared.IsNull()) return shared;
  }
  FUNDO_DEBUG_REPORT(kDebugFatal, kIdNotSliceable, "The type should be sliceable!");
  return td;
}

// Reverse of GetSliceType for subarrays; any other input, or a failed check-in, is returned as
// given.
TDR GetNonSliceType(TDR const &td) {
  if (td.IsSubArrayOnly()) {
    auto const *a = static_cast<TDArrayBaseImp const *>(td.GetImpRaw());
    TDWArray array(TD(a->GetEltTDNoCopy(), 1), a->GetDims());
    TDR shared = array.CheckIn();
    if (!shared.IsNull()) return shared;
  }
  return td;
}

// A null handle zeroes SliceRecordSize(rank) bytes of the record, leaving a null start and zero
// sizes. Strides are built innermost first: sizes {3, 4} with elementSize 8 give dims[1].stride 8
// and dims[0].stride 32. Each stride is stored truncated to int32_t.
void FillInSlice(int8_t rank, int8_t headerOffset, int32_t elementSize, NDimensionalSubArray<1> *slice,
                 unsigned char **handle) {
  if (!slice) return;
  if (!handle || !*handle) {
    std::memset(slice, 0, SliceRecordSize(rank));
    return;
  }
  slice->start = *handle + headerOffset;
  int32_t const *sizes = DimWords(handle);
  int64_t stride = elementSize;
  for (int32_t d = rank - 1; d >= 0; --d) {
    slice->dims[d].stride = static_cast<int32_t>(stride);
    slice->dims[d].size = sizes[d];
    stride *= sizes[d];
  }
}

// Geometry must pass FitsRecord before its values are narrowed for FillInSlice; otherwise mgArgErr
// and the slice is left untouched.
FUNDO_NODISCARD MgErr FillInSliceByTDR(TDR const &td, NDimensionalSubArray<1> *slice, unsigned char **handle) {
  Geometry g = GeometryOf(td);
  if (!FitsRecord(g)) return mgArgErr;
  FillInSlice(static_cast<int8_t>(g.rank), static_cast<int8_t>(g.header), g.elementSize, slice, handle);
  return mgNoErr;
}

FUNDO_NODISCARD MgErr CopyHandleIntoSliceByTDR(TDR const &td, NDimensionalSubArray<1> *slice, unsigned char **handle) {
  Geometry g = GeometryOf(td);
  if (!FitsRecord(g)) return mgArgErr;
  // Null handle or slice counts as nothing to copy and succeeds.
  if (!handle || !*handle || !slice) return mgNoErr;
  int32_t const *sizes = DimWords(handle);
  // Every dimension must match exactly; the first mismatch is reported with its index and both
  // sizes, and nothing is copied.
  for (int32_t d = 0; d < g.rank; ++d) {
    if (sizes[d] != slice->dims[d].size) {
      FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kIdMismatch, "Copying from an Array with dimension ", d, " of size ",
                               sizes[d], " to a slice of size ", static_cast<int64_t>(slice->dims[d].size));
      return mgArgErr;
    }
  }
  // The source is read contiguously from the header on, while destinations follow the slice's
  // strides, so a strided slice is filled in row-major order.
  uint8_t const *source = *handle + g.header;
  MgErr result = mgNoErr;
  Walk(*slice, g.rank, [&](uint8_t *destination) {
    // After the first CopyData failure the remaining positions are skipped and that error is
    // returned.
    if (result != mgNoErr) return;
    if (g.element) result = g.element->CopyData(source, destination, 0, nullptr);
    // With no element descriptor nothing is copied, and elementSize is 0 then as well.
    source += g.elementSize;
  });
  return result;
}

// Uses the same rank rule as GeometryOf but skips FitsRecord, and returns mgNoErr even when the
// kind was reported as wrong.
FUNDO_NODISCARD MgErr IterateOverSlice(TDR const &td, NDimensionalSubArray<1> &slice, SliceIterationFunctor &functor) {
  TDR plain = GetNonSliceType(td);
  int32_t rank = 1;
  if (plain.IsArray() && !plain.IsSubArrayOnly())
    rank = static_cast<int32_t>(static_cast<TDArrayBaseImp const *>(plain.GetImpRaw())->GetNumDims());
  else if (!plain.IsString() && !plain.IsTag())
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdGeometry, "nonSliceTDR should be an Array or String");
  Walk(slice, rank, [&](uint8_t *position) { functor.Visit(position); });
  return mgNoErr;
}
