// fundo/VXGuid.h - the 16-byte class identifier of the core runtime and its
// shared all-zero value.
#pragma once

#include <cstdint>

#include "fundo/Export.h"

FUNDO_API_BEGIN

struct VXGuidType {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

// One process-wide all-zero identifier: what "no class" compares equal to.
VXGuidType const &NullVXGuid();

FUNDO_API_END
