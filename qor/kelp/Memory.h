// qor/kelp/Memory.h - the library allocator.
//
// Every string buffer and vector block of the library comes from the task
// allocator, so a block made in one module may be grown or freed in another.
#pragma once

#include <cstddef>
#include <new>

namespace qor::kelp {

// std::bad_alloc with the library's text.
class BadAllocation : public std::bad_alloc {
 public:
  const char *what() const noexcept override { return "bad allocation"; }
};

// A block of `bytes` bytes; throws BadAllocation ("bad allocation") when none is left.
void *AllocateMemory(size_t bytes);
// Resizes a block; throws BadAllocation for a non-zero size it cannot serve,
// and the old block stays valid then.
void *ReallocateMemory(void *block, size_t bytes);
// Resizes a block without a check: null means failure (the old block stays valid).
void *TryReallocateMemory(void *block, size_t bytes) noexcept;
// Frees a block; null is ignored.
void FreeMemory(void *block) noexcept;

}  // namespace qor::kelp
