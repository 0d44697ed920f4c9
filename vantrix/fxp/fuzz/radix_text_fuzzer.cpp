// Binary, octal and hexadecimal texts: read on the input, written back.
#include "vantrix/fxp/fuzz/FxpFuzz.h"

// Picks binary, octal or hexadecimal by one input byte and a signedness by a flag, parses a text
// of input-chosen length with the matching reader, and checks that the end pointer stays within
// the text. It then runs the shared value queries and text writers on the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using vantrix::FXP;
  vantrix::FXP::registerAssertFunction(&fxpfuzz::IgnoreReport);
  fuzzing::FuzzInput in(data, size);
  int radix = in.byte() % 3;
  bool isSigned = in.flag();
  std::vector<char> text = in.text(in.byte());
  const char *end = nullptr;
  int len = int(text.size());
  FXP v = radix == 0   ? FXP::fromBinaryString(len, text.data(), &end, isSigned)
          : radix == 1 ? FXP::fromOctalString(len, text.data(), &end, isSigned)
                       : FXP::fromHexadecimalString(len, text.data(), &end, isSigned);
  fxpfuzz::Check(end >= text.data() && end <= text.data() + text.size());
  fxpfuzz::Exercise(v, in);
  return 0;
}
