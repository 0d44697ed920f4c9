// vantrix/collection/internal/LStrOrder.h - the order of strings in sets and maps: a
// null handle is an empty string; bytes compare unsigned over the shorter
// length, then the shorter string orders first. The answer's sign counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fundo/memory/MemoryManager.h"

namespace vantrix_internal {

inline int32_t LStrOrder(LStrHandle a, LStrHandle b) {
  if (a == b) return 0;
  int32_t na = a && *a ? std::max(0, (*a)->cnt) : 0, nb = b && *b ? std::max(0, (*b)->cnt) : 0;
  int32_t n = std::min(na, nb);
  if (n > 0) {
    int r = std::memcmp((*a)->str, (*b)->str, static_cast<size_t>(n));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return na - nb;
}

}  // namespace vantrix_internal
