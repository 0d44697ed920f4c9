// Hex byte strings for golden stream fixtures, and the bytes a stream wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundo/streams/BinDataStream.h"

namespace suite_testing {

using Bytes = std::vector<uint8_t>;

// "01 02ff" → {0x01, 0x02, 0xff}; blanks are skipped.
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

// The bytes written into a handle buffer; the handle is disposed.
inline Bytes TakeBytes(HandleOutputBuf &buf) {
  UHandle h = buf.GetHandle(1);
  Bytes out(*h, *h + DSGetHandleSize(h));
  DSDisposeHandle(h);
  return out;
}

}  // namespace suite_testing
