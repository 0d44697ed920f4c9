#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace {

// All tokens of one text, null marking the end.
std::vector<std::u16string> Tokens(const char16_t *text, const char16_t *skip, const char16_t *delimiters) {
  Zelt5::Tokenizer tokens(text);
  std::vector<std::u16string> out;
  while (const std::u16string *token = tokens.NextToken(skip, delimiters)) {
    out.push_back(*token);
    if (out.size() > 20) break;  // a tokenizer that never ends fails here, not by hanging
  }
  return out;
}

TEST(Tokenizer, SplitsAsTheSetsSay) {
  using V = std::vector<std::u16string>;
  struct Case {
    const char16_t *text;
    const char16_t *skip;
    const char16_t *delimiters;
    V tokens;
  };
  const Case cases[] = {
      // Equal sets: runs of delimiters are one separator, no empty items.
      {u"a;;b;", u";", u";", V{u"a", u"b"}},
      {u";;a=b;c", u";", u";", V{u"a=b", u"c"}},
      {u"Env.Test.name", u".", u".", V{u"Env", u"Test", u"name"}},
      // Different sets: a delimiter at the token start gives an empty token.
      {u"a;;b", u" ", u";", V{u"a", u"", u"b"}},
      {u" x ; y", u" ", u";", V{u"x ", u"y"}},
      // The empty set: the rest of the text at once.
      {u"all of it", u"", u"", V{u"all of it"}},
      // Nothing to give.
      {u"", u";", u";", V{}},
      {u";;;", u";", u";", V{}},
      {u"", u"", u"", V{}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.tokens, Tokens(c.text, c.skip, c.delimiters));
  }
}

TEST(Tokenizer, SetsMayChangeBetweenCallsAndEndStaysEnded) {
  Zelt5::Tokenizer tokens(u"key=value;rest");
  ASSERT_NE(nullptr, tokens.NextToken(u"", u"="));
  const std::u16string *value = tokens.NextToken(u";", u";");
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(u"value", *value);
  const std::u16string *rest = tokens.NextToken(u"", u"");
  ASSERT_NE(nullptr, rest);
  EXPECT_EQ(u"rest", *rest);
  EXPECT_EQ(nullptr, tokens.NextToken(u"", u""));
  EXPECT_EQ(nullptr, tokens.NextToken(u";", u";"));
}

TEST(ServerString, AnsiRoundTripIsLosslessHere) {
  // The system ANSI code page is UTF-8 on this platform, so the detour that
  // servers without Unicode get changes no character.
  const char16_t *texts[] = {u"", u"plain", u"Me\u00DFwert \u00E4\u00F6\u00FC", u"\u03A9\u4E2D\U0001F600"};
  for (const char16_t *text : texts) {
    qor::kelp::StringBase wide(text);
    EXPECT_EQ(Zelt5::ToUtf8(wide), Zelt5::ToServerString(wide, false));
    EXPECT_EQ(Zelt5::ToUtf8(wide), Zelt5::ToServerString(wide, true));
  }
  EXPECT_EQ("\xC3\xA4", Zelt5::ToServerString(qor::kelp::StringBase(u"\u00E4"), false));
}

}  // namespace
