// Feeds arbitrary bytes to the INI key reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oslayer/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  oslayer::file::profileStringFromText(text, "Settings", "Engine", "default");
  // the first line's name as section and key, to reach the match paths
  size_t nl = text.find('\n');
  std::string first(text.substr(0, nl == std::string_view::npos ? text.size() : nl));
  oslayer::file::profileStringFromText(text, first, first, "");
  std::string native;
  oslayer::file::nativePath(text, native);
  return 0;
}
