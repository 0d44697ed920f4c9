// INI bytes from anywhere: parsed with the flags of the first byte, joined,
// written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fundo/config/IniFile.h"

namespace {
// The input bytes together with a read cursor, so successive Read calls continue where the last
// one stopped.
struct Bytes {
  const uint8_t *data;
  size_t size;
  size_t at;
};
// Copies up to capacity bytes from the cursor and advances it. Once everything is consumed it
// returns 0.
int Read(void *context, char *buffer, int capacity) {
  auto *b = static_cast<Bytes *>(context);
  size_t n = b->size - b->at;
  if (n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(b->data[b->at + i]);
  b->at += n;
  return static_cast<int>(n);
}
int Write(void *context, const char *text) {
  // Each written line is appended with a CRLF ending.
  static_cast<std::string *>(context)->append(text).append("\r\n");
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The top bit of byte 0 picks the create argument, and its low five bits become the read flags.
  IniDoc *doc = IniDocCreate(data[0] & 0x80 ? 1 : 0);
  if (!doc) return 0;
  IniDocSetReadFlags(doc, data[0] & 0x1F);
  // Byte 1 below 8 gives -1, otherwise its own value. A nonzero value in its low two bits selects
  // ';', else 0.
  IniDocSetWriteOptions(doc, data[1] < 8 ? -1 : data[1], (data[1] & 0x3) ? ';' : 0, 0x1F);
  Bytes bytes{data + 2, size - 2, 0};
  // The document is written back only after a non-negative parse.
  if (IniDocParse(doc, Read, &bytes) >= 0) {
    std::string out;
    IniDocWrite(doc, Write, &out);
  }
  IniDocDestroy(doc);
  return 0;
}
