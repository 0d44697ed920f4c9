// Debug stream buffers, formatters, the debug output and the clash file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/services/Services.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestApp.h"
#include "testing/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path) { return suite_testing::readFile(path.string()); }

// Only lowercase digits count, and an empty string is not hex.
bool IsHex(const std::string &s) { return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos; }

// "0x<address> - <module symbol> + 0x<offset>"
bool IsFrameLine(const std::string &line) {
  // The line must start with "0x", have " - " then a later " + 0x", and leave at least one
  // character of symbol between them; dash >= 10 asks for at least eight address digits, so
  // "0x0040a1b2 - main + 0x1f" has its dash at exactly 10.
  size_t dash = line.find(" - "), plus = line.rfind(" + 0x");
  if (line.rfind("0x", 0) != 0 || dash == std::string::npos || plus == std::string::npos || plus <= dash + 3)
    return false;
  return dash >= 10 && IsHex(line.substr(2, dash - 2)) && IsHex(line.substr(plus + 5));
}

// Starts the debug stream service for one test and stops it again.
class RunningDebugStreamService {
 public:
  // Uses EXPECT rather than ASSERT, because a constructor and a destructor cannot return early.
  RunningDebugStreamService() { EXPECT_EQ(DebugStreamService()->Start(), 0); }
  ~RunningDebugStreamService() { EXPECT_EQ(DebugStreamService()->Stop(), 0); }
};

TEST(DebugStreamText, AppendKeepsAtMost2047Characters) {
  struct Case {
    const char *name;
    bool servicePool;
    std::vector<size_t> pieces;
  };
  // 2000 + 40 + 100 crosses 2047 in the middle of the third piece; the exact-2047 case leaves no
  // room for the '!'.
  const Case cases[] = {
      {"heap, one piece of 3000", false, {3000}},
      {"pool, one piece of 3000", true, {3000}},
      {"pool, pieces crossing the end", true, {2000, 40, 100, 5}},
      {"heap, exactly 2047", false, {2047}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RunningDebugStreamService> service;
    // Without the service the buffer comes from the heap; with it, from a pool slot.
    if (c.servicePool) service = std::make_unique<RunningDebugStreamService>();
    DebugStream ds("f.src", 1, "", kDebugLevel0);
    std::string expected;
    char letter = 'a';
    for (size_t n : c.pieces) {
      std::string piece(n, letter++);
      ds.Append(piece.c_str());
      expected += piece;
    }
    ds.AppendChar('!');  // no room left
    expected.resize(2047);
    EXPECT_EQ(std::string(ds.Text()), expected);
    // A null text adds nothing and does not disturb the 2047 characters already held.
    ds.Append(nullptr);
    EXPECT_EQ(std::strlen(ds.Text()), 2047u);
    // Processed in every round, so a pool slot is handed back before the service stops.
    ds.Process();
  }
}

TEST(DebugStreamText, NumbersAndFormatters) {
  DebugStream ds("f.src", 1, "", kDebugLevel0);
  ToDebugStream(ds, int32_t{-5});
  ds.Append("|");
  ToDebugStream(ds, uint32_t{0xFFFFFFFFu});
  ds.Append("|");
  ToDebugStream(ds, int16_t{-3});
  ds.Append("|");
  ToDebugStream(ds, uint16_t{65535});
  ds.Append("|");
  ToDebugStream(ds, static_cast<long long>(-9000000000LL));
  ds.Append("|");
  ToDebugStream(ds, size_t{12});
  ds.Append("|");
  ToDebugStream(ds, "text");
  ds.Append("|");
  ToDebugStream(ds, DbgFmtHex(0x1234));
  ds.Append("|");
  ToDebugStream(ds, DbgFmtHex(int32_t{-1}));
  // Hex is written as 0x plus eight digits for 32-bit values, so -1 gives 0xffffffff; long long
  // and size_t come out in full decimal.
  EXPECT_STREQ(ds.Text(), "-5|4294967295|-3|65535|-9000000000|12|text|0x00001234|0xffffffff");
  ds.Process();
}

TEST(DebugStreamText, NarrowWideAndStringForms) {
  DebugStream ds("f.src", 1, "", kDebugLevel0);
  const unsigned char pascal[] = "\x05hello and more";
  const unsigned char cText[] = "C text";
  // A char-sized value is written as a number, 200 and -100, never as a character.
  ToDebugStream(ds, static_cast<unsigned char>(200));
  ds.Append("|");
  ToDebugStream(ds, static_cast<signed char>(-100));
  ds.Append("|");
  ToDebugStream(ds, 18446744073709551615ull);
  ds.Append("|");
  // The hex width follows the type: four digits for 16-bit and two for 8-bit.
  ToDebugStream(ds, DbgFmtHex(int16_t{-2}));
  ds.Append("|");
  ToDebugStream(ds, DbgFmtHex(uint16_t{0xAB}));
  ds.Append("|");
  ToDebugStream(ds, DbgFmtHex(static_cast<unsigned char>(0x7)));
  ds.Append("|");
  ToDebugStream(ds, DbgFmtCStr(cText));
  ds.Append("|");
  // The length byte 5 limits the text to "hello", and the rest of the array is ignored.
  ToDebugStream(ds, DbgFmtPStr(pascal));
  ds.Append("|");
  // A null Pascal string or C string adds nothing, so the text ends right after the last '|'.
  ToDebugStream(ds, DbgFmtPStr(nullptr));
  ToDebugStream(ds, DbgFmtCStr(nullptr));
  EXPECT_STREQ(ds.Text(), "200|-100|18446744073709551615|0xfffe|0x00ab|0x07|C text|hello|");
  ds.Process();
}

TEST(DebugStreamFormatters, VerifySingleFormatSpecifier) {
  struct Case {
    const char *format;
    bool accepted;
  };
  // Accepted only with exactly one conversion; "%%" is not a conversion, so "%%" alone and the
  // empty, null or plain texts are refused.
  const Case cases[] = {
      {"%d", true},         {"0x%08x", true},   {"%d%%", true},  {"100%% of %u", true},
      {"%d %d", false},     {"", false},        {nullptr, false}, {"no percent", false},
      {"%%", false},        {"%% and %%", false}, {"%.3f", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format ? c.format : "(null)");
    EXPECT_EQ(VerifySingleFormatSpecifier(c.format), c.accepted);
  }
}

TEST(DebugStreamFormatters, DbgFmtNumFormatsOneNumberSafely) {
  struct Case {
    const char *format;
    double value;
    const char *text;
  };
  // Results never run past 31 characters; any format that would read a string, a pointer, a width
  // or a positional argument, or that has not exactly one conversion, gives the marker text
  // instead.
  const Case cases[] = {
      {"%d", 42.0, "42"},
      {"%d", -1.0, "-1"},
      {"0x%08x", 255.0, "0x000000ff"},
      {"%x", -1.0, "ffffffff"},  // a 32-bit conversion stays 32 bits
      {"%lld", 1e12, "1000000000000"},
      {"%I64d", -5e10, "-50000000000"},
      {"%.2f", 3.14159, "3.14"},
      {"%d%%", 5.0, "5%"},
      {"%040d", 1.0, "0000000000000000000000000000000"},  // cut at 31 characters
      {"%d", 1e300, "-1"},  // out of range: the low 32 bits of the clamped value
      {"%s", 1.0, "__DbgFmtType: Bad Format__"},  // would read a string from a number
      {"%n", 1.0, "__DbgFmtType: Bad Format__"},
      {"%p", 1.0, "__DbgFmtType: Bad Format__"},
      {"%*d", 1.0, "__DbgFmtType: Bad Format__"},  // would read a width argument
      {"%1$d", 1.0, "__DbgFmtType: Bad Format__"},
      {"%d %d", 1.0, "__DbgFmtType: Bad Format__"},
      {"plain", 1.0, "__DbgFmtType: Bad Format__"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_STREQ(DbgFmtNum(c.format, c.value).Text(), c.text);
  }
}

// Widths and precisions far beyond the 31 kept characters are brought down
// before formatting (the runtime library would otherwise build the whole
// field, about 4 bytes per requested digit), and the kept characters stay
// what the full field starts with.
TEST(DebugStreamFormatters, DbgFmtNumHugeFieldsKeepTheirFirstCharacters) {
  struct Case {
    const char *format;
    double value;
  };
  const Case cases[] = {
      {"%.5000f", 0.1},          {"%.5000e", -1.0 / 3},    {"%#.5000g", 2.5},      {"%.5000g", 1.0 / 3},
      {"%5010.5000f", 1.5},      {"%-5010.5000g", 1.5},    {"%+05100.5000f", -2.0}, {"%5010.5000g", 1.5},
      {"%3000.5000g", 1.5},      {"%5010.5000f", INFINITY}, {"%6000.5000e", NAN},   {"%.5000a", 0.75},
      {"%1e", 1e300},            {"%.2000f", 1e300},       {"%+05000d", 7.0},      {"%5010.5000x", 255.0},
      {"%5040.5000d", -3.0},     {"%#.300o", 8.0},         {"ab%4000.3990d", 1.0}, {"%-3000lld", -5.0},
      {"%.1074f", 4.9e-324},     {"%.1100f", 4.9e-324},    {"%.1200f", 4.9e-324},  {"%.800g", 4.9e-324},
  };
  // Each case is compared with the first 31 characters of the whole field printed into 64 KiB.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    // The reference: the whole field, formatted into room for all of it.
    std::vector<char> full(1 << 16);
    // A d, x or o anywhere in the format marks it as integer; none of the float formats here
    // contain those letters.
    bool integer = std::strpbrk(c.format, "dxo") != nullptr;
    std::string reference = c.format;
    // Puts "ll" before the final conversion letter, so the reference reads a long long, which is
    // what the cast below passes.
    if (integer && reference.find("ll") == std::string::npos) reference.insert(reference.size() - 1, "ll");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (integer)
      std::snprintf(full.data(), full.size(), reference.c_str(), static_cast<long long>(c.value));
    else
      std::snprintf(full.data(), full.size(), reference.c_str(), c.value);
#pragma GCC diagnostic pop
    EXPECT_EQ(std::string(DbgFmtNum(c.format, c.value).Text()), std::string(full.data()).substr(0, 31));
  }
  // A precision far too large for a plain int still yields a result: "%G" trims 1.0 to "1", and
  // "%f" fills the 31 characters.
  EXPECT_STREQ(DbgFmtNum("%.861127574G", 1.0).Text(), "1");
  EXPECT_STREQ(DbgFmtNum("%.861127574f", 1.0).Text(), "1.00000000000000000000000000000");
  // A width that overflows still right-aligns the value, so the 31 kept characters are all blanks.
  EXPECT_STREQ(DbgFmtNum("%99999999999999999999d", 1.0).Text(), "                               ");
}

TEST(DebugStreamFormatters, PointerAndQuadChar) {
  auto text = [](const DbgFmtToDebugStream &f) {
    DebugStream ds("f.src", 1, "", kDebugLevel0);
    ToDebugStream(ds, f);
    std::string s = ds.Text();
    ds.Process();
    return s;
  };
  // A pointer gets at least eight hex digits and more when it needs them.
  EXPECT_EQ(text(DbgFmtPtr(nullptr)), "0x00000000");
  EXPECT_EQ(text(DbgFmtPtr(reinterpret_cast<void *>(uintptr_t{0x123456789aULL}))), "0x123456789a");

  auto code = [](const char bytes[4]) {
    int32_t c;
    // The bytes are copied in memory order, so the text follows the array's order.
    std::memcpy(&c, bytes, 4);
    return c;
  };
  struct Case {
    char bytes[4];
    const char *text;
  };
  // NUL and other control bytes such as 0x7f and 0x1f are shown as spaces; printable bytes stay as
  // they are.
  const Case cases[] = {
      {{'B', 'o', 'o', 'l'}, "Bool"},
      {{'\0', 'a', 'b', 'c'}, " abc"},
      {{'I', '3', '2', ' '}, "I32 "},
      {{'x', '\x7f', '\x1f', 'y'}, "x  y"},
  };
  for (const Case &c : cases) EXPECT_EQ(text(DbgFmtQuadChar(code(c.bytes))), c.text);
}

TEST(DebugOutput, SeriousMessageWritesOneLineToTheDebuggerOutput) {
  DebugCapture capture;
  DebugStream ds("a.src", 7, "", kDebugSerious);
  ds.SetMessageId(0x1234);
  ds.Append("x");
  ds.Process();
  // Output line form: "ERR", the id in lowercase hex without padding, the file, the line in
  // parentheses, then the text; the report itself carries only the text.
  EXPECT_EQ(capture.Texts(-1), std::vector<std::string>{"ERR 1234: a.src(7): x"});
  auto reports = capture.Texts(kDebugSerious);
  EXPECT_EQ(reports, std::vector<std::string>{"x"});
}

TEST(DebugOutput, LowLevelsAreCountedAndObservedButWriteNothing) {
  DebugCapture capture;
  for (int level = 0; level <= 2; ++level) {
    // Each level has its own count, and each message raises it by exactly one.
    int32_t before = DebugOutputCount(level);
    DebugStream ds("b.src", 3, "", static_cast<_DebugOutputLevel>(level));
    ds.SetMessageId(0x77);
    ds.Append("quiet");
    ds.Process();
    EXPECT_EQ(DebugOutputCount(level), before + 1);
  }
  // Levels 0 to 2 write no output line, yet each still reaches the capture with its id, file, line
  // and text.
  EXPECT_TRUE(capture.Texts(-1).empty());
  auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 3u);
  for (int level = 0; level <= 2; ++level) {
    EXPECT_EQ(messages[level].level, level);
    EXPECT_EQ(messages[level].id, 0x77u);
    EXPECT_EQ(messages[level].file, "b.src");
    EXPECT_EQ(messages[level].line, 3);
    EXPECT_EQ(messages[level].text, "quiet");
  }
}

// The parts variant gives the text, id, level and site a stream built part
// by part gives: texts, numbers, formatters, string-class text, NULL texts.
TEST(DebugOutput, ReportOfPartsMatchesAStreamBuiltByHand) {
  DebugCapture capture;
  std::string name = "zone";
  char const *none = nullptr;
  DebugStream ds("e.src", 12, "", kDebugSerious);
  ds.SetMessageId(0x5150u);
  ds.Append("count ");
  ToDebugStream(ds, int32_t{-3});
  ds.Append(" in ");
  ds.Append(name.c_str());
  ds.Append(none);
  ds.Append(" at ");
  ToDebugStream(ds, DbgFmtHex(uint32_t{0xBEEF}));
  ToDebugStream(ds, uint64_t{1} << 40);
  ds.Process();
  // Built from the same parts in one call; a null text adds nothing there, as it does for Append.
  DebugReportAt("e.src", 12, "", kDebugSerious, 0x5150u, "count ", int32_t{-3}, " in ", name, none, " at ",
                DbgFmtHex(uint32_t{0xBEEF}), uint64_t{1} << 40);
  int const line = __LINE__ + 1;
  // The macro supplies __FILE__ and the line it sits on.
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel1, 0x42u, "plain ", 7u);
  auto messages = capture.Messages();
  ASSERT_EQ(messages.size(), 5u);  // two serious reports with their output lines, one level-1 report
  // 0xBEEF gives "0x0000beef", and 2^40 follows straight after it with no separator.
  EXPECT_EQ(messages[0].text, "count -3 in zone at 0x0000beef1099511627776");
  for (int i : {0, 1, 2, 3}) {
    // Entries 0 and 1 come from the stream built by hand and 2 and 3 from DebugReportAt, so each
    // pair must match.
    EXPECT_EQ(messages[i].text, messages[i % 2].text) << i;
    EXPECT_EQ(messages[i].level, messages[i % 2].level) << i;
    EXPECT_EQ(messages[i].id, messages[i % 2].id) << i;
  }
  EXPECT_EQ(messages[2].file, "e.src");
  EXPECT_EQ(messages[2].line, 12);
  EXPECT_EQ(messages[4].level, kDebugLevel1);
  EXPECT_EQ(messages[4].id, 0x42u);
  EXPECT_EQ(messages[4].file, __FILE__);
  EXPECT_EQ(messages[4].line, line);
  EXPECT_EQ(messages[4].text, "plain 7");
}

TEST(DebugOutput, LongLineIsCutAt1023Characters) {
  DebugCapture capture;
  std::string text(1500, 'q');
  DebugOutput("c.src", 1, "", kDebugSerious, 0xABCu, text.c_str(), 0);
  auto lines = capture.Texts(-1);
  ASSERT_EQ(lines.size(), 1u);
  std::string prefix = "ERR abc: c.src(1): ";
  // The prefix "ERR abc: c.src(1): " is 19 characters long, so 1004 q's fill the line up to 1023.
  EXPECT_EQ(lines[0], prefix + std::string(1023 - prefix.size(), 'q'));
}

TEST(DebugOutputDeathTest, FatalMessageWritesItsLineAndEndsWithExitCode1) {
  // Forked, so the child writes to the folder the parent made and reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  suite_testing::TempDir dir;
  fs::path out = dir.file("debug.txt");
  // The variable is set in the child, where the fatal line goes into the file the parent reads
  // afterwards; reaching _exit(7) would give the wrong exit code and fail the test.
  EXPECT_EXIT(
      {
        setenv("OSLAYER_DEBUG_OUTPUT", out.c_str(), 1);
        DebugStream ds("d.src", 99, "", kDebugFatal);
        ds.SetMessageId(0xBEEF);
        ds.Append("fatal");
        ds.Process();
        // Not reached.
        fprintf(stderr, "still running\n");
        _exit(7);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(out), "ERR beef: d.src(99): fatal\n");
}

TEST(DebugStreamPool, FifthOpenMessageUsesTheHeapAndCountsAFailedCheckout) {
  DebugCapture capture;
  {
    RunningDebugStreamService service;
    EXPECT_EQ(DebugStreamFailedCheckouts(), 0);
    std::vector<std::unique_ptr<DebugStream>> open;
    // Four messages fill the pool; each Text() points at the start of its own slot.
    for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<DebugStream>("p.src", i, "", kDebugLevel0));
    // The four pool slots lie side by side.
    const char *first = open[0]->Text();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(open[i]->Text() - first, i * static_cast<long>(sizeof(DebugStreamSlot)));
    auto fifth = std::make_unique<DebugStream>("p.src", 5, "", kDebugLevel0);
    // The fifth message finds no free slot, so it is built on the heap and counted.
    EXPECT_EQ(DebugStreamFailedCheckouts(), 1);
    const char *heap = fifth->Text();
    EXPECT_FALSE(heap >= first && heap < first + 4 * sizeof(DebugStreamSlot));
    fifth->Append("from the heap");
    fifth->Process();
    // A released slot is taken again without another failure.
    open[2]->Process();
    DebugStream again("p.src", 6, "", kDebugLevel0);
    EXPECT_EQ(again.Text(), open[2]->Text());
    EXPECT_EQ(DebugStreamFailedCheckouts(), 1);
    again.Process();
    for (auto &ds : open) ds->Process();
  }
  // By the time the service has stopped, one level-2 message states how many checkouts failed.
  std::vector<std::string> level2 = capture.Texts(kDebugLevel2);
  EXPECT_EQ(level2, std::vector<std::string>{
                        "1 failed checkouts in CheckOutDebugStreamBuffer, which forced us to malloc the debugstream "
                        "buffer."});
}

// The count belongs to the running service: it reads 0 once the service has
// stopped, and the next start counts from 0 again.
TEST(DebugStreamPool, CountGoesWithTheServiceAndTheNextStartCountsAfresh) {
  DebugCapture capture;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      RunningDebugStreamService service;
      EXPECT_EQ(DebugStreamFailedCheckouts(), 0);
      std::vector<std::unique_ptr<DebugStream>> open;
      // Six messages against four slots give two failures, and each round starts from 0 again.
      for (int i = 0; i < 6; ++i) open.push_back(std::make_unique<DebugStream>("p.src", i, "", kDebugLevel0));
      EXPECT_EQ(DebugStreamFailedCheckouts(), 2);
      for (auto &ds : open) ds->Process();
    }
    EXPECT_EQ(DebugStreamFailedCheckouts(), 0);
  }
}

TEST(DebugStreamPool, NoServiceMeansHeapBuffersAndNoCounting) {
  DebugStream ds("p.src", 1, "", kDebugLevel0);
  ds.Append("works");
  EXPECT_STREQ(ds.Text(), "works");
  // With no service there is no pool: checkout returns null and nothing is counted.
  EXPECT_EQ(CheckOutDebugStreamBuffer(), nullptr);
  EXPECT_EQ(DebugStreamFailedCheckouts(), 0);
  ds.Process();
}

TEST(DebugStreamPool, UnprocessedMessageGivesItsSlotBack) {
  RunningDebugStreamService service;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<DebugStream>> open;
    // The messages are destroyed without Process; if they kept their slots, the second round would
    // count failures.
    for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<DebugStream>("p.src", i, "", kDebugLevel0));
  }
  EXPECT_EQ(DebugStreamFailedCheckouts(), 0);
}

// Runs in a fresh current folder with an application object registered.
class ClashFileTest : public ::testing::Test {
 protected:
  // The clash file goes into the current folder, so each test moves into its own temporary folder
  // and TearDown moves back.
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    MGSetApp(nullptr);
    fs::current_path(old_);
  }
  // Holds the four slots open and builds `extra` messages more.
  static void Clash(int extra) {
    // The four slots stay taken while each extra message is built and processed at once, so every
    // extra message adds one failed checkout.
    std::vector<std::unique_ptr<DebugStream>> open;
    for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<DebugStream>("c.src", i, "", kDebugLevel0));
    for (int i = 0; i < extra; ++i) DebugStream("c.src", 10 + i, "", kDebugLevel0).Process();
    for (auto &ds : open) ds->Process();
  }

  suite_testing::TempDir temp_;
  // dir_ is built from temp_, which is declared first and so already exists.
  fs::path dir_{temp_.path()}, old_;
};

TEST_F(ClashFileTest, WrittenOnlyForAnApplicationWhoseStageIsNot8) {
  struct Case {
    const char *name;
    bool registerApp;
    uint32_t build;
    bool written;
  };
  // The case names give each build's stage; only the stage-2 application, with an application
  // registered, gets a file.
  const Case cases[] = {
      {"stage 2", true, 0x19002001u, true},
      {"stage 8", true, 0x19008000u, false},
      {"no application", false, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app("ClashApp", c.build);
    MGSetApp(c.registerApp ? &app : nullptr);
    {
      RunningDebugStreamService service;
      // Three failures give the header with nFailed=3, three chains each closed by an empty line,
      // and no "more call chains" line.
      Clash(3);
      EXPECT_EQ(DebugStreamFailedCheckouts(), 3);
    }
    fs::path file = dir_ / "DebugStreamClash.ClashApp.txt";
    EXPECT_EQ(fs::exists(file), c.written);
    if (!c.written) continue;
    std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("=== DebugStream CLASH nFailed=3\n", 0), 0u) << text;
    // Three chains: frame lines, each chain closed by an empty line.
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    int frames = 0, blanks = 0;
    while (std::getline(lines, line)) {
      if (line.empty())
        ++blanks;
      else if (IsFrameLine(line))
        ++frames;
      else
        ADD_FAILURE() << "unexpected line: " << line;
    }
    EXPECT_EQ(blanks, 3);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(text.find("more call chains"), std::string::npos);
    // Removed, so the next case starts without a file.
    fs::remove(file);
    MGSetApp(nullptr);
  }
}

// Builds one message while every pool slot is taken; tells where it returns to.
__attribute__((noinline)) void BuildMessageWithThePoolFull(uintptr_t *returnsTo) {
  *returnsTo = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  // The message is a temporary that is processed at once, so it takes no slot of its own beyond
  // the failed checkout.
  DebugStream("site.src", 1, "", kDebugLevel0).Process();
  // Leaves code after the call, so the message is not built in a tail call that would drop this
  // function's frame from the chain.
  asm volatile("" ::: "memory");
}

TEST_F(ClashFileTest, ChainStartsInTheConstructorOfTheMessage) {
  TestApp app("Where", 0x19002000u);
  MGSetApp(&app);
  uintptr_t returnsTo = 0;
  {
    RunningDebugStreamService service;
    std::vector<std::unique_ptr<DebugStream>> open;
    for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<DebugStream>("c.src", i, "", kDebugLevel0));
    BuildMessageWithThePoolFull(&returnsTo);
    for (auto &ds : open) ds->Process();
  }
  std::istringstream lines(ReadFile(dir_ / "DebugStreamClash.Where.txt"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "=== DebugStream CLASH nFailed=1");
  std::vector<uintptr_t> addresses;
  while (std::getline(lines, line) && !line.empty()) addresses.push_back(std::stoull(line.substr(2), nullptr, 16));
  // The constructor, the function that built the message, then its caller:
  // nothing of the checkout or the recorder itself.
  ASSERT_GE(addresses.size(), 3u);
  // The third address is where this function returns to in the test body, so the chain starts at
  // the constructor with no checkout or recorder frames.
  EXPECT_EQ(addresses[2], returnsTo);
}

TEST_F(ClashFileTest, KeepsAtMost100ChainsAndCountsTheRest) {
  TestApp app("ManyClashes", 0x19002000u);
  MGSetApp(&app);
  {
    RunningDebugStreamService service;
    // 105 failures: the file keeps 100 chains and ends with a count of the 5 it left out.
    Clash(105);
  }
  std::string text = ReadFile(dir_ / "DebugStreamClash.ManyClashes.txt");
  EXPECT_EQ(text.rfind("=== DebugStream CLASH nFailed=105\n", 0), 0u);
  const std::string tail = "\n... and 5 more call chains\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(ClashFileTest, ServiceRestartsWithAFreshRecorder) {
  TestApp app("Restart", 0x19002000u);
  MGSetApp(&app);
  for (int round = 1; round <= 2; ++round) {
    RunningDebugStreamService service;
    // The first round fails once and the second fails twice.
    Clash(round);
  }
  // The second run counted only its own failures.
  EXPECT_EQ(ReadFile(dir_ / "DebugStreamClash.Restart.txt").rfind("=== DebugStream CLASH nFailed=2\n", 0), 0u);
}

}  // namespace
