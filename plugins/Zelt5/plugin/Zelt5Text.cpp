// plugins/Zelt5/plugin/Zelt5Text.cpp - conversions over the string library's code pages.
#include "plugins/Zelt5/plugin/Zelt5Text.h"

#include <cstring>

#include "qor/kelp/Exception.h"
#include "qor/kelp/osdep/CodePage.h"

namespace Zelt5 {
namespace {

// A null set matches nothing, so Trim with null leaves the text unchanged.
bool InSet(char16_t c, const char16_t *chars) {
  for (const char16_t *p = chars; p && *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

}  // namespace

// The front is stripped before the back, so an all-blank string ends up empty: the back loop then
// starts at size 0.
void Trim(std::u16string &text, const char16_t *chars) {
  size_t first = 0;
  while (first < text.size() && InSet(text[first], chars)) ++first;
  text.erase(0, first);
  size_t last = text.size();
  while (last > 0 && InSet(text[last - 1], chars)) --last;
  text.resize(last);
}

std::u16string Trimmed(const std::u16string &text, const char16_t *chars) {
  std::u16string copy(text);
  Trim(copy, chars);
  return copy;
}

// Count sizes the buffer, Convert reports where it actually stopped, and the string is cut to that
// point. Null or empty input gives empty output.
void WideToMultiByte(std::string &out, const char16_t *text, uint32_t codePage) {
  out.clear();
  if (!text || !*text) return;
  const char16_t *end = text + std::char_traits<char16_t>::length(text);
  try {
    uint32_t n = qor::kelp::osdep::WideToAnsi::Count(text, end, codePage);
    out.resize(n);
    char *outEnd = out.data() + n;
    qor::kelp::osdep::WideToAnsi::Convert(text, end, codePage, out.data(), outEnd);
    out.resize(size_t(outEnd - out.data()));
  } catch (const qor::kelp::exception::Exception &) {
    out.clear();  // an unknown code page: nothing converted
  }
}

void MultiByteToWide(std::u16string &out, const char *text, uint32_t codePage) {
  out.clear();
  if (!text || !*text) return;
  const char *end = text + std::strlen(text);
  try {
    uint32_t n = qor::kelp::osdep::AnsiToWide::Count(text, end, codePage);
    out.resize(n);
    char16_t *outEnd = out.data() + n;
    qor::kelp::osdep::AnsiToWide::Convert(text, end, codePage, out.data(), outEnd);
    out.resize(size_t(outEnd - out.data()));
  } catch (const qor::kelp::exception::Exception &) {
    out.clear();
  }
}

// 65001 is the Windows code page number for UTF-8.
void MakeUtf8(std::string &out, const std::u16string &text) { WideToMultiByte(out, text.c_str(), 65001); }

std::string ToUtf8(const qor::kelp::StringBase &text) {
  std::string out;
  WideToMultiByte(out, text.CStr(), 65001);
  return out;
}

// A null pointer gives a default StringBase. A failed conversion gives an empty one built from
// zero characters.
qor::kelp::StringBase FromUtf8(const char *text) {
  if (!text) return qor::kelp::StringBase();
  std::u16string wide;
  MultiByteToWide(wide, text, 65001);
  return qor::kelp::StringBase(wide.data(), uint32_t(wide.size()));
}

}  // namespace Zelt5
