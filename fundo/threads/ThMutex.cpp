// fundo/threads/ThMutex.cpp - making and destroying the counting lock.
#include "fundo/threads/ThMutex.h"

#include <new>

#include "fundo/debug/DebugStream.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"

namespace {
constexpr uint32_t kBadMutexVerifierId = 0x7E0F0001u;
}

FUNDO_NODISCARD MgErr ThMutexCreate(ThMutex *out, char const *) {
  if (!out) return mgArgErr;
  *out = nullptr;
  auto *record = new (std::nothrow) ThMutexRecord;
  if (!record) return mFullErr;
  // -1 marks the lock free. The event starts unsignalled, so the first thread that finds the lock
  // taken sleeps until an Unlock signals it.
  record->count.store(-1);
  record->event = nullptr;
  record->verifier = kThMutexVerifier;
  MgErr err = ThEventCreate(&record->event, nullptr, false);
  // On failure the record is freed and the event's own error is returned, with *out still NULL.
  if (err != mgNoErr) {
    delete record;
    return err;
  }
  *out = record;
  return mgNoErr;
}

MgErr ThMutexDestroy(ThMutex mutex) {
  // A NULL mutex means no locking, so there is nothing to free.
  if (!mutex) return mgNoErr;
  if (mutex->verifier != kThMutexVerifier) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kBadMutexVerifierId, "bad mutex verifier in ThMutexDestroy");
    return mgArgErr;
  }
  // The event's destroy result is dropped; the record is freed whatever it returns.
  ThEventDestroy(mutex->event);
  mutex->verifier = 0;
  delete mutex;
  return mgNoErr;
}

class ThMutexServiceObject : public RefcountedServiceObject_T<ThMutexServiceObject> {
 public:

  char const *Name() override { return "ThMutex"; }
  void ListDependencies(IServiceDependencyList *list) override { list->Add(ThEventService()); }
  FUNDO_NODISCARD MgErr DoStart() override { return mgNoErr; }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

IServiceObject *ThMutexService() { return ThMutexServiceObject::Instance(); }
