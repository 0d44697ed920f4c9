// The type manager service.
#include "vantrix/descriptor/TypeManager.h"

#include <string>

#include "fundo/debug/DebugStream.h"
#include "fundo/services/Services.h"
#include "vantrix/collection/GData.h"
#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/descriptor/RecursiveTypes.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/fxp/FXP.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/TDOMId.h"
#include "vantrix/refnum/TDRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

// Fixed-capacity table of registered dictionaries; `gDictionaryCount` entries are filled in from
// the front.
ITDDictionary *gDictionaries[kMaxTDDictionaries] = {};
int32_t gDictionaryCount = 0;

// Routes assertion failures of the FXP library into the debug stream. Null strings are printed as
// empty.
void FxpAssertion(const char *file, uint32_t line, const char *expression, const char *message) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel2, 0x564D0002u, "FXP assertion failed in: ", file ? file : "", ":", line,
                           ".  Failed assertion was ", expression ? expression : "", " with message \"",
                           message ? message : "", "\"");
}

}  // namespace

void RegisterTDDictionary(ITDDictionary *dictionary) {
  // Past capacity the dictionary is reported at fatal level and not registered.
  if (gDictionaryCount >= kMaxTDDictionaries) {
    FUNDO_DEBUG_REPORT(kDebugFatal, 0x564D0001u, "Too many dictionaries registered");
    return;
  }
  gDictionaries[gDictionaryCount++] = dictionary;
}

ITDDictionary *const *GetTDDictionaries() { return gDictionaries; }
int32_t GetNumDictionaries() { return gDictionaryCount; }

// Creates the dispatch mutex and the recursive-types table first. A table failure returns mFullErr
// before any dictionary or factory is registered. Then it registers dictionaries and type
// factories, creates the register mutex, and installs the FXP assertion hook last.
MgErr TypeManager_Service::Start() {
  CreateGDataDispatchTableMutex();
  if (CreateRecursiveTypesTable() != mgNoErr) return mFullErr;
  RegisterTDDictionary(&GTDDictionary());
  RegisterTDDictionary(&TheNameDictionary());
  RegisterTDDictionary(&TheTypedefDictionary());
  RegisterTDDictionary(&TheEnumDictionary());
  RegisterTDDictionary(&TheUnitsDictionary());
  RegisterTDDictionary(&TheEventRegOMIdInfoDictionary());
  RegisterTDDictionary(&TheIVISubTypeDictionary());
  RegisterTDDictionary(&TheOMIdDictionary());
  // The factories of the kinds this library has, in registration order.
  RegisterTypeFactory(0x21, &TheBooleanFactory());
  RegisterTypeFactory(0x20, &TheBooleanU16Factory());
  RegisterTypeFactory(0x00, &TheVoidFactory());
  RegisterNumericTypeFactories();
  RegisterContainerTypeFactories();
  RegisterStringTypeFactories();
  RegisterPointerTypeFactories();
  RegisterVariantTypeFactory();
  RegisterTagTypeFactory();
  RegisterSetTypeFactory();
  RegisterMapTypeFactory();
  RegisterFixedPointTypeFactories();
  RegisterMeasureDataTypeFactory();
  RegisterOMIdFactories();
  RegisterRefnumFactories();
  RegisterTypeFactory(0x70, &TheRefnumsFactory());
  ErasingFromDictionary(nullptr);
  MgErr err = TDCreateRegisterMutex();
  if (err != mgNoErr) return err;
  vantrix::FXP::registerAssertFunction(&FxpAssertion);
  return mgNoErr;
}

// Removes the FXP assertion hook first, then unregisters types and empties dictionaries. Every
// registered dictionary is cleared before the table is reset to zero, so a later Start can
// register them afresh.
MgErr TypeManager_Service::Stop() {
  vantrix::FXP::registerAssertFunction(nullptr);
  TDUnregisterAllTypes();
  GarbageCollectDictionaries();
  DestroyRecursiveTypesTable();
  EmptyingTypeDictionaries();
  for (int32_t i = 0; i < gDictionaryCount; ++i) gDictionaries[i]->Clear();
  for (ITDDictionary *&entry : gDictionaries) entry = nullptr;
  gDictionaryCount = 0;
  ClearTypeFactoryTable();
  DestroyGDataDispatchTableMutex();
  ErasingFromDictionary(nullptr);
  return mgNoErr;
}

// A null list is ignored.
void TypeManager_Service::ListDependencies(IServiceDependencyList *list) {
  if (!list) return;
  list->Add(MemoryManagerService());
  list->Add(PathManagerService());
  list->Add(ProtectedAtomicOperationsService());
}

// The single service object, built on first call.
IServiceObject *TypeManagerService() {
  static TypeManager_Service service;
  return &service;
}
