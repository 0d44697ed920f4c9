// vantrix/container/TDCluster.cpp - cluster layout, its caches and the data walks.
#include "vantrix/container/TDCluster.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "fundo/NumericSupport.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/ClusterShuffles.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/StreamRun.h"

namespace {

// Identifiers passed through to the debug reports below.
constexpr uint32_t kIdNotFound = 0x89BD8888u;
constexpr uint32_t kIdClusterPrint = 0x7D450001u;
constexpr uint32_t kIdAppendFailed = 0xA77CD3CBu;

// Element pointer at a byte offset inside a cluster datum. A null datum stays null, so walks such
// as InflateDefData and FlatDataSize hand null to every element instead of forming an offset from
// null.
uint8_t *ClusterAt(void *data, int32_t offset) { return data ? static_cast<uint8_t *>(data) + offset : nullptr; }
uint8_t const *ClusterAt(void const *data, int32_t offset) {
  return data ? static_cast<uint8_t const *>(data) + offset : nullptr;
}

// Buffer position, or 0 when there is no buffer. ReadData and WriteData subtract two such
// positions to return the bytes consumed or produced.
uint32_t ClusterInputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
uint32_t ClusterOutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

}  // namespace

TDClusterImp::TDClusterImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMultiContainerImp(name, typedefImp) {}

// Uses nothrow new, so a failed allocation gives a null TDImpPtr instead of an exception.
TDImpPtr TDClusterImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDClusterImp()); }

// Only the offsets table is on the heap; the size and alignment cache lives in atomics held in the
// object.
TDClusterImp::~TDClusterImp() { delete offsets_.load(std::memory_order_relaxed); }

// The valid flag is cleared first, and exchange takes the table out, so exactly one caller deletes
// a given table. The next DataSizeCore, GetAlignment or GetEltOffset rebuilds from the current
// elements.
void TDClusterImp::InvalidateCaches() const {
  cacheValid_.store(0, std::memory_order_release);
  delete offsets_.exchange(nullptr, std::memory_order_acq_rel);
}

// Places each element at AlignDatumCore of the previous element's end, skipping null elements
// without giving them space. When i reaches stopAt, that element's offset goes to *offset and {0,
// 0} is returned. Otherwise the end is rounded by AlignOffset with the chosen alignment. For
// example, if a one-byte element is followed by a four-byte element that AlignDatumCore moves from
// 1 to 4, the end is 8 and the alignment is 4.
TDClusterImp::Layout TDClusterImp::ComputeLayout(ITargetPlatformAlignment *target, uint32_t stopAt,
                                                 uint32_t *offset) const {
  int32_t max = MaxAlignmentFor(target);
  int32_t alignment = 1;
  int64_t end = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    int32_t at = e->AlignDatumCore(static_cast<int32_t>(end), target);
    // If stopAt names a null element, that element is skipped and *offset is never written, so
    // GetEltOffset keeps its initial 0.
    if (i == stopAt) {
      *offset = static_cast<uint32_t>(at);
      return {0, 0};
    }
    // The end is summed in 64 bits, but it is narrowed back to int32_t when handed to the next
    // AlignDatumCore.
    end = int64_t{at} + e->DataSizeCore(target);
    int32_t a = e->GetAlignment(target);
    if (a > alignment) alignment = a;
  }
  // The cluster's alignment is its largest element alignment, clamped. With max 8: a largest
  // element alignment of 4 gives 4, or 8 when the target's aggregate mode is 1; a largest
  // alignment of 16 gives 8. When max is below 2, max is used whatever the elements need.
  if (max < 2) {
    alignment = max;
  } else if ((target && target->GetAggregateAlignmentMode() == 1) || alignment > max) {
    alignment = max;
  }
  return {AlignOffset(static_cast<int32_t>(end), alignment, max), alignment};
}

// Only the host layout (null target) is cached, keyed by GetDSAlign. Every other target walks the
// elements on each call.
int32_t TDClusterImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  if (!target) {
    int32_t ds = GetDSAlign();
    // The acquire load pairs with the release store of the flag below, so a thread that sees the
    // flag also sees the size stored before it. A changed DS alignment misses the cache and
    // triggers a recompute.
    if (cacheValid_.load(std::memory_order_acquire) && cachedForDSAlign_.load(std::memory_order_relaxed) == ds)
      return cachedSize_.load(std::memory_order_relaxed);
    Layout l = ComputeLayout(nullptr, UINT32_MAX, nullptr);
    cachedSize_.store(l.size, std::memory_order_relaxed);
    cachedAlignment_.store(l.alignment, std::memory_order_relaxed);
    cachedForDSAlign_.store(ds, std::memory_order_relaxed);
    // The valid flag is published last, after the size, alignment and key are in place.
    cacheValid_.store(1, std::memory_order_release);
    return l.size;
  }
  return ComputeLayout(target, UINT32_MAX, nullptr).size;
}

// These early returns repeat ComputeLayout's clamp, so those cases avoid the element walk
// altogether.
int32_t TDClusterImp::GetAlignment(ITargetPlatformAlignment *target) const {
  int32_t max = MaxAlignmentFor(target);
  if (max < 2) return max;
  if (target && target->GetAggregateAlignmentMode() == 1) return max;
  if (!target) {
    // Makes sure the cache is filled before reading it. DataSizeCore stores the alignment together
    // with the size.
    DataSizeCore(nullptr);
    return cachedAlignment_.load(std::memory_order_relaxed);
  }
  return ComputeLayout(target, UINT32_MAX, nullptr).alignment;
}

uint32_t TDClusterImp::GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  // An index past the end returns 0, which is also the first element's offset.
  if (index >= GetNumElts()) return 0;
  if (!target) {
    int32_t ds = GetDSAlign();
    Offsets *cached = offsets_.load(std::memory_order_acquire);
    // The cached table is used only when it was built for the current DS alignment.
    if (cached && cached->dsAlign == ds && index < cached->at.size()) return cached->at[index];
    // A table built for another DS alignment is not replaced here. Such lookups fall through to
    // the layout walk until InvalidateCaches drops the table.
    if (!cached) {
      auto *fresh = new (std::nothrow) Offsets{ds, {}};
      if (fresh) {
        int32_t pos = 0;
        for (uint32_t i = 0; i < GetNumElts(); ++i) {
          TDImp const *e = GetEltTDNoCopy(i).get();
          // A null element records the running position but takes no space, so the table keeps one
          // entry per index.
          if (e) pos = e->AlignDatumCore(pos, nullptr);
          fresh->at.push_back(static_cast<uint32_t>(pos));
          if (e) pos += e->DataSizeCore(nullptr);
        }
        uint32_t answer = fresh->at[index];
        Offsets *none = nullptr;
        // If another thread installed a table first, this one is deleted, but its answer is still
        // returned, since it was built from the same elements and DS alignment.
        if (!offsets_.compare_exchange_strong(none, fresh, std::memory_order_acq_rel)) delete fresh;
        return answer;
      }
    }
  }
  // Reached for a real target, a stale table or a failed allocation. Only the offset of the asked
  // element is computed.
  uint32_t offset = 0;
  ComputeLayout(target, index, &offset);
  return offset;
}

uint32_t TDClusterImp::GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const {
  int32_t pos = GetEltPos(name);
  // An unknown name is reported and returns 0. That is also the first element's offset, so 0 alone
  // does not show that the lookup failed.
  if (pos < 0) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kIdNotFound, "Could not find ",
                             name ? reinterpret_cast<char const *>(name) : "", " to get the offset!");
    return 0;
  }
  return GetEltOffset(static_cast<uint32_t>(pos), target);
}

uint32_t TDClusterImp::GetEltOffsetByNameDebug(unsigned char const *name, ITargetPlatformAlignment *target,
                                               uint32_t expected) const {
  uint32_t offset = GetEltOffsetByName(name, target);
  // Only host-layout lookups are checked. On a mismatch the report is made and expected is
  // returned instead of the computed offset.
  if (target || offset == expected) return offset;
  FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, 0xC98EB432u, "Unexpected offset for ",
                           name ? reinterpret_cast<char const *>(name) : "", ": ", offset, " Expected: ", expected);
  return expected;
}

// A nested cluster counts once as an element and again through its own elements. For example,
// three elements, one of which is a cluster of two, give 3 + 2 = 5.
uint32_t TDClusterImp::GetNumEltsDeep() const {
  uint32_t n = GetNumElts();
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (e && e->IsClust()) n += static_cast<TDClusterImp const *>(e)->GetNumEltsDeep();
  }
  return n;
}

int32_t TDClusterImp::DefinedType(int32_t how) const {
  // An empty cluster is not defined, and neither is one holding any null or undefined element.
  if (GetNumElts() == 0) return 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || !e->DefinedType(how)) return 0;
  }
  return 1;
}

// Returns shape 1 as soon as any element has data shape; empty or all-shapeless clusters return
// none. VerifyData and CopyData use the none answer to skip their element walks.
DataShapes TDClusterImp::DataShapeCore(int32_t inMemory) const {
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (e && e->DataShapeCore(inMemory) != kDataShapeNone) return static_cast<DataShapes>(1);
  }
  return kDataShapeNone;
}

// Any null or non-numeric element gives 0. An empty cluster returns 1, since there is no element
// to reject.
int32_t TDClusterImp::IsNumericClust() const {
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || !e->IsNumeric()) return 0;
  }
  return 1;
}

namespace {

// True for a non-null element that has no name; a null element is neither named nor unnamed here.
bool Unnamed(TDImp const *e) { return e && !e->GetNameImp(); }
bool CodeIs(TDImp const *e, TDTypeCode code) { return e && e->GetTypeCode() == code; }

// Whether the element's name is exactly one of the texts.
bool NamedAs(TDImp const *e, std::initializer_list<char const *> names) {
  if (!e || !e->GetNameImp()) return false;
  unsigned char const *pstr = TDWName(e->GetNameImp()).GetNamePStr();
  if (!pstr) return false;
  // The name is length-prefixed: the first byte is the length and the text follows. Each candidate
  // must match in length and bytes, so a candidate that is only a prefix of the name does not
  // match.
  for (char const *n : names)
    if (pstr[0] == std::strlen(n) && std::memcmp(pstr + 1, n, pstr[0]) == 0) return true;
  return false;
}

}  // namespace

int32_t TDClusterImp::IsChartHistTD() const {
  // Exactly six elements: elements 0 and 5 have the history shape, and elements 1 to 4 must be
  // unnamed and carry the codes listed in order below.
  if (GetNumElts() != 6) return 0;
  // A history is a cluster of four elements: three unnamed elements with code 0x03, then an array
  // of any kind.
  auto history = [](TDImp const *e) {
    if (!e || !e->IsClust()) return false;
    auto const *c = static_cast<TDClusterImp const *>(e);
    if (c->GetNumElts() != 4) return false;
    for (uint32_t i = 0; i < 3; ++i)
      if (!Unnamed(c->GetEltTDNoCopy(i).get()) || !CodeIs(c->GetEltTDNoCopy(i).get(), 0x03)) return false;
    TDImp const *a = c->GetEltTDNoCopy(3).get();
    return a && a->IsArray();
  };
  auto plain = [&](uint32_t i, TDTypeCode code) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    return Unnamed(e) && CodeIs(e, code);
  };
  return history(GetEltTDNoCopy(0).get()) && history(GetEltTDNoCopy(5).get()) && plain(1, 0x03) &&
                 plain(2, 0x02) && plain(3, 0x02) && plain(4, 0x07)
             ? 1
             : 0;
}

int32_t TDClusterImp::IsErrorCluster(int32_t lenient) const {
  // Element 0 must be a Boolean, element 1 numeric and element 2 a string only; names are not
  // checked.
  if (GetNumElts() != 3) return 0;
  TDImp const *status = GetEltTDNoCopy(0).get();
  TDImp const *code = GetEltTDNoCopy(1).get();
  TDImp const *source = GetEltTDNoCopy(2).get();
  if (!status || !status->IsBool() || !code || !code->IsNumeric() || !source || !source->IsStringOnly()) return 0;
  int32_t c = code->GetTypeCode();
  // Code 0x03 is always accepted. Any other numeric code is accepted only when lenient is set, its
  // low byte lies in 1 to 30, and NumClass of the code is below 2.
  if (c == 0x03) return 1;
  if (!lenient || (c & 0xFF) < 1 || (c & 0xFF) > 30) return 0;
  return NumClass(static_cast<int16_t>(c)) < 2 ? 1 : 0;
}

int32_t TDClusterImp::IsFPDCOOpData() const {
  // Exactly six elements. Element 0 must be a cluster named exactly "udf" holding three named
  // elements, each with code 0x07, except that the middle one may instead have code 0x80.
  if (GetNumElts() != 6) return 0;
  TDImp const *udf = GetEltTDNoCopy(0).get();
  if (!udf || !udf->IsClust() || !NamedAs(udf, {"udf"})) return 0;
  auto const *u = static_cast<TDClusterImp const *>(udf);
  if (u->GetNumElts() != 3) return 0;
  for (uint32_t i = 0; i < 3; ++i) {
    TDImp const *e = u->GetEltTDNoCopy(i).get();
    if (!e || !e->GetNameImp()) return 0;
    TDTypeCode code = e->GetTypeCode();
    if (!(code == 0x07 || (i == 1 && code == 0x80))) return 0;
  }
  TDImp const *first = GetEltTDNoCopy(1).get();
  if (!first) return 0;
  int32_t t = first->GetTypeCode();
  // When the low byte lies in 1 to 30, bit 0x10 is cleared, so elements 2 to 5 may use either form
  // of element 1's code. For example, t = 0x1A gives plainT = 0x0A, and t = 0x0A stays 0x0A.
  int32_t plainT = (t & 0xFF) >= 1 && (t & 0xFF) <= 30 ? (t & ~0x10) : t;
  // The allowed names for elements 2 to 5 in order. Element 1's own name is never checked.
  std::initializer_list<char const *> const names[] = {{"dfd"}, {"txd", "exd"}, {"old", "txd"}, {"ext", "old"}};
  for (uint32_t i = 2; i < 6; ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || (e->GetTypeCode() != t && e->GetTypeCode() != plainT) || !NamedAs(e, names[i - 2])) return 0;
  }
  return 1;
}

int32_t TDClusterImp::IsSemiGeneric() const {
  // A single generic or semi-generic element anywhere at the top level makes the whole cluster
  // semi-generic.
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (e && (e->IsGeneric() || e->IsSemiGeneric())) return 1;
  }
  return 0;
}

int32_t TDClusterImp::IsFlatDataFixedSize() const {
  // A null element counts as not fixed size. An empty cluster returns 1.
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || !e->IsFlatDataFixedSize()) return 0;
  }
  return 1;
}

MgErr TDClusterImp::InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const {
  // The whole datum is zeroed only for mode 0 with clear set and a non-null datum. Each element
  // still receives clear and mode, and the first element error stops the walk.
  if (mode == 0 && clear && data) std::memset(data, 0, static_cast<size_t>(DataSizeCore(nullptr)));
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->InflateDefData(ClusterAt(data, pos), mode, clear, arg)) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

MgErr TDClusterImp::VerifyData(void const *data, VXContext const *context) const {
  // Data without shape is not walked.
  if (DataShapeCore(1) == kDataShapeNone) return mgNoErr;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    if (int32_t r = e->VerifyData(ClusterAt(data, pos), context)) {
      // The report carries the failing element's offset from the cluster start, and its error is
      // returned unchanged.
      ReportVerifyError(r, GetTypeCode(), data, static_cast<uint32_t>(pos));
      return r;
    }
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

MgErr TDClusterImp::ResetToDefaultData(void *data) const {
  // A null datum is refused before any element is touched.
  if (!data) return mgArgErr;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->ResetToDefaultData(ClusterAt(data, pos))) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// Returns the sum of the element results. The walk stops at the first element that starts at or
// past end, and each element's end is clamped to end. For example, with end at byte 10, an element
// spanning 8 to 16 gets 8 to 10, and one starting at 12 is never reached.
MgErr TDClusterImp::DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const {
  if (!data || end <= data) return 0;
  auto *limit = static_cast<uint8_t *>(end);
  int32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    uint8_t *begin = ClusterAt(data, pos);
    uint8_t *own = begin + e->DataSizeCore(nullptr);
    if (begin >= limit) break;
    sum += e->DeflateData(begin, own < limit ? own : limit, flags, allocation);
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

MgErr TDClusterImp::ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const {
  // Only a null datum is refused. Each element's end is clamped to end, but an element is not
  // skipped when it starts past end.
  if (!data) return 0;
  auto *limit = static_cast<uint8_t *>(end);
  int32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    uint8_t *begin = ClusterAt(data, pos);
    uint8_t *own = begin + e->DataSizeCore(nullptr);
    sum += e->ShrinkData(begin, own < limit ? own : limit, flags, allocation);
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

namespace {

// TraverseTD callback: it sets the flag and stops at the first Boolean it meets.
TDTraverseValue FindBool(TDImpPtr const &td, void *found) {
  if (td && td->IsBool()) {
    *static_cast<bool *>(found) = true;
    return kTraverseStop;
  }
  return kTraverseContinue;
}
// Tells TraverseTD to descend into every sub-type.
bool AlwaysRecurse(TDImpPtr const &, void *) { return true; }

void ReportCodes(uint32_t id, char const *text, int64_t a, char const *middle, int64_t b) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, id, text, static_cast<long long>(a), middle, static_cast<long long>(b));
}

}  // namespace

MgErr TDClusterImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const {
  if (!source || !destination) return mgArgErr;
  // Flag 0x1 selects the Boolean-width copy; the other flags are passed unchanged to each element
  // copy.
  if (flags & 0x1) {
    // The destination holds the Booleans in the other width: it is laid
    // out by a copy of this type with its Booleans switched.
    TDImpPtr mutated = CloneOrCheckOut();
    // Failure to get a cluster copy is reported as mFullErr.
    if (!mutated || !mutated->IsClust()) return mFullErr;
    bool hasBool = false;
    mutated->TraverseTD(&FindBool, &hasBool, &AlwaysRecurse, nullptr);
    // Answers how many booleans changed, never a failure.
    (void)mutated->MutateBooleanTD(&mutated, hasBool ? 1 : 0);
    auto const *layout = static_cast<TDClusterImp const *>(mutated.get());
    int32_t from = 0;
    int32_t to = 0;
    // The source and destination offsets advance separately, because element sizes differ where a
    // Boolean changed width. Pairs are matched by index up to the shorter count, and a null on
    // either side is skipped without advancing either offset.
    for (uint32_t i = 0; i < GetNumElts() && i < layout->GetNumElts(); ++i) {
      TDImp const *e = GetEltTDNoCopy(i).get();
      TDImp const *d = layout->GetEltTDNoCopy(i).get();
      if (!e || !d) continue;
      from = e->AlignDatumCore(from, nullptr);
      to = d->AlignDatumCore(to, nullptr);
      if (MgErr err = e->CopyData(ClusterAt(source, from), ClusterAt(destination, to), flags, context)) return err;
      from += e->DataSizeCore(nullptr);
      to += d->DataSizeCore(nullptr);
    }
    return mgNoErr;
  }
  // With no data shape, the whole datum is moved as one block of DataSizeCore bytes.
  if (DataShapeCore(1) == kDataShapeNone) {
    MoveBlock(source, destination, DataSizeCore(nullptr));
    return mgNoErr;
  }
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    // Source and destination share one layout here, so one offset serves both.
    if (MgErr err = e->CopyData(ClusterAt(source, pos), ClusterAt(destination, pos), flags, context)) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

MgErr TDClusterImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                        int32_t flags) const {
  // A one-dimensional, variable-size array destination receives one array element per cluster
  // element, each converted to the array's element type.
  if (destinationTD && destinationTD->IsArrayOnly()) {
    auto const *array = static_cast<TDArrayBaseImp const *>(destinationTD);
    if (array->GetNumDims() == 1 && TDDim::IsVariable(array->GetDimSize(0))) {
      TDImp const *ae = array->GetEltTDNoCopy().get();
      if (!ae || !destination) return mgArgErr;
      // The handle is read and written with memcpy because it may sit unaligned inside the
      // destination. The resized handle is stored back before any error is returned.
      UHandle h;
      std::memcpy(&h, destination, sizeof h);
      MgErr err = ArraySetSize(ae, 1, &h, GetNumElts(), false, 0);
      std::memcpy(destination, &h, sizeof h);
      if (err) return err;
      // A null handle after sizing is an error only when elements were expected.
      if (!h) return GetNumElts() ? mFullErr : mgNoErr;
      int32_t count = static_cast<int32_t>(GetNumElts());
      // The element count goes into the first four bytes of the handle.
      std::memcpy(*h, &count, sizeof count);
      int32_t s = ae->DataSizeCore(nullptr);
      // Element i goes to slot i, at ArrayElementOffset plus i times the element's data size.
      uint8_t *to = *h + ArrayElementOffset(ae, 1, nullptr);
      int32_t from = 0;
      for (uint32_t i = 0; i < GetNumElts(); ++i) {
        TDImp const *e = GetEltTDNoCopy(i).get();
        // A null cluster element leaves its slot as sized and does not shift the later slots.
        if (!e) continue;
        from = e->AlignDatumCore(from, nullptr);
        if (MgErr r = e->CopyDataConvert(ae, ClusterAt(source, from), to + static_cast<size_t>(i) * s, flags)) return r;
        from += e->DataSizeCore(nullptr);
      }
      return mgNoErr;
    }
  }
  // Any other destination must be a cluster with the same element count.
  if (!destinationTD || !destinationTD->IsClust()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x1286F6A2u, "CopyDataConvert:  destination is not a cluster!");
    return mgArgErr;
  }
  auto const *d = static_cast<TDClusterImp const *>(destinationTD);
  if (d->GetNumElts() != GetNumElts()) {
    ReportCodes(0xF8FDE404u, "CopyDataConvert elts=", d->GetNumElts(), ", eltsSrc=", GetNumElts());
    return mgArgErr;
  }
  int32_t from = 0;
  int32_t to = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    TDImp const *de = d->GetEltTDNoCopy(i).get();
    if (!e || !de) continue;
    from = e->AlignDatumCore(from, nullptr);
    to = de->AlignDatumCore(to, nullptr);
    // Flag 0x2 leaves this level's array elements unconverted. The flag is cleared for nested
    // conversions, so flags 0x3 reach nested elements as 0x1.
    if (!((flags & 0x2) && e->IsArray())) {
      if (MgErr err = e->CopyDataConvert(de, ClusterAt(source, from), ClusterAt(destination, to), flags & ~0x2)) return err;
    }
    from += e->DataSizeCore(nullptr);
    to += de->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

uint32_t TDClusterImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  // Sums the element flat sizes; a null datum gives each element a null pointer.
  uint32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    sum += e->FlatDataSize(writer, ClusterAt(data, pos));
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

// Each element datum of `count` clusters in turn, at its offset in memory;
// the stream holds them without padding.
template <class Visit>
void TDClusterImp::ForEachEltDatum(int32_t count, int32_t *err, Visit &&visit) const {
  // The memory offset runs across all count clusters. The walk stops after the first element that
  // sets *err.
  int32_t pos = 0;
  for (int32_t c = 0; c < count && *err == 0; ++c) {
    for (uint32_t i = 0; i < GetNumElts() && *err == 0; ++i) {
      TDImp const *e = GetEltTDNoCopy(i).get();
      if (!e) continue;
      pos = e->AlignDatumCore(pos, nullptr);
      visit(e, pos);
      pos += e->DataSizeCore(nullptr);
    }
    // Each cluster starts at the previous cluster's end rounded to the cluster's own alignment.
    // For example, with a 5-byte end and alignment 4, the next cluster starts at 8.
    pos = AlignDatumCore(pos, nullptr);
  }
}

bool TDClusterImp::RawFields(std::vector<RawField> *fields, uint32_t *streamSize) const {
  // Fewer than two elements, any null element, or any code outside the table gives false, and
  // those clusters take the element walk. Fields are appended to *fields, which is not cleared
  // here.
  if (GetNumElts() < 2) return false;
  int32_t pos = 0;
  uint32_t stream = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) return false;
    // Plain numbers and their units forms; enums are checked on reading
    // and extended floats change form, so they take the element walk.
    int32_t code = e->GetTypeCode();
    // For example, 0x19 becomes 0x09 (4 bytes), 0x1A becomes 0x0A (8 bytes) and 0x1C becomes 0x0C
    // (two 4-byte parts). 0x1B keeps its code and is rejected.
    if ((code & 0xFF) >= 0x19 && (code & 0xFF) <= 0x1D && (code & 0xFF) != 0x1B) code &= ~0x10;
    int32_t width = 0;
    int32_t parts = 1;
    switch (code) {
      case 0x01: case 0x05: width = 1; break;
      case 0x02: case 0x06: width = 2; break;
      case 0x03: case 0x07: case 0x09: width = 4; break;
      case 0x04: case 0x08: case 0x0A: width = 8; break;
      case 0x0C: width = 4; parts = 2; break;
      case 0x0D: width = 8; parts = 2; break;
      default: return false;
    }
    pos = e->AlignDatumCore(pos, nullptr);
    // A two-part code adds two fields, at offsets pos and pos + width. The stream packs the widths
    // with no padding, so a 1-byte field followed by a 4-byte field gives a 5-byte stream.
    for (int32_t k = 0; k < parts; ++k) fields->push_back({pos + k * width, width});
    pos += e->DataSizeCore(nullptr);
    stream += static_cast<uint32_t>(width * parts);
  }
  *streamSize = stream;
  return true;
}

namespace {

using vantrix_internal::FailsWith;
using vantrix_internal::kRunWithinSigned;
using vantrix_internal::ReserveRun;
using vantrix_internal::Run;
using vantrix_internal::RunRules;
using vantrix_internal::RunWay;
using vantrix_internal::TakeRun;

// Clusters of fixed-size fields move as one run or not at all; the element
// walk is for the clusters that have no such fields.
constexpr RunRules kClusterWrites{kRunWithinSigned, FailsWith(mFullErr), FailsWith(mFullErr)};
// A run that cannot be had is reported as mFullErr when writing and as mgStreamShortErr when
// reading.
constexpr RunRules kClusterReads{kRunWithinSigned, FailsWith(mgStreamShortErr), FailsWith(mgStreamShortErr)};

// One field between memory and the stream, in the stream's byte order.
template <bool kSwap>
inline void MoveField(uint8_t const *from, uint8_t *to, int32_t width) {
  // Any width other than 1, 2 or 4 moves 8 bytes; RawFields yields only 1, 2, 4 and 8. memcpy
  // allows unaligned addresses on both sides.
  switch (width) {
    case 1:
      *to = *from;
      return;
    case 2: {
      uint16_t v;
      std::memcpy(&v, from, 2);
      if (kSwap) v = __builtin_bswap16(v);
      std::memcpy(to, &v, 2);
      return;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, from, 4);
      if (kSwap) v = __builtin_bswap32(v);
      std::memcpy(to, &v, 4);
      return;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, from, 8);
      if (kSwap) v = __builtin_bswap64(v);
      std::memcpy(to, &v, 8);
      return;
    }
  }
}

// `count` clusters of `size` bytes between memory and the packed stream.
template <bool kSwap, bool kToStream, class Field>
void MoveClusters(uint8_t *memory, uint8_t *stream, int32_t count, int32_t size, std::vector<Field> const &fields) {
  // Memory advances one cluster's size per cluster, while the stream advances only by the field
  // widths.
  for (int32_t c = 0; c < count; ++c) {
    uint8_t *at = memory + static_cast<size_t>(c) * size;
    for (Field const &f : fields) {
      if (kToStream) {
        MoveField<kSwap>(at + f.offset, stream, f.width);
      } else {
        MoveField<kSwap>(stream, at + f.offset, f.width);
      }
      stream += f.width;
    }
  }
}

// `count` clusters between memory and the stream: the shuffles where they
// serve, the field moves for the rest.
template <bool kToStream, class Field>
void MoveAllClusters(bool swap, uint8_t *memory, uint8_t *stream, int32_t count, int32_t size, uint32_t streamSize,
                     std::vector<Field> const &fields) {
  int32_t done = 0;
  vantrix_internal::ShufflePlan plan;
  // The shuffle may handle only a leading share of the clusters, or none when no plan can be made.
  // For example, with 10 clusters of which 8 are shuffled, memory and stream skip 8 clusters and
  // the last 2 move field by field.
  if (vantrix_internal::MakeShufflePlan(fields, size, streamSize, swap, &plan))
    done = vantrix_internal::ShuffleClusters(kToStream, memory, stream, count, plan);
  memory += static_cast<size_t>(done) * static_cast<size_t>(size);
  stream += static_cast<size_t>(done) * streamSize;
  if (swap) {
    MoveClusters<true, kToStream>(memory, stream, count - done, size, fields);
  } else {
    MoveClusters<false, kToStream>(memory, stream, count - done, size, fields);
  }
}

}  // namespace

int32_t TDClusterImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // Returns bytes consumed, measured from the buffer position.
  if (!reader) return 0;
  uint32_t before = ClusterInputOffset(reader);
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  TDImp const *only = GetNumElts() == 1 ? GetEltTDNoCopy(0).get() : nullptr;
  // A single element filling the cluster's whole size shares its layout, so the whole call goes to
  // that element.
  if (only && only->DataSizeCore(nullptr) == DataSizeCore(nullptr)) return only->ReadData(reader, data, count, err);
  std::vector<RawField> fields;
  uint32_t streamSize = 0;
  InputBuf *buffer = reader->GetBuffer();
  // The packed run needs no earlier error, a positive count, a buffer, a reader without error and
  // only fixed-size numeric fields.
  if (*err == 0 && count > 0 && buffer && reader->GetError() == 0 && RawFields(&fields, &streamSize)) {
    // The product is taken in 64 bits. For example, a 12-byte stream times 400,000,000 clusters is
    // 4.8e9 bytes, more than 32 bits can hold.
    Run<uint8_t const> run = TakeRun(reader, uint64_t{streamSize} * static_cast<uint32_t>(count), kClusterReads, err);
    // When the run is not whole, only the bytes consumed so far are returned; no element walk is
    // tried.
    if (run.way != RunWay::kWhole) return static_cast<int32_t>(ClusterInputOffset(reader) - before);
    // With null data the run is still taken, so those bytes are skipped.
    if (data) {
      auto *memory = static_cast<uint8_t *>(data);
      // MoveAllClusters takes writable pointers for both directions; when reading, the stream side
      // is only read.
      auto *stream = const_cast<uint8_t *>(run.bytes);
      MoveAllClusters<false>(reader->GetEndianizer()->IsSwapping(), memory, stream, count, DataSizeCore(nullptr),
                             streamSize, fields);
    }
    return static_cast<int32_t>(ClusterInputOffset(reader) - before);
  }
  // The element walk reads one datum at a time and stops at the first error.
  ForEachEltDatum(count, err, [&](TDImp const *e, int32_t pos) { e->ReadData(reader, ClusterAt(data, pos), 1, err); });
  return static_cast<int32_t>(ClusterInputOffset(reader) - before);
}

int32_t TDClusterImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  // Returns bytes produced, measured from the buffer's written count.
  if (!writer) return 0;
  uint32_t before = ClusterOutputOffset(writer);
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  TDImp const *only = GetNumElts() == 1 ? GetEltTDNoCopy(0).get() : nullptr;
  if (only && only->DataSizeCore(nullptr) == DataSizeCore(nullptr)) return only->WriteData(writer, data, count, err);
  std::vector<RawField> fields;
  uint32_t streamSize = 0;
  OutputBuf *buffer = writer->GetBuffer();
  // Unlike ReadData, the packed run also needs non-null data.
  if (*err == 0 && count > 0 && data && buffer && writer->GetError() == 0 && RawFields(&fields, &streamSize)) {
    Run<uint8_t> run = ReserveRun(writer, uint64_t{streamSize} * static_cast<uint32_t>(count), kClusterWrites, err);
    if (run.way != RunWay::kWhole) return static_cast<int32_t>(ClusterOutputOffset(writer) - before);
    // When writing, the memory side is only read.
    auto *memory = const_cast<uint8_t *>(static_cast<uint8_t const *>(data));
    MoveAllClusters<true>(writer->GetEndianizer()->IsSwapping(), memory, run.bytes, count, DataSizeCore(nullptr),
                          streamSize, fields);
    return static_cast<int32_t>(ClusterOutputOffset(writer) - before);
  }
  ForEachEltDatum(count, err, [&](TDImp const *e, int32_t pos) { e->WriteData(writer, ClusterAt(data, pos), 1, err); });
  return static_cast<int32_t>(ClusterOutputOffset(writer) - before);
}

int32_t TDClusterImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  // A non-cluster or null other gives kTypesDiffer, and a different element count gives 0x1000
  // without comparing elements.
  if (!other || !other->IsClust()) return CmpTDResult::kTypesDiffer;
  auto const *o = static_cast<TDClusterImp const *>(other);
  if (o->GetNumElts() != GetNumElts()) return 0x1000;
  int32_t acc = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *a = GetEltTDNoCopy(i).get();
    TDImp const *b = o->GetEltTDNoCopy(i).get();
    if (!a || !b) return CmpTDResult::kTypesDiffer;
    // Identical element pointers are not compared. The third parameter is ignored, and the result
    // accumulates from 0.
    if (a != b) acc |= a->CmpTDCommon(b, flags);
    // Bits accumulate by OR and never clear, so once 0x100, 0x200 or 0x1000 is set the later
    // elements are not compared.
    if (acc & (0x100 | 0x200 | 0x1000)) return acc;
  }
  return acc;
}

void TDClusterImp::PrintDebugStr(unsigned char const *prefix) const {
  // Prints the type line, then the container listing one tab deeper.
  std::string p = vantrix_internal::BoundedPrefix(prefix);
  vantrix_internal::DebugLine(p + "type = cluster", kIdClusterPrint);
  p += '\t';
  TDMultiContainerImp::PrintDebugStr(vantrix_internal::AsPrefix(p));
}

// Every element change drops the layout caches before delegating, even if the change itself then
// fails.
MgErr TDClusterImp::AppendEltTD(TD const &element) {
  InvalidateCaches();
  return TDMultiContainerImp::AppendEltTD(element);
}
MgErr TDClusterImp::InsertEltTDAt(TD const &element, uint32_t index) {
  InvalidateCaches();
  return TDMultiContainerImp::InsertEltTDAt(element, index);
}
MgErr TDClusterImp::ReplaceEltTDAt(TD const &element, uint32_t index) {
  InvalidateCaches();
  return TDMultiContainerImp::ReplaceEltTDAt(element, index);
}
MgErr TDClusterImp::RemoveEltTD(uint32_t index) {
  InvalidateCaches();
  return TDMultiContainerImp::RemoveEltTD(index);
}
MgErr TDClusterImp::RemoveAllEltTDs() {
  InvalidateCaches();
  return TDMultiContainerImp::RemoveAllEltTDs();
}

// ---- handles ----

namespace {

TDImpPtr NewCluster(unsigned char const *name) {
  // A null name, or one whose first byte is zero, leaves the cluster unnamed.
  TDImpPtr imp(new (std::nothrow) TDClusterImp());
  // For constructors, which cannot answer: only exhausted memory fails, leaving the cluster unnamed.
  if (imp && name && name[0]) static_cast<void>(imp->SetNameCStr(name));
  return imp;
}

// Holds the shared unnamed empty cluster that GetClust0TD returns.
GlobalTypeEntry gClust0;

}  // namespace

TDR const &GetClust0TD() {
  // The lambda builds and checks in an empty unnamed cluster; if allocation fails it yields a null
  // TDR.
  return TDSharedType(gClust0, [] {
    TDImpPtr imp = NewCluster(nullptr);
    return imp ? TDR(imp->CheckIn(), 1) : TDR();
  });
}

TDRCluster::TDRCluster(unsigned char const *name) {
  // Unnamed requests share GetClust0TD's cluster instead of allocating. A named one that fails to
  // allocate leaves imp_ as default-constructed.
  if (!name || !name[0]) {
    imp_ = GetClust0TD().GetImp();
    return;
  }
  TDImpPtr imp = NewCluster(name);
  if (imp) imp_ = imp->CheckIn();
}

TDW TDRCluster::CheckOut() const { return TDR::CheckOut(); }

uint32_t TDRCluster::GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffset(index, target);
}
// Uses the host layout, so the pointer is right only for host-aligned data.
void *TDRCluster::GetEltPtr(uint32_t index, void *data) const {
  return IsNull() ? nullptr : static_cast<uint8_t *>(data) + GetEltOffset(index, nullptr);
}
uint32_t TDRCluster::GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffsetByName(name, target);
}
uint32_t TDRCluster::GetEltOffsetByNameDebug(unsigned char const *name, ITargetPlatformAlignment *target,
                                             uint32_t expected) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffsetByNameDebug(name, target, expected);
}
uint32_t TDRCluster::GetNumEltsDeep() const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetNumEltsDeep();
}

// Keeps the new cluster writable and not checked in, unlike TDRCluster.
TDWCluster::TDWCluster(unsigned char const *name) { imp_ = NewCluster(name); }

// Wraps the checked-in descriptor in a cluster read handle with ok 1.
TDRCluster TDWCluster::CheckIn() const { return TDRCluster(TDW::CheckIn().GetImp(), 1); }

uint32_t TDWCluster::GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffset(index, target);
}
void *TDWCluster::GetEltPtr(uint32_t index, void *data) const {
  return IsNull() ? nullptr : static_cast<uint8_t *>(data) + GetEltOffset(index, nullptr);
}
uint32_t TDWCluster::GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffsetByName(name, target);
}
uint32_t TDWCluster::GetEltOffsetByNameDebug(unsigned char const *name, ITargetPlatformAlignment *target,
                                             uint32_t expected) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffsetByNameDebug(name, target, expected);
}
uint32_t TDWCluster::GetNumEltsDeep() const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetNumEltsDeep();
}

// On failure the report is made and a per-thread TDWCluster, re-created on every failure, is
// returned instead of *this. Later << in the same chain then go to it and not to this cluster.
TDWCluster &TDWCluster::operator<<(TD const &element) {
  MgErr err = AppendEltTD(element);
  if (err == mgNoErr) return *this;
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, kIdAppendFailed, "TDWMultiContainer::operator<<: AppendEltTD failed (",
                           static_cast<int32_t>(err), ")");
  static thread_local TDWCluster null;
  null = TDWCluster();
  return null;
}
