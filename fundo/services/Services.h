// fundo/services/Services.h - getters of the core runtime's services.
//
// Each getter makes its service on first call; the service's last Stop
// destroys it and the next call makes a fresh one.
#pragma once

#include "fundo/services/ServiceObject.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Diagnostics and primitives.
IServiceObject *DebugStreamService();             // "DebugStream_Service"
IServiceObject *FloatingPointConstantsService();  // "FloatingPointConstants"
IServiceObject *ThEventService();                 // "ThEvent"
IServiceObject *ThMutexService();                 // "ThMutex"
IServiceObject *StringUtilsLocaleCacheService();  // "StringUtilsLocaleCache"
IServiceObject *ProtectedAtomicOperationsService(); // "ProtectedAtomicOperations"
IServiceObject *MemoryManagerService();           // "MemoryManager"
IServiceObject *ThThreadService();                // "ThThread"

// Files, configuration and resources (their work arrives with those facilities).
IServiceObject *TrackedMallocFreeService();       // "TrackedMallocFree"
IServiceObject *PathManagerService();             // "PathManager"
IServiceObject *FileManagerService();             // "FileManager"
IServiceObject *ConfigManagerService();           // "ConfigManager"
IServiceObject *ConfigCoreTypesService();         // "ConfigCoreTypes"
IServiceObject *ResourceManagerService();         // "ResourceManager"

FUNDO_API_END
