// IVI sub-types with their dictionary, and the IVI OMId.
#include "vantrix/refnum/TDIVIOMId.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumKinds.h"

using vantrix_internal::AsPrefix;
using vantrix_internal::BoundedPrefix;
using vantrix_internal::DebugLine;
using vantrix_internal::MessageId;

namespace {

// Takes the caller's line number so the level-2 report points at the call site, not at this
// helper.
void NoInternals(int line) {
  DebugReportAt(__FILE__, line, "", kDebugLevel2, MessageId("This type descriptor has no internals!"),
                "This type descriptor has no internals!");
}

void RefusedShared(int line) {
  DebugReportAt(__FILE__, line, "", kDebugLevel2, MessageId("Refused to change a shared IVI sub-type"),
                "Refused to change a shared IVI sub-type");
}

// Raw aligned storage for the single sub-type dictionary. TheIVISubTypeDictionary builds the
// dictionary here and sets gIVIDictionary, which stays null until the first call.
alignas(IVISubTypeDictionary) unsigned char gIVIDictionaryStorage[sizeof(IVISubTypeDictionary)];
IVISubTypeDictionary *gIVIDictionary = nullptr;
std::mutex gIVIDictionaryMake;

}  // namespace

// Takes the lock on every call, even after the dictionary exists. The first caller builds it in
// gIVIDictionaryStorage; every later caller gets that same instance.
IVISubTypeDictionary &TheIVISubTypeDictionary() {
  std::lock_guard<std::mutex> guard(gIVIDictionaryMake);
  if (!gIVIDictionary) MGPlacementMake(gIVIDictionaryStorage, &gIVIDictionary);
  return *gIVIDictionary;
}

// ---- sub-types ------------------------------------------------------------------------

TDIVISubTypeImp::~TDIVISubTypeImp() = default;

// The sub-type number plus the nested OMId's hash, with unsigned wraparound. For example, number 3
// with an OMId hashing to 100 gives 103; number -1 with no OMId gives -1.
int32_t TDIVISubTypeImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(number_));
  if (omid_) h += static_cast<uint32_t>(omid_->GetHashValue());
  return static_cast<int32_t>(h);
}

// Adds 2 for the sub-type number, then the nested OMId's own size. This must match what
// FlattenPartsForSaving writes.
MgErr TDIVISubTypeImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (!size) return mgArgErr;
  *size += 2;
  return omid_ ? omid_->GetFlatSizeForSaving(size, writer) : mgNoErr;
}

// Writes only the records the nested OMId refers to. The sub-type number goes out later, with the
// parts.
MgErr TDIVISubTypeImp::FlattenForSaving(TDDataWriter *writer) const {
  return omid_ ? omid_->FlattenOMIdForSaving(writer) : mgNoErr;
}

// Writes the number, then the nested OMId's parts starting with its kind word.
// TDIVIOMIdImp::ConstructOMId reads them back in this order.
MgErr TDIVISubTypeImp::FlattenPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  writer->WriteI16(number_);
  return omid_ ? omid_->FlattenOMIdPartsForSaving(writer) : mgNoErr;
}

// Orders by number first; the int16 difference always fits in int32. If only one side has an OMId,
// the result is 1 or -1. Two absent OMIds compare equal.
int32_t TDIVISubTypeImp::CompareForSorting(TDIVISubTypeImp const *other) const {
  if (!other) return 1;
  if (number_ != other->number_) return static_cast<int32_t>(number_) - static_cast<int32_t>(other->number_);
  if (!omid_ || !other->omid_) return (omid_ ? 1 : 0) - (other->omid_ ? 1 : 0);
  return omid_->CompareForSorting(other->omid_.get());
}

// The nested OMId prints one tab deeper than the sub-type line.
void TDIVISubTypeImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  DebugLine(p + "IVI subtype = " + std::to_string(number_), MessageId("IVI subtype = "));
  if (omid_) omid_->PrintDebugStr(AsPrefix(BoundedPrefix(AsPrefix(p + "\t"))));
}

// Two absent OMIds count as the same. Pointer identity is tried before the deep comparison, which
// is the common case for checked-in entries.
bool TDIVISubTypeImp::IsSameAs(TDIVISubTypeImp const &other) const {
  if (number_ != other.number_) return false;
  if (!omid_ || !other.omid_) return !omid_ && !other.omid_;
  return omid_.get() == other.omid_.get() || omid_->IsSameAs(*other.omid_);
}

// The lambda builds the entry the dictionary stores. Its nested OMId is checked in first, so a
// stored sub-type holds only a shared OMId. It is marked shared so the setters refuse to change
// it. A failed allocation yields a null pointer.
TDIVISubTypeImpPtr TDIVISubTypeImp::CheckIn() const {
  return TheIVISubTypeDictionary().CheckIn(*this, [](TDIVISubTypeImp const *self) {
    TDOMIdImpPtr omid = self->omid_ ? self->omid_->CheckIn() : TDOMIdImpPtr();
    auto *made = new (std::nothrow) TDIVISubTypeImp(self->number_, omid);
    if (made) made->shared_ = true;
    return TDIVISubTypeImpPtr(made);
  });
}

// The copy is private (shared_ stays false) and holds a private copy of the nested OMId. If that
// inner copy fails, the result is null rather than a sub-type that has lost its OMId.
TDIVISubTypeImpPtr TDIVISubTypeImp::CloneOrCheckOut() const {
  TDOMIdImpPtr omid = omid_ ? omid_->CloneOrCheckOut() : TDOMIdImpPtr();
  if (omid_ && !omid) return TDIVISubTypeImpPtr();
  return TDIVISubTypeImpPtr(new (std::nothrow) TDIVISubTypeImp(number_, omid));
}

// The cached hash is invalidated before the change so the next GetHashValue recomputes it.
void TDIVISubTypeImp::SetSubType(int16_t number) {
  InvalidateHash();
  number_ = number;
}

void TDIVISubTypeImp::SetSubOMId(TDOMIdImpPtr const &omid) {
  InvalidateHash();
  omid_ = omid;
}

// The temporary is only a probe: imp_ ends up holding the dictionary's shared entry, and the
// temporary dies at the end of the constructor.
TDRIVISubType::TDRIVISubType(int16_t number, TDROMId const &subOMId) {
  TDIVISubTypeImp made(number, subOMId.OMIdGetImpForInternalUseOnly());
  imp_ = made.CheckIn();
}

int16_t TDRIVISubType::GetSubType() const {
  if (!imp_) {
    NoInternals(__LINE__);
    return 0;
  }
  return imp_->GetSubType();
}

TDROMId TDRIVISubType::GetSubOMId() const {
  if (!imp_) {
    NoInternals(__LINE__);
    return TDROMId();
  }
  return TDROMId(imp_->GetSubOMId());
}

// Private and never checked in; imp_ is null if allocation fails.
TDWIVISubType::TDWIVISubType(int16_t number, TDWOMId const &subOMId)
    : imp_(new (std::nothrow) TDIVISubTypeImp(number, subOMId.OMIdGetImpForInternalUseOnly())) {}

int16_t TDWIVISubType::GetSubType() const { return imp_ ? imp_->GetSubType() : 0; }

TDWOMId TDWIVISubType::GetSubOMId() const {
  if (!imp_) {
    NoInternals(__LINE__);
    return TDWOMId();
  }
  return TDWOMId(imp_->GetSubOMId());
}

// A null handle and a shared sub-type are told apart: mgGenericErr for the first, mgArgErr for the
// second.
MgErr TDWIVISubType::SetSubType(int16_t number) const {
  if (!imp_) return mgGenericErr;
  if (imp_->IsShared()) {
    RefusedShared(__LINE__);
    return mgArgErr;
  }
  imp_->SetSubType(number);
  return mgNoErr;
}

// A null pointer clears the nested OMId instead of failing.
MgErr TDWIVISubType::SetSubOMId(TDWOMId const *subOMId) const {
  if (!imp_) return mgGenericErr;
  if (imp_->IsShared()) {
    RefusedShared(__LINE__);
    return mgArgErr;
  }
  imp_->SetSubOMId(subOMId ? subOMId->OMIdGetImpForInternalUseOnly() : TDOMIdImpPtr());
  return mgNoErr;
}

// ---- the IVI OMId -----------------------------------------------------------------------------

namespace {
// Default class name, used wherever a null name is given.
unsigned char const kIVI[] = "IVI";
// Per-thread count of IVI OMIds currently being read by ConstructOMId; it lets a nested IVI OMId
// be refused.
thread_local int tReadingIVI = 0;
}  // namespace

// The vector copy shares the given entries' pointers. Unlike AppendSubType, no private copies are
// made and nested IVI OMIds are not refused here.
TDIVIOMIdImp::TDIVIOMIdImp(unsigned char const *className, std::vector<TDIVISubTypeImpPtr> const *subTypes)
    : TDIOBaseOMIdImp(kIVIOMIdKind, className ? className : kIVI) {
  if (subTypes) subTypes_ = *subTypes;
}

TDIVIOMIdImp::~TDIVIOMIdImp() = default;

// Each entry's hash is added, then the total is rotated left by the entry's 1-based position, so
// order matters. For two entries, the result is rotl(rotl(base+e1,1)+e2,2). A null entry still
// advances the position.
int32_t TDIVIOMIdImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDIOBaseOMIdImp::ComputeHashValue());
  uint32_t i = 1;
  for (auto const &entry : subTypes_) {
    if (entry) h = RotateLeft(h + static_cast<uint32_t>(entry->GetHashValue()), i);
    ++i;
  }
  return static_cast<int32_t>(h);
}

// The base's size, 2 for the count, then each entry's 2-byte number plus its nested OMId. The
// first error stops the sum.
MgErr TDIVIOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (MgErr err = TDIOBaseOMIdImp::GetFlatSizeForSaving(size, writer)) return err;
  *size += 2;
  for (auto const &entry : subTypes_)
    if (MgErr err = entry->GetFlatSizeForSaving(size, writer)) return err;
  return mgNoErr;
}

// Requires an IVI OMId that matches on the base part, with equal-length lists whose entries match
// position by position.
int32_t TDIVIOMIdImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (!other.IsIVIOMId() || !TDIOBaseOMIdImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDIVIOMIdImp const &>(other);
  if (subTypes_.size() != o.subTypes_.size()) return 0;
  for (size_t i = 0; i < subTypes_.size(); ++i)
    if (!subTypes_[i]->IsSameAs(*o.subTypes_[i])) return 0;
  return 1;
}

// The constructor turns a null name into "IVI", so the null name is restored afterwards. Each
// entry goes through AppendSubType, making private copies. Any failure returns null, and the
// partial copy is released when `copy` goes out of scope.
TDOMIdImpPtr TDIVIOMIdImp::CloneOrCheckOut() const {
  auto *made = new (std::nothrow) TDIVIOMIdImp(GetOMIdClassName() ? GetOMIdClassName() : kIVI);
  TDOMIdImpPtr copy(made);
  if (!made) return copy;
  // Clearing the name never fails.
  if (!GetOMIdClassName()) static_cast<void>(made->SetOMIdClassName(nullptr));
  for (auto const &entry : subTypes_)
    if (made->AppendSubType(entry.get()) != mgNoErr) return TDOMIdImpPtr();
  MemberCloneOrCheckOut(*made);
  return copy;
}

// Entries are pushed directly instead of through Admit, which would replace the shared sub-types
// with private copies. A failed entry check-in makes the whole check-in return null.
TDOMIdImpPtr TDIVIOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto const &ivi = static_cast<TDIVIOMIdImp const &>(self);
    auto *made = new (std::nothrow) TDIVIOMIdImp(ivi.GetOMIdClassName() ? ivi.GetOMIdClassName() : kIVI);
    TDOMIdImpPtr copy(made);
    if (!made) return copy;
    // Clearing the name never fails.
    if (!ivi.GetOMIdClassName()) static_cast<void>(made->SetOMIdClassName(nullptr));
    // A shared IVI OMId holds shared sub-types, as every nested OMId is shared.
    for (auto const &entry : ivi.subTypes_) {
      TDIVISubTypeImpPtr shared = entry->CheckIn();
      if (!shared) return TDOMIdImpPtr();
      made->subTypes_.push_back(shared);
    }
    ivi.MemberCheckIn(*made);
    return copy;
  });
}

// Writes the base's referenced records, then each entry's, ahead of all the parts.
MgErr TDIVIOMIdImp::FlattenOMIdForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDIOBaseOMIdImp::FlattenOMIdForSaving(writer)) return err;
  for (auto const &entry : subTypes_)
    if (MgErr err = entry->FlattenForSaving(writer)) return err;
  return mgNoErr;
}

// The count is written as int16, then each entry's number and nested OMId parts, in the order
// ConstructOMId reads them.
MgErr TDIVIOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDIOBaseOMIdImp::FlattenOMIdPartsForSaving(writer)) return err;
  writer->WriteI16(static_cast<int16_t>(subTypes_.size()));
  for (auto const &entry : subTypes_)
    if (MgErr err = entry->FlattenPartsForSaving(writer)) return err;
  return mgNoErr;
}

// The check comes before the Depth guard, so a refused call leaves the counter unchanged. The
// guard then decrements on every return path.
MgErr TDIVIOMIdImp::ConstructOMId(TDDataReader *reader) {
  // Real files never nest IVI OMIds: one inside another's sub-type is
  // refused, so a crafted stream cannot nest them without bound.
  if (tReadingIVI > 0) return mFullErr;
  struct Depth {
    Depth() { ++tReadingIVI; }
    ~Depth() { --tReadingIVI; }
  } depth;
  // The list is cleared only after the base part reads, so the old entries are replaced rather
  // than appended to.
  if (MgErr err = TDIOBaseOMIdImp::ConstructOMId(reader)) return err;
  subTypes_.clear();
  // A negative or zero count leaves the list empty.
  int16_t count = reader->ReadI16();
  if (reader->GetError() != 0) return mgGenericErr;
  for (int16_t i = 0; i < count; ++i) {
    int16_t number = reader->ReadI16();
    if (reader->GetError() != 0) return mFullErr;
    // ConstructEltOMId reads the kind word first. A nested IVI OMId fails here because of the
    // depth counter.
    TDOMIdImpPtr nested = ConstructEltOMId(reader);
    if (!nested) return mFullErr;
    // A stack probe: AppendSubType stores a private copy and runs the same nesting refusal.
    TDIVISubTypeImp entry(number, nested);
    if (MgErr err = AppendSubType(&entry)) return err;
  }
  return mgNoErr;
}

// Only the sub-type lists take part. A shorter list sorts first; otherwise the first unequal entry
// decides.
int32_t TDIVIOMIdImp::CompareForSorting(TDOMIdImp const *other) const {
  if (!other || !other->IsIVIOMId()) return 0;
  auto const &o = static_cast<TDIVIOMIdImp const &>(*other);
  if (subTypes_.size() != o.subTypes_.size())
    return static_cast<int32_t>(subTypes_.size()) - static_cast<int32_t>(o.subTypes_.size());
  for (size_t i = 0; i < subTypes_.size(); ++i)
    if (int32_t r = subTypes_[i]->CompareForSorting(o.subTypes_[i].get())) return r;
  return 0;
}

// Each element prints between brace lines, its fields two tabs in, followed by the base part at
// the outer prefix.
void TDIVIOMIdImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  std::string p2 = BoundedPrefix(AsPrefix(p + "\t"));
  DebugLine(p + "number of elements = " + std::to_string(subTypes_.size()), MessageId("number of elements = "));
  for (size_t i = 0; i < subTypes_.size(); ++i) {
    DebugLine(p + "\telement " + std::to_string(i) + " = {", MessageId("\telement "));
    subTypes_[i]->PrintDebugStr(AsPrefix(p2));
    DebugLine(p + "\t\t}", MessageId("\t\t}"));
  }
  TDIOBaseOMIdImp::PrintDebugStr(AsPrefix(p));
}

// Class names are compared without case. If mode has bit 4 without bit 1, names alone decide.
// Otherwise the tag descriptors are compared. When only one side has a tag, that tag decides: a
// user-defined tag gives kThisNull, any other gives kSame.
int32_t TDIVIOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t mode) const {
  using namespace OMIdCmpResult;
  if (!other || !other->IsIOBaseOMId()) return kDifferentClass;
  auto const &o = static_cast<TDIOBaseOMIdImp const &>(*other);
  if (CompareClassNamesNoCase(o) != 0) return kDifferentClass;
  if ((mode & 4) && !(mode & 1)) return kSame;
  TDImpPtr a = GetTagTD(), b = o.GetTagTD();
  if (a && b) return a->CmpTDCommon(b.get(), 8);
  if (a || b) return (a ? a : b)->IsUserDefinedTag() ? kThisNull : kSame;
  return kSame;
}

// Refuses a sub-type whose OMId is itself IVI, keeping nesting to one level. On success, *copy
// holds a private clone.
MgErr TDIVIOMIdImp::Admit(TDIVISubTypeImp const *subType, TDIVISubTypeImpPtr *copy) const {
  if (!subType) return mgArgErr;
  if (subType->GetSubOMId() && subType->GetSubOMId()->IsIVIOMId()) return mFullErr;
  *copy = subType->CloneOrCheckOut();
  return *copy ? mgNoErr : mFullErr;
}

// The hash is invalidated even when the sub-type is refused.
MgErr TDIVIOMIdImp::AppendSubType(TDIVISubTypeImp const *subType) {
  InvalidateHash();
  TDIVISubTypeImpPtr copy;
  if (MgErr err = Admit(subType, &copy)) return err;
  try {
    subTypes_.push_back(copy);
  } catch (std::bad_alloc const &) {
    return mgGenericErr;
  }
  return mgNoErr;
}

// An index equal to the size appends. With three entries, indices 0 to 3 are accepted and 4 gives
// mgArgErr.
MgErr TDIVIOMIdImp::InsertSubTypeAt(TDIVISubTypeImp const *subType, uint32_t index) {
  InvalidateHash();
  if (!subType || index > subTypes_.size()) return mgArgErr;
  TDIVISubTypeImpPtr copy;
  if (MgErr err = Admit(subType, &copy)) return err;
  try {
    subTypes_.insert(subTypes_.begin() + index, copy);
  } catch (std::bad_alloc const &) {
    return mgGenericErr;
  }
  return mgNoErr;
}

// Only existing positions can be replaced; the old entry's pointer is released by the assignment.
MgErr TDIVIOMIdImp::ReplaceSubTypeAt(TDIVISubTypeImp const *subType, uint32_t index) {
  InvalidateHash();
  if (!subType || index >= subTypes_.size()) return mgArgErr;
  TDIVISubTypeImpPtr copy;
  if (MgErr err = Admit(subType, &copy)) return err;
  subTypes_[index] = copy;
  return mgNoErr;
}

// The later entries shift down by one.
MgErr TDIVIOMIdImp::RemoveSubType(uint32_t index) {
  InvalidateHash();
  if (index >= subTypes_.size()) return mgArgErr;
  subTypes_.erase(subTypes_.begin() + index);
  return mgNoErr;
}

MgErr TDIVIOMIdImp::RemoveAllSubTypes() {
  InvalidateHash();
  subTypes_.clear();
  return mgNoErr;
}

// Returns a clone so that changes by the caller never reach the stored entry; a null stored entry
// also yields null.
TDIVISubTypeImpPtr TDIVIOMIdImp::GetSubTypeAt(uint32_t index) const {
  if (index >= subTypes_.size() || !subTypes_[index]) return TDIVISubTypeImpPtr();
  return subTypes_[index]->CloneOrCheckOut();
}

// ---- handles ---------------------------------------------------------------------------------

namespace {
// Unchecked cast: the IVI handle constructors keep only imps for which IsIVIOMId holds.
TDIVIOMIdImp *IVI(TDOMIdImpPtr const &imp) { return static_cast<TDIVIOMIdImp *>(imp.get()); }
}  // namespace

// A name longer than kMaxOMIdClassName leaves the handle null; a name of exactly that length is
// accepted.
TDRIVIOMId::TDRIVIOMId(unsigned char const *className) {
  if (className && std::strlen(reinterpret_cast<char const *>(className)) > kMaxOMIdClassName) return;
  TDIVIOMIdImp made(className);
  imp_ = made.CheckIn();
}

TDWIVIOMId::TDWIVIOMId(unsigned char const *className) {
  if (className && std::strlen(reinterpret_cast<char const *>(className)) > kMaxOMIdClassName) return;
  imp_ = TDOMIdImpPtr(new (std::nothrow) TDIVIOMIdImp(className));
}

// CheckOut and Clone give a private deep copy; CheckIn gives the shared dictionary entry.
TDWIVIOMId TDRIVIOMId::CheckOut() const { return TDWIVIOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }
TDRIVIOMId TDWIVIOMId::CheckIn() const { return TDRIVIOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWIVIOMId TDWIVIOMId::Clone() const { return TDWIVIOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

uint32_t TDRIVIOMId::GetNumSubTypes() const { return imp_ ? IVI(imp_)->GetNumSubTypes() : 0; }
uint32_t TDWIVIOMId::GetNumSubTypes() const { return imp_ ? IVI(imp_)->GetNumSubTypes() : 0; }

TDRIVISubType TDRIVIOMId::GetSubType(int32_t index) const {
  // A negative index never reaches GetSubTypeAt and gives the default sub-type.
  TDIVISubTypeImpPtr entry = imp_ && index >= 0 ? IVI(imp_)->GetSubTypeAt(static_cast<uint32_t>(index)) : TDIVISubTypeImpPtr();
  if (!entry) return TDRIVISubType(0, TDRBasicOMId(static_cast<uint16_t>(0)));
  return TDRIVISubType(entry);
}

TDWIVISubType TDWIVIOMId::GetSubType(uint32_t index) const {
  TDIVISubTypeImpPtr entry = imp_ ? IVI(imp_)->GetSubTypeAt(index) : TDIVISubTypeImpPtr();
  if (!entry) return TDWIVISubType(0, TDWBasicOMId(static_cast<uint16_t>(0)));
  return TDWIVISubType(entry);
}

// The shared check runs before the change. The imp stores its own copy, so later edits to
// `subType` do not reach the list. A null sub-type handle gives mgArgErr from the imp.
MgErr TDWIVIOMId::AppendSubType(TDWIVISubType const &subType) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("AppendSubType")) return err;
  return IVI(imp_)->AppendSubType(subType.GetImpRaw());
}

MgErr TDWIVIOMId::InsertSubTypeAt(TDWIVISubType const &subType, uint32_t index) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("InsertSubTypeAt")) return err;
  return IVI(imp_)->InsertSubTypeAt(subType.GetImpRaw(), index);
}

MgErr TDWIVIOMId::ReplaceSubTypeAt(TDWIVISubType const &subType, uint32_t index) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("ReplaceSubTypeAt")) return err;
  return IVI(imp_)->ReplaceSubTypeAt(subType.GetImpRaw(), index);
}

MgErr TDWIVIOMId::RemoveSubType(uint32_t index) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("RemoveSubType")) return err;
  return IVI(imp_)->RemoveSubType(index);
}

MgErr TDWIVIOMId::RemoveAllSubTypes() const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("RemoveAllSubTypes")) return err;
  return IVI(imp_)->RemoveAllSubTypes();
}

namespace {
class TDIVIOMIdFactory : public TDOMIdFactory {
 public:
  // Kind and context are unused. The null name becomes "IVI" until ConstructOMId reads the stored
  // one.
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDIVIOMIdImp(nullptr));
  }
};
TDIVIOMIdFactory gIVIOMIdFactory;
}  // namespace

// Called from RegisterOMIdFactories under its call_once.
void vantrix_internal::RegisterIVIOMIdFactory() { RegisterOMIdFactory(kIVIOMIdKind, &gIVIOMIdFactory); }
