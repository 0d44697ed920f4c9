// Callback, event-registration and automation refnums.
#include "vantrix/refnum/TDOMIdRefnum.h"

#include <cstring>
#include <new>
#include <string>

#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumHandleCopies.h"
#include "vantrix/refnum/internal/RefnumKinds.h"
#include "vantrix/refnum/internal/RefnumRecords.h"

namespace {

unsigned char const kEventCallback[] = "Event Callback";

// Prints one line naming the refnum kind, one tab deeper than the caller's prefix, then passes
// that same indented prefix to the base class print. The qualified call skips virtual dispatch, so
// the base output is added without coming back into the subclass's PrintDebugStr, which would
// otherwise recurse.
void OMIdRefnumPrintKind(TDRefnumImp const &imp, unsigned char const *prefix, char const *text) {
  // The indented prefix is cut to fit the print's fixed buffer, never past it.
  std::string indented = vantrix_internal::BoundedPrefix(prefix) + "\t";
  // The message id is derived from the kind text itself, so each of the three kinds gets its own
  // id.
  vantrix_internal::DebugLine(indented + text, vantrix_internal::MessageId(text));
  imp.TDRefnumImp::PrintDebugStr(vantrix_internal::AsPrefix(indented));
}

TDOMIdImp const *OMIdRefnumOMIdOf(TDImp const *imp) {
  // A null pointer, or an imp that is not a refnum, gives nullptr. The static_cast is valid only
  // because IsRefnum is tested first. The compare methods turn a nullptr result into kTypesDiffer.
  return imp && imp->IsRefnum() ? static_cast<TDRefnumImp const *>(imp)->GetOMIdRaw() : nullptr;
}

// With emptyIsNone set, an empty string gives no attribute, just as a null pointer does. Without
// it, "" becomes a TDNameImp of length 0. A non-empty name such as "ab" gets length 2 from strlen.
TDNameImpPtr NameAttribute(unsigned char const *name, bool emptyIsNone) {
  if (!name || (emptyIsNone && !name[0])) return TDNameImpPtr();
  return TDNameImpPtr(
      new (std::nothrow) TDNameImp(name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(name)))));
}

// A failed nothrow allocation gives an empty pointer that is returned without calling CheckIn.
// Otherwise the caller gets whatever CheckIn returns, which is what read handles hold. Write
// handles take the raw imp instead.
TDImpPtr OMIdRefnumShared(TDImp *made) {
  TDImpPtr imp(made);
  return imp ? imp->CheckIn() : TDImpPtr();
}

}  // namespace

// ---- callback ---------------------------------------------------------------------------------

TDCallbackRefnumImp::TDCallbackRefnumImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDIOOMIdImp(27, kEventCallback)), name, typedefImp) {}

// The default constructor makes a new OMId, so the empty imp never shares this refnum's OMId.
TDImpPtr TDCallbackRefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDCallbackRefnumImp); }

// Shared with the event-registration refnum. The automation refnum has no override and uses the
// base flattening.
MgErr TDCallbackRefnumImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  return vantrix_internal::FlattenRefnumAfterItsOMId(*this, writer, index);
}

void TDCallbackRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  OMIdRefnumPrintKind(*this, prefix, "type = callback refnum");
}

int32_t TDCallbackRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw(), *b = OMIdRefnumOMIdOf(other);
  // Either side lacking an OMId counts as a type difference before any flag is looked at.
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  // The same OMId object, or flag bit 0x40000000, makes the two equal without comparing classes.
  if (a == b || (flags & 0x40000000)) return 0;
  // If either bit of 0x42000 is set, the second argument is 1. For example, flags 0x2000 passes 1,
  // and flags 0 passes 0.
  int32_t r = a->OMIdCmpClasses(b, (flags & 0x42000) ? 1 : 0, 0);
  // Bit 0x40000 clears bit 2 of the class comparison's result. For example, r = 3 becomes 1.
  if (flags & 0x40000) r &= ~2;
  return r;
}

// ---- event registration ---------------------------------------------------------------------

TDEventRegRefnumImp::TDEventRegRefnumImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDEventRegOMIdImp), name, typedefImp) {}

TDImpPtr TDEventRegRefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDEventRegRefnumImp); }

MgErr TDEventRegRefnumImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  return vantrix_internal::FlattenRefnumAfterItsOMId(*this, writer, index);
}

void TDEventRegRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  OMIdRefnumPrintKind(*this, prefix, "type = event registration refnum");
}

int32_t TDEventRegRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw(), *b = OMIdRefnumOMIdOf(other);
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  if (a == b || (flags & 0x40000000)) return 0;
  // Flag bit 2 chooses the sub-name check. Any other flags, apart from the 0x40000000 short-cut
  // above, give the plain OMId compare.
  return (flags & 2) ? a->OMIdCmpSubNameChk(b) : a->OMIdCmp(b);
}

// ---- automation -----------------------------------------------------------------------------------

TDAutoRefnumImp::TDAutoRefnumImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDAutoOMIdImp), name, typedefImp) {}

// The class IDs, static flag and major and minor numbers all go to the automation OMId. The refnum
// itself keeps only the name and typedef.
TDAutoRefnumImp::TDAutoRefnumImp(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass,
                                 MGClassID const &typeLib, int32_t major, int32_t minor, TDNameImpPtr const &name,
                                 TDTypedefImpPtr const &typedefImp)
    : TDRefnumImp(TDOMIdImpPtr(new (std::nothrow) TDAutoOMIdImp(staticFlag, classID, coClass, typeLib, major, minor)),
                  name, typedefImp) {}

TDImpPtr TDAutoRefnumImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDAutoRefnumImp); }

void TDAutoRefnumImp::PrintDebugStr(unsigned char const *prefix) const {
  OMIdRefnumPrintKind(*this, prefix, "type = automation refnum");
}

int32_t TDAutoRefnumImp::CmpRefnumTD(TDImp const *other, int32_t flags) const {
  TDOMIdImp const *a = GetOMIdRaw(), *b = OMIdRefnumOMIdOf(other);
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  if (a == b || (flags & 0x40000000)) return 0;
  // Unlike the callback comparison, automation uses no flag bits past the 0x40000000 short-cut.
  return a->OMIdCmp(b);
}

// ---- handles --------------------------------------------------------------------------------------

VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(CallbackRefnum)
VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(EventRegRefnum)
VANTRIX_DEFINE_REFNUM_HANDLE_COPIES(AutoRefnum)

TDRCallbackRefnum::TDRCallbackRefnum() : TDRRefnum(OMIdRefnumShared(new (std::nothrow) TDCallbackRefnumImp), 1) {}
// The trailing 1 is only a request. The handle's constructor ANDs it with a non-null imp and
// IsCallbackRef, so a failed allocation leaves the handle not ok.
TDWCallbackRefnum::TDWCallbackRefnum() : TDWRefnum(TDImpPtr(new (std::nothrow) TDCallbackRefnumImp), 1) {}

TDRIOOMId TDRCallbackRefnum::GetOMId() const {
  // A handle with no imp, or one whose imp is not a refnum, takes the null branch below.
  TDOMIdImp const *omid = OMIdRefnumOMIdOf(GetImpRaw());
  return omid ? TDRIOOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid))) : TDRIOOMId(0, nullptr);
}

TDWIOOMId TDWCallbackRefnum::GetOMId() const {
  TDOMIdImp const *omid = OMIdRefnumOMIdOf(GetImpRaw());
  return omid ? TDWIOOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(omid))) : TDWIOOMId(0, nullptr);
}

TDREventRegRefnum::TDREventRegRefnum(unsigned char const *name)
    : TDRRefnum(OMIdRefnumShared(new (std::nothrow) TDEventRegRefnumImp(NameAttribute(name, true))), 1) {}
TDWEventRegRefnum::TDWEventRegRefnum(unsigned char const *name)
    : TDWRefnum(TDImpPtr(new (std::nothrow) TDEventRegRefnumImp(NameAttribute(name, false))), 1) {}

TDREventRegOMId TDREventRegRefnum::GetOMId() const {
  // Here a missing OMId is passed on as a null pointer rather than replaced by a default OMId.
  return TDREventRegOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(OMIdRefnumOMIdOf(GetImpRaw()))));
}
TDWEventRegOMId TDWEventRegRefnum::GetOMId() const {
  return TDWEventRegOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(OMIdRefnumOMIdOf(GetImpRaw()))));
}

TDRAutoRefnum::TDRAutoRefnum() : TDRRefnum(OMIdRefnumShared(new (std::nothrow) TDAutoRefnumImp), 1) {}
TDWAutoRefnum::TDWAutoRefnum() : TDWRefnum(TDImpPtr(new (std::nothrow) TDAutoRefnumImp), 1) {}

TDRAutoRefnum::TDRAutoRefnum(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass,
                             MGClassID const &typeLib, int32_t major, int32_t minor, unsigned char const *name)
    : TDRRefnum(OMIdRefnumShared(new (std::nothrow) TDAutoRefnumImp(staticFlag, classID, coClass, typeLib, major, minor,
                                                          NameAttribute(name, false))),
                1) {}

TDWAutoRefnum::TDWAutoRefnum(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass,
                             MGClassID const &typeLib, int32_t major, int32_t minor, unsigned char const *name)
    : TDWRefnum(TDImpPtr(new (std::nothrow) TDAutoRefnumImp(staticFlag, classID, coClass, typeLib, major, minor,
                                                            NameAttribute(name, false))),
                1) {}

TDRAutoOMId TDRAutoRefnum::GetOMId() const {
  return TDRAutoOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(OMIdRefnumOMIdOf(GetImpRaw()))));
}
TDWAutoOMId TDWAutoRefnum::GetOMId() const {
  return TDWAutoOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(OMIdRefnumOMIdOf(GetImpRaw()))));
}
// Each call builds a fresh OMId handle through GetOMId and asks it. The refnum stores no static
// flag of its own.
int32_t TDRAutoRefnum::IsStaticType() const { return GetOMId().IsStaticType(); }
int32_t TDWAutoRefnum::IsStaticType() const { return GetOMId().IsStaticType(); }

// ---- factories ---------------------------------------------------------------------------------------

void vantrix_internal::RegisterOMIdRefnumFactories() {
  // Each factory is keyed by the refnum's OMId kind number. 27 matches the kind the callback
  // constructor gives its I/O OMId.
  RegisterOMIdHoldingRefnumFactory<TDAutoRefnumImp>(7);
  RegisterOMIdHoldingRefnumFactory<TDEventRegRefnumImp>(23);
  RegisterOMIdHoldingRefnumFactory<TDCallbackRefnumImp>(27);
}
