// Shell link bytes from anywhere: parsed without reading past them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "oslayer/shelllink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string target;
  (void)oslayer::shelllink::parse(std::string_view(reinterpret_cast<const char *>(data), size), target);
  return 0;
}
