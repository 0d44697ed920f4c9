// Members files are outside text to the test server's parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/odsserver/Members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  odsserver::Members members;
  std::string error;
  odsserver::ParseMembers(std::string(reinterpret_cast<const char *>(data), size), members, error);
  return 0;
}
