// vantrix/descriptor/RecursiveTypes.h - recursive types: function descriptors that
// refer to themselves through an object refnum. The full types live in a
// table keyed by their typedef, so a reference to such a type (a refnum
// whose sub-descriptor carries the typedef) can be inflated to the full
// type; garbage collection prunes the entries no shared descriptor reaches.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// Off at start; inflation and the reference test answer as if no type
// were recursive until the host switches it on.
void TDEnableRecursiveTypes(bool on);
[[gnu::visibility("hidden")]]
bool TDRecursiveTypesEnabled();

// The table exists from the type manager's start to its stop. Creating it
// answers 2 when memory runs out.
[[gnu::visibility("hidden")]]
FUNDO_NODISCARD MgErr CreateRecursiveTypesTable();
[[gnu::visibility("hidden")]]
void DestroyRecursiveTypesTable();
bool RecursiveTypesTableExists();
int32_t RecursiveTypesTableSize();

// Enters the full type of a recursive refnum under its typedef's hash: 0
// when entered or an equal one is there; 1 for a null descriptor, one that
// is no recursive type, or a full type that is missing or has no typedef;
// 2 when the table cannot grow.
FUNDO_NODISCARD MgErr InsertRecursiveTypeIntoTable(TD const &refnum);
// The table step of the above, given the full type itself.
FUNDO_NODISCARD MgErr EnterRecursiveType(TD const &fullType);

// 0 while recursive types are off; then 1 for a recursive type and for a
// strict VI reference whose sub-descriptor is a function with a typedef.
int32_t IsReferenceToType(TDR const &td);
// With the switch off the descriptor itself; else the full type of a
// recursive type, the table's type for a reference (null when none is
// entered), or the descriptor itself.
TDR InflateRecursiveType(TDR const &td);

// Drops the entries that no container in the type dictionary reaches;
// answers the entries removed. Run by GarbageCollectDictionaries.
int32_t CollectRecursiveTypesTable();

VANTRIX_API_END
