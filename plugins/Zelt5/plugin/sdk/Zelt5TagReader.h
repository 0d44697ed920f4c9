// plugins/Zelt5/plugin/sdk/Zelt5TagReader.h - the tag syntax of parameter strings and requests.
//
// A tag starts with '<'; its name runs to the first blank, '>', tab, CR or
// LF; its content runs from behind the start tag's '>' to the closing
// "</" + name + ">". Reading moves behind each closing tag, so a reader
// sees the top-level tags in order. With trimming on, blanks and tabs are
// removed from both ends of a content.
//
//   Zelt5::TagReader reader(qor::kelp::StringBase(u"<a>1</a><b> 2 </b>"), true);
//   while (reader.NextTag()) use(reader.TagName(), reader.TagContent());   // a 1, b 2
#pragma once

#include <cstdint>

#include "qor/kelp/StringBase.h"

namespace Zelt5 {

class TagReader {
 public:
  TagReader(const qor::kelp::StringBase &text, bool trim) : text_(text), trim_(trim) {}

  // Reads the next tag; false (and the reading ends) when a '>' or the
  // closing tag is missing.
  bool NextTag();
  const qor::kelp::StringBase &TagName() const { return name_; }
  const qor::kelp::StringBase &TagContent() const { return content_; }
  // The raw text of the current start tag after its name: from behind the
  // first blank, tab or '>' after the '<' up to the tag's '>' (so a line
  // break alone after the name loses the attributes); empty without any.
  const qor::kelp::StringBase &TagAttributeText() const { return attributes_; }

  // The content of the first top-level tag named exactly `name` (case
  // included); false when there is none.
  static bool FindTag(const qor::kelp::StringBase &text, const qor::kelp::StringBase &name, bool trim,
                      qor::kelp::StringBase &content);

 private:
  qor::kelp::StringBase text_;
  uint32_t position_ = 0;
  bool ended_ = false;
  qor::kelp::StringBase name_;
  qor::kelp::StringBase content_;
  qor::kelp::StringBase attributes_;
  bool trim_;
};

}  // namespace Zelt5
