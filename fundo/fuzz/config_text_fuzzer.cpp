// Token texts from a configuration file read as every core type.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "fundo/ConfigTypes.h"
#include "fundo/FlatPath.h"
#include "fundo/MemoryManager.h"
#include "fundo/ServiceRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started = FundoStartServices() == 0 && FundoInit() == 0;
  if (!started || size < 1) return 0;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 8) {
    case 0: {
      std::vector<std::string> v;
      ParseConfigValue(kCfgENSV, text, &v);
      ParseConfigValue(kCfgNStV, text, &v);
      break;
    }
    case 1: {
      int32_t v = 0;
      ParseConfigValue(kCfgI32, text, &v);
      ParseConfigValue(kCfgBool, text, &v);
      break;
    }
    case 2: {
      float f = 0;
      ParseConfigValue(kCfgF32, text, &f);
      break;
    }
    case 3: {
      Path p = nullptr;
      ParseConfigValue(kCfgPath, text, &p);
      FDestroyPath(&p);
      break;
    }
    case 4: {
      std::list<PathRef> paths;
      ParseConfigValue(kCfgPRfL, text, &paths);
      break;
    }
    default: {
      static const CfgTypeCode kHandleTypes[] = {kCfgI32L, kCfgCPSt, kCfgECPS, kCfgPStr};
      UHandle h = DSNewHandle(4);
      if (!h) break;
      CfgTypeCode type = kHandleTypes[data[0] % 4];
      if (ParseConfigValue(type, text, h) == 0) {
        std::string back;
        FormatConfigValue(type, h, &back);
      }
      DSDisposeHandle(h);
    }
  }
  return 0;
}
