// vantrix/container/TDBlock.cpp - the block kinds.
#include "vantrix/container/TDBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"

namespace {

constexpr uint32_t kIdTypeBlockAlignment = 0x30EA0ADEu;
constexpr uint32_t kIdCodesDiffer = 0xD436802Fu;
constexpr uint32_t kIdSizesDiffer = 0x1DF318EBu;
// Descriptors whose data would reach 2^30 bytes are refused, the same limit that array data keeps.
constexpr int64_t kDataLimit = 0x40000000;

// Each call makes one serious debug message with both numbers. With hex set they print as 0x%08x,
// otherwise in decimal.
void ReportPair(uint32_t id, char const *first, int32_t a, char const *second, int32_t b, bool hex) {
  DebugStream ds(__FILE__, __LINE__, "", kDebugSerious);
  ds.SetMessageId(id);
  ds.Append(first);
  if (hex) {
    ToDebugStream(ds, DbgFmtNum("0x%08x", a));
  } else {
    ToDebugStream(ds, a);
  }
  ds.Append(second);
  if (hex) {
    ToDebugStream(ds, DbgFmtNum("0x%08x", b));
  } else {
    ToDebugStream(ds, b);
  }
  ds.Process();
}

// A null base stays null instead of becoming a small bogus address, so a callee given no data
// still sees null.
uint8_t *At(void *data, int64_t offset) { return data ? static_cast<uint8_t *>(data) + offset : nullptr; }
uint8_t const *At(void const *data, int64_t offset) {
  return data ? static_cast<uint8_t const *>(data) + offset : nullptr;
}

}  // namespace

// ---- block containers ----

MgErr TDBlockContainerImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                               int32_t) const {
  if (!destinationTD) return mgArgErr;
  // The copy is refused when CmpTDCommon against this type sets any of the bits in 0x1318.
  if (destinationTD->CmpTDCommon(this, 0) & 0x1318) {
    ReportPair(0x79052BD0u, "CopyDataConvert block reallooc? tcDst=", destinationTD->GetTypeCode(), ", tcSrc=",
               GetTypeCode(), true);
    return mgArgErr;
  }
  // The destination's own data size, with no target, sets how many bytes move. Nothing moves for a
  // size of zero or less, or for null pointers.
  int32_t size = destinationTD->DataSizeCore(nullptr);
  if (size > 0 && source && destination) MoveBlock(source, destination, size);
  return mgNoErr;
}

// ---- sized blocks ----

int32_t TDSizedBlockImp::ComputeHashValue() const {
  // Adding size_ gives blocks that differ only in size different hashes. The uint32_t casts make
  // the sum wrap.
  return static_cast<int32_t>(static_cast<uint32_t>(TDImp::ComputeHashValue()) + static_cast<uint32_t>(size_));
}

MgErr TDSizedBlockImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  // The 4 bytes for the size word are counted only when the writer has not already saved this imp.
  // With no writer they are always counted.
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += 4;
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

// Sizes are compared only after the base check agrees.
int32_t TDSizedBlockImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  return TDImp::IsSameAs(other) && size_ == static_cast<TDSizedBlockImp const &>(other).size_;
}

// The size is written as the 4 bytes that GetFlatSizeForSaving counts.
MgErr TDSizedBlockImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  writer->WriteI32(size_);
  return writer->GetError();
}

// The hash is invalidated before size_ changes, so a cached hash never outlives the old size.
MgErr TDSizedBlockImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  size_ = reader->ReadI32();
  return reader->GetError();
}

MgErr TDSizedBlockImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  if (size_ > 0 && source && destination) MoveBlock(source, destination, size_);
  return mgNoErr;
}

MgErr TDSizedBlockImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                           int32_t) const {
  if (!destinationTD) return mgArgErr;
  // The type codes must match and the sizes must match too. A destination of 16 bytes against a
  // source of 8 reports "sz=16, szSrc=8" and answers mgArgErr.
  if (destinationTD->GetTypeCode() != GetTypeCode()) {
    ReportPair(kIdCodesDiffer, "CopyDataConvert tcDst=", destinationTD->GetTypeCode(), ", tcSrc=", GetTypeCode(), true);
    return mgArgErr;
  }
  int32_t dstSize = destinationTD->DataSizeCore(nullptr);
  if (dstSize != size_) {
    ReportPair(kIdSizesDiffer, "CopyDataConvert sz=", dstSize, ", szSrc=", size_, false);
    return mgArgErr;
  }
  if (size_ >= 1 && source && destination) MoveBlock(source, destination, size_);
  return mgNoErr;
}

// An other that is not a sized block counts as size 0. The difference wraps, so 5 against 3 gives
// 2.
int32_t TDSizedBlockImp::CompareForSorting(TDImp const *other) const {
  auto const *o = other && other->IsSizedBlock() ? static_cast<TDSizedBlockImp const *>(other) : nullptr;
  return static_cast<int32_t>(static_cast<uint32_t>(size_) - static_cast<uint32_t>(o ? o->size_ : 0));
}

// The hash includes size_, so it must be recomputed.
void TDSizedBlockImp::SetBlockSize(int32_t size) {
  size_ = size;
  InvalidateHash();
}

// The empty copy keeps the block size.
TDImpPtr TDBlockImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDBlockImp(GetBlockSize())); }

// Any two blocks of equal size compare equal, and all else differs.
int32_t TDBlockImp::CmpTD(TDImp const *other, int32_t, int32_t) const {
  if (!other || !other->IsBlock()) return CmpTDResult::kTypesDiffer;
  return static_cast<TDBlockImp const *>(other)->GetBlockSize() == GetBlockSize() ? 0 : CmpTDResult::kTypesDiffer;
}

int32_t TDAlignedBlockImp::ComputeHashValue() const {
  return static_cast<int32_t>(static_cast<uint32_t>(TDImp::ComputeHashValue()) +
                              static_cast<uint32_t>(alignment_ + GetBlockSize()));
}

// The 2 bytes are the 16-bit alignment. The base then adds 4 for the size, 6 in all for an imp not
// yet saved.
MgErr TDAlignedBlockImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += 2;
  return TDSizedBlockImp::GetFlatSizeForSaving(size, writer, index);
}

int32_t TDAlignedBlockImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  return TDSizedBlockImp::IsSameAs(other) && other.GetAlignment(nullptr) == alignment_;
}

TDImpPtr TDAlignedBlockImp::NewEmptyImp() const {
  return TDImpPtr(new (std::nothrow) TDAlignedBlockImp(GetBlockSize(), alignment_));
}

MgErr TDAlignedBlockImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  writer->WriteI32(GetBlockSize());
  // The alignment is saved in 16 bits and read back through int16_t at ConstructTD, so its bits
  // survive the round trip.
  writer->WriteI16(static_cast<int16_t>(alignment_));
  return writer->GetError();
}

// The size is read before the alignment, the same order FlattenTDPartsForSaving writes them.
MgErr TDAlignedBlockImp::ConstructTD(TDDataReader *reader) {
  if (MgErr err = TDSizedBlockImp::ConstructTD(reader)) return err;
  alignment_ = static_cast<uint16_t>(reader->ReadI16());
  return reader->GetError();
}

int32_t TDAlignedBlockImp::CmpTD(TDImp const *other, int32_t, int32_t) const {
  if (!other || !other->IsAlignedBlock()) return CmpTDResult::kTypesDiffer;
  auto const *o = static_cast<TDAlignedBlockImp const *>(other);
  return o->GetBlockSize() == GetBlockSize() && o->GetAlignment(nullptr) == alignment_ ? 0 : CmpTDResult::kTypesDiffer;
}

// Size decides first, and alignment breaks ties.
int32_t TDAlignedBlockImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDSizedBlockImp::CompareForSorting(other)) return r;
  return alignment_ - (other ? other->GetAlignment(nullptr) : 0);
}

void TDAlignedBlockImp::SetAlignmentField(uint16_t alignment) {
  alignment_ = alignment;
  InvalidateHash();
}

// ---- type block ----

TDTypeBlockImp::TDTypeBlockImp(TDImpPtr const &element) : TDBlockContainerImp(element) { TakeElementAlignment(); }

// This caches the element's alignment with no target, or 0 without an element. It must run after
// every change of element, which is why the constructor, ConstructTD and SetBlockElement all call
// it.
void TDTypeBlockImp::TakeElementAlignment() {
  TDImp const *e = GetEltTDNoCopy().get();
  storedAlignment_ = static_cast<uint16_t>(e ? e->GetAlignment(nullptr) : 0);
}

TDImpPtr TDTypeBlockImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDTypeBlockImp()); }

// This carries storedAlignment_ to the new imp, since GetAlignment answers that cached value.
void TDTypeBlockImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  TDBlockContainerImp::MemberCloneOrCheckOut(target);
  if (target) static_cast<TDTypeBlockImp *>(target.get())->storedAlignment_ = storedAlignment_;
}

void TDTypeBlockImp::MemberCheckIn(TDImpPtr &target) const {
  TDBlockContainerImp::MemberCheckIn(target);
  if (target) static_cast<TDTypeBlockImp *>(target.get())->storedAlignment_ = storedAlignment_;
}

// The alignment is retaken even when reading fails, so it matches whatever element the read left.
MgErr TDTypeBlockImp::ConstructTD(TDDataReader *reader) {
  MgErr err = TDBlockContainerImp::ConstructTD(reader);
  TakeElementAlignment();
  return err;
}

MgErr TDTypeBlockImp::SetBlockElement(TD const &element) {
  MgErr err = SetEltTD(element);
  TakeElementAlignment();
  return err;
}

// The block is exactly one element's data, or 0 bytes without one.
int32_t TDTypeBlockImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  TDImp const *e = GetEltTDNoCopy().get();
  return e ? e->DataSizeCore(target) : 0;
}

// This always answers the cached alignment. It reports when the element's alignment for this
// target differs, as can happen when the target changes the element's alignment from the one
// cached with no target.
int32_t TDTypeBlockImp::GetAlignment(ITargetPlatformAlignment *target) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (e && e->GetAlignment(target) != storedAlignment_) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdTypeBlockAlignment, "");
  }
  return storedAlignment_;
}

// The data is copied as raw bytes of the element's size with no target. An element whose data is
// not plain is not walked.
MgErr TDTypeBlockImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  int32_t n = DataSizeCore(nullptr);
  if (n > 0 && source && destination) MoveBlock(source, destination, n);
  return mgNoErr;
}

namespace {

// sameKind picks the kind test. Then the two contained elements are compared with the caller's
// flags. A missing element on either side differs.
int32_t CompareContainedElements(TDSingleContainerImp const *self, TDImp const *other, int32_t flags,
                                 int32_t (TDImp::*sameKind)() const) {
  if (!other || !(other->*sameKind)()) return CmpTDResult::kTypesDiffer;
  TDImp const *a = self->GetEltTDNoCopy().get();
  TDImp const *b = static_cast<TDSingleContainerImp const *>(other)->GetEltTDNoCopy().get();
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  return a->CmpTDCommon(b, flags);
}

}  // namespace

int32_t TDTypeBlockImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  return CompareContainedElements(this, other, flags, &TDImp::IsTypeBlock);
}

// The base order decides first, and the cached alignment breaks ties. An other that is not a type
// block counts as 0.
int32_t TDTypeBlockImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDBlockContainerImp::CompareForSorting(other)) return r;
  auto const *o = other && other->IsTypeBlock() ? static_cast<TDTypeBlockImp const *>(other) : nullptr;
  return storedAlignment_ - (o ? o->storedAlignment_ : 0);
}

// ---- void block ----

int32_t TDVoidBlockImp::ComputeHashValue() const {
  // Adding alignment_ separates void blocks that differ only in alignment.
  return static_cast<int32_t>(static_cast<uint32_t>(TDBlockContainerImp::ComputeHashValue()) + alignment_);
}

TDImpPtr TDVoidBlockImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDVoidBlockImp()); }

// SetAlignmentField copies the alignment and also invalidates the target's hash.
void TDVoidBlockImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  TDBlockContainerImp::MemberCloneOrCheckOut(target);
  if (target) static_cast<TDVoidBlockImp *>(target.get())->SetAlignmentField(alignment_);
}

void TDVoidBlockImp::MemberCheckIn(TDImpPtr &target) const {
  TDBlockContainerImp::MemberCheckIn(target);
  if (target) static_cast<TDVoidBlockImp *>(target.get())->SetAlignmentField(alignment_);
}

int32_t TDVoidBlockImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  return CompareContainedElements(this, other, flags, &TDImp::IsVoidBlock);
}

// The other's alignment is read through GetAlignment, so any kind can be compared.
int32_t TDVoidBlockImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDBlockContainerImp::CompareForSorting(other)) return r;
  return alignment_ - (other ? other->GetAlignment(nullptr) : 0);
}

void TDVoidBlockImp::SetAlignmentField(uint16_t alignment) {
  alignment_ = alignment;
  InvalidateHash();
}

// ---- repeated block ----

int32_t TDRepeatedBlockImp::ComputeHashValue() const {
  // Adding count_ separates blocks that differ only in count.
  return static_cast<int32_t>(static_cast<uint32_t>(TDBlockContainerImp::ComputeHashValue()) + count_);
}

// These are the 4 bytes of count_, which is written before the base parts.
MgErr TDRepeatedBlockImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += 4;
  return TDBlockContainerImp::GetFlatSizeForSaving(size, writer, index);
}

int32_t TDRepeatedBlockImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  return TDBlockContainerImp::IsSameAs(other) && count_ == static_cast<TDRepeatedBlockImp const &>(other).count_;
}

TDImpPtr TDRepeatedBlockImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDRepeatedBlockImp(count_)); }

MgErr TDRepeatedBlockImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  writer->WriteU32(count_);
  return TDBlockContainerImp::FlattenTDPartsForSaving(writer);
}

// The count is read first, as FlattenTDPartsForSaving writes it, and only then the element. A
// descriptor whose walked size reaches 2^30 is refused with mFullErr.
MgErr TDRepeatedBlockImp::ConstructTD(TDDataReader *reader) {
  InvalidateHash();
  count_ = reader->ReadU32();
  if (reader->GetError()) return reader->GetError();
  if (MgErr err = TDBlockContainerImp::ConstructTD(reader)) return err;
  return WalkedSize(nullptr) >= kDataLimit ? mFullErr : mgNoErr;
}

// The last element takes no trailing padding. For an element of 6 bytes whose AlignDatumCore(6) is
// 8, a count of 3 gives 2 * 8 + 6 = 22. The int64_t math holds counts up to 2^32 - 1.
int64_t TDRepeatedBlockImp::WalkedSize(ITargetPlatformAlignment *target) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e || count_ == 0) return 0;
  int64_t size = e->DataSizeCore(target);
  int64_t stride = e->AlignDatumCore(static_cast<int>(size), target);
  return (int64_t{count_} - 1) * stride + size;
}

// A count whose walked size reaches 2^30 is refused and the old count restored, so the imp never
// holds a count past the limit.
MgErr TDRepeatedBlockImp::SetNumBlocks(uint32_t count) {
  uint32_t old = count_;
  count_ = count;
  InvalidateHash();
  if (WalkedSize(nullptr) >= kDataLimit) {
    count_ = old;
    return mFullErr;
  }
  return mgNoErr;
}

// The size is clamped to 0x7FFFFFFF. Counts set through SetNumBlocks or ConstructTD stay below
// 2^30 bytes, with no target.
int32_t TDRepeatedBlockImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  int64_t size = WalkedSize(target);
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// A target maximum below 2 forces 1. Aggregate mode 1 takes the target maximum. Otherwise the
// element's alignment is used, or 1 without one.
int32_t TDRepeatedBlockImp::GetAlignment(ITargetPlatformAlignment *target) const {
  int32_t m = MaxAlignmentFor(target);
  if (m < 2) return 1;
  if (target && target->GetAggregateAlignmentMode() == 1) return m;
  TDImp const *e = GetEltTDNoCopy().get();
  return e ? e->GetAlignment(target) : 1;
}

// An empty repeat defines nothing, whatever the element.
int32_t TDRepeatedBlockImp::DefinedType(int32_t how) const {
  TDImp const *e = GetEltTDNoCopy().get();
  return count_ && e ? e->DefinedType(how) : 0;
}

// This answers 1 only when there is at least one element and the element's data is not plain. That
// is what makes the walks below skip plain data.
DataShapes TDRepeatedBlockImp::DataShapeCore(int32_t inMemory) const {
  TDImp const *e = GetEltTDNoCopy().get();
  return count_ && e && e->DataShapeCore(inMemory) != kDataShapeNone ? static_cast<DataShapes>(1) : kDataShapeNone;
}

// A zero count is fixed-size whatever the element is.
int32_t TDRepeatedBlockImp::IsFlatDataFixedSize() const {
  TDImp const *e = GetEltTDNoCopy().get();
  return count_ == 0 || (e && e->IsFlatDataFixedSize()) ? 1 : 0;
}

// The whole block is zeroed only for mode 0 with clear set. After that each element is inflated at
// its aligned position. The first failure stops the walk.
MgErr TDRepeatedBlockImp::InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e) return mgGenericErr;
  if (mode == 0 && clear && data) std::memset(data, 0, static_cast<size_t>(DataSizeCore(nullptr)));
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->InflateDefData(At(data, pos), mode, clear, arg)) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

MgErr TDRepeatedBlockImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                              int32_t flags) const {
  if (!destinationTD || !destinationTD->IsRepeatedBlock()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x36A8A699u, "CopyDataConvert:  destination is not a repeated block!");
    return mgArgErr;
  }
  auto const *d = static_cast<TDRepeatedBlockImp const *>(destinationTD);
  if (d->count_ != count_) {
    ReportPair(0x9DC0D244u, "CopyDataConvert elts=", static_cast<int32_t>(d->count_), ", eltsSrc=",
               static_cast<int32_t>(count_), false);
    return mgArgErr;
  }
  TDImp const *se = GetEltTDNoCopy().get();
  TDImp const *de = d->GetEltTDNoCopy().get();
  if (!se || !de) return mgGenericErr;
  int64_t from = 0;
  int64_t to = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    from = se->AlignDatumCore(static_cast<int32_t>(from), nullptr);
    to = de->AlignDatumCore(static_cast<int32_t>(to), nullptr);
    if (MgErr err = se->CopyDataConvert(de, At(source, from), At(destination, to), flags)) return err;
    from += se->DataSizeCore(nullptr);
    to += de->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// Plain data has nothing to verify. A failure is reported with the byte offset of the failing
// element and ends the walk.
MgErr TDRepeatedBlockImp::VerifyData(void const *data, VXContext const *context) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e || DataShapeCore(1) == kDataShapeNone) return mgNoErr;
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    if (int32_t r = e->VerifyData(At(data, pos), context)) {
      ReportVerifyError(r, GetTypeCode(), data, static_cast<uint32_t>(pos));
      return r;
    }
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// There is no whole-block zeroing here. Each element resets itself at its aligned position.
MgErr TDRepeatedBlockImp::ResetToDefaultData(void *data) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e) return mgGenericErr;
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->ResetToDefaultData(At(data, pos))) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// The walk stops at the first element starting at or past end. The last element's range is clipped
// to end. The answer is the sum of the bytes that each element reports released.
MgErr TDRepeatedBlockImp::DeflateData(void *data, void *end, int32_t flags,
                                      HandleAllocationInterface const &allocation) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e || !data || end <= data) return 0;
  auto *limit = static_cast<uint8_t *>(end);
  int32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    uint8_t *begin = At(data, pos);
    if (begin >= limit) break;
    uint8_t *own = begin + e->DataSizeCore(nullptr);
    sum += e->DeflateData(begin, std::min(own, limit), flags, allocation);
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

// Every element gets the same end, and only the released bytes are summed.
MgErr TDRepeatedBlockImp::ShrinkData(void *data, void *end, int32_t flags,
                                     HandleAllocationInterface const &allocation) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e || !data) return 0;
  int32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    sum += e->ShrinkData(At(data, pos), end, flags, allocation);
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

uint32_t TDRepeatedBlockImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e) return 0;
  // Without data, every element is sized as its own null datum would be, times the count.
  if (!data) return count_ * e->FlatDataSize(writer, nullptr);
  uint32_t sum = 0;
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    sum += e->FlatDataSize(writer, At(data, pos));
    pos += e->DataSizeCore(nullptr);
  }
  return sum;
}

// count repeats of count_ elements are read as one run of elements. A run over 0x7FFFFFFF sets
// mFullErr on the reader instead. The answer is how far the buffer offset moved.
int32_t TDRepeatedBlockImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!reader || !e) return 0;
  uint32_t before = reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0;
  int64_t n = int64_t{count} * count_;
  if (n > 0x7FFFFFFF) {
    reader->SetError(mFullErr);
  } else {
    e->ReadData(reader, data, static_cast<int32_t>(n), error);
  }
  // A reader error fills *error only when it holds no error yet, so an earlier error is kept.
  if (error && reader->GetError() && !*error) *error = reader->GetError();
  return reader->GetBuffer() ? static_cast<int32_t>(reader->GetBuffer()->GetOffset() - before) : 0;
}

int32_t TDRepeatedBlockImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!writer || !e) return 0;
  uint32_t before = writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
  int64_t n = int64_t{count} * count_;
  // A run over 0x7FFFFFFF elements writes nothing and sets no error, so the answer is 0 bytes.
  if (n <= 0x7FFFFFFF) e->WriteData(writer, data, static_cast<int32_t>(n), error);
  return writer->GetBuffer() ? static_cast<int32_t>(writer->GetBuffer()->GetBytesWritten() - before) : 0;
}

MgErr TDRepeatedBlockImp::CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const {
  TDImp const *e = GetEltTDNoCopy().get();
  if (!e) return mgGenericErr;
  if (!source || !destination) return mgArgErr;
  // Plain data moves as one block of the walked size. Otherwise each element copies itself at the
  // same offset in source and destination.
  if (DataShapeCore(1) == kDataShapeNone) {
    MoveBlock(source, destination, DataSizeCore(nullptr));
    return mgNoErr;
  }
  int32_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    pos = e->AlignDatumCore(pos, nullptr);
    if (MgErr err = e->CopyData(At(source, pos), At(destination, pos), flags, context)) return err;
    pos += e->DataSizeCore(nullptr);
  }
  return mgNoErr;
}

// Different counts answer 0x1000. Otherwise the answer is whatever the elements' CmpTDCommon
// gives.
int32_t TDRepeatedBlockImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  if (!other || !other->IsRepeatedBlock()) return CmpTDResult::kTypesDiffer;
  auto const *o = static_cast<TDRepeatedBlockImp const *>(other);
  if (o->count_ != count_) return 0x1000;
  TDImp const *a = GetEltTDNoCopy().get();
  TDImp const *b = o->GetEltTDNoCopy().get();
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  return a->CmpTDCommon(b, flags);
}

// The count difference wraps as uint32_t before the cast.
int32_t TDRepeatedBlockImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDBlockContainerImp::CompareForSorting(other)) return r;
  auto const *o = other && other->IsRepeatedBlock() ? static_cast<TDRepeatedBlockImp const *>(other) : nullptr;
  return static_cast<int32_t>(count_ - (o ? o->count_ : 0));
}

// ---- debug print ----

namespace {

using vantrix_internal::AsPrefix;
using vantrix_internal::BoundedPrefix;
constexpr uint32_t kIdBlockPrint = 0x7D470001u;

void BlockLine(std::string const &text) { vantrix_internal::DebugLine(text, kIdBlockPrint); }

}  // namespace

void TDBlockImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix) + "\t";
  BlockLine(p + "type = block");
  BlockLine(p + "block size = " + std::to_string(GetBlockSize()));
  TDImp::PrintDebugStr(AsPrefix(p));
}

void TDAlignedBlockImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix) + "\t";
  BlockLine(p + "type = aligned block");
  BlockLine(p + "alignment = " + std::to_string(alignment_));
  BlockLine(p + "block size = " + std::to_string(GetBlockSize()));
  TDImp::PrintDebugStr(AsPrefix(p));
}

void TDTypeBlockImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix) + "\t";
  BlockLine(p + "type = type block");
  BlockLine(p + "alignment = " + std::to_string(storedAlignment_));
  TDBlockContainerImp::PrintDebugStr(AsPrefix(p));
}

void TDVoidBlockImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix) + "\t";
  BlockLine(p + "type = void block");
  BlockLine(p + "alignment = " + std::to_string(alignment_));
  TDBlockContainerImp::PrintDebugStr(AsPrefix(p));
}

void TDRepeatedBlockImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix) + "\t";
  BlockLine(p + "type = repeated block");
  BlockLine(p + "number of blocks = " + std::to_string(count_));
  TDBlockContainerImp::PrintDebugStr(AsPrefix(p));
}

// ---- handles ----

TDWBlock::TDWBlock(int32_t size) { imp_ = TDImpPtr(new (std::nothrow) TDBlockImp(size)); }

// The alignment is cut to 16 bits.
TDWAlignedBlock::TDWAlignedBlock(int32_t size, uint32_t alignment) {
  imp_ = TDImpPtr(new (std::nothrow) TDAlignedBlockImp(size, static_cast<uint16_t>(alignment)));
}

// The imp must be an aligned block, because it is cast without a check.
MgErr TDWAlignedBlock::SetAlignment(uint16_t alignment) const {
  if (IsNull()) return mgGenericErr;
  static_cast<TDAlignedBlockImp *>(GetImpRaw())->SetAlignmentField(alignment);
  return mgNoErr;
}

// A null handle answers -1, never a valid size.
int32_t TDRSizedBlock::GetBlockSize() const {
  return IsNull() ? -1 : static_cast<TDSizedBlockImp const *>(GetImpRaw())->GetBlockSize();
}
int32_t TDWSizedBlock::GetBlockSize() const {
  return IsNull() ? -1 : static_cast<TDSizedBlockImp const *>(GetImpRaw())->GetBlockSize();
}
MgErr TDWSizedBlock::SetBlockSize(int32_t size) const {
  if (IsNull()) return mgGenericErr;
  static_cast<TDSizedBlockImp *>(GetImpRaw())->SetBlockSize(size);
  return mgNoErr;
}

TDWTypeBlock::TDWTypeBlock(TD const &element) {
  imp_ = TDImpPtr(new (std::nothrow) TDTypeBlockImp(element.GetImp()));
}
MgErr TDWTypeBlock::SetEltTD(TD const &element) const {
  return IsNull() ? mgGenericErr : static_cast<TDTypeBlockImp *>(GetImpRaw())->SetBlockElement(element);
}
// With no target, a type block answers its cached alignment.
uint16_t TDWTypeBlock::GetAlignment() const {
  return IsNull() ? 0 : static_cast<uint16_t>(GetImpRaw()->GetAlignment(nullptr));
}

// This gives a void block with no element and the given alignment. The element form below uses
// alignment 1.
TDWVoidBlock::TDWVoidBlock(uint16_t alignment) {
  imp_ = TDImpPtr(new (std::nothrow) TDVoidBlockImp(TDImpPtr(), alignment));
}
TDWVoidBlock::TDWVoidBlock(TD const &element) {
  imp_ = TDImpPtr(new (std::nothrow) TDVoidBlockImp(element.GetImp(), 1));
}
uint16_t TDWVoidBlock::GetAlignment() const {
  return IsNull() ? 0 : static_cast<uint16_t>(GetImpRaw()->GetAlignment(nullptr));
}
MgErr TDWVoidBlock::SetAlignment(uint16_t alignment) const {
  if (IsNull()) return mgGenericErr;
  static_cast<TDVoidBlockImp *>(GetImpRaw())->SetAlignmentField(alignment);
  return mgNoErr;
}

// The block starts at count 0 so that SetNumBlocks applies the 2^30 byte limit. A refused count
// leaves the handle null.
TDWRepeatedBlock::TDWRepeatedBlock(uint32_t count, TD const &element) {
  imp_ = TDImpPtr(new (std::nothrow) TDRepeatedBlockImp(0, element.GetImp()));
  if (imp_ && static_cast<TDRepeatedBlockImp *>(imp_.get())->SetNumBlocks(count) != mgNoErr) imp_ = TDImpPtr();
}
uint32_t TDWRepeatedBlock::GetNumBlocks() const {
  return IsNull() ? 0 : static_cast<TDRepeatedBlockImp const *>(GetImpRaw())->GetNumBlocks();
}
MgErr TDWRepeatedBlock::SetNumBlocks(uint32_t count) const {
  return IsNull() ? mgGenericErr : static_cast<TDRepeatedBlockImp *>(GetImpRaw())->SetNumBlocks(count);
}

// ---- factories ----

namespace {

template <typename Imp>
class BlockFactory : public TDTypeFactory {
 public:
  // Each factory makes an empty imp of its kind and ignores the reader arguments.
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override { return TDImpPtr(new (std::nothrow) Imp()); }
};

BlockFactory<TDBlockImp> gBlockFactory;
BlockFactory<TDTypeBlockImp> gTypeBlockFactory;
BlockFactory<TDVoidBlockImp> gVoidBlockFactory;
BlockFactory<TDAlignedBlockImp> gAlignedBlockFactory;
BlockFactory<TDRepeatedBlockImp> gRepeatedBlockFactory;

}  // namespace

// Each of the five block type codes is mapped to its factory.
void RegisterBlockTypeFactories() {
  RegisterTypeFactory(TDCode::kBlock, &gBlockFactory);
  RegisterTypeFactory(TDCode::kTypeBlock, &gTypeBlockFactory);
  RegisterTypeFactory(TDCode::kVoidBlock, &gVoidBlockFactory);
  RegisterTypeFactory(TDCode::kAlignedBlock, &gAlignedBlockFactory);
  RegisterTypeFactory(TDCode::kRepeatedBlock, &gRepeatedBlockFactory);
}
