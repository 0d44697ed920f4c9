// vantrix/data/TDUtilityCompare.h - three-way comparison of two values of one
// descriptor: negative when the first orders before the second, 0 when
// equal, positive after. Arrays, clusters and blocks are walked element by
// element; a comparison the host (or another part of the library)
// registers for a type code takes precedence.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// Arguments: the descriptor; handle-first (arrays order by the presence of
// their handles first); the two data; flags handed on to variant, set and
// map comparisons; layout mode (non-zero: flat data compares as raw bytes);
// raw-numeric mode (non-zero: numerics compare as raw bytes).
using CompareDataProc = int32_t (*)(TDR const &td, bool handleFirst, void const *a, void const *b, int32_t flags,
                                    int32_t layoutMode, int32_t rawNumeric);
using CompareDataAppliesProc = bool (*)(TDR const &td);

// Stores (or replaces) the pair for the code; a null compare procedure is
// reported and refused with 1, an earlier registration kept. A null applies
// procedure applies to every descriptor of the code.
FUNDO_NODISCARD MgErr RegisterCompareDataFunctionForTypeCode(int16_t typeCode, CompareDataAppliesProc applies,
                                             CompareDataProc compare);
// Forgets every registration (for the type manager's stop and for tests).
void ClearCompareDataFunctions();

int32_t CompareDataTDR(TDR const &td, void const *a, void const *b, int32_t flags, int32_t layoutMode);
int32_t CompareDataTDRCore(TDR const &td, bool handleFirst, void const *a, void const *b, int32_t flags,
                           int32_t layoutMode, int32_t rawNumeric);

VANTRIX_API_END
