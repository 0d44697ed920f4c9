// Command lines are outside text: any units must tokenize without fault,
// and the narrow and wide vectors must stay in step.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qor/args/MainArg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string line(size / 2, u'\0');
  if (!line.empty()) std::memcpy(line.data(), data, line.size() * 2);
  for (auto &c : line)
    if (c == 0) c = u' ';
  qor::util::str::MainArg args(u"fuzz.exe", u"-x", line.c_str());
  if (args.NarrowCount() != args.WideCount()) __builtin_trap();
  for (int64_t i = 0; i < args.WideCount(); ++i) {
    const char16_t *value = args.GetValue(args.WideVector()[i]);
    if (value && std::u16string(value).size() > line.size() + 16) __builtin_trap();
  }
  return 0;
}
