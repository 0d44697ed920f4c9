/*
 * Tests ToIntMsgDa, a code paired with a message text. Set replaces both, starting the message
 * with the source file's base name without its last extension, the line and the code; the <<
 * inserters append formatted values; assigning a bare code changes only the code.
 */
#include <gtest/gtest.h>

#include <climits>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace {

using DataCache::ToIntMsgDa;

std::u16string StatusText(const ToIntMsgDa &status) { return std::u16string(status.GetMessage().CStr()); }

TEST(Status, SetStartsTheMessageWithBaseNameAndPosition) {
  struct Case {
    const char *source;
    int line;
    DataCache::cErrCodeDa code;
    const char16_t *expected;
  };
  // Both slash kinds end a directory, and only the last dot of the file name starts the extension:
  // "a.b.c" keeps "a.b", ".hidden" leaves an empty name, and the dot in "a.b\" is ignored. An
  // empty or null path gives just the position.
  const Case cases[] = {
      {"C:\\src\\main.src", 528, DataCache::eInterfaceDataErrorDa, u"main(528): ERROR(65): "},
      {"C:\\a.b\\file", 7, DataCache::eIllegalPositionDa, u"file(7): ERROR(14): "},
      {"/work/plugins/Zelt5Util.cpp", 12, DataCache::eNotImplementedDa, u"Zelt5Util(12): ERROR(1): "},
      {"a.b.c", 1, DataCache::eOkDa, u"a.b(1): ERROR(0): "},
      {"dir/.hidden", 2, DataCache::eOkDa, u"(2): ERROR(0): "},
      {"", -3, DataCache::cErrCodeDa(181), u"(-3): ERROR(181): "},
      {nullptr, 0, DataCache::eOkDa, u"(0): ERROR(0): "},
  };
  for (const Case &c : cases) {
    // Starts with another code and text so that Set is seen to replace both.
    ToIntMsgDa status(DataCache::eNoEntityDa, qor::kelp::StringBase(u"old"));
    status.Set(c.source, c.line, c.code);
    EXPECT_EQ(c.code, status.GetCode());
    EXPECT_EQ(std::u16string(c.expected), StatusText(status)) << (c.source ? c.source : "null");
  }
}

TEST(Status, InsertersAppendTheirValues) {
  ToIntMsgDa status;
  // The UTF-8 bytes are appended as é, and the null narrow and wide pointers append nothing.
  status << static_cast<signed char>(-1) << u"|" << static_cast<short>(-2) << u"|" << -3 << u"|" << 4u << u"|"
         << static_cast<unsigned char>(255) << u"|" << static_cast<unsigned short>(65535) << u"|" << 0.5f << u"|"
         << 1e300 << u"|" << static_cast<long long>(LLONG_MIN) << u"|" << static_cast<unsigned long long>(ULLONG_MAX)
         << u"|" << qor::kelp::StringBase(u"kelp") << u"|" << "caf\xC3\xA9" << static_cast<const char *>(nullptr)
         << static_cast<const char16_t *>(nullptr);
  EXPECT_EQ(u"-1|-2|-3|4|255|65535|0.5|1e+300|-9223372036854775808|18446744073709551615|kelp|caf\u00E9", StatusText(status));
}

TEST(Status, AssignmentsAndComparisons) {
  ToIntMsgDa status(DataCache::eNoEntityDa, qor::kelp::StringBase(u"text"));
  status = DataCache::eWrongInputDa;  // the code only
  EXPECT_EQ(DataCache::eWrongInputDa, status.GetErrCode());
  EXPECT_EQ(u"text", StatusText(status));
  EXPECT_TRUE(status == DataCache::eWrongInputDa);
  // Comparisons with a bare code work with the code on either side.
  EXPECT_TRUE(DataCache::eOkDa != status);
  ToIntMsgDa copy;
  copy = status;
  // Assigned to itself through another name: the compiler's warning on
  // `copy = copy` is for slips, and here it is the case under test.
  ToIntMsgDa const &same = copy;
  copy = same;
  EXPECT_EQ(u"text", StatusText(copy));
  // Clear resets the code to eOkDa and empties the text.
  copy.Clear();
  EXPECT_EQ(DataCache::eOkDa, copy.GetCode());
  EXPECT_EQ(u"", StatusText(copy));
}

}  // namespace
