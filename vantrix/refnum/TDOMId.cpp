// Object-manager ids: the base, the kind table, the dictionary, the handles
// and the basic, container and VX object families.
#include "vantrix/refnum/TDOMId.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/TrackedMalloc.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/internal/OMIdKinds.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumKinds.h"
#include "vantrix/refnum/internal/RefnumRecords.h"

using vantrix_internal::AsPrefix;
using vantrix_internal::BoundedPrefix;
using vantrix_internal::DebugLine;
using vantrix_internal::MessageId;
using vantrix_internal::OMIdKindExistsInVersion;

namespace {

// The text doubles as the message id.
void OMIdReport(_DebugOutputLevel level, char const *text, int line) {
  DebugReportAt(__FILE__, line, "", level, MessageId(text), text);
}

// Appends the kind to the report in hex.
void ReportKind(char const *text, uint16_t kind, int line) {
  DebugReportAt(__FILE__, line, "", kDebugLevel2, MessageId(text), text, DbgFmtHex(kind));
}

// Below kVXClass122 class 122 is saved as another id; every other class
// id is saved as the host's class table has it for the version.
bool VXClassNeedsManager(uint16_t classID, uint32_t version) {
  // For example, class 122 at a version below kVXClass122 gives false. It is written as 16469
  // without asking the host, and ConstructOMId maps 16469 back to 122 for those versions.
  return !(version < OMIdVersion::kVXClass122 && classID == 122);
}

// Whether `omid` can be saved at `version`, asked before anything of its
// record is written: a refused save writes nothing. The refusal is reported.
MgErr CheckSavable(TDOMIdImp const &omid, uint32_t version) {
  // A kind unknown at the target version is refused first. A VX object whose class must be looked
  // up also needs a registered manager; this lets FlattenOMIdPartsForSaving call the manager
  // without a null check.
  if (!OMIdKindExistsInVersion(omid.GetObjectType(), version)) {
    OMIdReport(kDebugLevel2, "Writing type that did not exist in previous version", __LINE__);
    return mgGenericErr;
  }
  if (omid.IsVXObjOMId() &&
      VXClassNeedsManager(static_cast<TDVXObjOMIdImp const &>(omid).GetClassID(), version) &&
      !GetVXObjectManager()) {
    OMIdReport(kDebugSerious, "No VX object manager to save a VX object OMId", __LINE__);
    return mgGenericErr;
  }
  return mgNoErr;
}

}  // namespace

// ---- base -------------------------------------------------------------------------------

TDOMIdImp::~TDOMIdImp() = default;

// Kind squared, with unsigned wraparound; kind 15 gives 225. Subclasses add their own members on
// top of this.
int32_t TDOMIdImp::ComputeHashValue() const {
  uint32_t k = kind_;
  return static_cast<int32_t>(k * k);
}

// A null writer skips the version check. The 2 bytes are the kind word.
MgErr TDOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (!size) return mgArgErr;
  if (writer) {
    if (MgErr err = CheckSavable(*this, writer->GetVersion())) return err;
  }
  *size += 2;
  return mgNoErr;
}

// The base compares only kinds; subclasses add their own members.
int32_t TDOMIdImp::IsSameAs(TDOMIdImp const &other) const { return kind_ == other.kind_ ? 1 : 0; }
VXContext const *TDOMIdImp::GetContext() const { return nullptr; }
// The base holds no context but still drops its cached hash.
void TDOMIdImp::SetContext(VXContext const *) { InvalidateHash(); }
bool TDOMIdImp::HoldsContext() const { return false; }

// Returns 0; only a real change (queryOnly zero) invalidates the hash.
int32_t TDOMIdImp::UnephemeralizeTD(int32_t queryOnly) {
  if (!queryOnly) InvalidateHash();
  return 0;
}

MgErr TDOMIdImp::FlattenOMIdForSaving(TDDataWriter *) const { return mgNoErr; }

// Refused saves write nothing, because the check runs before the kind word. Before kDataValueKind,
// kind 32 is written as 18, so such a stream reads back as kind 18.
MgErr TDOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  uint32_t v = writer->GetVersion();
  if (MgErr err = CheckSavable(*this, v)) return err;
  uint16_t word = (v < OMIdVersion::kDataValueKind && kind_ == 32) ? 18 : kind_;
  writer->WriteI16(static_cast<int16_t>(word));
  return mgNoErr;
}

MgErr TDOMIdImp::ConstructOMId(TDDataReader *) { return mgNoErr; }
int32_t TDOMIdImp::DefinedType(int32_t) const { return 1; }
int32_t TDOMIdImp::CompareForSorting(TDOMIdImp const *) const { return 0; }
int32_t TDOMIdImp::IsBasicOMId() const { return 0; }
int32_t TDOMIdImp::IsIOBaseOMId() const { return 0; }
int32_t TDOMIdImp::IsIOOMId() const { return 0; }
int32_t TDOMIdImp::IsIVIOMId() const { return 0; }
int32_t TDOMIdImp::IsUserDefinedOMId() const { return 0; }
int32_t TDOMIdImp::IsEventRegOMId() const { return 0; }
int32_t TDOMIdImp::IsContainerBaseOMId() const { return 0; }
int32_t TDOMIdImp::IsContainerOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjAppOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjVIOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjStrictVIOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjControlOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjStrictControlOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjProjectOMId() const { return 0; }
int32_t TDOMIdImp::IsVXObjSceneOMId() const { return 0; }
int32_t TDOMIdImp::IsDotNetOMId() const { return 0; }
int32_t TDOMIdImp::IsUDClassInstOMId() const { return 0; }
int32_t TDOMIdImp::IsAutoOMId() const { return 0; }
int32_t TDOMIdImp::IsDataLogFileRefType() const { return 0; }
int32_t TDOMIdImp::IsVXObjVXTargetOMId() const { return 0; }

TDTraverseValue TDOMIdImp::TraverseTD(TDVisitFunction, void *, TDShouldRecurseFunction) const {
  return kTraverseContinue;
}

int32_t TDOMIdImp::Accept(ITDVisitor *) const { return 0; }
void TDOMIdImp::PrintDebugStr(unsigned char const *) const {}

// Reached only by kinds without their own comparison; it reports the kind and answers
// kDifferentClass.
int32_t TDOMIdImp::OMIdCompare(TDOMIdImp const *, int32_t) const {
  ReportKind("OMIdCmp: unrecognized OMIdKind ", kind_, __LINE__);
  return OMIdCmpResult::kDifferentClass;
}

// A different kind, or a null other, stops here. Each OMIdCompare override therefore only sees
// OMIds of its own kind.
int32_t TDOMIdImp::CmpWithMode(TDOMIdImp const *other, int32_t mode) const {
  if (!other || other->kind_ != kind_) return OMIdCmpResult::kOtherKind;
  return OMIdCompare(other, mode);
}

int32_t TDOMIdImp::OMIdCmpClasses(TDOMIdImp const *other, int32_t a, int32_t b) const {
  // Bit 1 is always set, bit 2 is added for `a` and bit 16 for `b`. For example, both set gives
  // 1+2+16 = 19, and only `b` gives 17.
  int32_t mode = a && b ? 19 : (b ? 17 : (a ? 3 : 1));
  return CmpWithMode(other, mode);
}

TDOMIdImpPtr TDOMIdImp::CheckInThrough(TDOMIdImpPtr (*make)(TDOMIdImp const &)) const {
  // The held descriptors are checked in by `make`, outside the dictionary's
  // lock: no two dictionary locks are ever held at once.
  return TheOMIdDictionary().CheckIn(*this, [make](TDOMIdImp const *self) { return make(*self); });
}

// ---- dictionary and kind table ------------------------------------------------------

namespace {
alignas(OMIdDictionary) unsigned char gOMIdDictionaryStorage[sizeof(OMIdDictionary)];
OMIdDictionary *gOMIdDictionary = nullptr;
std::mutex gOMIdDictionaryMake;
TDOMIdFactory *gOMIdFactories[kNumOMIdKinds] = {};
}  // namespace

// Creation still happens under the lock.
OMIdDictionary &TheOMIdDictionary() {
  // Every OMId check-in asks for it: once made, it is read without the
  // lock. Its deletor clears the pointer only when the runtime stops.
  if (OMIdDictionary *made = std::atomic_ref<OMIdDictionary *>(gOMIdDictionary).load(std::memory_order_acquire))
    return *made;
  // Rechecks under the lock: another thread may have built the dictionary between the unlocked
  // load and taking the lock.
  std::lock_guard<std::mutex> guard(gOMIdDictionaryMake);
  if (OMIdDictionary *made = gOMIdDictionary) return *made;
  return *MGPlacementMake(gOMIdDictionaryStorage, &gOMIdDictionary);
}

// A function-local static, built once on first use; the returned reference stays valid for the
// whole run.
TDOMIdImpPtr const &GNullOMIdImpPtr() {
  static TDOMIdImpPtr const null;
  return null;
}

// Out-of-range kinds are reported and ignored. A second registration for the same kind is reported
// but still replaces the first.
void RegisterOMIdFactory(int16_t kind, TDOMIdFactory *factory) {
  if (kind < 0 || kind >= static_cast<int16_t>(kNumOMIdKinds)) {
    OMIdReport(kDebugSerious, "Registering an invalid OMId factory", __LINE__);
    return;
  }
  if (gOMIdFactories[kind]) OMIdReport(kDebugSerious, "Reregistering a OMId factory", __LINE__);
  gOMIdFactories[kind] = factory;
}

// Null for an out-of-range kind or one with no registered factory.
TDOMIdFactory *GetOMIdFactory(uint16_t kind) { return kind < kNumOMIdKinds ? gOMIdFactories[kind] : nullptr; }

// Reads the kind word, checks it against the stream's version, makes an empty imp from the kind's
// factory and lets it read its own parts. Any failure yields null. A negative word becomes a large
// unsigned kind, which GetOMIdFactory turns away.
TDOMIdImpPtr ConstructEltOMId(TDDataReader *reader) {
  if (!reader) return TDOMIdImpPtr();
  auto kind = static_cast<uint16_t>(reader->ReadI16());
  if (reader->GetError() != 0) return TDOMIdImpPtr();
  // A kind the stream's version did not have could not be saved there again.
  TDOMIdFactory *factory = OMIdKindExistsInVersion(kind, reader->GetVersion()) ? GetOMIdFactory(kind) : nullptr;
  if (!factory) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, MessageId("ConstructEltOMId(): omid kind  is invalid."),
                             "ConstructEltOMId(): omid kind ", kind, " is invalid.");
    return TDOMIdImpPtr();
  }
  TDOMIdImpPtr imp = factory->NewEmptyOMIdImp(kind, reader->GetContext());
  if (!imp || imp->ConstructOMId(reader) != mgNoErr) return TDOMIdImpPtr();
  return imp;
}

// ---- handles ----------------------------------------------------------------------------

int32_t TDOMId::Accept(ITDVisitor *visitor) const {
  // Returns 1 whenever an imp exists; the imp's own answer is ignored.
  if (!imp_) return 0;
  imp_->Accept(visitor);
  return 1;
}

int32_t TDOMId::PrintDebugStr() const {
  DebugLine("TDOMId {", MessageId("TDOMId {"));
  if (imp_) {
    imp_->PrintDebugStr(reinterpret_cast<unsigned char const *>(""));
  } else {
    DebugLine("\tNULL", MessageId("\tNULL"));
  }
  DebugLine("\t}", MessageId("\t}"));
  return 0;
}

// A null `this` gives kThisNull. A null other reaches CmpWithMode as a null imp and gives
// kOtherKind.
int32_t TDOMId::Compare(TDOMId const &other, int32_t mode) const {
  if (!imp_) return OMIdCmpResult::kThisNull;
  return imp_->CmpWithMode(other.imp_.get(), mode);
}

// A null imp is never refused here; the setters check for null themselves before calling.
MgErr TDOMId::RefuseShared(char const *operation) const {
  if (!imp_ || !imp_->IsReadOnlyOMId()) return mgNoErr;
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, MessageId("Refused to change a shared OMId: "),
                           "Refused to change a shared OMId: ", operation);
  return mgArgErr;
}

TDWOMId TDROMId::CheckOut() const { return TDWOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

// A null handle is reported and gives a null shared handle.
TDROMId TDWOMId::CheckIn() const {
  if (!imp_) {
    OMIdReport(kDebugLevel0, "bad", __LINE__);
    return TDROMId();
  }
  return TDROMId(imp_->CheckIn());
}

TDWOMId TDWOMId::Clone() const { return TDWOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

namespace {
// Shared descriptors are skipped: only private ones take the context.
TDTraverseValue SetContextVisit(TDImpPtr const &td, void *data) {
  if (td && !td->IsReadOnlyTD()) td->SetContext(static_cast<VXContext const *>(data));
  return kTraverseContinue;
}
}  // namespace

// Sets the OMId's own context, then every private descriptor it reaches. The const_cast exists
// only because the visitor's data is a plain void pointer.
void TDWOMId::SetContextRecursive(VXContext const *context) const {
  if (!imp_ || RefuseShared("SetContextRecursive") != mgNoErr) return;
  imp_->SetContext(context);
  imp_->TraverseTD(&SetContextVisit, const_cast<VXContext *>(context), nullptr);
}

TDROMId const &GNullOMId() {
  static TDROMId const null;
  return null;
}

// Wraps the given imp itself, with no clone and no check-in.
TDROMId MakeTDROMIdFromTDOMIdImp(TDOMIdImp const *imp) {
  return TDROMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(imp)));
}

// ---- basic ------------------------------------------------------------------------------

bool IsBasicOMIdKind(uint16_t kind) {
  // The same set that RegisterOMIdFactories gives the basic factory; keep the two lists in step.
  switch (kind) {
    case 0: case 2: case 3: case 4: case 5: case 9: case 13: case 16: case 19: case 31: case 34: case 35: case 36:
      return true;
    default:
      return false;
  }
}

// A basic OMId has nothing but its kind and flags to copy.
TDOMIdImpPtr TDBasicOMIdImp::CloneOrCheckOut() const {
  TDOMIdImpPtr copy(new (std::nothrow) TDBasicOMIdImp(GetObjectType()));
  if (copy) CopyFlagsForCheckOut(*copy);
  return copy;
}

TDOMIdImpPtr TDBasicOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    TDOMIdImpPtr copy(new (std::nothrow) TDBasicOMIdImp(self.GetObjectType()));
    if (copy) self.CopyFlagsForCheckIn(*copy);
    return copy;
  });
}

// A non-basic kind leaves the handle null. Otherwise the stack probe is swapped for the shared
// entry.
TDRBasicOMId::TDRBasicOMId(uint16_t kind) {
  if (!IsBasicOMIdKind(kind)) return;
  TDBasicOMIdImp made(kind);
  imp_ = made.CheckIn();
}

TDWBasicOMId::TDWBasicOMId(uint16_t kind) {
  if (IsBasicOMIdKind(kind)) imp_ = TDOMIdImpPtr(new (std::nothrow) TDBasicOMIdImp(kind));
}

TDWBasicOMId TDRBasicOMId::CheckOut() const { return TDWBasicOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }
TDRBasicOMId TDWBasicOMId::CheckIn() const { return TDRBasicOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWBasicOMId TDWBasicOMId::Clone() const { return TDWBasicOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

namespace {
class TDBasicOMIdFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t kind, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDBasicOMIdImp(kind));
  }
};
}  // namespace

// ---- container base ---------------------------------------------------------------------

TDContainerOMIdBaseImp::~TDContainerOMIdBaseImp() = default;

// The base hash plus the element's hash when there is one.
int32_t TDContainerOMIdBaseImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDOMIdImp::ComputeHashValue());
  if (subTD_) h += static_cast<uint32_t>(subTD_->GetHashValue());
  return static_cast<int32_t>(h);
}

// The 4 bytes are the kind word and the presence flag that FlattenOMIdPartsForSaving writes; the
// element's referenced record is counted on top.
MgErr TDContainerOMIdBaseImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (!size) return mgArgErr;
  if (writer) {
    if (MgErr err = CheckSavable(*this, writer->GetVersion())) return err;
  }
  *size += 4;
  if (!subTD_) return mgNoErr;
  return vantrix_internal::AddReferencedRecordSize(subTD_, writer, size);
}

// Requires the same kind and a container-base OMId. Two absent elements count as the same; pointer
// identity is tried before the deep comparison.
int32_t TDContainerOMIdBaseImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (other.GetObjectType() != GetObjectType() || !other.IsContainerBaseOMId()) return 0;
  TDImpPtr const &b = static_cast<TDContainerOMIdBaseImp const &>(other).subTD_;
  if (!subTD_ || !b) return !subTD_ && !b ? 1 : 0;
  return subTD_.get() == b.get() || subTD_->IsSameAs(*b) ? 1 : 0;
}

int32_t TDContainerOMIdBaseImp::UnephemeralizeTD(int32_t queryOnly) {
  if (!subTD_) return 0;
  // A shared element is never changed: it only answers the question.
  if (subTD_->IsReadOnlyTD()) return subTD_->UnephemeralizeTD(1);
  if (!queryOnly) InvalidateHash();
  return subTD_->UnephemeralizeTD(queryOnly);
}

// Null writer gives mgArgErr; a null element is left to SaveReferencedRecord.
MgErr TDContainerOMIdBaseImp::FlattenOMIdForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  // Before the element's record: a refused save writes nothing.
  if (MgErr err = CheckSavable(*this, writer->GetVersion())) return err;
  // Writes the element's record so the parts can refer to it by its save-table index.
  return vantrix_internal::SaveReferencedRecord(subTD_, writer);
}

// The save-table index is looked up before anything is written. The parts are the kind word, the
// flag, then the index, and ConstructOMId reads the flag and index after ConstructEltOMId has
// taken the kind.
MgErr TDContainerOMIdBaseImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  int32_t at = subTD_ ? writer->FindInSaveTable(subTD_.get()) : -1;
  // A flag without its index could not be read back.
  if (subTD_ && at < 0) return mgGenericErr;
  if (MgErr err = TDOMIdImp::FlattenOMIdPartsForSaving(writer)) return err;
  writer->WriteI16(subTD_ ? 1 : 0);
  if (subTD_) writer->WriteVariableSizeField(at);
  return mgNoErr;
}

// A flag of 0 clears the element; any other value reads a referenced record.
MgErr TDContainerOMIdBaseImp::ConstructOMId(TDDataReader *reader) {
  InvalidateHash();
  if (!reader) return mgArgErr;
  int16_t flag = reader->ReadI16();
  if (reader->GetError() != 0) return mgGenericErr;
  if (flag == 0) {
    subTD_ = TDImpPtr();
    return mgNoErr;
  }
  return vantrix_internal::ReadReferencedRecord(reader, &subTD_);
}

// With no element the answer is 0, unlike the base's 1.
int32_t TDContainerOMIdBaseImp::DefinedType(int32_t how) const { return subTD_ ? subTD_->DefinedType(how) : 0; }

// A missing element sorts first; the same element pointer compares equal without a deep
// comparison.
int32_t TDContainerOMIdBaseImp::CompareForSorting(TDOMIdImp const *other) const {
  if (!other || !other->IsContainerBaseOMId()) return 0;
  TDImpPtr const &b = static_cast<TDContainerOMIdBaseImp const *>(other)->subTD_;
  int32_t hasA = subTD_ ? 1 : 0, hasB = b ? 1 : 0;
  if (hasA != hasB) return hasA - hasB;
  if (!hasA || subTD_.get() == b.get()) return 0;
  return subTD_->CompareForSortingCommon(b.get());
}

// The visitor may hand back a replacement element in `fresh`, which is stored through SetSubTD. A
// -1 from the element is not passed up; the caller gets kTraverseContinue instead.
TDTraverseValue TDContainerOMIdBaseImp::TraverseTD(TDVisitFunction visit, void *data,
                                                   TDShouldRecurseFunction shouldRecurse) const {
  if (!subTD_) return kTraverseContinue;
  TDImpPtr fresh;
  TDTraverseValue r = subTD_->TraverseTD(visit, data, shouldRecurse, &fresh);
  // Only exhausted memory fails here, and the old sub-type then stays.
  if (fresh) static_cast<void>(const_cast<TDContainerOMIdBaseImp *>(this)->SetSubTD(TD(fresh, 1)));
  return static_cast<int32_t>(r) == -1 ? kTraverseContinue : r;
}

void TDContainerOMIdBaseImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  DebugLine(p + "element = {", MessageId("element = {"));
  if (subTD_) {
    subTD_->PrintDebugStr(AsPrefix(p));
  } else {
    DebugLine(p + "\tNULL", MessageId("\tNULL"));
  }
  DebugLine(p + "\t}", MessageId("\t}"));
}

// A shared element is returned as is; a private one is cloned so the caller cannot change the held
// one.
TDImpPtr TDContainerOMIdBaseImp::GetSubTD() const {
  if (!subTD_ || subTD_->IsReadOnlyTD()) return subTD_;
  return subTD_->CloneOrCheckOut();
}

// The hash is invalidated even on failure. Shared descriptors are held directly; private ones are
// copied, and a failed copy gives mFullErr.
MgErr TDContainerOMIdBaseImp::SetSubTD(TD const &td) {
  InvalidateHash();
  if (td.IsNull()) return mgArgErr;
  if (td.GetImpRaw()->IsReadOnlyTD()) {
    subTD_ = td.GetImp();
    return mgNoErr;
  }
  TDImpPtr copy = td.GetImpRaw()->CloneOrCheckOut();
  if (!copy) return mFullErr;
  subTD_ = copy;
  return mgNoErr;
}

void TDContainerOMIdBaseImp::RemoveSubTD() {
  InvalidateHash();
  subTD_ = TDImpPtr();
}

// The element is checked in so a stored entry holds only shared descriptors. The hash is
// invalidated after subTD_ is set, because the assignment bypasses SetSubTD.
void TDContainerOMIdBaseImp::MemberCheckIn(TDContainerOMIdBaseImp &target) const {
  CopyFlagsForCheckIn(target);
  target.subTD_ = subTD_ ? subTD_->CheckIn() : TDImpPtr();
  target.InvalidateHash();
}

// The element gets a private copy, so the new OMId can change it without touching the source.
void TDContainerOMIdBaseImp::MemberCloneOrCheckOut(TDContainerOMIdBaseImp &target) const {
  CopyFlagsForCheckOut(target);
  target.subTD_ = subTD_ ? subTD_->CloneOrCheckOut() : TDImpPtr();
  target.InvalidateHash();
}

// ---- container --------------------------------------------------------------------------

bool IsTypedContainerOMIdKind(uint16_t kind) {
  // Kind 33 is registered with the container factory for reading but is refused by the handle
  // constructors.
  return kind == 1 || kind == 17 || kind == 18 || kind == 25 || kind == 32;
}

TDOMIdImpPtr TDContainerOMIdImp::CloneOrCheckOut() const {
  auto *made = new (std::nothrow) TDContainerOMIdImp(GetObjectType());
  TDOMIdImpPtr copy(made);
  if (made) MemberCloneOrCheckOut(*made);
  return copy;
}

TDOMIdImpPtr TDContainerOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto *made = new (std::nothrow) TDContainerOMIdImp(self.GetObjectType());
    TDOMIdImpPtr copy(made);
    if (made) static_cast<TDContainerOMIdImp const &>(self).MemberCheckIn(*made);
    return copy;
  });
}

// Answers with the element's DefinedType(0); 0 without an element.
int32_t TDContainerOMIdImp::IsDataLogFileRefType() const {
  return GetSubTDNoCopy() ? GetSubTDNoCopy()->DefinedType(0) : 0;
}

// The mode is ignored. A missing element on either side gives kDifferentClass; otherwise the
// elements decide using CmpTDCommon mode 8.
int32_t TDContainerOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t) const {
  if (!other || !other->IsContainerBaseOMId()) return OMIdCmpResult::kDifferentClass;
  TDImpPtr a = GetSubTD();
  TDImpPtr b = static_cast<TDContainerOMIdBaseImp const *>(other)->GetSubTD();
  if (!a || !b) return OMIdCmpResult::kDifferentClass;
  return a->CmpTDCommon(b.get(), 8);
}

// A kind outside IsTypedContainerOMIdKind leaves the handle null.
TDRContainerOMId::TDRContainerOMId(uint16_t kind, TDR const &subTD) {
  if (!IsTypedContainerOMIdKind(kind)) return;
  TDContainerOMIdImp made(kind, subTD.GetImp());
  imp_ = made.CheckIn();
}

TDWContainerOMId::TDWContainerOMId(uint16_t kind, TD const &subTD) {
  if (IsTypedContainerOMIdKind(kind)) imp_ = TDOMIdImpPtr(new (std::nothrow) TDContainerOMIdImp(kind, subTD.GetImp()));
}

TDWContainerOMId TDRContainerOMId::CheckOut() const {
  return TDWContainerOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr());
}
TDRContainerOMId TDWContainerOMId::CheckIn() const { return TDRContainerOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWContainerOMId TDWContainerOMId::Clone() const {
  return TDWContainerOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr());
}

TDR TDRContainerOMIdBase::GetSubTD() const {
  if (!imp_ || !imp_->IsContainerBaseOMId()) return TDR();
  return TDR(static_cast<TDContainerOMIdBaseImp *>(imp_.get())->GetSubTD(), 1);
}

TDW TDWContainerOMIdBase::GetSubTD() const {
  if (!imp_ || !imp_->IsContainerBaseOMId()) return TDW();
  return TDW(static_cast<TDContainerOMIdBaseImp *>(imp_.get())->GetSubTD(), 1);
}

// A null handle gives mgGenericErr, and a shared OMId is refused before SetSubTD copies the
// descriptor.
MgErr TDWContainerOMIdBase::SetSubTD(TD const &td) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetSubTD")) return err;
  return static_cast<TDContainerOMIdBaseImp *>(imp_.get())->SetSubTD(td);
}

MgErr TDWContainerOMIdBase::RemoveSubTD() const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("RemoveSubTD")) return err;
  static_cast<TDContainerOMIdBaseImp *>(imp_.get())->RemoveSubTD();
  return mgNoErr;
}

namespace {
class TDContainerOMIdFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t kind, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDContainerOMIdImp(kind));
  }
};
}  // namespace

// ---- VX object ------------------------------------------------------------------------

namespace {
// Set through SetVXObjectManager. While null, every class query below answers 0 and OMIdCompare
// answers kDifferentClass.
IVXObjectManagerForVantrix *gVXObjectManager = nullptr;

// "VXXC" and "XNDI" as older writers stored them, byte-reversed.
bool IsReversedExternalType(uint32_t code) {
  unsigned char b[4];
  std::memcpy(b, &code, 4);
  return std::memcmp(b, "CXXV", 4) == 0 || std::memcmp(b, "IDNX", 4) == 0;
}

// Reverses the byte order: bytes b0 b1 b2 b3 become b3 b2 b1 b0.
uint32_t Reversed(uint32_t code) {
  unsigned char b[4], r[4];
  std::memcpy(b, &code, 4);
  for (int i = 0; i < 4; ++i) r[i] = b[3 - i];
  std::memcpy(&code, r, 4);
  return code;
}

// Without a manager no class is a kind of any other.
int32_t ClassIsA(uint16_t classID, uint16_t base) {
  return gVXObjectManager && gVXObjectManager->ClassIsA(classID, base) ? 1 : 0;
}

// 1 as soon as one base matches; an empty list gives 0.
int32_t ClassIsAnyOf(uint16_t classID, std::initializer_list<uint16_t> bases) {
  for (uint16_t b : bases)
    if (ClassIsA(classID, b)) return 1;
  return 0;
}

constexpr std::initializer_list<uint16_t> kProjectClasses = {73, 74, 93, 96, 94, 99, 98, 97, 82, 133, 81};
constexpr std::initializer_list<uint16_t> kSceneClasses = {104, 112, 84, 111};
}  // namespace

void SetVXObjectManager(IVXObjectManagerForVantrix *manager) { gVXObjectManager = manager; }
IVXObjectManagerForVantrix *GetVXObjectManager() { return gVXObjectManager; }

int32_t IsSceneClass(int32_t classID) { return ClassIsAnyOf(static_cast<uint16_t>(classID), kSceneClasses); }

TDVXObjOMIdImp::TDVXObjOMIdImp(uint16_t classID, TDImpPtr const &subTD)
    : TDContainerOMIdBaseImp(kVXObjOMIdKind, subTD), classID_(classID) {}

TDVXObjOMIdImp::TDVXObjOMIdImp(uint16_t classID, TDImpPtr const &subTD, uint32_t extClassType,
                               QualifiedName const &extClassName)
    : TDContainerOMIdBaseImp(kVXObjOMIdKind, subTD), classID_(classID), extClassType_(extClassType) {
  // A constructor cannot answer: only exhausted memory fails, leaving the class name empty.
  static_cast<void>(extClassName_.Copy(extClassName));
}

// The container hash plus the class id, the external type and the name's element count, with
// unsigned wraparound.
int32_t TDVXObjOMIdImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDContainerOMIdBaseImp::ComputeHashValue());
  h += classID_;
  h += extClassType_;
  h += static_cast<uint32_t>(extClassName_.NumElts());
  return static_cast<int32_t>(h);
}

// Below kVXExternalClass only the 2-byte class id follows the base. From that version on, the
// class id and the external flag take 4, and a named class adds 4 for the type plus the name's
// flat size. This mirrors FlattenOMIdPartsForSaving.
MgErr TDVXObjOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (MgErr err = TDContainerOMIdBaseImp::GetFlatSizeForSaving(size, writer)) return err;
  uint32_t v = writer ? writer->GetVersion() : CurrentAppVersion();
  if (v < OMIdVersion::kVXExternalClass) {
    *size += 2;
    return mgNoErr;
  }
  *size += 4;
  if (extClassName_.NumElts() > 0) *size += 4 + extClassName_.GetFlatSize(v);
  return mgNoErr;
}

// Besides the container part, the class id, external type and external name must all match.
int32_t TDVXObjOMIdImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (!other.IsVXObjOMId() || !TDContainerOMIdBaseImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDVXObjOMIdImp const &>(other);
  return classID_ == o.classID_ && extClassType_ == o.extClassType_ && extClassName_.Equal(o.extClassName_) ? 1 : 0;
}

// Built with no element; MemberCloneOrCheckOut then puts in a private copy of this one's element.
TDOMIdImpPtr TDVXObjOMIdImp::CloneOrCheckOut() const {
  auto *made = new (std::nothrow) TDVXObjOMIdImp(classID_, TDImpPtr(), extClassType_, extClassName_);
  TDOMIdImpPtr copy(made);
  if (made) MemberCloneOrCheckOut(*made);
  return copy;
}

TDOMIdImpPtr TDVXObjOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto const &vx = static_cast<TDVXObjOMIdImp const &>(self);
    auto *made = new (std::nothrow) TDVXObjOMIdImp(vx.classID_, TDImpPtr(), vx.extClassType_, vx.extClassName_);
    TDOMIdImpPtr copy(made);
    if (made) vx.MemberCheckIn(*made);
    return copy;
  });
}

// CheckSavable runs first, so the manager call in the else branch only happens with a manager
// registered. A class the host does not know at that version is written as kVXObjDefaultClass.
MgErr TDVXObjOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (!writer) return mgArgErr;
  uint32_t v = writer->GetVersion();
  uint16_t id = classID_;
  if (MgErr err = CheckSavable(*this, v)) return err;
  if (!VXClassNeedsManager(id, v)) {
    id = 16469;
  } else if (!gVXObjectManager->ClassExistsInVersion(v, id)) {
    // Whether the class exists in an older version only the host knows.
    id = kVXObjDefaultClass;
  }
  // The container parts come before the class id, matching ConstructOMId, which reads the base
  // first.
  if (MgErr err = TDContainerOMIdBaseImp::FlattenOMIdPartsForSaving(writer)) return err;
  writer->WriteU16(id);
  // Older readers stop after the class id; so does this writer.
  if (v < OMIdVersion::kVXExternalClass) return mgNoErr;
  bool external = extClassName_.NumElts() > 0;
  writer->WriteI16(external ? 1 : 0);
  if (!external) return mgNoErr;
  writer->Write4Char(extClassType_);
  return extClassName_.Flatten(writer);
}

// Inside the remap window, each id is mapped once by the if-else chain, so 16494 becomes 16492 and
// stops there instead of going on to 101.
MgErr TDVXObjOMIdImp::ConstructOMId(TDDataReader *reader) {
  InvalidateHash();
  if (MgErr err = TDContainerOMIdBaseImp::ConstructOMId(reader)) return err;
  uint32_t v = reader->GetVersion();
  uint16_t id = reader->ReadU16();
  if (v >= OMIdVersion::kVXClassRemapFrom && v < OMIdVersion::kVXClassRemapTo) {
    if (id == 16492) {
      id = 101;
    } else if (id == 16493) {
      id = 2;
    } else if (id == 16494) {
      id = 16492;
    }
  }
  if (v < OMIdVersion::kVXClass122 && id == 16469) id = 122;
  classID_ = id;
  // The external fields are reset so values from an earlier read never survive into this one.
  extClassType_ = 0;
  extClassName_.Clear();
  if (v < OMIdVersion::kVXExternalClass) return reader->GetError() ? mgGenericErr : mgNoErr;
  int16_t flag = reader->ReadI16();
  if (reader->GetError() != 0) return mgGenericErr;
  if (flag == 0) return mgNoErr;
  uint32_t type = reader->Read4Char();
  // Only writers older than kVXExtTypeReversed stored the type byte-reversed.
  if (v < OMIdVersion::kVXExtTypeReversed && IsReversedExternalType(type)) type = Reversed(type);
  extClassType_ = type;
  if (MgErr err = extClassName_.UnFlatten(reader)) return err;
  // Without a name the writer saves no external part: a type alone reads
  // as none, so the OMId read is the one its writer would save.
  if (extClassName_.NumElts() == 0) extClassType_ = 0;
  return reader->GetError() ? mgGenericErr : mgNoErr;
}

// Ordered by class id first, then element, then external name, then external type.
int32_t TDVXObjOMIdImp::CompareForSorting(TDOMIdImp const *other) const {
  if (!other || !other->IsVXObjOMId()) return 0;
  auto const &o = static_cast<TDVXObjOMIdImp const &>(*other);
  if (classID_ != o.classID_) return static_cast<int32_t>(classID_) - static_cast<int32_t>(o.classID_);
  if (int32_t r = TDContainerOMIdBaseImp::CompareForSorting(other)) return r;
  if (int32_t r = extClassName_.Compare(o.extClassName_)) return r;
  if (extClassType_ != o.extClassType_) return extClassType_ > o.extClassType_ ? 1 : -1;
  return 0;
}

int32_t TDVXObjOMIdImp::IsVXObjAppOMId() const { return classID_ == 1 ? 1 : 0; }
int32_t TDVXObjOMIdImp::IsVXObjVIOMId() const { return ClassIsA(classID_, 2); }

// Needs class 2 or a subclass of it, and an element that is a function.
int32_t TDVXObjOMIdImp::IsVXObjStrictVIOMId() const {
  return ClassIsA(classID_, 2) && GetSubTDNoCopy() && GetSubTDNoCopy()->IsFunction() ? 1 : 0;
}

int32_t TDVXObjOMIdImp::IsVXObjControlOMId() const {
  return gVXObjectManager && gVXObjectManager->ClassIsControl(classID_) ? 1 : 0;
}

// Needs a control class and an element that is present and not void.
int32_t TDVXObjOMIdImp::IsVXObjStrictControlOMId() const {
  return IsVXObjControlOMId() && GetSubTDNoCopy() && !GetSubTDNoCopy()->IsVoid() ? 1 : 0;
}

int32_t TDVXObjOMIdImp::IsVXObjProjectOMId() const { return ClassIsAnyOf(classID_, kProjectClasses); }
int32_t TDVXObjOMIdImp::IsVXObjSceneOMId() const { return ClassIsAnyOf(classID_, kSceneClasses); }
int32_t TDVXObjOMIdImp::IsVXObjVXTargetOMId() const { return ClassIsA(classID_, 91); }

void TDVXObjOMIdImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  DebugLine(p + "class ID = " + std::to_string(classID_), MessageId("class ID = "));
  TDContainerOMIdBaseImp::PrintDebugStr(AsPrefix(p));
}

// Without a manager nothing compares equal. For the same class, VI-like classes compare strictness
// and then function elements, and control-like classes compare external names, strictness and then
// elements. Other classes are reported as unrecognized. Different classes are only considered with
// kClassHierarchy set, through the object manager's convertibility.
int32_t TDVXObjOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t mode) const {
  using namespace OMIdCmpResult;
  IVXObjectManagerForVantrix *vx = gVXObjectManager;
  if (!vx) return kDifferentClass;
  auto const *o = other && other->IsVXObjOMId() ? static_cast<TDVXObjOMIdImp const *>(other) : nullptr;
  if (o && o->classID_ == classID_) {
    uint16_t id = classID_;
    if (!vx->ClassHasDataType(id)) return kSame;
    if (vx->ClassIsA(id, 2)) {
      int32_t a = IsVXObjStrictVIOMId(), b = o->IsVXObjStrictVIOMId();
      if (!a && !b) return kSame;
      if (!a) return kConvertible;
      if (!b) return kDifferentClass;
      TDImpPtr sa = GetSubTD(), sb = o->GetSubTD();
      if (!sa || !sb || sa->CmpTDCommon(sb.get(), 0x20000028) != 0) return kStrictWithoutType;
      return kSame;
    }
    if (!vx->ClassIsControlLike(id)) {
      ReportKind("OMIdCmp: unreconginzed OMIdVXClass ", id, __LINE__);
      return kDifferentClass;
    }
    // Having no external name where the other has one makes the answer at best kConvertible.
    int32_t answer = kSame;
    if (extClassName_.NumElts() > 0) {
      if (o->extClassName_.NumElts() == 0 || extClassName_.Compare(o->extClassName_) != 0) return kDifferentClass;
    } else if (o->extClassName_.NumElts() > 0) {
      answer = kConvertible;
    }
    int32_t a = IsVXObjStrictControlOMId(), b = o->IsVXObjStrictControlOMId();
    if (!a && !b) return answer;
    if (!a) return kConvertible;
    if (!b) return kDifferentClass;
    TDImpPtr sa = GetSubTD(), sb = o->GetSubTD();
    if (!sa || !sb) return kStrictWithoutType;
    if (sa->CmpTDCommon(sb.get(), 8) != 0) return kDifferentClass;
    // Elements that match under mode 8 but not under the stricter check only lower the answer to
    // kConvertible.
    if (sa->CmpTDCommon(sb.get(), (mode & OMIdCmpMode::kControlTypeLoose) ? 2 : 10) != 0) answer = kConvertible;
    return answer;
  }
  if (!(mode & OMIdCmpMode::kClassHierarchy)) return kDifferentClass;
  IObjectManagerForVantrix *om = GetObjectManagerForVantrix();
  if (!om) return kDifferentClass;
  TDROMId r1 = MakeTDROMIdFromTDOMIdImp(this), r2 = MakeTDROMIdFromTDOMIdImp(other);
  if ((mode & OMIdCmpMode::kAskConvertible) && om->IsConvertible(r1, r2)) return kConvertible;
  // Two strict controls with equal elements fall back to whether their classes' OMIds convert.
  if (o && IsVXObjStrictControlOMId() && o->IsVXObjStrictControlOMId()) {
    TDImpPtr sa = GetSubTD(), sb = o->GetSubTD();
    if (sa && sb && sa->CmpTDCommon(sb.get(), 0) == 0) {
      if (!(mode & OMIdCmpMode::kAskConvertible)) return kDifferentClass;
      TDROMId x, y;
      om->GetClassOMId(r1, &x);
      om->GetClassOMId(r2, &y);
      return om->IsConvertible(x, y) ? kConvertible : kDifferentClass;
    }
  }
  return kDifferentClass;
}

void TDVXObjOMIdImp::SetClassID(uint16_t classID) {
  InvalidateHash();
  classID_ = classID;
}

void TDVXObjOMIdImp::SetExtClassType(uint32_t type) {
  InvalidateHash();
  extClassType_ = type;
}

// Copying a name onto itself is skipped.
MgErr TDVXObjOMIdImp::SetExtClassName(QualifiedName const &name) {
  InvalidateHash();
  if (&name == &extClassName_) return mgNoErr;
  return extClassName_.Copy(name);
}

namespace {
// Casts without checking the kind.
TDVXObjOMIdImp *VX(TDOMIdImpPtr const &imp) { return static_cast<TDVXObjOMIdImp *>(imp.get()); }

TDOMIdImpPtr NewVX(uint16_t classID, TD const &subTD, uint32_t type, QualifiedName const &name) {
  return TDOMIdImpPtr(new (std::nothrow) TDVXObjOMIdImp(classID, subTD.GetImp(), type, name));
}
}  // namespace

TDRVXObjOMId::TDRVXObjOMId(uint16_t classID, TDR const &subTD)
    : TDRVXObjOMId(classID, subTD, 0, QualifiedName::kEmpty()) {}

TDRVXObjOMId::TDRVXObjOMId(uint16_t classID, TDR const &subTD, uint32_t extClassType,
                           QualifiedName const &extClassName) {
  // The private imp is checked in and then released; a failed allocation leaves the handle null.
  TDOMIdImpPtr made = NewVX(classID, subTD, extClassType, extClassName);
  if (made) imp_ = made->CheckIn();
}

TDWVXObjOMId::TDWVXObjOMId(uint16_t classID, TD const &subTD)
    : TDWVXObjOMId(classID, subTD, 0, QualifiedName::kEmpty()) {}

TDWVXObjOMId::TDWVXObjOMId(uint16_t classID, TD const &subTD, uint32_t extClassType,
                           QualifiedName const &extClassName)
    : TDWOMId(NewVX(classID, subTD, extClassType, extClassName)) {}

TDWVXObjOMId TDRVXObjOMId::CheckOut() const { return TDWVXObjOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }
TDRVXObjOMId TDWVXObjOMId::CheckIn() const { return TDRVXObjOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWVXObjOMId TDWVXObjOMId::Clone() const { return TDWVXObjOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

uint16_t TDRVXObjOMId::GetClassID() const { return imp_ ? VX(imp_)->GetClassID() : 0; }
uint32_t TDRVXObjOMId::GetExtClassType() const { return imp_ ? VX(imp_)->GetExtClassType() : 0; }
// A null handle gets the shared empty name, never a temporary.
QualifiedName const &TDRVXObjOMId::GetExtClassName() const {
  return imp_ ? VX(imp_)->GetExtClassName() : QualifiedName::kEmpty();
}
// External means having a name; the type alone does not count.
int32_t TDRVXObjOMId::IsExternalClass() const { return imp_ && VX(imp_)->GetExtClassName().NumElts() > 0 ? 1 : 0; }

uint16_t TDWVXObjOMId::GetClassID() const { return imp_ ? VX(imp_)->GetClassID() : 0; }
uint32_t TDWVXObjOMId::GetExtClassType() const { return imp_ ? VX(imp_)->GetExtClassType() : 0; }
QualifiedName const &TDWVXObjOMId::GetExtClassName() const {
  return imp_ ? VX(imp_)->GetExtClassName() : QualifiedName::kEmpty();
}
int32_t TDWVXObjOMId::IsExternalClass() const { return imp_ && VX(imp_)->GetExtClassName().NumElts() > 0 ? 1 : 0; }

// A null handle here gives mgArgErr, whereas the IVI and container setters give mgGenericErr.
MgErr TDWVXObjOMId::SetClassID(uint16_t classID) const {
  if (!imp_) return mgArgErr;
  if (MgErr err = RefuseShared("SetClassID")) return err;
  VX(imp_)->SetClassID(classID);
  return mgNoErr;
}

MgErr TDWVXObjOMId::SetExtClassType(uint32_t type) const {
  if (!imp_) return mgArgErr;
  if (MgErr err = RefuseShared("SetExtClassType")) return err;
  VX(imp_)->SetExtClassType(type);
  return mgNoErr;
}

MgErr TDWVXObjOMId::SetExtClassName(QualifiedName const &name) const {
  if (!imp_) return mgArgErr;
  if (MgErr err = RefuseShared("SetExtClassName")) return err;
  return VX(imp_)->SetExtClassName(name);
}

// Only the name is copied, not the type; a non-VX or null other clears the name.
MgErr TDWVXObjOMId::SetExtClassInfoFromOMId(TDROMId const &other) const {
  if (!imp_) return mgArgErr;
  if (MgErr err = RefuseShared("SetExtClassInfoFromOMId")) return err;
  TDOMIdImp *o = other.GetImpRaw();
  if (!o || !o->IsVXObjOMId()) return VX(imp_)->SetExtClassName(QualifiedName::kEmpty());
  return VX(imp_)->SetExtClassName(static_cast<TDVXObjOMIdImp *>(o)->GetExtClassName());
}

namespace {
class TDVXObjOMIdFactory : public TDOMIdFactory {
 public:
  // The kind lands in the class id until ConstructOMId reads the stored one.
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t kind, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDVXObjOMIdImp(kind, TDImpPtr()));
  }
};

TDBasicOMIdFactory gBasicOMIdFactory;
TDContainerOMIdFactory gContainerOMIdFactory;
TDVXObjOMIdFactory gVXObjOMIdFactory;
std::once_flag gOMIdFactoriesOnce;
}  // namespace

// call_once makes repeated calls do nothing, so no "Reregistering" reports come from here.
void RegisterOMIdFactories() {
  std::call_once(gOMIdFactoriesOnce, [] {
    for (int16_t kind : {0, 2, 34, 3, 4, 5, 9, 13, 16, 19, 31, 35, 36}) RegisterOMIdFactory(kind, &gBasicOMIdFactory);
    for (int16_t kind : {1, 17, 18, 25, 32, 33}) RegisterOMIdFactory(kind, &gContainerOMIdFactory);
    RegisterOMIdFactory(kVXObjOMIdKind, &gVXObjOMIdFactory);
    vantrix_internal::RegisterIOOMIdFactory();
    vantrix_internal::RegisterUserDefinedOMIdFactory();
    vantrix_internal::RegisterIVIOMIdFactory();
    vantrix_internal::RegisterEventRegOMIdFactory();
    vantrix_internal::RegisterAutoOMIdFactory();
  });
}

// All imp memory goes through the tracked allocator. The nothrow form passes a null result back to
// `new (std::nothrow)` callers, and the plain form throws bad_alloc.
void *TDOMIdImp::operator new(std::size_t size, std::nothrow_t const &) noexcept { return TrackedMalloc(size); }
void *TDOMIdImp::operator new(std::size_t size) {
  if (void *p = TrackedMalloc(size)) return p;
  throw std::bad_alloc();
}
// Pairs with both allocation forms above.
void TDOMIdImp::operator delete(void *p) noexcept { TrackedFree(p); }
