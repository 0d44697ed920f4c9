// fundo/config/ResourceStore.h - the resources of the running resource manager,
// kept by (type, resource type, id).
//
// A resource is a handle the store owns once RAdd accepted it: RGet hands
// out that same handle, which stays valid until it is replaced or the
// resource manager stops (which frees every resource). Without a running
// resource manager both answer 42.
//
//   RAdd(h, 'LTyp', kResourceTypeData, 128, 0);   // h now belongs to the store
//   UHandle got = nullptr;
//   RGet('LTyp', kResourceTypeData, 128, &got);   // got == h, not to be freed
#pragma once

#include <cstdint>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

// Which store of a resource file a resource belongs to.
enum _ResourceType : int32_t {
  kResourceTypeData = 0,
  kResourceTypeCode = 1,
};

// Adds handle under the key; the store owns it from then on. 1 for a NULL
// handle, 10 when the key is taken (the caller keeps its handle), 2 when
// memory runs out.
FUNDO_NODISCARD MgErr RAdd(UHandle handle, uint32_t type, _ResourceType resourceType, int32_t id, int32_t flags);
// *out receives the stored handle; 1 for a NULL out, 7 when there is none.
FUNDO_NODISCARD MgErr RGet(uint32_t type, _ResourceType resourceType, int32_t id, UHandle *out);
// Frees the resource; 7 when there is none.
FUNDO_NODISCARD MgErr RRemove(uint32_t type, _ResourceType resourceType, int32_t id);

// The resource manager's stop frees every resource.
void RDisposeAllResources();

FUNDO_API_END
