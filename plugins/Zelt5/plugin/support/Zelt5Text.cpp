// plugins/Zelt5/plugin/support/Zelt5Text.cpp - conversions over the string library's code pages.
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

#include <cstring>
#include <iterator>

#include "qor/kelp/Exception.h"
#include "qor/kelp/osdep/CodePage.h"

namespace Zelt5 {
namespace {

// A null set pointer or an empty set matches no character, so Trim with either leaves the text
// unchanged.
bool InSet(char16_t c, const char16_t *chars) {
  for (const char16_t *p = chars; p && *p; ++p) {
    if (*p == c) return true;
  }
  return false;
}

}  // namespace

// The leading run is erased first, so the backward scan sees only what is left; a text made only
// of set characters ends empty. For "  abc \r\n" with the set " \n\r\t", two units go from the
// front and three from the back, leaving "abc".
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

void WideToMultiByte(std::string &out, const char16_t *text, uint32_t codePage) {
  out.clear();
  if (!text || !*text) return;
  const char16_t *end = text + std::char_traits<char16_t>::length(text);
  try {
    // Count sizes the buffer first; Convert then moves outEnd to where it stopped writing, and the
    // string is cut back to that end.
    uint32_t n = qor::kelp::osdep::WideToAnsi::Count(text, end, codePage);
    out.resize(n);
    char *outEnd = out.data() + n;
    qor::kelp::osdep::WideToAnsi::Convert(text, end, codePage, out.data(), outEnd);
    out.resize(size_t(outEnd - out.data()));
  } catch (const qor::kelp::exception::Exception &) {
    out.clear();  // an unknown code page: nothing converted
  }
}

// Works like WideToMultiByte: null or empty input gives an empty result without calling the
// library, and a library exception leaves out empty.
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

void MakeUtf8(std::string &out, const std::u16string &text) { WideToMultiByte(out, text.c_str(), 65001); }

std::string ToUtf8(const qor::kelp::StringBase &text) {
  std::string out;
  WideToMultiByte(out, text.CStr(), 65001);
  return out;
}

std::string ToUtf8Text(const std::u16string &text) {
  std::string out;
  MakeUtf8(out, text);
  return out;
}

std::u16string FromUtf8Text(const std::string &text) {
  std::u16string out;
  MultiByteToWide(out, text.c_str(), 65001);
  return out;
}

namespace {

// Server names are nearly always short ASCII: widened on the stack, so the
// receiver's copy is the only allocation.
template <class Take>
auto WidenUtf8(const char *text, Take take) {
  char16_t ascii[128];
  size_t n = 0;
  while (n < std::size(ascii) && text[n] && static_cast<unsigned char>(text[n]) < 0x80) {
    ascii[n] = char16_t(text[n]);
    ++n;
  }
  // The stack copy is used only when the NUL was reached inside the buffer. A non-ASCII byte, or
  // an ASCII text of 128 bytes or more, decodes the whole text again from its start, and the
  // copied prefix is dropped.
  if (n < std::size(ascii) && !text[n]) return take(ascii, n);
  std::u16string wide;
  MultiByteToWide(wide, text, 65001);
  return take(wide.data(), wide.size());
}

}  // namespace

qor::kelp::StringBase FromUtf8(const char *text) {
  if (!text) return qor::kelp::StringBase();
  return WidenUtf8(text, [](const char16_t *units, size_t n) { return qor::kelp::StringBase(units, uint32_t(n)); });
}

void AppendFromUtf8(std::vector<char16_t> &out, const char *text) {
  if (!text) return;
  WidenUtf8(text, [&out](const char16_t *units, size_t n) { out.insert(out.end(), units, units + n); });
}

std::string ToServerString(const qor::kelp::StringBase &text, bool unicode) {
  if (unicode) return ToUtf8(text);
  std::string ansi;
  WideToMultiByte(ansi, text.CStr(), 0);
  std::u16string back;
  MultiByteToWide(back, ansi.c_str(), 0);
  std::string out;
  MakeUtf8(out, back);
  return out;
}

// position_ is where the next search starts and start_ is the start of the last token found; both
// sets are copied, so a null pointer acts as an empty set.
const std::u16string *Tokenizer::NextToken(const char16_t *skip, const char16_t *delimiters) {
  const std::u16string skipSet(skip ? skip : u"");
  const std::u16string delimiterSet(delimiters ? delimiters : u"");
  const size_t length = text_.size();
  size_t start = position_ < length ? text_.find_first_not_of(skipSet, size_t(position_)) : std::u16string::npos;
  // Either only skip characters are left or position_ is at or past the text's end; position_ is
  // not moved, so every later call also returns null.
  if (start == std::u16string::npos) {
    start_ = std::u16string::npos;  // "none": token and position stay
    return nullptr;
  }
  start_ = start;
  size_t end = text_.find_first_of(delimiterSet, start);
  const bool delimiterFound = end != std::u16string::npos;
  if (!delimiterFound) end = length;
  position_ = end;
  if (start != end) {
    token_.assign(text_, start, end - start);
    // Only a delimiter found inside the text is stepped over; without one, position_ stays at the
    // length and the next call returns null.
    if (delimiterFound && end != length) position_ = end + 1;
    return &token_;
  }
  // start sits on a delimiter that is not a skip character. For "a;;b" with skip "" and delimiters
  // ";", the calls give "a", then an empty token at the second ';', then "b".
  if (skipSet != delimiterSet && end < length) {
    token_.clear();
    position_ = end + 1;
    return &token_;
  }
  return nullptr;
}

}  // namespace Zelt5
