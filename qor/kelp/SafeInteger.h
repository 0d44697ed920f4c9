// qor/kelp/SafeInteger.h - overflow-checked size arithmetic.
//
// Buffer sizes are computed only through these, so a size never wraps:
//
//   uint32_t bytes = qor::kelp::SafeInteger<uint32_t>(units).Add(1).Double().Value();
//
// The throwing forms throw exception::OutOfRange stamped "qor/kelp/SafeInteger"
// and leave the value unchanged; the *NoThrow twins set a flag instead.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qor::kelp {
namespace detail {
[[noreturn]] void ThrowSafeAdd();
[[noreturn]] void ThrowSafeMultiply();
[[noreturn]] void ThrowSafeDouble();
}  // namespace detail

// In-place non-throwing operations: on overflow `overflow` is set and the
// value is left as it was.
inline void AddNoThrow(uint32_t &value, uint32_t addend, bool &overflow) noexcept {
  if (~value < addend) {
    overflow = true;
    return;
  }
  value += addend;
}
inline void AddNoThrow(uint64_t &value, uint64_t addend, bool &overflow) noexcept {
  if (~value < addend) {
    overflow = true;
    return;
  }
  value += addend;
}
inline void DoubleNoThrow(uint32_t &value, bool &overflow) noexcept {
  if (value > 0x7FFFFFFFu) {
    overflow = true;
    return;
  }
  value *= 2;
}
inline void MultiplyNoThrow(uint32_t &value, uint32_t factor, bool &overflow) noexcept {
  uint64_t product = uint64_t(value) * factor;
  if (product > 0xFFFFFFFFull) {
    overflow = true;
    return;
  }
  value = uint32_t(product);
}
inline void MultiplyNoThrow(uint64_t &value, uint64_t factor, bool &overflow) noexcept {
  if (value == 0 || factor == 0) {
    value = 0;
    return;
  }
  if ((value > 0xFFFFFFFFull || factor > 0xFFFFFFFFull) && value > UINT64_MAX / factor) {
    overflow = true;
    return;
  }
  value *= factor;
}

// A value that the checked operations change in place, for chains.
template <class T>
class SafeInteger {
  static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>);

 public:
  explicit SafeInteger(T value) noexcept : value_(value) {}
  SafeInteger &Add(T addend) {
    bool overflow = false;
    AddNoThrow(value_, addend, overflow);
    if (overflow) detail::ThrowSafeAdd();
    return *this;
  }
  SafeInteger &Multiply(T factor) {
    bool overflow = false;
    MultiplyNoThrow(value_, factor, overflow);
    if (overflow) detail::ThrowSafeMultiply();
    return *this;
  }
  SafeInteger &Double() {
    static_assert(std::is_same_v<T, uint32_t>, "doubling is a 32-bit operation");
    bool overflow = false;
    DoubleNoThrow(value_, overflow);
    if (overflow) detail::ThrowSafeDouble();
    return *this;
  }
  T Value() const noexcept { return value_; }
  operator T() const noexcept { return value_; }

 private:
  T value_;
};

inline uint32_t SafeAdd(uint32_t value, uint32_t addend) { return SafeInteger<uint32_t>(value).Add(addend); }
inline uint64_t SafeAdd(uint64_t value, uint64_t addend) { return SafeInteger<uint64_t>(value).Add(addend); }
inline uint32_t SafeDouble(uint32_t value) { return SafeInteger<uint32_t>(value).Double(); }
inline uint32_t SafeMultiply(uint32_t value, uint32_t factor) { return SafeInteger<uint32_t>(value).Multiply(factor); }
inline uint64_t SafeMultiply(uint64_t value, uint64_t factor) { return SafeInteger<uint64_t>(value).Multiply(factor); }

}  // namespace qor::kelp
