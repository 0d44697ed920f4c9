// Automation object ids.
#include "vantrix/refnum/TDAutoOMId.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fundo/VXGuid.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/internal/MessageId.h"
#include "vantrix/refnum/internal/RefnumKinds.h"

using vantrix_internal::BoundedPrefix;
using vantrix_internal::DebugLine;
using vantrix_internal::MessageId;

namespace {

// Stays null until the host calls SetAutomationManager. While it is null, OMIdCompare reports
// every pair as different classes.
IAutomationManagerForVantrix *gAutomationManager = nullptr;
// Gives the order in which GUIDs are hashed and written: type library, co-class, class. It also
// limits both to the three keys SetGUID accepts.
constexpr uint32_t kKeys[] = {AutoGUIDKey::kTypeLib, AutoGUIDKey::kCoClass, AutoGUIDKey::kClass};

// Renders a GUID as zero-padded hex fields. The 80-byte buffer is far larger than the 44
// characters the format produces.
std::string GUIDText(MGClassID const &g) {
  char text[80];
  std::snprintf(text, sizeof text, "0x%08x-%04x-%04x-%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

// Three-way comparison giving -1, 0 or 1. Subtracting instead would wrap for the unsigned GUID
// fields.
template <class T>
int32_t Order(T a, T b) {
  return a == b ? 0 : (a > b ? 1 : -1);
}

}  // namespace

// Built once, on the first call, by copying the core null GUID field by field, since the two
// structs are distinct types. Callers may keep the reference: it is to a function-local static.
MGClassID const &NullAutoGUID() {
  static MGClassID const null = [] {
    VXGuidType const &core = NullVXGuid();
    MGClassID g;
    g.Data1 = core.Data1;
    g.Data2 = core.Data2;
    g.Data3 = core.Data3;
    std::memcpy(g.Data4, core.Data4, sizeof g.Data4);
    return g;
  }();
  return null;
}

// The first differing field decides, in the order Data1, Data2, Data3, then the Data4 bytes. For
// example, equal Data1 with Data2 3 against 5 gives -1.
int32_t CmpGUIDs(MGClassID const &a, MGClassID const &b) {
  if (int32_t r = Order(a.Data1, b.Data1)) return r;
  if (int32_t r = Order(a.Data2, b.Data2)) return r;
  if (int32_t r = Order(a.Data3, b.Data3)) return r;
  for (int i = 0; i < 8; ++i)
    if (int32_t r = Order(a.Data4[i], b.Data4[i])) return r;
  return 0;
}

// Only the pointer is stored; the manager stays owned by the caller.
void SetAutomationManager(IAutomationManagerForVantrix *manager) { gAutomationManager = manager; }
IAutomationManagerForVantrix *GetAutomationManager() { return gAutomationManager; }

TDAutoOMIdImp::TDAutoOMIdImp(int32_t staticFlag, MGClassID const &classID, MGClassID const &coClass,
                             MGClassID const &typeLib, int32_t major, int32_t minor)
    : TDOMIdImp(kAutoOMIdKind), static_(staticFlag ? 1 : 0), major_(major), minor_(minor) {
  guids_[AutoGUIDKey::kClass] = classID;
  guids_[AutoGUIDKey::kTypeLib] = typeLib;
  // A co-class equal to NullAutoGUID is left out of the map, so HasGUID(kCoClass) tells whether
  // one was given.
  if (CmpGUIDs(coClass, NullAutoGUID()) != 0) guids_[AutoGUIDKey::kCoClass] = coClass;
}

TDAutoOMIdImp::~TDAutoOMIdImp() = default;

// Starts from the base hash plus the static flag. Each stored GUID then adds a value that begins
// as Data1 + Data2 + Data3 and, for byte i = 1..8, adds Data4[i-1] and rotates left by i bits.
// Absent GUIDs add nothing, and the two versions are added last. All sums are unsigned, so
// overflow wraps.
int32_t TDAutoOMIdImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDOMIdImp::ComputeHashValue()) + static_cast<uint32_t>(static_);
  for (uint32_t key : kKeys) {
    auto it = guids_.find(key);
    if (it == guids_.end()) continue;
    MGClassID const &g = it->second;
    uint32_t v = g.Data1 + g.Data2 + g.Data3;
    for (uint32_t i = 1; i <= 8; ++i) v = RotateLeft(v + g.Data4[i - 1], i);
    h += v;
  }
  return static_cast<int32_t>(h + static_cast<uint32_t>(minor_) + static_cast<uint32_t>(major_));
}

// Must agree with FlattenOMIdPartsForSaving. It counts 2 bytes for the flag and count, and 20 per
// GUID (key 4, Data1 4, Data2 2, Data3 2, Data4 8). A static type adds 8 for its major and minor
// versions. For example, a static id with all three GUIDs adds 2 + 60 + 8 = 70.
MgErr TDAutoOMIdImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer) const {
  if (MgErr err = TDOMIdImp::GetFlatSizeForSaving(size, writer)) return err;
  *size += 2 + 20 * static_cast<int32_t>(guids_.size()) + (static_ ? 8 : 0);
  return mgNoErr;
}

// Returns 1 only when every part matches. The co-class presence is checked before its value
// because GetGUID returns NullAutoGUID for a missing key. Without that check, an id with no
// co-class would equal one whose co-class was stored as the null value.
int32_t TDAutoOMIdImp::IsSameAs(TDOMIdImp const &other) const {
  if (&other == this) return 1;
  if (!other.IsAutoOMId() || !TDOMIdImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDAutoOMIdImp const &>(other);
  if (static_ != o.static_ || major_ != o.major_ || minor_ != o.minor_) return 0;
  if (CmpGUIDs(GetGUID(AutoGUIDKey::kClass), o.GetGUID(AutoGUIDKey::kClass)) != 0) return 0;
  if (HasGUID(AutoGUIDKey::kCoClass) != o.HasGUID(AutoGUIDKey::kCoClass)) return 0;
  if (CmpGUIDs(GetGUID(AutoGUIDKey::kCoClass), o.GetGUID(AutoGUIDKey::kCoClass)) != 0) return 0;
  return CmpGUIDs(GetGUID(AutoGUIDKey::kTypeLib), o.GetGUID(AutoGUIDKey::kTypeLib)) == 0 ? 1 : 0;
}

// The new imp is owned by `copy` as soon as it exists, so returning early after a failed map copy
// releases it. Both an allocation failure and bad_alloc give a null pointer.
TDOMIdImpPtr TDAutoOMIdImp::CloneOrCheckOut() const {
  auto *made = new (std::nothrow) TDAutoOMIdImp;
  TDOMIdImpPtr copy(made);
  if (!made) return copy;
  try {
    made->guids_ = guids_;
  } catch (std::bad_alloc const &) {
    return TDOMIdImpPtr();
  }
  made->static_ = static_;
  made->major_ = major_;
  made->minor_ = minor_;
  CopyFlagsForCheckOut(*made);
  return copy;
}

// Builds the copy the same way as CloneOrCheckOut, but takes check-in flags through
// CopyFlagsForCheckIn.
TDOMIdImpPtr TDAutoOMIdImp::CheckIn() const {
  return CheckInThrough([](TDOMIdImp const &self) {
    auto const &a = static_cast<TDAutoOMIdImp const &>(self);
    auto *made = new (std::nothrow) TDAutoOMIdImp;
    TDOMIdImpPtr copy(made);
    if (!made) return copy;
    try {
      made->guids_ = a.guids_;
    } catch (std::bad_alloc const &) {
      return TDOMIdImpPtr();
    }
    made->static_ = a.static_;
    made->major_ = a.major_;
    made->minor_ = a.minor_;
    a.CopyFlagsForCheckIn(*made);
    return copy;
  });
}

// Writes after the base parts, in this order: flag byte, GUID count byte, then per GUID the key
// and its four fields. The major and minor versions follow only for a static type. The count fits
// one byte because SetGUID admits at most three keys.
MgErr TDAutoOMIdImp::FlattenOMIdPartsForSaving(TDDataWriter *writer) const {
  if (MgErr err = TDOMIdImp::FlattenOMIdPartsForSaving(writer)) return err;
  writer->WriteU8(static_cast<uint8_t>(static_));
  writer->WriteU8(static_cast<uint8_t>(guids_.size()));
  for (uint32_t key : kKeys) {
    auto it = guids_.find(key);
    if (it == guids_.end()) continue;
    MGClassID const &g = it->second;
    writer->WriteI32(static_cast<int32_t>(key));
    writer->WriteI32(static_cast<int32_t>(g.Data1));
    writer->WriteI16(static_cast<int16_t>(g.Data2));
    writer->WriteI16(static_cast<int16_t>(g.Data3));
    for (uint8_t byte : g.Data4) writer->WriteI8(static_cast<int8_t>(byte));
  }
  if (static_) {
    writer->WriteI32(major_);
    writer->WriteI32(minor_);
  }
  return mgNoErr;
}

// Reads back what FlattenOMIdPartsForSaving writes. The hash is invalidated before anything else,
// so even a failed read leaves no stale hash. The GUID loop stops once the reader reports an
// error, and an unknown key aborts with SetGUID's mgArgErr. A dynamic type gets -1 for both
// versions, matching a new imp.
MgErr TDAutoOMIdImp::ConstructOMId(TDDataReader *reader) {
  InvalidateHash();
  if (!reader) return mgArgErr;
  guids_.clear();
  uint8_t flag = reader->ReadU8();
  uint8_t count = reader->ReadU8();
  for (uint8_t i = 0; i < count && reader->GetError() == 0; ++i) {
    auto key = static_cast<uint32_t>(reader->ReadI32());
    MGClassID g;
    g.Data1 = static_cast<uint32_t>(reader->ReadI32());
    g.Data2 = static_cast<uint16_t>(reader->ReadI16());
    g.Data3 = static_cast<uint16_t>(reader->ReadI16());
    for (uint8_t &byte : g.Data4) byte = static_cast<uint8_t>(reader->ReadI8());
    if (MgErr err = SetGUID(key, g)) return err;
  }
  static_ = flag ? 1 : 0;
  if (flag) {
    major_ = reader->ReadI32();
    minor_ = reader->ReadI32();
  } else {
    major_ = minor_ = -1;
  }
  // A read error anywhere, including in the versions, makes the whole read fail even though the
  // fields were already assigned.
  return reader->GetError() ? mgGenericErr : mgNoErr;
}

// Orders by static flag, major, minor, class GUID, co-class presence, co-class and type library.
// The GUIDs are compared with `other` first, so larger GUIDs sort first. A null or non-automation
// `other` compares equal (0).
int32_t TDAutoOMIdImp::CompareForSorting(TDOMIdImp const *other) const {
  if (!other || !other->IsAutoOMId()) return 0;
  auto const &o = static_cast<TDAutoOMIdImp const &>(*other);
  if (static_ != o.static_) return static_ - o.static_;
  if (major_ != o.major_) return major_ - o.major_;
  if (minor_ != o.minor_) return minor_ - o.minor_;
  if (int32_t r = CmpGUIDs(o.GetGUID(AutoGUIDKey::kClass), GetGUID(AutoGUIDKey::kClass))) return r;
  if (int32_t r = HasGUID(AutoGUIDKey::kCoClass) - o.HasGUID(AutoGUIDKey::kCoClass)) return r;
  if (HasGUID(AutoGUIDKey::kCoClass)) {
    if (int32_t r = CmpGUIDs(o.GetGUID(AutoGUIDKey::kCoClass), GetGUID(AutoGUIDKey::kCoClass))) return r;
  }
  return CmpGUIDs(o.GetGUID(AutoGUIDKey::kTypeLib), GetGUID(AutoGUIDKey::kTypeLib));
}

// Prints only the GUIDs that are stored; the two versions are always printed, as -1 when unset.
void TDAutoOMIdImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = BoundedPrefix(prefix);
  DebugLine(p + "refnum type = " + (static_ ? "static" : "dynamic"), MessageId("refnum type = "));
  if (HasGUID(AutoGUIDKey::kCoClass))
    DebugLine(p + "CoClassCLSID = " + GUIDText(GetGUID(AutoGUIDKey::kCoClass)), MessageId("CoClassCLSID = "));
  if (HasGUID(AutoGUIDKey::kClass))
    DebugLine(p + "ClassGUID = " + GUIDText(GetGUID(AutoGUIDKey::kClass)), MessageId("ClassGUID = "));
  if (HasGUID(AutoGUIDKey::kTypeLib))
    DebugLine(p + "TypeLibCLSID = " + GUIDText(GetGUID(AutoGUIDKey::kTypeLib)), MessageId("TypeLibCLSID = "));
  DebugLine(p + "major version = " + std::to_string(major_), MessageId("major version = "));
  DebugLine(p + "minor version = " + std::to_string(minor_), MessageId("minor version = "));
}

// `mode` is not used. When the manager says the types differ, two static types give
// kDifferentClass and any other pair gives 2.
int32_t TDAutoOMIdImp::OMIdCompare(TDOMIdImp const *other, int32_t) const {
  if (!other || !other->IsAutoOMId() || !gAutomationManager) return OMIdCmpResult::kDifferentClass;
  TDROMId a = MakeTDROMIdFromTDOMIdImp(this), b = MakeTDROMIdFromTDOMIdImp(other);
  if (gAutomationManager->AutoTypesDiffer(a, b) == 0) return OMIdCmpResult::kSame;
  return static_ && static_cast<TDAutoOMIdImp const *>(other)->static_ ? OMIdCmpResult::kDifferentClass : 2;
}

// The returned reference is to the map entry, or to the shared null GUID when the key is absent.
// It stays valid only while that entry is neither replaced nor the map cleared.
MGClassID const &TDAutoOMIdImp::GetGUID(uint32_t key) const {
  auto it = guids_.find(key);
  return it == guids_.end() ? NullAutoGUID() : it->second;
}

// The hash is invalidated even when the key is rejected.
MgErr TDAutoOMIdImp::SetGUID(uint32_t key, MGClassID const &guid) {
  InvalidateHash();
  if (key != AutoGUIDKey::kTypeLib && key != AutoGUIDKey::kCoClass && key != AutoGUIDKey::kClass) return mgArgErr;
  try {
    guids_[key] = guid;
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

// The flag, both versions and the GUIDs all feed ComputeHashValue, so each setter invalidates the
// hash before changing its field.
void TDAutoOMIdImp::SetStaticFlag(int32_t flag) {
  InvalidateHash();
  static_ = flag ? 1 : 0;
}

void TDAutoOMIdImp::SetMajorVersion(int32_t major) {
  InvalidateHash();
  major_ = major;
}

void TDAutoOMIdImp::SetMinorVersion(int32_t minor) {
  InvalidateHash();
  minor_ = minor;
}

// ---- handles -----------------------------------------------------------------------------

namespace {
// Unchecked downcast. The handle constructors keep only imps whose IsAutoOMId is set, and the
// default constructor makes an automation imp.
TDAutoOMIdImp *Auto(TDOMIdImpPtr const &imp) { return static_cast<TDAutoOMIdImp *>(imp.get()); }
}  // namespace

// A failed allocation leaves the handle null; every getter then returns its default and every
// setter returns mgGenericErr.
TDWAutoOMId::TDWAutoOMId() : TDWOMId(TDOMIdImpPtr(new (std::nothrow) TDAutoOMIdImp)) {}

// A null handle checks out, checks in or clones to a null handle. CheckOut and Clone both copy
// through CloneOrCheckOut.
TDWAutoOMId TDRAutoOMId::CheckOut() const { return TDWAutoOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }
TDRAutoOMId TDWAutoOMId::CheckIn() const { return TDRAutoOMId(imp_ ? imp_->CheckIn() : TDOMIdImpPtr()); }
TDWAutoOMId TDWAutoOMId::Clone() const { return TDWAutoOMId(imp_ ? imp_->CloneOrCheckOut() : TDOMIdImpPtr()); }

// The null-handle answers match a new imp: the null GUID, no GUIDs, versions -1 and dynamic.
MGClassID const &TDRAutoOMId::GetGUID(uint32_t key) const { return imp_ ? Auto(imp_)->GetGUID(key) : NullAutoGUID(); }
int32_t TDRAutoOMId::HasGUID(uint32_t key) const { return imp_ ? Auto(imp_)->HasGUID(key) : 0; }
int32_t TDRAutoOMId::GetNumGUIDs() const { return imp_ ? Auto(imp_)->GetNumGUIDs() : 0; }
int32_t TDRAutoOMId::GetMajorVersion() const { return imp_ ? Auto(imp_)->GetMajorVersion() : -1; }
int32_t TDRAutoOMId::GetMinorVersion() const { return imp_ ? Auto(imp_)->GetMinorVersion() : -1; }
int32_t TDRAutoOMId::IsStaticType() const { return imp_ ? Auto(imp_)->GetStaticFlag() : 0; }

MGClassID const &TDWAutoOMId::GetGUID(uint32_t key) const { return imp_ ? Auto(imp_)->GetGUID(key) : NullAutoGUID(); }
int32_t TDWAutoOMId::GetMajorVersion() const { return imp_ ? Auto(imp_)->GetMajorVersion() : -1; }
int32_t TDWAutoOMId::GetMinorVersion() const { return imp_ ? Auto(imp_)->GetMinorVersion() : -1; }
int32_t TDWAutoOMId::IsStaticType() const { return imp_ ? Auto(imp_)->GetStaticFlag() : 0; }

// Edits are refused on an OMId that RefuseShared flags, so a checked-in id is never changed in
// place.
MgErr TDWAutoOMId::SetGUID(uint32_t key, MGClassID const &guid) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetGUID")) return err;
  return Auto(imp_)->SetGUID(key, guid);
}

MgErr TDWAutoOMId::SetMajorVersion(int32_t major) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetMajorVersion")) return err;
  Auto(imp_)->SetMajorVersion(major);
  return mgNoErr;
}

MgErr TDWAutoOMId::SetMinorVersion(int32_t minor) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetMinorVersion")) return err;
  Auto(imp_)->SetMinorVersion(minor);
  return mgNoErr;
}

MgErr TDWAutoOMId::SetStaticAutoType(int32_t flag) const {
  if (!imp_) return mgGenericErr;
  if (MgErr err = RefuseShared("SetStaticAutoType")) return err;
  Auto(imp_)->SetStaticFlag(flag);
  return mgNoErr;
}

namespace {
// Makes an empty automation imp for the OMId kind it is registered under; the kind and context
// arguments are ignored.
class TDAutoOMIdFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t, VXContext const *) const override {
    return TDOMIdImpPtr(new (std::nothrow) TDAutoOMIdImp);
  }
};
// Lives for the whole program, since the registry keeps only its address.
TDAutoOMIdFactory gAutoOMIdFactory;
}  // namespace

// Registers the factory under kAutoOMIdKind.
void vantrix_internal::RegisterAutoOMIdFactory() { RegisterOMIdFactory(kAutoOMIdKind, &gAutoOMIdFactory); }
