// vantrix/variant/VxVariantFlat.h - the plain functions the host and the kinds that
// carry variants use. A variant slot is a caller's VxVariant * (null: the
// empty variant): functions that write into a slot create the variant when
// it is null, and the collapsing ones destroy a variant they created in the
// call when it ends empty, storing null again.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/flex/QORLStr.h"
#include "vantrix/variant/VxVariant.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

extern "C++" {

// Lifetime and copy.
FUNDO_NODISCARD MgErr VxVariantCreate(VxVariant **slot);
FUNDO_NODISCARD MgErr VxVariantAllocateIfNeeded(VxVariant **slot);
FUNDO_NODISCARD MgErr VxVariantSetToEmpty(VxVariant **slot);
FUNDO_NODISCARD MgErr VxVariantCreateVxVariantInVariant(VxVariant **slot);
// The slot must hold a variant; a null or insane value answers 1.
FUNDO_NODISCARD MgErr VxVariantSetVariant(VxVariant **slot, VxVariant *value);

// Contents. A null type means the variant's own type (void when none).
FUNDO_NODISCARD MgErr VxVariantSetContents(VxVariant **slot, void *data, TDR const *type);
FUNDO_NODISCARD MgErr VxVariantSetContentsWithContext(VxVariant **slot, void *data, TDR const *type, VXContext const *context,
                                      int32_t copyFlags);
FUNDO_NODISCARD MgErr VxVariantSwapContents(VxVariant **slot, void *data, TDR const *type);
// A null variant answers 42 (0 for void) with the block reset to its default.
FUNDO_NODISCARD MgErr VxVariantGetContents(VxVariant *var, void *data, TDR const *type);
TDR const &VxVariantGetType(VxVariant *var);
void *VxVariantGetDataPtr(VxVariant *var);
FUNDO_NODISCARD MgErr VxVariantGetDataPtrAsVxVariant(VxVariant *var, VxVariant **out);
FUNDO_NODISCARD MgErr VxVariantPeekContents(VxVariant const *var, void **data, TDR *type);
bool VxVariantIsEmpty(VxVariant *var);
void VxVariantGetCompleteDataSize(VxVariant *var, uint32_t *count, uint32_t *bytes);
VXVSelector VxVariantVisitItems(VxVariant *var, IVxVariantVisitor *visitor);

// Typed setters on an existing variant: the attributes stay.
FUNDO_NODISCARD MgErr VxVariantSetBool(VxVariant *var, int32_t value);
FUNDO_NODISCARD MgErr VxVariantSetI8(VxVariant *var, int8_t value);
FUNDO_NODISCARD MgErr VxVariantSetI16(VxVariant *var, int16_t value);
FUNDO_NODISCARD MgErr VxVariantSetI32(VxVariant *var, int32_t value);
FUNDO_NODISCARD MgErr VxVariantSetUI8(VxVariant *var, uint8_t value);
FUNDO_NODISCARD MgErr VxVariantSetUI16(VxVariant *var, uint16_t value);
FUNDO_NODISCARD MgErr VxVariantSetUI32(VxVariant *var, uint32_t value);
FUNDO_NODISCARD MgErr VxVariantSetSGL(VxVariant *var, float value);
FUNDO_NODISCARD MgErr VxVariantSetDBL(VxVariant *var, double value);
// A refnum datum of the given refnum descriptor (its low bytes when the
// datum is narrower than 8); a null or non-refnum type answers 1.
FUNDO_NODISCARD MgErr VxVariantSetRefNum(VxVariant *var, TDR const *type, uint64_t refnum);
// The variant takes the caller's handle; its former string is released.
FUNDO_NODISCARD MgErr VxVariantSetLStr(VxVariant *var, LStr **string);

// The buffer's characters up to the first NUL, never past its size.
FUNDO_NODISCARD MgErr VxVariantSetIQORStr(VxVariant *var, IQORStr const *text);
// Attributes named by a buffer's characters.
FUNDO_NODISCARD MgErr VxVariantSetUI32Attr(VxVariant **slot, IQORStr const *name, uint32_t value);
FUNDO_NODISCARD MgErr VxVariantSetDBLAttr(VxVariant **slot, IQORStr const *name, double value);

// Attributes by C-string name.
FUNDO_NODISCARD MgErr VxVariantCStrGetBoolAttr(VxVariant **slot, char const *name, uint8_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetI8Attr(VxVariant **slot, char const *name, int8_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetI16Attr(VxVariant **slot, char const *name, int16_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetI32Attr(VxVariant **slot, char const *name, int32_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetUI8Attr(VxVariant **slot, char const *name, uint8_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetUI16Attr(VxVariant **slot, char const *name, uint16_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetUI32Attr(VxVariant **slot, char const *name, uint32_t *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetDoubleAttr(VxVariant **slot, char const *name, double *value);
FUNDO_NODISCARD MgErr VxVariantCStrGetStringAttr(VxVariant **slot, char const *name, LStr ***value);
FUNDO_NODISCARD MgErr VxVariantCStrSetBoolAttr(VxVariant **slot, char const *name, uint8_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetI8Attr(VxVariant **slot, char const *name, int8_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetI16Attr(VxVariant **slot, char const *name, int16_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetI32Attr(VxVariant **slot, char const *name, int32_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetUI8Attr(VxVariant **slot, char const *name, uint8_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetUI16Attr(VxVariant **slot, char const *name, uint16_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetUI32Attr(VxVariant **slot, char const *name, uint32_t value);
FUNDO_NODISCARD MgErr VxVariantCStrSetDoubleAttr(VxVariant **slot, char const *name, double value);
FUNDO_NODISCARD MgErr VxVariantCStrSetStringAttr(VxVariant **slot, char const *name, LStr **value);

// Attributes by Pascal-string name.
FUNDO_NODISCARD MgErr VxVariantPStrGetStringAttr(VxVariant **slot, unsigned char const *name, LStr ***value);
FUNDO_NODISCARD MgErr VxVariantPStrGetUI32Attr(VxVariant **slot, unsigned char const *name, uint32_t *value);
FUNDO_NODISCARD MgErr VxVariantPStrGetVxVariantAttr(VxVariant **slot, unsigned char const *name, VxVariant **value);
FUNDO_NODISCARD MgErr VxVariantPStrSetStringAttr(VxVariant **slot, unsigned char const *name, LStr **value);
FUNDO_NODISCARD MgErr VxVariantPStrSetUI32Attr(VxVariant **slot, unsigned char const *name, uint32_t value);
FUNDO_NODISCARD MgErr VxVariantPStrSetVxVariantAttr(VxVariant **slot, unsigned char const *name, VxVariant *value);

// Attributes by std::string and long-string names.
FUNDO_NODISCARD MgErr VxVariantNarrowStringSetStringAttr(VxVariant **slot, std::string const &name, std::string const &value);
FUNDO_NODISCARD MgErr VxVariantNarrowStringSetUI32Attr(VxVariant **slot, std::string const &name, uint32_t value);
FUNDO_NODISCARD MgErr VxVariantSetAttributeTD(VxVariant **slot, std::string const &name, void *data, TDR const &type, bool *replaced);
FUNDO_NODISCARD MgErr VxVariantSetAttributeTD(VxVariant **slot, LStr **name, void *data, TDR const &type, unsigned char *replaced);
FUNDO_NODISCARD MgErr VxVariantGetAttributeTD(VxVariant **slot, std::string const &name, void *data, TDR const &type, bool *found);
FUNDO_NODISCARD MgErr VxVariantGetAttributeTD(VxVariant **slot, LStr **name, void *data, TDR const &type, unsigned char *found);
bool VxVariantHasAttribute(VxVariant *var, std::string const &name);
int32_t VxVariantGetAttributeCount(VxVariant const *var);
FUNDO_NODISCARD MgErr VxVariantPeekIndAttribute(VxVariant const *var, int32_t index, char const **name, VxVariant **value);
// Each given handle ends holding the attribute names and deep copies of the
// values in name order (null for an empty value); a null variant leaves
// each given handle with no entries.
FUNDO_NODISCARD MgErr VxVariantGetAllAttributes(VxVariant *var, VxVariantAttrNameArrRec ***names, VxVariantAttrValueArrRec ***values);
// A walk in name order; Begin needs a variant (1 without), Next is called
// at most the attribute count times (1 past it, outputs untouched).
FUNDO_NODISCARD MgErr VxVariantEnumAttributeBegin(VxVariant const *var, VxVariantAttrEnumerator **enumerator);
FUNDO_NODISCARD MgErr VxVariantEnumAttributeNext(VxVariantAttrEnumerator *enumerator, char const **name, VxVariant const **value);
FUNDO_NODISCARD MgErr VxVariantEnumAttributeEnd(VxVariantAttrEnumerator *enumerator);
// A null or empty name deletes every attribute.
MgErr VxVariantAttributeDestroy(VxVariant **slot, LStr **name, unsigned char *ok);
MgErr VxVariantPStrAttributeDestroy(VxVariant **slot, unsigned char const *name, unsigned char *ok);
MgErr VxVariantNarrowStringAttributeDestroy(VxVariant **slot, std::string const &name, unsigned char *ok);

// Order.
int32_t VxVariantCompare(VxVariant const *a, VxVariant const *b);
int32_t VxVariantCompareIgnoreTypedef(VxVariant const *a, VxVariant const *b);

}  // extern "C++"

extern "C++" {

// The same body as VxVariantPeekContents, under the name callers use when
// they keep the pointers beyond the variant's next change.
MgErr VxVariantDangerouslyPeekContents(VxVariant const *var, void **data, TDR *type);
// Releases the variant's value and attributes and answers the bytes
// released; the variant object itself stays. 0 for null.
int32_t VxVariantDeflate(VxVariant *var);
// An estimate of the variant's flattened size; 0 for null.
int32_t VxVariantGetSize(VxVariant const *var);
// Verifies the value and every attribute value; 0 for null.
MgErr VxVariantSanityCheck(VxVariant const *var, VXContext const *context);

}  // extern "C++"

VANTRIX_API_END
