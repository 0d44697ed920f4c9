// The exception tree: texts, status codes, stamping, copies and OS errors.
#include "qor/kelp/Exception.h"

#include <gtest/gtest.h>

#include <string>

#include "oslayer/lasterror.h"
#include "qor/kelp/osdep/OSException.h"

namespace {

using namespace qor::kelp::exception;
using qor::kelp::AnsiString;
using qor::kelp::osdep::OSException;
using qor::kelp::osdep::WinError;

// Each object is built with its default or detail constructor. The test checks its text and status
// code, and checks that a fresh exception carries no file or line stamp until SetFile and SetLine
// are called.
TEST(ExceptionTree, ClassTextsAndStatusCodes) {
  struct Case {
    std::unique_ptr<Exception> e;
    const char *what;
    uint32_t status;
  };
  // The classes ending in 2 put the base text, then ": ", then the given detail. For example, "Out
  // of range" and "String offset out of range" become "Out of range: String offset out of range".
  Case cases[] = {
      {std::make_unique<Exception>(), "unspecified exception", 0xFFFFFFFFu},
      {std::make_unique<OutOfRange>(), "Out of range", 0x8ABC7007u},
      {std::make_unique<BoundExceeded>(), "A request was made that would exceed the bounds", 0x8ABC7007u},
      {std::make_unique<BufferOverflow>(), "Buffer overflowed", 0x8ABC7017u},
      {std::make_unique<DeserializationError>(), "Failed to deserialize", 0x8ABC7014u},
      {std::make_unique<InvalidArgument>(), "Invalid argument(s)", 0x8ABC700Fu},
      {std::make_unique<InvalidSequence>(), "Invalid UTF8 encoding sequence", 0x8ABC7030u},
      {std::make_unique<InvalidLocale>(), "Invalid locale", 0x8ABC7024u},
      {std::make_unique<OutOfRange2>(AnsiString("String offset out of range")),
       "Out of range: String offset out of range", 0x8ABC7007u},
      {std::make_unique<BoundExceeded2>(AnsiString("Resulting string too large")),
       "A request was made that would exceed the bounds: Resulting string too large", 0x8ABC7007u},
      {std::make_unique<InvalidArgument2>(AnsiString("bad locale name")), "Invalid argument(s): bad locale name",
       0x8ABC700Fu},
      {std::make_unique<OSException>(), "Unknown error", 42u},
  };
  // The expected text is streamed with each status, line and file check, so a failing row names
  // its own case.
  for (const Case &c : cases) {
    EXPECT_STREQ(c.e->what(), c.what);
    EXPECT_EQ(c.e->StatusCode(), c.status) << c.what;
    EXPECT_EQ(c.e->Line(), 0u) << c.what;
    EXPECT_EQ(c.e->File(), nullptr) << c.what;
  }
}

// The lambda stamps the file and line before throwing by value. The three catches use
// std::exception, Exception and OutOfRange, so the same OutOfRange2 must be reachable through each
// base and must keep its stamp.
TEST(ExceptionTree, DetailExceptionIsCaughtThroughEveryBase) {
  auto thrower = [] {
    OutOfRange2 e(AnsiString("String offset out of range"));
    e.SetFile("qor\\kelp\\StringBase");
    e.SetLine(699);
    throw e;
  };
  try {
    thrower();
  } catch (const std::exception &e) {
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
  }
  try {
    thrower();
  } catch (const Exception &e) {
    EXPECT_STREQ(e.File(), "qor\\kelp\\StringBase");
    EXPECT_EQ(e.Line(), 699u);
  }
  EXPECT_THROW(thrower(), OutOfRange);
}

// The original is destroyed before the copy's text is read, so the copy's message must not depend
// on the original's storage.
TEST(ExceptionTree, CopyOwnsItsMessage) {
  auto first = std::make_unique<InvalidArgument2>(AnsiString("first detail"));
  InvalidArgument2 copy(*first);
  first.reset();
  EXPECT_STREQ(copy.what(), "Invalid argument(s): first detail");
}

// The expected text has no trailing full stop or line end, so the system message must have both
// stripped before what() returns it.
TEST(WinErrorTest, SystemMessageLosesFullStopAndLineEnd) {
  WinError e(2);
  EXPECT_EQ(e.OSErrorCode(), 2u);
  EXPECT_EQ(e.StatusCode(), 7u);
  EXPECT_STREQ(e.what(), "The system cannot find the file specified");
}

// A number with no system message keeps the default text and status 42, the same pair a default
// OSException reports.
TEST(WinErrorTest, UnknownNumberKeepsDefaultText) {
  WinError e(0x7FFF1234u);
  EXPECT_STREQ(e.what(), "Unknown error");
  EXPECT_EQ(e.StatusCode(), 42u);
}

// Several OS numbers map to one status; for example, 2, 3 and 15 all give 7. The rows for 23 and
// 80 expect negative values, which are converted through uint32_t so the comparison is on the
// unsigned bits.
TEST(WinErrorTest, StatusCodeTable) {
  const struct {
    uint32_t error;
    uint32_t status;
  } cases[] = {{0, 0},   {2, 7},           {3, 7},  {15, 7},  {4, 11}, {5, 0x80070005u},
               {6, 1},   {87, 1},          {8, 2},  {14, 2},  {11, 23}, {16, 8},
               {19, 8},  {32, 8},          {33, 8}, {20, 37}, {23, uint32_t(-508)},
               {38, 4},  {39, 9},          {80, uint32_t(-98)}, {122, 42}};
  for (const auto &c : cases) EXPECT_EQ(WinError(c.error).StatusCode(), c.status) << c.error;
}

// lasterror::set stores 5 for this thread before construction, so the default constructor must
// read the thread's last error at that moment. The status is then read through an OSException
// reference to show the base answers the same.
TEST(WinErrorTest, DefaultTakesTheThreadsLastError) {
  oslayer::lasterror::set(5);
  WinError e;
  EXPECT_EQ(e.OSErrorCode(), 5u);
  EXPECT_STREQ(e.what(), "Access is denied");
  OSException &base = e;
  EXPECT_EQ(base.StatusCode(), 0x80070005u);
}

}  // namespace
