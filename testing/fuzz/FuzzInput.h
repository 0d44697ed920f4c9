// File: FuzzInput.h
//
// Takes a fuzz input apart: small numbers from its first bytes, the rest as
// text. Every piece handed out is a fresh heap copy of exactly its size
// (no terminator unless asked for), so AddressSanitizer sees any read past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  size_t remaining() const { return size_ - pos_; }

  // The next byte, 0 once the input is used up.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The next two bytes as a little-endian number.
  uint16_t u16() { return uint16_t(byte() | (byte() << 8)); }
  uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
  uint64_t u64() { return uint64_t(u32()) | (uint64_t(u32()) << 32); }
  bool flag() { return byte() & 1; }

  // The next n bytes (fewer at the end), or everything left.
  std::vector<char> text(size_t n) {
    if (n > remaining()) n = remaining();
    std::vector<char> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  std::vector<char> rest() { return text(remaining()); }
  // The same, with a NUL behind it (and cut at an inner NUL by its readers).
  static std::vector<char> terminated(std::vector<char> text) {
    text.push_back('\0');
    return text;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzing
