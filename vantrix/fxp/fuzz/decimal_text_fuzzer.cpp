// Decimal texts: fromDecimalString on the input (on the machine-word path
// and on the general one, which must agree), then the value's queries and
// text forms.
#include "vantrix/fxp/fuzz/FxpFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using vantrix::FXP;
  vantrix::FXP::registerAssertFunction(&fxpfuzz::IgnoreReport);
  fuzzing::FuzzInput in(data, size);
  int maxFractionBits = int(in.u16() % 400) - 1;
  int textLength = int(in.byte());
  std::vector<char> text = in.text(size_t(textLength));
  const char *end = nullptr;
  FXP v = FXP::fromDecimalString(int(text.size()), text.data(), &end, maxFractionBits);
  fxpfuzz::Check(end >= text.data() && end <= text.data() + text.size());
  fxpfuzz::ForceGeneral(true);
  const char *generalEnd = nullptr;
  FXP general = FXP::fromDecimalString(int(text.size()), text.data(), &generalEnd, maxFractionBits);
  fxpfuzz::ForceGeneral(false);
  fxpfuzz::Check(fxpfuzz::SameValue(v, general) && end == generalEnd);
  fxpfuzz::Exercise(v, in);
  return 0;
}
