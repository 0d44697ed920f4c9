// Token texts from a configuration file read as every core type.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "fundo/config/ConfigTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "fundo/startup/ServiceRegistry.h"

// The first byte picks the case, and the remaining bytes are the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Services start once per process. If start-up fails, every input returns at once.
  static const bool started = FundoStartServices() == 0 && FundoInit() == 0;
  if (!started || size < 1) return 0;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // A refused text is an answer like any other here: the target looks for
  // crashes and leaks, not for the verdict.
  switch (data[0] % 8) {
    // One vector is reused, so the second parse starts from whatever the first one left in it.
    case 0: {
      std::vector<std::string> v;
      static_cast<void>(ParseConfigValue(kCfgENSV, text, &v));
      static_cast<void>(ParseConfigValue(kCfgNStV, text, &v));
      break;
    }
    case 1: {
      int32_t v = 0;
      static_cast<void>(ParseConfigValue(kCfgI32, text, &v));
      static_cast<void>(ParseConfigValue(kCfgBool, text, &v));
      break;
    }
    case 2: {
      float f = 0;
      static_cast<void>(ParseConfigValue(kCfgF32, text, &f));
      break;
    }
    case 3: {
      Path p = nullptr;
      static_cast<void>(ParseConfigValue(kCfgPath, text, &p));
      // A parsed Path is owned by the target and must be destroyed here, or each run would leak.
      FDestroyPath(&p);
      break;
    }
    case 4: {
      std::list<PathRef> paths;
      static_cast<void>(ParseConfigValue(kCfgPRfL, text, &paths));
      break;
    }
    // The remaining cases parse into a 4-byte handle. Only a parse that answers 0 is formatted
    // back, so the round trip runs on values the parser accepted.
    default: {
      static const CfgTypeCode kHandleTypes[] = {kCfgI32L, kCfgCPSt, kCfgECPS, kCfgPStr};
      UHandle h = DSNewHandle(4);
      if (!h) break;
      CfgTypeCode type = kHandleTypes[data[0] % 4];
      if (ParseConfigValue(type, text, h) == 0) {
        std::string back;
        static_cast<void>(FormatConfigValue(type, h, &back));
      }
      // The handle is disposed on both outcomes of the parse.
      DSDisposeHandle(h);
    }
  }
  return 0;
}
