// vantrix/descriptor/TDTypeFactory.h - the table of 256 type-code factories: each kind
// registers one static factory that makes an empty implementation of it.
#pragma once

#include <cstdint>

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDTypeFactory {
 public:
  virtual ~TDTypeFactory() = default;                                                             // 0
  // A new empty writable implementation (no name, no typedef).
  virtual TDImpPtr CreateImpForReading(TDDataReader *reader, int16_t typeCode, int32_t *error) = 0;  // 1
  // A shared descriptor of the kind; the null descriptor here.
  virtual TDImpPtr CreateUnflattenHandler(int16_t typeCode);                                      // 2
};

// A code above 255 is refused (level 3); an occupied entry is reported and replaced.
void RegisterTypeFactory(uint16_t typeCode, TDTypeFactory *factory);
void ClearTypeFactoryTable();
// NULL when none is registered.
TDTypeFactory *GetTypeFactory(uint16_t typeCode);

VANTRIX_API_END
