// plugins/Zelt5/plugin/support/Zelt5Text.h - text conversions for the server and trimming.
//
// Every text goes to the ODS server as UTF-8 and comes back through UTF-8
// decoding. Conversions never fail on content: invalid input becomes the
// replacement character.
//
//   std::string name = Zelt5::ToUtf8(qor::kelp::StringBase(u"Me\u00DFwert"));
//   qor::kelp::StringBase back = Zelt5::FromUtf8(name.c_str());
//   std::u16string item = Zelt5::Trimmed(u"  abc \r\n", u" \n\r\t");   // "abc"
//
//   Zelt5::Tokenizer items(u"a;;b;");
//   while (const std::u16string *item = items.NextToken(u";", u";")) ...   // "a", "b"
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
// UTF-8 <-> UTF-16 of standard strings (paths, server texts).
std::string ToUtf8Text(const std::u16string &text);
std::u16string FromUtf8Text(const std::string &text);
// A null text gives the empty string.
qor::kelp::StringBase FromUtf8(const char *text);
// The units FromUtf8 would give, appended; nothing for null.
void AppendFromUtf8(std::vector<char16_t> &out, const char *text);
// The narrow text sent to the server, always UTF-8. Without Unicode support
// on the server the text first passes through the system ANSI code page, so
// that what that code page cannot hold is replaced before the encoding.
std::string ToServerString(const qor::kelp::StringBase &text, bool unicode);

// Splits a text into tokens. Skip characters are passed over before a
// token; a delimiter ends it. With equal sets a run of delimiters is one
// separator; with different sets a delimiter right at the token start gives
// an empty token; with empty sets the rest of the text is one token.
class Tokenizer {
 public:
  explicit Tokenizer(std::u16string text) : text_(std::move(text)) {}
  // The next token, or null when none is left. The pointer stays valid
  // until the next call.
  const std::u16string *NextToken(const char16_t *skip, const char16_t *delimiters);

 private:
  std::u16string token_;
  std::u16string text_;
  uint64_t start_ = 0;
  uint64_t position_ = 0;
};

}  // namespace Zelt5
