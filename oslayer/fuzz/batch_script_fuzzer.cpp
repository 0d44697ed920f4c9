// Feeds arbitrary bytes to the batch file parser (the commands are parsed,
// never run: running would touch the file system).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "oslayer/tools/batchscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  oslayer::batch::parse(std::string_view(reinterpret_cast<const char *>(data), size));
  return 0;
}
