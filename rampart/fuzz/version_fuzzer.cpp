// Feeds arbitrary UTF-16LE text to the version parser and comparisons.
#include <cstddef>
#include <cstdint>

#include "rampart/Searches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  rampart::Text text;
  // Bytes are paired little-endian, and an odd last byte is dropped.
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  rampart::Version v, w;
  rampart::ParseVersion(text, v);
  // Formatting and then parsing again runs the round trip; no result is checked, only the calls
  // run.
  rampart::ParseVersion(rampart::FormatVersion(v), w);
  rampart::CompareVersions(v, w);
  rampart::VersionInRange(w, v, v);
  size_t half = text.size() / 2;
  // The two halves of the text feed the numeric G and L comparisons.
  rampart::CompareRefContent(text.substr(0, half), text.substr(half), u'G');
  rampart::CompareRefContent(text.substr(0, half), text.substr(half), u'L');
  return 0;
}
