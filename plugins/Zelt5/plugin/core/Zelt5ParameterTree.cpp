/*
 * Wraps the host's tag reader over a parameter text to step through top-level elements and look
 * them up by name. It also parses attribute text into a case-insensitive map. Each lookup builds a
 * fresh reader over the stored text, so the object's own reading position never moves. The file
 * ends with free helpers to format an element, replace substrings and undo the five XML entities.
 */
#include "plugins/Zelt5/plugin/core/Zelt5ParameterTree.h"

#include "oslayer/collate.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5TagReader.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace Zelt5 {
namespace {

constexpr std::u16string_view kWhite = u" \n\r\t";
constexpr auto npos = std::u16string::npos;

// An empty StringBase gives an empty string without touching CStr.
std::u16string U16(const qor::kelp::StringBase &s) {
  return s.IsEmpty() ? std::u16string() : std::u16string(s.CStr(), s.Length());
}

}  // namespace

// Used as a strict ordering; two names count as equal when neither is less, which is how HasTag
// tests equality.
bool NoCaseLess::operator()(const std::u16string &a, const std::u16string &b) const {
  return oslayer::collate::compare(true, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size())) == oslayer::collate::Order::kLess;
}

// reader_ is built from text_ after the text has been moved in, which depends on text_ being
// declared before reader_.
ParameterTree::ParameterTree(std::u16string text, bool trim)
    : text_(std::move(text)),
      trim_(trim),
      reader_(std::make_unique<TagReader>(qor::kelp::StringBase(text_.data(), static_cast<uint32_t>(text_.size())),
                                          trim)) {}

ParameterTree::~ParameterTree() = default;

bool ParameterTree::NextTag() { return reader_->NextTag(); }

std::u16string ParameterTree::TagName() const { return U16(reader_->TagName()); }

std::u16string ParameterTree::TagContent() const { return U16(reader_->TagContent()); }

std::u16string ParameterTree::TagAttributeText() const { return U16(reader_->TagAttributeText()); }

AttributeMap ParameterTree::TagAttributes() const { return ParseAttributes(TagAttributeText()); }

bool ParameterTree::HasTag(const std::u16string &text, const std::u16string &name) {
  // Reads with trim off, and compares without regard to case, unlike FindTag.
  ParameterTree reader(text, false);
  NoCaseLess less;
  while (reader.NextTag()) {
    std::u16string tag = reader.TagName();
    if (!less(tag, name) && !less(name, tag)) return true;
  }
  return false;
}

bool ParameterTree::FindTag(const std::u16string &name, std::u16string &content, std::u16string &attributeText) const {
  // A new reader over the same text and trim setting starts from the beginning, so repeated
  // lookups do not depend on earlier NextTag calls.
  ParameterTree reader(text_, trim_);
  while (reader.NextTag()) {
    // Exact comparison: "Server" does not find "server" here, and only the first match counts.
    if (reader.TagName() == name) {
      content = reader.TagContent();
      attributeText = reader.TagAttributeText();
      return true;
    }
  }
  return false;
}

std::u16string ParameterTree::GetValue(const std::u16string &name) const {
  std::u16string content, attributes;
  // An absent tag and an empty one both give an empty string.
  return FindTag(name, content, attributes) ? content : std::u16string();
}

bool ParameterTree::GetAttributes(const std::u16string &name, std::u16string &content, AttributeMap &attributes) const {
  std::u16string text;
  if (!FindTag(name, content, text)) return false;
  attributes = ParseAttributes(text);
  return true;
}

AttributeMap ParameterTree::GetAttributeMap(const std::u16string &name) const {
  std::u16string content;
  AttributeMap map;
  // When the tag is missing the map stays empty.
  GetAttributes(name, content, map);
  return map;
}

AttributeMap ParseAttributes(const std::u16string &attributeText) {
  AttributeMap map;
  if (attributeText.empty()) return map;
  Tokenizer tokens(attributeText);
  while (const std::u16string *nameToken = tokens.NextToken(u" \t", u"=\r\n")) {
    std::u16string name = *nameToken;
    const std::u16string *valueToken = tokens.NextToken(u" =\t\n\r", u" \t\n\r");
    // A name with no value is stored with an empty value, and parsing stops there.
    if (!valueToken) {
      map[Trimmed(name, kWhite.data())] = u"";
      break;
    }
    std::u16string value = *valueToken;
    // A value that starts with a quote but does not end with it, or is only that quote, is joined
    // with the next piece up to the closing quote, with one space between. This rejoins quoted
    // values that contain blanks.
    for (char16_t quote : {u'"', u'\''}) {
      if (!value.empty() && value.front() == quote && (value.size() == 1 || value.back() != quote)) {
        const char16_t closing[] = {quote, 0};
        if (const std::u16string *rest = tokens.NextToken(u"", closing)) value += u" " + *rest;
      }
    }
    Trim(value, kWhite.data());
    // Blanks are trimmed first and then quotes, so both quote characters are stripped from both
    // ends.
    Trim(value, u"\"'");
    // Names are trimmed and compared without regard to case, so a later "Port" overwrites an
    // earlier "port".
    map[Trimmed(name, kWhite.data())] = value;
  }
  return map;
}

std::u16string FormatElement(const std::u16string &name, const std::u16string &content,
                             const std::u16string &attributeText) {
  // Name, content and attributes are inserted as they are, with no escaping.
  std::u16string open = attributeText.empty() ? u"<" + name + u">" : u"<" + name + u" " + attributeText + u">";
  return open + content + u"</" + name + u">";
}

void ReplaceAll(std::u16string &text, const std::u16string &from, const std::u16string &to) {
  // An empty `from` would match at every position and never advance, so it returns at once.
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text means replacing "a" with "aa" ends instead of looping on its
    // own output.
    pos += to.size();
  }
}

std::u16string XmlUnescape(std::u16string text) {
  ReplaceAll(text, u"&lt;", u"<");
  ReplaceAll(text, u"&gt;", u">");
  ReplaceAll(text, u"&apos;", u"'");
  ReplaceAll(text, u"&quot;", u"\"");
  // &amp; is undone last, so "&amp;lt;" becomes "&lt;" and not "<".
  ReplaceAll(text, u"&amp;", u"&");
  return text;
}

}  // namespace Zelt5
