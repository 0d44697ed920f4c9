// C, Pascal, LStr and std::string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "fundo/services/Services.h"
#include "fundo/strings/StringUtils.h"
#include "fundo/tests/MemoryFixture.h"

namespace {

// A Pascal string built from a C string for the tests.
struct P {
  explicit P(const std::string &s) {
    // Byte 0 holds the length and the characters follow it. Callers pass at most 255 characters,
    // the most one length byte can count.
    bytes[0] = static_cast<unsigned char>(s.size());
    std::memcpy(bytes + 1, s.data(), s.size());
  }
  // Zero-initialised, so bytes past the text read as 0.
  unsigned char bytes[256] = {};
  // Converts implicitly, so a P can be passed wherever a PStr is expected.
  operator PStr() { return bytes; }
};

// Reads the length from p[0], so embedded NULs are kept and no terminator is needed.
std::string Str(ConstPStr p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

TEST(PascalStrings, ConversionsKeepAtMost255Characters) {
  unsigned char p[256];
  std::string text(300, 'x');
  // The 300-character text is cut to 255. The return value equals the stored length byte.
  EXPECT_EQ(CToPStr(text.c_str(), p), 255);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(CToPStr("", p), 0);
  EXPECT_EQ(CToPStr("abc", p), 3);
  char c[300];
  // Writes a NUL-terminated copy and returns its length.
  EXPECT_EQ(PToCStr(p, c), 3);
  EXPECT_STREQ(c, "abc");
  unsigned char copy[256];
  EXPECT_EQ(PStrCpy(copy, p), copy);
  EXPECT_EQ(Str(copy), "abc");
}

TEST(PascalStrings, CaseCompare) {
  struct Case {
    const char *a, *b;
    int sign;
    // Sign 2 marks the prefix cases, where the exact result is checked: the shorter string gives
    // -1 and the longer gives 1.
    int32_t exact;  // checked when sign is 2
  };
  const Case cases[] = {
      {"abc", "ABD", -1, 0}, {"ab", "abc", 2, -1}, {"abc", "ab", 2, 1}, {"HeLLo", "hello", 0, 0},
      {"", "", 0, 0},        {"b", "A", 1, 0},     {"", "a", 2, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    P a(c.a), b(c.b);
    int32_t r = PStrCaseCmp(a, b);
    if (c.sign == 2)
      EXPECT_EQ(r, c.exact);
    else
      EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // The equality helper must agree with the compare returning zero.
    EXPECT_EQ(PStrCaseEqual(a, b), r == 0);
  }
  P same("x");
  // Passing the same object on both sides must still give 0.
  EXPECT_EQ(PStrCaseCmp(same, same), 0);
}

TEST(PascalStrings, Replace) {
  struct Case {
    std::string source;
    const char *pattern, *replacement;
    bool result;
    std::string out;
  };
  // "aaa" gives "ba" because the search resumes after each match. 252 characters with two b's
  // would grow to 250+6=256, so the call returns false and leaves out as it was. With 249 a's the
  // result is 255 characters and fits. An empty pattern or no match returns false but copies the
  // source into out.
  const Case cases[] = {
      {"a.b.c", ".", "::", true, "a::b::c"},
      {"aaa", "aa", "b", true, "ba"},  // left to right, no overlap
      {"abc", "x", "y", false, "abc"},
      {"abab", "ab", "", true, ""},
      {std::string(250, 'a') + "bb", "b", "xxx", false, "unchanged"},  // 256 characters
      {std::string(249, 'a') + "bb", "b", "xxx", true, std::string(249, 'a') + "xxxxxx"},  // 255
      {"abc", "", "z", false, "abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source + " / " + c.pattern);
    P source(c.source), out("unchanged");
    EXPECT_EQ(PStrReplace(out, source, c.pattern, c.replacement), c.result);
    EXPECT_EQ(Str(out), c.out);
  }
  // Replacing in place.
  P text("one two");
  // Source and destination are the same buffer.
  EXPECT_TRUE(PStrReplace(text, text, "two", "three"));
  EXPECT_EQ(Str(text), "one three");
}

TEST(CStrings, CopyCatLength) {
  char buffer[32];
  EXPECT_EQ(StrCpy(buffer, "abc"), buffer);
  // StrCat returns the new total length.
  EXPECT_EQ(StrCat(buffer, "de"), 5);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(StrLen(buffer), 5);
  EXPECT_EQ(StrLen(""), 0);
  std::memset(buffer, 'z', sizeof buffer);
  // A short source is padded with NULs up to n: "ab" plus four NULs, and byte 6 keeps its 'z'.
  StrNCpy(buffer, "ab", 6);
  EXPECT_EQ(std::memcmp(buffer, "ab\0\0\0\0z", 7), 0);
  // A source longer than n copies exactly three bytes and adds no terminator.
  StrNCpy(buffer, "abcdefgh", 3);
  EXPECT_EQ(std::memcmp(buffer, "abc\0", 4), 0);  // the old fourth byte stays
}

TEST(CStrings, CaseCompareOfAtMostN) {
  struct Case {
    const char *a, *b;
    int32_t n, result;
  };
  // A mismatch returns the difference of the lowercased bytes, for example 'c'-'d'. With n=0
  // nothing is compared and the result is 0. "Zeta" is lowercased before comparing, giving
  // 'z'-'a'.
  const Case cases[] = {
      {"abc", "ABC", 3, 0},      {"abcX", "ABCy", 3, 0},  {"abc", "abd", 3, 'c' - 'd'},
      {"abc", "ab", 5, 1},       {"ab", "abc", 5, -'c'},  {"ab", "AB", 5, 0},
      {"", "", 1, 0},            {"a", "b", 0, 0},        {"Zeta", "alpha", 4, 'z' - 'a'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(StrNCaseCmp(c.a, c.b, c.n), c.result);
    EXPECT_EQ(StrNCaseEqual(c.a, c.b, c.n), c.result == 0);
  }
}

TEST(CStrings, NextCharIndexAndDigits) {
  EXPECT_EQ(StrNextCharIndex("abc", 0), 1);
  EXPECT_EQ(StrNextCharIndex("abc", 2), 3);
  // Even at the terminating NUL the index advances by one.
  EXPECT_EQ(StrNextCharIndex("abc", 3), 4);  // at the NUL
  // All 256 byte values are checked, so only '0' to '9' count as digits.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(IsDigit(c), c >= '0' && c <= '9') << c;
}

TEST(StringUtils, CaseInsensitiveCompareAndEquals) {
  struct Case {
    const char *a, *b;
    int32_t result;
  };
  const Case cases[] = {
      {"Apple", "banana", -1}, {"banana", "Apple", 1}, {"ab", "abc", -1}, {"ABC", "abc", 0},
      {"", "", 0},             {"", "a", -1},          {"\xe9", "a", -1},  // signed bytes: 0xE9 sorts first
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(StringUtils::CaseInsensitiveCompare(c.a, c.b), c.result);
    EXPECT_EQ(StringUtils::CaseInsensitiveEquals(c.a, c.b), c.result == 0);
  }
}

TEST(StringUtils, HashString) {
  // A length of -1 reads up to the NUL. A length of 0 hashes nothing and gives 0.
  EXPECT_EQ(StringUtils::HashString("", -1, false), 0u);
  EXPECT_EQ(StringUtils::HashString("abc", 0, false), 0u);
  EXPECT_EQ(StringUtils::HashString("a", -1, false), 0x61u);
  // Each byte is added after multiplying the running hash by 16: 0x61*16+0x62.
  EXPECT_EQ(StringUtils::HashString("ab", -1, false), 0x61u * 16 + 0x62u);
  EXPECT_EQ(StringUtils::HashString("abcdef", 2, false), StringUtils::HashString("ab", -1, false));
  EXPECT_EQ(StringUtils::HashString("a\0bc", 4, false), 0x61u);  // stops at the NUL
  // With the flag set, lowercase input hashes the same as its uppercase form hashed without the
  // flag.
  EXPECT_EQ(StringUtils::HashString("abc", -1, true), StringUtils::HashString("ABC", -1, false));
  // From the eighth character on the top nibble is folded back in.
  EXPECT_EQ(StringUtils::HashString("abcdefghij", -1, false), 0x0ABAA66Au);
  // A byte above 0x7F counts as negative.
  EXPECT_EQ(StringUtils::HashString("\x80", -1, false), 0x0FFFFF70u);
}

TEST(StringUtils, QuotedJoinReplaceAll) {
  struct Quoted {
    const char *text;
    bool quoted;
  };
  // The first and last characters must be the same quote, so a lone quote character counts as
  // quoted. Mixed quotes and the empty string do not.
  for (const Quoted &q : {Quoted{"\"a\"", true}, Quoted{"'a'", true}, Quoted{"\"", true}, Quoted{"'", true},
                          Quoted{"\"a'", false}, Quoted{"a", false}, Quoted{"", false}})
    EXPECT_EQ(StringUtils::IsQuoted(q.text), q.quoted) << q.text;

  std::string joined = "old";
  // Join overwrites the old contents of its output and returns the number of pieces. An empty list
  // gives an empty string and 0.
  EXPECT_EQ(StringUtils::Join({"a", "b", "c"}, ", ", joined), 3);
  EXPECT_EQ(joined, "a, b, c");
  EXPECT_EQ(StringUtils::Join({}, ",", joined), 0);
  EXPECT_EQ(joined, "");

  std::string text = "aXbXc";
  StringUtils::ReplaceAll(text, "X", "XX");  // searching on after each replacement
  EXPECT_EQ(text, "aXXbXXc");
  // An empty pattern leaves the text unchanged rather than looping.
  StringUtils::ReplaceAll(text, "", "y");
  EXPECT_EQ(text, "aXXbXXc");
}

TEST(StringUtils, Split) {
  struct Case {
    const char *text, *delimiters;
    int32_t mode;
    std::vector<std::string> pieces;
  };
  // Mode 0 keeps empty pieces and mode 1 drops them. Any character in the delimiter set splits,
  // and the stale content of out is replaced.
  const Case cases[] = {
      {"a,,b", ",", 0, {"a", "", "b"}},
      {"a,,b", ",", 1, {"a", "b"}},
      {"a,", ",", 0, {"a", ""}},
      {"a,", ",", 1, {"a"}},
      {"a;b,c", ",;", 0, {"a", "b", "c"}},
      {"abc", ",", 0, {"abc"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> out = {"stale"};
    StringUtils::Split(c.text, c.delimiters, out, c.mode);
    EXPECT_EQ(out, c.pieces);
  }
}

TEST(StringUtils, TrimAndLower) {
  struct Case {
    const char *text;
    int32_t flags;
    const char *result;
  };
  // Flag 1 trims the front, 2 the back, 3 both ends and 0 nothing. Tabs count as blanks.
  const Case cases[] = {
      {" \t a b \t", 1, "a b \t"}, {" \t a b \t", 2, " \t a b"}, {" \t a b \t", 3, "a b"},
      {" \t\t ", 3, ""},            {"x", 3, "x"},               {"  x  ", 0, "  x  "},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    StringUtils::Trim(text, c.flags);
    EXPECT_EQ(text, c.result) << c.flags;
  }
  std::string mixed = "MiXeD 1";
  StringUtils::ToLower(mixed);
  EXPECT_EQ(mixed, "mixed 1");
}

TEST(StringUtils, NoThrowConversions) {
  std::string out;
  // The no-throw helpers return 0 on success and 1 when the output pointer is null.
  EXPECT_EQ(StringUtils::AssignNoThrow(&out, std::string("s")), 0);
  EXPECT_EQ(out, "s");
  EXPECT_EQ(StringUtils::AssignNoThrow(&out, "c"), 0);
  EXPECT_EQ(out, "c");
  EXPECT_EQ(StringUtils::AssignNoThrow(nullptr, "c"), 1);

  P p("pascal");
  EXPECT_EQ(StringUtils::ToNarrowString(p), "pascal");

  unsigned char pstr[256];
  // The 300-character text is cut to 255, as the length byte requires.
  EXPECT_EQ(StringUtils::ToPStrNoThrow(std::string(300, 'q'), pstr), 0);
  EXPECT_EQ(pstr[0], 255);
  EXPECT_EQ(StringUtils::ToPStrNoThrow("x", nullptr), 1);

  // A null handle and a handle to a null pointer both yield an empty string, overwriting the
  // earlier "x".
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(LStrHandle{}, &out), 0);
  EXPECT_EQ(out, "");
  LStrPtr nothing = nullptr;
  out = "x";
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(&nothing, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(LStrHandle{}, nullptr), 1);
  EXPECT_TRUE(StringUtils::EmptyNarrowString().empty());
  // Each call returns the same object, not a fresh empty string.
  EXPECT_EQ(&StringUtils::EmptyNarrowString(), &StringUtils::EmptyNarrowString());
}

TEST(PascalStrings, CompareAppendFormat) {
  struct Cmp {
    const char *a, *b;
    int sign;
  };
  // The compare goes by raw byte values: "B" sorts before "b", and 0xE9 sorts after 'z'.
  // Characters decide before lengths, so "b" beats "abc", and a prefix sorts first.
  const Cmp cmps[] = {
      {"\x03" "abc", "\x03" "abc", 0}, {"\x03" "abc", "\x03" "abd", -1}, {"\x02" "ab", "\x03" "abc", -1},
      {"\x01" "b", "\x03" "abc", 1},   {"\x01" "B", "\x01" "b", -1},     {"\x01" "\xe9", "\x01" "z", 1},
      {"\x00", "\x00", 0},
  };
  for (const Cmp &c : cmps) {
    int32_t r = PStrCmp(reinterpret_cast<ConstPStr>(c.a), reinterpret_cast<ConstPStr>(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a + 1 << " " << c.b + 1;
  }

  unsigned char text[256] = "\x03" "abc";
  EXPECT_EQ(PStrCat(text, reinterpret_cast<ConstPStr>("\x02" "de")), text);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text + 1), text[0]), "abcde");
  // The result keeps at most 255 characters.
  unsigned char longText[256];
  longText[0] = 200;
  std::memset(longText + 1, 'x', 200);
  // Appending a string to itself gives 200+200=400 characters, cut to 255, with the last kept byte
  // still 'x'.
  PStrCat(longText, longText);
  EXPECT_EQ(longText[0], 255);
  EXPECT_EQ(longText[255], 'x');

  unsigned char out[256];
  // The formatted text is stored as a Pascal string, and its length is returned.
  EXPECT_EQ(PPrintf(out, "%d[", 12), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out + 1), out[0]), "12[");
  PPrintf(out, "%d ", -7);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out + 1), out[0]), "-7 ");
  std::string wide(400, 'w');
  // The 400-character argument is cut to 255.
  EXPECT_EQ(PPrintf(out, "%s", wide.c_str()), 255);
  EXPECT_EQ(out[0], 255);

  std::string narrow = "old";
  // The length byte drives the copy, so the embedded NUL and "bc" are kept.
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(reinterpret_cast<ConstPStr>("\x04" "a\0bc"), &narrow), 0);
  EXPECT_EQ(narrow, std::string("a\0bc", 4));
  // A null Pascal string yields an empty result.
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(ConstPStr{}, &narrow), 0);
  EXPECT_EQ(narrow, "");
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(reinterpret_cast<ConstPStr>("\x01" "a"), nullptr), 1);
}

// Reuses the MemoryManagerTest setup so these tests can allocate handles.
class StringUtilsHandles : public MemoryManagerTest {};

TEST_F(StringUtilsHandles, LStrHandles) {
  LStrHandle h = nullptr;
  EXPECT_EQ(StringUtils::ToLStrHandleNoThrow("hello", &h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((*h)->cnt, 5);
  // 9 is the 5 characters plus 4 bytes ahead of them in the handle.
  EXPECT_EQ(DSGetHandleSize(reinterpret_cast<UHandle>(h)), 9u);
  std::string back;
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(h, &back), 0);
  EXPECT_EQ(back, "hello");
  // The same handle is resized for a longer and a shorter text.
  std::string longer(5000, 'L');
  // ToLStrHandle resizes and returns the same handle rather than allocating a new one.
  EXPECT_EQ(StringUtils::ToLStrHandle(longer, &h), h);
  EXPECT_EQ((*h)->cnt, 5000);
  EXPECT_EQ(StringUtils::ToNarrowStringNoThrow(h, &back), mgNoErr);
  EXPECT_EQ(back, longer);
  // Shrinking to the empty text keeps a valid handle with a count of 0.
  StringUtils::ToLStrHandle("", &h);
  EXPECT_EQ((*h)->cnt, 0);
  EXPECT_EQ(StringUtils::ToLStrHandleNoThrow("x", nullptr), 1);
  // The handle is released here and must dispose cleanly.
  EXPECT_EQ(DSDisposeHandle(reinterpret_cast<UHandle>(h)), 0);
}

TEST(StringUtils, LocaleCacheServiceFillsTheCaseTables) {
  IServiceObject *service = StringUtilsLocaleCacheService();
  EXPECT_STREQ(service->Name(), "StringUtilsLocaleCache");
  // Start fills the case tables. After that, LowerCase and UpperCase must match std::tolower and
  // std::toupper for every byte value.
  ASSERT_EQ(service->Start(), 0);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(StringUtils::LowerCase(static_cast<unsigned char>(c)), std::tolower(c)) << c;
    EXPECT_EQ(StringUtils::UpperCase(static_cast<unsigned char>(c)), std::toupper(c)) << c;
  }
  EXPECT_EQ(service->Stop(), 0);
}

}  // namespace
