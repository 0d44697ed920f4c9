// The query mode against the test server: what the server receives for each
// query file, what the store holds, and which files are refused.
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
using suite_testing::writeFile;

// The failure status as the signed int that ExecuteFunctions returns for refused files and for
// failures.
constexpr int kFail = static_cast<int>(0x80004005u);

// Builds a high/low element: LL("aid", "0", "2") gives "<aid><high>0</high><low>2</low></aid>".
std::string LL(const char *name, const char *high, const char *low) {
  return std::string("<") + name + "><high>" + high + "</high><low>" + low + "</low></" + name + ">";
}

// One anuSeq item that selects attribute `name` of element `aid`, with unit 0 and no aggregate.
std::string Sel(const char *aid, const char *name) {
  return "<item><attr>" + LL("aid", "0", aid) + "<aaName>" + name + "</aaName></attr>" + LL("unitId", "0", "0") +
         "<aggregate>NONE</aggregate></item>";
}

// Runs (element 2) with an id above 10, their project's name over an
// outer join, newest name first.
std::string FullQuery() {
  // The condition's value carries flag 15 and a DT_LONGLONG of 10; the server's record shows it as
  // "2.Id GT 10L".
  return "<?xml version=\"1.0\"?>\n<QueryStructureExt>\n  <anuSeq>\n    " + Sel("2", "Name") + Sel("1", "Name") +
         Sel("2", "Id") +
         "\n  </anuSeq>\n"
         "  <condSeq><item><discriminator>SEL_VALUE_TYPE</discriminator><value><attr><attr>" +
         LL("aid", "0", "2") + "<aaName>Id</aaName></attr>" + LL("unitId", "0", "0") +
         "</attr><oper>GT</oper><value><flag>15</flag><u><discriminator>DT_LONGLONG</discriminator>" +
         LL("longlongVal", "0", "10") +
         "</u></value></value></item></condSeq>\n"
         "  <joinSeq><item>" +
         LL("fromAID", "0", "2") + LL("toAID", "0", "1") +
         "<refName>Project</refName><joiningType>JTOUTER</joiningType></item></joinSeq>\n"
         "  <orderBy><item><attr>" +
         LL("aid", "0", "2") +
         "<aaName>Name</aaName></attr><ascending>false</ascending></item></orderBy>\n"
         "  <groupBy/>\n</QueryStructureExt>\n";
}

// Starts the server over the query model and rows instead of the content fixture that
// OnServer::Start uses.
class QueryMode : public odsplugtools_test::OnServer {
 protected:
  bool Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/query.model", "--rows",
                                     odsserver::FixtureDir() + "/query.rows"};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartWith(args);
  }
  // Opens a fresh session for each run and closes it afterwards. Log lines are narrowed, so any
  // non-ASCII character reads as '?'.
  int Query(const std::string &options, std::vector<std::string> &lines) {
    ods::AoSession_var session = NewSession();
    zelt5_test::CapturedLog log;
    const int status = Run(log, Wide("/mode getinstancesex " + options), session);
    lines.clear();
    for (const auto &l : log.lines) lines.push_back(Narrow(l));
    session->close();
    return status;
  }
  // Only the getInstancesExt calls are counted, so a before/after difference shows whether a run
  // reached the server.
  std::vector<std::string> QueryCalls() const {
    std::vector<std::string> out;
    for (const auto &l : Calls()) {
      if (l.find("::getInstancesExt(") != std::string::npos) out.push_back(l);
    }
    return out;
  }
};

TEST_F(QueryMode, TheServerGetsTheFilesQueryAndTheStoreHoldsItsResultSets) {
  InstallAndPoint();
  ASSERT_TRUE(Start()) << server_->Output();
  writeFile(files_.file("q.xml"), FullQuery());
  const std::string target = files_.file("r.atfx");
  std::vector<std::string> lines;
  // "/howmany 2" reaches the server as how_many=2 and limits the stored rows to two.
  ASSERT_EQ(Query("/queryfile " + files_.file("q.xml") + " /howmany 2 /targetpath " + target, lines), 0)
      << (lines.empty() ? "" : lines.back());
  const std::vector<std::string> calls = QueryCalls();
  ASSERT_EQ(calls.size(), 1u);
  // Exactly the structure the file holds.
  EXPECT_EQ(calls[0],
            "ApplElemAccess::getInstancesExt(anu=[2.Name,1.Name,2.Id] cond=[2.Id GT 10L] join=[2>1 Project outer] "
            "order=[2.Name-] group=[], how_many=2)");
  const std::string store = readFile(target);
  EXPECT_EQ(store.rfind("store type=ATFX ", 0), 0u) << store;
  // One group per element result: the runs first, then their projects.
  const size_t first = store.find("name string=RS_0_ER_0_0_2");
  const size_t second = store.find("name string=RS_0_ER_1_0_1");
  EXPECT_NE(first, std::string::npos) << store;
  EXPECT_NE(second, std::string::npos) << store;
  EXPECT_LT(first, second);
  EXPECT_NE(store.find("aid double=2"), std::string::npos) << store;
  EXPECT_NE(store.find("aid double=1"), std::string::npos) << store;
  // Runs 11, 12, 13 by name descending (byte order), cut to two.
  EXPECT_NE(store.find("/Name at=0 type=23 count=2 flags=15,15 data=\xC3\x84rger|run c\n"), std::string::npos) << store;
  // The Ids 13,12 follow the same descending name order as the Name column above.
  EXPECT_NE(store.find("/Id at=0 type=10 count=2 flags=15,15 data=13,12\n"), std::string::npos) << store;
  // Every load of the store binding was released by the end of the mode.
  EXPECT_EQ(qor::kds::UseCount(), 0);
}

TEST_F(QueryMode, RefusedFilesGiveTheFailureAndSendOnlyWhereTheQueryIsStillMade) {
  InstallAndPoint();
  ASSERT_TRUE(Start()) << server_->Output();
  struct Row {
    std::string name, text;
    std::string line;
    bool sent;
  };
  const Row rows[] = {
      // Another document element: the empty query still goes out.
      {"root.xml", "<?xml version=\"1.0\"?><Query><anuSeq/></Query>", "", true},
      {"prefixed.xml", "<?xml version=\"1.0\"?><a:QueryStructureExt xmlns:a=\"x\"/>", "", true},
      // A name the reader does not know ends the mode before the server call.
      {"oper.xml",
       "<QueryStructureExt><condSeq><item><discriminator>SEL_VALUE_TYPE</discriminator><value><attr><attr>" +
           LL("aid", "0", "1") + "<aaName>a</aaName></attr>" + LL("unitId", "0", "0") +
           "</attr><oper>LIKEWISE</oper></value></item></condSeq></QueryStructureExt>",
       "", false},
      {"broken.xml", "<QueryStructureExt><anuSeq>", "", true},
  };
  for (const Row &row : rows) {
    writeFile(files_.file(row.name), row.text);
    // The count is taken per row, so each row's own difference must be exactly 1 or 0.
    const size_t before = QueryCalls().size();
    const std::string target = files_.file(row.name + ".atfx");
    std::vector<std::string> lines;
    // Every row returns the failure status, including the ones whose empty or partial query still
    // went to the server.
    EXPECT_EQ(Query("/queryfile " + files_.file(row.name) + " /targetpath " + target, lines), kFail) << row.name;
    EXPECT_FALSE(lines.empty()) << row.name;
    EXPECT_EQ(QueryCalls().size() - before, row.sent ? 1u : 0u) << row.name;
    EXPECT_EQ(qor::kds::UseCount(), 0) << row.name;
  }
  // The mode's own refusals.
  std::vector<std::string> lines;
  const size_t before = QueryCalls().size();
  // Without /queryfile the mode answers -6666 with a single line and makes no server call.
  EXPECT_EQ(Query("/targetpath " + files_.file("none.atfx"), lines), -6666);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no queryfile given"), std::string::npos);
  EXPECT_EQ(QueryCalls().size(), before);
  // Without a target the query is sent and then refused; nothing is written.
  writeFile(files_.file("q.xml"), FullQuery());
  // Without /targetpath the query is sent first and refused afterwards, so the server count rises
  // by exactly one.
  EXPECT_EQ(Query("/queryfile " + files_.file("q.xml"), lines), kFail);
  EXPECT_EQ(QueryCalls().size(), before + 1);
  ASSERT_GE(lines.size(), 2u);
  // The refusal is the second-to-last line; the last one is the runner's line for the exception
  // that followed.
  EXPECT_NE(lines[lines.size() - 2].find("no targetpath given"), std::string::npos);
  EXPECT_NE(lines.back().find("Unhandled exeption occured"), std::string::npos);
}

TEST_F(QueryMode, ServerAndStoreFailuresEndInTheModesFailure) {
  InstallAndPoint();
  writeFile(files_.file("q.xml"), FullQuery());
  struct Row {
    std::vector<std::string> fail;
    std::string env;
  };
  const Row rows[] = {
      {{"--fail", "ApplElemAccess::getInstancesExt=ao:AO_QUERY_INVALID"}, ""},
      {{"--fail", "ApplElemAccess::getInstancesExt=nil"}, "Commit=3"},
      {{"--fail", "AoSession::getApplElemAccess=sys:TRANSIENT"}, ""},
      {{}, "Commit=3"},
      {{}, "CreateChild=8"},
  };
  int n = 0;
  for (const Row &row : rows) {
    // Each row starts a new server in a new folder, so a failure set for one row does not carry
    // into the next.
    ASSERT_TRUE(Start(row.fail)) << server_->Output();
    // Set only for this run and unset right after it, so the next row starts without a store
    // failure.
    if (!row.env.empty()) ::setenv("KDSEX_FAIL", row.env.c_str(), 1);
    const std::string target = files_.file("f" + std::to_string(n++) + ".atfx");
    std::vector<std::string> lines;
    EXPECT_EQ(Query("/queryfile " + files_.file("q.xml") + " /targetpath " + target, lines), kFail) << row.env;
    ::unsetenv("KDSEX_FAIL");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Unhandled exeption occured"), std::string::npos) << lines.back();
    // A failed run leaves no target file behind, whichever side failed.
    EXPECT_FALSE(std::filesystem::exists(target)) << row.env;
    EXPECT_EQ(qor::kds::UseCount(), 0);
  }
}

}  // namespace
