/*
 * Turns the program's UTF-8 arguments into the one UTF-16 line the option reader parses, and reads
 * the numeric "/loglevel" value. Both go through Zelt5's text helpers; main and the fuzzer call
 * JoinArguments before building the option reader.
 */
#include "odsfetch/internal/CommandLine.h"

#include <cstdlib>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace odsfetch {

bool JoinArguments(const std::vector<std::string> &arguments, std::u16string &line, size_t &refused) {
  line.clear();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &arg = arguments[i];
    if (arg.find('"') != std::string::npos) {
      // On refusal, line keeps the arguments joined before this one, and the caller gets no line
      // to use.
      refused = i + 1;
      return false;
    }
    if (!line.empty()) line += u' ';
    std::u16string wide;
    Zelt5::MultiByteToWide(wide, arg.c_str(), 65001);
    // An empty argument becomes "" so the option reader still sees a value at that position
    // instead of nothing.
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    line += quote ? u"\"" + wide + u"\"" : wide;
  }
  return true;
}

unsigned long ReadMask(const char16_t *text) {
  std::string narrow;
  Zelt5::MakeUtf8(narrow, text);
  return static_cast<unsigned long>(std::strtol(narrow.c_str(), nullptr, 0));
}

}  // namespace odsfetch
