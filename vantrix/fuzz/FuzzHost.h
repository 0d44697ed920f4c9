// What every type-library fuzz target runs inside: the host's application
// object and the core services, set up on the first input and kept.
#pragma once

#include <cstdlib>

#include "fundo/MGAppInterface.h"
#include "fundo/ServiceRegistry.h"
#include "testing/support/TestApp.h"

inline void EnsureFuzzHost() {
  static bool ready = [] {
    static TestApp app("fuzz", 0x19008000u);
    MGSetApp(&app);
    bool started = FundoStartServices() == 0;
    // Stopped at exit, so the leak checker sees what the targets leave.
    std::atexit([] {
      // The process ends next: a failed stop changes nothing the fuzzer sees.
      static_cast<void>(FundoStopServices());
      MGSetApp(nullptr);
    });
    return started;
  }();
  (void)ready;
}
