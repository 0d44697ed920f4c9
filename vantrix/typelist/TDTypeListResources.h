// vantrix/typelist/TDTypeListResources.h - lists of types stored as resources of the
// core's resource manager, big-endian.
#pragma once

#include <cstdint>

#include "fundo/config/ResourceStore.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class PersistTDData;
class TMTypeList;

// Flattens the list and adds it as resource (type, resourceType, id); the
// resource store owns the handle once added, else it is freed.
FUNDO_NODISCARD MgErr SaveListOfTypes(PersistTDData *persist, int32_t id, uint32_t type, _ResourceType resourceType,
                      TMTypeList const *list, uint32_t const *values, int32_t oneType, int32_t allowNull);
FUNDO_NODISCARD MgErr SaveListOfOneType(PersistTDData *persist, int32_t id, uint32_t type, _ResourceType resourceType,
                        TDR const &td);
// Reads the resource as a list of one type into *out; the first error.
FUNDO_NODISCARD MgErr LoadListOfOneType(PersistTDData *persist, int32_t id, uint32_t type, _ResourceType resourceType, TDR *out);

VANTRIX_API_END
