// plugins/Zelt5/plugin/Zelt5ContextInfoImp.h - the plug-in information context.
//
// Rules of its variables that need no driver: the debug level read from the
// log's Info mask, the level a host writes as text, and the names of the
// bulk cache-measurement modes.
#pragma once

#include <cstdint>

#include "log/Log.h"
#include "qor/kelp/StringBase.h"

namespace Zelt5 {

// 3 when bit 2 of the mask is set, else 2 for bit 1, else bit 0; higher
// bits are not looked at.
int32_t InfoMaskToDebugLevel(qor::util::file::log::ILogAdmin &log);
int32_t InfoMaskToDebugLevel(unsigned mask);
// A level written as text, read as an unsigned decimal number: leading
// white space skipped, an optional sign, reading stops at the first
// non-digit, no digits give 0, a negative number wraps and an overflow
// gives the largest value.
uint32_t DebugLevelFromText(const qor::kelp::StringBase &text);
// "no", "metaonly", "byquery", "byvaluematrix", "bydatatypequery" for 0 to
// 4; empty for any other mode.
const char16_t *CacheMeasurementModeText(int32_t mode);

}  // namespace Zelt5
