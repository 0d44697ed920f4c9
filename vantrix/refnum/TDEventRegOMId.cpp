// Event-registration entries with their dictionary, and the
// event-registration OMId.
#include "vantrix/refnum/TDEventRegOMId.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumKinds.h"
#include "vantrix/refnum/internal/RefnumRecords.h"

using vantrix_internal::AsPrefix;
using vantrix_internal::BoundedPrefix;
using vantrix_internal::DebugLine;
using vantrix_internal::MessageId;

namespace {

// Sends the text to the debug stream at level 2, tagged with a message id made from the same text
// and with this file and the caller's line, so each call site can be told apart.
void Report(char const *text, int line) { DebugReportAt(__FILE__, line, "", kDebugLevel2, MessageId(text), text); }

constexpr char kNoInternals[] = "This type descriptor has no internals!";
constexpr char kShared[] = "Refused to change a shared event-registration entry";

// Formats eight zero-padded hex digits, for example 255 gives "0x000000ff"; the 16-byte buffer
// holds those 10 characters plus the terminator.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Raw, suitably aligned storage for the one entry dictionary; it is handed to MGPlacementMake
// together with the pointer to set, rather than being a static object.
alignas(EventRegOMIdInfoDictionary) unsigned char gDictionaryStorage[sizeof(EventRegOMIdInfoDictionary)];
EventRegOMIdInfoDictionary *gDictionary = nullptr;
std::mutex gDictionaryMake;

}  // namespace

// The mutex makes first creation happen once even when several threads ask at the same time; every
// later call still takes the lock before returning the same dictionary.
EventRegOMIdInfoDictionary &TheEventRegOMIdInfoDictionary() {
  std::lock_guard<std::mutex> guard(gDictionaryMake);
  if (!gDictionary) MGPlacementMake(gDictionaryStorage, &gDictionary);
  return *gDictionary;
}

// ---- entries ------------------------------------------------------------------------------------

TDEventRegOMIdInfoImp::~TDEventRegOMIdInfoImp() = default;

// The flags are sign-extended before the rotate: flags 2 and code 0x10 give 0x200 + 0x10 = 0x210,
// while flags -1 becomes 0xFFFFFFFF, which the rotate leaves unchanged, so code 1 wraps the sum to
// 0. The descriptor's hash is added only when there is one.
int32_t TDEventRegOMIdInfoImp::ComputeHashValue() const {
  uint32_t h = RotateLeft(static_cast<uint32_t>(static_cast<int32_t>(flags_)), 8);
  h += code_;
  if (subTD_) h += static_cast<uint32_t>(subTD_->GetHashValue());
  return static_cast<int32_t>(h);
}

// Adds to the caller's running total rather than resetting it; the 6 bytes are the 2-byte flags
// and 4-byte code that FlattenInfoPartsForSaving writes. The descriptor's share is added only when
// there is a descriptor.
MgErr TDEventRegOMIdInfoImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (!size) return mgArgErr;
  *size += 6;
  if (!subTD_) return mgNoErr;
  return vantrix_internal::AddReferencedRecordSize(subTD_, writer, size);
}

// This pass saves the referenced descriptor record, which puts it in the writer's save table so
// that the later parts pass can find its index.
MgErr TDEventRegOMIdInfoImp::FlattenInfoForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  return vantrix_internal::SaveReferencedRecord(subTD_, writer);
}

// The write order, flags then code then index, is the order ConstructInfo reads back. The lookup
// only succeeds when FlattenInfoForSaving ran first for this writer.
MgErr TDEventRegOMIdInfoImp::FlattenInfoPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  int32_t at = subTD_ ? writer->FindInSaveTable(subTD_.get()) : -1;
  // Without the index the entry could not be read back.
  if (at < 0) return mgGenericErr;
  writer->WriteI16(flags_);
  writer->WriteU32(code_);
  writer->WriteVariableSizeField(at);
  return mgNoErr;
}

// The hash is invalidated before the argument check, so even a rejected call drops the cached
// value. The old descriptor is released before reading, so a failed read leaves the entry without
// one rather than with stale data.
MgErr TDEventRegOMIdInfoImp::ConstructInfo(TDDataReader *reader) {
  InvalidateHash();
  if (!reader) return mgArgErr;
  flags_ = reader->ReadI16();
  code_ = reader->ReadU32();
  subTD_ = TDImpPtr();
  return vantrix_internal::ReadReferencedRecord(reader, &subTD_);
}

// Flags are compared by subtraction, which cannot overflow for 16-bit values. Codes are compared
// rather than subtracted, since a 32-bit unsigned difference would not fit. An entry lacking a
// descriptor sorts first: missing here but present there gives 0 - 1 = -1, and both missing gives
// 0.
int32_t TDEventRegOMIdInfoImp::CompareForSorting(TDEventRegOMIdInfoImp const *other) const {
  if (!other) return 1;
  if (flags_ != other->flags_) return static_cast<int32_t>(flags_) - static_cast<int32_t>(other->flags_);
  if (code_ != other->code_) return other->code_ < code_ ? 1 : -1;
  if (!subTD_ || !other->subTD_) return (subTD_ ? 1 : 0) - (other->subTD_ ? 1 : 0);
  return subTD_->CompareForSorting(other->subTD_.get());
}

// The descriptor's traversal may hand back a replacement in fresh, which is stored through
// SetSubTD so the hash is invalidated. A result of -1 is passed up as continue.
TDTraverseValue TDEventRegOMIdInfoImp::TraverseTD(TDVisitFunction visit, void *data,
                                                  TDShouldRecurseFunction shouldRecurse) {
  if (!subTD_) return kTraverseContinue;
  TDImpPtr fresh;
  TDTraverseValue r = subTD_->TraverseTD(visit, data, shouldRecurse, &fresh);
  if (fresh) SetSubTD(fresh);
  return static_cast<int32_t>(r) == -1 ? kTraverseContinue : r;
}

// Flags go through uint16_t before formatting, so -1 prints as 0x0000ffff rather than 0xffffffff.
// The descriptor is printed with the caller's prefix, not the extended one.
void TDEventRegOMIdInfoImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = BoundedPrefix(prefix) + "\t";
  DebugLine(extended + "event code = " + Hex(code_), MessageId("event code = "));
  DebugLine(extended + "event flags = " + Hex(static_cast<uint16_t>(flags_)), MessageId("event flags = "));
  if (subTD_) subTD_->PrintDebugStr(prefix);
}

// The dictionary is searched for an entry equal to this one. The lambda builds the copy to store:
// it checks in the descriptor first, so the stored entry refers to a shared descriptor, and it
// marks the copy shared so that TDWEventRegOMIdInfo setters refuse to change it. A failed
// allocation yields a null pointer.
TDEventRegOMIdInfoImpPtr TDEventRegOMIdInfoImp::CheckIn() const {
  return TheEventRegOMIdInfoDictionary().CheckIn(*this, [](TDEventRegOMIdInfoImp const *self) {
    TDImpPtr sub = self->subTD_ ? self->subTD_->CheckIn() : TDImpPtr();
    auto *made = new (std::nothrow) TDEventRegOMIdInfoImp(self->flags_, self->code_, sub);
    if (made) made->shared_ = true;
    return TDEventRegOMIdInfoImpPtr(made);
  });
}

// The descriptor is copied first; if it exists but cannot be copied, the result is null. The new
// entry starts unshared, so setters accept it.
TDEventRegOMIdInfoImpPtr TDEventRegOMIdInfoImp::CloneOrCheckOut() const {
  TDImpPtr sub = subTD_ ? subTD_->CloneOrCheckOut() : TDImpPtr();
  if (subTD_ && !sub) return TDEventRegOMIdInfoImpPtr();
  return TDEventRegOMIdInfoImpPtr(new (std::nothrow) TDEventRegOMIdInfoImp(flags_, code_, sub));
}

// Two entries match when flags and code match and either neither has a descriptor, or both hold
// the same descriptor object, or the descriptors compare equal.
bool TDEventRegOMIdInfoImp::IsSameAs(TDEventRegOMIdInfoImp const &other) const {
  if (flags_ != other.flags_ || code_ != other.code_) return false;
  if (!subTD_ || !other.subTD_) return !subTD_ && !other.subTD_;
  return subTD_.get() == other.subTD_.get() || subTD_->IsSameAs(*other.subTD_);
}

// The flags parameter is a comparison mode passed to the descriptors; the entries' own event flags
// are not compared here, so entries differing only in flags compare as their descriptors do.
int32_t TDEventRegOMIdInfoImp::CmpInfo(TDEventRegOMIdInfoImp const &other, int32_t flags) const {
  if (code_ != other.code_ || !subTD_ || !other.subTD_) return 0x40;
  return subTD_->CmpTDCommon(other.subTD_.get(), flags);
}

// Each setter drops the cached hash first, so the next GetHashValue recomputes it from the new
// fields.
void TDEventRegOMIdInfoImp::SetEventCodeFlags(int16_t flags) {
  InvalidateHash();
  flags_ = flags;
}

void TDEventRegOMIdInfoImp::SetEventCode(uint32_t code) {
  InvalidateHash();
  code_ = code;
}

void TDEventRegOMIdInfoImp::SetSubTD(TDImpPtr const &subTD) {
  InvalidateHash();
  subTD_ = subTD;
}

// A temporary entry is built and checked in; the handle keeps the dictionary's entry, not the
// temporary.
TDREventRegOMIdInfo::TDREventRegOMIdInfo(int16_t flags, uint32_t code, TDR const &subTD) {
  TDEventRegOMIdInfoImp made(flags, code, subTD.GetImp());
  imp_ = made.CheckIn();
}

// A null handle is reported and gives 0, which a caller cannot tell apart from a real code of 0.
uint32_t TDREventRegOMIdInfo::GetEventCode() const {
  if (imp_) return imp_->GetEventCode();
  Report(kNoInternals, __LINE__);
  return 0;
}

int16_t TDREventRegOMIdInfo::GetEventCodeFlags() const {
  if (imp_) return imp_->GetEventCodeFlags();
  Report(kNoInternals, __LINE__);
  return 0;
}

TDR TDREventRegOMIdInfo::GetSubTD() const {
  if (imp_) return TDR(imp_->GetSubTD(), 1);
  Report(kNoInternals, __LINE__);
  return TDR();
}

// With std::nothrow a failed allocation leaves the handle null, so each getter then reports and
// each setter returns mgGenericErr.
TDWEventRegOMIdInfo::TDWEventRegOMIdInfo(int16_t flags, uint32_t code, TDW const &subTD)
    : imp_(new (std::nothrow) TDEventRegOMIdInfoImp(flags, code, subTD.GetImp())) {}

uint32_t TDWEventRegOMIdInfo::GetEventCode() const {
  if (imp_) return imp_->GetEventCode();
  Report(kNoInternals, __LINE__);
  return 0;
}

int16_t TDWEventRegOMIdInfo::GetEventCodeFlags() const {
  if (imp_) return imp_->GetEventCodeFlags();
  Report(kNoInternals, __LINE__);
  return 0;
}

TDW TDWEventRegOMIdInfo::GetSubTD() const {
  if (imp_) return TDW(imp_->GetSubTD(), 1);
  Report(kNoInternals, __LINE__);
  return TDW();
}

// Two checks guard every setter: a null handle gives mgGenericErr, and an entry marked shared by
// CheckIn gives mgArgErr, so dictionary entries are not changed in place.
#define VANTRIX_ENTRY_SETTER_GUARD      \
  if (!imp_) {                          \
    Report(kNoInternals, __LINE__);     \
    return mgGenericErr;                \
  }                                     \
  if (imp_->IsShared()) {               \
    Report(kShared, __LINE__);          \
    return mgArgErr;                    \
  }

MgErr TDWEventRegOMIdInfo::SetEventCode(uint32_t code) const {
  VANTRIX_ENTRY_SETTER_GUARD
  imp_->SetEventCode(code);
  return mgNoErr;
}

MgErr TDWEventRegOMIdInfo::SetEventCodeFlags(int16_t flags) const {
  VANTRIX_ENTRY_SETTER_GUARD
  imp_->SetEventCodeFlags(flags);
  return mgNoErr;
}

// A null pointer removes the descriptor; the OMId's list operations reject such an entry with
// mgArgErr.
MgErr TDWEventRegOMIdInfo::SetSubTD(TDW const *subTD) const {
  VANTRIX_ENTRY_SETTER_GUARD
  imp_->SetSubTD(subTD ? subTD->GetImp() : TDImpPtr());
  return mgNoErr;
}

#undef VANTRIX_ENTRY_SETTER_GUARD

// ---- the OMId ------------------------------------------------------------------------------------

TDEventRegOMIdImp::TDEventRegOMIdImp(TDEventRegOMIdInfoImpPtr const &entry) : TDOMIdImp(kEventRegOMIdKind) {
  // The same rule as Stored applies: only entries with a descriptor are kept.
  if (entry && entry->GetSubTD()) entries_.push_back(entry);
}

TDEventRegOMIdImp::~TDEventRegOMIdImp() = default;

// Each entry is added and then rotated by a growing count, so order matters: with base b and
// entries e0, e1 the result is rotl(rotl(b + e0, 1) + e1, 2), and swapping two different entries
// changes it.
int32_t TDEventRegOMIdImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDOMIdImp::ComputeHashValue());
  uint32_t i = 1;
  for (auto const &entry : entries_) {
    h = RotateLeft(h + static_cast<uint32_t>(entry->GetHashValue()), i % 32);
    ++i;
  }
  return static_cast<int32_t>(h);
}

// The 4 bytes are the entry count written by FlattenOMIdPartsForSaving. On the first error the
// total is left partly accumulated.
MgErr TDEventRegOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (MgErr err = TDOMIdImp::GetFlatSizeForSaving(size, writer)) return err;
  *size += 4;
  for (auto const &entry : entries_)
    if (MgErr err = entry->GetFlatSizeForSaving(size, writer)) return err;
  return mgNoErr;
}

// Entries are compared position by position, so the same entries in a different order do not
// match.
int32_t TDEventRegOMIdImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (!other.IsEventRegOMId() || !TDOMIdImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDEventRegOMIdImp const &>(other);
  if (entries_.size() != o.entries_.size()) return 0;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i]->IsSameAs(*o.entries_[i])) return 0;
  return 1;
}

// Any entry that cannot be copied, or a bad_alloc from the vector, makes the whole result null
// rather than a partial list.
TDOMIdImpPtr TDEventRegOMIdImp::CloneOrCheckOut() const {
  try {
    std::vector<TDEventRegOMIdInfoImpPtr> copies;
    copies.reserve(entries_.size());
    for (auto const &entry : entries_) {
      TDEventRegOMIdInfoImpPtr copy = entry->CloneOrCheckOut();
      if (!copy) return TDOMIdImpPtr();
      copies.push_back(copy);
    }
    auto *made = new (std::nothrow) TDEventRegOMIdImp(std::move(copies));
    TDOMIdImpPtr result(made);
    if (made) CopyFlagsForCheckOut(*made);
    return result;
  } catch (std::bad_alloc const &) {
    return TDOMIdImpPtr();
  }
}

// CheckInThrough receives the builder of the stored version. That version holds each entry checked
// in through the entry dictionary, and any failure makes the result null.
TDOMIdImpPtr TDEventRegOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto const &e = static_cast<TDEventRegOMIdImp const &>(self);
    try {
      std::vector<TDEventRegOMIdInfoImpPtr> shared;
      shared.reserve(e.entries_.size());
      for (auto const &entry : e.entries_) {
        TDEventRegOMIdInfoImpPtr one = entry->CheckIn();
        if (!one) return TDOMIdImpPtr();
        shared.push_back(one);
      }
      auto *made = new (std::nothrow) TDEventRegOMIdImp(std::move(shared));
      TDOMIdImpPtr result(made);
      if (made) e.CopyFlagsForCheckIn(*made);
      return result;
    } catch (std::bad_alloc const &) {
      return TDOMIdImpPtr();
    }
  });
}

// This first pass saves every descriptor record; FlattenOMIdPartsForSaving depends on it having
// run to find their indices.
MgErr TDEventRegOMIdImp::FlattenOMIdForSaving(TDDataWriter *writer) const {
  for (auto const &entry : entries_)
    if (MgErr err = entry->FlattenInfoForSaving(writer)) return err;
  return mgNoErr;
}

// All entries are checked before anything is written, so a missing descriptor or index fails the
// call with nothing of this OMId written.
MgErr TDEventRegOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  // Every entry's index must be there before anything is written.
  for (auto const &entry : entries_)
    if (!entry->GetSubTD() || writer->FindInSaveTable(entry->GetSubTD().get()) < 0) return mgGenericErr;
  if (MgErr err = TDOMIdImp::FlattenOMIdPartsForSaving(writer)) return err;
  writer->WriteU32(static_cast<uint32_t>(entries_.size()));
  for (auto const &entry : entries_)
    if (MgErr err = entry->FlattenInfoPartsForSaving(writer)) return err;
  return mgNoErr;
}

// The count is checked against the reader's error state before the loop uses it. Each entry goes
// through AppendEltInfo, so entries without a descriptor fail the read with mgArgErr and entries
// with writable descriptors are stored as copies. On error the list keeps the entries read so far.
MgErr TDEventRegOMIdImp::ConstructOMId(TDDataReader *reader) {
  InvalidateHash();
  if (!reader) return mgArgErr;
  entries_.clear();
  uint32_t count = reader->ReadU32();
  if (reader->GetError() != 0) return mgGenericErr;
  for (uint32_t i = 0; i < count; ++i) {
    TDEventRegOMIdInfoImpPtr entry(new (std::nothrow) TDEventRegOMIdInfoImp(0, 0, TDImpPtr()));
    if (!entry) return mFullErr;
    if (MgErr err = entry->ConstructInfo(reader)) return err;
    if (MgErr err = AppendEltInfo(entry.get())) return err;
  }
  return mgNoErr;
}

// A null or other kind of OMId counts as equal. A shorter list sorts first, so 2 entries against 3
// gives -1; otherwise the first differing entry decides.
int32_t TDEventRegOMIdImp::CompareForSorting(TDOMIdImp const *other) const {
  if (!other || !other->IsEventRegOMId()) return 0;
  auto const &o = static_cast<TDEventRegOMIdImp const &>(*other);
  if (entries_.size() != o.entries_.size())
    return static_cast<int32_t>(entries_.size()) - static_cast<int32_t>(o.entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i)
    if (int32_t r = entries_[i]->CompareForSorting(o.entries_[i].get())) return r;
  return 0;
}

// The first entry result other than continue ends the walk and is passed up.
TDTraverseValue TDEventRegOMIdImp::TraverseTD(TDVisitFunction visit, void *data,
                                              TDShouldRecurseFunction shouldRecurse) const {
  for (auto const &entry : entries_) {
    TDTraverseValue r = entry->TraverseTD(visit, data, shouldRecurse);
    if (r != kTraverseContinue) return static_cast<int32_t>(r) == -1 ? kTraverseContinue : r;
  }
  return kTraverseContinue;
}

// Each element is bracketed on its own lines, and its fields are printed two tabs deeper than the
// count line; the base class's details come last.
void TDEventRegOMIdImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  std::string p2 = BoundedPrefix(AsPrefix(p + "\t"));
  DebugLine(p + "number of elements = " + std::to_string(entries_.size()), MessageId("number of elements = "));
  for (size_t i = 0; i < entries_.size(); ++i) {
    DebugLine(p + "\telement " + std::to_string(i) + " = {", MessageId("\telement "));
    entries_[i]->PrintDebugStr(AsPrefix(p2));
    DebugLine(p + "\t\t}", MessageId("\t\t}"));
  }
  TDOMIdImp::PrintDebugStr(AsPrefix(p));
}

// Kind, length and every entry under the fixed mode must match, or 0x40 is returned. Only when
// kAskConvertible is set does a second pass with the caller's mode return the first nonzero entry
// result.
int32_t TDEventRegOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t mode) const {
  if (!other || !other->IsEventRegOMId()) return 0x40;
  auto const &o = static_cast<TDEventRegOMIdImp const &>(*other);
  if (entries_.size() != o.entries_.size()) return 0x40;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->CmpInfo(*o.entries_[i], static_cast<int32_t>(0x80000008u)) != 0) return 0x40;
  if (mode & OMIdCmpMode::kAskConvertible) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (int32_t r = entries_[i]->CmpInfo(*o.entries_[i], mode)) return r;
  }
  return 0;
}

// An entry with a read-only descriptor is returned as the same object the list holds. Otherwise a
// private copy is returned, so changing it leaves the list untouched.
TDEventRegOMIdInfoImpPtr TDEventRegOMIdImp::GetEltInfo(uint32_t index) const {
  if (index >= entries_.size()) return TDEventRegOMIdInfoImpPtr();
  TDEventRegOMIdInfoImpPtr const &entry = entries_[index];
  if (!entry->GetSubTD()) return TDEventRegOMIdInfoImpPtr();
  if (entry->GetSubTD()->IsReadOnlyTD()) return entry;
  return entry->CloneOrCheckOut();
}

// The hash is invalidated before validation, so even a rejected call drops it. With a read-only
// descriptor the list holds the caller's own entry object; otherwise it holds a copy, and a failed
// copy gives mFullErr.
MgErr TDEventRegOMIdImp::Stored(TDEventRegOMIdInfoImp *entry, TDEventRegOMIdInfoImpPtr *out) {
  InvalidateHash();
  if (!entry || !entry->GetSubTD()) return mgArgErr;
  if (entry->GetSubTD()->IsReadOnlyTD()) {
    *out = TDEventRegOMIdInfoImpPtr(entry);
    return mgNoErr;
  }
  *out = entry->CloneOrCheckOut();
  return *out ? mgNoErr : mFullErr;
}

// No separate hash invalidation is needed here, because Stored does it first.
MgErr TDEventRegOMIdImp::AppendEltInfo(TDEventRegOMIdInfoImp *entry) {
  TDEventRegOMIdInfoImpPtr held;
  if (MgErr err = Stored(entry, &held)) return err;
  try {
    entries_.push_back(held);
  } catch (std::bad_alloc const &) {
    return mgGenericErr;
  }
  return mgNoErr;
}

// An index equal to the size appends: with 3 entries, index 3 is accepted and index 4 gives
// mgArgErr.
MgErr TDEventRegOMIdImp::InsertEltInfoAt(TDEventRegOMIdInfoImp *entry, uint32_t index) {
  InvalidateHash();
  if (!entry || !entry->GetSubTD() || index > entries_.size()) return mgArgErr;
  TDEventRegOMIdInfoImpPtr held;
  if (MgErr err = Stored(entry, &held)) return err;
  try {
    entries_.insert(entries_.begin() + index, held);
  } catch (std::bad_alloc const &) {
    return mgGenericErr;
  }
  return mgNoErr;
}

// Unlike insertion, the index must name an existing entry.
MgErr TDEventRegOMIdImp::ReplaceEltInfoAt(TDEventRegOMIdInfoImp *entry, uint32_t index) {
  InvalidateHash();
  if (!entry || !entry->GetSubTD() || index >= entries_.size()) return mgArgErr;
  TDEventRegOMIdInfoImpPtr held;
  if (MgErr err = Stored(entry, &held)) return err;
  entries_[index] = held;
  return mgNoErr;
}

// Erasing shifts each later entry down by one index.
MgErr TDEventRegOMIdImp::RemoveEltInfo(uint32_t index) {
  InvalidateHash();
  if (index >= entries_.size()) return mgArgErr;
  entries_.erase(entries_.begin() + index);
  return mgNoErr;
}

MgErr TDEventRegOMIdImp::RemoveAllEltInfos() {
  InvalidateHash();
  entries_.clear();
  return mgNoErr;
}

// A negative count becomes a huge unsigned value, for example -1 gives 0xFFFFFFFF, and fails the
// limit with mFullErr. Capacity is only ever grown, and the hash is untouched because the entries
// do not change.
MgErr TDEventRegOMIdImp::ReserveElementCount(int32_t count) {
  auto wanted = static_cast<uint32_t>(count);
  if (wanted > 0x3FFFFFFFu) return mFullErr;
  try {
    if (entries_.capacity() < wanted) entries_.reserve(wanted);
  } catch (...) {
    return mFullErr;
  }
  return mgNoErr;
}

// ---- handles ----------------------------------------------------------------------------------------

namespace {
// The cast is unchecked; the handle constructors store only implementations whose IsEventRegOMId
// is true.
TDEventRegOMIdImp *ER(TDOMIdImpPtr const &imp) { return static_cast<TDEventRegOMIdImp *>(imp.get()); }
}  // namespace

// An entry without a descriptor gives an empty checked-in list.
TDREventRegOMId::TDREventRegOMId(TDREventRegOMIdInfo const &entry) {
  TDEventRegOMIdImp made(entry.GetImp());
  imp_ = made.CheckIn();
}

// A failed allocation leaves a null handle, and each list operation on it returns mgArgErr.
TDWEventRegOMId::TDWEventRegOMId() : TDWOMId(TDOMIdImpPtr(new (std::nothrow) TDEventRegOMIdImp)) {}

TDWEventRegOMId::TDWEventRegOMId(TDWEventRegOMIdInfo const &entry)
    : TDWOMId(TDOMIdImpPtr(new (std::nothrow) TDEventRegOMIdImp(entry.GetImp()))) {}

// CheckOut and Clone both give a writable private copy; a null handle gives a null one.
TDWEventRegOMId TDREventRegOMId::CheckOut() const {
  return TDWEventRegOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr());
}
TDREventRegOMId TDWEventRegOMId::CheckIn() const { return TDREventRegOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWEventRegOMId TDWEventRegOMId::Clone() const {
  return TDWEventRegOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr());
}

uint32_t TDREventRegOMId::GetNumElts() const { return imp_ ? ER(imp_)->GetNumElts() : 0; }
uint32_t TDWEventRegOMId::GetNumElts() const { return imp_ ? ER(imp_)->GetNumElts() : 0; }

// For a negative index, an out-of-range index or a missing descriptor, a fresh empty entry is
// built and checked in through the dictionary.
TDREventRegOMIdInfo TDREventRegOMId::GetEltInfo(int32_t index) const {
  TDEventRegOMIdInfoImpPtr entry =
      imp_ && index >= 0 ? ER(imp_)->GetEltInfo(static_cast<uint32_t>(index)) : TDEventRegOMIdInfoImpPtr();
  if (!entry) return TDREventRegOMIdInfo(0, 0, TDR());
  return TDREventRegOMIdInfo(entry);
}

// Here the empty fallback is a new private entry, which the setters accept.
TDWEventRegOMIdInfo TDWEventRegOMId::GetEltInfo(uint32_t index) const {
  TDEventRegOMIdInfoImpPtr entry = imp_ ? ER(imp_)->GetEltInfo(index) : TDEventRegOMIdInfoImpPtr();
  if (!entry) return TDWEventRegOMIdInfo(0, 0, TDW());
  return TDWEventRegOMIdInfo(entry);
}

// A null handle and a refused shared OMId both give mgArgErr; the name goes into RefuseShared's
// report.
#define VANTRIX_EVENTREG_LIST_GUARD(name)                        \
  if (!imp_) return mgArgErr;                                    \
  if (RefuseShared(name) != mgNoErr) return mgArgErr;

// The raw entry is passed on. Stored either copies it or, when its descriptor is read-only, holds
// that same entry object.
MgErr TDWEventRegOMId::AppendEltInfo(TDWEventRegOMIdInfo const &entry) const {
  VANTRIX_EVENTREG_LIST_GUARD("AppendEltInfo")
  return ER(imp_)->AppendEltInfo(entry.GetImpRaw());
}

MgErr TDWEventRegOMId::InsertEltInfoAt(TDWEventRegOMIdInfo const &entry, uint32_t index) const {
  VANTRIX_EVENTREG_LIST_GUARD("InsertEltInfoAt")
  return ER(imp_)->InsertEltInfoAt(entry.GetImpRaw(), index);
}

MgErr TDWEventRegOMId::ReplaceEltInfoAt(TDWEventRegOMIdInfo const &entry, uint32_t index) const {
  VANTRIX_EVENTREG_LIST_GUARD("ReplaceEltInfoAt")
  return ER(imp_)->ReplaceEltInfoAt(entry.GetImpRaw(), index);
}

MgErr TDWEventRegOMId::RemoveEltInfo(uint32_t index) const {
  VANTRIX_EVENTREG_LIST_GUARD("RemoveEltInfo")
  return ER(imp_)->RemoveEltInfo(index);
}

MgErr TDWEventRegOMId::RemoveAllEltInfos() const {
  VANTRIX_EVENTREG_LIST_GUARD("RemoveAllEltInfos")
  return ER(imp_)->RemoveAllEltInfos();
}

MgErr TDWEventRegOMId::ReserveElementCount(int32_t count) const {
  VANTRIX_EVENTREG_LIST_GUARD("ReserveElementCount")
  return ER(imp_)->ReserveElementCount(count);
}

#undef VANTRIX_EVENTREG_LIST_GUARD

namespace {
// The arguments are ignored; the empty list it returns is filled later by ConstructOMId.
class TDEventRegOMIdFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDEventRegOMIdImp);
  }
};
TDEventRegOMIdFactory gEventRegOMIdFactory;
}  // namespace

// After this call the registry maps kEventRegOMIdKind to the static factory above.
void vantrix_internal::RegisterEventRegOMIdFactory() { RegisterOMIdFactory(kEventRegOMIdKind, &gEventRegOMIdFactory); }
