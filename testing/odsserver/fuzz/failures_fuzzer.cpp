// The --fail arguments are outside text to the test server's failure rules:
// one rule per line, then every rule asked for twice.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "testing/odsserver/Record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  odsserver::Failures failures;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::string line, error;
  while (std::getline(in, line)) {
    if (!failures.Add(line, error)) continue;
    const std::string op = line.substr(0, line.find('='));
    odsserver::Failure f;
    for (int i = 0; i < 2; ++i) failures.Take(op, op, f);
  }
  return 0;
}
