// fundo/memory/StreamBlock.h - the growing block a data stream writes into
// before its bytes become a handle, handed over whole: the memory manager's
// side of a stream's output buffer.
//
// A block large enough to become a handle's page-phased data block is
// allocated with room for the handle's layout, and its bytes lie where that
// layout puts the data, so it becomes the handle's block as it is (the
// distance from the block's start to its bytes is kept in its first word).
// Smaller blocks keep their bytes at their start and are copied into a new
// handle. Each thread keeps the block its last stream gave back, and the
// block of the last stream's handle once that handle was disposed on the
// thread, so a stream written round after round writes into warm memory.
//
// The block is a (block, capacity) pair the stream holds; capacity counts the
// bytes it may write, the first ones at StreamBlockData.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

namespace fundo_internal {

// Make: the block a stream starts in when it has none, if the thread has one
// for it (*block NULL otherwise). A thread whose last stream's handle took
// a block that is not back yet starts the next from the size that stream
// reached: *first is raised to it.
void MakeStreamBlock(uint8_t **block, uint32_t *capacity, uint64_t *first);

// Grow: the block (made when NULL) reallocated to hold `grown` bytes, the
// `used` bytes it holds kept. false (the block unchanged) when the runtime
// library cannot give them.
bool GrowStreamBlock(uint8_t **block, uint32_t *capacity, uint32_t used, uint32_t grown);

// Data: where the stream's bytes lie in the block.
uint8_t *StreamBlockData(uint8_t *block, uint32_t capacity);

// Into a handle: a new handle of `size` bytes (the first `size` bytes of the
// stream) whose data block is the stream's block, which then is the
// handle's (*block NULL). NULL, the block left to the stream, when the block
// cannot become the handle's as it is; the stream then copies its bytes.
UHandle StreamBlockIntoHandle(uint8_t **block, uint32_t *capacity, uint32_t size);

// The block given back by a stream done with it: kept for the thread's next
// stream, or freed.
void ReleaseStreamBlock(uint8_t **block, uint32_t *capacity);

}  // namespace fundo_internal
