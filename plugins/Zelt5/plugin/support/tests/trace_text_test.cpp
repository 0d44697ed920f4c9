/*
 * Checks the Zelt5 text helpers and trace writers: trimming by a set of characters, conversion
 * between UTF-16 and UTF-8, and the text each trace function writes for fake entities, attributes,
 * instances and status codes. The Trace fixture connects an ILogImp to a Lines collector, so every
 * line the log emits can be read back with Last(). Writers are driven through level-0 lines, which
 * the fixture's log writes, and level-3 lines, which it suppresses. Error code names are checked
 * by samples and by counting every named code below 300.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "qor/log/LogImp.h"

namespace {

using qor::util::file::log::IAdditionalOutput;
using qor::util::file::log::ILogImp;
using zelt5_test::FakeAttribute;
using zelt5_test::FakeEntity;
using zelt5_test::FakeInstance;

TEST(Text, TrimRemovesSetCharactersAtBothEnds) {
  // The set holds space, newline, carriage return and tab. Only characters at the ends are
  // removed; inner ones survive, as the "a b" and "x\t y" cases show.
  const char16_t *set = u" \n\r\t";
  struct Case {
    const char16_t *in;
    const char16_t *out;
  };
  const Case cases[] = {
      {u"  abc \r\n", u"abc"}, {u"     ", u""}, {u"", u""}, {u"a b", u"a b"}, {u"\tx\t y \n", u"x\t y"},
  };
  for (const Case &c : cases) {
    std::u16string text(c.in);
    // Trim works in place and Trimmed returns a copy. Both must agree on every case, including
    // all-blank and empty input, which trim to empty.
    Zelt5::Trim(text, set);
    EXPECT_EQ(std::u16string(c.out), text);
    EXPECT_EQ(std::u16string(c.out), Zelt5::Trimmed(std::u16string(c.in), set));
  }
  // An empty set removes nothing, so the surrounding spaces stay.
  std::u16string keep(u" a ");
  Zelt5::Trim(keep, u"");
  EXPECT_EQ(u" a ", keep);
}

TEST(Text, Utf8ConversionsForTheServer) {
  // out starts non-empty, so the check shows that MakeUtf8 replaces earlier contents instead of
  // appending to them.
  std::string out = "stale";
  Zelt5::MakeUtf8(out, u"\u00E9");
  EXPECT_EQ("\xC3\xA9", out);
  struct Case {
    const char16_t *wide;
    const char *utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"\u00FC", "\xC3\xBC"},
      {u"\u03A9\u4E2D", "\xCE\xA9\xE4\xB8\xAD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    std::string narrow = Zelt5::ToUtf8(qor::kelp::StringBase(c.wide));
    EXPECT_EQ(std::string(c.utf8), narrow);
    // Each case must also round-trip: decoding the UTF-8 result must compare equal (Compare
    // returns 0) to the original wide text. This includes the \U case, which needs a surrogate
    // pair in UTF-16.
    EXPECT_EQ(0, Zelt5::FromUtf8(narrow.c_str()).Compare(c.wide));
  }
  // A null pointer gives an empty string rather than failing.
  EXPECT_TRUE(Zelt5::FromUtf8(nullptr).IsEmpty());
  // Plain ASCII of every length around the short-text path, alone and with
  // a wider character at its end.
  for (size_t n : {126u, 127u, 128u, 129u, 300u}) {
    std::string ascii;
    std::u16string wide;
    for (size_t i = 0; i < n; ++i) {
      ascii += char('a' + i % 26);
      wide += char16_t(u'a' + i % 26);
    }
    EXPECT_EQ(0, Zelt5::FromUtf8(ascii.c_str()).Compare(wide.c_str())) << n;
    // Each ASCII byte counts as one unit, so Length must equal n for every size tried.
    EXPECT_EQ(n, Zelt5::FromUtf8(ascii.c_str()).Length()) << n;
    // A two-byte UTF-8 sequence appended after n ASCII bytes must add exactly one wide character.
    EXPECT_EQ(0, Zelt5::FromUtf8((ascii + "\xC3\xBC").c_str()).Compare((wide + u"\u00FC").c_str())) << n;
  }
  // Invalid bytes and a lone surrogate become the replacement character, not an error.
  EXPECT_EQ(0, Zelt5::FromUtf8("a\xFF").Compare(u"a\uFFFD"));
  const char16_t lone[] = {u'x', char16_t(0xD800), 0};
  EXPECT_EQ("x\xEF\xBF\xBD", Zelt5::ToUtf8(qor::kelp::StringBase(lone)));
  std::string unknown;
  // unknown starts empty and must stay empty with this third argument.
  Zelt5::WideToMultiByte(unknown, u"abc", 99999);
  EXPECT_EQ("", unknown);
}

// Collects the lines of a log.
struct Lines : IAdditionalOutput {
  virtual ~Lines() = default;
  // Every line the log hands to this output is stored whole; the two numeric arguments are
  // ignored.
  void Write(const unsigned &, const int &, const char16_t *text) override { seen.emplace_back(text); }
  std::vector<std::u16string> seen;
};

class Trace : public ::testing::Test {
 protected:
  Trace() { log_.SetOutputs(0x8); }
  std::u16string Last() { return lines_.seen.empty() ? u"<none>" : lines_.seen.back().substr(12); }
  Lines lines_;
  // Declared before log_, so it is initialised first, because log_ is built from it. lines_ is
  // likewise declared before log_, which takes its address.
  unsigned mask_ = 0x1;
  ILogImp log_{nullptr, u"", mask_, &lines_};
  FakeEntity base_{u"AoTest"};
  // test_ has base_ as its base entity, which is why TraceEntity prints B: 'AoTest' for it and an
  // empty base for base_.
  FakeEntity test_{u"Test", &base_};
  FakeAttribute name_{&test_, u"name", u"name"};
  // An attribute with an empty base name, traced as B:''.
  FakeAttribute custom_{&test_, u"custom", u""};
};

TEST_F(Trace, FormsOfHostObjects) {
  zelt5_test::FakeInstance instance(42, u"Test", &test_);
  // No entity is given, so TraceInstance prints NULL in its place.
  zelt5_test::FakeInstance orphan(7, u"Gone");
  struct Case {
    std::function<void(qor::util::file::log::ILogLine &)> write;
    const char16_t *expected;
  };
  // The plugin-instance form prints the full 64-bit id: (1 << 32) | 5 is 4294967296 + 5 =
  // 4294967301. Codes 180 and 2 have no name and print eUnknownDa beside their number.
  const Case cases[] = {
      {[&](auto &l) { Zelt5::TraceEntity(l, test_); }, u"Ent('Test',B: 'AoTest')"},
      {[&](auto &l) { Zelt5::TraceEntity(l, base_); }, u"Ent('AoTest',B: '')"},
      {[&](auto &l) { Zelt5::TraceAttribute(l, name_); }, u"Attr(Test.name[B:'name'])"},
      {[&](auto &l) { Zelt5::TraceAttribute(l, custom_); }, u"Attr(Test.custom[B:''])"},
      {[&](auto &l) { Zelt5::TraceAttributeOrNull(l, nullptr); }, u"NULL"},
      {[&](auto &l) { Zelt5::TraceOrNull(l, static_cast<DataCache::IEntityDa *>(nullptr)); }, u"NULL"},
      {[&](auto &l) { Zelt5::TraceInstance(l, instance); }, u"I:Ent('Test',B: 'AoTest')(42)"},
      {[&](auto &l) { Zelt5::TraceInstance(l, orphan); }, u"I:NULL(7)"},
      {[&](auto &l) { Zelt5::TracePluginInstance(l, instance, (int64_t(1) << 32) | 5); }, u"I(Test:4294967301)"},
      {[&](auto &l) { Zelt5::TraceStatus(l, DataCache::eInterfaceDataErrorDa); }, u"Status(65=eInterfaceDataErrorDa)"},
      {[&](auto &l) { Zelt5::TraceStatus(l, DataCache::cErrCodeDa(180)); }, u"Status(180=eUnknownDa)"},
      {[&](auto &l) { Zelt5::TraceStatus(l, DataCache::cErrCodeDa(2)); }, u"Status(2=eUnknownDa)"},
      {[&](auto &l) {
         Zelt5::TraceStatus(l, DataCache::ToIntMsgDa(DataCache::eNoValueSetDa, qor::kelp::StringBase(u"why")));
       },
       u"Status(26=eNoValueSetDa, 'why')"},
  };
  for (const Case &c : cases) {
    // Each case writes into a fresh level-0 line and then compares the latest collected line.
    c.write(*log_.Info(nullptr, 0, 0u).Line());
    EXPECT_EQ(std::u16string(c.expected), Last());
  }
}

TEST_F(Trace, HolderFormsWriteNothingOnASuppressedLine) {
  // The holder form returns the line, so text streamed before and after it lands in the same line.
  Zelt5::TraceAttributeOrNull(log_.Info(nullptr, 0, 0u) << u"a=", &name_) << u";";
  EXPECT_EQ(u"a=Attr(Test.name[B:'name']);", Last());
  Zelt5::TraceAttributeOrNull(log_.Info(nullptr, 0, 0u), nullptr);
  EXPECT_EQ(u"NULL", Last());
  // Records the count, so the suppressed writes below can be shown to add no line.
  size_t before = lines_.seen.size();
  // Level 3 is not selected: the writer must not even ask the attribute.
  struct Counting : FakeAttribute {
    using FakeAttribute::FakeAttribute;
    qor::kelp::StringBase GetBaseName() override {
      ++asked;
      return FakeAttribute::GetBaseName();
    }
    int asked = 0;
  } counting(&test_, u"counted", u"c");
  // Level 3 is suppressed, so the writer must not call GetBaseName at all; asked stays 0.
  Zelt5::TraceAttributeOrNull(log_.Info(nullptr, 0, 3u) << u"x", &counting);
  EXPECT_EQ(0, counting.asked);
  // The suppressed line is held in a variable; TraceStatus on it must write nothing either.
  qor::util::file::log::ILogOut off = log_.Info(nullptr, 0, 3u);
  Zelt5::TraceStatus(off, DataCache::eOkDa);
  EXPECT_EQ(before, lines_.seen.size());
}

TEST(ErrCodeNames, EveryNamedCodeAndTheRest) {
  EXPECT_EQ(std::u16string(u"eOkDa"), Zelt5::ErrCodeDaName(DataCache::eOkDa));
  EXPECT_EQ(std::u16string(u"eMemoryAllocError"), Zelt5::ErrCodeDaName(DataCache::eMemoryAllocError));
  EXPECT_EQ(std::u16string(u"eNoNamespaceDa"), Zelt5::ErrCodeDaName(DataCache::eNoNamespaceDa));
  int named = 0;
  // Scans codes 0 to 299 and counts each whose name is not eUnknownDa. The total pins the table at
  // 71 names, so adding or dropping a name fails here.
  for (uint32_t code = 0; code < 300; ++code) {
    if (std::u16string(Zelt5::ErrCodeDaName(DataCache::cErrCodeDa(code))) != u"eUnknownDa") ++named;
  }
  EXPECT_EQ(71, named);
  // 181, just past 180, also falls back to eUnknownDa.
  EXPECT_EQ(std::u16string(u"eUnknownDa"), Zelt5::ErrCodeDaName(DataCache::cErrCodeDa(181)));
}

}  // namespace
