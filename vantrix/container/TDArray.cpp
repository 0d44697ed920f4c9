// vantrix/container/TDArray.cpp - the array descriptor, its data in memory and its
// flattened data.
#include "vantrix/container/TDArray.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fundo/DebugStream.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/record/VXCMutate.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/record/VXDataWriter.h"
#include "vantrix/internal/DebugLines.h"

namespace {

// Returned when the size words overflow or are negative, or when the stream is too short for the
// elements claimed.
constexpr int32_t kCorruptArraySize = 116;
// Returned when the handle cannot be sized to the stream's element count.
constexpr int32_t kArraySizingFailed = 74;
// Above this many elements a stream must hold enough bytes for them before
// anything is allocated.
constexpr uint32_t kPlausibilityThreshold = 0x20000;

// Folds the text byte by byte at compile time, so each message's report id depends only on its
// wording.
constexpr uint32_t TextId(char const *text) {
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
  return h;
}

// Each of these texts serves as its message and, through TextId, as its id.
constexpr char kPreallocTooSmall[] =
    "Array exists whose type thinks it needs more memory than what is preallocated.";
constexpr char kFixedWrong[] = "fixed size array prealloc'd wrong?";
constexpr char kWriteOverflow[] = "Array number of elements overflowed";
constexpr uint32_t kIdPrint = 0x7D460001u;

// Every report names TDArray and the calling line at serious level.
void Report(int32_t line, char const *text) { DebugReportAt("TDArray", line, "", kDebugSerious, TextId(text), text); }

void Line(std::string const &text) { vantrix_internal::DebugLine(text, kIdPrint); }

using vantrix_internal::BoundedPrefix;

// The handle's block starts with one int32 size per dimension; the elements follow at
// ArrayElementOffset.
int32_t const *Words(UHandle h) { return reinterpret_cast<int32_t const *>(*h); }

// A datum may lie at any offset of a packed cluster: its slot is read and
// written as bytes.
UHandle LoadSlot(void const *datum) {
  UHandle h;
  std::memcpy(&h, datum, sizeof h);
  return h;
}
void StoreSlot(void *datum, UHandle h) { std::memcpy(datum, &h, sizeof h); }
int32_t *MutableWords(UHandle h) { return reinterpret_cast<int32_t *>(*h); }

// Boolean arrays with at least one dimension are written as 16-bit bit words only for stream
// versions below kPackedBooleans.
bool Packed(TDImp const *element, uint32_t version, int32_t numDims) {
  return element && numDims > 0 && element->IsBool() && version < StreamVersion::kPackedBooleans;
}

// Without a buffer both offsets read 0, so the byte counts derived from them come out 0.
uint32_t InputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
uint32_t OutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

}  // namespace

// ---- base ----

TDArrayBaseImp::TDArrayBaseImp(TDImpPtr const &element, TDDimList dims, TDNameImpPtr const &name,
                               TDTypedefImpPtr const &typedefImp)
    : TDSingleContainerImp(element, name, typedefImp), dims_(std::move(dims)) {}

// The sum wraps as unsigned, and the dimension list is part of the hash.
int32_t TDArrayBaseImp::ComputeHashValue() const {
  return static_cast<int32_t>(static_cast<uint32_t>(TDSingleContainerImp::ComputeHashValue()) + DimsHash(&dims_));
}

int32_t TDArrayBaseImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDSingleContainerImp::IsSameAs(other)) return 0;
  // Arrays with the same element but other dimension words are not the same.
  return dims_ == static_cast<TDArrayBaseImp const &>(other).dims_;
}

void TDArrayBaseImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDSingleContainerImp::MemberCloneOrCheckOut(target);
  // The dimensions enter the hash, so it is invalidated after they are copied.
  static_cast<TDArrayBaseImp *>(target.get())->dims_ = dims_;
  target->InvalidateHash();
}

void TDArrayBaseImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDSingleContainerImp::MemberCheckIn(target);
  static_cast<TDArrayBaseImp *>(target.get())->dims_ = dims_;
  target->InvalidateHash();
}

// Dimension lists order first; a non-array other is compared as having none.
int32_t TDArrayBaseImp::CompareForSorting(TDImp const *other) const {
  auto const *o = other && other->IsArrayBase() ? static_cast<TDArrayBaseImp const *>(other) : nullptr;
  if (int32_t r = CompareDimLists(&dims_, o ? &o->dims_ : nullptr)) return r;
  return TDSingleContainerImp::CompareForSorting(other);
}

namespace {

// Exactly one side is dynamic data and the other a scalar it would take.
bool DynamicDataMismatch(TDImp const *a, TDImp const *b) {
  // If both or neither side is express dynamic, nothing is mismatched. Otherwise it is a mismatch
  // only when one side is a scalar: a low type-code byte of 1 to 30 or 0x21.
  if ((a->IsExpressDynamic() != 0) == (b->IsExpressDynamic() != 0)) return false;
  auto scalar = [](TDImp const *t) {
    int32_t code = t->GetTypeCode() & 0xFF;
    return (code >= 1 && code <= 30) || code == 0x21;
  };
  return scalar(a) || scalar(b);
}

constexpr int32_t kOptCompareClusterAsArray = 0x4000;
constexpr int32_t kOptSameCodeNotRequired = 0x10;
constexpr int32_t kOptIgnoreFixedSizes = 0x4000000;
constexpr int32_t kOptForCopy = 0x2000000;

}  // namespace

// The result is a set of bits, ORed together. One path compares a one-dimensional variable array
// with a cluster, one element at a time. The other compares arrays by type code, dimension count,
// each shared dimension and finally the element. An unmatched pair can still be marked 0x400 when
// the other type matches a single element.
int32_t TDArrayBaseImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  TDImp const *element = GetEltTDNoCopy().get();
  int32_t answer = 0;
  if (!other) return CmpTDResult::kTypesDiffer;
  // Only a single variable dimension can stand for a cluster.
  if ((flags & kOptCompareClusterAsArray) && other->IsClust() && dims_.size() == 1 && TDDim::IsVariable(dims_[0])) {
    answer = 0x10;
    auto const *cluster = static_cast<TDMultiContainerImp const *>(other);
    if (!element) return CmpTDResult::kTypesDiffer;
    for (uint32_t i = 0; i < cluster->GetNumElts(); ++i) {
      TDImp const *e = cluster->GetEltTDNoCopy(i).get();
      if (!e) return CmpTDResult::kTypesDiffer;
      // Each cluster element is checked against the array's one element type, and any mismatch
      // marks the whole as differing.
      answer |= DynamicDataMismatch(element, e) ? CmpTDResult::kTypesDiffer : element->CmpTDCommon(e, flags);
    }
  } else {
    if (!other->IsArrayBase()) return CmpTDResult::kTypesDiffer;
    auto const *o = static_cast<TDArrayBaseImp const *>(other);
    if ((IsArrayInterface() && o->IsArrayOnly()) || (o->IsArrayInterface() && IsArrayOnly())) {
      Line("TDArrayBaseImp::CmpTD : Should check array dimensions and datatype before setting sConvert.");
      answer = 0x10;
    }
    if (GetTypeCode() != o->GetTypeCode() && !(flags & kOptSameCodeNotRequired)) answer |= 0x08;
    if (dims_.size() != o->dims_.size()) answer |= 0x200;
    // Dimensions past the shorter list are not compared; a differing count is already marked with
    // 0x200.
    size_t common = std::min(dims_.size(), o->dims_.size());
    for (size_t i = 0; i < common; ++i) {
      int32_t a = dims_[i];
      int32_t b = o->dims_[i];
      if (a == b) continue;
      // A fixed dimension here, unless fixed sizes are ignored, or a bounded one smaller than the
      // other's size gives 0x0A. Bounded 5 against 10 is such a case; any other difference gives
      // 0x08 when codes must match.
      if ((!(flags & kOptIgnoreFixedSizes) && TDDim::IsFixed(a)) ||
          (TDDim::IsBounded(a) && TDDim::SizeOf(a) < TDDim::SizeOf(b))) {
        answer |= 0x0A;
      } else if (!(flags & kOptSameCodeNotRequired)) {
        answer |= 0x08;
      }
      // Requires 0x2000 set with 0x10 and 0x4000000 clear. Then a non-variable dimension here
      // facing a variable or larger one adds 0x80000.
      if ((flags & 0x4002010) == 0x2000 && !TDDim::IsVariable(a) &&
          (TDDim::IsVariable(b) || TDDim::SizeOf(a) < TDDim::SizeOf(b)))
        answer |= 0x80000;
    }
    TDImp const *oe = o->GetEltTDNoCopy().get();
    if (!element || !oe) {
      answer |= CmpTDResult::kTypesDiffer;
    } else if (DynamicDataMismatch(element, oe)) {
      answer |= CmpTDResult::kTypesDiffer;
    } else {
      answer |= element->CmpTDCommon(oe, flags);
    }
  }
  // Unless comparing for a copy, a result that differs is tried again by comparing the element
  // with the whole other type. If only the 0x01, 0x08 and 0x10 bits remain, 0x400 is added.
  if (!(flags & kOptForCopy) && ((answer | acc) & CmpTDResult::kTypesDiffer) && element) {
    int32_t whole = element->CmpTDCommon(other, flags);
    if ((whole & ~(0x01 | 0x08 | 0x10)) == 0) answer |= 0x400;
  }
  return answer;
}

// An array without element defines nothing, so 0 is returned.
int32_t TDArrayBaseImp::DefinedType(int32_t how) const {
  TDImp const *e = GetEltTDNoCopy().get();
  return e ? e->DefinedType(how) : 0;
}

void TDArrayBaseImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  Line(p + "numDims = " + std::to_string(dims_.size()));
  for (size_t i = 0; i < dims_.size(); ++i) Line(p + "\tdimSize " + std::to_string(i) + " = " + std::to_string(dims_[i]));
  TDSingleContainerImp::PrintDebugStr(reinterpret_cast<unsigned char const *>(p.c_str()));
}

// Every dimension change invalidates the hash first, because the dimensions enter it.
MgErr TDArrayBaseImp::AddDim(int32_t size, int32_t position) {
  InvalidateHash();
  return DimsAdd(&dims_, size, position);
}
MgErr TDArrayBaseImp::RemoveDim(uint32_t index) {
  InvalidateHash();
  return DimsRemove(&dims_, index);
}
MgErr TDArrayBaseImp::RemoveAllDims() {
  InvalidateHash();
  return DimsRemoveAll(&dims_);
}
MgErr TDArrayBaseImp::SetDimSize(uint32_t index, int32_t size) {
  InvalidateHash();
  return DimsSetSize(&dims_, index, size);
}
MgErr TDArrayBaseImp::SetNumDims(uint32_t count) {
  InvalidateHash();
  return DimsSetCount(&dims_, count);
}

// ---- array ----

TDArrayImp::TDArrayImp() : TDArrayBaseImp(TDImpPtr(), TDDimList{TDDim::kVariable}, TDNameImpPtr(), TDTypedefImpPtr()) {}

TDArrayImp::TDArrayImp(TDImpPtr const &element, TDDimList dims, TDNameImpPtr const &name,
                       TDTypedefImpPtr const &typedefImp)
    : TDArrayBaseImp(element, std::move(dims), name, typedefImp) {}

// The nothrow new yields a null pointer when memory runs out.
TDImpPtr TDArrayImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDArrayImp()); }

int32_t TDArrayImp::DataSizeCore(ITargetPlatformAlignment *target) const { return ArrayDatumSize(target); }

// These data operations hand the element and dimension list to the shared array helpers.
MgErr TDArrayImp::VerifyData(void const *data, VXContext const *context) const {
  return ArrayVerifyData(GetEltTDNoCopy().get(), &GetDims(), data, context);
}

MgErr TDArrayImp::InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const {
  return ArrayInflateDefData(GetEltTDNoCopy().get(), &GetDims(), data, mode, clear, arg);
}

MgErr TDArrayImp::DeflateData(void *data, void *end, int32_t dispose, HandleAllocationInterface const &allocation) const {
  return ArrayDeflateData(GetEltTDNoCopy().get(), &GetDims(), data, end, dispose, allocation);
}

MgErr TDArrayImp::ShrinkData(void *data, void *, int32_t mode, HandleAllocationInterface const &allocation) const {
  return ArrayShrinkData(GetEltTDNoCopy().get(), &GetDims(), data, mode, allocation);
}

MgErr TDArrayImp::ResetToDefaultData(void *data) const {
  return ArrayResetToDefaultData(GetEltTDNoCopy().get(), &GetDims(), data);
}

// Fixed only when the dimensions bound the count below kVariable, the bound is not kTooLarge, and
// the element's flat size is fixed.
int32_t TDArrayImp::IsFlatDataFixedSize() const {
  int32_t b = BoundedOrFixed();
  TDImp const *e = GetEltTDNoCopy().get();
  return b < TDDim::kVariable && b != TDDim::kTooLarge && e && e->IsFlatDataFixedSize() ? 1 : 0;
}

// Every array flattens its size words, four bytes per dimension. Without data the bound times the
// element's empty size is added, and kTooLarge saturates. With data the size words decide: packed
// sizes {3, 20} make the last 2 words, so 6 words and 8 + 12 = 20 bytes. The result clamps to
// 0xFFFFFFFF.
uint32_t TDArrayImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  int32_t n = static_cast<int32_t>(GetNumDims());
  uint64_t size = 4u * static_cast<uint32_t>(n);
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e) return static_cast<uint32_t>(size);
  if (!data) {
    int32_t b = BoundedOrFixed();
    if (b == TDDim::kTooLarge) return 0xFFFFFFFFu;
    if (b < TDDim::kVariable && TDDim::SizeOf(b) > 0) size += uint64_t{static_cast<uint32_t>(TDDim::SizeOf(b))} * e->FlatDataSize(writer, nullptr);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  }
  UHandle h = LoadSlot(data);
  if (!h) return static_cast<uint32_t>(size);
  std::vector<int32_t> sizes(Words(h), Words(h) + n);
  // Without a writer the current format is assumed, so nothing is packed.
  uint32_t version = writer ? writer->GetVersion() : StreamVersion::kPackedBooleans;
  bool packed = Packed(e, version, n);
  if (packed) sizes[n - 1] = (sizes[n - 1] + 15) / 16;
  int32_t overflow = 0;
  uint32_t count = NArrayElts(n, sizes.data(), &overflow);
  // An overflowing count counts only the size words, matching the zeros WriteArray writes in that
  // case.
  if (overflow) return static_cast<uint32_t>(size);
  if (packed) return static_cast<uint32_t>(size + 2u * count);
  if (e->IsFlatDataFixedSize()) {
    size += uint64_t{count} * e->FlatDataSize(writer, nullptr);
  } else {
    int32_t s = e->DataSizeCore(nullptr);
    uint8_t const *p = *h + ArrayElementOffset(e, n, nullptr);
    // Elements of varying flat size are measured one by one at their memory stride.
    for (uint32_t i = 0; i < count; ++i) size += e->FlatDataSize(writer, p + static_cast<size_t>(i) * s);
  }
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// A null handle writes all-zero size words, and so does a corrupt count, after reporting.
// Otherwise the size words are written, then the elements. Packed rows put element w*16+b into bit
// 0x8000>>b of word w, so the row {1, 0, 1} writes 0xA000.
MgErr TDArrayImp::WriteArray(VXDataWriter *writer, UHandle h, int32_t *error) const {
  int32_t n = static_cast<int32_t>(GetNumDims());
  TDImp const *e = GetEltTDNoCopy().get();
  if (!h) {
    for (int32_t i = 0; i < n; ++i) writer->WriteI32(0);
    *error = writer->GetError();
    return *error;
  }
  int32_t overflow = 0;
  uint32_t count = NArrayElts(n, Words(h), &overflow);
  // Negative size words are as corrupt as an overflowing product.
  for (int32_t i = 0; i < n; ++i) overflow |= Words(h)[i] < 0 ? 1 : 0;
  if (overflow) {
    Report(__LINE__, kWriteOverflow);
    for (int32_t i = 0; i < n; ++i) writer->WriteI32(0);
    *error = writer->GetError();
    return *error;
  }
  for (int32_t i = 0; i < n; ++i) writer->WriteI32(Words(h)[i]);
  if (!e) {
    *error = writer->GetError();
    return *error;
  }
  uint8_t const *p = *h + ArrayElementOffset(e, n, nullptr);
  if (Packed(e, writer->GetVersion(), n)) {
    int32_t last = Words(h)[n - 1];
    // A zero last dimension means no rows, and avoids the division.
    uint32_t rows = last > 0 ? count / static_cast<uint32_t>(last) : 0;
    for (uint32_t r = 0; r < rows && writer->GetError() == 0; ++r) {
      for (int32_t w = 0; w < (last + 15) / 16; ++w) {
        uint16_t word = 0;
        for (int32_t b = 0; b < 16 && w * 16 + b < last; ++b) {
          if (p[static_cast<size_t>(r) * last + w * 16 + b]) word |= static_cast<uint16_t>(0x8000u >> b);
        }
        writer->WriteU16(word);
      }
    }
    *error = writer->GetError();
    return *error;
  }
  // All elements go to the element type in one call; an empty array writes none.
  if (count != 0) e->WriteData(writer, p, static_cast<int32_t>(count), error);
  // An error from the element takes precedence over the writer's.
  if (*error == 0) *error = writer->GetError();
  return *error;
}

// data holds count handle slots, UHandle-sized apart, and null data writes empty arrays. The
// return is the number of bytes written, taken from the buffer offsets.
int32_t TDArrayImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  uint32_t before = OutputOffset(writer);
  for (int32_t i = 0; i < count && *err == 0; ++i) {
    UHandle h = data ? LoadSlot(static_cast<uint8_t const *>(data) + i * sizeof(UHandle)) : nullptr;
    // WriteArray also leaves its failure in *err, which ends the loop.
    static_cast<void>(WriteArray(writer, h, err));
  }
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

namespace {

// Reads k consecutive elements. Elements that take no input and no memory
// (inert) read alike every time: once the first of them has read without
// moving the input, the others would do exactly the same, so a huge count
// of them costs one read instead of a walk.
void ReadElements(TDImp const *e, VXDataReader *reader, uint8_t *destination, uint64_t k, bool inert,
                  int32_t *error) {
  if (k == 0 || *error != 0) return;
  // Without a buffer both offsets are 0, so an inert first read always counts as consuming nothing
  // and stops the run.
  if (inert) {
    uint32_t before = InputOffset(reader);
    e->ReadData(reader, destination, 1, error);
    if (*error != 0 || InputOffset(reader) == before) return;
    --k;
  }
  e->ReadData(reader, destination, static_cast<int32_t>(k), error);
}

}  // namespace

// Reads an array of readSizes from the stream into memory shaped by heldSizes, one dimension per
// recursion level. strides[dim] is the byte step between indices of dim. Indices in both are read,
// those only held are reset to default, and those only in the stream are read into nothing.
void TDArrayImp::ReadFitting(VXDataReader *reader, uint8_t *destination, int32_t const *readSizes,
                             int32_t const *heldSizes, int32_t const *strides, int32_t dim, bool inert,
                             int32_t *error) const {
  TDImp const *e = GetEltTDNoCopy().get();
  int32_t n = static_cast<int32_t>(GetNumDims());
  // Only the held indices are walked: their number is bounded by the
  // preallocated memory, whatever size the stream claims.
  for (int32_t i = 0; i < heldSizes[dim] && *error == 0; ++i) {
    bool read = i < readSizes[dim];
    // With no destination the walk only consumes input.
    uint8_t *at = destination ? destination + static_cast<size_t>(i) * strides[dim] : nullptr;
    if (dim + 1 < n) {
      if (read) {
        ReadFitting(reader, at, readSizes, heldSizes, strides, dim + 1, inert, error);
      } else if (at) {
        // Held but not in the stream: back to default, element by element.
        std::vector<int32_t> none(readSizes, readSizes + n);
        for (int32_t k = dim + 1; k < n; ++k) none[k] = 0;
        ReadFitting(reader, at, none.data(), heldSizes, strides, dim + 1, inert, error);
      }
    } else if (read) {
      e->ReadData(reader, at, 1, error);
    } else if (at) {
      if (MgErr err = e->ResetToDefaultData(at)) *error = err;
    }
  }
  // The indices past the held size follow one another in the stream and
  // are all dropped: one read of their elements, however many the stream
  // claims (none when a later dimension is empty).
  if (readSizes[dim] > heldSizes[dim] && *error == 0) {
    // Stream sizes {4, 3} into held {2, 3} read rows 0 and 1 in place, then drop (4 - 2) * 3 = 6
    // elements in one read.
    uint64_t dropped = static_cast<uint64_t>(readSizes[dim] - heldSizes[dim]);
    for (int32_t k = dim + 1; k < n; ++k) dropped *= static_cast<uint64_t>(readSizes[k]);
    ReadElements(e, reader, nullptr, dropped, inert, error);
  }
}

// The size words are validated before any memory is touched. A variable array is resized to the
// stream's count. A bounded or fixed one keeps its preallocated handle and reads what fits. A
// corrupt, overflowing or too-short stream fails with kCorruptArraySize.
MgErr TDArrayImp::ReadArray(VXDataReader *reader, UHandle *handle, int32_t *error) const {
  int32_t n = static_cast<int32_t>(GetNumDims());
  TDImp const *e = GetEltTDNoCopy().get();
  std::vector<int32_t> sizes(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) sizes[i] = reader->ReadI32();
  if (reader->GetError()) return *error = reader->GetError();
  int32_t overflow = 0;
  uint32_t count = NArrayElts(n, sizes.data(), &overflow);
  for (int32_t s : sizes) overflow |= s < 0 ? 1 : 0;
  if (overflow) return *error = kCorruptArraySize;
  // Without an element, any nonzero count is an error.
  if (!e) return *error = count ? mgGenericErr : mgNoErr;
  // Marks a zero product with some nonzero dimension, such as {0, 5}, for ArraySetSize.
  bool keep = count == 0 && n > 1 && std::any_of(sizes.begin(), sizes.end(), [](int32_t s) { return s != 0; });
  bool variable = true;
  uint32_t prealloc = 0;
  // Reader option 0x1 reads every array as variable, ignoring its bounds.
  if (!(reader->GetReaderOptions() & 0x1)) {
    int32_t b = BoundedOrFixed();
    variable = TDDim::IsVariable(b);
    prealloc = variable ? 0 : static_cast<uint32_t>(TDDim::SizeOf(b));
  }
  bool packed = Packed(e, reader->GetVersion(), n);
  uint32_t units = count;
  uint32_t unitSize = 0;
  if (packed) {
    units = NArrayBinwds(n, sizes.data(), &overflow);
    unitSize = 2;
  } else if (count > kPlausibilityThreshold) {
    // A bufferless writer with the reader's version and endianizer measures the element's flat
    // size without writing.
    VXDataWriter measure(nullptr, reader->GetVersion(), reader->GetEndianizer(), kVXDataWriterOptionsNone);
    unitSize = e->FlatDataSize(&measure, nullptr);
  }
  // Before anything is allocated, the bytes still in the buffer must cover the claimed elements:
  // 0x30000 four-byte elements need 0x30000 * 4 bytes left.
  if (count > kPlausibilityThreshold || packed) {
    uint64_t needed = uint64_t{units} * unitSize;
    uint32_t left = reader->GetBuffer() ? reader->GetBuffer()->Remaining() : 0;
    if (needed > left) return *error = kCorruptArraySize;
  }
  int32_t s = e->DataSizeCore(nullptr);
  // A large count of elements with no flattened bytes and no memory passes
  // the check above whatever its size; reading them must not cost a walk.
  bool inert = count > kPlausibilityThreshold && !packed && unitSize == 0 && s == 0;
  int32_t offset = ArrayElementOffset(e, n, nullptr);
  uint8_t *destination = nullptr;
  if (handle && variable) {
    // On success the size words go into the header, and elements are read just after it.
    if (ArraySetSize(e, n, handle, count, keep, 0) != mgNoErr) return *error = kArraySizingFailed;
    if (*handle) {
      std::copy(sizes.begin(), sizes.end(), MutableWords(*handle));
      destination = **handle + offset;
    }
  } else if (handle) {
    // The preallocated block must hold the bound's elements. An existing handle that is too small
    // is reported and refused, while a missing one is created at default.
    uint64_t needed = uint64_t{prealloc} * static_cast<uint32_t>(s);
    auto available = [&]() -> uint64_t {
      if (!*handle) return 0;
      uint32_t bytes = DSGetHandleSize(*handle);
      return bytes > static_cast<uint32_t>(offset) ? bytes - static_cast<uint32_t>(offset) : 0;
    };
    if (needed > available() || !*handle) {
      if (*handle) {
        Report(__LINE__, kPreallocTooSmall);
        return *error = mFullErr;
      }
      if (MgErr err = InflateDefData(handle, 0, 1, 0)) return *error = err;
    }
    std::vector<int32_t> held(static_cast<size_t>(n), 0);
    bool fits = true;
    if (*handle) {
      int32_t *words = MutableWords(*handle);
      for (int32_t i = 0; i < n; ++i) {
        // A fixed dimension must already match, and a mismatch is only reported. A bounded one is
        // clamped: bound 10 with stream 4 holds 4 and fits, but stream 12 holds 10 and does not.
        int32_t word = GetDims()[i];
        if (TDDim::IsFixed(word)) {
          if (words[i] != TDDim::SizeOf(word)) Report(__LINE__, kFixedWrong);
        } else {
          words[i] = std::min(TDDim::SizeOf(word), sizes[i]);
        }
        held[i] = words[i];
        if (held[i] != sizes[i]) fits = false;
      }
      // Held sizes that claim more than the handle holds are never walked.
      int32_t heldOverflow = 0;
      uint32_t heldCount = NArrayElts(n, held.data(), &heldOverflow);
      for (int32_t v : held) heldOverflow |= v < 0 ? 1 : 0;
      // Held sizes are checked against the handle's actual bytes, so no walk runs past its end.
      if (heldOverflow || uint64_t{heldCount} * static_cast<uint32_t>(s) > available()) {
        Report(__LINE__, kPreallocTooSmall);
        return *error = mFullErr;
      }
      destination = **handle + offset;
    } else {
      // With no handle the array cannot hold elements, so only an empty stream fits.
      fits = count == 0;
    }
    if (!fits && !packed) {
      std::vector<int32_t> strides(static_cast<size_t>(n));
      int64_t stride = s;
      // Strides build from the innermost dimension: element size 4 with held {2, 3} gives strides
      // {12, 4}.
      for (int32_t i = n - 1; i >= 0; --i) {
        strides[i] = static_cast<int32_t>(stride);
        stride *= held[i];
      }
      if (n > 0) ReadFitting(reader, destination, sizes.data(), held.data(), strides.data(), 0, inert, error);
      return *error;
    }
    if (!fits) destination = nullptr;  // packed Booleans of another shape are consumed
  }
  // Mirrors the packed write; a null destination only consumes the words.
  if (packed) {
    int32_t last = sizes[n - 1];
    uint32_t rows = last > 0 ? count / static_cast<uint32_t>(last) : 0;
    for (uint32_t r = 0; r < rows && reader->GetError() == 0; ++r) {
      for (int32_t w = 0; w < (last + 15) / 16; ++w) {
        uint16_t word = reader->ReadU16();
        for (int32_t b = 0; b < 16 && w * 16 + b < last && destination; ++b)
          destination[static_cast<size_t>(r) * last + w * 16 + b] = (word & (0x8000u >> b)) ? 1 : 0;
      }
    }
    if (reader->GetError()) *error = reader->GetError();
    return *error;
  }
  // Shapes that fit, and variable arrays, read all elements in one pass.
  ReadElements(e, reader, destination, count, inert, error);
  return *error;
}

// Each handle slot is loaded, read into and stored back, since reading may replace the handle.
// Null data reads and drops each array. The return is the number of bytes consumed.
int32_t TDArrayImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  uint32_t before = InputOffset(reader);
  for (int32_t i = 0; i < count && *err == 0; ++i) {
    if (!data) {
      *err = ReadArray(reader, nullptr, err);
      continue;
    }
    void *at = static_cast<uint8_t *>(data) + i * sizeof(UHandle);
    UHandle h = LoadSlot(at);
    *err = ReadArray(reader, &h, err);
    StoreSlot(at, h);
  }
  return static_cast<int32_t>(InputOffset(reader) - before);
}

void TDArrayImp::PrintDebugStr(unsigned char const *prefix) const {
  // The extra tab indents this array's lines below its parent's.
  std::string p = BoundedPrefix(prefix) + "\t";
  Line(p + "type = array");
  TDArrayBaseImp::PrintDebugStr(reinterpret_cast<unsigned char const *>(p.c_str()));
}

