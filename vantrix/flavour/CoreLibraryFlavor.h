// vantrix/flavour/CoreLibraryFlavor.h - which build of the core library the process
// loads: chosen when this library comes into the process, from settings on
// the host program's command line or in its preferences file, and applied
// through the module loader's pre-load hook, which substitutes the chosen
// file name for the one the library was built against. The guard-byte
// settings of the preferences file are copied into the environment, where
// the core library reads them.
//
// Settings: "VX_USE_MALLOC" and "VX_ALLOC_TRACKER" (one digit each), the
// table key ("fundo") naming the file outright, and the guard-byte settings
// below. On the command line they count only before the first "--".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/module.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

struct AllocatorOptions {
  int32_t useMalloc = 0;
  int32_t allocTracker = 0;
};

struct DelayLoadEntry {
  char const *key;            // "fundo"
  char const *versionSuffix;  // "_19_0"
  char const *defaultName;    // "fundo_SH_19_0.dll"
  char substitute[256];       // empty: the default is loaded
};

// The table: one entry, then an entry whose key is null.
DelayLoadEntry *CoreLibraryDelayLoadTable();

// "NAME=" before the first "--": a value starting with '0' or '1' gives that
// character; another runs to the next blank and must be shorter than the
// buffer, else the setting does not count. The buffer is never overrun.
bool GetCommandLineSetting(char const *commandLine, char const *name, char *out, size_t size);
bool ReadAllocatorOptionsFromCommandLine(char const *commandLine, AllocatorOptions *options);
bool ReadAllocatorOptionsFromIni(AllocatorOptions *options, std::string const &iniFile, char const *section);
// The file after a "-pref" argument when it exists (arguments after "--"
// do not count), else the program's file with its extension replaced by
// ".ini" (appended when it has none); empty when neither fits the buffer.
void FindPreferencesFile(std::vector<std::string> const &arguments, std::string const &programFile, char *out,
                         size_t size);
// key, "_AT" with the tracker, "_SH" without use-malloc, the suffix, ".dll";
// an empty substitute when that would not fit.
void BuildCoreLibraryDllName(DelayLoadEntry *entry, AllocatorOptions const &options);
bool ReadDllNameOverrides(std::string const &iniFile, char const *section, AllocatorOptions *options,
                          DelayLoadEntry *table);
// Substitutes the chosen name on the pre-load notification, then passes
// every notification to the hook installed before it.
void *CoreLibraryDelayLoadHook(uint32_t notification, oslayer::module::LoadNotice *notice);

// The choice as the library makes it at load, from this process's
// arguments, program file and environment.
void SelectCoreLibraryFlavor();

// The guard-byte settings, in the order they are read.
extern char const *const kGuardByteSettings[5];

VANTRIX_API_END
