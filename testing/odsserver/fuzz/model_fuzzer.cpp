// Fixture files are outside text to the test server's parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/odsserver/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  odsserver::Model model;
  std::string error;
  odsserver::ParseModel(std::string(reinterpret_cast<const char *>(data), size), model, error);
  return 0;
}
