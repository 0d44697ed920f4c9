// qor/kelp/Serialization.h - reading and writing through a bounded cursor.
//
// The cursor is advanced by every operation and never passes `end`.
// Running out of room when writing throws exception::BufferOverflow;
// running out of data when reading throws exception::DeserializationError.
// Neither is stamped with a file and line. Values are little-endian.
#pragma once

#include <cstdint>

namespace qor::kelp {

void ReadUInt32(uint32_t &value, const uint8_t *&cursor, const uint8_t *end);
void CheckReadable(uint32_t n, const uint8_t *cursor, const uint8_t *end);
void ReadBytes(void *destination, uint32_t n, const uint8_t *&cursor, const uint8_t *end);
void WriteByte(uint8_t byte, uint8_t *&cursor, uint8_t *end);
void WriteUInt32(uint32_t value, uint8_t *&cursor, uint8_t *end);
void CheckWritable(uint32_t n, const uint8_t *cursor, const uint8_t *end);
void WriteBytes(const void *source, uint32_t n, uint8_t *&cursor, uint8_t *end);

}  // namespace qor::kelp
