// fundo/memory/MemoryManager.h - memory handles, pointers and placement deletors.
//
// A handle points to a master pointer, which points to the data; a 32-bit
// size word precedes the data. Code keeps the handle, so the data may move on
// resize. Process-wide singletons made in static storage register a placement
// deletor and are destroyed when the memory manager stops; the deletor also
// clears the owner's pointer, so the singleton's getter makes it again when the
// runtime is started a second time.
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/MGPlacement.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

using UPtr = uint8_t *;
using UHandle = uint8_t **;

// A counted string: signed 32-bit count, then the characters.
struct LStr {
  int32_t cnt;
  uint8_t str[1];
};
using LStrPtr = LStr *;
using LStrHandle = LStr **;

constexpr MgErr mgBadHandleErr = 3;

// Handles. A new handle's data is aligned by its size: 8 below 1 KiB, 64
// below 1 MiB, 4096 above, with data + offset at that alignment (offset 4
// when size mod 8 is 4, 8 for other multiples of 8 and below 1 KiB, else 0),
// so the elements after a 4- or 8-byte count land aligned. The memory manager
// must run: before its start and after its stop every handle operation fails.
// NULL when memory runs out (or the size leaves 32 bits with the header).
UHandle DSNewHandle(uint32_t size);
UHandle DSNewHClr(uint32_t size);
// NULL is accepted (0); a pointer that is not a live handle, or a handle
// whose guards fail while they are checked, answers 3 (reported at level 2).
MgErr DSDisposeHandle(UHandle handle);
// Something that is not a live handle ends the process (level-4 report).
uint32_t DSGetHandleSize(UHandle handle);
// Keeps the leading bytes; 2 when memory runs out (the handle unchanged).
// Something that is not a live handle ends the process.
FUNDO_NODISCARD MgErr DSSetHandleSize(UHandle handle, uint32_t size);
// Resizes *handle, or stores a new handle there when it is NULL.
FUNDO_NODISCARD MgErr DSSetHandleSizeOrNewHandle(UHandle *handle, uint32_t size);
// The same, clearing the bytes gained (or the whole new handle).
FUNDO_NODISCARD MgErr DSSetHSzOrNewHClr(UHandle *handle, uint32_t size);
// A zero-filled handle whose data + offset is a multiple of alignment (an
// alignment that is no power of two is rounded up to the next one). NULL
// when memory runs out, or for an offset that is not a multiple of 4 after
// reduction modulo the alignment, or an alignment above 32768.
UHandle DSNewAlignedHClr(uint32_t size, uint32_t alignment, uint32_t offset);
// Resizes keeping the leading bytes, with the data placed as above (a plain
// resize places it by its size again). 1 for an alignment or offset that
// cannot be laid out.
FUNDO_NODISCARD MgErr DSSetAlignedHandleSize(UHandle handle, uint32_t size, uint32_t alignment, uint32_t offset);
// Resizes a live handle, clearing the bytes gained; NULL answers 1.
FUNDO_NODISCARD MgErr DSSetHSzClr(UHandle handle, uint32_t size);
// 0 for a live handle of the memory manager, else 3.
FUNDO_NODISCARD MgErr DSCheckHandle(UHandle handle);
// Makes *destination a copy of source's bytes (resizing or creating it); a
// NULL source disposes *destination and sets it to NULL.
FUNDO_NODISCARD MgErr DSCopyHandle(UHandle *destination, UHandle source);
// True for a live handle of the memory manager.
bool IsDSHandle(void const *pointer);

// Pointer blocks (guarded when VXGuardBytes_Ptr says so).
UPtr DSNewPtr(uint32_t size);
UPtr DSNewPClr(uint32_t size);
// NULL answers 1 (not reported); a block whose guards fail answers 3.
MgErr DSDisposePtr(UPtr pointer);

// Byte blocks; a count of 0 or less does nothing.
void ClearMem(void *pointer, int32_t count);
// Source first; overlapping ranges are allowed.
void MoveBlock(void const *source, void *destination, int32_t count);
// -1, 0 or 1: the first differing byte, taken unsigned, decides.
int32_t BlockCmp(void const *a, void const *b, int32_t count);

// How code that releases handles it does not own allocates: the default
// object goes to the operations above.
class HandleAllocationInterface {
 public:
  virtual ~HandleAllocationInterface();
  virtual UHandle NewHandle(uint32_t size) const = 0;
  virtual UHandle NewHandleClear(uint32_t size) const = 0;
  // Resizes keeping the leading bytes.
  FUNDO_NODISCARD virtual MgErr SetHandleSize(UHandle handle, uint32_t size) const = 0;
  FUNDO_NODISCARD virtual MgErr SetHandleSizeClear(UHandle handle, uint32_t size) const = 0;
  // Resizes *handle, or makes a new handle there when it is NULL.
  FUNDO_NODISCARD virtual MgErr SetHandleSizeOrNew(UHandle *handle, uint32_t size) const = 0;
  FUNDO_NODISCARD virtual MgErr SetHandleSizeOrNewClear(UHandle *handle, uint32_t size) const = 0;
  virtual MgErr DisposeHandle(UHandle handle) const = 0;
};

class NormalHandleAllocationInterface : public HandleAllocationInterface {
 public:
  NormalHandleAllocationInterface();
  ~NormalHandleAllocationInterface() override;
  UHandle NewHandle(uint32_t size) const override;
  UHandle NewHandleClear(uint32_t size) const override;
  FUNDO_NODISCARD MgErr SetHandleSize(UHandle handle, uint32_t size) const override;
  FUNDO_NODISCARD MgErr SetHandleSizeClear(UHandle handle, uint32_t size) const override;
  FUNDO_NODISCARD MgErr SetHandleSizeOrNew(UHandle *handle, uint32_t size) const override;
  FUNDO_NODISCARD MgErr SetHandleSizeOrNewClear(UHandle *handle, uint32_t size) const override;
  MgErr DisposeHandle(UHandle handle) const override;
};

FUNDO_API_END

// The limits of the running memory manager's buffer cache, which the start-up
// reads from the configuration. Not exported: only the core sets them.
struct BufferCacheSettings {
  int32_t maxCount;
  int32_t minBufferSize;
  int32_t cleanUpThreshold;
  float resizeFactor;
};
// false, leaving *settings alone, when no memory manager runs.
bool GetBufferCacheSettings(BufferCacheSettings *settings);
// Nothing when no memory manager runs.
void SetBufferCacheSettings(BufferCacheSettings const &settings);
