// qor/kelp/Memory.cpp - the library allocator over the task allocator.
#include "qor/kelp/Memory.h"

#include "oslayer/taskmem.h"

namespace qor::kelp {

void *AllocateMemory(size_t bytes) {
  void *block = oslayer::taskmem::allocate(bytes);
  // A null block throws, so callers never receive null.
  if (!block) throw BadAllocation();
  return block;
}

void *ReallocateMemory(void *block, size_t bytes) {
  void *moved = oslayer::taskmem::reallocate(block, bytes);
  // A null result for size 0 is returned, not treated as failure.
  if (!moved && bytes != 0) throw BadAllocation();
  return moved;
}

void *TryReallocateMemory(void *block, size_t bytes) noexcept { return oslayer::taskmem::reallocate(block, bytes); }

void FreeMemory(void *block) noexcept { oslayer::taskmem::release(block); }

}  // namespace qor::kelp
