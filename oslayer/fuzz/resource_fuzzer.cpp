// Module files are outside bytes to the resource reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "oslayer/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes;
  oslayer::resource::find(std::string_view(reinterpret_cast<const char *>(data), size), "CONFIG", 5004, bytes);
  return 0;
}
