// vantrix/descriptor/TypeManager.h - the type library's one core service. Starting it
// makes the library usable (the locks, the factory table, the dictionaries
// known to garbage collection); stopping it releases what start-up and later
// use left behind, so the library can be unloaded without leaks.
#pragma once

#include <cstdint>

#include "fundo/services/ServiceObject.h"
#include "vantrix/descriptor/TDDictionary.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TypeManager_Service : public IServiceObject {
 public:
  FUNDO_NODISCARD MgErr Start() override;                                      // 0
  FUNDO_NODISCARD MgErr Stop() override;                                       // 1
  char const *Name() override { return "TypeManager"; }        // 2
  // Memory manager, path manager, protected atomic operations.
  void ListDependencies(IServiceDependencyList *list) override;  // 3
};

IServiceObject *TypeManagerService();

constexpr int32_t kMaxTDDictionaries = 10;
// An eleventh is refused with a level-4 report.
void RegisterTDDictionary(ITDDictionary *dictionary);
ITDDictionary *const *GetTDDictionaries();
int32_t GetNumDictionaries();

// Collects the flattened-type cache, then every registered dictionary until
// a pass removes nothing, then the recursive-types table (and the
// dictionaries again while that frees anything).
void GarbageCollectDictionaries();
// Called with true before and false after each collection; NULL removes it.
void SetGarbageCollectingListener(void (*listener)(bool));

VANTRIX_API_END
