// plugins/Zelt5/plugin/core/Zelt5ParameterTree.h - the tagged notation of the
// plug-in's parameter string and of parameter requests.
//
// A sequence of elements <name attributes>content</name>; contents are raw
// (a nested element of the same name ends the outer one early), there is no
// empty-element form, no comment, no entity and no escape. Every lookup
// starts again from the beginning of the text. The elements are read by the
// host's tag reader; this adds the lookups and the attribute maps.
//
//   Zelt5::ParameterTree corba(parameters.corbaText, true);
//   std::u16string server = corba.GetValue(u"server");
//   auto port = corba.GetAttributeMap(u"server")[u"port"];
#pragma once

#include <map>
#include <memory>
#include <string>

namespace Zelt5 {

class TagReader;

// Orders attribute names without regard to case, so "Typ" finds "typ".
struct NoCaseLess {
  bool operator()(const std::u16string &a, const std::u16string &b) const;
};
using AttributeMap = std::map<std::u16string, std::u16string, NoCaseLess>;

// Lookups over the host's tag reader (Zelt5TagReader.h), with the
// attributes of a tag as a map.
class ParameterTree {
 public:
  ParameterTree(std::u16string text, bool trim);
  ~ParameterTree();
  ParameterTree(const ParameterTree &) = delete;
  ParameterTree &operator=(const ParameterTree &) = delete;

  // Moves to the next element at the current level; false when there is none
  // (a missing '>' or end tag ends the reading there).
  bool NextTag();
  std::u16string TagName() const;
  std::u16string TagContent() const;
  std::u16string TagAttributeText() const;
  AttributeMap TagAttributes() const;

  // Whether a top-level element of that name exists, names compared without
  // regard to case; contents are not trimmed for this scan.
  static bool HasTag(const std::u16string &text, const std::u16string &name);
  // The first top-level element whose name equals name exactly.
  bool FindTag(const std::u16string &name, std::u16string &content, std::u16string &attributeText) const;
  std::u16string GetValue(const std::u16string &name) const;
  bool GetAttributes(const std::u16string &name, std::u16string &content, AttributeMap &attributes) const;
  AttributeMap GetAttributeMap(const std::u16string &name) const;

 private:
  std::u16string text_;
  bool trim_;
  std::unique_ptr<TagReader> reader_;
};

AttributeMap ParseAttributes(const std::u16string &attributeText);

// "<name>content</name>", or "<name attributes>content</name>".
std::u16string FormatElement(const std::u16string &name, const std::u16string &content,
                             const std::u16string &attributeText);
// Replaces each occurrence, continuing behind the inserted text; an empty
// `from` changes nothing.
void ReplaceAll(std::u16string &text, const std::u16string &from, const std::u16string &to);
// &lt; &gt; &apos; &quot; and last &amp;, each over the whole text.
std::u16string XmlUnescape(std::u16string text);

}  // namespace Zelt5
