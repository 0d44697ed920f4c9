// qor/kelp/internal/HeapArray.h - caller-owned arrays from the general heap.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "qor/kelp/Memory.h"

namespace qor_kelp_internal {

// `count` elements from the general heap (not the task allocator), owned by
// the caller. A failed allocation throws BadAllocation, so it reads
// "bad allocation" like every other failed allocation of the library.
template <class T>
std::unique_ptr<T[]> NewHeapArray(uint64_t count) {
  T *block = count > SIZE_MAX / sizeof(T) ? nullptr : new (std::nothrow) T[count];
  if (!block) throw qor::kelp::BadAllocation();
  return std::unique_ptr<T[]>(block);
}

}  // namespace qor_kelp_internal
