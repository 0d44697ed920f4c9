// Feeds arbitrary bytes to the readers of what a setup hands back: the first
// line of a downloaded script (its "#!" interpreter) and an exit-code file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rampart/internal/ScriptText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::string_view firstLine = std::string_view(bytes).substr(0, bytes.find('\n'));
  for (const std::string &part : rampart::ParseInterpreterLine(firstLine)) {
    if (part.empty()) __builtin_trap();  // an interpreter or argument is never empty
  }
  uint32_t code = 0;
  (void)rampart::ParseReportedExitCode(bytes, code);
  return 0;
}
