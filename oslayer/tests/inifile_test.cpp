/*
 * Tests parseLine, which classifies one INI line as blank, comment, section, unclosed header,
 * entry or other, and the surroundingQuote helper. A Grammar object switches comments, the colon
 * separator, whole-line headers and the treatment of control characters. expectLine parses a raw
 * line of either char type and compares the kind, name, key and value with a Case. The expected
 * ASCII text is first widened to the parser's char type.
 */
#include "oslayer/inifile.h"

#include <gtest/gtest.h>

#include <string>

namespace ini = oslayer::ini;

namespace {

// Only the parts the kind uses are filled in: name for sections, key and value for entries. Every
// other part is expected to be empty.
struct Case {
  const char *line;
  ini::LineKind kind;
  const char *name, *key, *value;
};

template <class Char>
void expectLine(const std::basic_string<Char> &raw, const ini::Grammar &grammar, const Case &c) {
  const ini::Line<Char> got = ini::parseLine(std::basic_string_view<Char>(raw), grammar);
  const auto text = [](const char *s) {
    std::basic_string<Char> out;
    // Each byte goes through unsigned char first, so '\xff' becomes code unit 0x00FF and not a
    // sign-extended 0xFFFF.
    for (const char *p = s; *p; ++p) out += static_cast<Char>(static_cast<unsigned char>(*p));
    return out;
  };
  // The kinds are compared as int so that gtest can print them without a printer for the enum.
  EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(got.kind)) << c.line;
  EXPECT_EQ(text(c.name), std::basic_string<Char>(got.name)) << c.line;
  EXPECT_EQ(text(c.key), std::basic_string<Char>(got.key)) << c.line;
  EXPECT_EQ(text(c.value), std::basic_string<Char>(got.value)) << c.line;
}

// Widens byte by byte in the same way as expectLine, giving the UTF-16 input for the
// whole-line-header cases.
std::u16string inifileWiden(const char *s) {
  std::u16string out;
  for (const char *p = s; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

using K = ini::LineKind;

TEST(IniLine, CommentsAndHeadersUpToTheFirstBracket) {
  const Case cases[] = {
      {"", K::Blank, "", "", ""},
      {" \t\v\f\r", K::Blank, "", "", ""},
      {"  ; k=v", K::Comment, "", "", ""},
      {" [ Sec ] tail=1", K::Section, "Sec", "", ""},  // what follows the ']' does not count
      {"[]", K::Section, "", "", ""},
      {"[a=b", K::Unclosed, "", "", ""},  // never an entry
      {"  key \t= \"v = w\" ", K::Entry, "", "key", "\"v = w\""},
      {"=v", K::Entry, "", "", "v"},
      {"k=", K::Entry, "", "k", ""},
      {"no separator", K::Other, "", "", ""},
      {"a:b=c", K::Entry, "", "a:b", "c"},  // no colon separator here
      {"\x01k=v", K::Entry, "", "\x01k", "v"},
      {"\xa0\xff=\x80", K::Entry, "", "\xa0\xff", "\x80"},  // bytes above ASCII are not blanks
  };
  const ini::Grammar grammar;
  // The default grammar trims blanks around keys and values but keeps the quotes. An empty key
  // ("=v") is still an entry. Only '=' separates.
  for (const Case &c : cases) expectLine(std::string(c.line), grammar, c);
}

// With colonSeparates, the earlier of ':' and '=' splits the line. In " a := b" the key is "a" and
// the value is "b", so the '=' right after the colon is not part of the value. A colon inside
// brackets stays in the section name.
TEST(IniLine, ColonSeparatesWhenItComesFirst) {
  const Case cases[] = {
      {"a:b=c", K::Entry, "", "a", "b=c"},
      {" a := b", K::Entry, "", "a", "b"},
      {"a=b:c", K::Entry, "", "a", "b:c"},
      {"a:", K::Entry, "", "a", ""},
      {"[s:1]", K::Section, "s:1", "", ""},
  };
  ini::Grammar grammar;
  grammar.colonSeparates = true;
  for (const Case &c : cases) expectLine(std::string(c.line), grammar, c);
}

// WholeLine headers must fill the line apart from blanks, and the name inside keeps its spaces.
// With comments off, ";k=v" is an entry. With controlsAreBlank, a line of control characters is
// blank and controls may surround a header, yet they stay inside keys and values.
TEST(IniLine, WholeLineHeadersWithoutCommentsInUtf16) {
  const Case cases[] = {
      {"\x01\x1f [ Sec ] \x01", K::Section, " Sec ", "", ""},  // the name as written
      {"[]", K::Section, "", "", ""},
      {"[", K::Other, "", "", ""},
      {"[a] x", K::Other, "", "", ""},
      {"[a=b", K::Entry, "", "[a", "b"},
      {";k=v", K::Entry, "", ";k", "v"},
      {"\x01\x02", K::Blank, "", "", ""},
      {"\x01k = v\x01", K::Entry, "", "\x01k", "v\x01"},  // control characters stay in keys and values
  };
  ini::Grammar grammar;
  grammar.comments = false;
  grammar.sections = ini::SectionHeader::WholeLine;
  grammar.controlsAreBlank = true;
  for (const Case &c : cases) expectLine(inifileWiden(c.line), grammar, c);
  // Codes above ' ' (a no-break space, the byte-order mark; bytes above
  // ASCII in a byte text) are not blanks.
  const auto wide = ini::parseLine(std::u16string_view(u"\u00A0[a]\uFEFF"), grammar);
  EXPECT_EQ(static_cast<int>(K::Other), static_cast<int>(wide.kind));
  const auto bytes = ini::parseLine(std::string_view("\xff[a]\x80"), grammar);
  EXPECT_EQ(static_cast<int>(K::Other), static_cast<int>(bytes.kind));
}

// A quote counts only when the value both starts and ends with it and that quote kind is enabled.
// A single '"' or a mismatched pair gives 0.
TEST(IniLine, SurroundingQuotesOfTheKindsAsked) {
  struct Quote {
    const char *value;
    bool doubleQuotes, singleQuotes;
    char expected;
  } cases[] = {
      {"\"a b\"", true, false, '"'}, {"\"a b\"", false, true, 0}, {"'a'", false, true, '\''},
      {"'a'", true, false, 0},       {"\"\"", true, true, '"'},    {"\"", true, true, 0},
      {"\"a'", true, true, 0},       {"a", true, true, 0},
  };
  for (const Quote &c : cases) {
    EXPECT_EQ(c.expected, ini::surroundingQuote(std::string_view(c.value), c.doubleQuotes, c.singleQuotes))
        << c.value;
  }
}

}  // namespace
