// plugins/Zelt5/plugin/Zelt5Text.h - text conversions for the server and trimming.
//
// Every text goes to the ODS server as UTF-8 and comes back through UTF-8
// decoding. Conversions never fail on content: invalid input becomes the
// replacement character.
//
//   std::string name = Zelt5::ToUtf8(qor::kelp::StringBase(u"Me\u00DFwert"));
//   qor::kelp::StringBase back = Zelt5::FromUtf8(name.c_str());
//   std::u16string item = Zelt5::Trimmed(u"  abc \r\n", u" \n\r\t");   // "abc"
#pragma once

#include <cstdint>
#include <string>

#include "qor/kelp/StringBase.h"

namespace Zelt5 {

// Removes every character of the set from the start, then from the end.
void Trim(std::u16string &text, const char16_t *chars);
std::u16string Trimmed(const std::u16string &text, const char16_t *chars);

// out = the text (NUL-terminated UTF-16) in the code page (65001 UTF-8, 0 the
// system ANSI code page); empty for a null text or an unknown code page.
void WideToMultiByte(std::string &out, const char16_t *text, uint32_t codePage);
void MultiByteToWide(std::u16string &out, const char *text, uint32_t codePage);
void MakeUtf8(std::string &out, const std::u16string &text);
std::string ToUtf8(const qor::kelp::StringBase &text);
// A null text gives the empty string.
qor::kelp::StringBase FromUtf8(const char *text);

}  // namespace Zelt5
