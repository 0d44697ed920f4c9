// fundo/memory/TrackedMalloc.cpp - malloc and free with the new/delete guard mode,
// and the tracked-malloc service.
#include "fundo/memory/TrackedMalloc.h"

#include <cstdlib>

#include "fundo/memory/GuardBytes.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"

#ifdef SUITE_TEST_SEAMS
#include <atomic>

namespace {

std::atomic<unsigned> gFailIn{0};

// Counts the pending failure down; true for the allocation that must fail.
bool FailThisOne() {
  unsigned n = gFailIn.load(std::memory_order_relaxed);
  while (n != 0) {
    if (gFailIn.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

}  // namespace

void TrackedMallocFailNth(unsigned n) { gFailIn.store(n, std::memory_order_relaxed); }
#endif

void *TrackedMalloc(size_t size) {
#ifdef SUITE_TEST_SEAMS
  if (FailThisOne()) return nullptr;
#endif
  GuardSettings const &s = fundo_internal::Guards();
  if (s.guardsOff) return std::malloc(size);
  return fundo_internal::TrackedAllocate(size, s.newDeleteMode);
}

void TrackedFree(void *pointer) {
  if (!pointer) return;
  GuardSettings const &s = fundo_internal::Guards();
  if (s.guardsOff) {
    std::free(pointer);
    return;
  }
  // A failed check is reported; the block goes all the same.
  CheckNewDeleteGuards(pointer);
  fundo_internal::TrackedRelease(pointer, s.newDeleteMode);
}

// The tracked-malloc service takes its place in the start order after the
// memory manager; tracking itself needs nothing started or stopped.
namespace {

class TrackedMallocFreeServiceObject final
    : public RefcountedServiceObject_T<TrackedMallocFreeServiceObject> {
 public:
  char const *Name() override { return "TrackedMallocFree"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(MemoryManagerService()); }
  FUNDO_NODISCARD MgErr DoStart() override { return mgNoErr; }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

}  // namespace

IServiceObject *TrackedMallocFreeService() { return TrackedMallocFreeServiceObject::Instance(); }
