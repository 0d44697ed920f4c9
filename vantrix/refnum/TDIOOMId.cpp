// I/O object ids: the class-name and tag base, and the I/O OMId.
#include "vantrix/refnum/TDIOOMId.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "fundo/debug/DebugStream.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/VXCMutate.h"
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
// Measures the name as a C string up to its terminating zero. A null pointer must not reach it,
// and each caller here tests for null first.
size_t Length(unsigned char const *name) { return std::strlen(reinterpret_cast<char const *>(name)); }
}  // namespace

// The kind goes to TDOMIdImp unchanged. A null class name leaves hasName_ false, and
// GetOMIdClassName then answers a null pointer rather than an empty name.
TDIOBaseOMIdImp::TDIOBaseOMIdImp(uint16_t kind, unsigned char const *className) : TDOMIdImp(kind) {
  // A constructor cannot answer: a name too long to save, or exhausted memory, leaves it unnamed.
  static_cast<void>(SetOMIdClassName(className));
}

TDIOBaseOMIdImp::~TDIOBaseOMIdImp() = default;

// Adds the parts with unsigned wraparound: the base hash, then the class-name hash when a name is
// held, then the tag's own hash when a tag is held. An absent name or tag adds nothing.
int32_t TDIOBaseOMIdImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDOMIdImp::ComputeHashValue());
  if (hasName_) h += static_cast<uint32_t>(GetCStrHashValue(Name()));
  if (tag_) h += static_cast<uint32_t>(tag_->GetHashValue());
  return static_cast<int32_t>(h);
}

// A version has the tag part when it is at or past kIOTagFrom and outside the half-open range from
// kIOTagGapFrom up to kIOTagGapTo. kIOTagGapFrom itself has no tag part, while kIOTagGapTo has one
// again.
bool TDIOBaseOMIdImp::TagGate(uint32_t v) {
  return v >= OMIdVersion::kIOTagFrom && !(v >= OMIdVersion::kIOTagGapFrom && v < OMIdVersion::kIOTagGapTo);
}

// Decides whether the held tag's record is written. There is none without a tag or outside the
// gate. Where VersionShouldMutate is false for kIOTagAnyKind, any tag is saved. Where it is true,
// only a user-defined tag held by a user-defined OMId is saved. The flag is still written within
// the gate, as 0.
bool TDIOBaseOMIdImp::TagSaved(uint32_t v) const {
  if (!tag_ || !TagGate(v)) return false;
  if (!VersionShouldMutate(v, OMIdVersion::kIOTagAnyKind)) return true;
  return IsUserDefinedOMId() && tag_->IsUserDefinedTag();
}

// Counts what the flatten methods produce: the base size, then the class name padded to an even
// length, then, within the gate, 2 bytes for the flag, then the tag record when TagSaved holds.
// For the name, a 4-byte name counts (4+2)&~1 = 6 and a 3-byte name counts 4.
MgErr TDIOBaseOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (MgErr err = TDOMIdImp::GetFlatSizeForSaving(size, writer)) return err;
  *size += static_cast<int32_t>((name_.size() + 2) & ~size_t{1});
  // With no writer, the running application's version decides both the gate and TagSaved.
  uint32_t v = writer ? writer->GetVersion() : CurrentAppVersion();
  if (!TagGate(v)) return mgNoErr;
  *size += 2;
  if (!TagSaved(v)) return mgNoErr;
  return vantrix_internal::AddReferencedRecordSize(tag_, writer, size);
}

// Returns 1 or 0. Both OMIds must share an object type and be I/O-base OMIds before the cast.
// Names must both be absent, or both present with equal bytes, where case counts. Tags match when
// both are absent, are the same object, or satisfy the tag's IsSameAs. One tag present and the
// other absent gives 0.
int32_t TDIOBaseOMIdImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (other.GetObjectType() != GetObjectType() || !other.IsIOBaseOMId()) return 0;
  auto const &o = static_cast<TDIOBaseOMIdImp const &>(other);
  if (hasName_ != o.hasName_ || (hasName_ && name_ != o.name_)) return 0;
  if (!tag_ || !o.tag_) return !tag_ && !o.tag_ ? 1 : 0;
  return tag_.get() == o.tag_.get() || tag_->IsSameAs(*o.tag_) ? 1 : 0;
}

// Without a tag this answers 0. For a writable tag, the hash is dropped before the tag may change,
// because ComputeHashValue includes the tag's hash.
int32_t TDIOBaseOMIdImp::UnephemeralizeTD(int32_t queryOnly) {
  if (!tag_) return 0;
  // A shared tag is never changed: it only answers the question.
  if (tag_->IsReadOnlyTD()) return tag_->UnephemeralizeTD(1);
  if (!queryOnly) InvalidateHash();
  return tag_->UnephemeralizeTD(queryOnly);
}

// Writes only the tag's record, and only when TagSaved holds for the writer's version. The name
// and the flag are written by FlattenOMIdPartsForSaving.
MgErr TDIOBaseOMIdImp::FlattenOMIdForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  if (!TagSaved(writer->GetVersion())) return mgNoErr;
  return vantrix_internal::SaveReferencedRecord(tag_, writer);
}

// Stream layout: the base parts, then the class name as a Pascal string padded to an even length.
// Within the gate, a 16-bit flag follows, 1 when the tag is saved, and then the tag's save-table
// index as a variable-size field. ConstructOMId reads in this same order.
MgErr TDIOBaseOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  uint32_t v = writer->GetVersion();
  bool saved = TagSaved(v);
  // The index is looked up before anything is written. A tag missing from the save table therefore
  // fails the call with none of this OMId's parts in the stream.
  int32_t at = saved ? writer->FindInSaveTable(tag_.get()) : -1;
  // A flag without its index could not be read back.
  if (saved && at < 0) return mgGenericErr;
  if (MgErr err = TDOMIdImp::FlattenOMIdPartsForSaving(writer)) return err;
  // The buffer holds the length byte plus up to kMaxOMIdClassName bytes. SetOMIdClassName and
  // ConstructOMId both keep name_ within that bound.
  unsigned char pstr[kMaxOMIdClassName + 1];
  pstr[0] = static_cast<unsigned char>(name_.size());
  std::memcpy(pstr + 1, name_.data(), name_.size());
  writer->WritePStr(pstr, 1);
  // The length byte plus the name is odd exactly when the length is even, and the zero byte evens
  // it out. "Instr" (5) writes 6 bytes, "IVI" (3) writes 4, and the empty name writes 2: the same
  // counts GetFlatSizeForSaving adds.
  if ((pstr[0] & 1) == 0) writer->WriteI8(0);
  // Outside the gate the stream ends here with no flag, matching ConstructOMId, which stops at the
  // same test.
  if (!TagGate(v)) return mgNoErr;
  writer->WriteI16(saved ? 1 : 0);
  if (saved) writer->WriteVariableSizeField(at);
  return mgNoErr;
}

// The hash is dropped before any test, so a failed read leaves no stale hash. After a successful
// read the OMId always has a name, possibly empty.
MgErr TDIOBaseOMIdImp::ConstructOMId(TDDataReader *reader) {
  InvalidateHash();
  if (!reader) return mgArgErr;
  unsigned char pstr[256] = {};
  reader->ReadPStr(pstr, 2);
  if (reader->GetError() != 0) return mgGenericErr;
  // What was saved without a class name reads as the empty one.
  name_.assign(reinterpret_cast<char const *>(pstr + 1), pstr[0]);
  hasName_ = true;
  // The old tag is dropped before the gate test, so a stream without the tag part, or with a zero
  // flag, leaves the OMId without one.
  tag_ = TDImpPtr();
  if (!TagGate(reader->GetVersion())) return mgNoErr;
  int16_t flag = reader->ReadI16();
  if (reader->GetError() != 0) return mgGenericErr;
  // Any nonzero flag, not only 1, means a referenced tag record follows.
  if (flag == 0) return mgNoErr;
  return vantrix_internal::ReadReferencedRecord(reader, &tag_);
}

// Answers 0 without a tag; otherwise it forwards how to the tag.
int32_t TDIOBaseOMIdImp::DefinedType(int32_t how) const { return tag_ ? tag_->DefinedType(how) : 0; }

// Orders first by name: an OMId without a name sorts before one with a name, and names are
// compared with strcmp, so case counts. Next, an OMId without a tag sorts before one with a tag.
// Finally the tags' own order decides, and the same tag object gives 0. A null or non-I/O-base
// other gives 0.
int32_t TDIOBaseOMIdImp::CompareForSorting(TDOMIdImp const *other) const {
  if (!other || !other->IsIOBaseOMId()) return 0;
  auto const &o = static_cast<TDIOBaseOMIdImp const &>(*other);
  if (hasName_ != o.hasName_) return static_cast<int32_t>(hasName_) - static_cast<int32_t>(o.hasName_);
  if (hasName_) {
    if (int32_t r = std::strcmp(name_.c_str(), o.name_.c_str())) return r;
  }
  int32_t a = tag_ ? 1 : 0, b = o.tag_ ? 1 : 0;
  if (a != b) return a - b;
  if (!a || tag_.get() == o.tag_.get()) return 0;
  return tag_->CompareForSortingCommon(o.tag_.get());
}

// Visits only the tag. The tag's traversal can hand back a replacement in fresh, which is
// installed through SetTagTD even though this method is const; that also drops the hash.
TDTraverseValue TDIOBaseOMIdImp::TraverseTD(TDVisitFunction visit, void *data,
                                            TDShouldRecurseFunction shouldRecurse) const {
  if (!tag_) return kTraverseContinue;
  TDImpPtr fresh;
  TDTraverseValue r = tag_->TraverseTD(visit, data, shouldRecurse, &fresh);
  // Only exhausted memory fails here, and the old tag then stays.
  if (fresh) static_cast<void>(const_cast<TDIOBaseOMIdImp *>(this)->SetTagTD(fresh));
  // A result of -1 from the tag becomes kTraverseContinue. Every other result passes through
  // unchanged.
  return static_cast<int32_t>(r) == -1 ? kTraverseContinue : r;
}

// Prints the class name, then the tag nested under a prefix built from p, or a NULL line when
// there is no tag. Each line carries a MessageId made from its fixed text.
void TDIOBaseOMIdImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  DebugLine(p + "class name = '" + name_ + "'", MessageId("class name = '"));
  DebugLine(p + "\t}", MessageId("\t}"));
  DebugLine(p + "tagTD = {", MessageId("tagTD = {"));
  if (tag_) {
    tag_->PrintDebugStr(AsPrefix(p));
  } else {
    DebugLine(p + "\tNULL", MessageId("\tNULL"));
  }
  DebugLine(p + "}\t}", MessageId("}\t}"));
}

// The hash is dropped even when the name is then refused. A null name is a valid request that
// removes the name. Running out of memory during the copy leaves no name, not the previous one,
// and returns mFullErr.
MgErr TDIOBaseOMIdImp::SetOMIdClassName(unsigned char const *name) {
  InvalidateHash();
  if (!name) {
    hasName_ = false;
    name_.clear();
    return mgNoErr;
  }
  size_t length = Length(name);
  // The saved form could not hold it: refused rather than saved cut.
  if (length > kMaxOMIdClassName) return mgArgErr;
  try {
    name_.assign(reinterpret_cast<char const *>(name), length);
  } catch (std::bad_alloc const &) {
    hasName_ = false;
    name_.clear();
    return mFullErr;
  }
  hasName_ = true;
  return mgNoErr;
}

// A read-only tag is returned by pointer. For a writable tag the caller gets CloneOrCheckOut's
// result instead of tag_.
TDImpPtr TDIOBaseOMIdImp::GetTagTD() const {
  if (!tag_ || tag_->IsReadOnlyTD()) return tag_;
  return tag_->CloneOrCheckOut();
}

// A null tag is refused only after the hash is dropped. A writable tag is stored as
// CloneOrCheckOut's result, not the caller's pointer. If that copy is null, the old tag stays.
MgErr TDIOBaseOMIdImp::SetTagTD(TDImpPtr const &tag) {
  InvalidateHash();
  if (!tag) return mgArgErr;
  if (tag->IsReadOnlyTD()) {
    tag_ = tag;
    return mgNoErr;
  }
  TDImpPtr copy = tag->CloneOrCheckOut();
  if (!copy) return mFullErr;
  tag_ = copy;
  return mgNoErr;
}

// A tagless OMId is a valid state; saving writes it as flag 0.
void TDIOBaseOMIdImp::RemoveTagTD() {
  InvalidateHash();
  tag_ = TDImpPtr();
}

// Fills target directly, so its hash is dropped last. The tag goes in checked in, or as null when
// there is none.
void TDIOBaseOMIdImp::MemberCheckIn(TDIOBaseOMIdImp &target) const {
  CopyFlagsForCheckIn(target);
  target.hasName_ = hasName_;
  target.name_ = name_;
  target.tag_ = tag_ ? tag_->CheckIn() : TDImpPtr();
  target.InvalidateHash();
}

// Works like MemberCheckIn, but uses the check-out flags and passes the tag through
// CloneOrCheckOut. Both CloneOrCheckOut overrides build the target without a class name and let
// this method copy it in.
void TDIOBaseOMIdImp::MemberCloneOrCheckOut(TDIOBaseOMIdImp &target) const {
  CopyFlagsForCheckOut(target);
  target.hasName_ = hasName_;
  target.name_ = name_;
  target.tag_ = tag_ ? tag_->CloneOrCheckOut() : TDImpPtr();
  target.InvalidateHash();
}

// Only a zero or nonzero result matters to OMIdCompare.
int32_t TDIOBaseOMIdImp::CompareClassNamesNoCase(TDIOBaseOMIdImp const &other) const {
  return strcasecmp(name_.c_str(), other.name_.c_str());
}

// ---- the I/O OMId ------------------------------------------------------------------------

TDOMIdImpPtr TDIOOMIdImp::CloneOrCheckOut() const {
  // The copy is built with a null class name, so its constructor has nothing that can fail; name
  // and tag are copied afterwards. If allocation fails, a null pointer is returned.
  auto *made = new (std::nothrow) TDIOOMIdImp(GetObjectType(), nullptr);
  TDOMIdImpPtr copy(made);
  if (made) MemberCloneOrCheckOut(*made);
  return copy;
}

// CheckInThrough receives a builder that mirrors CloneOrCheckOut but copies through MemberCheckIn,
// so the tag is checked in as well.
TDOMIdImpPtr TDIOOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto *made = new (std::nothrow) TDIOOMIdImp(self.GetObjectType(), nullptr);
    TDOMIdImpPtr copy(made);
    if (made) static_cast<TDIOOMIdImp const &>(self).MemberCheckIn(*made);
    return copy;
  });
}

// Class names are compared ignoring case. A mismatch gives kDifferentClass, unless kAskConvertible
// is set, the object manager exists, both OMIds have a class hierarchy and IsConvertible(r1, r2)
// holds; then the result is kConvertible.
int32_t TDIOOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t mode) const {
  using namespace OMIdCmpResult;
  if (!other || !other->IsIOBaseOMId()) return kDifferentClass;
  auto const &o = static_cast<TDIOBaseOMIdImp const &>(*other);
  if (CompareClassNamesNoCase(o) != 0) {
    IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
    if ((mode & OMIdCmpMode::kAskConvertible) && objects) {
      TDROMId r1 = MakeTDROMIdFromTDOMIdImp(this), r2 = MakeTDROMIdFromTDOMIdImp(other);
      if (objects->HasClassHierarchy(r1) && objects->HasClassHierarchy(r2) && objects->IsConvertible(r1, r2))
        return kConvertible;
    }
    return kDifferentClass;
  }
  // Mode 4 stops here with kSame, while mode 5 goes on to compare the tags.
  if ((mode & OMIdCmpMode::kSkipTagTDs) || ((mode & 4) && !(mode & 1))) return kSame;
  // Each tag comes through GetTagTD. With both present, CmpTDCommon with flag 8 decides. With only
  // one present, the result is kThisNull when that tag is user-defined and kSame otherwise.
  TDImpPtr a = GetTagTD(), b = o.GetTagTD();
  if (a && b) return a->CmpTDCommon(b.get(), 8);
  if (a || b) return (a ? a : b)->IsUserDefinedTag() ? kThisNull : kSame;
  return kSame;
}

// ---- handles -------------------------------------------------------------------------------

namespace {
// The cast relies on imp_ being an I/O-base OMId. The handle constructors filter with
// IsIOBaseOMId, and NewIO builds only TDIOOMIdImp objects.
TDIOBaseOMIdImp *IO(TDOMIdImpPtr const &imp) { return static_cast<TDIOBaseOMIdImp *>(imp.get()); }

// The length is tested before construction, so an overlong name gives a null pointer instead of an
// OMId the constructor would leave unnamed. A failed allocation also gives null.
TDOMIdImpPtr NewIO(uint16_t kind, unsigned char const *className) {
  if (className && Length(className) > kMaxOMIdClassName) return TDOMIdImpPtr();
  return TDOMIdImpPtr(new (std::nothrow) TDIOOMIdImp(kind, className));
}

// A null OMId, or one without a tag, gives the default TDR. Otherwise GetTagTD's result is checked
// in.
TDR SharedTag(TDOMIdImpPtr const &imp) {
  if (!imp) return TDR();
  TDImpPtr tag = IO(imp)->GetTagTD();
  return TDR(tag ? tag->CheckIn() : TDImpPtr(), 1);
}
}  // namespace

// On a null handle the read accessors answer null or 0 rather than failing.
unsigned char const *TDRIOBaseOMId::GetOMIdClassName() const { return imp_ ? IO(imp_)->GetOMIdClassName() : nullptr; }
int32_t TDRIOBaseOMId::HasOMIdClassName() const { return imp_ ? IO(imp_)->HasOMIdClassName() : 0; }
TDR TDRIOBaseOMId::GetTagTD() const { return SharedTag(imp_); }

unsigned char const *TDWIOBaseOMId::GetOMIdClassName() const { return imp_ ? IO(imp_)->GetOMIdClassName() : nullptr; }
int32_t TDWIOBaseOMId::HasOMIdClassName() const { return imp_ ? IO(imp_)->HasOMIdClassName() : 0; }
TDR TDWIOBaseOMId::GetTagTD() const { return SharedTag(imp_); }

// A null handle fails before RefuseShared is asked. A shared OMId is refused before its imp is
// touched.
MgErr TDWIOBaseOMId::SetOMIdClassName(unsigned char const *name) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetOMIdClassName")) return err;
  return IO(imp_)->SetOMIdClassName(name);
}

MgErr TDWIOBaseOMId::SetTagTD(TD const &tag) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetTagTD")) return err;
  return IO(imp_)->SetTagTD(tag.GetImp());
}

// Returning nothing, a null or shared handle makes this a no-op apart from RefuseShared's report.
void TDWIOBaseOMId::RemoveTagTD() const {
  if (!imp_ || RefuseShared("RemoveTagTD") != mgNoErr) return;
  IO(imp_)->RemoveTagTD();
}

// The imp is built writable and then checked in. An overlong name or a failed allocation leaves
// imp_ as a default handle's.
TDRIOOMId::TDRIOOMId(uint16_t kind, unsigned char const *className) {
  TDOMIdImpPtr made = NewIO(kind, className);
  if (made) imp_ = made->CheckIn();
}

// The writable handle keeps the new imp unchecked in.
TDWIOOMId::TDWIOOMId(uint16_t kind, unsigned char const *className) : TDWIOBaseOMId(NewIO(kind, className)) {}

// Each conversion works from a new imp: CloneOrCheckOut for CheckOut and Clone, CheckIn for
// CheckIn. A null handle converts to a null handle.
TDWIOOMId TDRIOOMId::CheckOut() const { return TDWIOOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }
TDRIOOMId TDWIOOMId::CheckIn() const { return TDRIOOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWIOOMId TDWIOOMId::Clone() const { return TDWIOOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

namespace {
// Builds an empty OMId, with no class name and no tag, for ConstructOMId to fill from a stream.
class TDIOOMIdFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t kind, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDIOOMIdImp(kind, nullptr));
  }
};
// One factory object with static storage serves every registered kind, and registration keeps its
// address.
TDIOOMIdFactory gIOOMIdFactory;
}  // namespace

void vantrix_internal::RegisterIOOMIdFactory() {
  // Maps kinds 11, 14 and 27 to this factory.
  for (int16_t kind : {11, 14, 27}) RegisterOMIdFactory(kind, &gIOOMIdFactory);
}

// ---- user-defined OMIds --------------------------------------------------------------------

namespace {
// A Pascal string of the name, then a pad byte when the length byte is even.
void WritePaddedName(TDDataWriter *writer, std::string const &name) {
  // type_ stays within kMaxOMIdClassName through SetOMIdTypeName and ConstructOMId, so the
  // 256-byte buffer holds it.
  unsigned char pstr[kMaxOMIdClassName + 1];
  pstr[0] = static_cast<unsigned char>(name.size());
  std::memcpy(pstr + 1, name.data(), name.size());
  writer->WritePStr(pstr, 1);
  if ((pstr[0] & 1) == 0) writer->WriteI8(0);
}

// Counts bytes the way WritePaddedName writes them: a 6-byte name gives (6+2)&~1 = 8 (length, 6
// bytes, pad), and a 7-byte name gives 9&~1 = 8 (length, 7 bytes).
int32_t PaddedNameSize(std::string const &name) { return static_cast<int32_t>((name.size() + 2) & ~size_t{1}); }

// Null counts as the empty string, so two absent names, or an absent and an empty one, count as
// the same.
bool SameNoCase(unsigned char const *a, unsigned char const *b) {
  return strcasecmp(a ? reinterpret_cast<char const *>(a) : "", b ? reinterpret_cast<char const *>(b) : "") == 0;
}
}  // namespace

// The class name goes to the base constructor, then the type name is set.
TDUserDefinedOMIdImp::TDUserDefinedOMIdImp(uint16_t kind, unsigned char const *typeName,
                                           unsigned char const *className)
    : TDIOBaseOMIdImp(kind, className) {
  // A constructor cannot answer: a name too long to save, or exhausted memory, leaves no type name.
  static_cast<void>(SetOMIdTypeName(typeName));
}

// Adds the type-name hash to the base hash only when a type name is held.
int32_t TDUserDefinedOMIdImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDIOBaseOMIdImp::ComputeHashValue());
  if (hasType_) h += static_cast<uint32_t>(GetCStrHashValue(GetOMIdTypeName()));
  return static_cast<int32_t>(h);
}

MgErr TDUserDefinedOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  // The type name comes after everything the base counts, matching FlattenOMIdPartsForSaving.
  if (MgErr err = TDIOBaseOMIdImp::GetFlatSizeForSaving(size, writer)) return err;
  *size += PaddedNameSize(type_);
  return mgNoErr;
}

// The base test covers object type, class name and tag. Type names must both be absent, or both
// present and equal with case counting.
int32_t TDUserDefinedOMIdImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (!other.IsUserDefinedOMId() || !TDIOBaseOMIdImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDUserDefinedOMIdImp const &>(other);
  return hasType_ == o.hasType_ && (!hasType_ || type_ == o.type_) ? 1 : 0;
}

// The type name goes to the constructor, null when absent, so the copy's hasType_ matches. Class
// name and tag come from MemberCloneOrCheckOut.
TDOMIdImpPtr TDUserDefinedOMIdImp::CloneOrCheckOut() const {
  auto *made = new (std::nothrow) TDUserDefinedOMIdImp(GetObjectType(), GetOMIdTypeName(), nullptr);
  TDOMIdImpPtr copy(made);
  if (made) MemberCloneOrCheckOut(*made);
  return copy;
}

TDOMIdImpPtr TDUserDefinedOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto const &ud = static_cast<TDUserDefinedOMIdImp const &>(self);
    auto *made = new (std::nothrow) TDUserDefinedOMIdImp(ud.GetObjectType(), ud.GetOMIdTypeName(), nullptr);
    TDOMIdImpPtr copy(made);
    if (made) ud.MemberCheckIn(*made);
    return copy;
  });
}

// The type name follows the base's parts, including the tag flag and index. A base failure, among
// them a null writer, returns before WritePaddedName runs.
MgErr TDUserDefinedOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDIOBaseOMIdImp::FlattenOMIdPartsForSaving(writer)) return err;
  WritePaddedName(writer, type_);
  return mgNoErr;
}

// A failed base read, a null reader included, returns first, so reader is non-null below. The hash
// is dropped again at the end because type_ changed after the base's drop.
MgErr TDUserDefinedOMIdImp::ConstructOMId(TDDataReader *reader) {
  if (MgErr err = TDIOBaseOMIdImp::ConstructOMId(reader)) return err;
  unsigned char pstr[256] = {};
  reader->ReadPStr(pstr, 2);
  if (reader->GetError() != 0) return mgGenericErr;
  // What was saved without a type name reads as the empty one.
  type_.assign(reinterpret_cast<char const *>(pstr + 1), pstr[0]);
  hasType_ = true;
  InvalidateHash();
  return mgNoErr;
}

// A nonzero base result wins. Then an absent type name sorts first, and present type names are
// compared with strcmp.
int32_t TDUserDefinedOMIdImp::CompareForSorting(TDOMIdImp const *other) const {
  if (int32_t r = TDIOBaseOMIdImp::CompareForSorting(other)) return r;
  if (!other || !other->IsUserDefinedOMId()) return 0;
  auto const &o = static_cast<TDUserDefinedOMIdImp const &>(*other);
  if (hasType_ != o.hasType_) return static_cast<int32_t>(hasType_) - static_cast<int32_t>(o.hasType_);
  return hasType_ ? std::strcmp(type_.c_str(), o.type_.c_str()) : 0;
}

// Prints the type name, then the base's lines under a prefix made from p.
void TDUserDefinedOMIdImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  DebugLine(p + "type name = '" + type_ + "'", MessageId("type name = '"));
  TDIOBaseOMIdImp::PrintDebugStr(AsPrefix(p));
}

// Unlike TDIOOMIdImp, this requires a user-defined other and starts from the type names, compared
// ignoring case with null counting as empty. A mismatch gives kThisNull, which is returned without
// the tags being looked at.
int32_t TDUserDefinedOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t mode) const {
  using namespace OMIdCmpResult;
  if (other == this) return kSame;
  if (!other || !other->IsUserDefinedOMId()) return kDifferentClass;
  auto const &o = static_cast<TDUserDefinedOMIdImp const &>(*other);
  int32_t answer = kSame;
  if (!SameNoCase(GetOMIdTypeName(), o.GetOMIdTypeName())) {
    answer = kThisNull;
  } else {
    IObjectManagerForVantrix *objects = GetObjectManagerForVantrix();
    TDROMId r1 = MakeTDROMIdFromTDOMIdImp(this), r2 = MakeTDROMIdFromTDOMIdImp(other);
    bool skipFlavor = (mode & OMIdCmpMode::kSkipClassFlavor) != 0;
    // Without the host's object manager the classes cannot be related.
    if (!skipFlavor && !objects) return kDifferentClass;
    // A class flavor of 0 ends the comparison at kSame, before class names or tags are looked at.
    if (!skipFlavor && objects->GetClassFlavor(r1) == 0) return kSame;
    if (HasOMIdClassName() && o.HasOMIdClassName() && !SameNoCase(GetOMIdClassName(), o.GetOMIdClassName())) {
      if (skipFlavor) {
        answer = kDifferentClass;
      } else {
        int32_t k = objects->GetClassFlavor(r1);
        // oneEmpty is true when exactly one class name is empty, and such a pair gives
        // kDifferentClass. Only flavors 1 and 3 with related classes continue. When asked, flavor
        // 3 depends on IsConvertible(r1, r2) and flavor 1 keeps kSame. When not asked, flavor 3
        // gives kDifferentClass and flavor 1 gives kSame.
        bool oneEmpty = (GetOMIdClassName()[0] == 0) != (o.GetOMIdClassName()[0] == 0);
        if ((k != 1 && k != 3) || !objects->AreClassesRelated(r1, r2) || oneEmpty) {
          answer = kDifferentClass;
        } else if (mode & OMIdCmpMode::kAskConvertible) {
          if (k == 3) answer = objects->IsConvertible(r1, r2) ? kConvertible : kDifferentClass;
        } else {
          answer = k == 3 ? kDifferentClass : kSame;
        }
      }
    }
  }
  // The same tag-skip rule as in TDIOOMIdImp applies, and kThisNull is final.
  if (answer == kThisNull || (mode & OMIdCmpMode::kSkipTagTDs) || ((mode & 4) && !(mode & 1))) return answer;
  // For the type name "Variable", in any case, an answer with any bit of 0x7FC0 set is returned
  // without comparing tags.
  if (SameNoCase(GetOMIdTypeName(), reinterpret_cast<unsigned char const *>("Variable")) && (answer & 0x7FC0))
    return answer;
  // With neither tag present, the answer stands. With one tag, the result is kThisNull whichever
  // side lacks it. With both, a nonzero CmpTDCommon result replaces the answer.
  TDImpPtr a = GetTagTD(), b = o.GetTagTD();
  if (!a && !b) return answer;
  if (!a || !b) return kThisNull;
  int32_t r = a->CmpTDCommon(b.get(), 8);
  return r != 0 ? r : answer;
}

// Follows SetOMIdClassName's rules for the type name: the hash is dropped first, null removes the
// name, an overlong name is refused before any change, and running out of memory leaves no name.
MgErr TDUserDefinedOMIdImp::SetOMIdTypeName(unsigned char const *name) {
  InvalidateHash();
  if (!name) {
    hasType_ = false;
    type_.clear();
    return mgNoErr;
  }
  size_t length = Length(name);
  if (length > kMaxOMIdClassName) return mgArgErr;
  try {
    type_.assign(reinterpret_cast<char const *>(name), length);
  } catch (std::bad_alloc const &) {
    hasType_ = false;
    type_.clear();
    return mFullErr;
  }
  hasType_ = true;
  return mgNoErr;
}

namespace {
// The cast relies on the user-defined handle constructors keeping only OMIds that pass
// IsUserDefinedOMId, and on NewUD.
TDUserDefinedOMIdImp *UD(TDOMIdImpPtr const &imp) { return static_cast<TDUserDefinedOMIdImp *>(imp.get()); }

// Both names are tested first, so an overlong one gives a null pointer instead of a partly named
// OMId.
TDOMIdImpPtr NewUD(uint16_t kind, unsigned char const *typeName, unsigned char const *className) {
  if ((typeName && Length(typeName) > kMaxOMIdClassName) || (className && Length(className) > kMaxOMIdClassName))
    return TDOMIdImpPtr();
  return TDOMIdImpPtr(new (std::nothrow) TDUserDefinedOMIdImp(kind, typeName, className));
}
}  // namespace

// As for TDRIOOMId: built writable, then checked in. On failure imp_ stays a default handle's.
TDRUserDefinedOMId::TDRUserDefinedOMId(uint16_t kind, unsigned char const *typeName, unsigned char const *className) {
  TDOMIdImpPtr made = NewUD(kind, typeName, className);
  if (made) imp_ = made->CheckIn();
}

TDWUserDefinedOMId::TDWUserDefinedOMId(uint16_t kind, unsigned char const *typeName, unsigned char const *className)
    : TDWIOBaseOMId(NewUD(kind, typeName, className)) {}

// Conversions follow the I/O handles' rules, and null stays null.
TDWUserDefinedOMId TDRUserDefinedOMId::CheckOut() const {
  return TDWUserDefinedOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr());
}
TDRUserDefinedOMId TDWUserDefinedOMId::CheckIn() const {
  return TDRUserDefinedOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr());
}
TDWUserDefinedOMId TDWUserDefinedOMId::Clone() const {
  return TDWUserDefinedOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr());
}

unsigned char const *TDRUserDefinedOMId::GetOMIdTypeName() const { return imp_ ? UD(imp_)->GetOMIdTypeName() : nullptr; }
int32_t TDRUserDefinedOMId::HasOMIdTypeName() const { return imp_ ? UD(imp_)->HasOMIdTypeName() : 0; }
unsigned char const *TDWUserDefinedOMId::GetOMIdTypeName() const { return imp_ ? UD(imp_)->GetOMIdTypeName() : nullptr; }
int32_t TDWUserDefinedOMId::HasOMIdTypeName() const { return imp_ ? UD(imp_)->HasOMIdTypeName() : 0; }

// A null handle fails first, then a shared OMId is refused, before the imp is changed.
MgErr TDWUserDefinedOMId::SetOMIdTypeName(unsigned char const *name) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetOMIdTypeName")) return err;
  return UD(imp_)->SetOMIdTypeName(name);
}

namespace {
// The empty user-defined OMId holds no type name, class name or tag until ConstructOMId fills
// them.
class TDUserDefinedOMIdFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t kind, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDUserDefinedOMIdImp(kind, nullptr, nullptr));
  }
};
TDUserDefinedOMIdFactory gUserDefinedOMIdFactory;
}  // namespace

void vantrix_internal::RegisterUserDefinedOMIdFactory() {
  // Maps kinds 20, 21 and 29, none of which RegisterIOOMIdFactory uses.
  for (int16_t kind : {20, 21, 29}) RegisterOMIdFactory(kind, &gUserDefinedOMIdFactory);
}
