// fundo/threads/ProtectedAtomic.cpp - interlocked operations and their service.
#include "fundo/threads/ProtectedAtomic.h"

#include "fundo/debug/CPUInformation.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"

namespace {
// Stays false until the service's DoStart runs, so ProtectedAtomicHasCX8 answers false before the
// service has started.
bool gHasCX8 = false;
}

// Sequentially consistent, like the compare-and-swap below.
int32_t ProtectedExchange(int32_t volatile *word, int32_t value) {
  return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

// Takes the new value before the expected one. The strong form is used, so false means the word
// really differed. The current value written back into the local `expected` copy is not passed to
// the caller.
bool ProtectedCompareAndSwap(int32_t volatile *word, int32_t value, int32_t expected) {
  return __atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool ProtectedAtomicHasCX8() { return gHasCX8; }

class ProtectedAtomicOperationsServiceObject
    : public RefcountedServiceObject_T<ProtectedAtomicOperationsServiceObject> {
 public:

  char const *Name() override { return "ProtectedAtomicOperations"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(ThMutexService()); }
  // The processor information is collected here, on the starting thread,
  // and the first listed processor says whether CX8 is there.
  FUNDO_NODISCARD MgErr DoStart() override {
    CPUInfo *first = DefaultCPUInformation()->GetCPUInfo(kFirstListedCPU);
    // A missing first processor entry leaves the flag false.
    gHasCX8 = first != nullptr && first->GetFeatureFlags().Has(CPUFeature::kCX8);
    return mgNoErr;
  }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

IServiceObject *ProtectedAtomicOperationsService() { return ProtectedAtomicOperationsServiceObject::Instance(); }
