// oslayer/module.cpp - shared libraries, the program's own file and its command line.
#include "oslayer/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace oslayer::module {
namespace {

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
  size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  *file = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string selfExe() {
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
  if (file.size() > 6 && file.compare(0, 3, "lib") == 0 && file.compare(file.size() - 3, 3, ".so") == 0) {
    return folder + file.substr(3, file.size() - 6) + ".dll";
  }
  if (!file.empty() && file.find('.') == std::string::npos) return folder + file + ".exe";
  return nativeName;
}

void *load(const std::string &absolutePath, std::string *error) {
  // Only a full path: a bare name would go through the loader's search path.
  if (absolutePath.empty() || absolutePath[0] != '/') {
    if (error) *error = "module path is not absolute: \"" + absolutePath + "\"";
    return nullptr;
  }
  void *handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char *why = ::dlerror();
    *error = why ? why : "cannot load \"" + absolutePath + "\"";
  }
  return handle;
}

void *symbol(void *module, const char *name) {
  if (!module || !name) return nullptr;
  return ::dlsym(module, name);
}

void unload(void *module) {
  if (module) ::dlclose(module);
}

std::string programFolder() {
  const std::string exe = selfExe();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string programFileName() {
  const std::string exe = selfExe();
  size_t slash = exe.rfind('/');
  const std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  const std::string folder = programFolder();
  return (folder == "/" ? std::string() : folder) + "/" + designFileName(base);
}

std::string commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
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
    start = end + 1;
  }
  return out;
}

std::string loadedModulePath(const std::string &fileName) {
  struct Search {
    const std::string *name;
    std::string found;
  } search{&fileName, {}};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        size_t slash = path.rfind('/');
        if (!path.empty() && path.substr(slash == std::string::npos ? 0 : slash + 1) == *s->name) {
          s->found = path;
          return 1;
        }
        return 0;
      },
      &search);
  return search.found;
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

}  // namespace oslayer::module
