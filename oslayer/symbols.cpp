// oslayer/symbols.cpp - backtrace, dladdr, dl_iterate_phdr and process_vm_readv.
#include "oslayer/symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace oslayer::symbols {

namespace {

// Atomic, so setLocateForTests can swap the lookup while other threads call locate. Null selects
// dladdr.
std::atomic<LocateFunction> gLocateSeam{nullptr};

std::string BaseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  // A path with no slash is returned whole.
  return slash ? slash + 1 : path;
}

// The program's own file: the dynamic linker names it "".
std::string ProgramBaseName() {
  char path[4096];
  // One byte is kept for the terminator, which readlink does not write. A failed or empty read
  // yields "<program>".
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "<program>";
  path[n] = '\0';
  return BaseName(path);
}

std::string ModuleName(const char *path) {
  // Both dladdr and dl_iterate_phdr can report the main program with an empty name; such a name is
  // replaced by the executable's base name.
  return (path && *path) ? BaseName(path) : ProgramBaseName();
}

std::string Demangle(const char *name) {
  int status = 0;
  char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // Names that are not mangled C++ (nonzero status), such as C symbols, come back unchanged. The
  // demangler's buffer is freed in both cases, and freeing null does nothing.
  std::string result = (status == 0 && demangled) ? demangled : name;
  std::free(demangled);
  return result;
}

bool DynamicLinkerLocate(uintptr_t address, Location *out) {
  Dl_info info{};
  // Address 0 is rejected before dladdr is called. A module without a file name counts as not
  // found.
  if (address == 0 || !dladdr(reinterpret_cast<void *>(address), &info) || !info.dli_fname) return false;
  out->module = ModuleName(info.dli_fname);
  out->moduleBase = reinterpret_cast<uintptr_t>(info.dli_fbase);
  // The symbol fields are reset so that a Location reused from an earlier call holds no stale name
  // when nothing is named here.
  out->symbol.clear();
  out->symbolAddress = 0;
  if (info.dli_sname && info.dli_saddr) {
    out->symbol = Demangle(info.dli_sname);
    out->symbolAddress = reinterpret_cast<uintptr_t>(info.dli_saddr);
  }
  return true;
}

// The lowest mapped address of a module, page aligned as the mapping is.
uintptr_t LoadBase(const dl_phdr_info *info) {
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    // dlpi_addr is the load bias, and adding p_vaddr gives each loadable segment's run-time start;
    // the smallest start wins.
    if (ph.p_type == PT_LOAD && info->dlpi_addr + ph.p_vaddr < lowest) lowest = info->dlpi_addr + ph.p_vaddr;
  }
  if (lowest == UINTPTR_MAX) return info->dlpi_addr;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Lowest 0x7f001234 with 4096-byte pages gives 0x7f001000. With no PT_LOAD segment, the bias
  // itself is returned.
  return lowest & ~(page - 1);
}

}  // namespace

int captureStack(void **out, int max) {
  if (!out || max <= 0) return 0;
  return backtrace(out, max);
}

bool readMemory(uintptr_t address, void *out, size_t size) {
  if (!out) return false;
  if (size == 0) return true;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void *>(address), size};
  // Reading the own pid through process_vm_readv turns an unmapped address into an error return
  // instead of a fault. A partial copy counts as failure.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool locate(uintptr_t address, Location *out) {
  if (!out) return false;
  LocateFunction seam = gLocateSeam.load();
  return seam ? seam(address, out) : DynamicLinkerLocate(address, out);
}

std::vector<Module> loadedModules(size_t max) {
  struct Walk {
    std::vector<Module> modules;
    size_t max;
  } walk{{}, max};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) -> int {
        auto *w = static_cast<Walk *>(data);
        // A nonzero return ends dl_iterate_phdr once max modules are collected, so max 0 gives an
        // empty list.
        if (w->modules.size() >= w->max) return 1;
        w->modules.push_back(Module{ModuleName(info->dlpi_name), LoadBase(info)});
        return 0;
      },
      &walk);
  return walk.modules;
}

uintptr_t moduleBase(uintptr_t address) {
  struct Find {
    uintptr_t address;
    uintptr_t base;
  } find{address, 0};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) -> int {
        auto *f = static_cast<Find *>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr) &ph = info->dlpi_phdr[i];
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          // Comparing the difference with p_memsz avoids overflow at the top of the address space
          // and includes the zero-filled tail past the file bytes.
          if (ph.p_type == PT_LOAD && f->address >= start && f->address - start < ph.p_memsz) {
            f->base = LoadBase(info);
            // The walk stops at the first module that holds the address; find.base stays 0 if none
            // does.
            return 1;
          }
        }
        return 0;
      },
      &find);
  return find.base;
}

void setLocateForTests(LocateFunction function) { gLocateSeam.store(function); }

}  // namespace oslayer::symbols
