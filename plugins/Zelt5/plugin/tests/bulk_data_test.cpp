// Measurement data as the host reads and writes it: the test host drives
// libodsplug.so against the test ODS server's measurement fixture, whose
// call record shows how the columns were fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// Instances after "list Column 0 0", in id order.
enum : int { kSpeed = 0, kTime = 1, kLabel = 2, kExplicit = 3, kFirstForm = 3 };
constexpr int kRows = 25;  // the rows of submatrix 40

class BulkData : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) {
    const std::string fixtures = odsserver::FixtureDir();
    std::vector<std::string> args = {"--model", fixtures + "/measurement.model", "--members",
                                     fixtures + "/measurement.members", "--files", fixtures + "/measurement.content"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The host's lines after "list Column 0 0" (which must list all 13 columns).
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &parameters,
                               const std::string &script) {
    std::vector<std::string> lines;
    bool listed = false;
    const std::string all = "init 0\ncreate\nsetparam <cfg loglevel='3'>" + dir_.file("plugin.log") + "</cfg><corba>" +
                            server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>" +
                            "<usequerytobrowse>no</usequerytobrowse>" + parameters +
                            "\ninitialize\nloadmodel 1\nlist Column 0 0\n" + script + "delete\n";
    for (const std::string &line : kdshost_test::RunHostScript(dir_, all)) {
      if (listed) lines.push_back(line);
      if (line.rfind("list: ", 0) == 0 && !listed) {
        EXPECT_NE(line.find("out=0 instance[Column 0 101,Column 0 102,Column 0 103,Column 0 111"), std::string::npos)
            << line;
        listed = true;
      }
    }
    return lines;
  }
  std::string Log() const { return suite_testing::readUtf16Log(dir_.file("plugin.log")); }
  static std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &what) {
    std::vector<std::string> out;
    for (const auto &l : lines) {
      if (l.find(what) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  static size_t Occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  suite_testing::TempDir dir_;
};

// What "read-column" prints for values given as the host prints them.
std::string Checksum(const std::vector<std::string> &values) {
  uint64_t fnv = 14695981039346656037ull;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string text = (i ? "," : "") + values[i];
    for (unsigned char c : text) fnv = (fnv ^ c) * 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv));
  return hex;
}

// Column c of submatrix 40 holds c * 1000000 + r in row r (strings quoted).
std::vector<std::string> MatrixColumn(int c, bool strings, int from = 0, int to = kRows) {
  std::vector<std::string> out;
  for (int r = from; r < to; ++r) {
    const std::string number = std::to_string(c * 1000000 + r);
    out.push_back(strings ? "'" + number + "'" : number);
  }
  return out;
}

std::string Doubles(const std::vector<std::string> &values) {
  std::string out = "double[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

std::string ReadColumn(size_t count, const char *type, int windows, const std::vector<std::string> &values) {
  return "read-column: status=0 message= out=values=" + std::to_string(count) + " type=" + type +
         " windows=" + std::to_string(windows) + " fnv=" + Checksum(values);
}

TEST_F(BulkData, ReadsAColumnOnceAndServesEveryWindowFromMemory) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Instance 13 is speed's value sequence.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"valseq 0", "valseq: status=0 message= out=held=13"},
      {"valseq 0", "valseq: status=0 message= out=held=14 same=13"},
      {"valuescount 0 values", "valuescount: status=0 message= out=1"},
      {"valuescount 13 values", "valuescount: status=0 message= out=25"},
      {"values 13 values 1 4", "values: status=0 message= out=" + Doubles(MatrixColumn(0, false, 0, 4))},
      {"values 13 values 21 10", "values: status=0 message= out=" + Doubles(MatrixColumn(0, false, 20, 25))},
      {"values 13 values 26 5", "values: status=0 message= out=<none>"},
      {"values 13 values 27 5", "values: status=14 message= out=<none>"},
      {"read-column 0 7", ReadColumn(25, "double", 4, MatrixColumn(0, false))},
      {"read-column 1 25", ReadColumn(25, "double", 1, MatrixColumn(1, false))},
      {"read-column 2 10", ReadColumn(25, "string", 3, MatrixColumn(2, true))},
      {"read-column 3 3", ReadColumn(4, "long", 2, {"5", "6", "7", "8"})},
  };
  std::string script;
  for (const auto &s : steps) script += "status 0\n" + s.first + "\n";
  const auto out = Run(server, "", script);
  ASSERT_EQ(out.size(), steps.size() + 1) << ::testing::PrintToString(out);
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(out[i], steps[i].second) << steps[i].first;

  // One read per column fetches values, flags and the parameters with the
  // representation that gives them their meaning; no window asks again.
  const auto record = server.RecordLines();
  const auto speed = Matching(record, "InstanceElement[Column:101]::getValue");
  ASSERT_EQ(speed.size(), 1u) << ::testing::PrintToString(speed);
  EXPECT_EQ(speed[0],
            "InstanceElement[Column:101]::getValueSeq(\"values\", \"flags\", \"generation_parameters\", "
            "\"sequence_representation\")");
  for (const char *column : {"102", "103", "111"}) {
    EXPECT_EQ(Matching(record, std::string("InstanceElement[Column:") + column + "]::getValue").size(), 1u) << column;
  }
}

TEST_F(BulkData, FlagsParametersAndRepresentationsAsTheHostEvaluatesThem) {
  struct Row {
    int column;
    const char *representation, *parameters, *flags;
  };
  // Rows in the order of submatrix 41: the representation as the host gets
  // it, the generation parameters, the flags.
  const std::vector<Row> rows = {
      {3, "0", "<none>", "short[15,0,15,15]"},                // explicit
      {4, "2", "double[0,0.5]", "<none>"},                    // implicit_linear
      {5, "3", "double[0,1,5]", "<none>"},                    // implicit_saw keeps its three
      {6, "4", "double[1,2]", "<none>"},                      // raw_linear
      {7, "5", "double[1,2,3]", "<none>"},                    // a degree-1 polynomial keeps its three
      {8, "4", "double[0.5,1]", "short[15,15,0]"},            // raw_linear_calibrated
      {9, "4", "double[6,8]", "<none>"},                      // raw_linear_calibrated_external
      {10, "0", "<none>", "<none>"},                          // external_component
      {11, "4", "double[1,2]", "<none>"},                     // raw_linear_external
      {12, "5", "double[2,3]", "<none>"},                     // raw_polynomial_external
  };
  for (const bool ignoreFlags : {false, true}) {
    SCOPED_TRACE(ignoreFlags ? "ignorevalueflags" : "flags read");
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs());
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::remove(dir_.file("plugin.log").c_str());
    std::string script;
    for (const Row &r : rows) {
      const std::string n = std::to_string(r.column);
      script += "values " + n + " sequence_representation\nvalues " + n + " generation_parameters\nvalues " + n +
                " flags\nvaluescount " + n + " flags\nintern " + n + " flags sequence_representation name\n";
    }
    const auto out = Run(server, ignoreFlags ? "<ignorevalueflags>yes</ignorevalueflags>" : "", script);
    ASSERT_EQ(out.size(), rows.size() * 5 + 1) << ::testing::PrintToString(out);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row &r = rows[i];
      SCOPED_TRACE(r.column);
      const std::string flags = ignoreFlags ? "<none>" : r.flags;
      const std::string flagCount =
          flags == "<none>" ? "0" : std::to_string(std::count(flags.begin(), flags.end(), ',') + 1);
      EXPECT_EQ(out[i * 5], std::string("values: status=0 message= out=") + r.representation);
      EXPECT_EQ(out[i * 5 + 1], std::string("values: status=0 message= out=") + r.parameters);
      EXPECT_EQ(out[i * 5 + 2], "values: status=0 message= out=" + flags);
      EXPECT_EQ(out[i * 5 + 3], "valuescount: status=0 message= out=" + flagCount);
      EXPECT_EQ(out[i * 5 + 4].rfind("intern: status=0 message= out=" + flags + " " + r.representation + " ", 0), 0u)
          << out[i * 5 + 4];
    }
    // Only the two calibrated columns are recalculated, each with its Warning.
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "GetValues: Recalculate generation parameters"), 2u) << log;
    EXPECT_NE(log.find("GetValues: Recalculate generation parameters 1, 2, 0.5 -> 0.5, 1"), std::string::npos);
    EXPECT_NE(log.find("GetValues: Recalculate generation parameters 3, 4, 2 -> 6, 8"), std::string::npos);
    // Ignored flags are never asked for.
    const auto record = server.RecordLines();
    EXPECT_EQ(Matching(record, "\"flags\"").empty(), ignoreFlags) << ::testing::PrintToString(record);
  }
}

}  // namespace
