// Configuration tokens end to end: types, stores, the manager and its file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "fundo/config/ConfigManager.h"
#include "fundo/config/ConfigStores.h"
#include "fundo/config/ConfigTypes.h"
#include "fundo/paths/FileManager.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "oslayer/sync.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/TestApp.h"
#include "testing/support/TestSupport.h"

namespace {

using suite_testing::readFile;
using suite_testing::TempDir;
using suite_testing::writeFile;

// Builds a length-prefixed string: one byte holding the text's size, then the text itself, so
// "abc" becomes the byte 3 followed by "abc"; the tokens used here are all far shorter than 256.
std::string P(const std::string &s) { return std::string(1, static_cast<char>(s.size())) + s; }
// Returns a pointer into the given string's own buffer, so that string must outlive the call; in
// Get the temporary made by P lives to the end of the full expression, which covers CfgGetDefault.
ConstPStr AsP(const std::string &pascal) { return reinterpret_cast<ConstPStr>(pascal.data()); }

// Each test gets a fresh temporary folder, an application named "tester" whose name becomes the
// file's section header, and a running configuration; TearDown undoes SetUp in reverse order.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cfg folder does not exist yet: WriteConfig creates it, and
    // TheFileIsMadeWithItsFolderAndSection shows that the manager creates it too.
    file_ = dir_.file("cfg/settings.ini");
    MGSetApp(&app_);
    MGSetPresetPrefFile(file_.c_str());
    // Application and preset file are registered before the services start, and each ASSERT ends
    // SetUp at the first step that fails.
    ASSERT_EQ(FundoStartServices(), 0);
    ASSERT_EQ(FundoInit(), 0);
    ASSERT_NE(GetConfigManager(), nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(FundoDeinit(), 0);
    EXPECT_EQ(FundoStopServices(), 0);
    MGSetPresetPrefFile(nullptr);
    MGSetApp(nullptr);
    // Puts the tick clock back, so no later test inherits the shift that Later or the wrap test
    // applied.
    oslayer::sync::setTickOffset(0);
  }
  // Writes the whole file and gives it a new modification time, then moves the tick clock on so
  // that the next read looks at the file again.
  void WriteConfig(const std::string &text) {
    ::mkdir(dir_.file("cfg").c_str(), 0777);
    writeFile(file_, text);
    // Seen as a change at the next look, a second after the last one.
    struct timespec times[2] = {{0, UTIME_OMIT}, {++stamp_, 0}};
    ::utimensat(AT_FDCWD, file_.c_str(), times, 0);
    // The mtime comes from stamp_, which rises by one second per write, so two writes in the same
    // real second still look different.
    Later();
  }
  // Offsets add up across calls in offset_; each call moves the clock 2000 further than the last.
  void Later() { oslayer::sync::setTickOffset(offset_ += 2000); }
  // Reads a token through the same length-prefixed entry point that outside callers use.
  MgErr Get(CfgTypeCode type, const std::string &token, void *value) {
    return CfgGetDefault(type, AsP(P(token)), value);
  }
  TempDir dir_;
  std::string file_;
  TestApp app_{"tester"};
  // A fixed starting mtime that WriteConfig and the wrap test raise by one each time they write.
  time_t stamp_ = 1000000;
  uint32_t offset_ = 0;
};

// Without a fixture nothing has been started, so the read fails with 42 and value keeps its 7.
TEST(ConfigBeforeStart, ReadsLeaveTheDefault) {
  int32_t value = 7;
  EXPECT_EQ(CfgGetDefault(kCfgI32, AsP(P("thpri_high")), &value), 42);
  EXPECT_EQ(value, 7);
}

TEST_F(Config, TokensReadFromTheFile) {
  // CRLF line ends; Quoted holds a quoted "yes", and bad holds text that is not a number.
  WriteConfig("[tester]\r\nLoadMemsieve=True\r\nQuoted=\"yes\"\r\nthpri_high=3\r\nbad=high\r\n");
  int32_t flag = 0;
  EXPECT_EQ(Get(kCfgBool, "LoadMemsieve", &flag), 0);
  EXPECT_EQ(flag, 1);
  flag = 0;
  // The lookup ignores case and the blanks around the name: "  quoted\t" finds Quoted.
  EXPECT_EQ(Get(kCfgBool, "  quoted\t", &flag), 0);
  EXPECT_EQ(flag, 1);
  int32_t number = 0;
  EXPECT_EQ(Get(kCfgI32, "thpri_high", &number), 0);
  EXPECT_EQ(number, 3);
  number = 9;
  // A value that does not parse and a token that is absent get different codes, and neither one
  // writes to number, which stays 9.
  EXPECT_EQ(Get(kCfgI32, "bad", &number), 21);
  EXPECT_EQ(Get(kCfgI32, "missing", &number), 20);
  EXPECT_EQ(number, 9);
  // A name made only of blanks is refused before any lookup.
  EXPECT_EQ(Get(kCfgI32, " \t ", &number), 1);
  DebugCapture capture;
  // An unregistered type code fails, and the capture must hold a message that names its four
  // characters.
  EXPECT_EQ(Get(CfgCode('X', 'X', 'X', 'X'), "thpri_high", &number), 19);
  EXPECT_TRUE(capture.Contains(2, "Unknown config type 'XXXX'."));
}

TEST_F(Config, MemoryTokensComeFirstAndStayOutOfTheFile) {
  WriteConfig("[tester]\r\nShared=1\r\n");
  ConfigManager *m = GetConfigManager();
  int32_t value = 5;
  // The last argument 1 keeps the value in memory; that value wins over the file's Shared=1.
  ASSERT_EQ(m->SetValue(kCfgI32, std::string("Shared"), &value, 1), 0);
  int32_t read = 0;
  EXPECT_EQ(Get(kCfgI32, "Shared", &read), 0);
  EXPECT_EQ(read, 5);
  ASSERT_EQ(m->SetValue(kCfgI32, std::string("MemOnly"), &value, 1), 0);
  EXPECT_EQ(readFile(file_).find("MemOnly"), std::string::npos);
  // Names differing in case: one file entry, two memory entries.
  EXPECT_EQ(Get(kCfgI32, "memonly", &read), 20);
  // Setting an existing memory token again with 0 moves it into the file and logs a warning.
  DebugCapture capture;
  value = 6;
  ASSERT_EQ(m->SetValue(kCfgI32, std::string("MemOnly"), &value, 0), 0);
  EXPECT_TRUE(capture.Contains(0, "In Memory Config Token (MemOnly) is now asked to persist in file! Not recommended."));
  EXPECT_NE(readFile(file_).find("MemOnly=6"), std::string::npos);
  // The file lookup ignores case, so "memonly" now finds MemOnly=6 in the file.
  EXPECT_EQ(Get(kCfgI32, "memonly", &read), 0);
  EXPECT_EQ(read, 6);

  // The memory store lists the keys of its default section, which is empty:
  // bare token names are not among them.
  UHandle keys = nullptr, values = nullptr;
  // Filled with 7 so the test can see that the call really writes 0.
  uint32_t count = 7;
  ASSERT_EQ(m->GetMemoryTokens(&keys, &values, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(keys, nullptr);
  EXPECT_EQ(values, nullptr);
}

TEST_F(Config, TheFileIsMadeWithItsFolderAndSection) {
  ConfigManager *m = GetConfigManager();
  int32_t value = -5;
  // With no file yet, a write to the file creates the folder, the file and the [tester] section;
  // the text ends with a blank line after the entry.
  ASSERT_EQ(m->SetValue(kCfgI32, std::string("thpri_high"), &value, 0), 0);
  EXPECT_EQ(readFile(file_), "[tester]\r\nthpri_high=-5\r\n\r\n");
  std::string text = "a;b";
  // A string token holds a std::string, and its semicolon comes back unchanged.
  ASSERT_EQ(m->SetValue(kCfgNStr, std::string("Name"), &text, 0), 0);
  std::string back;
  EXPECT_EQ(m->GetValue(kCfgNStr, std::string("Name"), &back), 0);
  EXPECT_EQ(back, "a;b");
  Path where = nullptr;
  // The returned Path belongs to the caller, who frees it with FDestroyPath.
  ASSERT_EQ(m->GetConfigFilePath(&where), 0);
  EXPECT_EQ(where->ToString("pathref_unix"), file_);
  FDestroyPath(&where);
}

TEST_F(Config, ValuesWithLineBreaksAreRefused) {
  ConfigManager *m = GetConfigManager();
  std::string injected = "x\r\nLoadMemsieve=True";
  // CR LF inside a value is refused with 1, so the value cannot add a second line that would later
  // be read as its own token.
  EXPECT_EQ(m->SetValue(kCfgNStr, std::string("Name"), &injected, 0), 1);
  EXPECT_EQ(readFile(file_).find("LoadMemsieve"), std::string::npos);
}

TEST_F(Config, AHeaderlessFileTakesTheRuntimeSection) {
  // A file without a header is still read.
  WriteConfig("LoadMemsieve=True\r\n");
  int32_t flag = 0;
  EXPECT_EQ(Get(kCfgBool, "LoadMemsieve", &flag), 0);
  EXPECT_EQ(flag, 1);
  // After the read, the file on disk has gained the [tester] header and a closing blank line.
  EXPECT_EQ(readFile(file_), "[tester]\r\nLoadMemsieve=True\r\n\r\n");
}

TEST_F(Config, TheFileIsLookedAtOncePerSecondAcrossTheTickWrap) {
  // Just below the wrap, as after 49.7 days of running.
  oslayer::sync::setTickOffset(offset_ = 0xFFFFFF00u - oslayer::sync::tickCount() + 0u);
  WriteConfig("[tester]\r\nv=1\r\n");
  int32_t v = 0;
  EXPECT_EQ(Get(kCfgI32, "v", &v), 0);
  EXPECT_EQ(v, 1);
  // The file gets a new mtime but the clock does not move, so the cached v=1 is still used.
  writeFile(file_, "[tester]\r\nv=2\r\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {++stamp_, 0}};
  ::utimensat(AT_FDCWD, file_.c_str(), times, 0);
  EXPECT_EQ(Get(kCfgI32, "v", &v), 0);
  EXPECT_EQ(v, 1);  // within the second: not looked at
  Later();           // across the wrap
  EXPECT_EQ(Get(kCfgI32, "v", &v), 0);
  EXPECT_EQ(v, 2);
}

TEST_F(Config, RemovingTokens) {
  ConfigManager *m = GetConfigManager();
  // With no file at all, the removal fails with 7.
  EXPECT_EQ(m->RemoveToken(kCfgI32, std::string("gone"), 0), 7);  // no file yet
  WriteConfig("[tester]\r\ngone=1\r\nkept=2\r\n");
  EXPECT_EQ(m->RemoveToken(kCfgI32, std::string("gone"), 0), 0);
  // The other entries stay as written, and no blank line is added this time.
  EXPECT_EQ(readFile(file_), "[tester]\r\nkept=2\r\n");
  // A removal that cannot be saved is reported: a folder stands where the
  // temporary file must go... and where the file itself must be replaced.
  ::mkdir(dir_.file("cfg/ini$$0.TMP").c_str(), 0777);
  // Folders fill every name from ini$$0.TMP to ini$$999.TMP, so whichever of these names the save
  // picks is taken; the removal must then fail, and kept=2 must stay on disk.
  for (int i = 1; i < 1000; ++i) ::mkdir(dir_.file("cfg/ini$$" + std::to_string(i) + ".TMP").c_str(), 0777);
  EXPECT_NE(m->RemoveToken(kCfgI32, std::string("kept"), 0), 0);
  EXPECT_NE(readFile(file_).find("kept=2"), std::string::npos);
}

TEST_F(Config, CoreTypeTexts) {
  struct ReadCase {
    CfgTypeCode type;
    const char *text;
    MgErr err;
    int32_t value;
  } reads[] = {{kCfgBool, "Yes", 0, 1},   {kCfgBool, "ON", 0, 1},      {kCfgBool, "TRUE", 0, 1},
               {kCfgBool, "off", 0, 0},   {kCfgBool, "0", 21, -1},     {kCfgBool, "enabled", 21, -1},
               {kCfgI32, "12abc", 0, 12}, {kCfgI32, "  -7", 0, -7},    {kCfgI32, "abc", 21, -1},
               {kCfgI32, "99999999999", 21, -1}, {3, "no", 0, 0},      {4, "42", 0, 42}};
  for (const ReadCase &c : reads) {
    SCOPED_TRACE(c.text);
    int32_t v = -1;
    EXPECT_EQ(ParseConfigValue(c.type, c.text, &v), c.err);
    EXPECT_EQ(v, c.value);
  }
  std::string text;
  int32_t minusFive = -5;
  // Integers come out with no padding and floats with six decimals, so 1.5 gives "1.500000"; any
  // nonzero Bool, such as 3, gives "True".
  ASSERT_EQ(FormatConfigValue(kCfgI32, &minusFive, &text), 0);
  EXPECT_EQ(text, "-5");
  float f = 1.5f;
  ASSERT_EQ(FormatConfigValue(kCfgF32, &f, &text), 0);
  EXPECT_EQ(text, "1.500000");
  int32_t yes = 3;
  ASSERT_EQ(FormatConfigValue(kCfgBool, &yes, &text), 0);
  EXPECT_EQ(text, "True");

  std::vector<std::string> strings{"a;b", "c\\d"};
  // Each ';' and '\\' inside an element gets a backslash, the elements are joined with ';', and
  // the whole text is quoted.
  ASSERT_EQ(FormatConfigValue(kCfgENSV, &strings, &text), 0);
  EXPECT_EQ(text, "\"a\\;b;c\\\\d\"");
  std::vector<std::string> back{"kept"};
  // Parsing the text without its quotes appends to the vector, so "kept" stays first; NStV below
  // replaces the contents instead, has no escapes and keeps the empty field.
  ASSERT_EQ(ParseConfigValue(kCfgENSV, text.substr(1, text.size() - 2), &back), 0);
  EXPECT_EQ(back, (std::vector<std::string>{"kept", "a;b", "c\\d"}));
  ASSERT_EQ(ParseConfigValue(kCfgNStV, "a;;b", &back), 0);
  EXPECT_EQ(back, (std::vector<std::string>{"a", "", "b"}));

  UHandle list = DSNewHandle(4);
  // The handle starts with 4 bytes and grows; its first int32 is the count, 3, followed by the
  // numbers, and the blanks around each number are allowed.
  ASSERT_EQ(ParseConfigValue(kCfgI32L, "1; 2 ;3", list), 0);
  int32_t numbers[4] = {};
  std::memcpy(numbers, *list, sizeof numbers);
  EXPECT_EQ(numbers[0], 3);
  EXPECT_EQ(numbers[1], 1);
  EXPECT_EQ(numbers[3], 3);
  ASSERT_EQ(FormatConfigValue(kCfgI32L, list, &text), 0);
  // Unlike the string lists, the number list is written without quotes.
  EXPECT_EQ(text, "1;2;3");
  EXPECT_EQ(ParseConfigValue(kCfgI32L, "1;x", list), 21);

  UHandle pstr = DSNewHandle(1);
  // 256 characters are too many; 255 fit, and the handle then holds 256 bytes: one length byte
  // plus the text.
  EXPECT_EQ(ParseConfigValue(kCfgPStr, std::string(256, 'p'), pstr), 21);
  ASSERT_EQ(ParseConfigValue(kCfgPStr, std::string(255, 'p'), pstr), 0);
  EXPECT_EQ(DSGetHandleSize(pstr), 256u);
  // Ten bytes for "ab;;c"; formatting gives the five characters back, semicolons included, inside
  // quotes.
  ASSERT_EQ(ParseConfigValue(kCfgCPSt, "ab;;c", list), 0);
  EXPECT_EQ(DSGetHandleSize(list), 5u + 5u);
  ASSERT_EQ(FormatConfigValue(kCfgCPSt, list, &text), 0);
  EXPECT_EQ(text, "\"ab;;c\"");
  ASSERT_EQ(ParseConfigValue(kCfgECPS, "a\\;b;c", list), 0);
  ASSERT_EQ(FormatConfigValue(kCfgECPS, list, &text), 0);
  EXPECT_EQ(text, "\"a\\;b;c\"");
  DSDisposeHandle(pstr);
  DSDisposeHandle(list);

  Path path = nullptr;
  // Empty text still gives a non-null Path, of type 2.
  ASSERT_EQ(ParseConfigValue(kCfgPath, "", &path), 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(FTypeOfPath(path), 2);
  ASSERT_EQ(ParseConfigValue(kCfgPath, "C:\\x\\y", &path), 0);
  ASSERT_EQ(FormatConfigValue(kCfgPath, path, &text), 0);
  EXPECT_EQ(text, "C:\\x\\y");
  FDestroyPath(&path);
  std::list<PathRef> paths;
  // The empty middle field becomes an entry whose Element() is null, and formatting puts the empty
  // slot back between the two semicolons.
  ASSERT_EQ(ParseConfigValue(kCfgPRfL, "C:\\a;;C:\\b", &paths), 0);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(std::next(paths.begin())->Element(), nullptr);
  ASSERT_EQ(FormatConfigValue(kCfgPRfL, &paths, &text), 0);
  EXPECT_EQ(text, "\"C:\\a;;C:\\b\"");

  UHandle plst = DSNewHandle(4);
  // The blanks around entries are trimmed, the blank entry is dropped, and the space inside "C:\\b
  // c" is kept.
  ASSERT_EQ(ParseConfigValue(kCfgPLst, " C:\\a; ;C:\\b c", plst), 0);
  ASSERT_EQ(FormatConfigValue(kCfgPLst, plst, &text), 0);
  EXPECT_EQ(text, "\"C:\\a;C:\\b c\"");
  int32_t count = 0;
  // Layout read by the test: an int32 count at offset 0, then one Path per entry from offset 4;
  // each Path belongs to the caller and is freed before the handle is.
  std::memcpy(&count, *plst, sizeof count);
  for (int32_t i = 0; i < count; ++i) {
    Path p = nullptr;
    std::memcpy(&p, *plst + 4 + i * sizeof(Path), sizeof p);
    FDestroyPath(&p);
  }
  DSDisposeHandle(plst);

  // Registering code 4 again, with null functions, is refused with 42.
  EXPECT_EQ(RegisterConfigType(4, nullptr, nullptr), 42);
}

// The type registry exists only between FundoInit and FundoDeinit, while the services keep
// running.
TEST_F(Config, TypesGoWithTheirService) {
  ASSERT_EQ(FundoDeinit(), 0);
  int32_t v = 0;
  EXPECT_EQ(ParseConfigValue(kCfgBool, "true", &v), 42);  // no registry lock either
  ASSERT_EQ(FundoInit(), 0);
  EXPECT_EQ(ParseConfigValue(kCfgBool, "true", &v), 0);
}

// Four application queries choose the runtime name; the cases show that 16 outranks 13, 13
// outranks 14, and 14 outranks 15.
TEST(ConfigNaming, RuntimeNameAndFileName) {
  struct App : TestApp {
    using TestApp::TestApp;
    int32_t q13 = 0, q14 = 0, q15 = 0, q16 = 0;
    int32_t AppQuery13() override { return q13; }
    int32_t AppQuery14() override { return q14; }
    int32_t AppQuery15() override { return q15; }
    int32_t AppQuery16() override { return q16; }
  } app("X");
  MGSetApp(&app);
  EXPECT_EQ(GetRuntimeName(), "X");
  app.q15 = 1;
  EXPECT_EQ(GetRuntimeName(), "XFFRT");
  app.q14 = 1;
  EXPECT_EQ(GetRuntimeName(), "XRT");
  app.q13 = 1;
  EXPECT_EQ(GetRuntimeName(), "X");
  app.q16 = 1;
  EXPECT_EQ(GetRuntimeName(), "vxrt");
  // The file name stays "X.ini" even though the runtime name is now "vxrt".
  EXPECT_EQ(GetConfigFileName(), "X.ini");
  MGSetApp(nullptr);
}

TEST(ConfigMemoryStore, SectionsAreTheTextBeforeAFullStop) {
  // The store is built and destroyed inside the inner block, while the services are running.
  ASSERT_EQ(FundoStartServices(), 0);
  {
    MemoryMapConfigOperations store("");
    ASSERT_EQ(store.SetValue("A.B", "1"), 0);
    // The text before the first full stop is the section: "A.B" is key B in section A, and ".C" is
    // key C in the section named "".
    ASSERT_EQ(store.SetValue(".C", "2"), 0);
    std::vector<std::string> out;
    ASSERT_EQ(store.ListSections(&out), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"", "A"}));
    out.clear();
    ASSERT_EQ(store.ListKeys("A", &out), 0);
    EXPECT_EQ(out, std::vector<std::string>{"B"});
    out.clear();
    // Without a section argument, the keys listed are those of the default section given to the
    // constructor, here "".
    ASSERT_EQ(store.ListKeys(&out), 0);
    EXPECT_EQ(out, std::vector<std::string>{"C"});
    EXPECT_EQ(store.RemoveKey("A.B"), 0);
    // Removing a key a second time fails with 20.
    EXPECT_EQ(store.RemoveKey("A.B"), 20);
  }
  EXPECT_EQ(FundoStopServices(), 0);
}

}  // namespace

namespace {

// Three full start, init, deinit and stop cycles in one process must each read the preset file
// again and leave no manager behind.
TEST(ConfigRestart, TheWholeConfigurationStartsAgainInOneProcess) {
  TempDir dir;
  std::string file = dir.file("restart.ini");
  writeFile(file, "[again]\r\nthpri_high=4\r\n");
  TestApp app{"again"};
  MGSetApp(&app);
  MGSetPresetPrefFile(file.c_str());
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(FundoStartServices(), 0);
    ASSERT_EQ(FundoInit(), 0);
    int32_t v = 0;
    EXPECT_EQ(CfgGetDefault(kCfgI32, AsP(P("thpri_high")), &v), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(FundoDeinit(), 0);
    EXPECT_EQ(FundoStopServices(), 0);
    EXPECT_EQ(GetConfigManager(), nullptr);
  }
  MGSetPresetPrefFile(nullptr);
  MGSetApp(nullptr);
}

}  // namespace
