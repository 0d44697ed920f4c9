// fundo/services/CoreServices.cpp - the floating-point constants service of the
// core table.
//
// The constants belong to the byte-order room below; the service that fills
// them at start sits here, with the protocol it follows.
#include <cstring>

#include "fundo/Endianizer.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"

class FloatingPointConstantsServiceObject : public RefcountedServiceObject_T<FloatingPointConstantsServiceObject> {
 public:

  char const *Name() override { return "FloatingPointConstants"; }
  void ListDependencies(IServiceDependencyList *) override {}
  FUNDO_NODISCARD MgErr DoStart() override {
    uint32_t const floatPlus = 0x7F800000u, floatMinus = 0xFF800000u;
    uint64_t const doublePlus = uint64_t{0x7FF00000u} << 32, doubleMinus = uint64_t{0xFFF00000u} << 32;
    std::memcpy(&gFloatingPointConstants.floatPlusInfinity, &floatPlus, 4);
    std::memcpy(&gFloatingPointConstants.floatMinusInfinity, &floatMinus, 4);
    std::memcpy(&gFloatingPointConstants.doublePlusInfinity, &doublePlus, 8);
    std::memcpy(&gFloatingPointConstants.doubleMinusInfinity, &doubleMinus, 8);
    gFloatingPointConstants.nanPattern = ~uint64_t{0};
    return mgNoErr;
  }
  FUNDO_NODISCARD MgErr DoStop() override { return mgNoErr; }
};

IServiceObject *FloatingPointConstantsService() { return FloatingPointConstantsServiceObject::Instance(); }
