// vantrix/flex/FlexData.h - flex data: the self-describing little-endian block in
// which a typed datum is exchanged with components that do not share the
// descriptor model.
//
// Block: a u32 total length (counting itself), then one element: a type part
// (a tree of 16-bit element words) and a data part. Every multi-byte field
// lies at an even offset. Marker elements (kind bits 0x4000 with a u32
// length, or 0x8000 alone) may precede a type part; attributes are markers.
//
// Kinds so far: numerics (enum and units forms included), Booleans, arrays,
// clusters, fixed point, timestamps and the other measure data as their
// layout cluster behind the "_QOR_MDT" tag, strings and pictures, and
// variants with their attributes, paths, and refnums of the one kind the
// host's Sightline helper accepts (their bytes are the helper's; without a
// helper a refnum neither writes nor reads).
//
// The reader checks every field against the block's total and bounds the
// nesting, so a block from outside cannot make it read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace FlexWord {
constexpr uint16_t kVoid = 0x0001;
constexpr uint16_t kEmptyVariant = 0x0305;
constexpr uint16_t kTimestamp = 0x0504;
constexpr uint16_t kArray = 0x0800;
constexpr uint16_t kCluster = 0x0801;
constexpr uint16_t kFixedPoint = 0x0802;
constexpr uint16_t kFixedPointRange = 0x0803;
constexpr uint16_t kString = 0x0900;
constexpr uint16_t kStringToo = 0x0901;
constexpr uint16_t kVariant = 0x0902;
constexpr uint16_t kPicture = 0x0904;
constexpr uint16_t kPath = 0x0905;
constexpr uint16_t kRefnum = 0x0906;
constexpr uint16_t kString16 = 0x0502;
constexpr uint16_t kWideString = 0x0A00;
constexpr uint16_t kAttribute = 0x4002;
constexpr uint16_t kAttributeName = 0x4003;
constexpr uint16_t kKindMask = 0xE000;
constexpr uint16_t kLongMarker = 0x4000;
constexpr uint16_t kShortMarker = 0x8000;
}  // namespace FlexWord

// The name of the attribute that tags measure data, and the shorter form
// older writers used; one place for both.
constexpr char kMDTTagName[] = "_QOR_MDT";
constexpr size_t kMDTTagLength = 8;

// Deeper nesting than any real datum is refused (42).
constexpr int32_t kMaxFlexNesting = 256;

// Writes the block for the datum into *out (replacing its contents). 1 when
// neither part is asked for; 42 when an element cannot be written.
FUNDO_NODISCARD MgErr FlattenToVIFlexData(std::vector<uint8_t> *out, TDR const &type, void *data, bool withTypes, bool withData,
                          bool flag40);

// Reads a block. With dataOut, *dataOut either is null (a zero-filled block
// of the type read is allocated; the caller frees it after DeflateData with
// DSDisposePtr) or a block of *expectedType, which the block's type part
// must match (else 1). Without a type part, expectedType gives the type.
// 1 for missing arguments, 2 out of memory, 42 for a malformed block, 52
// for element words of unknown families, 1 for unusable fixed-point
// lengths. A second data stream is not supported yet (1). Attributes in
// the block are examined only withAttributes or without an expected type.
FUNDO_NODISCARD MgErr UnflattenFromVIFlexData(TDR *typeOut, void **dataOut, char const *block, TDR const *expectedType, bool flag40,
                              char const **dataStream, bool withAttributes);

// A whole variant (its attributes, type and data) into a block, and a
// block of `size` bytes (its total must lie within them) into a new
// variant, null for an empty one without attributes; without
// withAttributes the block's attributes are stepped over at every level.
// The codes are those of the functions above.
class VxVariant;
FUNDO_NODISCARD MgErr FlattenVariantToFlexData(std::vector<uint8_t> *out, VxVariant const *variant);
FUNDO_NODISCARD MgErr UnflattenFlexDataToVariant(uint8_t const *block, size_t size, VxVariant **variant, bool withAttributes = true);

// Exchange with components that take flex data as bytes. VxVarToKELPFlex:
// 1 for a null variant or bytes, or a variant holding data without a type;
// else the variant's HRESULT, and on success *bytes a pointer block the
// caller frees with DSDisposePtr (2 when none came), *size its size.
// KELPFlexToVxVar: 1 for null or empty bytes, a null variant pointer or a
// variant holding data without a type; a missing variant is made first;
// the variant's HRESULT as an MgErr. FlattenToVIFlexDataDLL: the block in
// the caller's string handle; nothing changes when it cannot be made.
int32_t VxVarToKELPFlex(VxVariant *variant, void **bytes, int32_t *size);
FUNDO_NODISCARD MgErr KELPFlexToVxVar(void const *bytes, int32_t size, VxVariant **variant);
void FlattenToVIFlexDataDLL(VxVariant **variant, LStrHandle *out);

// The flex-data interface answers HRESULTs: through the host's translations
// when it installed them (TDHostSwitches.h), else 0 stays 0, out of memory
// (2) becomes 0x8007000E, any other failure 0x80004005; and back (any other
// failure 42).
int32_t FlexMgErrToHResult(MgErr err);
FUNDO_NODISCARD MgErr FlexHResultToMgErr(int32_t hr);

// Walkers over element words inside [p, end). Each answers 0 and its result,
// or 42 for a word without a defined size or a field past end.
FUNDO_NODISCARD MgErr FlexElementSize(uint8_t const *p, uint8_t const *end, uint32_t *size);
// The first marker whose word is tag | 0x4000, or null (also for a
// malformed run).
uint8_t const *FindFlexMarker(uint8_t const *p, uint8_t const *end, uint16_t tag);
// From a marker's length field: past it and any further markers, the first
// type word; null when malformed.
uint8_t const *SkipToTypeWord(uint8_t const *lengthField, uint8_t const *end);

VANTRIX_API_END
