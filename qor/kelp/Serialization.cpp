// qor/kelp/Serialization.cpp - the bounded cursor operations.
#include "qor/kelp/Serialization.h"

#include <cstring>

#include "qor/kelp/Exception.h"

namespace qor::kelp {
namespace {
// A cursor past end never fits, and the room is compared in 64 bits so a large n is not truncated.
bool Fits(uint64_t n, const uint8_t *cursor, const uint8_t *end) {
  return cursor <= end && uint64_t(end - cursor) >= n;
}
}  // namespace

void CheckReadable(uint32_t n, const uint8_t *cursor, const uint8_t *end) {
  // Reading reports DeserializationError, while the write checks report BufferOverflow.
  if (!Fits(n, cursor, end)) throw exception::DeserializationError();
}

void ReadUInt32(uint32_t &value, const uint8_t *&cursor, const uint8_t *end) {
  CheckReadable(4, cursor, end);
  // Copied byte-wise in host byte order, so the cursor needs no alignment.
  std::memcpy(&value, cursor, 4);
  cursor += 4;
}

void ReadBytes(void *destination, uint32_t n, const uint8_t *&cursor, const uint8_t *end) {
  CheckReadable(n, cursor, end);
  // A zero count skips memcpy, so empty reads leave the destination untouched.
  if (n) std::memcpy(destination, cursor, n);
  cursor += n;
}

void CheckWritable(uint32_t n, const uint8_t *cursor, const uint8_t *end) {
  if (!Fits(n, cursor, end)) throw exception::BufferOverflow();
}

void WriteByte(uint8_t byte, uint8_t *&cursor, uint8_t *end) {
  // One byte needs only cursor < end.
  if (cursor >= end) throw exception::BufferOverflow();
  *cursor++ = byte;
}

void WriteUInt32(uint32_t value, uint8_t *&cursor, uint8_t *end) {
  CheckWritable(4, cursor, end);
  std::memcpy(cursor, &value, 4);
  cursor += 4;
}

void WriteBytes(const void *source, uint32_t n, uint8_t *&cursor, uint8_t *end) {
  // The whole block is checked first, so a too-small buffer throws before any byte is copied.
  CheckWritable(n, cursor, end);
  if (n) std::memcpy(cursor, source, n);
  cursor += n;
}

}  // namespace qor::kelp
