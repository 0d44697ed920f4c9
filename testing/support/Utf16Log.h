// The text of a log file written as UTF-16LE with a byte-order mark, with
// every unit outside ASCII shown as '?'.
#pragma once

#include <string>

#include "testing/support/TestSupport.h"

namespace suite_testing {

// The same of bytes already read (a byte-order mark shows as "?").
inline std::string utf16Text(const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) out += bytes[i + 1] == 0 ? bytes[i] : '?';
  return out;
}

inline std::string readUtf16Log(const std::string &path) {
  const std::string bytes = readFile(path);
  return utf16Text(bytes.size() >= 2 ? bytes.substr(2) : std::string());
}

}  // namespace suite_testing
