// vantrix/TDCluster.cpp - cluster layout, its caches and the data walks.
#include "vantrix/TDCluster.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/DebugStream.h"
#include "vantrix/TDLayout.h"
#include "vantrix/VXDataReader.h"
#include "vantrix/VXDataWriter.h"
#include "vantrix/internal/DebugLines.h"

namespace {

constexpr uint32_t kIdNotFound = 0x89BD8888u;
constexpr uint32_t kIdPrint = 0x7D450001u;
constexpr uint32_t kIdAppendFailed = 0xA77CD3CBu;

uint8_t *At(void *data, int32_t offset) { return data ? static_cast<uint8_t *>(data) + offset : nullptr; }
uint8_t const *At(void const *data, int32_t offset) {
  return data ? static_cast<uint8_t const *>(data) + offset : nullptr;
}

uint32_t InputOffset(VXDataReader *reader) { return reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0; }
uint32_t OutputOffset(VXDataWriter *writer) {
  return writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
}

}  // namespace

TDClusterImp::TDClusterImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDMultiContainerImp(name, typedefImp) {}

TDImpPtr TDClusterImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDClusterImp()); }

void TDClusterImp::InvalidateCaches() const { cacheValid_.store(0, std::memory_order_release); }

// Lays the elements out in order, each placed by its own AlignDatumCore at the first byte after
// the previous one; NULL elements are skipped and take no room. When stopAt matches an index it
// stores that element's start in *offset and returns {0, 0}; UINT32_MAX never matches, giving the
// full layout.
TDClusterImp::Layout TDClusterImp::ComputeLayout(ITargetPlatformAlignment *target, uint32_t stopAt,
                                                 uint32_t *offset) const {
  int32_t max = MaxAlignmentFor(target);
  int32_t alignment = 1;
  int64_t end = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    int32_t at = e->AlignDatumCore(static_cast<int32_t>(end), target);
    if (i == stopAt) {
      *offset = static_cast<uint32_t>(at);
      return {0, 0};
    }
    end = int64_t{at} + e->DataSizeCore(target);
    int32_t a = e->GetAlignment(target);
    if (a > alignment) alignment = a;
  }
  // The aggregate alignment is the largest element alignment, capped at max, but becomes max
  // outright when max is below 2 or the target's aggregate mode is 1. Element alignments 2 and 4
  // give 4 with max 8, 2 with max 2, and 1 with max 1.
  if (max < 2) {
    alignment = max;
  } else if ((target && target->GetAggregateAlignmentMode() == 1) || alignment > max) {
    alignment = max;
  }
  // The size is the end of the last element padded by AlignOffset to the chosen alignment.
  return {AlignOffset(static_cast<int32_t>(end), alignment, max), alignment};
}

// Without a target the result is cached. The cache is reused only while the valid flag is set and
// it was computed for the current GetDSAlign(). The values are stored before the release store of
// the flag, so a reader that sees the flag by acquire also sees them. Layouts for an explicit
// target are never cached.
int32_t TDClusterImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  if (!target) {
    int32_t ds = GetDSAlign();
    if (cacheValid_.load(std::memory_order_acquire) && cachedForDSAlign_.load(std::memory_order_relaxed) == ds)
      return cachedSize_.load(std::memory_order_relaxed);
    Layout l = ComputeLayout(nullptr, UINT32_MAX, nullptr);
    cachedSize_.store(l.size, std::memory_order_relaxed);
    cachedAlignment_.store(l.alignment, std::memory_order_relaxed);
    cachedForDSAlign_.store(ds, std::memory_order_relaxed);
    cacheValid_.store(1, std::memory_order_release);
    return l.size;
  }
  return ComputeLayout(target, UINT32_MAX, nullptr).size;
}

// These early returns repeat ComputeLayout's rules without walking the elements. With no target,
// DataSizeCore fills the cache first so cachedAlignment_ is current.
int32_t TDClusterImp::GetAlignment(ITargetPlatformAlignment *target) const {
  int32_t max = MaxAlignmentFor(target);
  if (max < 2) return max;
  if (target && target->GetAggregateAlignmentMode() == 1) return max;
  if (!target) {
    DataSizeCore(nullptr);
    return cachedAlignment_.load(std::memory_order_relaxed);
  }
  return ComputeLayout(target, UINT32_MAX, nullptr).alignment;
}

// An index past the end gives 0. So does a NULL element at index, because ComputeLayout skips it
// and never stops. The walk covers only the elements up to index.
uint32_t TDClusterImp::GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  if (index >= GetNumElts()) return 0;
  uint32_t offset = 0;
  ComputeLayout(target, index, &offset);
  return offset;
}

// A name that GetEltPos cannot find is reported as a serious debug message, and the offset is 0.
uint32_t TDClusterImp::GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const {
  int32_t pos = GetEltPos(name);
  if (pos < 0) {
    DebugStream ds(__FILE__, __LINE__, "", kDebugSerious);
    ds.SetMessageId(kIdNotFound);
    ds.Append("Could not find ");
    ds.Append(name ? reinterpret_cast<char const *>(name) : "");
    ds.Append(" to get the offset!");
    ds.Process();
    return 0;
  }
  return GetEltOffset(static_cast<uint32_t>(pos), target);
}

// Counts the direct elements plus, recursively, those of each nested cluster; a nested cluster
// counts both itself and its contents. For {int, {a, b}} that is 2 + 2 = 4.
uint32_t TDClusterImp::GetNumEltsDeep() const {
  uint32_t n = GetNumElts();
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (e && e->IsClust()) n += static_cast<TDClusterImp const *>(e)->GetNumEltsDeep();
  }
  return n;
}

// An empty cluster, or one with any NULL element, is not defined; otherwise every element must be
// defined for how.
int32_t TDClusterImp::DefinedType(int32_t how) const {
  if (GetNumElts() == 0) return 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || !e->DefinedType(how)) return 0;
  }
  return 1;
}

// One element with a shape other than none makes the cluster's shape 1; an empty cluster has none.
DataShapes TDClusterImp::DataShapeCore(int32_t inMemory) const {
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (e && e->DataShapeCore(inMemory) != kDataShapeNone) return static_cast<DataShapes>(1);
  }
  return kDataShapeNone;
}

// The loop never runs for an empty cluster, so it counts as numeric; a NULL element makes it not
// numeric.
int32_t TDClusterImp::IsNumericClust() const {
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || !e->IsNumeric()) return 0;
  }
  return 1;
}

// As with IsNumericClust, an empty cluster counts as fixed-size and a NULL element does not.
int32_t TDClusterImp::IsFlatDataFixedSize() const {
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e || !e->IsFlatDataFixedSize()) return 0;
  }
  return 1;
}

// Mode 0 with clear zeros the whole native-size block before the elements inflate into their
// aligned slots. The first element error is returned at once, leaving the later elements
// untouched.
MgErr TDClusterImp::InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const {
  if (mode == 0 && clear && data) std::memset(data, 0, static_cast<size_t>(DataSizeCore(nullptr)));
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->InflateDefData(At(data, pos), mode, clear, arg)) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// NULL data is an argument error. Elements are reset in order, and the first error stops the walk.
MgErr TDClusterImp::ResetToDefaultData(void *data) const {
  if (!data) return mgArgErr;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->ResetToDefaultData(At(data, pos))) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// The result is the sum of the element results. Elements starting at or beyond end are not
// visited, and each element's range is clipped to end. An empty or inverted range gives 0.
MgErr TDClusterImp::DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const {
  if (!data || end <= data) return 0;
  auto *limit = static_cast<uint8_t *>(end);
  int32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    uint8_t *begin = At(data, pos);
    uint8_t *own = begin + e->DataSizeCore(nullptr);
    if (begin >= limit) break;
    sum += e->DeflateData(begin, own < limit ? own : limit, flags, allocation);
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

// Every non-NULL element is visited with its end clipped to end, and the element results are
// summed.
MgErr TDClusterImp::ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const {
  if (!data) return 0;
  auto *limit = static_cast<uint8_t *>(end);
  int32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    uint8_t *begin = At(data, pos);
    uint8_t *own = begin + e->DataSizeCore(nullptr);
    sum += e->ShrinkData(begin, own < limit ? own : limit, flags, allocation);
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

// Data with no shape (per DataShapeCore(1)) is copied as one block of the native size. Otherwise
// each element copies itself at its offset, so its own handles are handled, and the first error
// stops the copy.
MgErr TDClusterImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const {
  if (!source || !destination) return mgArgErr;
  if (DataShapeCore(1) == kDataShapeNone) {
    MoveBlock(source, destination, DataSizeCore(nullptr));
    return mgNoErr;
  }
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->CopyData(At(source, pos), At(destination, pos), flags, context)) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// Sums each element's flat size for its datum at its native offset; padding adds nothing, since
// the stream holds none.
uint32_t TDClusterImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  uint32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *e = GetEltTDNoCopy(i).get();
    if (!e) continue;
    pos = e->AlignDatumCore(pos, nullptr);
    sum += e->FlatDataSize(writer, At(data, pos));
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

// Each element datum of `count` clusters in turn, at its offset in memory;
// the stream holds them without padding.
template <class Visit>
void TDClusterImp::ForEachEltDatum(int32_t count, int32_t *err, Visit &&visit) const {
  int32_t pos = 0;
  for (int32_t c = 0; c < count && *err == 0; ++c) {
    for (uint32_t i = 0; i < GetNumElts() && *err == 0; ++i) {
      TDImp const *e = GetEltTDNoCopy(i).get();
      if (!e) continue;
      pos = e->AlignDatumCore(pos, nullptr);
      visit(e, pos);
      pos += e->DataSizeCore(nullptr);
    }
    // After each cluster the position is rounded to the cluster's own alignment, so the next
    // cluster of an array starts at its in-memory slot.
    pos = AlignDatumCore(pos, nullptr);
  }
}

int32_t TDClusterImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  uint32_t before = InputOffset(reader);
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  // A single element that fills the whole cluster, such as one int32 (4 == 4), takes the whole
  // count itself. Its own return value is passed back unchanged.
  TDImp const *only = GetNumElts() == 1 ? GetEltTDNoCopy(0).get() : nullptr;
  if (only && only->DataSizeCore(nullptr) == DataSizeCore(nullptr)) return only->ReadData(reader, data, count, err);
  ForEachEltDatum(count, err, [&](TDImp const *e, int32_t pos) { e->ReadData(reader, At(data, pos), 1, err); });
  // Bytes consumed are the buffer offset difference, which is 0 when the reader has no buffer.
  return static_cast<int32_t>(InputOffset(reader) - before);
}

int32_t TDClusterImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  uint32_t before = OutputOffset(writer);
  int32_t local = 0;
  int32_t *err = error ? error : &local;
  TDImp const *only = GetNumElts() == 1 ? GetEltTDNoCopy(0).get() : nullptr;
  // Mirrors ReadData: a single element that fills the cluster writes all count clusters itself.
  if (only && only->DataSizeCore(nullptr) == DataSizeCore(nullptr)) return only->WriteData(writer, data, count, err);
  ForEachEltDatum(count, err, [&](TDImp const *e, int32_t pos) { e->WriteData(writer, At(data, pos), 1, err); });
  return static_cast<int32_t>(OutputOffset(writer) - before);
}

// A non-cluster differs in type, and a different element count gives 0x1000. Elements are compared
// in pairs; identical pointers are skipped, and the result flags are OR-ed together. The walk
// stops as soon as 0x100, 0x200 or 0x1000 is set.
int32_t TDClusterImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  if (!other || !other->IsClust()) return CmpTDResult::kTypesDiffer;
  auto const *o = static_cast<TDClusterImp const *>(other);
  if (o->GetNumElts() != GetNumElts()) return 0x1000;
  int32_t acc = 0;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImp const *a = GetEltTDNoCopy(i).get();
    TDImp const *b = o->GetEltTDNoCopy(i).get();
    if (!a || !b) return CmpTDResult::kTypesDiffer;
    if (a != b) acc |= a->CmpTDCommon(b, flags);
    if (acc & (0x100 | 0x200 | 0x1000)) return acc;
  }
  return acc;
}

// Prints the type line, then the container's own listing one tab deeper.
void TDClusterImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = vantrix_internal::BoundedPrefix(prefix);
  vantrix_internal::DebugLine(p + "type = cluster", kIdPrint);
  p += '\t';
  TDMultiContainerImp::PrintDebugStr(vantrix_internal::AsPrefix(p));
}

// Each change to the elements clears the layout cache before delegating, even when the change then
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

// The name is set only for a non-empty C string; NULL is returned when allocation fails.
TDImpPtr NewCluster(unsigned char const *name) {
  TDImpPtr imp(new (std::nothrow) TDClusterImp());
  if (imp && name && name[0]) imp->SetNameCStr(name);
  return imp;
}

GlobalTypeEntry gClust0;

}  // namespace

// The shared unnamed empty cluster is built and registered on first use. If allocation fails it
// stays null, and a later call tries again.
TDR const &GetClust0TD() {
  if (gClust0.td.IsNull()) {
    TDImpPtr imp = NewCluster(nullptr);
    if (imp) TDRegisterType(&gClust0, TDR(imp->CheckIn(), 1));
  }
  return gClust0.td;
}

// No name gives the shared empty cluster; a name makes a new cluster and checks it in. On
// allocation failure the handle stays null.
TDRCluster::TDRCluster(unsigned char const *name) {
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
// Adds the native-layout offset to data; a null handle gives NULL.
void *TDRCluster::GetEltPtr(uint32_t index, void *data) const {
  return IsNull() ? nullptr : static_cast<uint8_t *>(data) + GetEltOffset(index, nullptr);
}
uint32_t TDRCluster::GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetEltOffsetByName(name, target);
}
uint32_t TDRCluster::GetNumEltsDeep() const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetNumEltsDeep();
}

// The writable handle holds a new, unshared cluster until CheckIn shares it.
TDWCluster::TDWCluster(unsigned char const *name) { imp_ = NewCluster(name); }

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
uint32_t TDWCluster::GetNumEltsDeep() const {
  return IsNull() ? 0 : static_cast<TDClusterImp const *>(GetImpRaw())->GetNumEltsDeep();
}

// On failure the error is logged, and a per-thread null handle is returned, reset on each failure.
// Further chained appends then act on that null handle, not this one.
TDWCluster &TDWCluster::operator<<(TD const &element) {
  MgErr err = AppendEltTD(element);
  if (err == mgNoErr) return *this;
  DebugStream ds(__FILE__, __LINE__, "", kDebugLevel2);
  ds.SetMessageId(kIdAppendFailed);
  ds.Append("TDWMultiContainer::operator<<: AppendEltTD failed (");
  ToDebugStream(ds, static_cast<int32_t>(err));
  ds.Append(")");
  ds.Process();
  static thread_local TDWCluster null;
  null = TDWCluster();
  return null;
}
