// Feeds arbitrary bytes to the version sidecar parser and queries the result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "oslayer/version.h"

// Each parsed value is queried through its own table's path, so the lookup reaches its matching
// paths and not only misses; then the raw text itself is tried as a query path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  oslayer::version::Resource r = oslayer::version::parse(text);
  std::string value;
  for (const auto &t : r.tables) {
    for (const auto &[name, v] : t.values) {
      // Two "%04x" fields fill eight characters plus the terminator. snprintf bounds the write to
      // the buffer whatever the values are.
      char pair[16];
      snprintf(pair, sizeof pair, "%04x%04x", t.pair.language, t.pair.codePage);
      oslayer::version::queryString(r, "\\StringFileInfo\\" + std::string(pair) + "\\" + name, value);
    }
  }
  oslayer::version::queryString(r, text, value);
  return 0;
}
