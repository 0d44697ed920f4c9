// vantrix/typelist/TDTypeListResources.cpp - lists of types as resources.
#include "vantrix/typelist/TDTypeListResources.h"

#include "vantrix/record/TDDataStream.h"
#include "vantrix/record/TMTypeList.h"

// Flattens the whole list with a null size argument, then hands the handle to RAdd under (type,
// resourceType, id).
FUNDO_NODISCARD MgErr SaveListOfTypes(PersistTDData *persist, int32_t id, uint32_t type, _ResourceType resourceType,
                      TMTypeList const *list, uint32_t const *values, int32_t oneType, int32_t allowNull) {
  UHandle handle = nullptr;
  // A flatten failure returns before RAdd, so no resource is added and nothing is disposed here.
  if (MgErr err = FlattenListOfTypes(persist, list, values, &handle, oneType, nullptr, allowNull)) return err;
  MgErr err = RAdd(handle, type, resourceType, id, 0);
  // The handle is disposed only when RAdd refuses it. After a successful add the store keeps the
  // handle, and freeing it here would leave the resource pointing at freed memory.
  if (err) DSDisposeHandle(handle);
  return err;
}

// This follows the same add-or-free path for one descriptor. A null TDR still saves a resource,
// which the resource test reads back as six zero bytes.
FUNDO_NODISCARD MgErr SaveListOfOneType(PersistTDData *persist, int32_t id, uint32_t type, _ResourceType resourceType,
                        TDR const &td) {
  UHandle handle = nullptr;
  if (MgErr err = FlattenOneType(persist, td, &handle, nullptr)) return err;
  MgErr err = RAdd(handle, type, resourceType, id, 0);
  if (err) DSDisposeHandle(handle);
  return err;
}

FUNDO_NODISCARD MgErr LoadListOfOneType(PersistTDData *persist, int32_t id, uint32_t type, _ResourceType resourceType, TDR *out) {
  UHandle handle = nullptr;
  // A missing id or the wrong resource type returns RGet's error before anything is unflattened.
  if (MgErr err = RGet(type, resourceType, id, &handle)) return err;
  // The handle from RGet is read in place and not disposed, so the same id can be loaded again.
  return UnFlattenOneType(persist, handle, out, nullptr);
}
