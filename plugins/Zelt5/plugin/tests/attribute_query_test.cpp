// Attribute queries as the host sees them: the test host asks the driver's
// attribute query interface for result columns against the test ODS
// server, whose call record shows the one query each request became.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// "(528)" becomes "(#)".
std::string WithoutLineNumbers(const std::string &line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    size_t end = i + 1;
    while (line[i] == '(' && end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end > i + 1 && end < line.size() && line[end] == ')') {
      out += "(#)";
      i = end;
    } else {
      out += line[i];
    }
  }
  return out;
}

class AttributeQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  static std::vector<std::string> ServerArgs() {
    return {"--model", odsserver::FixtureDir() + "/attribute_query.model", "--rows",
            odsserver::FixtureDir() + "/attribute_query.rows"};
  }
  // The host's lines after the model load; status codes' source lines
  // read "(#)", so the expectations do not follow the code's line numbers.
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &browse,
                               const std::string &script) {
    std::vector<std::string> lines;
    bool loaded = false;
    const std::string start = "init 0\ncreate\nsetparam <cfg loglevel='3'>" + dir_.file("plugin.log") + "</cfg><corba>" +
                              server.Ior() + "</corba><usequerytobrowse>" + browse +
                              "</usequerytobrowse>\ninitialize\nloadmodel 1\n";
    for (const std::string &line : kdshost_test::RunHostScript(dir_, start + script + "delete\n")) {
      if (loaded) lines.push_back(WithoutLineNumbers(line));
      if (line.rfind("loadmodel: ", 0) == 0) {
        EXPECT_EQ(line, "loadmodel: status=0 message=");
        loaded = true;
      }
    }
    return lines;
  }
  static std::vector<std::string> Queries(const odsserver::ServerProcess &server) {
    std::vector<std::string> out;
    for (const auto &line : server.RecordLines()) {
      const std::string call = "ApplElemAccess::getInstancesExt(";
      const size_t at = line.find(call);
      if (at != std::string::npos) out.push_back(line.substr(at + call.size(), line.size() - at - call.size() - 1));
    }
    return out;
  }

  suite_testing::TempDir dir_;
};

struct Case {
  const char *request;  // attrquery arguments: entity, skip, count, columns
  const char *answer;   // what the host prints
  const char *query;    // the server's record of the one query, or null for none
};

// Runs: 10 "run a" (size 5, weight 1.5, project 1), 11 "Run B" (7, 2.5, 1),
// 12 "run c" (size invalid, 0.5, 2), 13 "Ärger" (9, weight invalid, no
// project). Channels: speed, time, speed. Projects: Alpha (runs 10, 11),
// beta (run 12), Gamma (none). Aids: 1 Project, 2 Run, 3 Channel, 6 Gauge.
const std::vector<Case> kColumnSets = {
    // plain values, a column not served, instances and keys from the ids
    {"Run 0 2147483647 0:Name 3:Name 0:Size 2: 5:",
     "status=0 message= out=Name=string[run a,Run B,run c,Ärger] | Name=<none> | Size=long[5,7,~,9] | "
     "=instance[Run 0 10,Run 0 11,Run 0 12,Run 0 13] | =string[Run 0 10,Run 0 11,Run 0 12,Run 0 13]",
     "anu=[2.Name,2.Size,2.Id] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    // distinct values: grouped by the server, reduced here, limited by the count
    {"Channel 0 2147483647 1:Name", "status=0 message= out=Name=string[speed,time]",
     "anu=[3.Name] cond=[] join=[] order=[] group=[3.Name], how_many=2147483647"},
    {"Channel 0 1 1:Name", "status=0 message= out=Name=string[speed]",
     "anu=[3.Name] cond=[] join=[] order=[] group=[3.Name], how_many=1"},
    // a count of 0 asks the server for every row and leaves no distinct value
    {"Channel 0 0 1:Name", "status=0 message= out=Name=<none>",
     "anu=[3.Name] cond=[] join=[] order=[] group=[3.Name], how_many=0"},
    // minimum and maximum: two aggregates, one column of two values
    {"Run 0 2147483647 4:Weight 4:Name", "status=0 message= out=Weight=double[0.5,2.5] | Name=string[Run B,Ärger]",
     "anu=[2.Weight/3,2.Weight/4,2.Name/3,2.Name/4] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    // a keyword around an aggregate; the same text twice selects once and fills both
    {"Run 0 2147483647 0:GROUPBY(MAX(Size)) 0:GROUPBY(MAX(Size))",
     "status=0 message= out=GROUPBY(MAX(Size))=long[5,7,~,9] | GROUPBY(MAX(Size))=long[5,7,~,9]",
     "anu=[2.Size/4] cond=[] join=[] order=[] group=[2.Size], how_many=2147483647"},
    {"Run 0 2147483647 0:GROUPBY(Project.Id) 0:MAX(Size) 0:COUNT(Name)",
     "status=0 message= out=GROUPBY(Project.Id)=longlong[1,2,~] | MAX(Size)=long[7,~,9] | COUNT(Name)=long[2,1,1]",
     "anu=[2.Project,2.Size/4,2.Name/1] cond=[] join=[] order=[] group=[2.Project], how_many=2147483647"},
    // the other aggregates over all rows; two aggregates of one attribute each reach their own column
    {"Run 0 2147483647 0:SUM(Size) 0:AVG(Weight) 0:DCOUNT(Project.Id) 0:STDDEV(Weight)",
     "status=0 message= out=SUM(Size)=longlong[21] | AVG(Weight)=double[1.5] | DCOUNT(Project.Id)=long[2] | "
     "STDDEV(Weight)=double[0.81649658092772603]",
     "anu=[2.Size/7,2.Weight/5,2.Project/2,2.Weight/6] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    {"Channel 0 2147483647 0:DISTINCT(Name)", "status=0 message= out=DISTINCT(Name)=string[speed,time]",
     "anu=[3.Name/8] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    // orders: the keyword's attribute first, the entity's default order not added
    {"Run 0 2147483647 0:ORDERBY(Name) 0:Id",
     "status=0 message= out=ORDERBY(Name)=string[Run B,run a,run c,Ärger] | Id=longlong[11,10,12,13]",
     "anu=[2.Name,2.Id] cond=[] join=[] order=[2.Name+] group=[], how_many=2147483647"},
    {"Run 0 2147483647 0:ORDERBYDESCENDING(Weight)", "status=0 message= out=ORDERBYDESCENDING(Weight)=double[2.5,1.5,0.5,~]",
     "anu=[2.Weight] cond=[] join=[] order=[2.Weight-] group=[], how_many=2147483647"},
    // a scalar reference to the target's id is the reference itself: no join
    {"Run 0 2147483647 0:Project.Id", "status=0 message= out=Project.Id=longlong[1,1,2,~]",
     "anu=[2.Project] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    // through a multi-valued reference: a join, one row per pair, the columns by their element
    {"Project 0 2147483647 0:Name 0:Runs.Name",
     "status=0 message= out=Name=string[Alpha,Alpha,beta] | Runs.Name=string[run a,Run B,run c]",
     "anu=[1.Name,2.Name] cond=[] join=[2>1 Project] order=[] group=[], how_many=2147483647"},
    {"Project 0 2147483647 0:Name 0:OUTERJOIN(Runs.Name)",
     "status=0 message= out=Name=string[Alpha,Alpha,beta,Gamma] | OUTERJOIN(Runs.Name)=string[run a,Run B,run c,~]",
     "anu=[1.Name,2.Name] cond=[] join=[2>1 Project outer] order=[] group=[], how_many=2147483647"},
    // ids beside a join: every selected attribute grouped, so no pair repeats
    {"Project 0 2147483647 2: 0:Runs.Name",
     "status=0 message= out==instance[Project 0 1,Project 0 1,Project 0 2] | Runs.Name=string[run a,Run B,run c]",
     "anu=[1.Id,2.Name] cond=[] join=[2>1 Project] order=[] group=[1.Id,2.Name], how_many=2147483647"},
    // paging: skip + count rows asked for, the first skip dropped; the sum never wraps
    {"Run 1 2 0:Id 2:", "status=0 message= out=Id=longlong[11,12] | =instance[Run 0 11,Run 0 12]",
     "anu=[2.Id] cond=[] join=[] order=[] group=[], how_many=3"},
    {"Run 1 2147483647 0:Id", "status=0 message= out=Id=longlong[11,12,13]",
     "anu=[2.Id] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    {"Run 4294967295 4294967295 0:Id", "status=14 message= out=Id=<none>",
     "anu=[2.Id] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    // nothing left after the skip, or nothing found: empty instance and key columns are no error
    {"Run 4 2147483647 2: 5: 0:Name", "status=0 message= out==<none> | =<none> | Name=<none>",
     "anu=[2.Id,2.Name] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    {"Run 0 2147483647 2: 5: where Name = nobody", "status=0 message= out==<none> | =<none>",
     "anu=[2.Id] cond=[2.Name EQ 'nobody'] join=[] order=[] group=[], how_many=2147483647"},
    // the host's condition, through a reference
    {"Run 0 2147483647 0:Name where Project.Name = Alpha", "status=0 message= out=Name=string[run a,Run B]",
     "anu=[2.Name] cond=[1.Name EQ 'Alpha'] join=[2>1 Project] order=[] group=[], how_many=2147483647"},
    // ids that are no integers are refused; so are columns the model cannot serve
    {"Gauge 0 2147483647 2:", "status=23 message= out==double[1.5,2.5]",
     "anu=[6.Id] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    {"Run 0 2147483647 0:Project",
     "status=1 message=Zelt5QueryExt(#): ERROR(#): GetAttributeByQuery is not implemented for relation attributes! "
     "out=Project=<none>",
     nullptr},
    {"Run 0 2147483647 0:Nope.Name",
     "status=1 message=Zelt5QueryExt(#): ERROR(#): Attribute path 'Nope.Name' can not be resolved! out=Nope.Name=<none>",
     nullptr},
    {"Run 0 2147483647 0:Name.Id",
     "status=23 message=Zelt5QueryExt(#): ERROR(#): Path contains non relation attribute Name out=Name.Id=<none>",
     nullptr},
    {"Run 0 2147483647 3:Name", "status=21 message= out=Name=<none>", nullptr},
    {"NoSuchEntity 0 2147483647 0:Name", "status=22 message= out=Name=<none>", nullptr},
    // the server's refusal of a query, translated
    {"Run 0 2147483647 0:Name 0:MAX(Size)",
     "status=156 message=AO_QUERY_INVALID: the attribute Name is neither grouped nor aggregated out=Name=<none> | "
     "MAX(Size)=<none>",
     "anu=[2.Name,2.Size/4] cond=[] join=[] order=[] group=[], how_many=2147483647"},
    // and the next request on the same driver is served
    {"Run 0 2 0:Name", "status=0 message= out=Name=string[run a,Run B]",
     "anu=[2.Name] cond=[] join=[] order=[] group=[], how_many=2"},
};

TEST_F(AttributeQuery, ColumnSetsBecomeOneQueryEach) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  std::string script;
  for (const Case &c : kColumnSets) script += std::string("status 0\nattrquery ") + c.request + "\n";
  const auto out = Run(server, "ext", script);
  ASSERT_EQ(out.size(), kColumnSets.size() + 1) << ::testing::PrintToString(out);
  std::vector<std::string> expectedQueries;
  for (size_t i = 0; i < kColumnSets.size(); ++i) {
    EXPECT_EQ(out[i], std::string("attrquery: ") + kColumnSets[i].answer) << kColumnSets[i].request;
    if (kColumnSets[i].query) expectedQueries.push_back(kColumnSets[i].query);
  }
  // Every instance the columns handed out was given back by the host.
  EXPECT_EQ(out.back().rfind("delete: ", 0), 0u) << out.back();
  EXPECT_EQ(Queries(server), expectedQueries);
  const std::string log = suite_testing::readUtf16Log(dir_.file("plugin.log"));
  EXPECT_NE(log.find("Id is not of type I32 or I64!"), std::string::npos);
  EXPECT_NE(log.find("Exception in GetAttributesByQuery"), std::string::npos);
}

TEST_F(AttributeQuery, AggregatedColumnsNamedAsTheirAttributeStillArrive) {
  std::vector<std::string> args = ServerArgs();
  args.insert(args.end(), {"--anomaly", "plain-aggregate-names"});
  odsserver::ServerProcess server(dir_.path(), args);
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Minimum and maximum come as two columns "Weight": the first is taken as
  // the minimum, the second as the maximum.
  const auto out = Run(server, "ext", "attrquery Run 0 2147483647 4:Weight\nattrquery Run 0 2147483647 0:MAX(Size)\n");
  const std::vector<std::string> expected = {
      "attrquery: status=0 message= out=Weight=double[0.5,2.5]",
      "attrquery: status=0 message= out=MAX(Size)=long[9]",
      "delete: status=0 message=",
  };
  EXPECT_EQ(out, expected);
}

TEST_F(AttributeQuery, IdsBesideAJoinAreGroupedOnlyWhenTheParameterSaysSo) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "ext",
                       "attrquery Project 0 2147483647 5: 0:Runs.Name\n"
                       "setparam <autogroupbyforspecialattributes>no</autogroupbyforspecialattributes>\n"
                       "attrquery Project 0 2147483647 5: 0:Runs.Name\n");
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0], "attrquery: status=0 message= out==string[Project 0 1,Project 0 1,Project 0 2] | "
                    "Runs.Name=string[run a,Run B,run c]");
  EXPECT_EQ(out[2], out[0]);
  const std::vector<std::string> expected = {
      "anu=[1.Id,2.Name] cond=[] join=[2>1 Project] order=[] group=[1.Id,2.Name], how_many=2147483647",
      "anu=[1.Id,2.Name] cond=[] join=[2>1 Project] order=[] group=[], how_many=2147483647"};
  EXPECT_EQ(Queries(server), expected);
}

TEST_F(AttributeQuery, OnlyTheExtendedQueryServesAttributeQueries) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // The interface is offered only in the extended browse mode; a host that
  // kept it across a change of the mode gets 1 from the normal query.
  const auto out = Run(server, "ext",
                       "query getattributesbyquery\nattrquery Run 0 2 0:Name\n"
                       "setparam <usequerytobrowse>yes</usequerytobrowse>\nquery getattributesbyquery\n"
                       "attrquery Run 0 2 0:Name\nstatus 0\n"
                       "setparam <usequerytobrowse>no</usequerytobrowse>\nattrquery Run 0 2 0:Name\nstatus 0\n"
                       "setparam <usequerytobrowse>ext</usequerytobrowse><attributesbyqueryinterface>no"
                       "</attributesbyqueryinterface>\nquery getattributesbyquery\n");
  const std::vector<std::string> expected = {
      "query: status=0 message= out=interface",
      "attrquery: status=0 message= out=Name=string[run a,Run B]",
      "setparam: status=0 message=",
      "query: status=39 message= out=null",
      "attrquery: status=1 message= out=Name=<none>",
      "setparam: status=0 message=",
      "attrquery: status=1 message= out=Name=<none>",
      "setparam: status=0 message=",
      "query: status=39 message= out=null",
      "delete: status=39 message=",
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(Queries(server).size(), 1u);
  const std::string log = suite_testing::readUtf16Log(dir_.file("plugin.log"));
  EXPECT_NE(log.find("GetAttributeValuesByQuery is not implemented for normal query!"), std::string::npos);
}

}  // namespace
