// fundo/memory/internal/StreamBlock.h - how a stream's block becomes a
// handle's data block and comes back from a disposed handle: the memory
// room's own side of fundo/memory/StreamBlock.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/StreamBlock.h"

namespace fundo_internal {

// Makes a handle of `size` bytes whose data block is `allocation`, a block
// of `bytes` from the runtime library whose first `size` bytes of data the
// caller wrote at `data` within it: the handle is laid out as a new handle of
// that size, with the page-phased start large blocks get (the data moved
// there first when it lies elsewhere), so a buffer that collected the data
// hands it over without a copy (an allocation far larger than the layout is
// shrunk first, which may move it). NULL, with the allocation and the data left
// as they were, when the size is below page-phased blocks, the allocation
// cannot hold the layout, or no master pointer is had.
UHandle AdoptDataBlock(uint8_t *allocation, size_t bytes, uint8_t *data, uint32_t size);

// The block of the handle AdoptDataBlock made last on this thread, when
// that handle was the last one the thread disposed and its block waits with
// its master pointer for a new handle of its size: the block leaves the
// master pointer and is the caller's, *bytes what the runtime library holds
// for it (from `least` to `most`). NULL when there is no such block. A
// stream written round after round thereby writes into warm memory instead
// of a fresh block whose pages are mapped again each round.
uint8_t *TakeBackStreamBlock(size_t least, size_t most, size_t *bytes);

}  // namespace fundo_internal
