// oslayer/module.h - loadable modules, the program's own file, the command line.
//
// A module name of the Windows design ("name.dll") is the shared library
// "libname.so" in the same folder; "name.exe" is the program "name". The
// mapping lives here and only here.
#pragma once

#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::module {

// "Memsieve.dll" -> "libMemsieve.so", "tool.exe" -> "tool"; anything else unchanged.
std::string nativeFileName(const std::string &designName);
// The reverse: "libX.so" -> "X.dll", a file without extension -> "name.exe".
std::string designFileName(const std::string &nativeName);

// Loads a module by absolute path only; a bare or relative name is refused
// (null, and *error says why). error may be null.
void *load(const std::string &absolutePath, std::string *error = nullptr);
void *symbol(void *module, const char *name);
void unload(void *module);

// The native path of a loaded module whose file name (no folder) equals
// fileName, the way the design finds a module "by name" among those already
// loaded; empty when none is loaded. Loads nothing.
std::string loadedModulePath(const std::string &fileName);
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

}  // namespace oslayer::module

OSLAYER_API_END
