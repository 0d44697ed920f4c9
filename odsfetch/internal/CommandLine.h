// odsfetch/internal/CommandLine.h - odsfetch's own command line: the program
// arguments joined into the one line the option reader takes, and the
// number of "/loglevel".
//
//   std::u16string line;
//   size_t refused = 0;
//   if (!odsfetch::JoinArguments(arguments, line, refused)) ...  // refused: 1-based
//   log.SetInfoMask(static_cast<unsigned>(odsfetch::ReadMask(level)));
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace odsfetch {

// The arguments (UTF-8, the program's name not among them) separated by one
// blank; an empty one or one holding a blank or tab goes in double quotes.
// The option reader has no escape for a double quote: an argument holding
// one cannot be passed on, so the joining stops there (false, and
// `refused` is its 1-based position).
bool JoinArguments(const std::vector<std::string> &arguments, std::u16string &line, size_t &refused);

// strtol with base 0 of the text in UTF-8: decimal, "0x" hexadecimal,
// leading-0 octal; what is not a number reads as 0.
unsigned long ReadMask(const char16_t *text);

}  // namespace odsfetch
