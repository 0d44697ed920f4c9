// regtool run as a child process on the same store as this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oslayer/registry.h"
#include "testing/support/CrashPoint.h"
#include "testing/support/RegistryFixture.h"
#include "testing/support/SmallFileSystem.h"
#include "testing/support/TestSeams.h"

namespace reg = oslayer::reg;
using suite_testing::ChildResult;
using suite_testing::readFile;
using suite_testing::RegistryFixture;

namespace {

// Tests drive one store both through reg:: calls in this process and through the regtool program,
// which regtool() runs as a child and returns its exit code, stdout and stderr.
class OsRegtool : public RegistryFixture {
 protected:
  ChildResult regtool(std::vector<std::string> args) {
    // This process keeps its connection open: the child must still see every committed write.
    const std::string program = suite_testing::builtProgram("regtool");
    // runProgram takes the full argument vector, so the program path is put in front as argument
    // zero.
    args.insert(args.begin(), program);
    return suite_testing::runProgram(program, args);
  }
};

// Sets one value of each type through the tool, lists them with one query, then reads three raw
// from this process. Numbers go in as decimal or 0x-hex and are listed in decimal (0x10 as 16,
// 0x1122334455667788 as 1234605616436508552); binary hex is accepted in either case and listed
// lowercase.
TEST_F(OsRegtool, SetThenQueryEveryType) {
  struct Case {
    const char *name, *type, *data, *printed;
  } cases[] = {
      {"Text", "REG_SZ", "hello world", "hello world"},
      {"Empty", "REG_SZ", "", ""},
      {"Path", "REG_EXPAND_SZ", "%HOME%\\x", "%HOME%\\x"},
      {"List", "REG_MULTI_SZ", "a|b c|d", "a|b c|d"},
      {"Count", "REG_DWORD", "4294967295", "4294967295"},
      {"Hex", "REG_DWORD", "0x10", "16"},
      {"Big", "REG_QWORD", "0x1122334455667788", "1234605616436508552"},
      {"Blob", "REG_BINARY", "00FFa0", "00ffa0"},
      {"Nothing", "REG_NONE", "", ""},
      {"(Default)", "REG_SZ", "dflt", "dflt"},
  };
  // This process holds the key open while the tool writes below it.
  reg::Key key = nullptr;
  ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "SOFTWARE\\Tool\\Deep", 0,
                               reg::Access::kRead, &key, nullptr));
  // Built in the order the values are set, so query is expected to list values in that order, one
  // name TAB type TAB data line each.
  std::string expected;
  for (const auto &c : cases) {
    // The name (Default) is passed as given; the raw read of value "" below finds dflt, so the
    // tool stores it as the unnamed value.
    ChildResult r = regtool({"set", "HKLM\\SOFTWARE\\Tool\\Deep", c.name, c.type, c.data});
    ASSERT_EQ(0, r.exitCode) << c.name << ": " << r.err;
    expected += std::string(c.name) + "\t" + c.type + "\t" + c.printed + "\n";
  }
  // Lowercase and the long hive name: the query must match key names regardless of case and accept
  // HKEY_LOCAL_MACHINE for HKLM.
  ChildResult q = regtool({"query", "hkey_local_machine\\software\\tool\\deep"});
  ASSERT_EQ(0, q.exitCode) << q.err;
  EXPECT_EQ(expected, q.out);

  // What the tool wrote is what this process reads: texts carry their NUL.
  uint8_t buf[32];
  uint32_t len = sizeof buf, type = 0;
  ASSERT_EQ(0u, reg::queryValue(key, "Text", &type, buf, &len));
  EXPECT_EQ(reg::Type::kSz, type);
  EXPECT_EQ(std::string("hello world\0", 12), std::string(reinterpret_cast<char *>(buf), len));
  len = sizeof buf;
  ASSERT_EQ(0u, reg::queryValue(key, "List", &type, buf, &len));
  // The list a|b c|d is stored with each | as a NUL separator plus a closing NUL pair: 9 bytes.
  EXPECT_EQ(std::string("a\0b c\0d\0\0", 9), std::string(reinterpret_cast<char *>(buf), len));
  len = sizeof buf;
  ASSERT_EQ(0u, reg::queryValue(key, "", &type, buf, &len));
  EXPECT_EQ(std::string("dflt\0", 5), std::string(reinterpret_cast<char *>(buf), len));
  EXPECT_EQ(0u, reg::closeKey(key));
}

// Values written here with lengths and types that pin how query prints them: text stops at the
// first NUL (ab\0cd lists as ab), a list with no closing NULs still splits (x\0y as x|y), a 4-byte
// DWORD is read little-endian (02 01 00 00 gives 2 + 1*256 = 258), and a DWORD of the wrong length
// or the unknown type 5 is listed as hex bytes, the latter under REG_TYPE_5.
TEST_F(OsRegtool, QueryShowsWhatThisProcessWrote) {
  reg::Key key = nullptr;
  ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::CurrentUser), "Software\\Mine", 0,
                               reg::Access::kAllAccess, &key, nullptr));
  auto put = [&](const char *name, uint32_t type, const std::string &data) {
    ASSERT_EQ(0u, reg::setValue(key, name, type, reinterpret_cast<const uint8_t *>(data.data()),
                                static_cast<uint32_t>(data.size())));
  };
  // Stored with no closing NUL, yet listed whole.
  put("NoNul", reg::Type::kSz, "fundo_SH_19_0.dll");
  put("Cut", reg::Type::kSz, std::string("ab\0cd", 5));
  put("ListNoClose", reg::Type::kMultiSz, std::string("x\0y", 3));
  put("Small", reg::Type::kDword, std::string("\x02\x01\0\0", 4));
  put("OddDword", reg::Type::kDword, std::string("\x01\x02", 2));
  put("Other", 5, std::string("\x0a", 1));
  EXPECT_EQ(0u, reg::closeKey(key));

  ChildResult q = regtool({"query", "HKCU\\Software\\Mine"});
  ASSERT_EQ(0, q.exitCode) << q.err;
  EXPECT_EQ(
      "NoNul\tREG_SZ\tfundo_SH_19_0.dll\n"
      "Cut\tREG_SZ\tab\n"
      "ListNoClose\tREG_MULTI_SZ\tx|y\n"
      "Small\tREG_DWORD\t258\n"
      "OddDword\tREG_DWORD\t0102\n"
      "Other\tREG_TYPE_5\t0a\n",
      q.out);
}

// Creates A\B\C, A\B2 and A\B each with value v, plus an unrelated Keep, then deletes one value
// and then the whole A tree.
TEST_F(OsRegtool, DeleteValueAndKeyTree) {
  for (const char *k : {"HKLM\\A\\B\\C", "HKLM\\A\\B2", "HKLM\\A\\B"}) {
    ASSERT_EQ(0, regtool({"set", k, "v", "REG_DWORD", "1"}).exitCode);
  }
  ASSERT_EQ(0, regtool({"set", "HKLM\\Keep", "v", "REG_SZ", "k"}).exitCode);

  // Value names match regardless of case: deleting V removes v.
  ChildResult r = regtool({"delete", "HKLM\\A\\B", "V"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  // B still has subkey C, yet lists nothing: query shows only the key's own values, not its
  // subkeys.
  EXPECT_EQ("", regtool({"query", "HKLM\\A\\B"}).out);
  r = regtool({"delete", "HKLM\\A\\B", "v"});
  // Deleting the same value again fails with exit code 2 and says not found.
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("not found")) << r.err;

  // Deleting a key removes its whole subtree, B, B2 and C with it.
  r = regtool({"delete", "HKLM\\A"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  r = regtool({"query", "HKLM\\A\\B\\C"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("HKLM\\A\\B\\C")) << r.err;
  EXPECT_EQ("v\tREG_SZ\tk\n", regtool({"query", "HKLM\\Keep"}).out);
  // A is already gone, so a second delete is a not-found failure.
  EXPECT_EQ(2, regtool({"delete", "HKLM\\A"}).exitCode);
  EXPECT_EQ(2, regtool({"delete", "HKLM"}).exitCode);  // never a whole hive
}

// The dump puts HKCU before HKLM and each key on its own line by full path, children after their
// parent in name order, with the key's values indented two spaces below it. Keys made only as
// parents (Software, Software\A) appear with no values, values on the hive itself sit under the
// bare hive name, and the empty value name shows as (Default).
TEST_F(OsRegtool, DumpListsEveryKeyInNameOrder) {
  ASSERT_EQ(0, regtool({"set", "HKLM\\Software\\b", "x", "REG_SZ", "1"}).exitCode);
  ASSERT_EQ(0, regtool({"set", "HKLM\\Software\\A\\Inner", "", "REG_DWORD", "2"}).exitCode);
  ASSERT_EQ(0, regtool({"set", "HKCU\\Top", "y", "REG_BINARY", "01"}).exitCode);
  ASSERT_EQ(0, regtool({"set", "HKLM", "root", "REG_SZ", "r"}).exitCode);
  ChildResult d = regtool({"dump"});
  ASSERT_EQ(0, d.exitCode) << d.err;
  EXPECT_EQ(
      "HKCU\n"
      "HKCU\\Top\n"
      "  y\tREG_BINARY\t01\n"
      "HKLM\n"
      "  root\tREG_SZ\tr\n"
      "HKLM\\Software\n"
      "HKLM\\Software\\A\n"
      "HKLM\\Software\\A\\Inner\n"
      "  (Default)\tREG_DWORD\t2\n"
      "HKLM\\Software\\b\n"
      "  x\tREG_SZ\t1\n",
      d.out);
}

TEST_F(OsRegtool, BadArgumentsAreNamedAndExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char *errorPart;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"query"}, "query takes"},
      {{"query", "HKXX\\a"}, "bad key \"HKXX\\a\""},
      {{"query", "HKLM\\Missing"}, "\"HKLM\\Missing\" not found"},
      {{"set", "HKLM\\a", "n", "REG_TEXT", "x"}, "unknown type \"REG_TEXT\""},
      {{"set", "HKLM\\a", "n", "REG_DWORD", "12x"}, "bad number \"12x\""},
      {{"set", "HKLM\\a", "n", "REG_DWORD", "4294967296"}, "bad number"},
      {{"set", "HKLM\\a", "n", "REG_DWORD", "-1"}, "bad number"},
      {{"set", "HKLM\\a", "n", "REG_BINARY", "abc"}, "bad hex data"},
      {{"set", "HKLM\\a", "n", "REG_SZ"}, "set takes"},
      {{"set", "Software\\a", "n", "REG_SZ", "x"}, "bad key"},
      {{"set", "HKLM\\a\\\\b", "n", "REG_SZ", "x"}, "bad key \"HKLM\\a\\\\b\""},
      {{"delete"}, "delete takes"},
      {{"dump", "extra"}, "dump takes no arguments"},
      {{"check", "extra"}, "check takes no arguments"},
  };
  // Each refused command must exit 2 and print one line on stderr naming the fault: 4294967296 is
  // one past the largest DWORD, -1 is refused rather than wrapped, abc has an odd number of hex
  // digits, Software\a has no hive and a\\b has an empty part.
  for (const auto &c : cases) {
    ChildResult r = regtool(c.args);
    const std::string label = c.args.empty() ? std::string("(none)") : c.args[0];
    EXPECT_EQ(2, r.exitCode) << label << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.errorPart)) << label << ": " << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << "one line: " << r.err;
  }
  // Nothing was written by the refused commands.
  EXPECT_EQ(2, regtool({"query", "HKLM\\a"}).exitCode);

  // Both help spellings print usage on stdout, exit 0 and leave stderr empty.
  for (const char *help : {"--help", "-h"}) {
    ChildResult r = regtool({help});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("usage: regtool query KEY")) << r.out;
    EXPECT_EQ("", r.err);
  }
}

// startProgram does not wait, so four tool processes each set a value under their own key while
// this process writes 20 values; waitProgram then collects each exit code, and each must be 0.
TEST_F(OsRegtool, ProcessesWritingAtTheSameTimeAllSucceed) {
  const std::string program = suite_testing::builtProgram("regtool");
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(suite_testing::startProgram(
        program, {program, "set", "HKLM\\Busy\\Child" + std::to_string(i), "v", "REG_DWORD", std::to_string(i)}));
  }
  reg::Key key = nullptr;
  ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "Busy\\Parent", 0, reg::Access::kAllAccess,
                               &key, nullptr));
  for (uint32_t i = 0; i < 20; ++i) {
    // The counter's own four bytes, in host byte order, are the DWORD data.
    ASSERT_EQ(0u, reg::setValue(key, ("v" + std::to_string(i)).c_str(), reg::Type::kDword,
                                reinterpret_cast<const uint8_t *>(&i), 4));
  }
  EXPECT_EQ(0u, reg::closeKey(key));
  for (pid_t pid : children) EXPECT_EQ(0, suite_testing::waitProgram(pid));
  // Each child's value is present with its number, so no overlapping write was lost.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ("v\tREG_DWORD\t" + std::to_string(i) + "\n",
              regtool({"query", "HKLM\\Busy\\Child" + std::to_string(i)}).out);
  }
}

// On a sound store check prints nothing and exits 0.
TEST_F(OsRegtool, CheckIsSilentOnASoundStore) {
  ASSERT_EQ(0, regtool({"set", "HKLM\\x", "v", "REG_SZ", "y"}).exitCode);
  ChildResult r = regtool({"check"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
}

// A writer that opened the store before another writer crashed meets the
// crashed writer's journal only when it takes its write turn. SQLite rolls
// the journal back there, and the same call checks the whole file before it
// writes; the crashed writer's value is gone and the held writer's landed.
TEST_F(OsRegtool, AWriteTurnThatRollsBackACrashedWritersJournalChecksTheWholeFile) {
  const std::string program = suite_testing::builtProgram("regtool");
  struct Case {
    const char *label;
    std::vector<std::string> held;  // regtool's arguments
    const char *queried;            // regtool query HKCU\Software\r afterwards
    const char *gone;               // a key the held writer deleted, or null
  } cases[] = {
      {"set", {"set", "HKCU\\Software\\r", "x", "REG_SZ", "fromHeld"}, "a\tREG_SZ\told\nx\tREG_SZ\tfromHeld\n", nullptr},
      {"delete key", {"delete", "HKCU\\Software\\r\\gone"}, "a\tREG_SZ\told\n", "HKCU\\Software\\r\\gone"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own store and trace file, so the two runs share no journal.
    const std::string store = dir_.file(std::string(c.label) + ".db"), trace = dir_.file(std::string(c.label) + ".trace");
    std::vector<std::string> env = suite_testing::environment();
    // Any inherited OSLAYER_REGISTRY is dropped first so the child sees one, naming this case's
    // store.
    std::erase_if(env, [](const std::string &e) { return e.rfind("OSLAYER_REGISTRY=", 0) == 0; });
    env.push_back("OSLAYER_REGISTRY=" + store);
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), program);
      return suite_testing::runProgram(program, args, &env);
    };
    // Seed: a = old, and a subkey gone for the delete case to remove.
    ASSERT_EQ(0, run({"set", "HKCU\\Software\\r", "a", "REG_SZ", "old"}).exitCode);
    ASSERT_EQ(0, run({"set", "HKCU\\Software\\r\\gone", "v", "REG_SZ", "y"}).exitCode);

    std::vector<std::string> heldArgs = c.held;
    heldArgs.insert(heldArgs.begin(), program);
    // The held writer runs heldArgs; the crasher tries to set a to fromCrasher on the same store.
    const suite_testing::CrashWhileHeld r = suite_testing::crashWhileHeld(
        store, trace, {program, heldArgs, env},
        {program, {program, "set", "HKCU\\Software\\r", "a", "REG_SZ", "fromCrasher"}, env});
    ASSERT_TRUE(r.heldWaited) << r.held.out;
    ASSERT_EQ(-1, r.crasherExit) << "the crasher was to die at its 4th sync";
    // The crasher's journal must be left for the held writer to meet at its write turn.
    ASSERT_TRUE(r.hotJournalLeft);
    EXPECT_EQ(0, r.held.exitCode) << r.held.out;

    int heldRollBacks = 0;
    // The bool adds 1 for each rollback event traced from the held writer's process.
    for (const auto &e : r.trace) heldRollBacks += e.pid == r.heldPid && e.what == "rollback";
    EXPECT_EQ(1, heldRollBacks) << "the held writer's write turn was to roll the journal back";
    // Any rollback in the trace with no whole-file check after it fails the test, whichever
    // process made it.
    for (const auto &e : suite_testing::uncheckedRollBacks(r.trace)) {
      ADD_FAILURE() << "process " << e.pid << " (held: " << r.heldPid << ") rolled back \"" << e.text
                    << "\" without a whole-file check after it";
    }
    const ChildResult q = run({"query", "HKCU\\Software\\r"});
    EXPECT_EQ(0, q.exitCode) << q.err;
    // a still reads old, so the crasher's fromCrasher was rolled back, and the held writer's own
    // change is present.
    EXPECT_EQ(c.queried, q.out);
    if (c.gone) {
      EXPECT_EQ(2, run({"query", c.gone}).exitCode);
    }
  }
}

// 3000 identical bytes that form no store: each command must exit 1 with the damaged-store
// message.
TEST_F(OsRegtool, DamagedStoreIsReportedNotReplaced) {
  const std::string junk(3000, '\x5a');
  suite_testing::writeFile(storeFile(), junk);
  for (std::vector<std::string> args : {std::vector<std::string>{"dump"},
                                        {"check"},
                                        {"query", "HKLM\\x"},
                                        {"set", "HKLM\\x", "v", "REG_SZ", "y"},
                                        {"delete", "HKLM\\x"}}) {
    ChildResult r = regtool(args);
    EXPECT_EQ(1, r.exitCode) << args[0] << ": " << r.err;  // 1: an orderly exit, not a signal
    EXPECT_NE(std::string::npos, r.err.find("registry store " + storeFile() + " is damaged or unreadable"))
        << r.err;
  }
  // Still the junk byte for byte: no command replaced or repaired the file.
  EXPECT_EQ(junk, readFile(storeFile()));
}

// Each failure of the store is told in its own words: a full disk is never
// reported as a damaged store, nor the other way round.
TEST_F(OsRegtool, StoreFailuresAreToldInTheirOwnWords) {
  // Skips unless the build has the OSLAYER_REGISTRY_FAULT seam.
  SUITE_SKIP_WITHOUT_SEAMS("OSLAYER_REGISTRY_FAULT");
  const std::string program = suite_testing::builtProgram("regtool");
  struct Case {
    uint32_t code;
    const char *words;
    const char *never;
  } cases[] = {
      {reg::Error::kDiskFull, ": the disk is full (error 112)", "damaged"},
      {reg::Error::kBadDatabase, " is damaged or unreadable (error 1009)", "disk"},
      {reg::Error::kRegistryIoFailed, " is damaged or unreadable (error 1016)", "disk"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> env = suite_testing::environment();
    // Makes setValue in the child fail with this code, so the message comes from that error, not
    // from a real disk or file.
    env.push_back("OSLAYER_REGISTRY_FAULT=setValue=" + std::to_string(c.code));
    const ChildResult r =
        suite_testing::runProgram(program, {program, "set", "HKLM\\x", "v", "REG_SZ", "y"}, &env);
    EXPECT_EQ(1, r.exitCode) << c.code << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find("registry store " + storeFile() + c.words)) << r.err;
    // The other kind's word must be absent: a full disk never mentions damaged, a damaged store
    // never mentions disk.
    EXPECT_EQ(std::string::npos, r.err.find(c.never)) << r.err;
  }
}

// A set that finds the disk full fails and says so; what the store held stays
// readable and sound, and sets work again once there is room.
TEST_F(OsRegtool, AFullDiskFailsASetUntilThereIsRoomAgain) {
  // A file system of 1 MiB (1048576 bytes); skipped where none can be mounted.
  suite_testing::SmallFileSystem disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system here: " << disk.whyNot();
  const std::string store = disk.file("registry.db");
  ::setenv("OSLAYER_REGISTRY", store.c_str(), 1);
  // Called after pointing OSLAYER_REGISTRY at the small disk; the child's error names this path,
  // so the children use it too.
  reg::resetStore();

  reg::Key key = nullptr;
  ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "SOFTWARE\\Full", 0, reg::Access::kAllAccess,
                               &key, nullptr));
  // 5 bytes: kept and its NUL.
  ASSERT_EQ(0u, reg::setValue(key, "first", reg::Type::kSz, reinterpret_cast<const uint8_t *>("kept"), 5));
  // Leaves only 160 KiB (163840 bytes) free, room for at most ten 16 KiB chunks.
  ASSERT_TRUE(disk.fillLeaving("filler", 160 * 1024));
  const std::vector<uint8_t> chunk(16 * 1024, 0x5a);
  std::string hexChunk;
  // Each 0x5a byte lists as 5a, so hexChunk is 32768 characters, the chunk in the tool's form.
  for (size_t i = 0; i < chunk.size(); ++i) hexChunk += "5a";
  std::string stored = "first\tREG_SZ\tkept\n";  // as regtool lists it
  uint32_t rc = 0;
  // Stops at the first failed set or after 100; stored gains a line only for a set that succeeded,
  // so it holds exactly what the store must keep.
  for (int i = 0; i < 100 && rc == 0; ++i) {
    const std::string name = "v" + std::to_string(i);
    rc = reg::setValue(key, name.c_str(), reg::Type::kBinary, chunk.data(), static_cast<uint32_t>(chunk.size()));
    if (rc == 0) stored += name + "\tREG_BINARY\t" + hexChunk + "\n";
  }
  EXPECT_EQ(reg::Error::kDiskFull, rc);
  EXPECT_EQ(0u, reg::closeKey(key));
  reg::resetStore();
  // The same chunk through the tool must hit the full disk too: exit 1 and the disk-full words,
  // never damaged.
  ChildResult r = regtool({"set", "HKLM\\SOFTWARE\\Full", "more", "REG_BINARY", hexChunk});
  EXPECT_EQ(1, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("registry store " + store + ": the disk is full (error 112)")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("damaged")) << r.err;

  ChildResult q = regtool({"query", "HKLM\\SOFTWARE\\Full"});
  EXPECT_EQ(0, q.exitCode) << q.err;
  // EXPECT_TRUE prints only the message on failure, not two outputs of many thousand hex digits.
  EXPECT_TRUE(q.out == stored) << "every value set before the disk was full, and no other";
  // The failed sets left the store sound.
  EXPECT_EQ(0, regtool({"check"}).exitCode);

  // Freeing the filler makes room; the same set now succeeds and is listed last.
  ASSERT_EQ(0, std::remove(disk.file("filler").c_str()));
  r = regtool({"set", "HKLM\\SOFTWARE\\Full", "more", "REG_BINARY", hexChunk});
  EXPECT_EQ(0, r.exitCode) << r.err;
  q = regtool({"query", "HKLM\\SOFTWARE\\Full"});
  EXPECT_TRUE(q.out == stored + "more\tREG_BINARY\t" + hexChunk + "\n");
}

}  // namespace
