// oslayer/inifile.h - the line grammar every INI reader of the suite shares.
//
// One line (without its terminator) is classed as blank, a comment, a
// section header, a "key=value" entry or anything else, with the names and
// the value trimmed of ASCII white space. What a reader does with the
// classes (names compared with or without case, duplicates, entries before
// any section, quotes, the encoding and the line ends of its files) stays
// with the reader. Works on any character type, for byte and UTF-16 texts.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace oslayer::ini {

enum class LineKind {
  Blank,
  Comment,   // ';' first
  Section,   // a header: `name`
  Unclosed,  // '[' first but no ']' after it (FirstBracket headers only)
  Entry,     // `key` and `value`
  Other,     // none of these: no separator
};

enum class SectionHeader {
  // '[' first; the name up to the first ']', trimmed; what follows the ']'
  // does not count.
  FirstBracket,
  // '[' first and ']' last; the name is everything between them as written.
  // Any other line beginning with '[' can still be an entry.
  WholeLine,
};

struct Grammar {
  bool comments = true;          // a line whose first character is ';'
  bool colonSeparates = false;   // ':' (or ":=") before any '=' separates too
  SectionHeader sections = SectionHeader::FirstBracket;
  // Every code up to ' ' counts as blank around the line (not around keys
  // and values), so a line of control characters is blank.
  bool controlsAreBlank = false;
};

template <class Char>
struct Line {
  LineKind kind = LineKind::Other;
  std::basic_string_view<Char> name;  // Section
  std::basic_string_view<Char> key;   // Entry
  std::basic_string_view<Char> value;  // Entry
};

template <class Char>
constexpr bool isSpace(Char c) {
  return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\v') || c == Char('\f') ||
         c == Char('\r');
}

template <class Char>
constexpr std::basic_string_view<Char> trim(std::basic_string_view<Char> s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The quote character around a value (at least two characters, the same
// one first and last) when that kind of quote is to be taken off, else 0.
template <class Char>
constexpr Char surroundingQuote(std::basic_string_view<Char> value, bool doubleQuotes, bool singleQuotes) {
  if (value.size() < 2 || value.front() != value.back()) return Char(0);
  if (doubleQuotes && value.front() == Char('"')) return Char('"');
  if (singleQuotes && value.front() == Char('\'')) return Char('\'');
  return Char(0);
}

template <class Char>
constexpr Line<Char> parseLine(std::basic_string_view<Char> raw, const Grammar &grammar) {
  using View = std::basic_string_view<Char>;
  using Code = std::make_unsigned_t<Char>;
  auto blank = [&](Char c) {
    return grammar.controlsAreBlank ? static_cast<Code>(c) <= static_cast<Code>(' ') : isSpace(c);
  };
  size_t first = 0, end = raw.size();
  while (first < end && blank(raw[first])) ++first;
  while (end > first && blank(raw[end - 1])) --end;
  Line<Char> line;
  if (first == end) {
    line.kind = LineKind::Blank;
    return line;
  }
  const View text = raw.substr(first, end - first);
  if (grammar.comments && text.front() == Char(';')) {
    line.kind = LineKind::Comment;
    return line;
  }
  if (text.front() == Char('[')) {
    if (grammar.sections == SectionHeader::FirstBracket) {
      const size_t close = text.find(Char(']'));
      if (close == View::npos) {
        line.kind = LineKind::Unclosed;
      } else {
        line.kind = LineKind::Section;
        line.name = trim(text.substr(1, close - 1));
      }
      return line;
    }
    if (text.size() >= 2 && text.back() == Char(']')) {
      line.kind = LineKind::Section;
      line.name = text.substr(1, text.size() - 2);
      return line;
    }
  }
  size_t separator = raw.find(Char('='));
  size_t separatorLength = 1;
  if (grammar.colonSeparates) {
    const size_t colon = raw.find(Char(':'));
    if (colon != View::npos && (separator == View::npos || colon < separator)) {
      separator = colon;
      separatorLength = colon + 1 < raw.size() && raw[colon + 1] == Char('=') ? 2 : 1;
    }
  }
  if (separator == View::npos) return line;
  line.kind = LineKind::Entry;
  line.key = trim(raw.substr(0, separator));
  line.value = trim(raw.substr(separator + separatorLength));
  return line;
}

}  // namespace oslayer::ini
