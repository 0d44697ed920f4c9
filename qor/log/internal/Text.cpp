// qor/log/internal/Text.cpp - the log's text conversions over the system code-page layer.
#include "qor/log/internal/Text.h"

#include <climits>
#include <cstring>

#include "oslayer/codepage.h"

namespace qor_log_internal {

namespace cp = oslayer::codepage;

void AppendUtf8(std::u16string &out, const char *utf8) {
  size_t bytes = std::strlen(utf8);
  while (bytes > 0) {
    // The layer counts in 32 bits; a larger text goes in pieces cut at a lead byte.
    size_t piece = bytes;
    if (piece > size_t(INT32_MAX / 2)) {
      piece = size_t(INT32_MAX / 2);
      while (piece > 0 && (static_cast<unsigned char>(utf8[piece]) & 0xC0) == 0x80) --piece;
    }
    int32_t units = cp::toWide(cp::kUtf8, utf8, int32_t(piece), nullptr, 0);
    if (units <= 0) return;
    size_t at = out.size();
    out.resize(at + size_t(units));
    int32_t written = cp::toWide(cp::kUtf8, utf8, int32_t(piece), out.data() + at, units);
    out.resize(at + size_t(written > 0 ? written : 0));
    utf8 += piece;
    bytes -= piece;
  }
}

void AppendWideAsUtf8(std::string &out, const char16_t *text, size_t units) {
  while (units > 0) {
    size_t piece = units;
    if (piece > size_t(INT32_MAX / 4)) {
      piece = size_t(INT32_MAX / 4);
      if (text[piece - 1] >= 0xD800 && text[piece - 1] < 0xDC00) --piece;  // keep a pair together
    }
    int32_t bytes = cp::fromWide(cp::kUtf8, text, int32_t(piece), nullptr, 0);
    if (bytes <= 0) return;
    size_t at = out.size();
    out.resize(at + size_t(bytes));
    int32_t written = cp::fromWide(cp::kUtf8, text, int32_t(piece), out.data() + at, bytes);
    out.resize(at + size_t(written > 0 ? written : 0));
    text += piece;
    units -= piece;
  }
}

}  // namespace qor_log_internal
