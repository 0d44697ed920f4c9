// qor/kelp/Utf8.h - the library's own UTF-8 coder for 16-bit units.
//
// The coder works unit by unit: one-, two- and three-byte sequences only.
// Each surrogate unit is encoded on its own as three bytes, and the decoder
// turns such bytes back into the same unit, so UTF-16 -> UTF-8 -> UTF-16 is
// lossless for every sequence of units. Four-byte sequences (lead 0xF0 and
// above) are rejected, as are stray continuation bytes, overlong forms and
// sequences cut by the end of the input. Bytes behind `last` are never read.
//
// Failures throw exception::InvalidSequence, BufferOverflow or
// InvalidArgument stamped "qor\kelp\Utf8ToWide" or "qor\kelp\WideToUtf8".
//
//   const char *cursor = bytes;
//   size_t units = qor::kelp::Utf8ToWide::Decode(cursor, bytes + n, out, out + room);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qor::kelp {

namespace Utf8ToWide {

// Number of UTF-16 units [first, last) yields (one per sequence); validates
// every sequence. Null or empty input counts 0.
uint64_t Count(const char *first, const char *last);
// Decodes the sequence at `lead` into `unit` (unless countOnly) and answers
// its length 1..3. The bytes after the lead are read only while they are
// continuation bytes, so a NUL-terminated text is never read past its NUL.
uint32_t DecodeChar(char16_t &unit, const char *lead, bool countOnly = false);
// Decodes one sequence of [p, last) into `unit` and answers the pointer
// behind it; at the end (or for null) stores 0 and answers p unchanged.
const char *DecodeChar(const char *p, const char *last, char16_t &unit);
// Decodes while output room and input remain; the cursor stands behind the
// last decoded sequence. Answers the number of units written; the room
// behind them keeps what it held. (When a sequence is rejected, the room
// behind the units decoded before it may have been written.)
size_t Decode(const char *&cursor, const char *last, char16_t *out, char16_t *outEnd);
// Decode after checking the output (InvalidArgument for a null output or an
// end before the start); 0 for an empty input.
size_t DecodeChecked(const char *&cursor, const char *last, char16_t *out, char16_t *outEnd);
// Decodes all of [first, last); BufferOverflow when the output is too small.
size_t DecodeAll(const char *first, const char *last, char16_t *out, char16_t *outEnd);
// A NUL-terminated UTF-16 copy from the general heap; null input gives "".
std::unique_ptr<char16_t[]> DecodeNew(const char *first, uint32_t byteCount);

}  // namespace Utf8ToWide

namespace WideToUtf8 {

// Bytes [first, last) needs: 1, 2 or 3 per unit. Stops, answering the total
// so far, before the unit that would take the total above `limit`.
uint64_t Count(const char16_t *first, const char16_t *last, uint64_t limit = UINT64_MAX);
// Encodes while input remains and the next unit's bytes fit; the cursor
// stands on the first unit not encoded. Answers the bytes written. The room
// behind them may be used as scratch space (whole blocks are stored).
size_t Encode(const char16_t *&cursor, const char16_t *last, char *out, char *outEnd);
size_t EncodeChecked(const char16_t *&cursor, const char16_t *last, char *out, char *outEnd);
size_t EncodeAll(const char16_t *first, const char16_t *last, char *out, char *outEnd);
// A NUL-terminated UTF-8 copy from the general heap; null input gives "".
std::unique_ptr<char[]> EncodeNew(const char16_t *first, const char16_t *last);

}  // namespace WideToUtf8

}  // namespace qor::kelp
