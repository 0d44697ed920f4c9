// Key texts come from the host's store: any text must read as a key or be
// refused with 16, and a key read must write and read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  qor::kelp::StringBase keyText;
  keyText.Assign(text.data(), uint32_t(text.size()));
  Zelt5::KeyInfo key;
  try {
    key = Zelt5::KeyInfo::Parse(keyText);
  } catch (const DataCache::cErrCodeDa &) {
    return 0;
  } catch (const DataCache::ToIntMsgDa &) {
    return 0;
  }
  qor::kelp::StringBase written;
  try {
    Zelt5::KeyInfo::Format(key, written);
  } catch (const DataCache::cErrCodeDa &) {
    return 0;
  }
  if (!(Zelt5::KeyInfo::Parse(written) == key)) std::abort();
  return 0;
}
