// Query files come from the user: any bytes must either read, be refused
// with a status, or end in one of the reader's exceptions.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/tools/QueryFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelt5_test::CapturedLog log;
  org::asam::ods::QueryStructureExt query;
  try {
    (void)Zelt5utils::ReadQueryStructureExtFromText(
        log.log(), std::string_view(reinterpret_cast<const char *>(data), size), query);
  } catch (const std::exception &) {
  }
  std::u16string text;
  for (size_t i = 0; i + 1 < size && i < 128; i += 2) {
    text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  (void)Zelt5utils::ParseDecimalDouble(text.c_str());
  (void)Zelt5utils::ParseLong(text.c_str());
  return 0;
}
