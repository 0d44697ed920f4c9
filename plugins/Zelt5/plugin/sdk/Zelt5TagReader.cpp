// plugins/Zelt5/plugin/sdk/Zelt5TagReader.cpp - reading tags in order.
#include "plugins/Zelt5/plugin/sdk/Zelt5TagReader.h"

namespace Zelt5 {
namespace {

// Ends a tag name at a blank, '>', tab, CR or LF; the attribute text, by contrast, starts only at
// a blank or tab.
bool EndsName(char16_t c) { return c == u' ' || c == u'>' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

bool TagReader::NextTag() {
  // Once one search fails, every later call returns false without searching again.
  if (ended_) return false;
  uint32_t open = text_.Find(u'<', position_);
  uint32_t close = open == qor::kelp::npos ? qor::kelp::npos : text_.Find(u'>', open);
  if (close == qor::kelp::npos) {
    ended_ = true;
    return false;
  }
  uint32_t nameEnd = open + 1;
  while (nameEnd < text_.Length() && !EndsName(*text_[nameEnd])) ++nameEnd;
  qor::kelp::StringBase name = text_.SubStr(open + 1, nameEnd - open - 1);
  qor::kelp::StringBase closing(u"</");
  closing += name;
  closing += u">";
  // The first closing tag of that name after the start tag is taken: "<a><a>x</a></a>" gives
  // content "<a>x", and the next call ends reading on the stray "</a>" (name "/a", no "<//a>"
  // follows).
  uint32_t end = text_.Find(closing, close + 1);
  if (end == qor::kelp::npos) {
    ended_ = true;
    return false;
  }
  uint32_t first = close + 1;
  uint32_t last = end;
  // Only blanks and tabs are trimmed; CR and LF stay in the content.
  if (trim_) {
    while (first < last && (*text_[first] == u' ' || *text_[first] == u'\t')) ++first;
    while (last > first && (*text_[last - 1] == u' ' || *text_[last - 1] == u'\t')) --last;
  }
  uint32_t attributesAt = open + 1;
  while (attributesAt < close && *text_[attributesAt] != u' ' && *text_[attributesAt] != u'\t') ++attributesAt;
  attributes_ = attributesAt < close ? text_.SubStr(attributesAt + 1, close - attributesAt - 1) : qor::kelp::StringBase();
  name_.Swap(name);
  content_ = text_.SubStr(first, last - first);
  // Resuming behind the closing tag means tags inside a content are never visited on their own.
  position_ = end + closing.Length();
  return true;
}

bool TagReader::FindTag(const qor::kelp::StringBase &text, const qor::kelp::StringBase &name, bool trim,
                        qor::kelp::StringBase &content) {
  TagReader reader(text, trim);
  // Stops at the first match, so a later tag of that name is never seen; a malformed tag before it
  // ends the search with false.
  while (reader.NextTag()) {
    if (reader.TagName().Compare(name) == 0) {
      content = reader.TagContent();
      return true;
    }
  }
  return false;
}

}  // namespace Zelt5
