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
// A module the process has already loaded (from any folder), named in its
// design form ("cpuprobe.dll" finds ".../libcpuprobe.so"); null when none is.
// Nothing is loaded; a found module is released with unload().
void *loaded(const std::string &designName);
void *symbol(void *module, const char *name);
void unload(void *module);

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
