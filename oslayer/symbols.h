// oslayer/symbols.h - call chains and the names of code addresses.
//
// The core runtime records return addresses cheaply and names them later
// (exception reports, the debug stream's clash dump). This facility gives it
// the three things that needs from the system: the current chain, a read of
// the process's own memory that fails instead of faulting, and the module and
// symbol that hold an address, from the dynamic linker's tables.
//
//   void *frames[16];
//   int n = oslayer::symbols::captureStack(frames, 16);
//   oslayer::symbols::Location where;
//   if (oslayer::symbols::locate(reinterpret_cast<uintptr_t>(frames[0]), &where))
//     std::printf("%s %s\n", where.module.c_str(), where.symbol.c_str());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::symbols {

// captureStack() - the return addresses of the calling thread, innermost
// first, the first being the one into the caller of captureStack's caller's
// frame as the unwinder sees it (callers search for their own return address).
// Returns how many were stored (at most max).
int captureStack(void **out, int max);

// readMemory() - copies size bytes of this process's memory at address into
// out; false (and nothing faults) when any byte is not readable.
bool readMemory(uintptr_t address, void *out, size_t size);

// Where an address lies: the module's file name (without folder) and load
// base, and the nearest symbol at or below it (demangled) with its address.
struct Location {
  std::string module;
  uintptr_t moduleBase = 0;
  std::string symbol;  // empty when the module's tables name nothing there
  uintptr_t symbolAddress = 0;
};

// locate() - false when no loaded module holds the address.
bool locate(uintptr_t address, Location *out);

// A loaded module: file name without folder ("" never: the program's own
// file is named too) and load base.
struct Module {
  std::string name;
  uintptr_t base = 0;
};

// loadedModules() - the modules of the process in load order, at most max.
std::vector<Module> loadedModules(size_t max);

// moduleBase() - the load base of the module whose mapped segments hold the
// address; 0 when none does.
uintptr_t moduleBase(uintptr_t address);

// Test seam: replaces locate() (null restores the dynamic linker's lookup),
// so callers' fallbacks for addresses the lookup cannot name are reachable.
using LocateFunction = bool (*)(uintptr_t address, Location *out);
void setLocateForTests(LocateFunction function);

}  // namespace oslayer::symbols

OSLAYER_API_END
