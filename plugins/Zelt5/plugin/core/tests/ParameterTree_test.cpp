/*
 * Tests the parameter-string reader: values of top-level elements, attribute parsing, the
 * tokenizer, and the text helpers for unescaping, replacing and formatting.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/core/Zelt5ParameterTree.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace {

using Zelt5::ParameterTree;

std::string N(const std::u16string &s) { return std::string(s.begin(), s.end()); }

TEST(ParameterTree, ValuesOfTopLevelElements) {
  // Names match exactly and values are trimmed. Only top-level elements count, and a nested
  // element of the same name ends at the first end tag. An element without its end tag yields
  // nothing and hides the elements after it.
  const struct {
    const char16_t *text, *name, *value;
  } cases[] = {
      {u"<user>admin</user>", u"user", u"admin"},
      {u"<user>admin</user>", u"User", u""},
      {u"<user>  admin\t</user>", u"user", u"admin"},
      {u"<user>   </user>", u"user", u""},
      {u"<a><b>x</b></a><b>y</b>", u"b", u"y"},
      {u"<a><b>x</b></a><b>y</b>", u"a", u"<b>x</b>"},
      {u"<a><a>x</a></a>", u"a", u"<a>x"},
      {u"<a>x</a><b>y", u"b", u""},
      {u"<cfg>x</cfg><user>u</user>", u"user", u"u"},
      {u"<cfg>x<user>u</user>", u"user", u""},
  };
  for (const auto &c : cases) EXPECT_EQ(N(ParameterTree(c.text, true).GetValue(c.name)), N(c.value)) << N(c.text);
  // HasTag matches the name without regard to case but, like GetValue, needs a complete element.
  EXPECT_TRUE(ParameterTree::HasTag(u"<user>admin</user>", u"User"));
  EXPECT_FALSE(ParameterTree::HasTag(u"<a>x</a><b>y", u"b"));
}

TEST(ParameterTree, AttributesParseAsWrittenAndMatchWithoutCase) {
  // Values may use either quote, a name without a value gets an empty one, and a name runs up to
  // '=' across blanks, as "flag a=1" shows.
  const struct {
    const char16_t *text;
    std::vector<std::pair<std::u16string, std::u16string>> map;
  } cases[] = {
      {u"typ=\"nameserver\"", {{u"typ", u"nameserver"}}},
      {u"port='900'", {{u"port", u"900"}}},
      {u"name=\"two words\" x=1", {{u"name", u"two words"}, {u"x", u"1"}}},
      {u"a=1 b", {{u"a", u"1"}, {u"b", u""}}},
      {u"flag a=1", {{u"flag a", u"1"}}},
      {u"", {}},
  };
  for (const auto &c : cases) {
    auto map = Zelt5::ParseAttributes(c.text);
    ASSERT_EQ(map.size(), c.map.size()) << N(c.text);
    for (const auto &[k, v] : c.map) EXPECT_EQ(N(map[k]), N(v)) << N(c.text) << " " << N(k);
  }
  ParameterTree r(u"<corba Typ='file'><path>x</path></corba>", true);
  // The map is looked up without regard to case: "typ" finds "Typ".
  EXPECT_EQ(N(r.GetAttributeMap(u"corba")[u"typ"]), "file");
  std::u16string content, attributeText;
  ASSERT_TRUE(r.FindTag(u"corba", content, attributeText));
  // FindTag returns the attribute text as written and the raw inner content.
  EXPECT_EQ(N(attributeText), "Typ='file'");
  EXPECT_EQ(N(content), "<path>x</path>");
  // A line break alone after the name is no attribute separator.
  ParameterTree broken(u"<server\nport='1'>h</server>", true);
  ASSERT_TRUE(broken.FindTag(u"server", content, attributeText));
  EXPECT_EQ(N(attributeText), "");
  // A stray '>' before an element does not end its start tag.
  EXPECT_EQ(N(ParameterTree(u"> <user a='1'>u</user>", true).GetAttributeMap(u"user")[u"a"]), "1");
}

TEST(ParameterTree, TokenizerGivesEmptyTokenAtADelimiter) {
  Zelt5::Tokenizer t(u"=x");
  // A delimiter right at the start yields an empty token before the next one; after the last token
  // the tokenizer returns nullptr.
  const std::u16string *first = t.NextToken(u" ", u"=");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(N(*first), "");
  const std::u16string *second = t.NextToken(u" ", u"=");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(N(*second), "x");
  EXPECT_EQ(t.NextToken(u" ", u"="), nullptr);
}

TEST(ParameterTree, UnescapeReplacesAmpersandLast) {
  // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
  EXPECT_EQ(N(Zelt5::XmlUnescape(u"&amp;lt; &lt;a&gt; &quot;&apos;")), "&lt; <a> \"'");
  std::u16string s = u"aaa";
  // Replacements are not rescanned, so each 'a' doubles once; an empty pattern changes nothing.
  Zelt5::ReplaceAll(s, u"a", u"aa");
  EXPECT_EQ(N(s), "aaaaaa");
  Zelt5::ReplaceAll(s, u"", u"x");
  EXPECT_EQ(N(s), "aaaaaa");
  EXPECT_EQ(N(Zelt5::FormatElement(u"pwd", u"x", u"c='1'")), "<pwd c='1'>x</pwd>");
}

}  // namespace
