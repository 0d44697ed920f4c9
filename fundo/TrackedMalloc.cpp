// fundo/TrackedMalloc.cpp - malloc and free with the new/delete guard mode.
#include "fundo/TrackedMalloc.h"

#include <cstdlib>

#include "fundo/GuardBytes.h"
#include "fundo/internal/MemoryLayout.h"

void *TrackedMalloc(size_t size) {
  GuardSettings const &s = fundo::internal::Guards();
  if (s.guardsOff) return std::malloc(size);
  return fundo::internal::TrackedAllocate(size, s.newDeleteMode);
}

void TrackedFree(void *pointer) {
  if (!pointer) return;
  GuardSettings const &s = fundo::internal::Guards();
  if (s.guardsOff) {
    std::free(pointer);
    return;
  }
  // A failed check is reported; the block goes all the same.
  CheckNewDeleteGuards(pointer);
  fundo::internal::TrackedRelease(pointer, s.newDeleteMode);
}
