// The message tables and their inserts, without a host process.
#include <gtest/gtest.h>

#include <string>

#include "samplehub/internal/LoadErrorMessages.h"
#include "samplehub/internal/MessageFormat.h"

namespace {

using samplehub::formatMessage;
using samplehub::MessageArgument;
using samplehub::MessageLanguage;

// Each case tests one rule of formatMessage. The rules are argument order, the !d! form,
// reordering, "%%", a missing argument kept as written, inserted text that is not rescanned, line
// breaks kept, two-digit numbers, and a lone trailing "%".
TEST(MessageFormat, InsertsTextsAndNumbers) {
  struct Case {
    const char *pattern;
    std::vector<MessageArgument> arguments;
    const char *expected;
  } cases[] = {
      {"%1 and %2", {std::string("a"), std::string("b")}, "a and b"},
      {"error %1!d! (%2)", {int64_t{193}, std::string("x.dll")}, "error 193 (x.dll)"},
      {"%2%1", {std::string("1"), std::string("2")}, "21"},
      {"100%% sure, %1", {std::string("yes")}, "100% sure, yes"},
      {"%1 stays %3", {std::string("one")}, "one stays %3"},  // no third argument
      {"%1 inserts once: %1", {std::string("%2")}, "%2 inserts once: %2"},
      {"line\n\nbreak %1", {std::string("kept")}, "line\n\nbreak kept"},
      {"%10 is ten", {std::string("1"), std::string("2"), std::string("3"), std::string("4"), std::string("5"),
                      std::string("6"), std::string("7"), std::string("8"), std::string("9"), std::string("ten")},
       "ten is ten"},
      {"trailing %", {}, "trailing %"},
  };
  // The pattern is streamed with each failure so the failing case can be named.
  for (const auto &c : cases) {
    EXPECT_EQ(c.expected, formatMessage(c.pattern, c.arguments, 2047)) << c.pattern;
  }
}

// With limit 3, the cut falls on the second byte of "é". That byte is a continuation byte, so the
// cut steps back to 2 and leaves "ab". With limit 4 the whole "é" fits. The 5000-byte case shows
// that the 2047-byte bound is applied exactly.
TEST(MessageFormat, ResultIsBoundedWithoutCuttingACharacter) {
  // "é" is two bytes: a limit inside it keeps the character out.
  EXPECT_EQ("ab", formatMessage("ab%1", {std::string("\xC3\xA9z")}, 3));
  EXPECT_EQ("ab\xC3\xA9", formatMessage("ab%1", {std::string("\xC3\xA9z")}, 4));
  EXPECT_EQ(std::string(2047, 'x'), formatMessage("%1", {std::string(5000, 'x')}, 2047));
}

// Other sublanguages of German, French and English map like their primary language. 0x0410, 0x0419
// and 0x0000 have no table of their own and read English.
TEST(MessageLanguages, TableFollowsThePrimaryLanguage) {
  struct Case {
    uint32_t lcid;
    const char *code;
  } cases[] = {
      {0x0409, "en"}, {0x0809, "en"},    {0x0407, "de"}, {0x0807, "de"}, {0x0C07, "de"}, {0x040C, "fr"},
      {0x0C0C, "fr"}, {0x0411, "ja"},    {0x0412, "ko"}, {0x0804, "zh-CN"},
      // Traditional Chinese (Taiwan, Hong Kong) and Singapore's Chinese read English.
      {0x0404, "en"}, {0x0C04, "en"},    {0x1004, "en"}, {0x0410, "en"}, {0x0000, "en"}, {0x0419, "en"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(c.code, samplehub::LanguageCodeOf(samplehub::MessageLanguageForLcid(c.lcid))) << std::hex << c.lcid;
  }
}

TEST(MessageLanguages, LoadEngineMessageCopiesBoundedAndTerminated) {
  char buffer[2048];
  const int32_t n = samplehub::LoadEngineMessage(MessageLanguage::kEnglish, 2, buffer, sizeof buffer);
  EXPECT_EQ("Unable to locate the Vexlor Run-Time Engine.\n\n%1", std::string(buffer));
  EXPECT_EQ(static_cast<int32_t>(std::string(buffer).size()), n);

  char small[8];
  EXPECT_EQ(7, samplehub::LoadEngineMessage(MessageLanguage::kEnglish, 2, small, sizeof small));
  EXPECT_STREQ("Unable ", small);
  // Japanese texts are three bytes a character: a cut never splits one.
  EXPECT_EQ(6, samplehub::LoadEngineMessage(MessageLanguage::kJapanese, 13, small, sizeof small));
  EXPECT_STREQ("以下", small);

  // buffer[0] is set to 'x' first, so the empty result proves that a terminator was written for
  // numbers outside the table.
  for (int outside : {0, 14, -1}) {
    buffer[0] = 'x';
    EXPECT_EQ(0, samplehub::LoadEngineMessage(MessageLanguage::kGerman, outside, buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
  }
  // A null buffer and a zero size each return 0 before anything is written.
  EXPECT_EQ(0, samplehub::LoadEngineMessage(MessageLanguage::kGerman, 2, nullptr, 10));
  EXPECT_EQ(0, samplehub::LoadEngineMessage(MessageLanguage::kGerman, 2, buffer, 0));
}

// Kind 9 never offers the download. Its lead comes from message 1 with the year 2019, and the
// error is inserted as a plain decimal.
TEST(MessageLanguages, SystemErrorsCarryTheNumberAndPathWithoutTheOffer) {
  const auto shown = samplehub::ComposeEngineLoadError(MessageLanguage::kGerman, samplehub::kMessageSystemErrorRunTimeHint,
                                                       "samplehub", "\"unknown\"", "/opt/x/libvxrt.so", 14001);
  EXPECT_FALSE(shown.offerDownload);
  EXPECT_EQ("Systemfehler 14001 beim Laden der Vexlor Runtime-Engine (/opt/x/libvxrt.so).\n\nsamplehub erfordert "
            "eine Vexlor Runtime-Engine der Version 2019 (oder damit kompatibel).  Wenden Sie sich an den Hersteller "
            "von samplehub, um dieses Problem zu beheben.\n\nGgf. fehlen Laufzeitkomponenten von Visual C++ 2008.",
            shown.text);
  // Kind 4 in Korean inserts the path before the version, which shows that inserts go by number.
  // find() returning 0 checks that the text starts with them, followed by the message-11 lead.
  const auto korean = samplehub::ComposeEngineLoadError(MessageLanguage::kKorean, samplehub::kMessageNotCompatible,
                                                        "hub", "18.5", "/e", 5);
  EXPECT_TRUE(korean.offerDownload);
  EXPECT_EQ(0u, korean.text.find("Vexlor 런타임 엔진 (/e) 버전 18.5이(가) hub와(과) 호환되지 않습니다.\n\nhub은  Vexlor"))
      << korean.text;
}

}  // namespace
