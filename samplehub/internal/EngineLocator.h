// samplehub/internal/EngineLocator.h - finding and loading the
// run-time engine of version "19.0".
//
// Three sources, in this order: the installed run-time manager, which loads
// a given engine version; an engine already in the process (the main program
// itself, a loaded "vxrt.dll" or "vxffrt.dll"); and a search of the install
// folders for "vxrt.dll". Path texts keep the design's form (parts joined by
// '\', at most 259 bytes); the file system sees them through oslayer/file,
// and a module is loaded only by the full path a rule found.
#pragma once

#include <cstdint>
#include <string>

#include "samplehub/EngineInterface.h"

namespace samplehub {

// Error numbers of the search and the load.
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorNotFound = 1157;  // the file search found nothing
constexpr uint32_t kErrorSideBySide = 14001;

// The texts that drive SearchEngineFile(); an empty text is an absent field.
struct EngineSearchSpec {
  std::string versionFolder;
  std::string folderWithVariables;
  std::string fixedFolder;
  std::string underProgramFiles;
  std::string registryKey;
  std::string iniSection;
  std::string upwardSubfolder;
};

// The engine's search texts (full-featured: the FF registry key and INI section).
EngineSearchSpec EngineSpec(bool fullFeatured);
// The run-time manager's search texts, with the fixed folder GetManagerFolder() found.
EngineSearchSpec ManagerSpec(const std::string &fixedFolder);

// SearchEngineFile() answers 0 and the first candidate that exists as a file,
// or kErrorNotFound and the bare name.
uint32_t SearchEngineFile(const std::string &name, std::string &out, const EngineSearchSpec &spec);
// LoadSearchedLibrary() searches, then loads what was found; pathOut holds
// the found path when the search succeeded.
uint32_t LoadSearchedLibrary(const std::string &name, void **module, std::string *pathOut,
                             const EngineSearchSpec &spec);
// GetManagerFolder() reads the manager's folder from the registry; 0, or
// kErrorNotFound with the fixed default folder.
uint32_t GetManagerFolder(std::string &out);
// FindRunTimeManager() loads the manager; null when there is none.
void *FindRunTimeManager();
// LoadEngineViaManager() asks the manager for the engine; the engine keeps
// the reference the manager took.
uint32_t LoadEngineViaManager(void **engine, const char *version, const char *engineFileName, std::string &pathOut,
                              bool flag, bool latest);
// HasEngineVersion() tells whether the module (null: the main program)
// exports "gVXRTVersion" pointing at `version`.
bool HasEngineVersion(void *module, const char *version);
// FindLoadedEngineModule() is a loaded module of that name and version, with
// one more reference; null otherwise.
void *FindLoadedEngineModule(const char *name, const char *version);
// LoadEngineFromFolders() searches the install folders and loads the engine.
uint32_t LoadEngineFromFolders(const char *name, void **engine, std::string &path, bool fullFeatured);
// FindLoadedEngine() takes an engine in the process, else searches the folders.
uint32_t FindLoadedEngine(void **engine, std::string &path);

// LoadRunTimeEngine() holds the engine, binds the entries to it and registers
// the program table; 0 on success. A failure has been shown to the user;
// *engine is the engine module still held (InitVXClient refused), or null.
uint32_t LoadRunTimeEngine(void *libraryModule, ProgramTableDescriptor *descriptor, void **engine,
                           ClientHandle *client);

}  // namespace samplehub
