// qor/kelp/NumericCast.h - checked narrowing to the library's 32-bit sizes.
//
//   uint32_t n = qor::kelp::NumericCast<uint32_t>(uint64_t(last - first));
#pragma once

#include <cstdint>
#include <type_traits>

namespace qor::kelp {
namespace detail {
[[noreturn]] void ThrowNumericCast();
}

// Narrows a 64-bit value to uint32_t or int32_t; a value outside the target
// throws exception::OutOfRange stamped "qor/kelp/NumericCast".
template <class To, class From>
To NumericCast(From value) {
  static_assert(std::is_integral_v<From> && std::is_integral_v<To>);
  if constexpr (std::is_same_v<To, uint32_t>) {
    if constexpr (std::is_signed_v<From>) {
      if (value < 0) detail::ThrowNumericCast();
    }
    if (static_cast<uint64_t>(value) > 0xFFFFFFFFull) detail::ThrowNumericCast();
    return static_cast<uint32_t>(value);
  } else if constexpr (std::is_same_v<To, int32_t>) {
    if constexpr (std::is_signed_v<From>) {
      // value + 2^31, taken as unsigned 64-bit, must stay within 32 bits.
      if (static_cast<uint64_t>(static_cast<int64_t>(value)) + 0x80000000ull > 0xFFFFFFFFull) {
        detail::ThrowNumericCast();
      }
    } else {
      if (static_cast<uint64_t>(value) > 0x7FFFFFFFull) detail::ThrowNumericCast();
    }
    return static_cast<int32_t>(value);
  } else {
    static_assert(std::is_same_v<To, uint32_t> || std::is_same_v<To, int32_t>,
                  "NumericCast narrows to the 32-bit types only");
  }
}

}  // namespace qor::kelp
