// Feeds arbitrary bytes to the reader of the OSLAYER_ETW controller text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oslayer/etw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  uint8_t level = 0;
  uint64_t keyword = 0;
  if (oslayer::etw::parseControl(text.c_str(), level, keyword) && text.find(',') == std::string::npos) {
    __builtin_trap();  // accepted text always has its comma
  }
  return 0;
}
