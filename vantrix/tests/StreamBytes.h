// Hex byte strings for golden stream fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundo/BinDataStream.h"

namespace vantrix_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string &hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline Bytes TakeBytes(HandleOutputBuf &buf) {
  UHandle h = buf.GetHandle(1);
  Bytes out(*h, *h + DSGetHandleSize(h));
  DSDisposeHandle(h);
  return out;
}

}  // namespace vantrix_test
