// DbgFmtNum on any format text and number: at most 31 characters, and
// either the formatted number or the bad-format text.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "testing/fuzz/FuzzInput.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  uint64_t raw = in.u64();
  double value;
  std::memcpy(&value, &raw, sizeof value);
  std::vector<char> format = fuzzing::FuzzInput::terminated(in.rest());
  DbgFmtNum number(format.data(), value);
  Check(std::strlen(number.Text()) <= 31);
  return 0;
}
