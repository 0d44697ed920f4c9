// The runner's option texts come from a command line: instance keys,
// attribute ranges, block sizes and target paths must read without fault,
// and the masked form of a line must keep its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/tools/BinFile.h"
#include "plugins/Zelt5/tools/InstanceKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  Zelt5utils::InstanceKeyParts parts;
  (void)Zelt5utils::ParseInstanceKey(text, parts);
  uint32_t start = 0, end = 0;
  Zelt5utils::ParseAttributeRange(text, start, end);
  (void)Zelt5utils::BlockSizeOption(text.c_str());
  (void)Zelt5utils::BuildTargetPath(text, static_cast<int32_t>(start), (end & 1) != 0);
  if (Zelt5::MaskCommandLineSecrets(text).size() != text.size()) std::abort();
  return 0;
}
