// oslayer/taskmem.h - the process-wide task allocator.
//
// Blocks handed across a module boundary (strings, value buffers) come from
// this one allocator, so any module of the process may grow or free them.
#pragma once

#include <cstddef>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::taskmem {

// A block of at least `bytes` bytes, or null when memory is exhausted. A size
// of 0 still yields a distinct block.
[[nodiscard]] void *allocate(size_t bytes);
// Resizes a block (null behaves as allocate). Null on failure for a non-zero
// size; the old block is then still valid. A size of 0 frees the block and
// answers null.
[[nodiscard]] void *reallocate(void *block, size_t bytes);
// Frees a block; null is ignored.
void release(void *block);

// Test seam: the next `count` allocations and reallocations with a non-zero
// size fail (answer null) after `skip` successful ones. count 0 turns it off.
void failAfter(unsigned skip, unsigned count);

}  // namespace oslayer::taskmem

OSLAYER_API_END
