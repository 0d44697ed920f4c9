// samplehub/internal/EngineLocator.cpp - finding and loading the engine.
#include "samplehub/internal/EngineLocator.h"

#include <cstring>

#include "oslayer/file.h"
#include "oslayer/lasterror.h"
#include "oslayer/module.h"
#include "oslayer/registry.h"
#include "samplehub/internal/EngineBinding.h"
#include "samplehub/internal/LoadErrorMessages.h"

namespace samplehub {
namespace {

// Path texts live in 260-byte buffers, registry key texts in 200-byte ones,
// always NUL-terminated.
constexpr size_t kPathMax = 259;
// Key texts are cut to 199 bytes before opening, leaving room for the NUL of a 200-byte buffer.
constexpr size_t kKeyMax = 199;

// Truncation is silent. A cut path usually names no file, so that candidate simply fails isFile().
std::string bounded(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// Joins with the design's '\' separator and then cuts to the limit. For example, ("c:\a", "b.dll")
// gives "c:\a\b.dll". Registry key texts pass kKeyMax instead of the path limit.
std::string join(const std::string &a, const std::string &b, size_t max = kPathMax) {
  return bounded(a + "\\" + b, max);
}

// The native module file a design path names: "\opt\x\vxrt.dll" ->
// "/opt/x/libvxrt.so". A relative text (an INI or registry folder without its
// root, a variable that did not expand) names none: it would be taken from
// the working folder, and modules load only by full path.
bool nativeModuleFile(const std::string &design, std::string &native) {
  std::string path;
  // A failed conversion, an empty result or a result not starting with '/' all mean no module
  // file.
  if (!oslayer::file::nativePath(design, path) || path.empty() || path[0] != '/') return false;
  native = oslayer::module::nativeFileName(path);
  return true;
}

bool isFile(const std::string &design) {
  std::string native;
  if (!nativeModuleFile(design, native)) return false;
  // Attributes of 0 or kInvalid mean the path could not be read. Directories are excluded, so a
  // folder carrying the module's name is never taken.
  const uint32_t attributes = oslayer::file::attributes(native);
  return attributes != 0 && attributes != oslayer::file::Attr::kInvalid &&
         (attributes & oslayer::file::Attr::kDirectory) == 0;
}

// A text value of HKLM, read into 260 bytes and expanded there when it is of
// the expandable kind; false when the key or value cannot be read.
bool readMachineText(const std::string &keyPath, const char *valueName, std::string &out) {
  namespace reg = oslayer::reg;
  reg::Key key = nullptr;
  if (reg::openKey(reg::hiveKey(reg::Hive::LocalMachine), bounded(keyPath, kKeyMax).c_str(),
                   reg::Access::kQueryValue, &key) != reg::Error::kSuccess) {
    return false;
  }
  // The buffer is one byte larger than kPathMax so a full 259-byte text still ends in NUL.
  // `length` goes in as the buffer size and comes back as the byte count read.
  char data[kPathMax + 1] = {};
  uint32_t type = 0;
  uint32_t length = sizeof data;
  const uint32_t err = reg::queryValue(key, valueName, &type, reinterpret_cast<uint8_t *>(data), &length);
  // A key opened for reading has nothing to lose when closing fails.
  (void)reg::closeKey(key);
  if (err != reg::Error::kSuccess) return false;
  // A value that fills the buffer without a NUL is cut to stay terminated.
  data[length < sizeof data ? length : kPathMax] = '\0';
  out = data;
  // Expansion can lengthen the text, so the result is cut to the path limit again.
  if (type == reg::Type::kExpandSz) out = bounded(reg::expandEnvironmentStrings(out), kPathMax);
  return true;
}

// Returns an empty string when there is no separator. For example, "/opt/x/app" gives "/opt/x".
std::string folderOf(const std::string &path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

// Every install-wide candidate of the engine ends in the kEngineVersion folder. With no upward
// subfolder, the climb from the program folder is skipped.
EngineSearchSpec EngineSpec(bool fullFeatured) {
  return EngineSearchSpec{
      .versionFolder = kEngineVersion,
      .folderWithVariables = "%ProgramFiles%\\Tarnwell\\Shared\\Vexlor Run-Time",
      .fixedFolder = "c:\\Program Files\\Tarnwell\\Shared\\Vexlor Run-Time",
      .underProgramFiles = "Tarnwell\\Shared\\Vexlor Run-Time",
      .registryKey = fullFeatured ? "SOFTWARE\\Tarnwell\\Vexlor FF Run-Time" : "SOFTWARE\\Tarnwell\\Vexlor Run-Time",
      .iniSection = fullFeatured ? "VXFFRT" : "VXRT",
      .upwardSubfolder = {},
  };
}

// The "." version folder puts a "\.\" step into each install-wide candidate. With no registry key,
// the registry rule is skipped.
EngineSearchSpec ManagerSpec(const std::string &fixedFolder) {
  return EngineSearchSpec{
      .versionFolder = ".",
      .folderWithVariables = "%ProgramFiles%\\Tarnwell\\Shared",
      .fixedFolder = fixedFolder,
      .underProgramFiles = "Tarnwell\\Shared",
      .registryKey = {},
      .iniSection = "QORVXRTEManager",
      .upwardSubfolder = "AppLibs",
  };
}

// Candidates are tried in order: the upward climb, the INI DLLPath, the program's folder, the
// registry Path, the expanded variable folder, ProgramFilesDir, then the fixed folder. The first
// existing file wins.
uint32_t SearchEngineFile(const std::string &name, std::string &out, const EngineSearchSpec &spec) {
  auto found = [&](const std::string &candidate) {
    if (!isFile(candidate)) return false;
    out = candidate;
    return true;
  };
  const std::string program = bounded(oslayer::module::programFileName(), kPathMax);
  if (!program.empty()) {
    const std::string programFolder = folderOf(program);
    if (!spec.upwardSubfolder.empty()) {
      // Climbs to the root. For example, folder "/opt/x/bin" tries "/opt/x/bin\AppLibs\name", then
      // "/opt/x\…", then "/opt\…". It finally tries "\AppLibs\name", after the cut at index 0
      // empties the folder, and the loop ends when no separator remains.
      std::string folder = programFolder;
      while (true) {
        if (found(join(join(folder, spec.upwardSubfolder), name))) return 0;
        const size_t cut = folder.find_last_of("\\/");
        if (cut == std::string::npos) break;
        folder.resize(cut);
      }
    }
    if (!spec.iniSection.empty() && program.size() >= 4) {
      // Replaces the last four characters of the program path. For example, "/opt/x/app.exe"
      // becomes "/opt/x/app.ini".
      const std::string ini = program.substr(0, program.size() - 4) + ".ini";
      std::string iniNative;
      if (oslayer::file::nativePath(ini, iniNative)) {
        const std::string folder =
            bounded(oslayer::file::privateProfileString(spec.iniSection, "DLLPath", "", iniNative), kPathMax);
        // An empty DLLPath (the default) is treated as absent.
        if (!folder.empty() && found(join(folder, name))) return 0;
      }
    }
    if (found(join(programFolder, name))) return 0;
  }
  // With no version folder, the search ends before any install-wide rule.
  if (spec.versionFolder.empty()) {
    out = name;
    return kErrorNotFound;
  }
  std::string folder;
  // Reads the "Path" value under registryKey\versionFolder, with the key text cut to kKeyMax.
  if (!spec.registryKey.empty() &&
      readMachineText(join(spec.registryKey, spec.versionFolder, kKeyMax), "Path", folder) && !folder.empty() &&
      found(join(folder, name))) {
    return 0;
  }
  if (!spec.folderWithVariables.empty()) {
    const std::string expanded = oslayer::reg::expandEnvironmentStrings(spec.folderWithVariables);
    // The expanded text must fit the buffer with its NUL, and a variable that
    // did not expand leaves a leading '%'.
    const size_t size = expanded.size() + 1;
    // The expanded folder must fit with its NUL and must not start with '%', which a variable that
    // did not expand leaves behind.
    if (size >= 1 && size <= kPathMax && expanded[0] != '%' &&
        found(join(join(expanded, spec.versionFolder), name))) {
      return 0;
    }
  }
  if (!spec.underProgramFiles.empty() &&
      readMachineText("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", folder) &&
      found(join(join(join(folder, spec.underProgramFiles), spec.versionFolder), name))) {
    return 0;
  }
  // For the manager, the fixed folder is the one GetManagerFolder produced.
  if (!spec.fixedFolder.empty() && found(join(join(spec.fixedFolder, spec.versionFolder), name))) return 0;
  out = name;
  return kErrorNotFound;
}

uint32_t LoadSearchedLibrary(const std::string &name, void **module, std::string *pathOut,
                             const EngineSearchSpec &spec) {
  std::string found;
  const uint32_t err = SearchEngineFile(name, found, spec);
  if (err != 0) return err;
  // The path is reported before loading, so a caller sees which file was chosen even when the load
  // fails.
  if (pathOut) *pathOut = found;
  // Without a place to put the module, the call reports kErrorNotFound even though the file was
  // found.
  if (!module) return kErrorNotFound;
  std::string native;
  if (!nativeModuleFile(found, native)) return kErrorModNotFound;
  *module = oslayer::module::load(native);
  // A failed load answers the OS's last error number.
  return *module ? 0 : oslayer::lasterror::get();
}

uint32_t GetManagerFolder(std::string &out) {
  if (readMachineText("SOFTWARE\\Tarnwell\\Vexlor Run-Time", "VODAROdoVavaVuzezazPath", out)) return 0;
  // On failure the default folder is still handed back, so ManagerSpec always gets a fixed folder.
  out = "c:\\Program Files\\Tarnwell\\Shared";
  return kErrorNotFound;
}

void *FindRunTimeManager() {
  std::string folder;
  // The result is ignored, because both outcomes leave a usable folder in `folder`. The found path
  // in `scratch` is discarded.
  GetManagerFolder(folder);
  void *manager = nullptr;
  std::string scratch;
  if (LoadSearchedLibrary("VODAROdovavaVuzezaz.dll", &manager, &scratch, ManagerSpec(folder)) != 0) return nullptr;
  return manager;
}

uint32_t LoadEngineViaManager(void **engine, const char *version, const char *engineFileName, std::string &pathOut,
                              bool flag, bool latest) {
  void *manager = FindRunTimeManager();
  if (!manager) return kErrorNotFound;
  auto load = reinterpret_cast<LoadRTEFn>(
      oslayer::module::symbol(manager, latest ? "LoadLatestCompatibleRTE" : "LoadExactRTE"));
  if (!load) {
    oslayer::module::unload(manager);
    return kErrorModNotFound;
  }
  int32_t error = 0;
  char path[kPathMax + 1] = {};
  // pathOut seeds the 260-byte buffer the manager may rewrite. The forced NUL afterwards keeps the
  // copy back bounded.
  std::strncpy(path, pathOut.c_str(), kPathMax);
  *engine = load(&error, engineFileName, version, path, flag);
  path[kPathMax] = '\0';
  pathOut = path;
  // The manager is held only for this call. The header states that the engine keeps the reference
  // the manager took.
  oslayer::module::unload(manager);
  return static_cast<uint32_t>(error);
}

bool HasEngineVersion(void *module, const char *version) {
  // A null module means the main program. That reference is given back after the check, while a
  // passed module keeps its reference.
  void *holder = module ? module : oslayer::module::programModule();
  auto text = static_cast<const char *const *>(oslayer::module::symbol(holder, "gVXRTVersion"));
  const bool same = text && *text && std::strcmp(*text, version) == 0;
  if (!module) oslayer::module::unload(holder);
  return same;
}

void *FindLoadedEngineModule(const char *name, const char *version) {
  void *module = oslayer::module::loaded(name);
  if (!module) return nullptr;
  // A matching module is returned with the reference loaded() took. A mismatch gives that
  // reference back.
  if (HasEngineVersion(module, version)) return module;
  oslayer::module::unload(module);
  return nullptr;
}

uint32_t LoadEngineFromFolders(const char *name, void **engine, std::string &path, bool fullFeatured) {
  return LoadSearchedLibrary(name, engine, &path, EngineSpec(fullFeatured));
}

uint32_t FindLoadedEngine(void **engine, std::string &path) {
  void *program = oslayer::module::programModule();
  // When the main program is the engine, it is returned with the programModule() reference still
  // held.
  if (HasEngineVersion(program, kEngineVersion)) {
    *engine = program;
    return 0;
  }
  oslayer::module::unload(program);
  for (const char *name : {"vxrt.dll", "vxffrt.dll"}) {
    if (void *module = FindLoadedEngineModule(name, kEngineVersion)) {
      *engine = module;
      return 0;
    }
  }
  // The folder search uses the non-full-featured spec.
  return LoadEngineFromFolders(kEngineFileName, engine, path, false);
}

uint32_t LoadRunTimeEngine(void *libraryModule, ProgramTableDescriptor *descriptor, void **engine,
                           ClientHandle *client) {
  std::string path;
  *engine = nullptr;
  // Only the module counts; the manager's error says nothing about the other sources.
  LoadEngineViaManager(engine, kEngineVersion, kEngineFileName, path, false, false);
  uint32_t err = 0;
  if (!*engine) err = FindLoadedEngine(engine, path);
  int kind = 0;
  uint32_t result = err;
  if (!*engine) {
    // Error numbers map to message kinds: not found or module not found means cannot locate,
    // side-by-side gets the run-time hint, and any other nonzero number is a system error.
    if (err == kErrorNotFound || err == kErrorModNotFound) {
      kind = kMessageCannotLocate;
    } else if (err == kErrorSideBySide) {
      kind = kMessageSystemErrorRunTimeHint;
    } else if (err != 0) {
      kind = kMessageSystemError;
    } else {
      // With no error and no module, a main program exporting the right version is success.
      // Otherwise the engine is reported as not compatible, with result 1.
      if (HasEngineVersion(nullptr, kEngineVersion)) return 0;
      kind = kMessageNotCompatible;
      result = 1;
    }
  } else {
    // Binding must precede InitVXClient, or the stub would resolve against whatever engine
    // GetEngineModule finds instead of this one.
    SetEngineModule(*engine);
    err = engine::InitVXClient(client, 1, descriptor);
    if (err == 0) return 0;
    kind = kMessageNotCompatible;
    result = err;
  }
  // Every failing path reaches this message. After InitVXClient refuses, *engine is still the held
  // module.
  ShowEngineLoadError(kind, libraryModule, *engine, path, err);
  return result;
}

}  // namespace samplehub
