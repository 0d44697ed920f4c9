// fundo/memory/GlobalNewDelete.cpp - the global new and delete of programs that link
// the core runtime statically: blocks of the tracked malloc, so the
// new/delete guard mode covers them.
//
// Only the static build carries this file: in the shared module the
// replacement would take over new and delete of every host process that
// loads it.
#include <new>

#include "fundo/memory/TrackedMalloc.h"

namespace {

class BadAllocation : public std::bad_alloc {
 public:
  char const *what() const noexcept override { return "bad allocation"; }
};

void *Allocate(std::size_t size) { return TrackedMalloc(size ? size : 1); }

}  // namespace

// Referenced by the static library's users, so a program linking the
// archive always takes this object (and with it the replacement).
extern "C" {
__attribute__((visibility("default"))) int FundoGlobalNewDeleteLinked = 1;
}

__attribute__((visibility("default"))) void *operator new(std::size_t size) {
  if (void *p = Allocate(size)) return p;
  throw BadAllocation();
}
__attribute__((visibility("default"))) void *operator new[](std::size_t size) {
  if (void *p = Allocate(size)) return p;
  throw BadAllocation();
}
__attribute__((visibility("default"))) void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return Allocate(size);
}
__attribute__((visibility("default"))) void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return Allocate(size);
}
__attribute__((visibility("default"))) void operator delete(void *p) noexcept { TrackedFree(p); }
__attribute__((visibility("default"))) void operator delete[](void *p) noexcept { TrackedFree(p); }
__attribute__((visibility("default"))) void operator delete(void *p, std::size_t) noexcept { TrackedFree(p); }
__attribute__((visibility("default"))) void operator delete[](void *p, std::size_t) noexcept { TrackedFree(p); }
__attribute__((visibility("default"))) void operator delete(void *p, const std::nothrow_t &) noexcept {
  TrackedFree(p);
}
__attribute__((visibility("default"))) void operator delete[](void *p, const std::nothrow_t &) noexcept {
  TrackedFree(p);
}
