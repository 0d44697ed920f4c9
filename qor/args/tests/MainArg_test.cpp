/*
 * Tests MainArg from the outside: how Tokenize splits a line, how the full line is built from
 * program name, prefix and options, the narrow and wide token vectors, GetValue lookup, and how
 * Parse replaces earlier tokens. Each token list is compared twice, once through a readable
 * rendering so a failure message is clear, and once exactly.
 */
#include "qor/args/MainArg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qor::util::str::MainArg;
using Tokens = std::vector<std::u16string>;

std::string Show(const Tokens &tokens) {
  std::string out;
  for (const auto &t : tokens) {
    out += '[';
    for (char16_t c : t) out += c < 0x80 ? static_cast<char>(c) : '?';
    out += ']';
  }
  return out;
}

struct TokenCase {
  const char *name;
  std::u16string line;
  Tokens tokens;
};

TEST(MainArgTokenize, SplitsAsTheOptionSyntaxSays) {
  // Together the cases pin down the rules: only space and tab separate, a double quote opens a
  // span that runs to the next quote or to the line end, a quote ends any token in front of it,
  // and backslash escapes nothing.
  const TokenCase cases[] = {
      {"empty", u"", {}},
      {"blanks only", u" \t  ", {}},
      {"runs of blanks", u"a  \t b", {u"a", u"b"}},
      {"quoted span keeps blanks", u"/targetpath \"C:\\a b\\c\"", {u"/targetpath", u"C:\\a b\\c"}},
      {"empty quotes give an empty token", u"/instkey \"\"", {u"/instkey", u""}},
      {"lone quote at the end", u"a \"", {u"a", u""}},
      {"unclosed quote runs to the end", u"a \"b c", {u"a", u"b c"}},
      {"touching spans stay apart", u"abc\"d e\"f", {u"abc", u"d e", u"f"}},
      {"line feed is no separator", u"a\nb c\r", {u"a\nb", u"c\r"}},
      {"backslash is ordinary", u"a\\\"b c\"", {u"a\\", u"b c"}},
      {"non-ASCII kept", u"\u00e4\u20ac x", {u"\u00e4\u20ac", u"x"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Show(MainArg::Tokenize(c.line)), Show(c.tokens)) << c.name;
    // This exact comparison is still needed because Show maps every non-ASCII unit to '?'.
    EXPECT_EQ(MainArg::Tokenize(c.line), c.tokens) << c.name;
  }
}

TEST(MainArg, PrefixComesFirstAndVectorsMatchTokens) {
  // FullLine joins program, prefix and options with single spaces; the quoted path becomes the
  // fifth token without its quotes.
  MainArg args(u"Client.exe", u"-ORBnativeCharCodeSet UTF-8", u"-ORBconfigFile \"/tmp/a b/omniORB.cfg\"");
  EXPECT_EQ(args.FullLine(),
            u"Client.exe -ORBnativeCharCodeSet UTF-8 -ORBconfigFile \"/tmp/a b/omniORB.cfg\"");
  ASSERT_EQ(args.NarrowCount(), 5);
  ASSERT_EQ(args.WideCount(), 5);
  const char *expected[] = {"Client.exe", "-ORBnativeCharCodeSet", "UTF-8", "-ORBconfigFile",
                            "/tmp/a b/omniORB.cfg"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(args.NarrowVector()[i], expected[i]);
    EXPECT_EQ(std::u16string(args.WideVector()[i]), args.Tokens()[static_cast<size_t>(i)]);
  }
}

TEST(MainArg, NullArgumentsGiveDefaultProgramAndPrefixOnly) {
  MainArg none(nullptr, nullptr, nullptr);
  // With all three null the program name becomes application.exe and the empty prefix still leaves
  // its trailing space, giving a single token.
  EXPECT_EQ(none.FullLine(), u"application.exe ");
  EXPECT_EQ(none.WideCount(), 1);
  MainArg emptyOptions(u"odsplugtools.dll", u"", u"/mode x");
  // An empty prefix gives two adjacent spaces but no extra token.
  EXPECT_EQ(emptyOptions.FullLine(), u"odsplugtools.dll  /mode x");
  EXPECT_EQ(emptyOptions.WideCount(), 3);
}

TEST(MainArg, GetValueFollowsTheLastOccurrenceExactly) {
  MainArg args(u"odsfetch.exe", nullptr,
               u"/mode binfile /mode valuematrix /instkey \"\" /opentransaction /blobheader x /last");
  // GetValue returns the token after the last exact, case-sensitive match: /mode gives
  // valuematrix, empty quotes give an empty string rather than null, a following option is taken
  // as the value, and a name at the end, an absent name or null gives null.
  ASSERT_NE(args.GetValue(u"/mode"), nullptr);
  EXPECT_EQ(std::u16string(args.GetValue(u"/mode")), u"valuematrix");
  ASSERT_NE(args.GetValue(u"/instkey"), nullptr);
  EXPECT_EQ(std::u16string(args.GetValue(u"/instkey")), u"");
  EXPECT_EQ(std::u16string(args.GetValue(u"/opentransaction")), u"/blobheader");
  EXPECT_EQ(args.GetValue(u"/Mode"), nullptr);
  EXPECT_EQ(args.GetValue(u"/last"), nullptr);
  EXPECT_EQ(args.GetValue(u"/absent"), nullptr);
  EXPECT_EQ(args.GetValue(nullptr), nullptr);
}

TEST(MainArg, ParseRebuildsAndLoneSurrogateNarrowsToDefaultCharacter) {
  MainArg args(u"p", nullptr, u"/a 1");
  EXPECT_EQ(std::u16string(args.GetValue(u"/a")), u"1");
  const char16_t line[] = {u'/', u'b', u' ', 0xD800, 0};
  // Parse counts the kept program name, so "/b" plus the lone surrogate gives 3 tokens, and /a
  // from the constructor is gone.
  EXPECT_EQ(args.Parse(line), 3);
  EXPECT_EQ(args.GetValue(u"/a"), nullptr);
  ASSERT_NE(args.GetValue(u"/b"), nullptr);
  EXPECT_EQ(args.GetValue(u"/b")[0], char16_t{0xD800});
  // The narrow token must not hold the surrogate as a three-byte UTF-8 sequence (lead byte 0xED)
  // and must not be empty, so a default character replaces it.
  EXPECT_EQ(args.NarrowTokens()[2].find('\xED'), std::string::npos);
  EXPECT_FALSE(args.NarrowTokens()[2].empty());
}

}  // namespace
