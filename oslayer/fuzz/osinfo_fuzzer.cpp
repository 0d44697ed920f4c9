// The version record's text parsers on arbitrary bytes: os-release text,
// kernel release texts and override assignments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oslayer/osinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  (void)oslayer::osinfo::prettyNameOf(text);
  uint32_t major = 0, minor = 0, build = 0;
  oslayer::osinfo::versionOfRelease(text, &major, &minor, &build);
  if (oslayer::osinfo::override(text)) (void)oslayer::osinfo::current();
  oslayer::osinfo::resetOverrides();
  return 0;
}
