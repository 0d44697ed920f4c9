// The flat variant functions.
#include "vantrix/variant/VxVariantFlat.h"

#include <cstring>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

// Identifiers handed to the debug reports: the first for the serious report of an insane variant,
// the second for the fatal report in VxVariantGetCompleteDataSize.
constexpr uint32_t kIdFlatInsane = 0x56590001u;
constexpr uint32_t kIdFlatAbort = 0x56590002u;
// kNoVariant answers a null slot or an absent attribute; kNullVariant answers a get of non-void
// contents from a null variant.
constexpr MgErr kNoVariant = 90;
constexpr MgErr kNullVariant = 42;

// Every path here that meets an insane variant (data set while the type is null) both logs and
// fails with the argument error.
FUNDO_NODISCARD MgErr Insane() {
  FUNDO_DEBUG_REPORT(kDebugSerious, kIdFlatInsane, "Insane VxVariant");
  return mgArgErr;
}

// Makes the slot's variant when the slot is null; *created tells.
FUNDO_NODISCARD MgErr Ensure(VxVariant **slot, bool *created) {
  *created = false;
  // A null slot address fails. An existing variant is kept only when sane. Otherwise one is
  // created; on failure the slot stays null and *created stays false.
  if (!slot) return mgArgErr;
  if (*slot) return (*slot)->IsSane() ? mgNoErr : Insane();
  *slot = VxVariant::Create();
  if (!*slot) return mFullErr;
  *created = true;
  return mgNoErr;
}

// Only a variant made by this call is destroyed, so a caller's own variant survives even when
// empty. This keeps an empty variant a null pointer.
void Collapse(VxVariant **slot, bool created) {
  if (created && *slot && (*slot)->IsEmpty()) {
    VxVariantDestroy(*slot);
    *slot = nullptr;
  }
}

// Unlike Collapse, this destroys any empty variant in the slot, whoever made it.
void CollapseAlways(VxVariant **slot) {
  if (*slot && (*slot)->IsEmpty()) {
    VxVariantDestroy(*slot);
    *slot = nullptr;
  }
}

// The first byte is the length: {3,'a','b','c'} gives "abc". A null pointer gives the empty name.
std::string FromPStr(unsigned char const *p) {
  return p ? std::string(reinterpret_cast<char const *>(p + 1), p[0]) : std::string();
}
// A null handle, a null master pointer or a count of 0 or less gives the empty name.
std::string FromLStr(LStr **h) {
  return h && *h && (*h)->cnt > 0 ? std::string(reinterpret_cast<char const *>((*h)->str), static_cast<size_t>((*h)->cnt))
                                  : std::string();
}

// The common set step.
FUNDO_NODISCARD MgErr SetAttr(VxVariant **slot, std::string const &name, void *data, TDR const &type, bool *replaced) {
  // Ensure may create the slot's variant. If the set fails, Collapse removes that new variant
  // again; a successful set leaves an attribute, so the variant is not empty.
  bool created = false;
  if (MgErr err = Ensure(slot, &created)) return err;
  VxVariant *none = nullptr;
  // A variant-typed datum is a VxVariant * slot, so null data is sent as a pointer to a null
  // variant, which is the empty value.
  if (type.IsVxVariant() && !data) data = &none;
  int32_t wasReplaced = 0;
  // Trusted 0: the variant runs its own sanity check. *replaced is written even when the set
  // failed.
  MgErr err = (*slot)->SetAttribute(name, data, type, &wasReplaced, 0);
  if (replaced) *replaced = wasReplaced != 0;
  if (err != mgNoErr) Collapse(slot, created);
  return err;
}

// The common get step; `keep` leaves a variant made for a null slot there.
FUNDO_NODISCARD MgErr GetAttr(VxVariant **slot, std::string const &name, void *data, TDR const &type, bool keep) {
  // With keep set, a null slot is given a new, empty variant that stays there, yet the call still
  // answers kNoVariant.
  if (!slot) return mgArgErr;
  if (!*slot) {
    if (keep) {
      bool created = false;
      if (MgErr err = Ensure(slot, &created)) return err;
    }
    return kNoVariant;
  }
  if (!(*slot)->IsSane()) return Insane();
  // For a variant-typed destination, a receiving variant is made when *out is null. It is
  // destroyed again if the get failed or the value came back empty, so *out stays null. A variant
  // the caller supplied is never destroyed here.
  if (type.IsVxVariant() && data) {
    auto **out = static_cast<VxVariant **>(data);
    bool made = false;
    if (!*out) {
      *out = VxVariant::Create();
      if (!*out) return mFullErr;
      made = true;
    }
    MgErr err = (*slot)->GetAttribute(name, out, type, 0);
    if (made && *out && (err != mgNoErr || (*out)->IsEmpty())) {
      VxVariantDestroy(*out);
      *out = nullptr;
    }
    return err;
  }
  // Other types pass data straight through, null included.
  return (*slot)->GetAttribute(name, data, type, 0);
}

// The value is copied into the parameter and its address is passed. keepAttributes 1 leaves the
// attributes alone. Trusted 1 is passed because IsSane was checked first.
template <class T>
FUNDO_NODISCARD MgErr SetTyped(VxVariant *var, T value, TDR const &type) {
  // These setters take a variant, not a slot, so a null variant fails instead of being created.
  if (!var || !var->IsSane()) return mgArgErr;
  return var->SetContents(&value, type, 1, 1, 0, 0, 0, nullptr);
}

// An empty name deletes every attribute. CollapseAlways then turns a variant left with no data and
// no attribute into a null slot. *ok is 1 only on mgNoErr.
MgErr DestroyAttr(VxVariant **slot, std::string const &name, unsigned char *ok) {
  MgErr err;
  if (!slot || !*slot) {
    err = kNoVariant;
  } else {
    err = name.empty() ? (*slot)->DeleteAllAttributes(0) : (*slot)->DeleteAttribute(name, 0);
    CollapseAlways(slot);
  }
  if (ok) *ok = err == mgNoErr ? 1 : 0;
  return err;
}

}  // namespace

// ---- lifetime and copy ----------------------------------------------------------------------

FUNDO_NODISCARD MgErr VxVariantCreate(VxVariant **slot) {
  // The empty variant is a null pointer, so creating one allocates nothing and only clears the
  // slot.
  if (slot) *slot = nullptr;
  return mgNoErr;
}

// An existing variant is kept without a sanity check.
FUNDO_NODISCARD MgErr VxVariantAllocateIfNeeded(VxVariant **slot) {
  if (!slot) return mgArgErr;
  if (*slot) return mgNoErr;
  *slot = VxVariant::Create();
  return *slot ? mgNoErr : mFullErr;
}

// A null slot address or a null slot is already empty and answers success.
FUNDO_NODISCARD MgErr VxVariantSetToEmpty(VxVariant **slot) {
  if (!slot || !*slot) return mgNoErr;
  VxVariantDestroy(*slot);
  *slot = nullptr;
  return mgNoErr;
}

// The temporary holds a uint32 0 and is stored as the variant-typed contents of the slot's
// variant. The temporary is destroyed on every path after the store.
FUNDO_NODISCARD MgErr VxVariantCreateVxVariantInVariant(VxVariant **slot) {
  VxVariant *temporary = VxVariant::Create();
  if (!temporary) return mFullErr;
  uint32_t zero = 0;
  MgErr err = temporary->SetContents(&zero, GetuL(), 0, 1, 0, 0, 0, nullptr);
  if (err != mgNoErr) {
    VxVariantDestroy(temporary);
    return err;
  }
  // A null slot address answers the argument error only after the temporary has been built.
  err = mgArgErr;
  if (slot) {
    err = VxVariantAllocateIfNeeded(slot);
    // A variant allocated here is not collapsed if the store fails.
    if (err == mgNoErr) err = (*slot)->SetContents(&temporary, GetVxVariantTD(), 0, 1, 0, 0, 0, nullptr);
  }
  VxVariantDestroy(temporary);
  return err;
}

// The slot must hold a variant: a contract breach answers 1 untouched.
FUNDO_NODISCARD MgErr VxVariantSetVariant(VxVariant **slot, VxVariant *value) {
  // The slot must hold a variant: a contract breach answers 1 untouched.
  if (!value || !value->IsSane() || !slot || !*slot) return mgArgErr;
  // keepAttributes 0, so the set works on the whole variant and not on its data alone.
  return (*slot)->SetContents(&value, GetVxVariantTD(), 0, 1, 0, 0, 0, nullptr);
}

// ---- contents -------------------------------------------------------------------------------

FUNDO_NODISCARD MgErr VxVariantSetContentsWithContext(VxVariant **slot, void *data, TDR const *type, VXContext const *context,
                                      int32_t copyFlags) {
  // The type is taken before Ensure: either the given one or the slot's current type, void for a
  // null slot. Collapse then removes a variant made here that ended empty; for example, a void set
  // into a null slot leaves the slot null.
  if (!slot) return mgArgErr;
  TDR own = type ? *type : VxVariantGetTypeOrVoid(*slot);
  bool created = false;
  if (MgErr err = Ensure(slot, &created)) return err;
  // Untrusted, with keepAttributes 0 and the caller's copy flags and context.
  MgErr err = (*slot)->SetContents(data, own, 0, 0, 0, 0, copyFlags, context);
  Collapse(slot, created);
  return err;
}

FUNDO_NODISCARD MgErr VxVariantSetContents(VxVariant **slot, void *data, TDR const *type) {
  return VxVariantSetContentsWithContext(slot, data, type, nullptr, 0);
}

// The same path as VxVariantSetContents, except that swapIn is passed as 1.
FUNDO_NODISCARD MgErr VxVariantSwapContents(VxVariant **slot, void *data, TDR const *type) {
  if (!slot) return mgArgErr;
  TDR own = type ? *type : VxVariantGetTypeOrVoid(*slot);
  bool created = false;
  if (MgErr err = Ensure(slot, &created)) return err;
  MgErr err = (*slot)->SetContents(data, own, 0, 0, 1, 0, 0, nullptr);
  Collapse(slot, created);
  return err;
}

FUNDO_NODISCARD MgErr VxVariantGetContents(VxVariant *var, void *data, TDR const *type) {
  // A null type means the variant's own type; for a null variant that is void.
  TDR own = type ? *type : VxVariantGetTypeOrVoid(var);
  MgErr err;
  if (var) {
    err = var->GetContents(data, own, 0, 0, 0);
    // Already answering err; the reset only keeps the caller's datum sane.
    if (err != mgNoErr && data && own.GetImpRaw()) (void)own.GetImpRaw()->ResetToDefaultData(data);
  } else if (own.IsVoid()) {
    // A null variant is read as a void datum without error.
    err = mgNoErr;
  } else {
    err = kNullVariant;
    if (data && own.GetImpRaw()) (void)own.GetImpRaw()->ResetToDefaultData(data);  // as above
  }
  // A variant-typed destination that came back empty is destroyed and nulled, keeping the
  // empty-as-null rule for the caller.
  if (own.IsVxVariant() && data) CollapseAlways(static_cast<VxVariant **>(data));
  return err;
}

TDR const &VxVariantGetType(VxVariant *var) {
  // The variant's TD is handed out as a TDR reference; a null variant gives the void descriptor.
  return var ? *static_cast<TDR const *>(&var->GetType()) : GetVoidTD();
}

void *VxVariantGetDataPtr(VxVariant *var) { return var ? var->GetData() : nullptr; }

FUNDO_NODISCARD MgErr VxVariantGetDataPtrAsVxVariant(VxVariant *var, VxVariant **out) {
  // Succeeds only for a sane variant whose data is a variant-typed slot. memcpy reads the stored
  // VxVariant * from that block.
  if (var && var->IsSane() && !var->GetType().IsNull() && var->GetType().IsVxVariant() && var->GetData()) {
    // A null out with a valid variant fails without writing anything.
    if (!out) return mgArgErr;
    std::memcpy(out, var->GetData(), sizeof *out);
    return mgNoErr;
  }
  // Every other case nulls *out and fails.
  if (out) *out = nullptr;
  return mgArgErr;
}

FUNDO_NODISCARD MgErr VxVariantPeekContents(VxVariant const *var, void **data, TDR *type) {
  // This always answers success. A null variant gives null data and the void type.
  if (data) *data = var ? var->GetData() : nullptr;
  if (type) *type = VxVariantGetTypeOrVoid(var);
  return mgNoErr;
}

// True for the null pointer and for a variant empty in content.
bool VxVariantIsEmpty(VxVariant *var) { return !var || var->IsEmpty(); }

void VxVariantGetCompleteDataSize(VxVariant *var, uint32_t *count, uint32_t *bytes) {
  // A null variant leaves *count and *bytes untouched.
  if (!var) return;
  // An insane variant is reported fatal before it is measured.
  if (!var->IsSane()) FUNDO_DEBUG_REPORT(kDebugFatal, kIdFlatAbort, "Insane VxVariant_ must abort");
  var->GetCompleteDataSize(count, bytes);
}

VXVSelector VxVariantVisitItems(VxVariant *var, IVxVariantVisitor *visitor) {
  // A null variant has nothing to visit and answers kVXVContinue.
  return var ? var->VisitItems(visitor) : kVXVContinue;
}

// ---- typed setters ------------------------------------------------------------------------------

FUNDO_NODISCARD MgErr VxVariantSetBool(VxVariant *var, int32_t value) { return SetTyped<uint8_t>(var, value ? 1 : 0, GetBoolTD()); }
// Any non-zero value is stored as the byte 1, so 7 reads back as 1.
FUNDO_NODISCARD MgErr VxVariantSetI8(VxVariant *var, int8_t value) { return SetTyped(var, value, GetiB()); }
FUNDO_NODISCARD MgErr VxVariantSetI16(VxVariant *var, int16_t value) { return SetTyped(var, value, GetiW()); }
FUNDO_NODISCARD MgErr VxVariantSetI32(VxVariant *var, int32_t value) { return SetTyped(var, value, GetiL()); }
FUNDO_NODISCARD MgErr VxVariantSetUI8(VxVariant *var, uint8_t value) { return SetTyped(var, value, GetuB()); }
FUNDO_NODISCARD MgErr VxVariantSetUI16(VxVariant *var, uint16_t value) { return SetTyped(var, value, GetuW()); }
FUNDO_NODISCARD MgErr VxVariantSetUI32(VxVariant *var, uint32_t value) { return SetTyped(var, value, GetuL()); }
FUNDO_NODISCARD MgErr VxVariantSetSGL(VxVariant *var, float value) { return SetTyped(var, value, GetfS()); }
FUNDO_NODISCARD MgErr VxVariantSetDBL(VxVariant *var, double value) { return SetTyped(var, value, GetfD()); }

// The type must be a non-null refnum whose datum fits in the 8 bytes of refnum, because
// SetContents reads from the uint64's address.
FUNDO_NODISCARD MgErr VxVariantSetRefNum(VxVariant *var, TDR const *type, uint64_t refnum) {
  // The value is read as a refnum datum of the type: any other type would
  // take the number for a handle or a pointer.
  if (!type || type->IsNull() || !type->IsRefnum()) return mgArgErr;
  if (type->GetImpRaw()->DataSizeCore(nullptr) > static_cast<int32_t>(sizeof refnum)) return mgArgErr;
  return SetTyped(var, refnum, *type);
}

// The handle is passed with swapIn 1. After success, whatever handle the swap leaves in moved is
// deflated. On failure moved is not released here.
FUNDO_NODISCARD MgErr VxVariantSetLStr(VxVariant *var, LStr **string) {
  if (!var || !var->IsSane()) return mgArgErr;
  LStr **moved = string;
  MgErr err = var->SetContents(&moved, GetStringTD(), 1, 1, 1, 0, 0, nullptr);
  if (err == mgNoErr && moved) {
    NormalHandleAllocationInterface allocation;
    (void)GetStringTD().GetImpRaw()->DeflateData(&moved, &moved + 1, 1, allocation);  // releasing only
  }
  return err;
}

// The handle is cleared, with 4 extra bytes for the count. Null text or a null buffer gives an
// empty string.
FUNDO_NODISCARD MgErr VxVariantSetIQORStr(VxVariant *var, IQORStr const *text) {
  if (!var || !var->IsSane()) return mgArgErr;
  int32_t size = text ? text->GetSize() : 0;
  char const *chars = text ? text->GetReadPtr() : nullptr;
  if (size < 0 || !chars) size = 0;
  auto h = reinterpret_cast<LStrHandle>(DSNewHClr(static_cast<uint32_t>(size) + 4u));
  if (!h) return mFullErr;
  // Up to the first NUL, and never past the buffer or the handle.
  size_t n = size > 0 ? strnlen(chars, static_cast<size_t>(size)) : 0;
  if (n) std::memcpy((*h)->str, chars, n);
  (*h)->cnt = static_cast<int32_t>(n);
  // The new handle goes through the swap path of VxVariantSetLStr.
  return VxVariantSetLStr(var, h);
}

// ---- attributes ---------------------------------------------------------------------------------

namespace {
// The name is size-counted, so embedded NULs stay in it. A null buffer or a non-positive size
// gives the empty name.
std::string FromBuffer(IQORStr const *name) {
  if (!name || !name->GetReadPtr() || name->GetSize() <= 0) return std::string();
  return std::string(name->GetReadPtr(), static_cast<size_t>(name->GetSize()));
}
}  // namespace

// SetAttr creates the slot's variant when the slot is null.
FUNDO_NODISCARD MgErr VxVariantSetUI32Attr(VxVariant **slot, IQORStr const *name, uint32_t value) {
  return SetAttr(slot, FromBuffer(name), &value, GetuL(), nullptr);
}
FUNDO_NODISCARD MgErr VxVariantSetDBLAttr(VxVariant **slot, IQORStr const *name, double value) {
  return SetAttr(slot, FromBuffer(name), &value, GetfD(), nullptr);
}

// Each pair maps a null name to the empty name. The getter passes keep true, so a null slot gains
// an empty variant and the getter answers kNoVariant.
#define VANTRIX_CSTR_ATTR(Name, T, Type)                                                           \
  MgErr VxVariantCStrGet##Name##Attr(VxVariant **slot, char const *name, T *value) {               \
    return GetAttr(slot, name ? name : "", value, Type(), true);                                    \
  }                                                                                                \
  MgErr VxVariantCStrSet##Name##Attr(VxVariant **slot, char const *name, T value) {                \
    return SetAttr(slot, name ? name : "", &value, Type(), nullptr);                                \
  }

VANTRIX_CSTR_ATTR(Bool, uint8_t, GetBoolTD)
VANTRIX_CSTR_ATTR(I8, int8_t, GetiB)
VANTRIX_CSTR_ATTR(I16, int16_t, GetiW)
VANTRIX_CSTR_ATTR(I32, int32_t, GetiL)
VANTRIX_CSTR_ATTR(UI8, uint8_t, GetuB)
VANTRIX_CSTR_ATTR(UI16, uint16_t, GetuW)
VANTRIX_CSTR_ATTR(UI32, uint32_t, GetuL)
VANTRIX_CSTR_ATTR(Double, double, GetfD)
#undef VANTRIX_CSTR_ATTR

FUNDO_NODISCARD MgErr VxVariantCStrGetStringAttr(VxVariant **slot, char const *name, LStr ***value) {
  return GetAttr(slot, name ? name : "", value, GetStringTD(), true);
}
FUNDO_NODISCARD MgErr VxVariantCStrSetStringAttr(VxVariant **slot, char const *name, LStr **value) {
  return SetAttr(slot, name ? name : "", &value, GetStringTD(), nullptr);
}

FUNDO_NODISCARD MgErr VxVariantPStrGetStringAttr(VxVariant **slot, unsigned char const *name, LStr ***value) {
  return GetAttr(slot, FromPStr(name), value, GetStringTD(), true);
}
FUNDO_NODISCARD MgErr VxVariantPStrGetUI32Attr(VxVariant **slot, unsigned char const *name, uint32_t *value) {
  return GetAttr(slot, FromPStr(name), value, GetuL(), true);
}
// Unlike the other getters, a null slot fails here with the argument error, and keep is false.
FUNDO_NODISCARD MgErr VxVariantPStrGetVxVariantAttr(VxVariant **slot, unsigned char const *name, VxVariant **value) {
  if (!slot || !*slot) return mgArgErr;
  return GetAttr(slot, FromPStr(name), value, GetVxVariantTD(), false);
}
FUNDO_NODISCARD MgErr VxVariantPStrSetStringAttr(VxVariant **slot, unsigned char const *name, LStr **value) {
  return SetAttr(slot, FromPStr(name), &value, GetStringTD(), nullptr);
}
FUNDO_NODISCARD MgErr VxVariantPStrSetUI32Attr(VxVariant **slot, unsigned char const *name, uint32_t value) {
  return SetAttr(slot, FromPStr(name), &value, GetuL(), nullptr);
}
FUNDO_NODISCARD MgErr VxVariantPStrSetVxVariantAttr(VxVariant **slot, unsigned char const *name, VxVariant *value) {
  // The variant pointer is passed by address, as a variant-typed datum; a null value becomes the
  // empty value in SetAttr.
  return SetAttr(slot, FromPStr(name), &value, GetVxVariantTD(), nullptr);
}

// A temporary string handle carries the value. It is disposed after the set whatever err says.
FUNDO_NODISCARD MgErr VxVariantNarrowStringSetStringAttr(VxVariant **slot, std::string const &name, std::string const &value) {
  if (!slot) return mgArgErr;
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(value.size()) + 4u));
  if (!h) return mFullErr;
  (*h)->cnt = static_cast<int32_t>(value.size());
  if (!value.empty()) std::memcpy((*h)->str, value.data(), value.size());
  MgErr err = SetAttr(slot, name, &h, GetStringTD(), nullptr);
  DSDisposeHandle(reinterpret_cast<UHandle>(h));
  return err;
}

FUNDO_NODISCARD MgErr VxVariantNarrowStringSetUI32Attr(VxVariant **slot, std::string const &name, uint32_t value) {
  return SetAttr(slot, name, &value, GetuL(), nullptr);
}

// This Ensure runs first, so SetAttr's own Ensure finds the variant and its Collapse does nothing.
// The Collapse here, keyed on this call's created, removes a variant made here that ended empty.
FUNDO_NODISCARD MgErr VxVariantSetAttributeTD(VxVariant **slot, std::string const &name, void *data, TDR const &type, bool *replaced) {
  if (!slot) return mgArgErr;
  bool created = false;
  if (MgErr err = Ensure(slot, &created)) return err;
  MgErr err = SetAttr(slot, name, data, type, replaced);
  Collapse(slot, created);
  return err;
}

// The LStr name is converted and the bool result is widened to a byte.
FUNDO_NODISCARD MgErr VxVariantSetAttributeTD(VxVariant **slot, LStr **name, void *data, TDR const &type, unsigned char *replaced) {
  bool wasReplaced = false;
  MgErr err = VxVariantSetAttributeTD(slot, FromLStr(name), data, type, &wasReplaced);
  if (replaced) *replaced = wasReplaced ? 1 : 0;
  return err;
}

// With null data only presence is tested. *found is true exactly when the answer is mgNoErr.
FUNDO_NODISCARD MgErr VxVariantGetAttributeTD(VxVariant **slot, std::string const &name, void *data, TDR const &type, bool *found) {
  MgErr err;
  if (!slot || !*slot) {
    err = kNoVariant;
  } else if (data) {
    err = GetAttr(slot, name, data, type, false);
  } else {
    err = (*slot)->HasAttribute(name) ? mgNoErr : kNoVariant;
  }
  if (found) *found = err == mgNoErr;
  return err;
}

FUNDO_NODISCARD MgErr VxVariantGetAttributeTD(VxVariant **slot, LStr **name, void *data, TDR const &type, unsigned char *found) {
  bool wasFound = false;
  MgErr err = VxVariantGetAttributeTD(slot, FromLStr(name), data, type, &wasFound);
  if (found) *found = wasFound ? 1 : 0;
  return err;
}

bool VxVariantHasAttribute(VxVariant *var, std::string const &name) { return var && var->HasAttribute(name); }

int32_t VxVariantGetAttributeCount(VxVariant const *var) { return var ? var->GetAttributeCount() : 0; }

// An index outside 0 to count-1 fails. Entries follow name order, so index 2 is the third name.
// The name and value pointers are borrowed from the map and can be null for a null value.
FUNDO_NODISCARD MgErr VxVariantPeekIndAttribute(VxVariant const *var, int32_t index, char const **name, VxVariant **value) {
  if (!var || index < 0 || index >= var->GetAttributeCount()) return mgGenericErr;
  auto at = var->GetAttrMapBegin();
  std::advance(at, index);
  if (name) *name = at->first.c_str();
  if (value) *value = at->second;
  return mgNoErr;
}

FUNDO_NODISCARD MgErr VxVariantGetAllAttributes(VxVariant *var, VxVariantAttrNameArrRec ***names, VxVariantAttrValueArrRec ***values) {
  // A null variant still fills the requested handles, using the local empty variant's own rule.
  if (!var) {
    // The attribute arrays lay their entries out behind an aligned header,
    // unlike packed data arrays: they are emptied by the variant's own rule.
    VxVariant none;
    // The arrays are emptied by the variant's own rule, which lays entries out behind an aligned
    // header rather than as packed data.
    return none.GetAllAttributes(names, values, 1);
  }
  MgErr err = var->GetAllAttributes(names, values, 0);
  // Each returned value that is empty is destroyed and nulled, so empty values reach the caller as
  // null pointers.
  if (values && *values)
    for (int32_t i = 0; i < (**values)->count; ++i) CollapseAlways(&(**values)->values[i]);
  return err;
}

FUNDO_NODISCARD MgErr VxVariantEnumAttributeBegin(VxVariant const *var, VxVariantAttrEnumerator **enumerator) {
  if (!var) return mgArgErr;
  return var->EnumAttributeBegin(enumerator);
}

FUNDO_NODISCARD MgErr VxVariantEnumAttributeNext(VxVariantAttrEnumerator *enumerator, char const **name, VxVariant const **value) {
  if (!enumerator || !enumerator->variant) return mgArgErr;
  return enumerator->variant->EnumAttributeNext(enumerator, name, value);
}

FUNDO_NODISCARD MgErr VxVariantEnumAttributeEnd(VxVariantAttrEnumerator *enumerator) {
  if (!enumerator) return mgNoErr;
  // An enumerator without a variant is deleted directly.
  return enumerator->variant ? enumerator->variant->EnumAttributeEnd(enumerator) : (delete enumerator, mgNoErr);
}

MgErr VxVariantAttributeDestroy(VxVariant **slot, LStr **name, unsigned char *ok) {
  return DestroyAttr(slot, FromLStr(name), ok);
}
MgErr VxVariantPStrAttributeDestroy(VxVariant **slot, unsigned char const *name, unsigned char *ok) {
  return DestroyAttr(slot, FromPStr(name), ok);
}
MgErr VxVariantNarrowStringAttributeDestroy(VxVariant **slot, std::string const &name, unsigned char *ok) {
  return DestroyAttr(slot, name, ok);
}

// ---- order ---------------------------------------------------------------------------------------

int32_t VxVariantCompare(VxVariant const *a, VxVariant const *b) { return VxVariantCompareSortable(a, b, 0, 1); }

// A null side is compared as an empty variant, with the flags of VxVariantCompare but ignoring
// typedefs.
int32_t VxVariantCompareIgnoreTypedef(VxVariant const *a, VxVariant const *b) {
  VxVariant empty;
  return VxVariant::Compare(a ? *a : empty, b ? *b : empty, true, 0, 1);
}

// ---- whole-variant helpers of the variant descriptor ----------------------------------------------

MgErr VxVariantDangerouslyPeekContents(VxVariant const *var, void **data, TDR *type) {
  // Exactly VxVariantPeekContents.
  return VxVariantPeekContents(var, data, type);
}

// A null variant releases nothing and answers 0.
int32_t VxVariantDeflate(VxVariant *var) { return var ? var->DeflateData() : 0; }

// A null variant has size 0.
int32_t VxVariantGetSize(VxVariant const *var) { return var ? var->GetSize() : 0; }

MgErr VxVariantSanityCheck(VxVariant const *var, VXContext const *context) {
  // A null variant is the empty variant and passes the check.
  return var ? var->SanityCheck(context) : mgNoErr;
}
