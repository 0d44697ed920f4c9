// Range texts ("<s,16,8>", "[-1,1]:0.25") and the type for a range: the
// text form on the input's text, and the exact form on three values built
// from the input's raw fields (any word length, integer word length and
// bits, as stored values and callers may hand over).
#include "vantrix/fxp/fuzz/FxpFuzz.h"

namespace {

vantrix::FXP RawValue(fuzzing::FuzzInput &in) {
  uint64_t bits = in.u64();
  int wl = int(int8_t(in.byte()));
  int iwl = int(int32_t(in.u32()));
  bool isSigned = in.flag();
  return vantrix::FXP(bits, wl, iwl, isSigned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using vantrix::FXP;
  vantrix::FXP::registerAssertFunction(&fxpfuzz::IgnoreReport);
  fuzzing::FuzzInput in(data, size);
  FXP mn = RawValue(in), mx = RawValue(in), dl = RawValue(in);
  bool s = false;
  int wl = 0, iwl = 0;
  FXP amin, amax, adelta;
  FXP::signAndLengthsForRangeAndDelta(mn, mx, dl, &s, &wl, &iwl, &amin, &amax, &adelta);
  FXP inRange(mn, mn, mx, dl, FXP::OverflowMode(in.byte() % 3), FXP::QuantizationMode(in.byte() % 7));
  fxpfuzz::Exercise(inRange, in);
  std::vector<char> spec = fuzzing::FuzzInput::terminated(in.text(in.byte()));
  FXP::signAndLengthsForRangeSpec(spec.data(), &s, &wl, &iwl);
  FXP converted(mn, spec.data(), FXP::OverflowMode(in.byte() % 3), FXP::QuantizationMode(in.byte() % 7));
  fxpfuzz::Exercise(converted, in);
  return 0;
}
