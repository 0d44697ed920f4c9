// Tag descriptors.
#include "vantrix/tag/TDTagBase.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/strings/StringUtils.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// These ids label the debug reports from this file. kIdTagPrint marks every line that
// PrintDebugStr prints, and each of the others is used by exactly one report.
constexpr uint32_t kIdTagPrint = 0x56580001u;
constexpr uint32_t kIdIllegal = 0x56580002u;
constexpr uint32_t kIdInvalid = 0x56580003u;
constexpr uint32_t kIdReplace = 0x56580004u;
constexpr uint32_t kIdRedefine = 0x56580005u;
constexpr uint32_t kIdStatus = 0x56580006u;
// CmpTDTagAndLength lets a tag of this type match a descriptor for which IsBrevikRef holds.
constexpr TagType kBrevikCompatibleTag = 15;

// A process-wide host procedure, installed by TDRTagBase::SetComparisonFunc and called only
// through TDCallTagBaseComparisonFunc. While it is null, any two differing user data count as
// different.
TagComparisonProc gComparison = nullptr;

// Folds a pointer into a hash as the low 32 bits of its address, so the hash follows which context
// object is held, not its contents.
uint32_t Word(void const *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Orders two pointers by address. CompareForSorting uses it for user data and context, so equal
// variants held at different addresses still sort apart.
int32_t OrderAddresses(void const *a, void const *b) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Picks the stream version used for size counting: the writer's when there is one, else the app's,
// else 0. At 0, TagRecordHasUserData is false, so no user data is counted.
uint32_t VersionOf(TDDataWriter *writer) {
  if (writer) return writer->GetVersion();
  MGAppInterface *app = MGApp();
  return app ? app->GetVersion() : 0;
}

// Duplicates a Pascal string (a length byte, then that many bytes) into a cleared block, so a
// 3-byte string takes 4 bytes. Returns null for null input or when no block could be made.
unsigned char *CopyPStr(unsigned char const *pstr) {
  if (!pstr) return nullptr;
  auto *block = reinterpret_cast<unsigned char *>(DSNewPClr(static_cast<uint32_t>(pstr[0]) + 1u));
  if (block) std::memcpy(block, pstr, static_cast<size_t>(pstr[0]) + 1u);
  return block;
}

// Two nulls match and exactly one null does not; otherwise VxVariantIsSameAs decides.
bool SameUserData(VxVariant const *a, VxVariant const *b) {
  if (!a || !b) return a == b;
  return VxVariantIsSameAs(a, b) != 0;
}

}  // namespace

// User data is present in two windows: from kTagUserDataFrom up to but not including
// kTagUserDataUntil, and from kTagUserDataAgain on. A version between those windows writes and
// reads no variant, so size, writer and reader must all use the same version.
bool TagRecordHasUserData(uint32_t version) {
  return (version >= StreamVersion::kTagUserDataFrom && version < StreamVersion::kTagUserDataUntil) ||
         version >= StreamVersion::kTagUserDataAgain;
}

// ---- base --------------------------------------------------------------------------------

TDTagBaseImp::TDTagBaseImp(TagType tagType, int32_t stringLen, TDNameImpPtr const &name,
                           TDTypedefImpPtr const &typedefImp)
    : TDStringBaseImp(stringLen, name, typedefImp), tagType_(tagType) {}

// The variant is owned and destroyed here; the context is only cleared, never freed.
TDTagBaseImp::~TDTagBaseImp() {
  VxVariantDestroy(userData_);
  userData_ = nullptr;
  context_ = nullptr;
}

// Sums the string-base hash, the context address, the tag type and, when present, the variant
// hash, wrapping in uint32_t. Every tag setter calls InvalidateHash so that this value is
// recomputed.
int32_t TDTagBaseImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDStringBaseImp::ComputeHashValue()) + Word(context_) +
               static_cast<uint32_t>(tagType_);
  if (userData_) h += VxVariantComputeHash(userData_);
  return static_cast<int32_t>(h);
}

// Counts this record only when there is no writer or the writer has not already saved this
// descriptor. It adds 6 bytes for the 4-byte string length and 2-byte tag type, plus the flattened
// variant when the version carries user data. The base call then adds its own share.
MgErr TDTagBaseImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (size && (!writer || writer->FindInSaveTable(this) < 0)) {
    uint32_t version = VersionOf(writer);
    *size += 6;
    if (TagRecordHasUserData(version)) *size += static_cast<int32_t>(VxVariantGetFlattenedSize(userData_, version));
  }
  return TDImp::GetFlatSizeForSaving(size, writer, index);
}

// Beyond the string base, the other must be a tag with the same type, the same context pointer and
// the same user data.
int32_t TDTagBaseImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDStringBaseImp::IsSameAs(other) || !other.IsTag()) return 0;
  auto const &o = static_cast<TDTagBaseImp const &>(other);
  return o.tagType_ == tagType_ && o.context_ == context_ && SameUserData(o.userData_, userData_) ? 1 : 0;
}

// Shared by check-out and check-in. The target's user data is replaced only when VxVariantCopy
// succeeds, so after a copy error it keeps its old variant. SetTagType may also refuse a change
// across the user-defined type.
void TDTagBaseImp::CopyTagMembers(TDImpPtr &target) const {
  auto *t = static_cast<TDTagBaseImp *>(target.get());
  t->SetTagType(tagType_);
  t->SetContext(context_);
  VxVariant *copy = nullptr;
  if (VxVariantCopy(userData_, &copy) == mgNoErr) {
    VxVariantDestroy(t->userData_);
    t->userData_ = copy;
    t->InvalidateHash();
  }
}

// A null target is left untouched. String-base members are copied before the tag members.
void TDTagBaseImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDStringBaseImp::MemberCloneOrCheckOut(target);
  CopyTagMembers(target);
}

void TDTagBaseImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDStringBaseImp::MemberCheckIn(target);
  CopyTagMembers(target);
}

// Writes the string length and tag type, which the factory reads back first, then the variant only
// for versions that carry user data. The writer's error state becomes the result.
MgErr TDTagBaseImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  writer->WriteI32(GetStringLen());
  writer->WriteI16(static_cast<int16_t>(tagType_));
  if (!TagRecordHasUserData(writer->GetVersion())) return mgNoErr;
  VxVariantFlatten(userData_, writer);
  return writer->GetError();
}

// Mirrors the flatten order after the factory has consumed the length and type: base parts, a
// capacity check on the string length, then the variant. A null reader stops here with no context
// set. Otherwise the tag takes the reader's context.
MgErr TDTagBaseImp::ConstructTD(TDDataReader *reader) {
  MgErr err = TDImp::ConstructTD(reader);
  if (err == mgNoErr) err = CheckRecordCapacity(GetStringLen());
  if (err != mgNoErr || !reader) return err;
  if (TagRecordHasUserData(reader->GetVersion())) {
    if (MgErr e = VxVariantUnFlatten(reader, &userData_, 0)) return e;
  }
  SetContext(reader->GetContext());
  return mgNoErr;
}

// The context is part of the hash, so any change invalidates the cached hash.
void TDTagBaseImp::SetContext(VXContext const *context) {
  context_ = context;
  InvalidateHash();
}

// The same type changes nothing, and the hash is kept. Moving to or from kUserDefinedTagType is
// refused with a level 2 report: 5→3 and 3→5 both leave the type as it was.
void TDTagBaseImp::SetTagType(TagType tagType) {
  if (tagType == tagType_) return;
  if (tagType == kUserDefinedTagType || tagType_ == kUserDefinedTagType) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdIllegal, "Illegal SetTagType setting!");
    return;
  }
  InvalidateHash();
  tagType_ = tagType;
}

// The old variant is destroyed only after the copy succeeded, so a failed copy leaves the user
// data and hash untouched.
MgErr TDTagBaseImp::SetUserData(VxVariant const *userData) {
  VxVariant *copy = nullptr;
  if (MgErr err = VxVariantCopy(userData, &copy)) return err;
  VxVariantDestroy(userData_);
  userData_ = copy;
  InvalidateHash();
  return mgNoErr;
}

// Prints the tag lines one tab deeper than prefix, the variant through PrintDebugVariant and the
// context as a pointer. The string-base lines then follow at the caller's prefix.
void TDTagBaseImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = vantrix_internal::TabbedPrefix(prefix);
  char text[64];
  vantrix_internal::DebugLine(extended + "type = tag base", kIdTagPrint);
  vantrix_internal::DebugLine(extended + "tag type = " + std::to_string(tagType_), kIdTagPrint);
  vantrix_internal::DebugLine(extended + "user data = ", kIdTagPrint);
  PrintDebugVariant(vantrix_internal::AsPrefix(extended), userData_);
  std::snprintf(text, sizeof text, "%p", static_cast<void const *>(context_));
  vantrix_internal::DebugLine(extended + "context = " + text, kIdTagPrint);
  TDStringBaseImp::PrintDebugStr(prefix);
}

// Scores the other descriptor with bit flags: 0 for the same tag type, 0x10 for types 1 and 2
// against each other, 0x100 for any other pair of tag types, 2 for a plain string and 0xA for a
// substring. kBrevikCompatibleTag against a Brevik refnum returns 0x10, or 0x80010 under flag
// 0x2000. Anything else is kTypesDiffer.
int32_t TDTagBaseImp::CmpTDTagAndLength(TDImp const *other, int32_t flags) const {
  if (!other) return CmpTDResult::kTypesDiffer;
  int32_t result;
  if (other->IsTag()) {
    TagType o = static_cast<TDTagBaseImp const *>(other)->tagType_;
    if (o == tagType_) {
      result = 0;
    } else if ((o == 1 && tagType_ == 2) || (o == 2 && tagType_ == 1)) {
      result = 0x10;
    } else {
      result = 0x100;
    }
  } else if (other->IsStringOnly()) {
    result = 2;
  } else if (other->IsSubStringOnly()) {
    result = 0xA;
  } else if (tagType_ == kBrevikCompatibleTag && other->IsBrevikRef()) {
    // The refnum has no string length to compare.
    return (flags & 0x2000) ? 0x80010 : 0x10;
  } else {
    return CmpTDResult::kTypesDiffer;
  }
  // Every case reaching here is string-based, so the other's length can be read. When the lengths
  // differ and both are fixed, the result becomes exactly 8 and the type bits are dropped;
  // otherwise 8 is ORed in. For example, tag types 1 and 2 with one variable length give 0x18.
  int32_t mine = GetStringLen();
  int32_t theirs = static_cast<TDStringBaseImp const *>(other)->GetStringLen();
  if (mine != theirs) {
    if (TDStringLen::IsFixed(mine) && TDStringLen::IsFixed(theirs)) {
      result = 8;
    } else {
      result |= 8;
    }
  }
  // Under flag 0x2000 without 0x10, 0x80000 marks a fixed-length self that cannot hold the other:
  // the other is variable, or has a larger capacity.
  if ((flags & 0x2000) && !(flags & 0x10) && TDStringLen::IsFixed(mine) &&
      (!TDStringLen::IsFixed(theirs) || TDStringLen::Capacity(theirs) > TDStringLen::Capacity(mine)))
    result |= 0x80000;
  return result;
}

// Non-tags add nothing. With flag 1, only sameness counts (0x10 on a difference). Any bit of the
// 0x7FCE mask already set, such as 2, 8, 0x10 or 0x100, skips the host. Equal data adds 0.
// Otherwise a nonzero host answer gives 0x10, and a zero answer returns the host's status.
int32_t TDTagBaseImp::CmpUserData(TDImp const *other, int32_t flags, int32_t soFar) const {
  if (!other || !other->IsTag()) return 0;
  VxVariant *theirs = static_cast<TDTagBaseImp const *>(other)->userData_;
  if (flags & 1) return SameUserData(theirs, userData_) ? 0 : 0x10;
  if (soFar & 0x7FCE) return 0;
  if (SameUserData(theirs, userData_)) return 0;
  // The descriptor is marked kReadOnly only while the host runs, then the saved flags are
  // restored. The handle passed to the host wraps this same imp.
  auto *self = const_cast<TDTagBaseImp *>(this);
  uint32_t saved = GetFlags();
  self->SetFlags(saved | TDFlags::kReadOnly);
  int status = 0;
  int32_t answer = TDCallTagBaseComparisonFunc(TDRTagBase(TDImpPtr(self), 1), userData_, theirs,
                                               const_cast<VXContext *>(context_),
                                               const_cast<VXContext *>(other->GetContext()), &status);
  self->SetFlags(saved);
  return answer ? 0x10 : status;
}

// A non-tag that fails the type test yields kTypesDiffer alone. Otherwise the tag, length and
// user-data bits are all ORed into acc.
int32_t TDTagBaseImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  int32_t result = CmpTDTagAndLength(other, flags);
  if (result == CmpTDResult::kTypesDiffer && (!other || !other->IsTag())) return acc | result;
  return acc | result | CmpUserData(other, flags, result);
}

// Orders by string base, then tag type, then user-data address, then context address. A non-tag
// other stops after the base with 0.
int32_t TDTagBaseImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDStringBaseImp::CompareForSorting(other)) return r;
  if (!other || !other->IsTag()) return 0;
  auto const *o = static_cast<TDTagBaseImp const *>(other);
  if (int32_t d = tagType_ - o->tagType_) return d;
  if (int32_t r = OrderAddresses(userData_, o->userData_)) return r;
  return OrderAddresses(context_, o->GetContext());
}

TDImpPtr TDTagImp::NewEmptyImp() const {
  // The copy starts at this tag's type, so the type survives the copy even
  // for a plain tag made with the user-defined number.
  return TDImpPtr(new (std::nothrow) TDTagImp(GetTagType()));
}

// ---- user-defined tag ----------------------------------------------------------------------

TDUserDefinedTagImp::TDUserDefinedTagImp(unsigned char const *tagClass, int32_t stringLen, TDNameImpPtr const &name,
                                         TDTypedefImpPtr const &typedefImp)
    : TDTagBaseImp(kUserDefinedTagType, stringLen, name, typedefImp), tagClass_(CopyPStr(tagClass)) {}

// Frees the class-name block that CopyPStr made.
TDUserDefinedTagImp::~TDUserDefinedTagImp() {
  if (tagClass_) DSDisposePtr(tagClass_);
  tagClass_ = nullptr;
}

// Adds the class name's Pascal-string hash, or 1 when there is no name.
int32_t TDUserDefinedTagImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDTagBaseImp::ComputeHashValue());
  h += tagClass_ ? static_cast<uint32_t>(GetPStrHashValue(tagClass_)) : 1u;
  return static_cast<int32_t>(h);
}

// From kTagClass on, the class name counts as a Pascal string padded to even length, matching the
// alignment 2 given to WritePStr. A 4- or 5-character name takes 6 bytes; a null name counts 2
// bytes.
MgErr TDUserDefinedTagImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (size && (!writer || writer->FindInSaveTable(this) < 0) && VersionOf(writer) >= StreamVersion::kTagClass)
    *size += tagClass_ ? ((tagClass_[0] + 2) & ~1) : 2;
  return TDTagBaseImp::GetFlatSizeForSaving(size, writer, index);
}

// The other must also be user-defined. Two null names match, one null name does not, else PStrCmp
// decides. Here an empty name and a null name differ.
int32_t TDUserDefinedTagImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDTagBaseImp::IsSameAs(other) || !other.IsUserDefinedTag()) return 0;
  unsigned char const *theirs = static_cast<TDUserDefinedTagImp const &>(other).tagClass_;
  if (!tagClass_ || !theirs) return tagClass_ == theirs;
  return PStrCmp(tagClass_, theirs) == 0;
}

// The empty copy starts with its own copy of this class name.
TDImpPtr TDUserDefinedTagImp::NewEmptyImp() const {
  return TDImpPtr(new (std::nothrow) TDUserDefinedTagImp(tagClass_));
}

// The class name follows the base parts only from kTagClass on; a null name is written as the
// empty Pascal string.
MgErr TDUserDefinedTagImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDTagBaseImp::FlattenTDPartsForSaving(writer)) return err;
  if (writer->GetVersion() >= StreamVersion::kTagClass) {
    static unsigned char const kEmpty[1] = {0};
    writer->WritePStr(tagClass_ ? tagClass_ : kEmpty, 2);
  }
  return mgNoErr;
}

// The 256-byte buffer holds a length byte of up to 255 plus its text. An empty name read back
// leaves tagClass_ null, so null and empty both come back as null.
MgErr TDUserDefinedTagImp::ConstructTD(TDDataReader *reader) {
  if (MgErr err = TDTagBaseImp::ConstructTD(reader)) return err;
  if (reader->GetVersion() >= StreamVersion::kTagClass) {
    unsigned char text[256];
    reader->ReadPStr(text, 2);
    if (reader->GetError() != 0) return reader->GetError();
    if (text[0]) return SetTagClass(text);
  }
  return mgNoErr;
}

// The hash is invalidated and the old block freed first, so null clears the name. On allocation
// failure the name stays null and mFullErr is returned.
MgErr TDUserDefinedTagImp::SetTagClass(unsigned char const *pascalString) {
  InvalidateHash();
  if (tagClass_) DSDisposePtr(tagClass_);
  tagClass_ = nullptr;
  if (!pascalString) return mgNoErr;
  tagClass_ = CopyPStr(pascalString);
  return tagClass_ ? mgNoErr : mFullErr;
}

// A null name prints as empty quotes; the base lines follow.
void TDUserDefinedTagImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = vantrix_internal::TabbedPrefix(prefix);
  std::string name = tagClass_ ? std::string(reinterpret_cast<char const *>(tagClass_ + 1), tagClass_[0]) : "";
  vantrix_internal::DebugLine(extended + "tag user defined class name = '" + name + "'", kIdTagPrint);
  TDTagBaseImp::PrintDebugStr(prefix);
}

// Adds a class-name check to the base CmpTD. When no 0x100 was set and the other is user-defined,
// the names must agree, with null and empty both counting as unset; otherwise 0x100 is set.
int32_t TDUserDefinedTagImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  int32_t result = CmpTDTagAndLength(other, flags);
  if (result == CmpTDResult::kTypesDiffer && (!other || !other->IsTag())) return acc | result;
  if (!(result & 0x100) && other->IsUserDefinedTag()) {
    unsigned char const *theirs = static_cast<TDUserDefinedTagImp const *>(other)->tagClass_;
    bool mineSet = HasTagClass() != 0, theirsSet = theirs && theirs[0];
    if (mineSet != theirsSet || (mineSet && PStrCmp(tagClass_, theirs) != 0)) result |= 0x100;
  }
  return acc | result | CmpUserData(other, flags, result);
}

// Null class names sort before set ones, and two nulls tie.
int32_t TDUserDefinedTagImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDTagBaseImp::CompareForSorting(other)) return r;
  if (!other || !other->IsUserDefinedTag()) return 0;
  unsigned char const *theirs = static_cast<TDUserDefinedTagImp const *>(other)->tagClass_;
  if (!tagClass_ || !theirs) return tagClass_ ? 1 : (theirs ? -1 : 0);
  return PStrCmp(tagClass_, theirs);
}

// ---- the host's comparison -------------------------------------------------------------------

int32_t TDCallTagBaseComparisonFunc(TDRTagBase const &tag, VxVariant *userData1, VxVariant *userData2,
                                    VXContext *context1, VXContext *context2, int *status) {
  // A null status is reported as serious and answers 1, meaning different. With no host procedure
  // installed, the answer is also 1, with status 0.
  if (!status) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdStatus, "status in TDCallTagBaseComparisonFunc cannot be NULL");
    return 1;
  }
  if (!gComparison) {
    *status = 0;
    return 1;
  }
  return gComparison(tag, userData1, userData2, context1, context2, status);
}

// A second install is reported but still replaces the first; null uninstalls.
void TDRTagBase::SetComparisonFunc(TagComparisonProc proc) {
  if (gComparison)
    FUNDO_DEBUG_REPORT(kDebugSerious, kIdRedefine, "Redefining comparison function in TDRTagBase::SetComparisonFunc");
  gComparison = proc;
}

// ---- handles ---------------------------------------------------------------------------------

namespace {
// Unchecked casts: callers test imp_ first and rely on the kind check in the handle constructors.
TDTagBaseImp const *Tag(TD const &td) { return static_cast<TDTagBaseImp const *>(td.GetImpRaw()); }
TDUserDefinedTagImp *UserTag(TD const &td) { return static_cast<TDUserDefinedTagImp *>(td.GetImpRaw()); }

// Read handles get checked-in imps and write handles unchecked ones. A null imp from a failed
// allocation is passed through.
TDImpPtr NewTag(int32_t stringLen, TagType tagType, unsigned char const *name, bool checkIn) {
  TDImpPtr imp = vantrix_internal::MakeNamedImp<TDTagImp>(name, false, tagType, stringLen);
  return imp && checkIn ? imp->CheckIn() : imp;
}

TDImpPtr NewUserTag(unsigned char const *tagClass, bool checkIn) {
  // An empty class name is passed as null, so no name block is made.
  TDImpPtr imp(new (std::nothrow) TDUserDefinedTagImp(tagClass && tagClass[0] ? tagClass : nullptr));
  return imp && checkIn ? imp->CheckIn() : imp;
}
}  // namespace

// On a null handle, the getters give 0 or null and the setters give mgArgErr; SetTagType then does
// nothing.
TDWTagBase TDRTagBase::CheckOut() const { return TDWTagBase(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
TagType TDRTagBase::GetTagType() const { return imp_ ? Tag(*this)->GetTagType() : 0; }
VxVariant const *TDRTagBase::GetUserData() const { return imp_ ? Tag(*this)->GetUserData() : nullptr; }
TDRTagBase TDWTagBase::CheckIn() const { return TDRTagBase(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TagType TDWTagBase::GetTagType() const { return imp_ ? Tag(*this)->GetTagType() : 0; }
void TDWTagBase::SetTagType(TagType tagType) const {
  if (imp_) static_cast<TDTagBaseImp *>(imp_.get())->SetTagType(tagType);
}
VxVariant const *TDWTagBase::GetUserData() const { return imp_ ? Tag(*this)->GetUserData() : nullptr; }
MgErr TDWTagBase::SetUserData(VxVariant const *userData) const {
  return imp_ ? static_cast<TDTagBaseImp *>(imp_.get())->SetUserData(userData) : mgArgErr;
}

TDRTag::TDRTag(int32_t stringLen, TagType tagType, unsigned char const *name)
    : TDRTagBase(NewTag(stringLen, tagType, name, true), 1) {}
// A variable string length is used when none is given.
TDRTag::TDRTag(TagType tagType, unsigned char const *name)
    : TDRTagBase(NewTag(TDStringLen::kVariable, tagType, name, true), 1) {}
TDWTag::TDWTag(int32_t stringLen, TagType tagType, unsigned char const *name)
    : TDWTagBase(NewTag(stringLen, tagType, name, false), 1) {}
TDWTag::TDWTag(TagType tagType, unsigned char const *name)
    : TDWTagBase(NewTag(TDStringLen::kVariable, tagType, name, false), 1) {}

TDRUserDefinedTag::TDRUserDefinedTag(unsigned char const *tagClass) : TDRTagBase(NewUserTag(tagClass, true), 1) {}
TDWUserDefinedTag::TDWUserDefinedTag(unsigned char const *tagClass) : TDWTagBase(NewUserTag(tagClass, false), 1) {}
TDWUserDefinedTag TDRUserDefinedTag::CheckOut() const {
  return TDWUserDefinedTag(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}
TDRUserDefinedTag TDWUserDefinedTag::CheckIn() const { return TDRUserDefinedTag(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
// Same as CheckOut, but the result is another write handle of the user-defined kind.
TDWUserDefinedTag TDWUserDefinedTag::Clone() const {
  return TDWUserDefinedTag(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}
unsigned char const *TDRUserDefinedTag::GetTagClass() const { return imp_ ? UserTag(*this)->GetTagClass() : nullptr; }
int32_t TDRUserDefinedTag::HasTagClass() const { return imp_ ? UserTag(*this)->HasTagClass() : 0; }
unsigned char const *TDWUserDefinedTag::GetTagClass() const { return imp_ ? UserTag(*this)->GetTagClass() : nullptr; }
int32_t TDWUserDefinedTag::HasTagClass() const { return imp_ ? UserTag(*this)->HasTagClass() : 0; }
MgErr TDWUserDefinedTag::SetTagClass(unsigned char const *pascalString) const {
  return imp_ ? UserTag(*this)->SetTagClass(pascalString) : mgArgErr;
}
// Truncates the C string to 255 bytes, the Pascal limit: a 300-byte string keeps its first 255. A
// null string clears the name.
MgErr TDWUserDefinedTag::SetTagClassCStr(unsigned char const *cString) const {
  if (!imp_) return mgArgErr;
  if (!cString) return UserTag(*this)->SetTagClass(nullptr);
  unsigned char pascal[256];
  size_t n = std::min<size_t>(std::strlen(reinterpret_cast<char const *>(cString)), 255);
  pascal[0] = static_cast<unsigned char>(n);
  std::memcpy(pascal + 1, cString, n);
  return UserTag(*this)->SetTagClass(pascal);
}

TDR TDRFromImpCheckIn(TDImpPtr const &imp) { return imp ? TDR(imp->CheckIn(), 1) : TDR(); }

// ---- shared descriptor and factory -------------------------------------------------------------

namespace {
// The cache slot behind GetTagTD.
GlobalTypeEntry gTagEntry;

class TDTagFactory : public TDTypeFactory {
 public:
  // Reads the 4-byte string length and 2-byte tag type that FlattenTDPartsForSaving writes first,
  // so the imp class can be chosen before ConstructTD reads the rest. Without a reader the
  // defaults are a variable length and type 0.
  TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t, int32_t *) override {
    int32_t stringLen = reader ? reader->ReadI32() : TDStringLen::kVariable;
    int32_t tagType = reader ? reader->ReadI16() : 0;
    // Valid types are 1 to 23. An out-of-range value is retried with its two bytes swapped: 768
    // (0x0300) becomes 3. When the swap is also out of range, as for 0 or 0xFF00, the invalid
    // value is kept.
    if (tagType <= 0 || tagType >= 24) {
      FUNDO_DEBUG_REPORT(kDebugLevel2, kIdInvalid, ("invalid tag type:" + std::to_string(tagType)).c_str());
      auto word = static_cast<uint16_t>(tagType);
      int32_t swapped = static_cast<int16_t>(static_cast<uint16_t>((word >> 8) | (word << 8)));
      if (swapped >= 1 && swapped <= 23) {
        FUNDO_DEBUG_REPORT(kDebugLevel0, kIdReplace,
                           ("replacing invalid tag type:" + std::to_string(tagType) + " with:" + std::to_string(swapped))
                               .c_str());
        tagType = swapped;
      }
    }
    // Type 5 gets the user-defined imp with no class name yet; its ConstructTD reads the name.
    if (tagType == kUserDefinedTagType)
      return TDImpPtr(new (std::nothrow) TDUserDefinedTagImp(nullptr, stringLen));
    return TDImpPtr(new (std::nothrow) TDTagImp(tagType, stringLen));
  }
};
}  // namespace

// Built once through TDSharedType as a type-0 tag with no name.
TDR const &GetTagTD() {
  return TDSharedType(gTagEntry, [] { return TDRTag(0, nullptr); });
}

// The static factory lives for the whole program and is registered under kTag.
void RegisterTagTypeFactory() {
  static TDTagFactory factory;
  RegisterTypeFactory(TDCode::kTag, &factory);
}
