// SplitCommandLine on any text: the vector has the counted entries, each
// points into the block's own copy, and the caller's text is not changed.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fundo/services/MGAppInterface.h"
#include "testing/fuzz/FuzzInput.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  std::vector<char> line = fuzzing::FuzzInput::terminated(in.rest());
  const std::string before(line.data());
  int32_t argc = -1;
  char **argv = nullptr;
  SplitCommandLine(line.data(), "prog", &argc, &argv);
  Check(argc >= 1 && argv != nullptr);
  Check(std::strcmp(argv[0], "prog") == 0);
  size_t total = 0;
  for (int32_t i = 1; i < argc; ++i) {
    Check(argv[i] != nullptr);
    total += std::strlen(argv[i]);
  }
  // Arguments are pieces of the text less quotes and separators.
  Check(total <= before.size());
  Check(before == line.data());
  FreeCommandLine(argc, argv);
  return 0;
}
