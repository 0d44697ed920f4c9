// qor/kelp/internal/Transcode.h - narrow <-> UTF-16 by the encoding of a narrow string class.
#pragma once

#include <cstdint>

#include "qor/kelp/NarrowString.h"

namespace qor_kelp_internal {

// Units the bytes need; checked to 32 bits.
uint32_t NarrowToWideCount(const char *first, const char *last, qor::kelp::NarrowEncoding encoding);
// Converts into [out, out + room); answers the units written.
uint32_t NarrowToWide(const char *first, const char *last, qor::kelp::NarrowEncoding encoding, char16_t *out, uint32_t room);
uint32_t WideToNarrowCount(const char16_t *first, const char16_t *last, qor::kelp::NarrowEncoding encoding);
uint32_t WideToNarrow(const char16_t *first, const char16_t *last, qor::kelp::NarrowEncoding encoding, char *out, uint32_t room);

// Length of a NUL-terminated text, checked to 32 bits; 0 for null.
uint32_t TextLength(const char *s);
uint32_t TextLength(const char16_t *s);

// Whether the UTF-8 coder takes its SSSE3 paths: on where the processor has
// SSSE3. Tests switch it off to run the baseline paths on the same machine;
// switching it on where SSSE3 is missing leaves it off.
bool Ssse3Enabled();
void EnableSsse3(bool on);

}  // namespace qor_kelp_internal
