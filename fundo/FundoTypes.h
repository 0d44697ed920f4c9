// fundo/FundoTypes.h - the basic types every part of the core runtime shares.
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

// The core runtime's error code: 0 no error, 2 out of memory, 42 a failure
// without a code of its own. Fixed at 32 bits: callers outside rely on it.
using MgErr = int32_t;

// An MgErr nobody looks at hides a failure: every function answering one
// (but the destroy and dispose calls, whose callers have nothing left to do)
// carries this mark, and a caller that drops the answer on purpose says why.
#define FUNDO_NODISCARD [[nodiscard]]

constexpr MgErr mgNoErr = 0;
constexpr MgErr mgArgErr = 1;
constexpr MgErr mFullErr = 2;
constexpr MgErr mgGenericErr = 42;

FUNDO_API_END
