// vantrix/descriptor/TDTypeUtility.h - shared default descriptors by type code, Boolean
// kind changes, whole-descriptor queries and Boolean array packing.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// The shared descriptor of a type code (enum and units codes give their
// plain numeric); codes without one are reported and give GNullTD().
TDR const &MakeDefaultTDRForTypeCode(int32_t code);
// A private copy of that default; a writable null-kind handle when there is
// none.
TDW MakeDefaultTDWForTypeCode(int32_t code);
// The shared error cluster "error IO": "status" (Boolean), "code" (Int32),
// "source" (string).
TDR const &GetErrorIOCTD();
// A read handle on imp, without check-in.
TDR MakeTDRFromTDImp(TDImp const *imp);

// Turns the Boolean imp *target holds into the other Boolean kind (mode 1:
// the 16-bit one, 0: the byte one). A shared imp is refused (reported, 0);
// non-zero when *target now holds a changed writable imp.
int32_t MutateBooleanTD(TDImpPtr *target, int32_t mode);
// The same on the handle's imp; 1 when the handle changed.
int32_t MutateBooleanTD(TDW *target, int32_t mode);

// Whether any part of the descriptor, at any depth, carries an enum.
bool TDContainsEnum(TDR const &td);
// The first context held by a part of the descriptor (neither NULL nor all
// ones); NULL when none.
VXContext *TDRGetContextIfAvailable(TDR const &td);

// GetCStrHashValue of the string's characters.
int32_t GetNarrowStrHashValue(std::string const &text);

// Converts count Booleans between 16-bit words (bits from the most
// significant, each row of rowLength starting a new word) and one byte each.
// code 0x21: words to bytes; 0x20: bytes to words, the unused low bits of a
// row's last word cleared. Another code is reported and answers 1.
FUNDO_NODISCARD MgErr ConvertBoolArrayElts(uint16_t *words, uint8_t *bytes, int32_t count, int32_t rowLength, int16_t code);

class TDRArrayBase;
// Non-zero when the array's elements can be written as one block: a plain
// array, or a subarray whose view record `data` lays its elements out
// without gaps, of plain numbers (with their enum and units forms) or of
// clusters of such whose memory form is their flattened form.
int32_t OptimizeArrayWrite(TDRArrayBase const &array, unsigned char *data);

VANTRIX_API_END
