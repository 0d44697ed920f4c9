// Container refnums: the base with its element comparison and probe hook,
// the five plain kinds, the data value reference and the VX object refnum.
#include "vantrix/refnum/TDContainerRefnum.h"

#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/PairedRefnum.h"
#include "vantrix/refnum/internal/RefnumHandleCopies.h"
#include "vantrix/refnum/internal/RefnumKinds.h"
#include "vantrix/refnum/internal/RefnumRecords.h"

using vantrix_internal::MessageId;

namespace {

// Both are set by the host and start null. Without a probe function, CopyDSMechToStringForProbe
// reports and fails.
CopyDSMechToStringForProbeFunc gProbeFunc = nullptr;
VXContext const *gProbeContext = nullptr;

// An empty `text` prints only the base refnum lines. The qualified call prints them at the
// TDRefnumImp level, so an override that calls PrintKind is not entered again.
void PrintKind(TDRefnumImp const &imp, unsigned char const *prefix, std::string const &text) {
  // The indented prefix is cut to fit the print's fixed buffer, never past it.
  std::string indented = vantrix_internal::BoundedPrefix(prefix) + "\t";
  if (!text.empty()) vantrix_internal::DebugLine(indented + text, MessageId("type = "));
  imp.TDRefnumImp::PrintDebugStr(vantrix_internal::AsPrefix(indented));
}

// Null for a null imp and for any imp that is not a refnum.
TDOMIdImp const *OMIdOf(TDImp const *imp) {
  return imp && imp->IsRefnum() ? static_cast<TDRefnumImp const *>(imp)->GetOMIdRaw() : nullptr;
}

// A new writable refnum of the kind holding element as it is, made in one
// allocation with its new OMId; null when memory runs out.
template <class Imp>
TDImpPtr NewContainerRefnum(TDImpPtr const &element, TDNameImpPtr const &name) {
  // The OMId's kind is taken from the refnum class, so the refnum and its OMId cannot disagree.
  return vantrix_internal::NewPairedRefnum<Imp, TDContainerOMIdImp>(name, uint16_t{Imp::kKind}, element);
}

// The OMId of a refnum that can be made in one block with its shared copy:
// a plain container OMId (made alone or with its refnum, the classes that
// FillSharedCopy fills completely) whose copy checks nothing into any
// dictionary, having no element or one the type dictionary holds; else
// null.
TDContainerOMIdImp const *OMIdForOneBlockCopy(TDImp const *refnum) {
  // Exact type match, not dynamic_cast: a class derived from TDContainerOMIdImp may hold parts
  // that FillSharedCopy does not copy, so it is refused.
  TDOMIdImp const *omid = static_cast<TDRefnumImp const *>(refnum)->GetOMIdRaw();
  std::type_info const &type = typeid(*omid);
  if (type != typeid(TDContainerOMIdImp) && type != typeid(vantrix_internal::PairedOMId<TDContainerOMIdImp>))
    return nullptr;
  auto const *container = static_cast<TDContainerOMIdImp const *>(omid);
  TDImp const *element = container->GetSubTDNoCopy().get();
  // Usable only when the element is absent or already noted as stored.
  return element && !element->NotedAsStored() ? nullptr : container;
}

// The shared copy of `self`, a writable refnum of class Imp holding `omid`
// (OMIdForOneBlockCopy), made in one block with its shared OMId; null when
// memory runs out. The OMId's copy is made before the OMId dictionary is
// asked, which then takes one turn of its lock instead of a lookup and a
// find-or-insert; an equal OMId stored before wins, and the copy's room
// stays unused. That copy leaves no trace, as filling it checked nothing
// in.
template <class Imp>
TDImpPtr SharedCopyWithItsOMId(TDImp const *self, TDContainerOMIdImp const &omid) {
  // The block holds both objects. A failed allocation returns null before anything is built.
  char *block = vantrix_internal::NewPairBlock<Imp, TDContainerOMIdImp>();
  if (!block) return TDImpPtr();
  // The OMId is built in its room first, because the refnum's constructor takes the finished
  // shared OMId.
  auto *made = ::new (vantrix_internal::OMIdRoom<Imp, TDContainerOMIdImp>(block))
      vantrix_internal::PairedOMId<TDContainerOMIdImp>(omid.GetObjectType());
  omid.FillSharedCopy(*made);
  // From here `sharedOMId` owns the OMId, and it is moved into the refnum below.
  TDOMIdImpPtr sharedOMId(made);
  // Only a dictionary without a table fails, and the copy then serves unshared, as a check-in's does.
  static_cast<void>(TheOMIdDictionary().FindOrInsertNew(sharedOMId));
  // The refnum is built in the same block, with no name or typedef of its own.
  TDImpPtr shared(::new (vantrix_internal::RefnumRoom<Imp, TDContainerOMIdImp>(block))
                      vantrix_internal::PairedRefnum<Imp, TDContainerOMIdImp>(std::move(sharedOMId), TDNameImpPtr(),
                                                                              TDTypedefImpPtr()));
  // Calls the TDImp-level member check-in; the shared OMId is already in place.
  self->TDImp::MemberCheckIn(shared);
  return shared;
}

// The shared form of a container refnum of class Imp. A miss stores a copy
// made without an OMId of its own, since the check-in gives it the shared
// OMId at once: the OMId a new empty imp comes with would be made only to
// be dropped. Imps of other classes, or holding no OMId of the kind, take
// the general way.
template <class Imp>
TDImpPtr CheckInContainer(TDImp const *imp) {
  // Null in, null out.
  if (!imp) return TDImpPtr();
  // The identity of the type records, without comparing their names: a
  // class this test does not know takes the general way, which answers the
  // same.
  std::type_info const *type = &typeid(*imp);
  // Compares the type records' addresses, which is cheaper than comparing names. A miss only means
  // the general path is taken.
  bool known = type == &typeid(vantrix_internal::PairedRefnum<Imp, TDContainerOMIdImp>) || type == &typeid(Imp);
  TDOMIdImp const *omid = known ? static_cast<TDRefnumImp const *>(imp)->GetOMIdRaw() : nullptr;
  // Imps without an OMId, or whose OMId kind differs from Imp::kKind, use their own CheckIn.
  if (!omid || omid->GetObjectType() != Imp::kKind) return imp->CheckIn();
  // The lambda runs only when the dictionary holds no equal imp, and makes the copy that gets
  // stored.
  return GTDDictionary().CheckIn(*imp, [](TDImp const *self) {
    if constexpr (std::is_same_v<Imp, TDDataValueRefnumImp>) {
      // Its own member check-in adds the external flag.
      TDImpPtr shared(new (std::nothrow) Imp(TDOMIdImpPtr(), TDNameImpPtr(), TDTypedefImpPtr()));
      if (shared) self->MemberCheckIn(shared);
      return shared;
    } else {
      // The one-block path is taken only for OMIds that OMIdForOneBlockCopy accepts.
      if (TDContainerOMIdImp const *plain = OMIdForOneBlockCopy(self)) return SharedCopyWithItsOMId<Imp>(self, *plain);
      // The refnum's member check-in, with the shared OMId handed to the
      // copy as it is made rather than set and dropped after: a refnum
      // whose OMId cannot be checked in is no refnum of its kind.
      void *room = Imp::operator new(sizeof(Imp), std::nothrow);
      if (!room) return TDImpPtr();
      TDOMIdImpPtr sharedOMId = static_cast<TDRefnumImp const *>(self)->GetOMIdRaw()->CheckIn();
      if (!sharedOMId) {
        Imp::operator delete(room);
        return TDImpPtr();
      }
      // Placement-new into the room; from here TDImpPtr owns the object.
      TDImpPtr shared(::new (room) Imp(std::move(sharedOMId), TDNameImpPtr(), TDTypedefImpPtr()));
      self->TDImp::MemberCheckIn(shared);
      return shared;
    }
  });
}

// A new imp with a name made from `name` (none when null or empty).
TDNameImpPtr NameFrom(unsigned char const *name) {
  // Null and an empty string give no name. An allocation failure also gives null, so callers with
  // a non-empty name treat a null result as failure.
  if (!name || !name[0]) return TDNameImpPtr();
  return TDNameImpPtr(new (std::nothrow) TDNameImp(name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(name)))));
}

}  // namespace

// Plain stores into the globals with no locking, so these are meant to be set before probes run.
void SetCopyDSMechToStringForProbeFunc(CopyDSMechToStringForProbeFunc func) { gProbeFunc = func; }
void SetCopyDataConvertSourceContextForProbe(VXContext const *context) { gProbeContext = context; }
VXContext const *GetCopyDataConvertSourceContextForProbe() { return gProbeContext; }

// ---- base ---------------------------------------------------------------------------------

TDContainerRefnumImp::TDContainerRefnumImp(uint16_t kind, TDImpPtr const &element, TDNameImpPtr const &name,
                                           TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDContainerOMIdImp(kind, element)), name, typedefImp) {}

// The first argument is unused; the OMId made here is a VX object OMId for `classID`.
TDContainerRefnumImp::TDContainerRefnumImp(uint16_t, uint16_t classID, TDImpPtr const &element,
                                           TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDVXObjOMIdImp(classID, element)), name, typedefImp) {}

// Delegates so the OMId's record is written ahead of the refnum's.
MgErr TDContainerRefnumImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  return vantrix_internal::FlattenRefnumAfterItsOMId(*this, writer, index);
}

// 0 when the refnum holds no OMId.
int32_t TDContainerRefnumImp::DefinedType(int32_t how) const {
  return GetOMIdRaw() ? GetOMIdRaw()->DefinedType(how) : 0;
}

// Null when there is no OMId or it is not a container OMId.
TDImpPtr TDContainerRefnumImp::GetSubTD() const {
  TDOMIdImp const *omid = GetOMIdRaw();
  if (!omid || !omid->IsContainerBaseOMId()) return TDImpPtr();
  return static_cast<TDContainerOMIdBaseImp const *>(omid)->GetSubTD();
}

// The hash is invalidated before the OMId is checked, so even a failed call leaves no stale hash.
MgErr TDContainerRefnumImp::SetSubTD(TD const &element) {
  InvalidateHash();
  TDOMIdImp *omid = GetOMIdRaw();
  if (!omid || !omid->IsContainerBaseOMId()) return mgGenericErr;
  return static_cast<TDContainerOMIdBaseImp *>(omid)->SetSubTD(element);
}

// Wraps this imp in a read handle for the host's function. The const_cast is needed only because
// the handle takes a non-const pointer.
MgErr TDContainerRefnumImp::CopyDSMechToStringForProbe(VXContext const *context, void const *source,
                                                       void *destination) const {
  if (!gProbeFunc) {
    FUNDO_DEBUG_REPORT(kDebugSerious, MessageId("No probe function to render container refnum data"),
                       "No probe function to render container refnum data");
    return mgGenericErr;
  }
  TDRContainerRefnum self(TDImpPtr(const_cast<TDContainerRefnumImp *>(this)), 1);
  return gProbeFunc(self, context, static_cast<unsigned char const *>(source), static_cast<unsigned char *>(destination));
}

// Returns 0 for matching refnums and 0x4000 otherwise. The same OMId pointer, or no OMId on this
// refnum, counts as a match. An OMId that is not a container, or a missing element on either side,
// counts as a mismatch.
int32_t TDContainerRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw();
  TDOMIdImp const *b = OMIdOf(other);
  if (!a || a == b) return 0;
  if (!a->IsContainerBaseOMId() || !b || !b->IsContainerBaseOMId()) return 0x4000;
  TDImpPtr ea = static_cast<TDContainerOMIdBaseImp const *>(a)->GetSubTD();
  TDImpPtr eb = static_cast<TDContainerOMIdBaseImp const *>(b)->GetSubTD();
  if (!ea || !eb) return 0x4000;
  // Compares the elements with bit 0x4 cleared and bit 0x8 set. For example, flags 0x5 become 0x9.
  int32_t elementFlags = (flags & ~0x4) | 0x8;
  int32_t r = ea->CmpTDCommon(eb.get(), elementFlags);
  if (ea->IsUDClassInst() && eb->IsUDClassInst()) {
    // For class-instance elements of a data value reference, the raw element result is returned
    // uncollapsed.
    if (IsDataValueRef()) return r;
    // When the result has bit 0x10 and the contexts differ, the other element is compared again
    // after being moved into this element's context. A read-only element is cloned first, so the
    // stored descriptor is never changed.
    if ((r & 0x10) && ea->GetContext() != eb->GetContext()) {
      TDImpPtr copy = eb->IsReadOnlyTD() ? eb->CloneOrCheckOut() : eb;
      if (copy) {
        copy->SetContext(ea->GetContext());
        TDImpPtr shared = copy->CheckIn();
        if (shared) r = ea->CmpTDCommon(shared.get(), elementFlags);
      }
    }
  }
  return r == 0 ? 0 : 0x4000;
}

// The handle shares the refnum's OMId; a null or non-refnum imp gives a null OMId handle.
TDRContainerOMId TDRContainerRefnum::GetOMId() const {
  TDOMIdImp const *omid = OMIdOf(imp_.get());
  return TDRContainerOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid)));
}

TDR TDRContainerRefnum::GetSubTD() const {
  if (!imp_) return TDR();
  return TDR(static_cast<TDContainerRefnumImp *>(imp_.get())->GetSubTD(), 1);
}

TDWContainerOMId TDWContainerRefnum::GetOMId() const {
  TDOMIdImp const *omid = OMIdOf(imp_.get());
  return TDWContainerOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid)));
}

TDW TDWContainerRefnum::GetSubTD() const {
  if (!imp_) return TDW();
  return TDW(static_cast<TDContainerRefnumImp *>(imp_.get())->GetSubTD(), 1);
}

// A null handle fails with mgGenericErr.
MgErr TDWContainerRefnum::SetSubTD(TD const &element) const {
  if (!imp_) return mgGenericErr;
  return static_cast<TDContainerRefnumImp *>(imp_.get())->SetSubTD(element);
}

// ---- the plain kinds ------------------------------------------------------------------------

#define VANTRIX_DEFINE_CONTAINER_REFNUM_HANDLES(N, Imp)                                               \
  TDR##N##Refnum::TDR##N##Refnum() {                                                                  \
    TDImpPtr made = NewContainerRefnum<Imp>(GNullImpPtr(), TDNameImpPtr());                           \
    if (made) imp_ = CheckInContainer<Imp>(made.get());                                               \
  }                                                                                                   \
  TDR##N##Refnum::TDR##N##Refnum(TDR const &element, unsigned char const *name) {                     \
    TDNameImpPtr n = NameFrom(name);                                                                  \
    if (name && name[0] && !n) return;                                                                \
    TDImpPtr made = NewContainerRefnum<Imp>(element.GetImp(), n);                                     \
    if (made) imp_ = CheckInContainer<Imp>(made.get());                                               \
  }                                                                                                   \
  TDW##N##Refnum::TDW##N##Refnum()                                                                    \
      : TDWContainerRefnum(NewContainerRefnum<Imp>(GNullImpPtr(), TDNameImpPtr()), 1) {}              \
  TDW##N##Refnum::TDW##N##Refnum(TD const &element, unsigned char const *name) {                      \
    TDNameImpPtr n = NameFrom(name);                                                                  \
    if (name && name[0] && !n) return;                                                                \
    imp_ = NewContainerRefnum<Imp>(element.GetImp(), n);                                              \
  }                                                                                                   \
  TDW##N##Refnum TDR##N##Refnum::CheckOut() const {                                                   \
    return TDW##N##Refnum(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);                            \
  }                                                                                                   \
  TDR##N##Refnum TDW##N##Refnum::CheckIn() const { return TDR##N##Refnum(CheckInContainer<Imp>(imp_.get()), 1); } \
  TDW##N##Refnum TDW##N##Refnum::Clone() const {                                                      \
    return TDW##N##Refnum(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);                            \
  }

// Defines the per-kind imp methods. K is a compile-time constant, so each kind keeps only its own
// branches. Kinds 17 and 18 render as text through the probe function when the target is
// string-only and flag 4 is set. Kind 1 alone has no subtype and asks its OMId about data log
// files. A writable kind-1 refnum mutates its element and stores the result back. NewEmptyImp
// returns null when memory runs out.
#define VANTRIX_DEFINE_CONTAINER_REFNUM(N, K, Query, Text)                                            \
  TDImpPtr TD##N##RefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TD##N##RefnumImp); } \
  MgErr TD##N##RefnumImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination, \
                                              int32_t flags) const {                                  \
    /* Notifier and queue data render as text for probes through the host. */                        \
    if ((K == 17 || K == 18) && destinationTD && destinationTD->IsStringOnly() && (flags & 4))        \
      return CopyDSMechToStringForProbe(GetCopyDataConvertSourceContextForProbe(), source, destination); \
    return TDRefnumImp::CopyDataConvertCore(destinationTD, source, destination, flags);               \
  }                                                                                                   \
  MgErr TD##N##RefnumImp::MutateBooleanTD(TDImpPtr *target, int32_t mode) const {                     \
    if (K != 1 || IsReadOnlyTD()) return TDRefnumImp::MutateBooleanTD(target, mode);                 \
    TDImpPtr element = GetSubTD();                                                                    \
    if (!element) return 0;                                                                           \
    MgErr changed = element->MutateBooleanTD(&element, mode);                                         \
    /* Only exhausted memory fails here, and the old element then stays. */                         \
    if (changed) static_cast<void>(const_cast<TD##N##RefnumImp *>(this)->SetSubTD(TD(element, 1)));   \
    return changed;                                                                                   \
  }                                                                                                   \
  void TD##N##RefnumImp::PrintDebugStr(unsigned char const *prefix) const {                           \
    char const *text = Text;                                                                          \
    if (!text) return TDRefnumImp::PrintDebugStr(prefix);                                             \
    PrintKind(*this, prefix, text);                                                                   \
  }                                                                                                   \
  int32_t TD##N##RefnumImp::IsRefnumWithSubType() const { return K == 1 ? 0 : 1; }                    \
  int32_t TD##N##RefnumImp::IsDataLogFileRefType() const {                                            \
    return K == 1 && GetOMIdRaw() ? GetOMIdRaw()->IsDataLogFileRefType() : 0;                         \
  }                                                                                                   \
  VANTRIX_DEFINE_CONTAINER_REFNUM_HANDLES(N, TD##N##RefnumImp)

// Expands the methods and handles for each plain kind. Read-handle constructors check the new imp
// in, and write-handle constructors keep it unshared. When a non-empty name cannot be allocated,
// either constructor leaves the handle null.
VANTRIX_CONTAINER_REFNUM_KINDS(VANTRIX_DEFINE_CONTAINER_REFNUM)

// ---- data value reference ------------------------------------------------------------------

namespace {
// The external byte exists only in versions for which VersionShouldMutate reports no mutation
// against kDataValueExternal. Size, flatten and construct all use this one test so that they
// agree.
bool WritesExternalByte(uint32_t version) {
  return !VersionShouldMutate(version, RefnumVersion::kDataValueExternal);
}

// A checked downcast: null for null and for non-data-value imps.
TDDataValueRefnumImp const *DataValue(TDImp const *imp) {
  return imp && imp->IsDataValueRef() ? static_cast<TDDataValueRefnumImp const *>(imp) : nullptr;
}
}  // namespace

// The hash includes the external flag, so refnums that differ only in it hash apart.
int32_t TDDataValueRefnumImp::ComputeHashValue() const {
  return static_cast<int32_t>(static_cast<uint32_t>(TDRefnumImp::ComputeHashValue()) + external_);
}

// Uses the current app version when there is no writer. The byte is counted only if this refnum is
// not already in the save table, and never when `size` is null.
MgErr TDDataValueRefnumImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  uint32_t v = writer ? writer->GetVersion() : CurrentAppVersion();
  if (size && (!writer || writer->FindInSaveTable(this) < 0) && WritesExternalByte(v)) *size += 1;
  return TDRefnumImp::GetFlatSizeForSaving(size, writer, index);
}

// Equal only when the base refnums match and both agree on the external flag.
int32_t TDDataValueRefnumImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  TDDataValueRefnumImp const *o = DataValue(&other);
  return o && TDRefnumImp::IsSameAs(other) && o->external_ == external_ ? 1 : 0;
}

TDImpPtr TDDataValueRefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDDataValueRefnumImp); }

// Runs after the base copy so that the external flag survives both cloning and check-in. A null
// target is left alone.
void TDDataValueRefnumImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDRefnumImp::MemberCloneOrCheckOut(target);
  static_cast<TDDataValueRefnumImp *>(target.get())->external_ = external_;
}

void TDDataValueRefnumImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDRefnumImp::MemberCheckIn(target);
  static_cast<TDDataValueRefnumImp *>(target.get())->external_ = external_;
}

MgErr TDDataValueRefnumImp::FlattenTDPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDRefnumImp::FlattenTDPartsForSaving(writer)) return err;
  if (WritesExternalByte(writer->GetVersion())) writer->WriteU8(external_);
  return mgNoErr;
}

// For versions without the byte, external is forced to 0. Otherwise only a byte of exactly 1 reads
// as external.
MgErr TDDataValueRefnumImp::ConstructTD(TDDataReader *reader) {
  if (MgErr err = TDRefnumImp::ConstructTD(reader)) return err;
  if (!WritesExternalByte(reader->GetVersion())) {
    external_ = 0;
    return mgNoErr;
  }
  external_ = reader->ReadU8() == 1 ? 1 : 0;
  return mgNoErr;
}

void TDDataValueRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  PrintKind(*this, prefix, std::string("type = ") + (external_ ? "External " : "") + "Data Value refnum");
}

// Keeps the base result and adds kTypesDiffer when the other is not a data value reference or its
// external flag differs.
int32_t TDDataValueRefnumImp::CmpTD(TDImp const *other, int32_t flags, int32_t acc) const {
  int32_t r = TDRefnumImp::CmpTD(other, flags, acc);
  TDDataValueRefnumImp const *o = DataValue(other);
  if (!o || o->external_ != external_) r |= CmpTDResult::kTypesDiffer;
  return r;
}

// Once the base order is equal, any other kind sorts before a data value reference, and a
// non-external one sorts before an external one.
int32_t TDDataValueRefnumImp::CompareForSorting(TDImp const *other) const {
  if (int32_t r = TDRefnumImp::CompareForSorting(other)) return r;
  TDDataValueRefnumImp const *o = DataValue(other);
  if (!o) return 1;
  return static_cast<int32_t>(external_) - static_cast<int32_t>(o->external_);
}

// Its handles use CheckInContainer, whose data-value branch builds the stored copy without an
// OMId.
VANTRIX_DEFINE_CONTAINER_REFNUM_HANDLES(DataValue, TDDataValueRefnumImp)

bool IsExternal(TDRContainerRefnum const &refnum) {
  // False for a null handle and for other refnum kinds.
  TDDataValueRefnumImp const *d = DataValue(refnum.GetImpRaw());
  return d && d->IsExternal();
}

bool IsExternal(TDWContainerRefnum const &refnum) {
  TDDataValueRefnumImp const *d = DataValue(refnum.GetImpRaw());
  return d && d->IsExternal();
}

// A null handle is ignored; the handle's type guarantees the imp's class.
void SetIsExternal(TDWDataValueRefnum const &refnum, bool external) {
  if (refnum.IsNull()) return;
  static_cast<TDDataValueRefnumImp *>(refnum.GetImpRaw())->SetIsExternal(external);
}

namespace {
GlobalTypeEntry gDataValRefEntry;
}  // namespace

// Returns a reference to one static handle that later calls may rebind. A data value reference
// holding GetfD(), named "Data Value Refnum", is built through TDSharedType. Whenever the shared
// imp changes, for example after the types were released and rebuilt, the handle is pointed at the
// new one.
TDRDataValueRefnum const &GetDataValRefTD() {
  static TDRDataValueRefnum handle;
  // The registered types are released when the type manager stops; the
  // next call after that builds the descriptor again.
  TDR const &shared = TDSharedType(gDataValRefEntry, [] {
    return TDRDataValueRefnum(GetfD(), reinterpret_cast<unsigned char const *>("Data Value Refnum"));
  });
  // First callers on several threads would otherwise all assign the handle.
  static std::mutex handleLock;
  std::lock_guard<std::mutex> guard(handleLock);
  // Comparing raw pointers avoids rebinding, and so reassigning the handle, on every call.
  if (handle.GetImpRaw() != shared.GetImpRaw()) handle = TDRDataValueRefnum(shared.GetImp(), 1);
  return handle;
}

// ---- VX object refnum --------------------------------------------------------------------------

TDVXObjRefnumImp::TDVXObjRefnumImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDContainerRefnumImp(kKind, kVXObjDefaultClass, TDImpPtr(), name, typedefImp) {}

// The OMId carries the class id, element and external class type and name; a failed allocation
// leaves the refnum without an OMId.
TDVXObjRefnumImp::TDVXObjRefnumImp(uint16_t classID, TDImpPtr const &element, uint32_t extClassType,
                                   QualifiedName const &extClassName, TDNameImpPtr const &name,
                                   TDTypedefImpPtr const &typedefImp)
    : TDContainerRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDVXObjOMIdImp(classID, element, extClassType, extClassName)),
                           name, typedefImp) {}

// Null when memory runs out.
TDImpPtr TDVXObjRefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDVXObjRefnumImp); }

void TDVXObjRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  PrintKind(*this, prefix, "type = VX object refnum");
}

// Null unless the OMId is a VX object OMId, so each query below answers 0 without one.
TDVXObjOMIdImp const *TDVXObjRefnumImp::VXOMId() const {
  TDOMIdImp const *omid = GetOMIdRaw();
  return omid && omid->IsVXObjOMId() ? static_cast<TDVXObjOMIdImp const *>(omid) : nullptr;
}

int32_t TDVXObjRefnumImp::IsVXObjAppRef() const { return VXOMId() ? VXOMId()->IsVXObjAppOMId() : 0; }
int32_t TDVXObjRefnumImp::IsVXObjVIRef() const { return VXOMId() ? VXOMId()->IsVXObjVIOMId() : 0; }
int32_t TDVXObjRefnumImp::IsVXObjStrictVIRef() const { return VXOMId() ? VXOMId()->IsVXObjStrictVIOMId() : 0; }
int32_t TDVXObjRefnumImp::IsVXObjControlRef() const { return VXOMId() ? VXOMId()->IsVXObjControlOMId() : 0; }
int32_t TDVXObjRefnumImp::IsVXObjStrictControlRef() const {
  return VXOMId() ? VXOMId()->IsVXObjStrictControlOMId() : 0;
}
int32_t TDVXObjRefnumImp::IsVXObjProjectRef() const { return VXOMId() ? VXOMId()->IsVXObjProjectOMId() : 0; }
int32_t TDVXObjRefnumImp::IsVXObjSceneRef() const { return VXOMId() ? VXOMId()->IsVXObjSceneOMId() : 0; }
int32_t TDVXObjRefnumImp::IsVXObjVXTargetRef() const { return VXOMId() ? VXOMId()->IsVXObjVXTargetOMId() : 0; }
int32_t TDVXObjRefnumImp::IsRecursiveType() const { return VXOMId() ? VXOMId()->IsRecursiveType() : 0; }

// Missing OMIds differ, and a shared OMId matches. Flag 0x40000000 makes any pair match.
// OMIdCmpClasses gets 1 as its second argument when 0x2000 or 0x40000 is set. Then 0x40000 clears
// bit 2, 0x800000 clears bit 0x10, and 0x800 turns a remaining 0x10 into 2. For example, r = 0x12
// under flags 0x800 gives 0x2, and under flags 0x40000 | 0x800 also gives 0x2.
int32_t TDVXObjRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw();
  TDOMIdImp const *b = OMIdOf(other);
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  if (a == b) return 0;
  if (flags & 0x40000000) return 0;
  int32_t r = a->OMIdCmpClasses(b, (flags & (0x2000 | 0x40000)) ? 1 : 0, 0);
  if (flags & 0x40000) r &= ~2;
  int32_t s = r;
  if (flags & 0x800000) s &= ~0x10;
  if ((flags & 0x800) && (s & 0x10)) s = (s & ~0x10) | 2;
  return s;
}

namespace {
// A null or void element is held as no element. A failed allocation, or a name that cannot be set,
// gives null; in the second case the new imp is released.
TDImpPtr NewVXRefnum(uint16_t classID, TD const &element, uint32_t type, QualifiedName const &extName,
                     unsigned char const *name) {
  TDImpPtr held = element.IsNull() || element.IsVoid() ? TDImpPtr() : element.GetImp();
  TDImpPtr made(new (std::nothrow) TDVXObjRefnumImp(classID, held, type, extName));
  if (made && name && name[0] && made->SetNameCStr(name) != mgNoErr) return TDImpPtr();
  return made;
}

// Null in, null out.
TDImpPtr Shared(TDImpPtr const &made) { return made ? made->CheckIn() : TDImpPtr(); }
}  // namespace

// Read handles hold the checked-in imp, and the write handles below hold the unshared one.
TDRVXObjRefnum::TDRVXObjRefnum(uint16_t classID)
    : TDRContainerRefnum(Shared(NewVXRefnum(classID, TDR(), 0, QualifiedName::kEmpty(), nullptr)), 1) {}
TDRVXObjRefnum::TDRVXObjRefnum(uint16_t classID, TDR const &element, unsigned char const *name)
    : TDRContainerRefnum(Shared(NewVXRefnum(classID, element, 0, QualifiedName::kEmpty(), name)), 1) {}
TDRVXObjRefnum::TDRVXObjRefnum(uint16_t classID, TDR const &element, uint32_t extClassType,
                               QualifiedName const &extClassName, unsigned char const *name)
    : TDRContainerRefnum(Shared(NewVXRefnum(classID, element, extClassType, extClassName, name)), 1) {}

TDWVXObjRefnum::TDWVXObjRefnum(uint16_t classID)
    : TDWContainerRefnum(NewVXRefnum(classID, TDR(), 0, QualifiedName::kEmpty(), nullptr), 1) {}
TDWVXObjRefnum::TDWVXObjRefnum(uint16_t classID, TD const &element, unsigned char const *name)
    : TDWContainerRefnum(NewVXRefnum(classID, element, 0, QualifiedName::kEmpty(), name), 1) {}
TDWVXObjRefnum::TDWVXObjRefnum(uint16_t classID, TD const &element, uint32_t extClassType,
                               QualifiedName const &extClassName, unsigned char const *name)
    : TDWContainerRefnum(NewVXRefnum(classID, element, extClassType, extClassName, name), 1) {}

VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(VXObjRefnum)

namespace {
// Casts away const so the writable handles can share the OMId; null unless the OMId is a VX object
// OMId.
TDVXObjOMIdImp *VXOMIdOf(TDImp const *imp) {
  TDOMIdImp const *omid = OMIdOf(imp);
  return omid && omid->IsVXObjOMId() ? static_cast<TDVXObjOMIdImp *>(const_cast<TDOMIdImp *>(omid)) : nullptr;
}
}  // namespace

int32_t TDRVXObjRefnum::GetClassID() const { return VXOMIdOf(GetImpRaw()) ? VXOMIdOf(GetImpRaw())->GetClassID() : 0; }
int32_t TDRVXObjRefnum::IsVXObjBDClass() const {
  return VXOMIdOf(GetImpRaw()) ? VXOMIdOf(GetImpRaw())->IsVXObjBDClass() : 0;
}
// Without a VX object OMId this returns a new class-0 OMId handle with no element rather than a
// null handle.
TDRVXObjOMId TDRVXObjRefnum::GetOMId() const {
  TDVXObjOMIdImp *omid = VXOMIdOf(GetImpRaw());
  return omid ? TDRVXObjOMId(TDOMIdImpPtr(omid)) : TDRVXObjOMId(0, TDR());
}

int32_t TDWVXObjRefnum::GetClassID() const { return VXOMIdOf(GetImpRaw()) ? VXOMIdOf(GetImpRaw())->GetClassID() : 0; }
int32_t TDWVXObjRefnum::IsVXObjBDClass() const {
  return VXOMIdOf(GetImpRaw()) ? VXOMIdOf(GetImpRaw())->IsVXObjBDClass() : 0;
}
// As for the read handle, a missing VX object OMId gives a new class-0 OMId handle.
TDWVXObjOMId TDWVXObjRefnum::GetOMId() const {
  TDVXObjOMIdImp *omid = VXOMIdOf(GetImpRaw());
  return omid ? TDWVXObjOMId(TDOMIdImpPtr(omid)) : TDWVXObjOMId(0, TDR());
}

// ---- factories ---------------------------------------------------------------------------------

void vantrix_internal::RegisterContainerRefnumFactories() {
  // Each refnum imp class is registered under the number beside it, so reading a record of that
  // kind makes the class.
  RegisterOMIdHoldingRefnumFactory<TDDataLogRefnumImp>(1);
  RegisterOMIdHoldingRefnumFactory<TDVXObjRefnumImp>(8);
  RegisterOMIdHoldingRefnumFactory<TDNotifierRefnumImp>(17);
  RegisterOMIdHoldingRefnumFactory<TDQueueRefnumImp>(18);
  RegisterOMIdHoldingRefnumFactory<TDUserEventRefnumImp>(25);
  RegisterOMIdHoldingRefnumFactory<TDDataValueRefnumImp>(32);
  RegisterOMIdHoldingRefnumFactory<TDFIFORefnumImp>(33);
}
