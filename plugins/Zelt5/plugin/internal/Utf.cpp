/*
 * Converts between UTF-16 and UTF-8 standard strings, through the plug-in's MakeUtf8 and the
 * code-page layer's MultiByteToWide with its UTF-8 code page.
 */
#include "plugins/Zelt5/plugin/internal/Utf.h"

#include "oslayer/codepage.h"
#include "plugins/Zelt5/plugin/Zelt5Text.h"

namespace Zelt5 {

std::string ToUtf8Text(const std::u16string &text) {
  std::string out;
  MakeUtf8(out, text);
  return out;
}

std::u16string FromUtf8Text(const std::string &text) {
  std::u16string out;
  MultiByteToWide(out, text.c_str(), oslayer::codepage::kUtf8);
  return out;
}

}  // namespace Zelt5
