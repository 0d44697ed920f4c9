// Date strings come from the server: any bytes must parse without reading
// past the text, and every parsed value must format at every length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const Zelt5::Timestamp t(text.c_str());
  char buffer[32];
  t.ToOdsString(23, buffer);
  t.ToOdsString(25, buffer);
  (void)t.ToOleDate();
  (void)t.ToFileTimeTicks();
  uint16_t f[9];
  t.GetFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
  return 0;
}
