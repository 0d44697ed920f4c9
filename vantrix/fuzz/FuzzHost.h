// What every type-library fuzz target runs inside: the host's application
// object and the core services, set up on the first input and kept.
#pragma once

#include <cstdlib>

#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "testing/support/TestApp.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/refnum/TDOMId.h"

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

// The descriptor factories and dictionaries live in the type manager:
// started once, stopped at exit before the core.
inline void EnsureFuzzTypeManager() {
  static bool ready = [] {
    bool started = TypeManagerService()->Start() == 0;
    // The process is ending: a failed stop has no one to tell.
    std::atexit([] { (void)TypeManagerService()->Stop(); });
    return started;
  }();
  if (!ready) std::abort();
}

// VX object refnums save through the host's class table: every class
// exists in every version here.
class FuzzEveryVXClassExists : public IVXObjectManagerForVantrix {
 public:
  int32_t ClassExistsInVersion(uint32_t, uint16_t) override { return 1; }
  int32_t ClassHasDataType(uint16_t) override { return 0; }
  int32_t ClassIsA(uint16_t, uint16_t) override { return 0; }
  int32_t ClassIsControl(uint16_t) override { return 0; }
  int32_t ClassIsControlLike(uint16_t) override { return 0; }
};

inline void EnsureFuzzVXObjectManager() {
  static FuzzEveryVXClassExists classes;
  SetVXObjectManager(&classes);
}

// The host's measure-data manager as far as the targets need it: zero
// defaults and no copies; the shape says whether values may hold handles
// (waveforms do, so containers of them free what they hold). Measure data
// without an installed manager ends the process by design, which would hide
// every input behind the first such type.
class FuzzPlainMDT : public IMDTBase, public IMDTManagerForVantrix {
 public:
  explicit FuzzPlainMDT(DataShapes shape) : shape_(shape) {}
  MgErr InflateDefault(void *, int32_t) override { return 0; }
  DataShapes GetDataShape(int32_t) override { return shape_; }
  IMDTBase *GetMDT(int16_t) override { return this; }
  MgErr CopyConvert(void const *, void *, int16_t, int16_t, int32_t) override { return 0; }
  MgErr CopyConvertDynamic(void const *, void *, int16_t, int16_t, int32_t) override { return 0; }

 private:
  DataShapes shape_;
};
