// qor/kelp/CompareOrdinal.h - case-insensitive comparison without a locale.
//
// Unit by unit after simple upper-casing (bytes: ASCII letters fold), then
// by the remaining length; only the sign of the result counts. The string
// operators do not use these; they are for callers that want an order that
// does not depend on the user's locale.
#pragma once

#include <cstdint>

namespace qor::kelp {

int32_t CompareNoCaseOrdinal(const char16_t *a, uint32_t countA, const char16_t *b, uint32_t countB);
// NUL-terminated texts, up to the first NUL; null is the empty text.
int32_t CompareNoCaseOrdinal(const char16_t *a, const char16_t *b);
int32_t CompareNoCaseOrdinal(const char *a, uint32_t countA, const char *b, uint32_t countB);

}  // namespace qor::kelp
