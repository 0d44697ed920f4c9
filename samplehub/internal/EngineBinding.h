// samplehub/internal/EngineBinding.h - the engine entries, bound by
// name on first use.
//
// Each of the twelve entries has a record holding its name and, once bound,
// its address, and a stub with the entry's signature that calls through the
// record. A record is bound against the module SetEngineModule() named, else
// the engine GetEngineModule() finds in the process. An entry the engine
// lacks, or no engine at all, ends the process with exit code 1 after a
// message, as the engine's own import library does.
#pragma once

#include <atomic>

#include "samplehub/EngineInterface.h"

namespace samplehub {

struct EngineEntryRecord {
  std::atomic<void *> address{nullptr};
  const char *name;
};

// SetEngineModule() names the module the records bind against.
void SetEngineModule(void *module);
// GetEngineModule() is the engine in the process when none was set: the main
// program when it exports "gVXRTVersion" or "AZNewHandle", else a loaded
// "vxrt.dll", else a loaded "vxffrt.dll"; null when there is none.
void *GetEngineModule();
// ResolveEngineEntry() answers the entry's address, binding it first.
void *ResolveEngineEntry(EngineEntryRecord &record);

namespace engine {

// The stubs, named and typed as the entries they call.
int32_t InitVXClient(ClientHandle *client, int32_t kind, ProgramTableDescriptor *table);
int32_t UninitVXClient(ClientHandle client);
int32_t WaitVXDLLReady(ClientHandle client, char *errorText, int32_t errorTextLength);
int32_t CreateEntryPointECForDLL(ClientHandle client);
int32_t ReleaseEntryPointECForDLL();
int32_t ReserveEPDS(int32_t program, ClientHandle client, EngineDataSpace *space);
int32_t CallVIFromDll(int32_t program, ClientHandle client, EngineDataSpace *space);
int32_t ReleaseEPDS(int32_t program, ClientHandle client, EngineDataSpace *space);
int32_t StrLen(const char *text);
void *DSNewHClr(int32_t byteCount);
int32_t DSSetHandleSize(void *handle, int32_t byteCount);
void MoveBlock(const void *source, void *destination, int32_t byteCount);

}  // namespace engine
}  // namespace samplehub
