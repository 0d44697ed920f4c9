// odsfetch's command line comes from outside: its arguments (here separated
// by NUL bytes) are joined into one line for the option reader, and the
// value of "/loglevel" becomes the log's mask. Neither may misread, and an
// argument joined without a double quote must reach the option reader as
// the value it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "odsfetch/internal/CommandLine.h"
#include "qor/args/MainArg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  std::u16string line;
  size_t refused = 0;
  if (!odsfetch::JoinArguments(arguments, line, refused)) {
    if (refused == 0 || refused > arguments.size() || arguments[refused - 1].find('"') == std::string::npos) {
      __builtin_trap();  // the refusal must name an argument that holds a double quote
    }
    return 0;
  }
  qor::util::str::MainArg args(u"odsfetch.exe", u"-ORBnativeCharCodeSet UTF-8", line.c_str());
  if (const char16_t *level = args.GetValue(u"/loglevel")) (void)odsfetch::ReadMask(level);
  for (const std::string &argument : arguments) {
    // Each argument alone, as a "/loglevel" value may be any of them.
    std::u16string wide;
    size_t unused = 0;
    if (odsfetch::JoinArguments({argument}, wide, unused)) (void)odsfetch::ReadMask(wide.c_str());
  }
  return 0;
}
