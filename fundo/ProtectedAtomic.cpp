// fundo/ProtectedAtomic.cpp - interlocked operations and their service.
#include "fundo/ProtectedAtomic.h"

#include "fundo/ServiceObject.h"
#include "fundo/Services.h"

namespace {
// Stays false until the service's DoStart runs. DoStop leaves it as it was set.
bool gHasCX8 = false;
}

// Stores value and returns the word's previous content in one sequentially consistent step.
int32_t ProtectedExchange(int32_t volatile *word, int32_t value) {
  return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

// True only when the word held expected and now holds value. Expected is a local copy, so on a
// miss the caller does not learn what the word held.
bool ProtectedCompareAndSwap(int32_t volatile *word, int32_t value, int32_t expected) {
  return __atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Reads the flag with no synchronisation, so it reflects the platform only once the service has
// started.
bool ProtectedAtomicHasCX8() { return gHasCX8; }

class ProtectedAtomicOperationsServiceObject
    : public RefcountedServiceObject_T<ProtectedAtomicOperationsServiceObject> {
 public:

  char const *Name() override { return "ProtectedAtomicOperations"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(ThMutexService()); }
  // Every x86-64 processor has the 8-byte compare-and-exchange; the processor
  // information component is not consulted for it.
  MgErr DoStart() override {
#if defined(__x86_64__) || defined(__i386__)
    gHasCX8 = true;
#else
    gHasCX8 = false;
#endif
    return mgNoErr;
  }
  MgErr DoStop() override { return mgNoErr; }
};

IServiceObject *ProtectedAtomicOperationsService() { return ProtectedAtomicOperationsServiceObject::Instance(); }
