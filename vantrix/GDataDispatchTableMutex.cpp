// The data-dispatch-table cache's lock.
#include "vantrix/GDataDispatchTableMutex.h"

namespace {
ThMutex gMutex = nullptr;
}  // namespace

void CreateGDataDispatchTableMutex() {
  if (gMutex) return;
  // A failed create leaves the lock null, so the cache then runs unlocked instead of failing; a
  // create while the lock exists does nothing.
  if (ThMutexCreate(&gMutex, "gTDRToGDataDispatchTableMapMutex") != mgNoErr) gMutex = nullptr;
}

void DestroyGDataDispatchTableMutex() {
  if (!gMutex) return;
  ThMutexDestroy(gMutex);
  gMutex = nullptr;
}

ThMutex *GDataDispatchTableMutex() { return &gMutex; }
