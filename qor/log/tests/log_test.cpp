/*
 * Tests ILogImp through each of its outputs. A Recorder stands in for the additional output (bit
 * 0x8), an oslayer observer watches the debugger output (0x4), captured stdout catches the console
 * (0x1), and the file (0x2) is read back from a temporary folder. The cases cover the line layout
 * for each output bit, the type and keyword given to the additional output, the Info mask and the
 * counters, typed inserters and Printf, and the UTF-16LE file with its mark, banner, appending and
 * size wrap. They also cover file failures, the name and output bits, the controller callbacks,
 * and whole lines under concurrent writers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oslayer/debugout.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/LogImp.h"
#include "qor/log/internal/Text.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::util::file::log::IAdditionalOutput;
using qor::util::file::log::IAdditionalOutputCallBack;
using qor::util::file::log::ILogImp;
using qor::util::file::log::ILogOut;
using suite_testing::readFile;
using suite_testing::TempDir;

// Records every line handed to the additional output.
struct Recorder : IAdditionalOutput {
  virtual ~Recorder() = default;
  struct Entry {
    unsigned type;
    int keyword;
    std::u16string text;
  };
  // Keeps the type, keyword and text of each call in order, so tests can check both the content
  // and the number of lines.
  void Write(const unsigned &type, const int &keyword, const char16_t *text) override {
    entries.push_back({type, keyword, text});
  }
  // Keeps the one attached callback so a test can call Enable and Disable on it as a controller
  // would.
  void Attach(IAdditionalOutputCallBack *callback) override { attached = callback; }
  void Detach(IAdditionalOutputCallBack *callback) override {
    if (attached == callback) attached = nullptr;
  }
  // Counts the calls, so destruction can be checked to release the output exactly once.
  unsigned Release() override {
    ++released;
    return 1;
  }
  std::vector<Entry> entries;
  IAdditionalOutputCallBack *attached = nullptr;
  int released = 0;
};

// Converts with the log's own text functions, so lines are compared as UTF-8.
std::string Utf8(const std::u16string &text) {
  std::string out;
  qor_log_internal::AppendWideAsUtf8(out, text.data(), text.size());
  return out;
}

std::u16string Wide(const std::string &utf8) {
  std::u16string out;
  qor_log_internal::AppendUtf8(out, utf8.c_str());
  return out;
}

// Gives the raw bytes of the UTF-16 text in host order. They match the file's UTF-16LE bytes only
// on a little-endian host.
std::string Bytes(const std::u16string &text) {
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// 57 units, written followed by CR LF at every opening of the file.
const std::u16string kBanner = u"***************** New logfile section *******************";
// The UTF-16LE byte-order mark.
const std::string kBom = "\xFF\xFE";

unsigned Mask(unsigned m) { return m; }

class LogTest : public ::testing::Test {
 protected:
  Recorder recorder_;
  TempDir dir_;
};

TEST_F(LogTest, LineLayoutFollowsTheOutputBits) {
  struct Case {
    unsigned outputs;
    const char *source;
    unsigned line;
    int kind;  // 0 fatal, 1 error, 2 warning, 3 info
    unsigned level;
    const char *expected;  // after an optional "T=<n>s: "
    bool time;
  };
  // With 0x8 alone a line holds the name prefix, the kind and the text. 0x80000000 adds the source
  // base name (cut after the last '/' or '\') and the line number, unless the source is null.
  // 0x40000000 puts the "T=<n>s: " time first.
  const Case cases[] = {
      {0x8, "C:\\src\\a.src", 7, 1, 0, "Zelt5: ERROR: text", false},
      {0x8, nullptr, 7, 0, 0, "Zelt5: FATALERROR: text", false},
      {0x8, "a.src", 7, 2, 0, "Zelt5: Warning: text", false},
      {0x8, "a.src", 7, 3, 2, "Zelt5: Info(02): text", false},
      {0x8, "a.src", 7, 3, 33, "Zelt5: Info(33): text", false},
      {0x80000008, "C:\\src\\a.src", 7, 1, 0, "a.src(7): Zelt5: ERROR: text", false},
      {0x80000008, "/work/x/Zelt5Model.cpp", 195, 3, 2, "Zelt5Model.cpp(195): Zelt5: Info(02): text", false},
      {0x80000008, nullptr, 195, 1, 0, "Zelt5: ERROR: text", false},
      {0xC0000008, "C:\\src\\a.src", 7, 3, 2, "a.src(7): Zelt5: Info(02): text", true},
      {0x40000008, "a.src", 7, 2, 0, "Zelt5: Warning: text", true},
  };
  for (const Case &c : cases) {
    Recorder recorder;
    unsigned mask = 0xFFFFFFFF;
    // Each case gets its own recorder and log, so entries[0] is always this case's line.
    ILogImp log(nullptr, u"Zelt5", mask, &recorder);
    log.SetOutputs(c.outputs);
    switch (c.kind) {
      case 0: log.Fatal(c.source, c.line) << u"text"; break;
      case 1: log.Error(c.source, c.line) << u"text"; break;
      case 2: log.Warning(c.source, c.line) << u"text"; break;
      default: log.Info(c.source, c.line, c.level) << u"text"; break;
    }
    ASSERT_EQ(1u, recorder.entries.size()) << c.expected;
    std::string line = Utf8(recorder.entries[0].text);
    if (c.time) {
      // The time prefix is checked by shape only: "T=", at least one digit, then "s: ".
      size_t digits = line.find_first_not_of("0123456789", 2);
      ASSERT_TRUE(line.rfind("T=", 0) == 0 && digits > 2 && line.compare(digits, 3, "s: ") == 0) << line;
      line = line.substr(digits + 3);
    }
    EXPECT_EQ(c.expected, line);
  }
}

TEST_F(LogTest, LineTypeAndKeywordFollowTheKind) {
  unsigned mask = 0xFFFFFFFF;
  ILogImp log(nullptr, u"", mask, &recorder_);
  log.SetOutputs(0x8);
  log.Fatal("a", 1) << u"x";
  log.Error("a", 1) << u"x";
  log.Warning("a", 1) << u"x";
  log.Info("a", 1, 5u) << u"x";
  log.Info("a", 1, 33u) << u"x";
  log.Info("a", 1, 31u) << u"x";
  ASSERT_EQ(6u, recorder_.entries.size());
  // Fatal, error, warning and Info give types 3, 2, 1 and 0. An Info keyword is the bit of its
  // level: 5 gives 1 << 5, 33 lands on 1 << 1 like level 1, and 31 gives bit 31, which reads back
  // as a negative int.
  const unsigned types[] = {3, 2, 1, 0, 0, 0};
  const int keywords[] = {0, 0, 0, 1 << 5, 1 << 1, int(0x80000000u)};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(types[i], recorder_.entries[i].type) << i;
    EXPECT_EQ(keywords[i], recorder_.entries[i].keyword) << i;
  }
}

TEST_F(LogTest, InfoLevelOutsideTheMaskBuildsNoLine) {
  unsigned mask = 0x2;  // level 1 only (and 33, which maps onto bit 1)
  ILogImp log(nullptr, u"Zelt5", mask, &recorder_);
  log.SetOutputs(0x8);
  ILogOut off = log.Info("a", 1, 2u);
  // A level outside the mask yields a holder with no line, and inserting into that holder does
  // nothing.
  EXPECT_FALSE(off.HoldsLine());
  off << u"never" << 5 << 2.5 << "x";
  qor::util::file::log::ILog &asInterface = log;
  // Level 0 is bit 0, which is not in 0x2.
  asInterface.Info("a", 1, 0u) << u"never";
  EXPECT_TRUE(log.Info("a", 1, 33u).HoldsLine());
  log.Info("a", 1, 1u) << u"once";
  // The first entry comes from the level 33 holder of the check above, which was let go without
  // any text.
  ASSERT_EQ(2u, recorder_.entries.size());
  EXPECT_EQ(u"Zelt5: Info(01): once", recorder_.entries[1].text);
}

TEST_F(LogTest, CountsGrowEvenWithoutOutputs) {
  unsigned mask = 0xFFFFFFFF;
  ILogImp log(nullptr, u"Zelt5", mask, &recorder_);
  EXPECT_EQ(0u, log.GetOutputs());
  EXPECT_FALSE(log.Error("a", 1).HoldsLine());
  EXPECT_FALSE(log.Fatal("a", 1).HoldsLine());
  EXPECT_FALSE(log.Warning("a", 1).HoldsLine());
  EXPECT_FALSE(log.Info("a", 1, 0u).HoldsLine());
  // Fatal counts as an error, giving 2 errors and 1 warning; Info lines are not counted.
  EXPECT_EQ(2u, log.GetErrorCount());
  EXPECT_EQ(1u, log.GetWarningCount());
  EXPECT_TRUE(recorder_.entries.empty());
}

TEST_F(LogTest, TypedInsertersFormatTheirValues) {
  unsigned mask = 1;
  ILogImp log(nullptr, u"", mask, &recorder_);
  log.SetOutputs(0x8);
  auto text = [&](auto fill) {
    recorder_.entries.clear();
    fill(log.Info(nullptr, 0, 0u));
    // The prefix is empty, so the fixed ": Info(00): " is 12 units and is cut away before
    // comparing.
    return recorder_.entries.empty() ? std::string("<none>") : Utf8(recorder_.entries[0].text.substr(12));
  };
  EXPECT_EQ("-5", text([](ILogOut o) { o << -5; }));
  EXPECT_EQ("4294967295", text([](ILogOut o) { o << 0xFFFFFFFFu; }));
  EXPECT_EQ("-9223372036854775808", text([](ILogOut o) { o << static_cast<long long>(INT64_MIN); }));
  EXPECT_EQ("18446744073709551615", text([](ILogOut o) { o << static_cast<unsigned long long>(UINT64_MAX); }));
  EXPECT_EQ("18446744073709551615", text([](ILogOut o) { o << size_t(SIZE_MAX); }));
  EXPECT_EQ("-9223372036854775808", text([](ILogOut o) { o << int64_t(INT64_MIN); }));
  EXPECT_EQ("255 -128 65535 -32768",
            text([](ILogOut o) {
              o << static_cast<unsigned char>(255) << u" " << static_cast<signed char>(-128) << u" "
                << static_cast<unsigned short>(65535) << u" " << static_cast<short>(-32768);
            }));
  EXPECT_EQ("1.5 0.1 1e+30", text([](ILogOut o) { o << 1.5f << u" " << 0.1 << u" " << 1e30; }));
  EXPECT_EQ("caf\xC3\xA9 \xF0\x9F\x98\x80", text([](ILogOut o) { o << "caf\xC3\xA9 " << "\xF0\x9F\x98\x80"; }));
  // An invalid UTF-8 byte becomes U+FFFD (bytes EF BF BD), and the text around it stays.
  EXPECT_EQ("a\xEF\xBF\xBD" "b", text([](ILogOut o) { o << "a\xFF" "b"; }));
  // Null narrow and null wide pointers add nothing to the line.
  EXPECT_EQ("wide", text([](ILogOut o) { o << static_cast<const char *>(nullptr) << u"wide"
                                           << static_cast<const char16_t *>(nullptr); }));
  EXPECT_EQ("std kelp", text([](ILogOut o) {
              o << std::u16string(u"std") << std::string(" ") << qor::kelp::StringBase(u"kelp");
            }));
  EXPECT_EQ("n=7 s=abc", text([](ILogOut o) { o.Line()->Printf(u"n=%d s=%s", 7, u"abc"); }));
  // PrintfLine ends the text with the CR LF line separator.
  EXPECT_EQ("x\r\n", text([](ILogOut o) { o.Line()->PrintfLine(u"x"); }));
}

TEST_F(LogTest, PrintfCutsAt2047Characters) {
  unsigned mask = 1;
  ILogImp log(nullptr, u"", mask, &recorder_);
  log.SetOutputs(0x8);
  std::u16string longText(3000, u'x');
  log.Info(nullptr, 0, 0u).Line()->Printf(u"%s", longText.c_str());
  ASSERT_EQ(1u, recorder_.entries.size());
  // Printf keeps 2047 units of the 3000, after the 12-unit prefix.
  EXPECT_EQ(12u + 2047u, recorder_.entries[0].text.size());
}

TEST_F(LogTest, NewFileHoldsMarkBannerAndLines) {
  const std::string path = dir_.file("run.log");
  unsigned mask = 1;
  ILogImp log(Wide(path).c_str(), u"Zelt5", mask, nullptr);
  // A file name given to the constructor sets the file output bit 0x2 by itself.
  EXPECT_EQ(0x2u, log.GetOutputs());
  log.Error(nullptr, 0) << u"first \u00E9";
  log.Info(nullptr, 0, 0u) << u"second";
  log.Flush();
  // A new file holds the mark, then the banner, then each line with CR LF, all in UTF-16LE.
  const std::string expected = kBom + Bytes(kBanner + u"\r\n" + u"Zelt5: ERROR: first \u00E9\r\n" +
                                            u"Zelt5: Info(00): second\r\n");
  EXPECT_EQ(expected, readFile(path));

  // Writing after the close reopens the same file and appends a new banner, without another mark.
  log.CloseFile();
  log.Warning(nullptr, 0) << u"third";
  EXPECT_EQ(expected + Bytes(kBanner + u"\r\n" + u"Zelt5: Warning: third\r\n"), readFile(path));
}

TEST_F(LogTest, ExistingFileIsAppendedWithoutMark) {
  const std::string path = dir_.file("old.log");
  // An existing file gets no mark; the banner and lines follow its old content directly.
  suite_testing::writeFile(path, "older");
  unsigned mask = 0;
  ILogImp log(Wide(path).c_str(), u"P", mask, nullptr);
  log.Error(nullptr, 0) << u"x";
  EXPECT_EQ("older" + Bytes(kBanner + u"\r\nP: ERROR: x\r\n"), readFile(path));
}

TEST_F(LogTest, SizeLimitWrapsToJustAfterTheMark) {
  const std::string path = dir_.file("wrap.log");
  unsigned mask = 0;
  ILogImp log(Wide(path).c_str(), u"", mask, nullptr);
  log.SetMaxSizeKB(1);
  EXPECT_EQ(1u, log.GetMaxSizeKB());
  // Banner: 57 units + CR LF = 118 bytes, so the position starts at 2 + 118 = 120.
  // Each line ": ERROR: " (9) + 41 letters = 50 units = 100 bytes counted, 4 more written.
  std::u16string body(41, u'a');
  std::string expected = kBom + Bytes(kBanner + u"\r\n");
  for (int i = 0; i < 10; ++i) {  // position 120 + 10 * 100 = 1120 > 1024 after the tenth
    log.Error(nullptr, 0) << body.c_str();
    expected += Bytes(u": ERROR: " + body + u"\r\n");
  }
  EXPECT_EQ(expected, readFile(path));
  // The position reached 1120 after the tenth line, past the 1024-byte limit, so this line goes to
  // byte offset 2, over the banner. The older bytes after it stay.
  log.Error(nullptr, 0) << u"new";
  std::string wrapped = expected;
  std::string fresh = Bytes(u": ERROR: new\r\n");
  wrapped.replace(2, fresh.size(), fresh);
  EXPECT_EQ(wrapped, readFile(path));  // stale text stays behind the new line
  log.Error(nullptr, 0) << u"next";
  std::string next = Bytes(u": ERROR: next\r\n");
  // The next line follows the wrapped one, not the end of the file.
  wrapped.replace(2 + fresh.size(), next.size(), next);
  EXPECT_EQ(wrapped, readFile(path));
}

TEST_F(LogTest, LargeSizeLimitsDoNotWrapIn32Bits) {
  unsigned mask = 0;
  ILogImp log(nullptr, u"", mask, nullptr);
  for (unsigned kb : {4194303u, 4194304u, 4194305u, 0xFFFFFFFFu}) {
    // 4194304 KB is exactly 2^32 bytes, the edge a 32-bit byte count would pass. Each value must
    // read back unchanged.
    log.SetMaxSizeKB(kb);
    EXPECT_EQ(kb, log.GetMaxSizeKB());
  }
  // 4194305 KB once became 1024 bytes: lines then kept landing at offset 2.
  const std::string path = dir_.file("big.log");
  log.SetFileName(Wide(path).c_str());
  log.SetMaxSizeKB(4194305u);
  std::u16string body(600, u'b');
  for (int i = 0; i < 3; ++i) log.Error(nullptr, 0) << body.c_str();
  // 2 mark bytes, plus 118 banner bytes, plus three lines of 9 + 600 + 2 units at 2 bytes each: 2
  // + 118 + 3666 = 3786, so no wrap took place.
  EXPECT_EQ(2u + 118u + 3u * (9u + 600u + 2u) * 2u, readFile(path).size());
}

void CollectDebugger(void *context, const oslayer::dbg::Message &message) {
  // Only messages at level -1 that carry text are kept, and these are the lines the tests compare.
  if (message.level == -1 && message.text) static_cast<std::vector<std::string> *>(context)->push_back(message.text);
}

TEST_F(LogTest, UnopenableFileFallsSilentWithOneMessage) {
  std::vector<std::string> seen;
  oslayer::dbg::addObserver(&CollectDebugger, &seen);
  const std::string path = dir_.file("missing/folder/x.log");
  unsigned mask = 1;
  ILogImp log(Wide(path).c_str(), u"Zelt5", mask, nullptr);
  // The debugger output is added so that both the failure report and the lines can be seen, while
  // the file bit stays set.
  log.SetOutputs(0x2 | 0x4);
  log.Error(nullptr, 0) << u"one";
  log.Info(nullptr, 0, 0u) << u"two";
  oslayer::dbg::removeObserver(&CollectDebugger, &seen);
  // There is one report for the failed open; after it the lines still reach the debugger, and the
  // second line brings no repeat of the report.
  EXPECT_THAT(seen, ::testing::ElementsAre("Zelt5: ERROR: Unable to open log file '" + path + "'",
                                           "Zelt5: ERROR: one", "Zelt5: Info(00): two"));
  EXPECT_EQ("", readFile(path));
}

TEST_F(LogTest, UnwritableFileFallsSilentWithOneMessage) {
  // /dev/full can be opened but fails every write, so this test takes the write-failure path.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  std::vector<std::string> seen;
  oslayer::dbg::addObserver(&CollectDebugger, &seen);
  unsigned mask = 0;
  ILogImp log(u"/dev/full", u"Zelt5", mask, nullptr);
  log.SetOutputs(0x2 | 0x4);
  log.Error(nullptr, 0) << u"one";
  log.Error(nullptr, 0) << u"two";
  oslayer::dbg::removeObserver(&CollectDebugger, &seen);
  EXPECT_THAT(seen, ::testing::ElementsAre("Zelt5: ERROR: Unable to write log file '/dev/full'", "Zelt5: ERROR: one",
                                           "Zelt5: ERROR: two"));
  // Lines whose write failed still count, giving two errors.
  EXPECT_EQ(2u, log.GetErrorCount());
}

TEST_F(LogTest, DebuggerOutputGetsTheLineWithoutSeparator) {
  std::vector<std::string> seen;
  oslayer::dbg::addObserver(&CollectDebugger, &seen);
  unsigned mask = 0;
  ILogImp log(nullptr, u"Zelt5", mask, nullptr);
  // The current outputs are read and OR-ed with 0x4, so the bits already set stay set.
  unsigned outputs = log.GetOutputs() | 0x4;
  log.SetOutputs(outputs);
  log.Warning("C:\\x\\plugin.cpp", 3) << u"caf\u00E9";
  oslayer::dbg::removeObserver(&CollectDebugger, &seen);
  // The debugger gets UTF-8 text without CR LF. There is no source part because bit 0x80000000 is
  // off.
  EXPECT_THAT(seen, ::testing::ElementsAre("Zelt5: Warning: caf\xC3\xA9"));
}

TEST_F(LogTest, ConsoleGetsUtf8LinesWithSeparator) {
  unsigned mask = 0;
  ILogImp log(nullptr, u"Zelt5", mask, nullptr);
  log.SetOutputs(0x1);
  ::testing::internal::CaptureStdout();
  log.Error(nullptr, 0) << u"\u00FC";
  log.Flush();
  // The console gets the UTF-8 line with CR LF; Flush pushes it out before the capture ends.
  EXPECT_EQ("Zelt5: ERROR: \xC3\xBC\r\n", ::testing::internal::GetCapturedStdout());
}

TEST_F(LogTest, FileNameBufferMustHoldNameAndTerminator) {
  unsigned mask = 0;
  ILogImp log(u"/tmp/abc.log", u"", mask, nullptr);
  char16_t buffer[13];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  log.GetFileName(buffer, 0);
  EXPECT_EQ(u'#', buffer[0]);
  // With room 12 the 12-unit name plus its NUL does not fit, so only an empty string is written.
  // Room 0 left the buffer alone.
  log.GetFileName(buffer, 12);  // 12 units + terminator needed: one too small
  EXPECT_EQ(u"", std::u16string(buffer));
  log.GetFileName(buffer, 13);
  EXPECT_EQ(u"/tmp/abc.log", std::u16string(buffer));
}

TEST_F(LogTest, FileNameDecidesTheFileBit) {
  unsigned mask = 0;
  ILogImp log(nullptr, u"", mask, nullptr);
  EXPECT_EQ(0u, log.GetOutputs());
  log.SetFileName(Wide(dir_.file("a.log")).c_str());
  EXPECT_EQ(0x2u, log.GetOutputs());
  // A null name leaves the file bit set, while an empty name clears it.
  log.SetFileName(nullptr);
  EXPECT_EQ(0x2u, log.GetOutputs());
  log.SetFileName(u"");
  EXPECT_EQ(0u, log.GetOutputs());
}

TEST_F(LogTest, ControllerBitSurvivesSetOutputs) {
  unsigned mask = 0x3;
  ILogImp log(nullptr, u"", mask, &recorder_);
  ASSERT_NE(nullptr, recorder_.attached);
  // An Enable from the controller sets bit 0x10 and replaces the configured Info mask 0x3.
  recorder_.attached->Enable(0x7FFFFFFFu);
  EXPECT_EQ(0x10u, log.GetOutputs());
  EXPECT_EQ(0x7FFFFFFFu, log.GetInfoMask());
  // SetOutputs cannot clear the controller bit while the controller has the log enabled.
  log.SetOutputs(Mask(0));
  EXPECT_EQ(0x10u, log.GetOutputs());
  log.Info(nullptr, 0, 4u) << u"through the controller";
  EXPECT_EQ(1u, recorder_.entries.size());
  // This sets 0x8 only. Disable then drops 0x10 and resets the Info mask to 0, which leaves 0x8.
  log.SetOutputs(Mask(0xFFFFFFEFu & 0x8));
  recorder_.attached->Disable();
  EXPECT_EQ(0x8u, log.GetOutputs());
  EXPECT_EQ(0u, log.GetInfoMask());
}

TEST_F(LogTest, DestructionDetachesAndReleasesTheOutput) {
  {
    unsigned mask = 0;
    ILogImp log(nullptr, u"", mask, &recorder_);
    EXPECT_NE(nullptr, recorder_.attached);
  }
  // Leaving the scope detaches the log from the output and releases the output once.
  EXPECT_EQ(nullptr, recorder_.attached);
  EXPECT_EQ(1, recorder_.released);
}

TEST_F(LogTest, DeleteLogFileRemovesIt) {
  const std::string path = dir_.file("gone.log");
  unsigned mask = 0;
  ILogImp log(Wide(path).c_str(), u"", mask, nullptr);
  log.Error(nullptr, 0) << u"x";
  EXPECT_FALSE(readFile(path).empty());
  log.DeleteLogFile();
  EXPECT_EQ("", readFile(path));
  // The file itself is gone, not just emptied.
  EXPECT_NE(0, ::access(path.c_str(), F_OK));
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  const std::string path = dir_.file("threads.log");
  unsigned mask = 0;
  ILogImp log(Wide(path).c_str(), u"", mask, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      // 4 threads times 200 lines gives 800 errors, each line built from several inserters.
      for (int i = 0; i < 200; ++i) log.Error(nullptr, 0) << u"thread " << t << u" line " << i;
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(800u, log.GetErrorCount());
  // Skips the 2-byte mark; the rest is UTF-16LE text.
  std::string bytes = readFile(path).substr(2);
  std::u16string text(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
  std::string utf8 = Utf8(text);
  // Every line whole: the text splits at CR LF into the banner and 800 lines
  // of the one form, each number once per thread.
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = utf8.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(utf8.substr(at, end - at));
  }
  // The banner plus 800 lines; 800 distinct texts show that no line was lost, repeated or merged
  // with another.
  ASSERT_EQ(801u, lines.size());
  std::set<std::string> distinct(lines.begin() + 1, lines.end());
  EXPECT_EQ(800u, distinct.size());
  for (const std::string &l : distinct) EXPECT_EQ(0u, l.rfind(": ERROR: thread ", 0)) << l;
}

}  // namespace
