// Refnums with context and user data, and the host procedures that know
// what the user data means.
#include "vantrix/refnum/TDRCRefnum.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumHandleCopies.h"
#include "vantrix/refnum/internal/RefnumRecords.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/variant/VxVariant.h"
#include "vantrix/variant/VxVariantFlat.h"

using vantrix_internal::MessageId;

namespace {

// Message id attached to both debug lines that PrintDebugStr writes.
constexpr uint32_t kIdRCRefnumPrint = 0x56580001u;

// Host procedures, one process-wide slot each, shared by all refnums. Each starts null and is
// filled through Install by the static setters at the end of the file. An empty comparison, widen
// or error slot makes the matching TDCall function answer 1. An empty embedded-type slot is
// reported by the member that needs it.
TDRCRefnumComparisonFunc gComparison = nullptr;
TDRCRefnumWidenFunc gWiden = nullptr;
TDRCRefnumGetUserDataErrorFunc gUserDataError = nullptr;
TDGetEmbeddedDataTypeProc M_GetEmbeddedDataTypeProc = nullptr;
TDHasEmbeddedDataTypeProc M_HasEmbeddedDataTypeProc = nullptr;
TDSetEmbeddedDataTypeProc M_SetEmbeddedDataTypeProc = nullptr;

// Reports text at the given level with this file and the caller's line. The message id is built
// from the same text by MessageId.
void RCRefnumReport(_DebugOutputLevel level, char const *text, int line) {
  DebugReportAt(__FILE__, line, "", level, MessageId(text), text);
}

// A replaced procedure is reported; a first one, the same one again or
// null into an empty slot is not.
template <class F>
void Install(F &slot, F f, char const *message, int line) {
  // The report does not stop the install: the new procedure replaces the old one either way. That
  // includes null, which empties the slot again.
  if (slot && slot != f) RCRefnumReport(kDebugSerious, message, line);
  slot = f;
}

// Checked narrowing to the I/O-base OMId kind. A null OMId or one of another kind gives null
// rather than a wrong cast, and every tag and user-data path below starts here.
TDIOBaseOMIdImp *IOBase(TDOMIdImp *omid) {
  return omid && omid->IsIOBaseOMId() ? static_cast<TDIOBaseOMIdImp *>(omid) : nullptr;
}

// The same checked narrowing for descriptors. Comparing against a plain refnum or any non-RC TD
// gets null, which callers treat as no match.
TDRCRefnumImp const *AsRC(TDImp const *imp) {
  return imp && imp->IsRCRefnum() ? static_cast<TDRCRefnumImp const *>(imp) : nullptr;
}

// Destroys the variant it holds on every path out.
struct VariantOwner {
  // Owned variant; null until VxVariantCopy fills it.
  VxVariant *var = nullptr;
  ~VariantOwner() { VxVariantDestroy(var); }
};

}  // namespace

// A version carries user data when it is at least kRCUserDataFrom, lies outside the half-open gap
// from kRCUserDataGapFrom up to but not including kRCUserDataGapTo, and is not exactly
// kRCUserDataNone. So kRCUserDataGapFrom itself carries none, while kRCUserDataGapTo itself does.
bool RCUserDataInStream(uint32_t v) {
  using namespace RefnumVersion;
  return v >= kRCUserDataFrom && !(v >= kRCUserDataGapFrom && v < kRCUserDataGapTo) && v != kRCUserDataNone;
}

// Not exported: the library's own comparison reaches the host through it.
int32_t TDCallRCRefnumComparisonFunc(TDROMId omid, VxVariant *userData1, VxVariant *userData2,
                                     VXContext const *context1, VXContext const *context2, int *status) {
  // A null status could not receive the host's answer, so the host is never called and 1 is
  // returned.
  if (!status) {
    RCRefnumReport(kDebugSerious, "status in TDCallRCRefnumComparisonFunc cannot be NULL", __LINE__);
    return 1;
  }
  // Without a host procedure the answer is status 0 and result 1. CmpUserData turns any nonzero
  // result into 0x100 whatever the status.
  if (!gComparison) {
    *status = 0;
    return 1;
  }
  // The host's return value and *status pass through unchanged.
  return gComparison(omid, userData1, userData2, context1, context2, status);
}

int32_t TDCallRCRefnumWidenFunc(TDROMId omid, VxVariant *userData1, VxVariant *userData2, VXContext const *context1,
                                VXContext const *context2, VxVariant *widened, int *status) {
  // The guard order is the same as for the comparison call: the status pointer is checked first,
  // then the slot.
  if (!status) {
    RCRefnumReport(kDebugSerious, "status in TDCallRCRefnumWidenFunc cannot be NULL", __LINE__);
    return 1;
  }
  if (!gWiden) {
    *status = 0;
    return 1;
  }
  return gWiden(omid, userData1, userData2, context1, context2, widened, status);
}

int32_t TDCallRCRefnumGetUserDataErrorFunc(TDROMId omid, VxVariant *userData1, VxVariant *userData2,
                                           VXContext const *context1, VXContext const *context2, LStr ***errorText) {
  // Here the out-parameter checked is errorText. Without a host procedure it is set to null, so
  // the caller never reads stale text.
  if (!errorText) {
    RCRefnumReport(kDebugSerious, "errStr in TDCallRCRefnumGetUserDataErrorFunc cannot be NULL", __LINE__);
    return 1;
  }
  if (!gUserDataError) {
    *errorText = nullptr;
    return 1;
  }
  return gUserDataError(omid, userData1, userData2, context1, context2, errorText);
}

// ---- the implementation ------------------------------------------------------------------

TDRCRefnumImp::TDRCRefnumImp(TDOMIdImpPtr const &omid, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(omid, name, typedefImp) {}

// Only the local user data is owned and destroyed. context_ is cleared but not freed.
TDRCRefnumImp::~TDRCRefnumImp() {
  VxVariantDestroy(userData_);
  userData_ = nullptr;
  context_ = nullptr;
}

// Adds, with unsigned wraparound, the base hash, the context's address and, when present, the
// local user data's hash. A tag's user data is not hashed. Because the address is part of it, the
// same refnum in another context hashes differently.
int32_t TDRCRefnumImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDRefnumImp::ComputeHashValue());
  h += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context_));
  if (userData_) h += VxVariantComputeHash(userData_);
  return static_cast<int32_t>(h);
}

// The base size, covering the OMId and common parts, comes first. An error there stops before any
// user data is counted.
MgErr TDRCRefnumImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (MgErr err = TDRefnumImp::GetFlatSizeForSaving(size, writer, index)) return err;
  // Without a writer the current application version decides whether user data is counted.
  uint32_t v = writer ? writer->GetVersion() : CurrentAppVersion();
  // A record already saved is referred to by its index: no parts follow.
  if (size && RCUserDataInStream(v) && (!writer || writer->FindInSaveTable(this) < 0))
    *size += static_cast<int32_t>(VxVariantGetFlattenedSize(userData_, v));
  return mgNoErr;
}

// Equal when the base parts match, the other is an RC refnum with the very same context pointer,
// and either both lack local user data or the two variants are same-as.
int32_t TDRCRefnumImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDRefnumImp::IsSameAs(other)) return 0;
  TDRCRefnumImp const *o = AsRC(&other);
  if (!o || context_ != o->context_) return 0;
  // Compares presence only: one null and one non-null variant is a mismatch.
  if (!userData_ != !o->userData_) return 0;
  if (!userData_) return 1;
  return VxVariantIsSameAs(o->userData_, userData_) ? 1 : 0;
}

// Copies the base members, then the context, then the local user data. When the OMId holds a tag,
// the user data belongs to the tag, so no local copy is made; local data found in that state is
// only reported.
void TDRCRefnumImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDRefnumImp::MemberCloneOrCheckOut(target);
  // The downcast is unchecked, so target must be a TDRCRefnumImp.
  auto *t = static_cast<TDRCRefnumImp *>(target.get());
  // SetContext also hands the context to the copy's OMId and invalidates the copy's hash.
  t->SetContext(context_);
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (io && io->HasTagTD()) {
    if (userData_) RCRefnumReport(kDebugLevel2, "Should not have user data if we have a tag td", __LINE__);
    return;
  }
  // This copy step answers nothing: only exhausted memory fails, and the copy then has no user data.
  static_cast<void>(t->SetUserData(userData_));
}

// Same steps as MemberCloneOrCheckOut, except that a failed user-data copy is reported at the
// serious level instead of being ignored.
void TDRCRefnumImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDRefnumImp::MemberCheckIn(target);
  auto *t = static_cast<TDRCRefnumImp *>(target.get());
  t->SetContext(context_);
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (io && io->HasTagTD()) {
    if (userData_) RCRefnumReport(kDebugLevel2, "Should not have user data if we have a tag td", __LINE__);
    return;
  }
  if (t->SetUserData(userData_)) RCRefnumReport(kDebugSerious, "TDRCRefnumImp::MemberCheckIn Error", __LINE__);
}

MgErr TDRCRefnumImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  return vantrix_internal::FlattenRefnumAfterItsOMId(*this, writer, index);
}

// The parts are the OMId's parts followed by the user data variant. This order must match
// ConstructTD, which unflattens the variant after the base has read the OMId. Versions without
// user data write nothing more, and a null writer adds nothing after the base.
MgErr TDRCRefnumImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDRefnumImp::FlattenTDPartsForSaving(writer)) return err;
  if (!writer || !RCUserDataInStream(writer->GetVersion())) return mgNoErr;
  // VxVariantFlatten gives no result of its own, so success is read back from the writer's error.
  VxVariantFlatten(userData_, writer);
  return writer->GetError();
}

// Reads the base record, then the user data when the version carries it, then takes the reader's
// context. context_ is set only when every earlier step succeeded.
MgErr TDRCRefnumImp::ConstructTD(TDDataReader *reader) {
  if (MgErr err = TDRefnumImp::ConstructTD(reader)) return err;
  if (!reader) return mgArgErr;
  if (RCUserDataInStream(reader->GetVersion())) {
    if (MgErr err = VxVariantUnFlatten(reader, &userData_, 0)) return err;
  }
  context_ = reader->GetContext();
  return mgNoErr;
}

int32_t TDRCRefnumImp::DataSizeCore(ITargetPlatformAlignment *target) const {
  return target ? target->GetPointerSize() : 4;
}

// Each datum takes 4 stream bytes whatever DatumWidth is. The input is skipped and the destination
// zero-filled at DatumWidth bytes per datum, so count = 3 skips 12 bytes and clears 12 bytes at
// the default width. More than 0x7FFFFFFF bytes is a short-stream error with nothing skipped. The
// return value is how far the offset actually moved.
int32_t TDRCRefnumImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *) const {
  if (!reader || !reader->GetBuffer() || count <= 0) return 0;
  InputBuf *in = reader->GetBuffer();
  uint32_t before = in->GetOffset();
  uint64_t bytes = uint64_t{4} * static_cast<uint64_t>(count);
  if (bytes > 0x7FFFFFFFu) {
    reader->SetError(mgStreamShortErr);
    return 0;
  }
  reader->Skip(static_cast<uint32_t>(bytes));
  if (data) std::memset(data, 0, static_cast<size_t>(count) * DatumWidth());
  return static_cast<int32_t>(in->GetOffset() - before);
}

int32_t TDRCRefnumImp::WriteData(VXDataWriter *writer, void const *, int32_t count, int32_t *error) const {
  // A pending error, a null writer or buffer, or a count of zero or less writes nothing and
  // returns 0.
  if (!writer || !writer->GetBuffer() || count <= 0 || (error && *error != 0)) return 0;
  // Zero words in place of the values: so a null source works too.
  return TDRefnumImp::WriteData(writer, nullptr, count, error);
}

void TDRCRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = vantrix_internal::BoundedPrefix(prefix);
  // 64 bytes holds any %p rendering; snprintf truncates rather than overflows.
  char text[64];
  vantrix_internal::DebugLine(p + "user data = ", kIdRCRefnumPrint);
  PrintDebugVariant(vantrix_internal::AsPrefix(p), userData_);
  std::snprintf(text, sizeof text, "%p", static_cast<void const *>(context_));
  vantrix_internal::DebugLine(p + "context = " + text, kIdRCRefnumPrint);
  TDRefnumImp::PrintDebugStr(vantrix_internal::AsPrefix(p));
}

// Returns bits that CmpTD ORs into the base result. In exact mode, any difference in presence,
// value or type gives 0x10. Otherwise nothing is added when r already has any bit of 0x7FCE, or
// when both sides lack user data. Equal values of the same type add nothing; the remaining cases
// ask the host comparison.
int32_t TDRCRefnumImp::CmpUserData(TDImp const *other, int32_t r, int32_t flags) const {
  TDRCRefnumImp const *o = AsRC(other);
  if (!o) return 0;
  VxVariant *mine = GetUserData();
  VxVariant *theirs = o->GetUserData();
  // VxVariantGetTypeOrVoid gives the void type for a null variant, so the lambda also works when
  // one side is missing.
  auto typesDiffer = [&] { return VxVariantGetTypeOrVoid(theirs).CmpTD(VxVariantGetTypeOrVoid(mine), 9) != 0; };
  // Exact mode means bit 0 is set and 0x40000 is clear. For example, flags = 1 enters this branch,
  // while flags = 0x40001 gives 0x40001, not 1, and goes to the host path.
  if ((flags & 0x40001) == 1) {
    if (!mine != !theirs) return 0x10;
    if (!mine) return 0;
    if (VxVariantCompare(theirs, mine)) return 0x10;
    return typesDiffer() ? 0x10 : 0;
  }
  if (r & 0x7FCE) return 0;
  if (!mine && !theirs) return 0;
  if (VxVariantCompare(theirs, mine) == 0) {
    // Equal values stop here only when theirs is null or the types match. Equal values of
    // differing types still go to the host.
    if (!theirs || !typesDiffer()) return 0;
  }
  int status = 0;
  // The host sees this refnum's OMId, with this side's user data and context passed first. A
  // nonzero call result becomes 0x100; otherwise the host's status is the answer.
  int32_t e = TDCallRCRefnumComparisonFunc(MakeTDROMIdFromTDOMIdImp(GetOMIdRaw()), mine, theirs, context_,
                                           o->context_, &status)
                  ? 0x100
                  : status;
  // With 0x40000 set and an FPGA interface type on the other side, the bit of value 2 is cleared
  // from the answer.
  if ((flags & 0x40000) && other->IsFPGAInterfaceType()) e &= ~2;
  return e;
}

int32_t TDRCRefnumImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  // The base compares kinds and OMIds. User data can only add bits to its result, never clear
  // them.
  int32_t r = TDRefnumImp::CmpTD(other, flags, acc);
  return r | CmpUserData(other, r, flags);
}

int32_t TDRCRefnumImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDRefnumImp::CompareForSorting(other)) return r;
  TDRCRefnumImp const *o = AsRC(other);
  if (!o) return 0;
  auto mine = reinterpret_cast<uintptr_t>(userData_), theirs = reinterpret_cast<uintptr_t>(o->userData_);
  if (mine != theirs) return mine < theirs ? -1 : 1;
  auto a = reinterpret_cast<uintptr_t>(context_), b = reinterpret_cast<uintptr_t>(o->context_);
  if (a != b) return a < b ? -1 : 1;
  return 0;
}

// The context goes to the OMId as well as to context_, so the OMId keeps the same context that
// GetContext answers from context_. The hash is invalidated first because the context address is
// part of it.
void TDRCRefnumImp::SetContext(VXContext const *context) {
  InvalidateHash();
  if (GetOMIdRaw()) GetOMIdRaw()->SetContext(context);
  context_ = context;
}

// A writable OMId is returned as it is. A read-only one is cloned and installed through the base
// SetOMId, not this class's, so DropLocalUserDataIntoTag is not entered again. The answer is null
// when the clone or the install fails.
TDIOBaseOMIdImp *TDRCRefnumImp::WritableIOBase() {
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (!io || !io->IsReadOnlyOMId()) return io;
  // A shared OMId never changes: this refnum takes a private copy first.
  TDOMIdImpPtr copy = io->CloneOrCheckOut();
  if (!copy || TDRefnumImp::SetOMId(copy)) return nullptr;
  return IOBase(GetOMIdRaw());
}

// Acts only when there is local data and the OMId holds a tag. Afterwards the local data is
// destroyed: when the tag turns out not to be a tag, when the tag already has data (the tag's
// wins), or when it was copied over. The one exception is when no writable OMId could be made, in
// which case the local data is kept.
void TDRCRefnumImp::DropLocalUserDataIntoTag() {
  if (!userData_) return;
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (!io || !io->HasTagTD()) return;
  io = WritableIOBase();
  if (!io) return;
  TDImpPtr const &tag = io->GetTagTDNoCopy();
  if (!tag->IsTag()) {
    RCRefnumReport(kDebugLevel2, "Setting TagTD UserData when there is no TagTD!", __LINE__);
  } else if (static_cast<TDTagBaseImp const *>(tag.get())->GetUserData()) {
    RCRefnumReport(kDebugSerious, "User Data on OMId's TagTD will supercede Refnum's local User Data!", __LINE__);
  } else {
    // A read-only tag is cloned. A writable tag is changed in place, which is why only a clone has
    // to be set back on the OMId.
    TDImpPtr copy = tag->IsReadOnlyTD() ? tag->CloneOrCheckOut() : tag;
    if (copy && !static_cast<TDTagBaseImp *>(copy.get())->SetUserData(userData_) && copy != tag)
      static_cast<void>(io->SetTagTD(copy));  // only exhausted memory fails: the tag then lacks the user data
  }
  VxVariantDestroy(userData_);
  userData_ = nullptr;
}

// Once the new OMId is in place, any local user data moves into its tag, so only one copy of user
// data remains. A base failure, such as a kind mismatch, leaves everything unchanged.
MgErr TDRCRefnumImp::SetOMId(TDOMIdImpPtr const &omid) {
  if (MgErr err = TDRefnumImp::SetOMId(omid)) return err;
  DropLocalUserDataIntoTag();
  return mgNoErr;
}

TDImpPtr TDRCRefnumImp::GetTagTD() const {
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  return io ? io->GetTagTD() : TDImpPtr();
}

VxVariant *TDRCRefnumImp::GetUserData() const {
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (!io || !io->HasTagTD()) return userData_;
  TDImpPtr const &tag = io->GetTagTDNoCopy();
  // Only a read-only tag's user data is handed out here; EffectiveUserData has no such
  // restriction.
  if (!tag->IsReadOnlyTD()) {
    RCRefnumReport(kDebugSerious, "TDRCRefnumImp::GetUserData called with writable TD", __LINE__);
    return nullptr;
  }
  return tag->IsTag() ? const_cast<VxVariant *>(static_cast<TDTagBaseImp const *>(tag.get())->GetUserData())
                      : nullptr;
}

VxVariant const *TDRCRefnumImp::EffectiveUserData() const {
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (!io || !io->HasTagTD()) return userData_;
  TDImpPtr const &tag = io->GetTagTDNoCopy();
  return tag->IsTag() ? static_cast<TDTagBaseImp const *>(tag.get())->GetUserData() : nullptr;
}

// With a tag, the data is stored in the tag, using private copies of the OMId and the tag where
// they are shared. Otherwise the variant is copied, and the old local one is destroyed only after
// the copy succeeded, so a failed copy leaves the old data in place.
MgErr TDRCRefnumImp::SetUserData(VxVariant const *userData) {
  TDIOBaseOMIdImp *io = IOBase(GetOMIdRaw());
  if (io && io->HasTagTD()) {
    io = WritableIOBase();
    if (!io) return mFullErr;
    TDImpPtr const &tag = io->GetTagTDNoCopy();
    if (!tag->IsTag()) {
      RCRefnumReport(kDebugLevel2, "Setting TagTD UserData when there is no TagTD!", __LINE__);
      return mgArgErr;
    }
    // A shared tag never changes: the OMId takes a changed private copy.
    TDImpPtr copy = tag->IsReadOnlyTD() ? tag->CloneOrCheckOut() : tag;
    if (!copy) return mFullErr;
    if (MgErr err = static_cast<TDTagBaseImp *>(copy.get())->SetUserData(userData)) return err;
    // A cloned tag must be put back on the OMId; an in-place change needs nothing more.
    return copy == tag ? mgNoErr : io->SetTagTD(copy);
  }
  VxVariant *copy = nullptr;
  if (MgErr err = VxVariantCopy(userData, &copy)) return err;
  VxVariantDestroy(userData_);
  userData_ = copy;
  return mgNoErr;
}

// Requires an I/O-base OMId, which is made writable before the tag is set. Then local user data
// moves into the new tag unless that tag already has its own.
MgErr TDRCRefnumImp::SetTagTD(TDImpPtr const &tag) {
  InvalidateHash();
  if (!IOBase(GetOMIdRaw())) return mgGenericErr;
  TDIOBaseOMIdImp *io = WritableIOBase();
  if (!io) return mFullErr;
  if (MgErr err = io->SetTagTD(tag)) return err;
  DropLocalUserDataIntoTag();
  return mgNoErr;
}

MgErr TDRCRefnumImp::GetEmbeddedDataType(TDImpPtr &out) const {
  if (!M_GetEmbeddedDataTypeProc) {
    RCRefnumReport(kDebugSerious, "TDRCRefnumImp::GetEmbeddedDataType proc not set!", __LINE__);
    return mgGenericErr;
  }
  TDR type;
  // out is set only when the procedure answers 0. GetUserData passes a read-only tag's data, or
  // null for a writable tag.
  int32_t r = M_GetEmbeddedDataTypeProc(MakeTDROMIdFromTDOMIdImp(GetOMIdRaw()), GetUserData(), context_, &type);
  if (r == 0) out = type.GetImp();
  return r;
}

MgErr TDRCRefnumImp::HasEmbeddedDataType(int32_t *has) const {
  if (!M_HasEmbeddedDataTypeProc) {
    RCRefnumReport(kDebugSerious, "TDRCRefnumImp::HasEmbeddedDataType proc not set!", __LINE__);
    return mgNoErr;
  }
  return M_HasEmbeddedDataTypeProc(MakeTDROMIdFromTDOMIdImp(GetOMIdRaw()), GetUserData(), context_, has);
}

// Works on a copy of the effective user data, which the host may change in place or replace. The
// result is stored back through SetUserData, which copies it again. VariantOwner frees the working
// variant on every exit, including a throw, and the catch turns any exception into the returned
// MgErr.
MgErr TDRCRefnumImp::SetEmbeddedDataType(TDW type) {
  if (!M_SetEmbeddedDataTypeProc) {
    RCRefnumReport(kDebugSerious, "TDRCRefnumImp::SetEmbeddedDataType proc not set!", __LINE__);
    return mgGenericErr;
  }
  try {
    TDROMId omid = MakeTDROMIdFromTDOMIdImp(GetOMIdRaw());
    VariantOwner working;
    if (MgErr err = VxVariantCopy(EffectiveUserData(), &working.var))
      ThrowVXExcept(err, "GetUserDataCopy", __FILE__, __LINE__);
    // given is remembered so that a replacement can be detected by comparing pointers.
    VxVariant *given = working.var;
    if (MgErr err = M_SetEmbeddedDataTypeProc(omid, &working.var, context_, type)) {
      // A variant the procedure made before failing is the owner's now;
      // the one it replaced is ours to free.
      if (working.var != given) VxVariantDestroy(given);
      ThrowVXExcept(err, "M_SetEmbeddedDataType", __FILE__, __LINE__);
    }
    // On success as well, a replaced variant is freed here, while the new one stays owned by
    // working.
    if (working.var != given) VxVariantDestroy(given);
    if (MgErr err = SetUserData(working.var)) ThrowVXExcept(err, "SetUserData", __FILE__, __LINE__);
    return mgNoErr;
  } catch (...) {
    return MgErrOfCurrentException(__FILE__, __LINE__);
  }
}

// ---- handles --------------------------------------------------------------------------------------

namespace {
// Null for a null handle or for a TD that is not an RC refnum. const is cast away so one helper
// can serve both read and write handles.
TDRCRefnumImp *RCOf(TD const &td) { return const_cast<TDRCRefnumImp *>(AsRC(td.GetImpRaw())); }
}  // namespace

VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(RCRefnum)

TDRIOBaseOMId TDRRCRefnum::GetOMId() const {
  TDRCRefnumImp *rc = RCOf(*this);
  return rc ? TDRIOBaseOMId(rc->GetOMId()) : TDRIOBaseOMId();
}
TDWIOBaseOMId TDWRCRefnum::GetOMId() const {
  TDRCRefnumImp *rc = RCOf(*this);
  return rc ? TDWIOBaseOMId(rc->GetOMId()) : TDWIOBaseOMId();
}

// Returns the refnum's own pointer, not a copy. It stays valid only until that variant is replaced
// or destroyed.
VxVariant const *TDRRCRefnum::GetUserData() const {
  TDRCRefnumImp *rc = RCOf(*this);
  return rc ? rc->GetUserData() : nullptr;
}

namespace {
// Copies the tag's user data whenever the OMId holds a tag, whether or not the tag is read-only,
// unlike GetUserData; otherwise it copies the local data. clearOnError decides whether *out is
// reset after a failed copy; the write handle keeps whatever VxVariantCopy left there.
FUNDO_NODISCARD MgErr UserDataCopy(TDRCRefnumImp const *rc, VxVariant **out, bool clearOnError) {
  if (!out) return mgArgErr;
  if (!rc) {
    *out = nullptr;
    return 1;
  }
  TDImpPtr tag = rc->GetTagTD();
  VxVariant const *source =
      tag ? (tag->IsTag() ? static_cast<TDTagBaseImp const *>(tag.get())->GetUserData() : nullptr)
          : rc->GetUserData();
  MgErr err = VxVariantCopy(source, out);
  if (err && clearOnError) *out = nullptr;
  return err;
}
}  // namespace

MgErr TDRRCRefnum::GetUserDataCopy(VxVariant **out) const { return UserDataCopy(RCOf(*this), out, true); }
MgErr TDWRCRefnum::GetUserDataCopy(VxVariant **out) const { return UserDataCopy(RCOf(*this), out, false); }

MgErr TDWRCRefnum::SetUserData(VxVariant const *userData) const {
  TDRCRefnumImp *rc = RCOf(*this);
  return rc ? rc->SetUserData(userData) : 1;
}

TDRTagBase TDRRCRefnum::GetTagTD() const {
  TDRCRefnumImp *rc = RCOf(*this);
  TDImpPtr tag = rc ? rc->GetTagTD() : TDImpPtr();
  // The read handle gets the checked-in form of the tag.
  return TDRTagBase(tag ? tag->CheckIn() : TDImpPtr(), 1);
}

TDWTagBase TDWRCRefnum::GetTagTD() const {
  TDRCRefnumImp *rc = RCOf(*this);
  return TDWTagBase(rc ? rc->GetTagTD() : TDImpPtr(), 1);
}

MgErr TDWRCRefnum::SetTagTD(TDWTagBase tag) const {
  TDRCRefnumImp *rc = RCOf(*this);
  // Only refnums that report IsRefnumTag accept a tag. A null tag is refused rather than treated
  // as clearing; RemoveTagTD is the way to clear.
  if (!rc || !rc->IsRefnumTag() || tag.IsNull()) return mgGenericErr;
  return rc->SetTagTD(tag.GetImp());
}

void TDWRCRefnum::RemoveTagTD() const {
  TDRCRefnumImp *rc = RCOf(*this);
  // Does nothing for a null handle or an OMId that is not I/O-base.
  if (TDIOBaseOMIdImp *io = rc ? IOBase(rc->GetOMIdRaw()) : nullptr) io->RemoveTagTD();
}

MgErr TDRRCRefnum::GetEmbeddedDataType(TDR *out) const {
  TDRCRefnumImp *rc = RCOf(*this);
  TDImpPtr type;
  MgErr err = rc ? rc->GetEmbeddedDataType(type) : 1;
  // On an error *out is reset to the empty TD rather than left as it was.
  if (out) *out = err ? TDR() : TDR(type, 1);
  return err;
}

MgErr TDWRCRefnum::GetEmbeddedDataType(TDW *out) const {
  TDRCRefnumImp *rc = RCOf(*this);
  TDImpPtr type;
  MgErr err = rc ? rc->GetEmbeddedDataType(type) : 1;
  // The write handle gets its own writable copy through CloneOrCheckOut, so its changes do not
  // reach the procedure's TD.
  if (out) *out = err || !type ? TDW() : TDW(type->CloneOrCheckOut(), 1);
  return err;
}

namespace {
// Gives *has a defined 0 on every failure. A missing host procedure returns mgNoErr without
// touching *has.
FUNDO_NODISCARD MgErr HasEmbedded(TDRCRefnumImp const *rc, int32_t *has) {
  if (!rc) {
    if (has) *has = 0;
    return 1;
  }
  MgErr err = rc->HasEmbeddedDataType(has);
  if (err && has) *has = 0;
  return err;
}
}  // namespace

MgErr TDRRCRefnum::HasEmbeddedDataType(int32_t *has) const { return HasEmbedded(RCOf(*this), has); }
MgErr TDWRCRefnum::HasEmbeddedDataType(int32_t *has) const { return HasEmbedded(RCOf(*this), has); }

MgErr TDWRCRefnum::SetEmbeddedDataType(TDW const &type) const {
  TDRCRefnumImp *rc = RCOf(*this);
  return rc ? rc->SetEmbeddedDataType(type) : 1;
}

// Each slot should be set once: a different procedure replacing one already installed is reported
// at the serious level.
void TDRRCRefnum::SetComparisonFunc(TDRCRefnumComparisonFunc f) {
  Install(gComparison, f, "Redefining comparison function in TDRRCRefnum::SetComparisonFunc", __LINE__);
}
void TDRRCRefnum::SetWidenFunc(TDRCRefnumWidenFunc f) {
  Install(gWiden, f, "Redefining widen function in TDRRCRefnum::SetWidenFunc", __LINE__);
}
void TDRRCRefnum::SetGetUserDataErrorFunc(TDRCRefnumGetUserDataErrorFunc f) {
  Install(gUserDataError, f, "Redefining user data error function in TDRRCRefnum::SetGetUserDataErrorFunc",
          __LINE__);
}
void TDWRCRefnum::SetGetEmbeddedDataTypeFunc(TDGetEmbeddedDataTypeProc f) {
  Install(M_GetEmbeddedDataTypeProc, f, "Reassigning M_GetEmbeddedDataTypeProc", __LINE__);
}
void TDWRCRefnum::SetHasEmbeddedDataTypeFunc(TDHasEmbeddedDataTypeProc f) {
  Install(M_HasEmbeddedDataTypeProc, f, "Reassigning M_HasEmbeddedDataTypeProc", __LINE__);
}
void TDWRCRefnum::SetSetEmbeddedDataTypeFunc(TDSetEmbeddedDataTypeProc f) {
  Install(M_SetEmbeddedDataTypeProc, f, "Reassigning M_SetEmbeddedDataTypeProc", __LINE__);
}
