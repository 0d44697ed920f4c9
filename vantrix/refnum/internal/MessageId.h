// vantrix/refnum/internal/MessageId.h - message identifiers of the refnum and
// object-id reports: a stable hash (32-bit FNV-1a) of the message's fixed
// text, so an identifier never changes while its text stays.
#pragma once

#include <cstdint>

namespace vantrix_internal {

constexpr uint32_t MessageId(char const *text) {
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
  return h;
}

}  // namespace vantrix_internal
