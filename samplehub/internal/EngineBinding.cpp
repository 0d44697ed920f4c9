// samplehub/internal/EngineBinding.cpp - lazy binding of the engine entries.
#include "samplehub/internal/EngineBinding.h"

#include <cstdlib>
#include <string>

#include "oslayer/module.h"
#include "oslayer/ui.h"

namespace samplehub {
namespace {

// The module set by SetEngineModule. While it is null, each resolve asks GetEngineModule again,
// because that answer is never stored here.
std::atomic<void *> g_boundModule{nullptr};

// Each record starts unbound. Its name is the exported symbol looked up on the first call of the
// matching stub.
EngineEntryRecord g_strLen{nullptr, "StrLen"};
EngineEntryRecord g_uninitVXClient{nullptr, "UninitVXClient"};
EngineEntryRecord g_waitVXDLLReady{nullptr, "WaitVXDLLReady"};
EngineEntryRecord g_releaseEPDS{nullptr, "ReleaseEPDS"};
EngineEntryRecord g_dsSetHandleSize{nullptr, "DSSetHandleSize"};
EngineEntryRecord g_createEntryPointECForDLL{nullptr, "CreateEntryPointECForDLL"};
EngineEntryRecord g_dsNewHClr{nullptr, "DSNewHClr"};
EngineEntryRecord g_reserveEPDS{nullptr, "ReserveEPDS"};
EngineEntryRecord g_moveBlock{nullptr, "MoveBlock"};
EngineEntryRecord g_callVIFromDll{nullptr, "CallVIFromDll"};
EngineEntryRecord g_initVXClient{nullptr, "InitVXClient"};
EngineEntryRecord g_releaseEntryPointECForDLL{nullptr, "ReleaseEntryPointECForDLL"};

// Shows a task-modal error box and exits with code 1. Because it never returns, callers never go
// on with a null module or address.
[[noreturn]] void fatal(const std::string &text) {
  oslayer::ui::messageBox(text, "Fatal Error", oslayer::ui::kTaskModal | oslayer::ui::kIconError);
  std::exit(1);
}

// A module the process holds, by the reference-free lookup the design uses:
// the reference loaded() takes is given back at once.
void *moduleInProcess(const char *designName) {
  // loaded() takes a reference, which is dropped at once. The returned pointer therefore stays
  // usable only while something else keeps the module loaded.
  void *module = oslayer::module::loaded(designName);
  if (module) oslayer::module::unload(module);
  return module;
}

template <class Fn>
Fn bound(EngineEntryRecord &record) {
  // The acquire load pairs with the release store in ResolveEngineEntry, so a thread that sees a
  // non-null address sees a published one. A null address takes the slow path.
  void *address = record.address.load(std::memory_order_acquire);
  if (!address) address = ResolveEngineEntry(record);
  return reinterpret_cast<Fn>(address);
}

}  // namespace

void SetEngineModule(void *module) { g_boundModule.store(module, std::memory_order_release); }

void *GetEngineModule() {
  void *program = oslayer::module::programModule();
  // The main program counts as the engine when it exports either symbol. Otherwise the reference
  // programModule() took is given back before the named modules are tried.
  if (oslayer::module::symbol(program, "gVXRTVersion") || oslayer::module::symbol(program, "AZNewHandle")) {
    return program;
  }
  oslayer::module::unload(program);
  if (void *engine = moduleInProcess("vxrt.dll")) return engine;
  return moduleInProcess("vxffrt.dll");
}

void *ResolveEngineEntry(EngineEntryRecord &record) {
  // A module set by SetEngineModule wins over any search of the process.
  void *module = g_boundModule.load(std::memory_order_acquire);
  if (!module) module = GetEngineModule();
  if (!module) fatal("vexlor.lib was not called from a Vexlor process.");
  // Rechecked after finding the module, because another thread may have bound this record in the
  // meantime.
  if (void *cached = record.address.load(std::memory_order_acquire)) return cached;
  void *address = oslayer::module::symbol(module, record.name);
  // Concurrent first calls store the same address.
  record.address.store(address, std::memory_order_release);
  // The null address is stored first, but fatal() ends the process, so no caller ever receives it.
  if (!address) fatal(std::string("vexlor.lib could not locate \"") + record.name + "\".");
  return address;
}

namespace engine {

int32_t InitVXClient(ClientHandle *client, int32_t kind, ProgramTableDescriptor *table) {
  // Each stub goes through bound(), so the first call of any stub can end the process when the
  // engine or the entry is absent.
  return bound<InitVXClientFn>(g_initVXClient)(client, kind, table);
}
int32_t UninitVXClient(ClientHandle client) { return bound<UninitVXClientFn>(g_uninitVXClient)(client); }
int32_t WaitVXDLLReady(ClientHandle client, char *errorText, int32_t errorTextLength) {
  return bound<WaitVXDLLReadyFn>(g_waitVXDLLReady)(client, errorText, errorTextLength);
}
int32_t CreateEntryPointECForDLL(ClientHandle client) {
  return bound<CreateEntryPointECForDLLFn>(g_createEntryPointECForDLL)(client);
}
int32_t ReleaseEntryPointECForDLL() { return bound<ReleaseEntryPointECForDLLFn>(g_releaseEntryPointECForDLL)(); }
int32_t ReserveEPDS(int32_t program, ClientHandle client, EngineDataSpace *space) {
  return bound<ReserveEPDSFn>(g_reserveEPDS)(program, client, space);
}
int32_t CallVIFromDll(int32_t program, ClientHandle client, EngineDataSpace *space) {
  return bound<CallVIFromDllFn>(g_callVIFromDll)(program, client, space);
}
int32_t ReleaseEPDS(int32_t program, ClientHandle client, EngineDataSpace *space) {
  return bound<ReleaseEPDSFn>(g_releaseEPDS)(program, client, space);
}
int32_t StrLen(const char *text) { return bound<StrLenFn>(g_strLen)(text); }
void *DSNewHClr(int32_t byteCount) { return bound<DSNewHClrFn>(g_dsNewHClr)(byteCount); }
int32_t DSSetHandleSize(void *handle, int32_t byteCount) {
  return bound<DSSetHandleSizeFn>(g_dsSetHandleSize)(handle, byteCount);
}
void MoveBlock(const void *source, void *destination, int32_t byteCount) {
  bound<MoveBlockFn>(g_moveBlock)(source, destination, byteCount);
}

}  // namespace engine
}  // namespace samplehub
