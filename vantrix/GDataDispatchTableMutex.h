// vantrix/GDataDispatchTableMutex.h - the lock of the process-wide cache of
// data-dispatch tables. It exists from the type manager's start to its
// stop; without it the cache runs unlocked.
#pragma once

#include "fundo/ThMutex.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

void CreateGDataDispatchTableMutex();
void DestroyGDataDispatchTableMutex();
// The lock variable (NULL before start and after stop), for ThMutexGuard.
ThMutex *GDataDispatchTableMutex();

VANTRIX_API_END
