// The type-code factory table.
#include "vantrix/descriptor/TDTypeFactory.h"

#include "fundo/debug/DebugStream.h"

namespace {
// One slot for each type code 0 to 255, zero-initialized so an unregistered code reads as nullptr;
// the table holds the pointers it is given and never deletes them.
TDTypeFactory *gFactories[256] = {};
}  // namespace

TDImpPtr TDTypeFactory::CreateUnflattenHandler(int16_t) { return GNullImpPtr(); }

void RegisterTypeFactory(uint16_t typeCode, TDTypeFactory *factory) {
  if (typeCode > 255) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x56460001u, "Registering an invalid type factory");
    return;
  }
  // A second registration is reported but still overwrites the earlier factory, so the last one
  // wins.
  if (gFactories[typeCode]) FUNDO_DEBUG_REPORT(kDebugSerious, 0x56460002u, "Reregistering a type factory");
  gFactories[typeCode] = factory;
}

void ClearTypeFactoryTable() {
  for (TDTypeFactory *&entry : gFactories) entry = nullptr;
}

// Codes of 256 and above answer nullptr instead of reading past the table.
TDTypeFactory *GetTypeFactory(uint16_t typeCode) { return typeCode < 256 ? gFactories[typeCode] : nullptr; }
