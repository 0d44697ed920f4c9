// odsfetch downloading and uploading content against the test server: the
// files it writes, the calls the server records, and the statuses of every
// refusal, as a user running the program sees them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

namespace fs = std::filesystem;
using suite_testing::builtProgram;
using suite_testing::ChildResult;
using suite_testing::readFile;
using suite_testing::readUtf16Log;
using suite_testing::runProgram;
using suite_testing::TempDir;
using suite_testing::writeFile;

// Exit codes carry only the low byte of a status, so a status of -26 is expected as exit code 230
// (-26 & 0xFF) and a status of -1002 as exit code 22.
int TransferLow(int status) { return status & 0xFF; }

// Byte i is i % 251, so the pattern repeats every 251 bytes and fits no power-of-two block. With
// 1000000-byte blocks, each block starts 16 bytes further into the pattern (1000000 % 251 = 16),
// so a block that is swapped, lost or repeated changes the file.
std::string Generated(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

// The password part of these credentials is the text that the log and output checks search for.
const char kAuth[] = "USER=anna,PASSWORD=geheim";

// A test server over the content fixture, in a folder of its own.
struct Server {
  // Makes the folder, then starts a server on the model and content fixture. Any extra arguments,
  // such as --fail rules or naming options, come after the fixture arguments.
  Server(const std::string &where, std::vector<std::string> extra = {}) : folder(where) {
    fs::create_directories(folder);
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/files.model", "--files",
                                     odsserver::FixtureDir() + "/files.content"};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<odsserver::ServerProcess>(folder, args);
  }
  std::string folder;
  std::unique_ptr<odsserver::ServerProcess> process;
};

// A substring match on any line, so "createBlob" matches every recorded call that contains it.
bool Has(const std::vector<std::string> &lines, const std::string &part) {
  for (const auto &l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// The calls whose record line ends with `suffix`, in order.
std::vector<std::string> Ending(const std::vector<std::string> &lines, const std::string &suffix) {
  std::vector<std::string> out;
  for (const auto &l : lines) {
    // The size check comes first so the offset l.size() - suffix.size() cannot wrap around. A
    // suffix longer than a line never matches it.
    if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(l);
  }
  return out;
}

// Lists the names in the folder, not its subfolders, that end in ".part". The check `> 5` means a
// name that is only ".part" is not counted.
std::vector<std::string> Leftovers(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) out.push_back(name);
  }
  return out;
}

// Each test gets a fresh temporary folder with an "out" folder and a server of its own inside it.
class Transfers : public ::testing::Test {
 protected:
  // Stops the test at once if the server did not start, and prints the server's output.
  void SetUp() override {
    fs::create_directories(out());
    ASSERT_TRUE(server_.process->Ok()) << server_.process->Output();
  }
  // Puts the program name and the common options (session URL, credentials, log file, log level
  // 0x7) in front of the row's own arguments. The arguments are taken by value, so a caller's row
  // is not changed.
  ChildResult Run(const std::string &ior, std::vector<std::string> args) {
    args.insert(args.begin(), {"odsfetch", "/sessionurl", ior, "/auth", kAuth, "/cfg", log(), "/loglevel", "0x7"});
    return runProgram(builtProgram("odsfetch"), args);
  }
  ChildResult Run(std::vector<std::string> args) { return Run(server_.process->Ior(), std::move(args)); }
  std::string log() const { return dir_.file("odsfetch.log"); }
  std::string LogText() const { return readUtf16Log(log()); }
  std::string out() const { return dir_.file("out"); }
  std::string Out(const std::string &name) const { return out() + "/" + name; }
  // The record grows over every run against the same server, so tests note its size before a run
  // and look only at the lines added after it.
  std::vector<std::string> Calls() const { return server_.process->RecordLines(); }
  // The last status line of the log, and the low byte as the exit code.
  void ExpectStatus(const ChildResult &r, int status, const std::string &what) {
    // Only the low byte can reach the exit code. The full status is checked from the log below.
    EXPECT_EQ(r.exitCode, TransferLow(status)) << what << "\n" << r.err;
    const std::string text = LogText();
    // The last status line of the log names exactly this status.
    const std::string key = "Leave odsfetch with status ";
    // rfind takes the last run's line. For example, "Leave odsfetch with status -26\r\n" gives
    // "-26".
    const size_t at = text.rfind(key);
    // If no line break follows, find_first_of gives npos and the huge length is clamped by substr
    // to the rest of the text. If the key is missing, the result is empty and matches no status.
    const std::string shown = at == std::string::npos ? "" : text.substr(at + key.size(), text.find_first_of("\r\n", at) - at - key.size());
    // On failure, only the last 1500 characters of the log are printed.
    EXPECT_EQ(shown, std::to_string(status)) << what << "\n" << text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
  }

  // dir_ is declared before server_ and so is built first, because server_ takes its folder from
  // dir_.file.
  TempDir dir_;
  Server server_{dir_.file("server")};
};

TEST_F(Transfers, DownloadsLandCompleteUnderTheirNames) {
  // The picture is 36 bytes long. With block size 10, the first row expects reads at offsets 0, 10
  // and 20 of 10 bytes each, and one at 30 of 6 bytes (10+10+10+6).
  const std::string picture = "0123456789abcdefghijklmnopqrstuvwxyz";
  // "Köpfchen 1" as UTF-16LE after its byte-order mark.
  std::string header = "\xFF\xFE";
  // Each UTF-16 code unit is written low byte first. For example, U+00F6 becomes the bytes F6 00.
  for (char16_t c : std::u16string(u"K\u00f6pfchen 1")) header += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  struct Row {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // name in out/, content
    std::vector<std::string> absent;
    std::vector<std::string> calls;  // record line endings, in this order
  };
  // In each row, the files must exist with exactly the given content, the absent names must not
  // exist, and the calls must appear in the record in the given order, with any other calls
  // between them.
  const Row rows[] = {
      {{"/instkey", "Meas 1", "/attribute", "picture", "/blocksize", "10", "/targetpath", Out("p.bin")},
       {{"p.bin", picture}, {"p.bin.header", header}},
       {},
       {"::getValue(\"picture\")", "::get(0, 10)", "::get(10, 10)", "::get(20, 10)", "::get(30, 6)"}},
      // A block size that reads as 0, a negative one and none all take 16 MiB.
      {{"/instkey", "Meas 1", "/attribute", "picture", "/blocksize", "abc", "/targetpath", Out("p0.bin")},
       {{"p0.bin", picture}},
       {},
       {"::get(0, 36)"}},
      {{"/instkey", "Meas 1", "/attribute", "picture", "/blocksize", "-5", "/targetpath", Out("p1.bin")},
       {{"p1.bin", picture}},
       {},
       {"::get(0, 36)"}},
      {{"/instkey", "Meas 1", "/attribute", "nothing", "/targetpath", Out("n.bin")},
       {{"n.bin", ""}, {"n.bin.header", std::string("\xFF\xFEh\0", 4)}},
       {},
       {"::getLength()", "::getHeader()"}},
      {{"/instkey", "Meas 1", "/attribute", "raw", "/targetpath", Out("raw.bin")},
       {{"raw.bin", std::string("\x00\x01\x02\xFF", 4)}},
       {},
       {}},
      {{"/instkey", "Meas 1", "/attribute", "parts", "/targetpath", Out("parts.bin")},
       {{"parts0.bin", "one"}, {"parts1.bin", "two"}, {"parts2.bin", std::string("\0three", 6)}},
       {"parts.bin"},
       {}},
      {{"/instkey", "Meas 1", "/attribute", "parts", "/attributerange", "1-2", "/targetpath", Out("m@@INDEX@@.dat")},
       {{"m1.dat", "two"}, {"m2.dat", std::string("\0three", 6)}},
       {"m0.dat"},
       {}},
      {{"/instkey", "Meas 1", "/attribute", "parts", "/attributerange", "1", "/targetpath", Out("single.bin")},
       {{"single.bin", "two"}},
       {"single1.bin"},
       {}},
      {{"/instkey", "Doc 3", "/blocksize", "1000000", "/targetpath", Out("big.bin")},
       {{"big.bin", Generated(5000000)}},
       {},
       {"ODSFile[Doc:3]::read()", "ODSFile[Doc:3]::getSize()", "::getOctetSeq(1000000)", "::getOctetSeq(1000000)",
        "::getOctetSeq(1000000)", "::getOctetSeq(1000000)", "::getOctetSeq(1000000)", "::close()"}},
      {{"/instkey", "Doc 2", "/targetpath", Out("empty.bin")}, {{"empty.bin", ""}}, {}, {"::close()"}},
      // An AoFile whose transfer answers at most 3 bytes a call: what came counts.
      {{"/instkey", "Doc 4", "/targetpath", Out("short.bin")},
       {{"short.bin", "abcdefghij"}},
       {},
       {"::getOctetSeq(10)", "::getOctetSeq(7)", "::getOctetSeq(4)", "::getOctetSeq(1)"}},
      // The ASAM path form of the key, and an element named by its id.
      {{"/instkey", "/[Doc]readme", "/targetpath", Out("readme.txt")}, {{"readme.txt", "Hello, file.\r\n"}}, {}, {}},
      {{"/instkey", "10 1", "/targetpath", Out("byid.txt")},
       {{"byid.txt", "Hello, file.\r\n"}},
       {},
       {"ApplicationStructure::getElementById(10)"}},
  };
  for (const Row &row : rows) {
    // args[1] is the instance key and the last argument is the target path; together they label
    // every failure message.
    const std::string what = row.args[1] + " -> " + row.args.back();
    const size_t before = Calls().size();
    const ChildResult r = Run(row.args);
    ExpectStatus(r, 0, what);
    for (const auto &[name, content] : row.files) EXPECT_EQ(readFile(Out(name)), content) << what << ": " << name;
    for (const auto &name : row.absent) EXPECT_FALSE(fs::exists(Out(name))) << what << ": " << name;
    EXPECT_TRUE(Leftovers(out()).empty()) << what;
    std::vector<std::string> calls = Calls();
    // Drops the calls of earlier rows, which share this server.
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    size_t at = 0;
    // Ordered subsequence match: at skips lines that do not end with the expected call, and ++at
    // moves past the match. So five expected "::getOctetSeq(1000000)" entries need five distinct
    // lines, in order.
    for (const std::string &call : row.calls) {
      while (at < calls.size() && Ending({calls[at]}, call).empty()) ++at;
      EXPECT_LT(at, calls.size()) << what << ": no " << call << " in order";
      ++at;
    }
    // The session odsfetch made is closed at the end, after the instance.
    ASSERT_GE(calls.size(), 2u);
    // The second-to-last call must be a destroy, and the last must be a close on an AoSession. The
    // rfind(..., 0) == 0 test is a prefix check.
    EXPECT_NE(calls[calls.size() - 2].find("::destroy()"), std::string::npos) << what;
    EXPECT_EQ(Ending({calls.back()}, "::close()").size(), 1u) << calls.back();
    EXPECT_EQ(calls.back().rfind("AoSession[", 0), 0u) << calls.back();
  }
  // After all rows, the password must not appear anywhere in the log.
  EXPECT_EQ(LogText().find("geheim"), std::string::npos);
}

// The server registers its factory under "ods/factory" in a separate naming service. odsfetch gets
// only the naming service's address and the name.
TEST_F(Transfers, ACorbanameUrlReachesTheFactoryThroughTheNameService) {
  odsserver::NamingService names(dir_.file("names"));
  ASSERT_TRUE(names.Ok());
  Server bound(dir_.file("bound"), {"--naming", names.Url(), "--bind", "ods/factory"});
  ASSERT_TRUE(bound.process->Ok()) << bound.process->Output();
  const std::string url = "corbaname::127.0.0.1:" + std::to_string(names.Port()) + "#ods/factory";
  const ChildResult r = Run(url, {"/instkey", "Meas 1", "/attribute", "picture", "/targetpath", Out("named.bin")});
  ExpectStatus(r, 0, url);
  EXPECT_EQ(readFile(Out("named.bin")), "0123456789abcdefghijklmnopqrstuvwxyz");
  // The close is looked for in the bound server's record, not in the fixture server's.
  EXPECT_TRUE(Has(bound.process->RecordLines(), "AoSession[1]::close()"));
}

TEST_F(Transfers, UploadsRoundTripAndTransactionsFollowTheOption) {
  const std::string source = dir_.file("source.bin");
  // The length 10 keeps the embedded NUL and the 0xFF byte in the file.
  writeFile(source, std::string("upload\0me\xFF", 10));
  struct Row {
    std::vector<std::string> upload;
    std::vector<std::string> download;
    bool transaction;
    // For DT_BLOB, the header "Kopf" is expected back as a byte-order mark plus four UTF-16LE
    // units: 2 + 8 = 10 bytes.
    std::string header;  // expected .header content, empty for none
  };
  const Row rows[] = {
      {{"/instkey", "Meas 2", "/attribute", "slot", "/datatype", "DT_BLOB", "/blobheader", "Kopf"},
       {"/instkey", "Meas 2", "/attribute", "slot"},
       true,
       std::string("\xFF\xFEK\0o\0p\0f\0", 10)},
      {{"/instkey", "Meas 2", "/attribute", "bytes", "/datatype", "DT_BYTESTR", "/opentransaction", "no"},
       {"/instkey", "Meas 2", "/attribute", "bytes"},
       false,
       ""},
      {{"/instkey", "Doc 5", "/attribute", "any", "/datatype", "AOFILE", "/opentransaction", "yes"},
       {"/instkey", "Doc 5"},
       true,
       ""},
  };
  // n names each row's download target: round0.bin, round1.bin and so on.
  int n = 0;
  for (const Row &row : rows) {
    // Index 5 is the /datatype value in every upload row.
    const std::string what = row.upload[5];
    const size_t before = Calls().size();
    std::vector<std::string> up = row.upload;
    up.insert(up.end(), {"/mode", "binfileattach", "/sourcepath", source});
    ExpectStatus(Run(up), 0, what);
    std::vector<std::string> calls = Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    // The first row gives no /opentransaction and still expects a transaction. "no" expects none
    // and "yes" expects one, committed and never aborted.
    EXPECT_EQ(Has(calls, "::startTransaction()"), row.transaction) << what;
    EXPECT_EQ(Has(calls, "::commitTransaction()"), row.transaction) << what;
    EXPECT_FALSE(Has(calls, "::abortTransaction()")) << what;
    if (what == "DT_BLOB") {
      EXPECT_TRUE(Has(calls, "::setHeader(\"Kopf\")"));
      EXPECT_TRUE(Has(calls, "::append(10)"));
      // Some object ending in "]::destroy()" must be destroyed after the blob upload.
      EXPECT_FALSE(Ending(calls, "]::destroy()").empty());
    }
    const std::string target = Out("round" + std::to_string(n++) + ".bin");
    std::vector<std::string> down = row.download;
    down.insert(down.end(), {"/targetpath", target});
    ExpectStatus(Run(down), 0, what + " back");
    // The downloaded bytes must equal the uploaded file, NUL and 0xFF included.
    EXPECT_EQ(readFile(target), readFile(source)) << what;
    if (!row.header.empty()) {
      EXPECT_EQ(readFile(target + ".header"), row.header);
    }
  }
}

TEST_F(Transfers, AFileOverTwoGigabytesIsRefusedByTheDataTypesStatus) {
  const std::string huge = dir_.file("huge.bin");
  // truncate sets the size to 2147483649 bytes, one byte over 2^31, without writing any data.
  ASSERT_EQ(runProgram("/usr/bin/truncate", {"truncate", "-s", "2147483649", huge}).exitCode, 0);
  // The same oversized file gets a different status for each datatype.
  const std::pair<const char *, int> rows[] = {{"DT_BLOB", -303}, {"DT_BYTESTR", -341}, {"AOFILE", -351}};
  for (const auto &[type, status] : rows) {
    // The AOFILE upload goes to a Doc instance; the other two go to Meas 2.
    const ChildResult r = Run({"/mode", "binfileattach", "/instkey", type == std::string("AOFILE") ? "Doc 5" : "Meas 2",
                               "/attribute", "slot", "/datatype", type, "/sourcepath", huge});
    ExpectStatus(r, status, type);
    const std::string text = LogText();
    const size_t first = text.rfind("File is bigger than 2 GB we do not try to load it! '" + huge + "'");
    const size_t second = text.rfind("Unable to read file to memory. '" + huge + "'");
    EXPECT_NE(first, std::string::npos) << type;
    EXPECT_NE(second, std::string::npos) << type;
    // The size refusal must be logged before the failed read. Both positions are the last
    // occurrence of their line.
    EXPECT_LT(first, second) << type;
  }
  // Over all three refusals, no blob was created and no value was set on the server.
  EXPECT_FALSE(Has(Calls(), "createBlob"));
  EXPECT_FALSE(Has(Calls(), "setValue"));
}

TEST_F(Transfers, EveryRefusalGivesItsStatusAndLine) {
  const std::string source = dir_.file("small.bin");
  writeFile(source, "abc");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // The path lies inside a folder that does not exist, so writing there fails and reading from it
  // fails.
  const std::string missing = dir_.file("no such folder") + "/x.bin";
  const Row rows[] = {
      {{"/targetpath", Out("a")}, -20, "ERROR: no instkey given"},
      {{"/instkey", "", "/targetpath", Out("a")}, -382, "ERROR: inst key empty"},
      {{"/instkey", "  ", "/targetpath", Out("a")}, -21, "ERROR: instkey contains no entity name"},
      {{"/instkey", "Meas", "/targetpath", Out("a")}, -22, "ERROR: instkey contains no id"},
      {{"/instkey", "Meas 1"}, -23, "ERROR: no targetpath given"},
      {{"/instkey", "Meas 1", "/targetpath", Out("a")}, -25, "ERROR: no attribute to retrieve given"},
      {{"/instkey", "Meas 1", "/attribute", "picture", "/targetpath", missing}, -26,
       "ERROR: unable to write blob to file"},
      {{"/instkey", "Doc 1", "/targetpath", missing}, -26, "ERROR: error while writing AoFile to file occurred"},
      {{"/instkey", "Meas 1", "/attribute", "parts", "/attributerange", "5-6", "/targetpath", Out("r.bin")}, -26,
       "ERROR: unable to bytestream vector to file"},
      {{"/instkey", "Meas 1", "/attribute", "name", "/targetpath", Out("a")}, -27, "ERROR: attribute type not supported"},
      {{"/instkey", "Meas 1", "/attribute", "unknown", "/targetpath", Out("a")}, -1002, "\"errorCode\":"},
      {{"/instkey", "Nothing 1", "/targetpath", Out("a")}, -1002, "\"errorCode\":"},
      {{"/mode", "binfileattach", "/instkey", "Meas 2"}, -25, "ERROR: no attribute to retrieve given"},
      {{"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "slot"}, -301, "ERROR: no sourcePath given"},
      {{"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "slot", "/sourcepath", source}, -302,
       "ERROR: no datatype given (/datatype)"},
      {{"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "slot", "/sourcepath", missing, "/datatype",
        "DT_BLOB"},
       -303, "ERROR: Unable to read file to memory. '" + missing + "'"},
      {{"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "slot", "/sourcepath", missing, "/datatype",
        "DT_BYTESTR"},
       -341, "ERROR: Unable to read file to memory."},
      {{"/mode", "binfileattach", "/instkey", "Doc 5", "/attribute", "x", "/sourcepath", missing, "/datatype",
        "AOFILE"},
       -351, "ERROR: Unable to read file to memory."},
      {{"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "x", "/sourcepath", source, "/datatype",
        "AOFILE"},
       -352, "ERROR: Instance is not of type AoFile"},
      {{"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "x", "/sourcepath", source, "/datatype",
        "dt_blob"},
       -333, "ERROR: unsupported datatype 'dt_blob'"},
  };
  // Each row runs against the shared fixture server and must end with its status and log line.
  for (const Row &row : rows) {
    std::string what;
    // All of the row's arguments, joined with spaces, label its failures.
    for (const auto &a : row.args) what += a + " ";
    ExpectStatus(Run(row.args), row.status, what);
    const std::string text = LogText();
    EXPECT_NE(text.rfind(row.line), std::string::npos) << what << "\n" << text.substr(text.size() > 800 ? text.size() - 800 : 0);
    // A refused run leaves no part file, no "a" file and nothing at the missing path.
    EXPECT_TRUE(Leftovers(out()).empty()) << what;
    EXPECT_FALSE(fs::exists(Out("a"))) << what;
    EXPECT_FALSE(fs::exists(missing)) << what;
  }
  // Nothing was stored by any refused upload.
  EXPECT_FALSE(Has(Calls(), "::setValue("));
  // No refused upload started a transaction.
  EXPECT_FALSE(Has(Calls(), "::startTransaction()"));
}

// Server failures in the middle of a transfer: a status, never a file under
// the final name, never a committed partial upload.
TEST_F(Transfers, ServerFailuresLeaveNoPartialResult) {
  // The 11 bytes of this file are the 11 that the rows expect in append(11) and putOctectSeq(11).
  const std::string source = dir_.file("source.bin");
  writeFile(source, "new content");
  struct Row {
    // Each entry becomes one --fail rule for the row's own server.
    std::vector<std::string> fail;
    std::vector<std::string> args;
    int status;
    std::string line;
    // A substring match, not an ordered one.
    std::vector<std::string> calls;      // must be in the record
    std::vector<std::string> notCalled;  // must not
  };
  const Row rows[] = {
      {{"ODSReadTransfer::getOctetSeq=nil"},
       {"/instkey", "Doc 3", "/targetpath", Out("t.bin")},
       -26,
       "no data received from '",
       {"::close()"},
       {}},
      {{"ODSFile::read=nil"},
       {"/instkey", "Doc 3", "/targetpath", Out("t.bin")},
       -26,
       "ERROR: Unable to retrieve ODSReadTransfer_var for ODSFile",
       {},
       {"getOctetSeq"}},
      {{"ODSReadTransfer::getOctetSeq=ao:AO_SYSTEM_PROBLEM:disk gone"},
       {"/instkey", "Doc 3", "/targetpath", Out("t.bin")},
       -1002,
       "\"errorCode\":62,",
       {"ODSReadTransfer[1]::close()"},
       {}},
      // A blob that answers nothing for a block is no complete download.
      {{"Blob::get=nil"},
       {"/instkey", "Meas 1", "/attribute", "picture", "/blocksize", "10", "/targetpath", Out("t.bin")},
       -26,
       "ERROR: unable to write blob to file",
       {},
       {"get(10, 10)"}},
      {{"Blob::get=exit"},
       {"/instkey", "Meas 1", "/attribute", "picture", "/targetpath", Out("t.bin")},
       -1003,
       "\"CORBA::SystemException\":{\"minor\":",
       {},
       {}},
      {{"Blob::get=sys:NO_MEMORY"},
       {"/instkey", "Meas 1", "/attribute", "picture", "/targetpath", Out("t.bin")},
       -1003,
       "\"CORBA::SystemException\":{\"minor\":",
       {"InstanceElement[Meas:1]::destroy()", "AoSession[1]::close()"},
       {}},
      // Uploads: the transaction is aborted, never committed.
      {{"InstanceElement::setValue=ao:AO_FILE_LOCKED:held"},
       {"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "bytes", "/datatype", "DT_BYTESTR",
        "/sourcepath", source},
       -1002,
       "\"errorCode\":61,",
       {"::startTransaction()", "::abortTransaction()"},
       {"commitTransaction"}},
      {{"ODSWriteTransfer::close=ao:AO_SYSTEM_PROBLEM"},
       {"/mode", "binfileattach", "/instkey", "Doc 5", "/attribute", "x", "/datatype", "AOFILE", "/sourcepath",
        source},
       -1002,
       "\"errorCode\":62,",
       {"::putOctectSeq(11)", "::abortTransaction()", "InstanceElement[Doc:5]::destroy()"},
       {"commitTransaction"}},
      // The blob made for a failed upload does not stay on the server.
      {{"InstanceElement::setValue=ao:AO_FILE_LOCKED"},
       {"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "slot", "/datatype", "DT_BLOB", "/sourcepath",
        source},
       -1002,
       "\"errorCode\":61,",
       {"::append(11)", "::abortTransaction()", "Blob[1]::destroy()"},
       {"commitTransaction"}},
      // A failing abort is logged and the store's status still reported.
      {{"InstanceElement::setValue=ao:AO_FILE_LOCKED", "AoSession::abortTransaction=sys:TRANSIENT"},
       {"/mode", "binfileattach", "/instkey", "Meas 2", "/attribute", "bytes", "/datatype", "DT_BYTESTR",
        "/sourcepath", source},
       -1002,
       "ERROR: abortTransaction failed",
       {"::abortTransaction()"},
       {"commitTransaction"}},
      // A failing destroy of the instance is logged, never fatal.
      {{"InstanceElement::destroy=ao:AO_SYSTEM_PROBLEM:gone"},
       {"/instkey", "Meas 1", "/attribute", "raw", "/targetpath", Out("t.bin")},
       0,
       "InstanceElement::destroy failed",
       {},
       {}},
  };
  // n gives each row's server its own folder: s0, s1 and so on.
  int n = 0;
  for (const Row &row : rows) {
    std::vector<std::string> fails;
    for (const auto &f : row.fail) fails.insert(fails.end(), {"--fail", f});
    // A new server for each row keeps one row's injected failures and record lines away from the
    // others.
    Server server(dir_.file("s" + std::to_string(n++)), fails);
    ASSERT_TRUE(server.process->Ok()) << server.process->Output();
    // The first failure rule labels the row's messages.
    const std::string what = row.fail[0];
    ExpectStatus(Run(server.process->Ior(), row.args), row.status, what);
    EXPECT_NE(LogText().rfind(row.line), std::string::npos) << what;
    const std::vector<std::string> calls = server.process->RecordLines();
    for (const auto &c : row.calls) EXPECT_TRUE(Has(calls, c)) << what << ": " << c;
    for (const auto &c : row.notCalled) EXPECT_FALSE(Has(calls, c)) << what << ": " << c;
    // t.bin may exist only when the row expects status 0, which is true of the last row alone.
    EXPECT_EQ(fs::exists(Out("t.bin")), row.status == 0) << what;
    EXPECT_TRUE(Leftovers(out()).empty()) << what;
    // Removes t.bin so the next row starts without it.
    fs::remove(Out("t.bin"));
  }
}

// An odsfetch killed while the server holds a block back: the content so
// far is only in the part file, nothing is under the final name.
TEST_F(Transfers, AKilledDownloadLeavesNothingUnderTheFinalName) {
  // The server holds back its answer to a blob read, so odsfetch is still waiting when it is
  // killed.
  Server server(dir_.file("stalling"), {"--fail", "Blob::get=stall:4000"});
  ASSERT_TRUE(server.process->Ok()) << server.process->Output();
  // Runs odsfetch in the background, with its output in odsfetch.out, so the test can kill it
  // mid-transfer.
  const int pid = suite_testing::startProgram(
      builtProgram("odsfetch"),
      {"odsfetch", "/sessionurl", server.process->Ior(), "/auth", kAuth, "/cfg", log(), "/instkey", "Meas 1",
       "/attribute", "picture", "/targetpath", Out("k.bin")},
      dir_.file("odsfetch.out"));
  ASSERT_GT(pid, 0);
  bool asked = false;
  // Waits up to 500 × 20 ms = 10 s for the single read of all 36 bytes, which comes from the
  // default block size.
  for (int i = 0; i < 500 && !asked; ++i) {
    asked = Has(server.process->RecordLines(), "::get(0, 36)");
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Both files are looked at while the read is still held back, before the kill.
  const bool partThere = fs::exists(Out("k.bin.part"));
  const bool finalThere = fs::exists(Out("k.bin"));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(suite_testing::waitProgram(pid), -1);  // ended by the signal
  // This is checked only after the kill, so the child is never left running when polling failed.
  ASSERT_TRUE(asked) << readFile(dir_.file("odsfetch.out"));
  EXPECT_TRUE(partThere);
  EXPECT_FALSE(finalThere);
  // The final name is still absent after the process has ended.
  EXPECT_FALSE(fs::exists(Out("k.bin")));
}

// A part file that cannot take the final name (a folder is there) is a
// failed download: its status, no part file, the folder as it was.
TEST_F(Transfers, AFailedRenameIsAnError) {
  // A folder at each target name makes the rename of the part file fail.
  fs::create_directories(Out("taken.bin"));
  fs::create_directories(Out("doc.bin"));
  fs::create_directories(Out("bytes.bin"));
  struct Row {
    std::vector<std::string> args;
    std::string folder;
    std::string line;
  };
  const Row rows[] = {
      {{"/instkey", "Meas 1", "/attribute", "picture", "/targetpath", Out("taken.bin")}, "taken.bin",
       "ERROR: unable to write blob to file"},
      {{"/instkey", "Doc 3", "/targetpath", Out("doc.bin")}, "doc.bin",
       "ERROR: error while writing AoFile to file occurred"},
      {{"/instkey", "Meas 1", "/attribute", "raw", "/targetpath", Out("bytes.bin")}, "bytes.bin",
       "ERROR: unable to write blob to file"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.folder);
    // All three failed renames report -26 as the status.
    ExpectStatus(Run(row.args), -26, row.folder);
    const std::string text = LogText();
    // The rename error names both the part path and the final path.
    EXPECT_NE(text.find("ERROR: unable to rename '" + Out(row.folder) + ".part' to '" + Out(row.folder) + "'"),
              std::string::npos)
        << text.substr(text.size() > 800 ? text.size() - 800 : 0);
    EXPECT_NE(text.rfind(row.line), std::string::npos);
    // The folder that blocked the rename is still a folder and still empty.
    EXPECT_TRUE(fs::is_directory(Out(row.folder)));
    EXPECT_TRUE(fs::is_empty(Out(row.folder)));
    EXPECT_TRUE(Leftovers(out()).empty());
  }
  // The blob's header file belongs only to a download that landed.
  EXPECT_FALSE(fs::exists(Out("taken.bin.header")));
}

// A failed upload leaves the instance's content as it was.
TEST_F(Transfers, AnAbortedUploadChangesNothing) {
  const std::string source = dir_.file("source.bin");
  writeFile(source, "new content");
  // The test expects the later upload to succeed, so this rule fails only the first close.
  Server server(dir_.file("locked"), {"--fail", "ODSWriteTransfer::close=1*ao:AO_FILE_LOCKED"});
  ASSERT_TRUE(server.process->Ok()) << server.process->Output();
  const std::string ior = server.process->Ior();
  ExpectStatus(Run(ior, {"/mode", "binfileattach", "/instkey", "Doc 4", "/attribute", "x", "/datatype", "AOFILE",
                         "/sourcepath", source}),
               -1002, "locked");
  // After the failed upload, Doc 4 still holds its original 10 bytes.
  ExpectStatus(Run(ior, {"/instkey", "Doc 4", "/targetpath", Out("after.bin")}), 0, "after");
  EXPECT_EQ(readFile(Out("after.bin")), "abcdefghij");
  // The second try stores: the content grows by the file.
  ExpectStatus(Run(ior, {"/mode", "binfileattach", "/instkey", "Doc 4", "/attribute", "x", "/datatype", "AOFILE",
                         "/sourcepath", source}),
               0, "again");
  ExpectStatus(Run(ior, {"/instkey", "Doc 4", "/targetpath", Out("again.bin")}), 0, "again back");
  // 10 old bytes plus 11 new ones gives 21 bytes, with the new content at the end.
  EXPECT_EQ(readFile(Out("again.bin")), "abcdefghijnew content");
}

// The set-up statuses that need a server: an object that is no session, and
// a nil session from the factory or the co-session call.
TEST_F(Transfers, SetUpRefusalsOnAServerGiveTheirStatusAndLine) {
  // A naming service address points at an object that is not a session, which gives -18.
  odsserver::NamingService names(dir_.file("names"));
  ASSERT_TRUE(names.Ok());
  Server nilFactory(dir_.file("nil1"), {"--fail", "AoFactory::newSession=nil"});
  // The session reference is written to nil2/s.ior. The third row reads it as the URL and passes
  // "CoSession" as the credentials.
  Server nilCo(dir_.file("nil2"), {"--fail", "AoSession::createCoSession=nil", "--session-ior", dir_.file("nil2/s.ior")});
  // Both servers must start before the rows run.
  ASSERT_TRUE(nilFactory.process->Ok() && nilCo.process->Ok());
  struct Row {
    std::string url, auth;
    int status;
    std::string line;
  };
  const Row rows[] = {
      {names.Url(), kAuth, -18, "ERROR: is no session"},
      {nilFactory.process->Ior(), kAuth, -19, "ERROR: no session found"},
      {readFile(dir_.file("nil2/s.ior")), "CoSession", -19, "ERROR: no session found"},
  };
  for (const Row &row : rows) {
    // The program is called directly, not through Run, because URL and credentials change by row.
    // No target path is given, since set-up fails before any mode.
    const ChildResult r = runProgram(builtProgram("odsfetch"), {"odsfetch", "/sessionurl", row.url, "/auth", row.auth,
                                                                "/cfg", log(), "/instkey", "Meas 1"});
    // For example, -18 is expected as exit code 238.
    EXPECT_EQ(r.exitCode, TransferLow(row.status)) << row.line;
    const std::string text = LogText();
    EXPECT_NE(text.rfind(row.line), std::string::npos) << row.line << "\n" << text;
    // The set-up line is the last word: no mode ran.
    EXPECT_EQ(text.find("Convert 'Meas 1'"), std::string::npos) << row.line;
  }
}

// The password of /auth reaches no log, no debugger output and no event file.
TEST_F(Transfers, CredentialsAppearInNoOutput) {
  std::vector<std::string> env;
  // Copies the current environment so the child keeps it, then adds the event and debug output
  // variables.
  for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back("OSLAYER_ETW=5,0xffffffffffffffff");
  // Event and debug output go to files in the test's folder, so they can be searched.
  env.push_back("OSLAYER_ETW_OUTPUT=" + dir_.file("etw.txt"));
  env.push_back("OSLAYER_DEBUG_OUTPUT=" + dir_.file("debug.txt"));
  // Log level 0xff is higher than Run's 0x7, so more is logged.
  const ChildResult r = runProgram(builtProgram("odsfetch"),
                                   {"odsfetch", "/sessionurl", server_.process->Ior(), "/auth", kAuth, "/cfg", log(),
                                    "/loglevel", "0xff", "/instkey", "Meas 1", "/attribute", "raw", "/targetpath",
                                    Out("c.bin")},
                                   &env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The event file must have content, so that a search in it proves something.
  EXPECT_FALSE(readFile(dir_.file("etw.txt")).empty());
  for (const std::string &file : {log(), dir_.file("etw.txt"), dir_.file("debug.txt")}) {
    EXPECT_EQ(readFile(file).find("geheim"), std::string::npos) << file;
    EXPECT_EQ(LogText().find("geheim"), std::string::npos);
  }
  // Standard output and standard error are searched as well.
  EXPECT_EQ(r.out.find("geheim"), std::string::npos);
  EXPECT_EQ(r.err.find("geheim"), std::string::npos);
}

}  // namespace
