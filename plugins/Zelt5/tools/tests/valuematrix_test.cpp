// The value-matrix export against the test server into the storage-interface
// stand-in: what the store holds, which rows the server was asked for, and
// that the matrix is destroyed on every way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/tests/OnServer.h"

namespace {

namespace ods = org::asam::ods;
using odsplugtools_test::Narrow;
using odsplugtools_test::Wide;
using suite_testing::readFile;

// True when any line holds part as a substring; used on the server's call records and on log
// lines.
bool Has(const std::vector<std::string> &lines, const std::string &part) {
  for (const auto &l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// Column c, row r of the fixture's matrices holds c * 1000000 + r.
std::string Values(int column, int first, int count) {
  std::string out;
  for (int r = first; r < first + count; ++r) {
    out += (out.empty() ? "" : ",") + std::to_string(column * 1000000 + r);
  }
  return out;
}

// Target paths live in the fixture's files_ folder.
class ValueMatrixExport : public odsplugtools_test::OnServer {
 protected:
  std::string Target(const std::string &name) const { return files_.file(name); }
  // Each export opens a fresh session, runs the valuematrix mode with the given options, hands
  // back the log lines narrowed when asked, and closes the session whatever the status.
  int Export(const std::string &options, std::vector<std::string> *lines = nullptr) {
    ods::AoSession_var session = NewSession();
    zelt5_test::CapturedLog log;
    const int status = Run(log, Wide("/mode valuematrix " + options), session);
    if (lines) {
      lines->clear();
      for (const auto &l : log.lines) lines->push_back(Narrow(l));
    }
    session->close();
    return status;
  }
};

TEST_F(ValueMatrixExport, TheStoreHoldsTheRequestedRowsOfTheSelectedColumns) {
  InstallAndPoint();
  ASSERT_TRUE(Start()) << server_->Output();
  const std::string target = Target("m.atfx");
  std::vector<std::string> lines;
  // On failure, the last log line shows why.
  ASSERT_EQ(Export("/instkey \"Matrix 1\" /blocksize 4 /valuematrixstartindex 3 /targetpath " + target, &lines), 0)
      << (lines.empty() ? "" : lines.back());
  const std::string store = readFile(target);
  EXPECT_EQ(store.rfind("store type=ATFX ", 0), 0u) << store;
  EXPECT_NE(store.find("string=group"), std::string::npos) << store;
  // Rows 3 to 9 in blocks of 4 and 3, every column in the server's order.
  const std::vector<std::string> calls = Calls();
  // The fixture has 10 rows; start 3 with blocks of 4 gives a read at 3 for 4 rows and a read at 7
  // for the remaining 3.
  EXPECT_TRUE(Has(calls, "ValueMatrix[Matrix:1]::getValue([time,speed,count,temp], 3, 4)"));
  EXPECT_TRUE(Has(calls, "ValueMatrix[Matrix:1]::getValue([time,speed,count,temp], 7, 3)"));
  EXPECT_TRUE(Has(calls, "ValueMatrix[Matrix:1]::destroy()"));
  const char *names[] = {"time", "speed", "count", "temp"};
  for (int c = 0; c < 4; ++c) {
    const std::string channel = std::string("/") + names[c] + " ";
    EXPECT_NE(store.find(channel + "type="), std::string::npos) << names[c] << "\n" << store;
    // Offsets in the store count from 0, not from the matrix start index, so the second block
    // lands at 4.
    EXPECT_NE(store.find(channel + "at=0 type=10 count=4 flags=15,15,15,15 data=" + Values(c, 3, 4)),
              std::string::npos)
        << names[c] << "\n"
        << store;
    EXPECT_NE(store.find(channel + "at=4 type=10 count=3 flags=15,15,15 data=" + Values(c, 7, 3)), std::string::npos)
        << names[c];
  }
  // Units are attached unless /valuematrixattachunits no is given, as the first row of the next
  // test shows.
  for (const char *unit : {"unit_string string=s", "unit_string string=m/s", "unit_string string=degC"})
    EXPECT_NE(store.find(unit), std::string::npos) << unit << "\n" << store;
}

// Each row gives the options, the expected store header, text that must and must not appear, and
// calls that must be recorded.
TEST_F(ValueMatrixExport, OptionsChooseColumnsUnitsModesAndStoreTypes) {
  InstallAndPoint();
  ASSERT_TRUE(Start()) << server_->Output();
  struct Row {
    std::string options;
    std::string storeStart;
    std::vector<std::string> inStore, notInStore, calls;
  };
  // A .kelm target picks that store type and no units; /targetstoretype overrides a .dat name, and
  // the pattern vector drops blanks and empty items, calling getColumns once per pattern; storage
  // mode asks through getValueMatrixInMode; start index 10, the row count, writes no data yet
  // still commits; /valuematrixcount 2 keeps rows 0 and 1.
  const Row rows[] = {
      {"/valuematrixattachunits no /targetpath " + Target("a.kelm"),
       "store type=Kelm ",
       {"/time type="},
       {"unit_string"},
       {"::getValueMatrix(12:1)"}},
      {"/targetstoretype ATFX /valuematrixcolumnpatternvector \" te* ; s* ;\" /targetpath " + Target("b.dat"),
       "store type=ATFX ",
       {"/temp type=", "/speed type="},
       {"/time type=", "/count type="},
       {"::getColumns(\"te*\")", "::getColumns(\"s*\")", "getValue([temp,speed], 0, 10)"}},
      {"/valuematrixmode storage /valuematrixcolumnpattern c* /targetpath " + Target("c.atfx"),
       "store type=ATFX ",
       {"/count type="},
       {"/time type="},
       {"::getValueMatrixInMode(12:1, STORAGE)"}},
      // Past the last row there is nothing to write, and the store is still committed.
      {"/valuematrixstartindex 10 /targetpath " + Target("d.atfx"), "store type=ATFX ", {}, {" data="}, {}},
      {"/valuematrixcount 2 /targetpath " + Target("e.atfx"), "store type=ATFX ", {"data=0,1\n"}, {"data=0,1,2"}, {}},
  };
  for (const Row &row : rows) {
    // Calls accumulate over the whole test, so each row notes the count first and checks only the
    // calls made after it.
    const size_t before = Calls().size();
    std::vector<std::string> lines;
    EXPECT_EQ(Export("/instkey \"Matrix 1\" " + row.options, &lines), 0)
        << row.options << ": " << (lines.empty() ? "" : lines.back());
    // The target is the last blank-separated word, so every row must end with /targetpath and a
    // path without blanks.
    const std::string path = row.options.substr(row.options.rfind(' ') + 1);
    const std::string store = readFile(path);
    EXPECT_EQ(store.rfind(row.storeStart, 0), 0u) << row.options << "\n" << store;
    for (const auto &s : row.inStore) EXPECT_NE(store.find(s), std::string::npos) << row.options << ": " << s;
    for (const auto &s : row.notInStore) EXPECT_EQ(store.find(s), std::string::npos) << row.options << ": " << s;
    std::vector<std::string> calls = Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    for (const auto &c : row.calls) EXPECT_TRUE(Has(calls, c)) << row.options << ": " << c;
    EXPECT_TRUE(Has(calls, "::destroy()")) << row.options;
  }
  // The pattern vector's channels come in the order of the patterns.
  const std::string b = readFile(Target("b.dat"));
  // Patterns te* then s* put temp before speed, although the server lists speed first.
  EXPECT_LT(b.find("/temp type="), b.find("/speed type="));
}

TEST_F(ValueMatrixExport, RefusalsAndFailuresCommitNothingAndDestroyTheMatrix) {
  InstallAndPoint();
  struct Row {
    std::vector<std::string> fail;
    std::string env;  // KDSEX_FAIL
    std::string options;
    int status;
    std::string line;
    bool destroyed;
  };
  // Start index 11 is refused where 10 was accepted; the stored mode, a nil matrix and a failing
  // OpenStore leave no destroy call, a failing destroy still gives status 0, and every other row
  // destroys the matrix.
  const Row rows[] = {
      {{}, "", "/valuematrixstartindex 11", -1056, "Should skip 11 values but only 10 available", true},
      {{}, "", "/valuematrixstartindex -1", -1056, "Should skip -1 values but only 10 available", true},
      {{}, "", "/valuematrixmode stored", -1071, "No valuematrix retrieved", false},
      {{"--fail", "ApplElemAccess::getValueMatrix=nil"}, "", "", -1071, "No valuematrix retrieved", false},
      {{}, "", "/valuematrixcolumnpatternvector \" ; ;\"", -1370, "Vector of column patterns is empty.", true},
      {{}, "", "/valuematrixcolumnpattern x*", -1371, "No columns match your pattern. Do not know what to do.", true},
      {{"--fail", "ValueMatrix::getValue=ao:AO_SYSTEM_PROBLEM:gone"}, "", "/blocksize 3", -1002, "\"errorCode\":62,",
       true},
      {{"--fail", "ValueMatrix::getValue=sys:COMM_FAILURE"}, "", "", -1003, "\"CORBA::SystemException\"", true},
      {{"--fail", "ValueMatrix::destroy=ao:AO_SYSTEM_PROBLEM"}, "", "", 0, "", true},
      {{}, "Insert=5", "", -1002, "kds exception(5)", true},
      {{}, "Commit=9", "", -1002, "kds exception(9)", true},
      {{}, "OpenStore=4", "", -1002, "kds exception(4)", false},
  };
  int n = 0;
  for (const Row &row : rows) {
    ASSERT_TRUE(Start(row.fail)) << server_->Output();
    // KDSEX_FAIL is set only around the export and cleared right after, so later rows run without
    // it.
    if (!row.env.empty()) ::setenv("KDSEX_FAIL", row.env.c_str(), 1);
    const std::string target = Target("f" + std::to_string(n++) + ".atfx");
    std::vector<std::string> lines;
    // A label for failure messages; fail[1] is the injection spec that follows "--fail".
    const std::string what = row.options + " " + row.env + (row.fail.empty() ? "" : row.fail[1]);
    EXPECT_EQ(Export("/instkey \"Matrix 1\" " + row.options + " /targetpath " + target, &lines), row.status) << what;
    ::unsetenv("KDSEX_FAIL");
    if (!row.line.empty()) {
      ASSERT_FALSE(lines.empty()) << what;
      bool found = false;
      for (const auto &l : lines) found = found || l.find(row.line) != std::string::npos;
      EXPECT_TRUE(found) << what << ": " << lines.back();
    }
    // The target exists exactly when the status is 0, so even the failing-destroy row keeps its
    // committed store.
    EXPECT_EQ(std::filesystem::exists(target), row.status == 0) << what;
    EXPECT_EQ(Has(Calls(), "ValueMatrix[Matrix:1]::destroy()"), row.destroyed) << what;
    // The library's use count returns to 0 on every path, failures included.
    EXPECT_EQ(qor::kds::UseCount(), 0) << what;
  }
}

// Without InstallAndPoint the storage library is not found, and the export fails with -1001 before
// asking the server for element access.
TEST_F(ValueMatrixExport, WithoutTheLibraryNothingIsAskedOfTheServer) {
  ASSERT_TRUE(Start()) << server_->Output();
  std::vector<std::string> lines;
  EXPECT_EQ(Export("/instkey \"Matrix 1\" /targetpath " + Target("x.atfx"), &lines), -1001);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Init KDS failed. KDS is not installed or to old"), std::string::npos);
  EXPECT_FALSE(Has(Calls(), "getApplElemAccess"));
}

}  // namespace
