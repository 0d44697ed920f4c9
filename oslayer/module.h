// oslayer/module.h - loadable modules, the program's own file, the command line.
//
// A module name of the Windows design ("name.dll") is the shared library
// "libname.so" in the same folder; "name.exe" is the program "name". The
// mapping lives here and only here.
//
// A module may run code when it comes into the process and when it leaves,
// as a library entry of the design does: load() calls the module's exported
// kAttachEntry after the module first arrives, and a failure answered there
// fails the load (kErrorDllInitFailed) and removes the module again;
// unload() calls kDetachEntry before the last reference load() gave goes.
// Loads, attaches and detaches of all threads run one at a time, and an
// attach entry may load further modules.
//
//   extern "C" int oslayer_module_attach(void *self) { return ready() ? 1 : 0; }
//   extern "C" void oslayer_module_detach(void *self) { release(); }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::module {

// "Memsieve.dll" -> "libMemsieve.so", "tool.exe" -> "tool"; anything else unchanged.
std::string nativeFileName(const std::string &designName);
// The reverse: "libX.so" -> "X.dll", a file without extension -> "name.exe".
std::string designFileName(const std::string &nativeName);

// Error numbers a failed load() leaves in lasterror::get().
constexpr uint32_t kErrorModNotFound = 126;     // no such file, a module it needs is missing, or not a full path
constexpr uint32_t kErrorBadExeFormat = 193;    // the file is not a loadable module
constexpr uint32_t kErrorDllInitFailed = 1114;  // the module's attach entry answered failure

// The entries a module may export: int attach(void *self), nonzero for success;
// void detach(void *self). self is the module's handle as load() answers it.
inline constexpr const char *kAttachEntry = "oslayer_module_attach";
inline constexpr const char *kDetachEntry = "oslayer_module_detach";

// Loads a module by absolute path only; a bare or relative name is refused
// (null, and *error says why). error may be null. A module already in the
// process gets one more reference and no second attach. On failure the
// thread's last error holds one of the numbers above.
[[nodiscard]] void *load(const std::string &absolutePath, std::string *error = nullptr);
// An exported symbol of the module itself (not of modules it depends on);
// null when it has none.
[[nodiscard]] void *symbol(void *module, const char *name);
// Gives back one reference; the module's detach entry runs before the last
// one that load() gave goes.
void unload(void *module);

// The module in the process whose file is nativeFileName(designName)
// ("vxrt.dll" -> a loaded ".../libvxrt.so"), with one more reference to give
// back with unload(); null when none is loaded. Names compare exactly.
[[nodiscard]] void *loaded(const std::string &designName);
// The main program's module: symbol() finds what the program exports (a
// program linked with -rdynamic exports its global symbols). unload() of it
// does nothing.
[[nodiscard]] void *programModule();
// The native full path of a module's file ("/opt/suite/bin/libsamplehub.so",
// the program's own file for programModule()); empty for an unknown handle.
std::string fileName(void *module);
// The native path of the loaded module that holds address; empty when none.
std::string modulePathOf(const void *address);
// Keeps the module that holds address loaded until the process ends; false
// when no module holds it.
bool pinModuleOf(const void *address);

// Native folder of the running program, without a trailing '/'.
std::string programFolder();
// The running program's file as the design names it: native folder + '/' +
// designFileName(file), e.g. "/opt/suite/bin/larkspur.exe".
std::string programFileName();

// The process command line rebuilt from its arguments as one text: arguments
// holding a blank or tab are put in double quotes.
std::string commandLine();
// The process's arguments as the program received them, its own name first.
std::vector<std::string> arguments();

// Loading a module by the name the design gives it ("fundo_SH_19_0.dll").
// Before a file is chosen, the pre-load hook (when one is installed) sees
// kPreLoadLibrary with the requested name and may point the name at another
// one; a hook that answers a module handle supplies the module itself. A
// hook passes what it does not handle to the hook it replaced.
constexpr uint32_t kPreLoadLibrary = 1;
struct LoadNotice {
  const char *designName;
};
using LoadHook = void *(*)(uint32_t notification, LoadNotice *notice);
// Installs a hook (null removes it) and answers the one it replaces.
LoadHook setLoadHook(LoadHook hook);
LoadHook loadHook();
// The module named (after the hook) in `folder`, loaded by full path as
// load() does.
[[nodiscard]] void *loadDesignName(const std::string &folder, const std::string &designName,
                                   std::string *error = nullptr);

}  // namespace oslayer::module

OSLAYER_API_END
