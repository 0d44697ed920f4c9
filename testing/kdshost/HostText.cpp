// testing/kdshost/HostText.cpp - texts the test host prints and parses.
#include "testing/kdshost/HostText.h"

namespace suite_testing::kdshost {

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    // 1 to 4 bytes for code points below 0x80, 0x800, 0x10000 and above.
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8(const qor::kelp::StringBase &text) {
  const char16_t *p = text.CStr();
  // A StringBase with no buffer converts to an empty text.
  return p ? Utf8(std::u16string_view(p, text.Length())) : std::string();
}

// Continuation bytes are masked but not checked, so malformed input decodes to some value instead
// of stopping.
std::u16string Utf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += char16_t(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      out += char16_t(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
      out += char16_t(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      i += 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
      uint32_t u = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      // 0x1F600 becomes 0xF600, split into 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      u -= 0x10000;
      out += char16_t(0xD800 + (u >> 10));
      out += char16_t(0xDC00 + (u & 0x3FF));
      i += 4;
    } else {
      // A stray byte or a sequence cut by the end stops decoding; what was decoded so far is kept.
      break;
    }
  }
  return out;
}

// Used in the checksum line's "type=" field.
const char *TypeName(DataCache::cValTypDa type) {
  switch (type) {
    case DataCache::eU8Da: return "byte";
    case DataCache::eI16Da: return "short";
    case DataCache::eI32Da: return "long";
    case DataCache::eI64Da: return "longlong";
    case DataCache::eF32Da: return "float";
    case DataCache::eF64Da: return "double";
    case DataCache::eTimeDa: return "time";
    case DataCache::eStringDa: return "string";
    case DataCache::eInstanceDa: return "instance";
    default: return "other";
  }
}

}  // namespace suite_testing::kdshost
