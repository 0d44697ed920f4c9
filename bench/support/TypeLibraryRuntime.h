// The runtime a type-library benchmark runs in: an application object of
// the current version, the core services and the type manager, made on first
// use and stopped at exit.
#pragma once

#include <cstdint>

#include "bench/support/Check.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "testing/support/TestApp.h"
#include "vantrix/descriptor/TypeManager.h"

namespace bench_support {

constexpr uint32_t kTypeLibraryVersion = 0x19008000u;

struct TypeLibraryRuntime {
  TypeLibraryRuntime() {
    MGSetApp(&app);
    // A service that fails to start fails the steps that need it, which check.
    static_cast<void>(FundoStartServices());
    IServiceObject *table[] = {TypeManagerService(), nullptr};
    registry = ServiceRegistryCreate(table);
    static_cast<void>(registry->StartAll());
  }
  ~TypeLibraryRuntime() {
    static_cast<void>(registry->StopAll());  // as the core's own stop below
    registry->Release();
    static_cast<void>(FundoStopServices());  // the run is over: nothing to report to
    MGSetApp(nullptr);
  }
  TypeLibraryRuntime(TypeLibraryRuntime const &) = delete;
  TypeLibraryRuntime &operator=(TypeLibraryRuntime const &) = delete;

  TestApp app{"bench", kTypeLibraryVersion};
  IServiceRegistry *registry = nullptr;
};

inline TypeLibraryRuntime &TheRuntime() {
  static TypeLibraryRuntime runtime;
  return runtime;
}

}  // namespace bench_support
