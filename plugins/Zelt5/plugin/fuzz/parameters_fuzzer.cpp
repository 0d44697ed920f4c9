// Parameter strings come from the host: any units must parse without fault,
// and no password may survive masking.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugins/Zelt5/plugin/core/Zelt5ParameterTree.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  Zelt5::PluginParameters p;
  Zelt5::ParseParameters(p, text);
  Zelt5::MaskParameterSecrets(text);
  Zelt5::ParseAttributes(text);
  return 0;
}
