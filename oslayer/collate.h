// oslayer/collate.h - comparing texts as the user's default collation does.
//
// Both forms give a strict weak order, so results can key ordered
// containers. A failure (bad arguments) answers Order::kFailed and leaves
// kErrorInvalidParameter in oslayer::lasterror.
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::collate {

enum class Order { kFailed, kLess, kEqual, kGreater };

// Compares two UTF-16 texts; a count of -1 means up to the first NUL. With
// ignoreCase the texts are compared after full Unicode case folding,
// otherwise by code point. Unpaired surrogates compare as themselves.
[[nodiscard]] Order compare(bool ignoreCase, const char16_t *a, int32_t countA, const char16_t *b, int32_t countB);
// The same for narrow text in the system ANSI code page. Bytes that are
// not valid there compare as characters of their own (one per byte, in byte
// order), so two different invalid texts never compare equal.
[[nodiscard]] Order compare(bool ignoreCase, const char *a, int32_t countA, const char *b, int32_t countB);

// Simple upper-case mapping of one UTF-16 unit (surrogates map to themselves).
char16_t upperCase(char16_t unit);

}  // namespace oslayer::collate

OSLAYER_API_END
