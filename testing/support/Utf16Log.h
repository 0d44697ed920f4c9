// The text of a log file written as UTF-16LE with a byte-order mark, with
// every unit outside ASCII shown as '?'.
#pragma once

#include <string>

#include "testing/support/TestSupport.h"

namespace suite_testing {

inline std::string readUtf16Log(const std::string &path) {
  const std::string bytes = readFile(path);
  std::string out;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += bytes[i + 1] == 0 ? bytes[i] : '?';
  return out;
}

}  // namespace suite_testing
