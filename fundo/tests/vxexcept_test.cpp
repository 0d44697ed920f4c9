// The runtime's exception, its mapping of other exceptions and the
// entry-point convention.
#include "fundo/debug/VXExcept.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "testing/support/DebugCapture.h"

namespace {

// Message and file are cut to fixed sizes: the message keeps its first 127 characters and the file
// its last 31.
TEST(VXExcept, FieldsAreCutToTheirSizes) {
  struct Case {
    const char *name;
    std::string message;
    std::string file;
    std::string keptMessage;
    std::string keptFile;
  };
  // Long enough that only its tail, which holds the file name, survives the 31-character cut.
  const std::string longFile = "c:\\very\\long\\path\\to\\some\\source\\file\\Example.src";
  const Case cases[] = {
      {"long message", std::string(200, 'm'), "a.src", std::string(127, 'm'), "a.src"},
      {"long path keeps its end", "x", longFile, "x", longFile.substr(longFile.size() - 31)},
      {"31 characters kept whole", "", std::string(31, 'f'), "", std::string(31, 'f')},
      {"32 characters lose the first", "", "0" + std::string(31, 'f'), "", std::string(31, 'f')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VXExcept e(1, c.message.c_str(), c.file.c_str(), 3);
    EXPECT_EQ(std::string(e.Message()), c.keptMessage);
    EXPECT_EQ(std::string(e.File()), c.keptFile);
    EXPECT_EQ(std::string(e.File()).size(), c.keptFile.size());
  }
  // A null message and a null file become empty strings, not null pointers.
  VXExcept none(1, nullptr, nullptr, 0);
  EXPECT_STREQ(none.Message(), "");
  EXPECT_STREQ(none.File(), "");
}

TEST(VXExcept, TextOfTheLongestFields) {
  std::string message(200, 'z');
  // The lowest int32 error and the highest int32 line, together with both fields at full length,
  // show the widest text that what() can build.
  VXExcept e(-2147483647 - 1, message.c_str(), std::string(40, 'p').c_str(), 2147483647);
  EXPECT_EQ(std::string(e.what()), "VXExcept. Err=-2147483648, File=" + std::string(31, 'p') +
                                       ", Line=2147483647, Detail='" + std::string(127, 'z') + "'");
}

TEST(VXExcept, ThrownAndConvertedInACatchBlock) {
  try {
    ThrowVXExcept(7, "x", "a.src", 10);
  } catch (...) {
    // Inside the catch, the conversion returns the VXExcept in flight with its own code, file and
    // line; the "other.src" and 99 passed here do not replace them.
    VXExcept e = GetExceptionInCatch_FileAndLine("other.src", 99);
    EXPECT_EQ(e.ErrorCode(), 7);
    EXPECT_STREQ(e.what(), "VXExcept. Err=7, File=a.src, Line=10, Detail='x'");
    EXPECT_STREQ(e.File(), "a.src");
    EXPECT_EQ(e.Line(), 10);
    EXPECT_STREQ(e.Message(), "x");
  }
}

TEST(VXExcept, CopyKeepsTheRecordedCallChain) {
  VXExcept original(5, "m", "f.src", 1);
  // Construction records a call chain; the copy must carry the same frames and the same what()
  // text.
  ASSERT_GT(original.CallChain().Count(), 0);
  VXExcept copy(original);
  ASSERT_EQ(copy.CallChain().Count(), original.CallChain().Count());
  for (int32_t i = 0; i < original.CallChain().Count(); ++i)
    EXPECT_EQ(copy.CallChain().Frames()[i], original.CallChain().Frames()[i]);
  EXPECT_STREQ(copy.what(), original.what());
}

MgErr EntryReturning(MgErr value) {
  // When nothing is thrown, RunEntryPoint returns the body's own MgErr.
  return RunEntryPoint(__FILE__, __LINE__, [&] { return value; });
}

TEST(EntryPoint, ExceptionsBecomeTheirErrorCodes) {
  struct Case {
    const char *name;
    void (*body)();
    MgErr result;
    const char *message;
  };
  // bad_alloc and bad_array_new_length map to 2; bad_cast and the other std exceptions map to 42,
  // with a message naming the base that matched; a VXExcept keeps its own code and message.
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, 2, "converted from std::bad_alloc"},
      {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, 2, "converted from std::bad_alloc"},
      {"bad_cast", [] { throw std::bad_cast(); }, 42, "converted from std::bad_cast"},
      {"runtime_error", [] { throw std::runtime_error("r"); }, 42, "converted from std::exception"},
      {"logic_error", [] { throw std::logic_error("l"); }, 42, "converted from std::exception"},
      {"VXExcept", [] { ThrowVXExcept(7, "own", "a.src", 10); }, 7, "own"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunEntryPoint("entry.src", 5, [&] { c.body(); }), c.result);
    // Throws again outside RunEntryPoint to check that the conversion in a catch block gives the
    // same code and message as the entry point.
    try {
      c.body();
    } catch (...) {
      VXExcept e = GetExceptionInCatch_FileAndLine("entry.src", 5);
      EXPECT_EQ(e.ErrorCode(), c.result);
      EXPECT_STREQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(EntryReturning(0), 0);
  EXPECT_EQ(EntryReturning(53), 53);
  EXPECT_EQ(RunEntryPoint("entry.src", 5, [] {}), 0);
  // FUNDO_ENTRY_POINT wraps a body block in the same way and returns its value.
  EXPECT_EQ(FUNDO_ENTRY_POINT({ return 9; }), 9);
}

TEST(EntryPoint, ForeignExceptionIsReportedAndAnswers42) {
  DebugCapture capture;
  // A thrown int is not a std exception, so the entry point writes a level-3 report with the
  // caller's file and line and returns 42.
  EXPECT_EQ(RunEntryPoint("entry.src", 77, [] { throw 5; }), 42);
  EXPECT_EQ(capture.Texts(3),
            std::vector<std::string>{"GetExceptionInCatch() called from inside catch(...) -- entry.src Line 77"});
  // Texts(-1) holds exactly one line for this conversion, and it starts with "ERR ".
  ASSERT_EQ(capture.Texts(-1).size(), 1u);
  EXPECT_EQ(capture.Texts(-1)[0].rfind("ERR ", 0), 0u);
}

TEST(EntryPoint, ForeignExceptionIsRethrownUnchanged) {
  int caught = 0;
  try {
    try {
      throw 5;
    } catch (...) {
      // For a foreign exception the conversion rethrows it unchanged, so the outer catch receives
      // the int 5.
      GetExceptionInCatch_FileAndLine("x.src", 1);
    }
  } catch (int value) {
    caught = value;
  }
  EXPECT_EQ(caught, 5);
}

TEST(EntryPoint, ConversionOutsideACatchBlockAnswers42) {
  // With no exception in flight, the conversion does not throw and returns error code 42.
  EXPECT_EQ(GetExceptionInCatch_FileAndLine("x.src", 1).ErrorCode(), 42);
}

}  // namespace
