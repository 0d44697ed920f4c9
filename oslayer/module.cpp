// oslayer/module.cpp - shared libraries, the program's own file and its command line.
#include "oslayer/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "oslayer/lasterror.h"

namespace oslayer::module {
namespace {

// Compares the end of text to suffix, folding only text's ASCII capitals to lower case; suffix
// must already be lower case, so "LIB.DLL" matches ".dll".
bool endsWithNoCase(const std::string &text, const char *suffix) {
  const std::string s(suffix);
  if (text.size() < s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = text[text.size() - s.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != s[i]) return false;
  }
  return true;
}

// Splits "dir/file" so the mapping touches only the file part.
void splitFolder(const std::string &path, std::string *folder, std::string *file) {
  // With no '/', folder is empty and file is the whole path; the folder keeps its trailing '/', so
  // folder + file gives the path back.
  size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  *file = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string selfExe() {
  // readlink adds no terminator and fills the whole buffer when the path may be cut short, so a
  // full buffer means another try with double the room (4096, then 8192, ...).
  std::vector<char> buf(4096);
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string nativeFileName(const std::string &designName) {
  std::string folder, file;
  splitFolder(designName, &folder, &file);
  // The size test leaves a bare ".dll" unchanged; "Memsieve.dll" gives "lib" + "Memsieve" + ".so",
  // keeping the stem's case.
  if (file.size() > 4 && endsWithNoCase(file, ".dll")) {
    return folder + "lib" + file.substr(0, file.size() - 4) + ".so";
  }
  if (file.size() > 4 && endsWithNoCase(file, ".exe")) {
    return folder + file.substr(0, file.size() - 4);
  }
  return designName;
}

std::string designFileName(const std::string &nativeName) {
  std::string folder, file;
  splitFolder(nativeName, &folder, &file);
  // "libX.so" (7 characters) keeps substr(3, 1) = "X"; "lib.so" (6) is too short and stays as it
  // is. The ".so" test is case sensitive.
  if (file.size() > 6 && file.compare(0, 3, "lib") == 0 && file.compare(file.size() - 3, 3, ".so") == 0) {
    return folder + file.substr(3, file.size() - 6) + ".dll";
  }
  // Any name with a dot, such as "libz.so.1", is returned unchanged.
  if (!file.empty() && file.find('.') == std::string::npos) return folder + file + ".exe";
  return nativeName;
}

namespace {

// What load() knows of a module it brought in: the references it gave and
// whether the module's attach entry ran, so its detach entry runs once too.
struct Loaded {
  // Counts only the references load() and loaded() handed out for this handle.
  int references = 0;
  bool attached = false;
};

// One lock for loading, attaching, detaching and unloading, as the platform's
// loader has; recursive, because an attach entry may load further modules.
std::recursive_mutex &loaderLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::map<void *, Loaded> &loadedModules() {
  static std::map<void *, Loaded> modules;
  return modules;
}

void *fail(uint32_t code, std::string *error, const std::string &why) {
  if (error) *error = why;
  lasterror::set(code);
  return nullptr;
}

uint32_t dlopenFailureCode(const std::string &path, const std::string &why) {
  struct stat st {};
  // A missing path or one that is not a regular file counts as module not found.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorModNotFound;
  // The file is there, but a module it needs is not.
  if (why.find("cannot open shared object file") != std::string::npos &&
      why.find(path) == std::string::npos) {
    return kErrorModNotFound;
  }
  // Anything else, such as a file the loader rejects, is a bad format.
  return kErrorBadExeFormat;
}

link_map *linkMapOf(void *module) {
  link_map *map = nullptr;
  if (!module || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

}  // namespace

void *load(const std::string &absolutePath, std::string *error) {
  // Only a full path: a bare name would go through the loader's search path.
  if (absolutePath.empty() || absolutePath[0] != '/') {
    return fail(kErrorModNotFound, error, "module path is not absolute: \"" + absolutePath + "\"");
  }
  std::lock_guard<std::recursive_mutex> hold(loaderLock());
  // The RTLD_NOLOAD probe tells whether the module was in the process before this call; its extra
  // loader reference is given back right after the real open.
  void *before = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  void *handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (before) ::dlclose(before);
  if (!handle) {
    const char *why = ::dlerror();
    const std::string text = why ? why : "cannot load \"" + absolutePath + "\"";
    return fail(dlopenFailureCode(absolutePath, text), error, text);
  }
  auto &modules = loadedModules();
  auto known = modules.find(handle);
  // A module that was present but not brought in by load() is not tracked, so it gets no count
  // here and this layer never runs its entries.
  if (known != modules.end() || before) {
    // Already in the process: one more reference, no second attach.
    if (known != modules.end()) ++known->second.references;
    return handle;
  }
  // The record exists before attach runs, so a nested load() of the same module from inside the
  // attach entry only adds a reference and does not attach again.
  Loaded &entry = modules[handle];
  entry.references = 1;
  using Attach = int (*)(void *);
  using Detach = void (*)(void *);
  auto attach = reinterpret_cast<Attach>(symbol(handle, kAttachEntry));
  if (attach) {
    // An attach entry answering 0 is a failure; any other value keeps the module.
    if (attach(handle) == 0) {
      // A refused attach is followed by the detach, as the platform's loader does.
      if (auto detach = reinterpret_cast<Detach>(symbol(handle, kDetachEntry))) detach(handle);
      // The record goes, so a later load of the same path starts fresh and attaches again.
      modules.erase(handle);
      ::dlclose(handle);
      return fail(kErrorDllInitFailed, error, "the attach entry of \"" + absolutePath + "\" failed");
    }
    // Set only after a successful attach, so unload() runs detach only for modules whose attach
    // ran.
    modules[handle].attached = true;
  }
  return handle;
}

void *symbol(void *module, const char *name) {
  if (!module || !name) return nullptr;
  void *address = ::dlsym(module, name);
  if (!address) return nullptr;
  // dlsym also searches the modules this one depends on; a module's own
  // exports are what is asked for.
  link_map *own = linkMapOf(module);
  Dl_info info{};
  link_map *holder = nullptr;
  // dladdr1 reports the link map of the object that holds address; a map other than the module's
  // own means the symbol came from a dependency. If either map is unknown the address is answered
  // as found.
  if (own && ::dladdr1(address, &info, reinterpret_cast<void **>(&holder), RTLD_DL_LINKMAP) != 0 && holder &&
      holder != own) {
    return nullptr;
  }
  return address;
}

void unload(void *module) {
  if (!module) return;
  std::lock_guard<std::recursive_mutex> hold(loaderLock());
  auto &modules = loadedModules();
  auto known = modules.find(module);
  // Handles not in the map, such as programModule() or modules present before load(), only get
  // their dlclose.
  if (known != modules.end() && --known->second.references == 0) {
    const bool attached = known->second.attached;
    // The record goes before detach runs, so a detach entry that loads or unloads modules no
    // longer sees this one in the map.
    modules.erase(known);
    using Detach = void (*)(void *);
    if (attached) {
      if (auto detach = reinterpret_cast<Detach>(symbol(module, kDetachEntry))) detach(module);
    }
  }
  ::dlclose(module);
}

void *loaded(const std::string &designName) {
  std::string folder, wanted;
  // Only the file part of the native name is compared, so a folder in designName plays no part.
  splitFolder(nativeFileName(designName), &folder, &wanted);
  struct Search {
    const std::string *wanted;
    std::string path;
  } search{&wanted, std::string()};
  ::dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) -> int {
        auto *s = static_cast<Search *>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        const size_t slash = path.rfind('/');
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        // The main program reports an empty name and is skipped; answering 1 ends the walk at the
        // first match.
        if (path.empty() || file != *s->wanted) return 0;
        s->path = path;
        return 1;
      },
      &search);
  if (search.path.empty()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(loaderLock());
  // RTLD_NOLOAD gives a handle only while the file is still loaded, and adds a loader reference
  // that unload() gives back.
  void *handle = ::dlopen(search.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) return nullptr;
  auto known = loadedModules().find(handle);
  // The count rises only for modules load() brought in, so unload()'s detach waits for the last of
  // those references.
  if (known != loadedModules().end()) ++known->second.references;
  return handle;
}

void *programModule() {
  // The program's handle; giving it back changes nothing, so no count is kept.
  return ::dlopen(nullptr, RTLD_NOW);
}

std::string fileName(void *module) {
  link_map *map = linkMapOf(module);
  if (!map) return std::string();
  // The main program's link map has an empty name, so its path comes from /proc/self/exe.
  if (!map->l_name || !*map->l_name) return selfExe();
  return map->l_name;
}

std::string programFolder() {
  const std::string exe = selfExe();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string();
  // A program directly in "/" answers "/" rather than an empty folder.
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string programFileName() {
  const std::string exe = selfExe();
  size_t slash = exe.rfind('/');
  const std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  const std::string folder = programFolder();
  // The root folder is dropped before the '/', so "/tool" becomes "/tool.exe" and not
  // "//tool.exe".
  return (folder == "/" ? std::string() : folder) + "/" + designFileName(base);
}

std::string commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The file holds each argument followed by a NUL.
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    const std::string arg = raw.substr(start, end - start);
    if (!first) out += ' ';
    first = false;
    // The design's splitter has no escape for '"'; such an argument passes unchanged.
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos) {
      out += '"' + arg + '"';
    } else {
      out += arg;
    }
    // After the final NUL start equals raw.size(), so no empty argument is added at the end.
    start = end + 1;
  }
  return out;
}

std::string modulePathOf(const void *address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

bool pinModuleOf(const void *address) {
  std::string path = modulePathOf(address);
  if (path.empty()) return false;
  // RTLD_NODELETE keeps the module mapped after its last dlclose; the handle
  // is dropped at once, the pin stays.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    out.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {
// Atomic, so installing and reading need no lock; the exchange hands the previous hook back so the
// new one can pass on what it does not handle.
std::atomic<LoadHook> gLoadHook{nullptr};
}  // namespace

LoadHook setLoadHook(LoadHook hook) { return gLoadHook.exchange(hook); }
LoadHook loadHook() { return gLoadHook.load(); }

void *loadDesignName(const std::string &folder, const std::string &designName, std::string *error) {
  LoadNotice notice{designName.c_str()};
  if (LoadHook hook = gLoadHook.load()) {
    // A handle from the hook is answered as is, with no reference counted and no attach run.
    if (void *supplied = hook(kPreLoadLibrary, &notice)) return supplied;
  }
  // The hook may repoint notice.designName; a null one falls back to the requested name.
  const std::string name = notice.designName ? notice.designName : designName;
  // As in programFileName, the root folder is dropped to avoid "//".
  return load((folder == "/" ? std::string() : folder) + "/" + nativeFileName(name), error);
}

}  // namespace oslayer::module
