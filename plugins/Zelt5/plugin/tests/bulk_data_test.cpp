// Measurement data as the host reads and writes it: the test host drives
// libodsplug.so against the test ODS server's measurement fixture, whose
// call record shows how the columns were fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/tests/host_driver.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

// Instances after "list Column 0 0", in id order: speed, Time, label, the
// ten of submatrix 41, phase, ghost, lonely; value sequences the host holds
// follow them.
constexpr int kColumns = 16;
// Default end of MatrixColumn and the row count of SpeedFlags; whole-column reads of submatrix 40
// expect this many values.
constexpr int kRows = 25;  // the rows of submatrix 40

// Fixture whose Run always lists every Column first. Instances 0 to 15 are therefore the columns
// in id order, and whatever the script creates or fetches afterwards starts at kColumns.
class BulkData : public zelt5_test::HostDriver {
 protected:
  static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) {
    // The content fixture is put first, then any extra server arguments, such as injected
    // failures. The vector is taken by value, so the caller's list is left unchanged.
    extra.insert(extra.begin(), {"--files", odsserver::FixtureDir() + "/measurement.content"});
    return FixtureArgs("measurement", extra);
  }
  // The host's lines after "list Column 0 0" (which must list all columns).
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &parameters,
                               const std::string &script) {
    // Lines are kept only after the first "list: " line. The result therefore holds one line per
    // printing command of the script, plus the final delete line.
    std::vector<std::string> lines;
    bool listed = false;
    // usequerytobrowse is fixed to no ahead of the test's own parameters, so tests that also pass
    // usevaluematrix or other options keep normal browsing.
    const std::string all = "init 0\n" + CreateAndLoad(server, "<usequerytobrowse>no</usequerytobrowse>" + parameters) +
                            "list Column 0 0\n" + script + "delete\n";
    for (const std::string &line : kdshost_test::RunHostScript(dir_, all)) {
      if (listed) lines.push_back(line);
      // !listed makes only the first listing the gate. Later "list" commands in a script, such as
      // "list Run 0 0", are kept as ordinary output lines.
      if (line.rfind("list: ", 0) == 0 && !listed) {
        // The listing must start with columns 101, 102, 103 and 111, or every instance number the
        // tests use would point at a different column.
        EXPECT_NE(line.find("out=0 instance[Column 0 101,Column 0 102,Column 0 103,Column 0 111"), std::string::npos)
            << line;
        listed = true;
      }
    }
    return lines;
  }
};

// What "read-column" prints for values given as the host prints them.
std::string Checksum(const std::vector<std::string> &values) {
  // 64-bit FNV-1a (xor each byte, then multiply) over the values joined by commas. For {"1","2"}
  // the hashed bytes are "1,2". The separator and order must match how read-column hashes, or
  // every checksum differs.
  uint64_t fnv = 14695981039346656037ull;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string text = (i ? "," : "") + values[i];
    for (unsigned char c : text) fnv = (fnv ^ c) * 1099511628211ull;
  }
  // 16 hex digits plus the terminator; %016llx zero-pads, so small hashes still print 16
  // characters.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv));
  return hex;
}

// Column c of submatrix 40 holds c * 1000000 + r in row r (strings quoted).
std::vector<std::string> MatrixColumn(int c, bool strings, int from = 0, int to = kRows) {
  // Rows run from from up to but not including to: MatrixColumn(0, false, 20, 25) gives "20" to
  // "24". With strings=true, column 2 gives "'2000000'" onward, the form the host prints for
  // label.
  std::vector<std::string> out;
  for (int r = from; r < to; ++r) {
    const std::string number = std::to_string(c * 1000000 + r);
    out.push_back(strings ? "'" + number + "'" : number);
  }
  return out;
}

// speed's flags: rows 3 and 17 invalid.
std::string SpeedFlags() {
  std::string out;
  // 25 comma-joined flags: "0" at rows 3 and 17, "15" everywhere else.
  for (int r = 0; r < kRows; ++r) out += std::string(r ? "," : "") + (r == 3 || r == 17 ? "0" : "15");
  return out;
}

std::string Doubles(const std::vector<std::string> &values) {
  std::string out = "double[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

// Builds the exact line read-column prints: value count, host type, number of windows it used, and
// the checksum of the values.
std::string ReadColumn(size_t count, const char *type, int windows, const std::vector<std::string> &values) {
  return "read-column: status=0 message= out=values=" + std::to_string(count) + " type=" + type +
         " windows=" + std::to_string(windows) + " fnv=" + Checksum(values);
}

TEST_F(BulkData, ReadsAColumnOnceAndServesEveryWindowFromMemory) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Instance kColumns is speed's value sequence.
  const std::string vs = std::to_string(kColumns);
  // values takes a 1-based start: "1 4" gives rows 0 to 3, and "21 10" gives only the last five. A
  // start of 26, one past the end, gives nothing with status 0, while 27 gives status 14.
  // read-column 0 7 needs 4 windows (7+7+7+4 = 25), window 25 needs 1, window 10 needs 3, and 4
  // values in windows of 3 need 2. A second valseq 0 hands out a new instance, kColumns + 1,
  // reported as the same as kColumns.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"valseq 0", "valseq: status=0 message= out=double_sequence held=" + vs},
      {"valseq 0", "valseq: status=0 message= out=double_sequence held=" + std::to_string(kColumns + 1) + " same=" + vs},
      {"valuescount 0 values", "valuescount: status=0 message= out=1"},
      {"valuescount " + vs + " values", "valuescount: status=0 message= out=25"},
      {"values " + vs + " values 1 4", "values: status=0 message= out=" + Doubles(MatrixColumn(0, false, 0, 4))},
      {"values " + vs + " values 21 10", "values: status=0 message= out=" + Doubles(MatrixColumn(0, false, 20, 25))},
      {"values " + vs + " values 26 5", "values: status=0 message= out=<none>"},
      {"values " + vs + " values 27 5", "values: status=14 message= out=<none>"},
      // A batch read takes the bulk attributes alone and the rest together.
      {"intern 0 values flags name", "intern: status=0 message= out=instance[] short[" + SpeedFlags() + "] speed"},
      {"refreshinstance " + vs, "refreshinstance: status=0 message="},
      {"read-column 0 7", ReadColumn(25, "double", 4, MatrixColumn(0, false))},
      {"read-column 1 25", ReadColumn(25, "double", 1, MatrixColumn(1, false))},
      {"read-column 2 10", ReadColumn(25, "string", 3, MatrixColumn(2, true))},
      {"read-column 3 3", ReadColumn(4, "long", 2, {"5", "6", "7", "8"})},
  };
  std::string script;
  // Each command is preceded by "status 0", which adds no output line, as the size check below
  // shows.
  for (const auto &s : steps) script += "status 0\n" + s.first + "\n";
  const auto out = Run(server, "", script);
  // The extra line is the delete that Run appends.
  ASSERT_EQ(out.size(), steps.size() + 1) << ::testing::PrintToString(out);
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(out[i], steps[i].second) << steps[i].first;

  // One read per column fetches values, flags and the parameters with the
  // representation that gives them their meaning; no window asks again.
  const auto record = server.RecordLines();
  // Narrows speed's record lines to the reads that name "values". Exactly one must exist, although
  // the script read the column through several windows.
  const auto speed = Matching(Matching(record, "InstanceElement[Column:101]::getValue"), "\"values\"");
  ASSERT_EQ(speed.size(), 1u) << ::testing::PrintToString(speed);
  EXPECT_EQ(speed[0],
            "InstanceElement[Column:101]::getValueSeq(\"values\", \"flags\", \"generation_parameters\", "
            "\"sequence_representation\")");
  // Time, label and the first column of submatrix 41 were also read through several windows, and
  // each must have been fetched once.
  for (const char *column : {"102", "103", "111"}) {
    EXPECT_EQ(Matching(Matching(record, std::string("InstanceElement[Column:") + column + "]::getValue"), "\"values\"")
                  .size(),
              1u)
        << column;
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
  // Each pass uses a new server directory and removes the plugin log, so the record, Log() and the
  // occurrence counts describe that pass alone.
  for (const bool ignoreFlags : {false, true}) {
    SCOPED_TRACE(ignoreFlags ? "ignorevalueflags" : "flags read");
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs());
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::remove(dir_.file("plugin.log").c_str());
    std::string script;
    for (const Row &r : rows) {
      const std::string n = std::to_string(r.column);
      // Five commands per row: the representation, the parameters, the flags, the flag count, and
      // a batch read of flags, representation and name.
      script += "values " + n + " sequence_representation\nvalues " + n + " generation_parameters\nvalues " + n +
                " flags\nvaluescount " + n + " flags\nintern " + n + " flags sequence_representation name\n";
    }
    const auto out = Run(server, ignoreFlags ? "<ignorevalueflags>yes</ignorevalueflags>" : "", script);
    // 10 rows of 5 lines each, plus delete, gives 51.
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
      // Only the prefix is checked, because the name that follows is the column's own.
      EXPECT_EQ(out[i * 5 + 4].rfind("intern: status=0 message= out=" + flags + " " + r.representation + " ", 0), 0u)
          << out[i * 5 + 4];
    }
    // Only the two calibrated columns are recalculated, each with its Warning.
    const std::string log = Log();
    // Exactly two rows log a recalculation, one for each calibrated column (8 and 9), and with the
    // parameters shown.
    EXPECT_EQ(Occurrences(log, "GetValues: Recalculate generation parameters"), 2u) << log;
    EXPECT_NE(log.find("GetValues: Recalculate generation parameters 1, 2, 0.5 -> 0.5, 1"), std::string::npos);
    EXPECT_NE(log.find("GetValues: Recalculate generation parameters 3, 4, 2 -> 6, 8"), std::string::npos);
    // Ignored flags are never asked for.
    const auto record = server.RecordLines();
    // The record mentions "flags" exactly when flags are not ignored. Ignoring them must stop
    // every server request for them, not just hide the values.
    EXPECT_EQ(Matching(record, "\"flags\"").empty(), ignoreFlags) << ::testing::PrintToString(record);
  }
}

TEST_F(BulkData, ValueMatrixWindowsInBlocks) {
  // Columns of submatrix 40: 0 speed (doubles), 1 Time, 2 label (strings,
  // quantity DT_STRING), 13 phase (complex numbers no host buffer takes).
  // Instance kColumns is the value sequence of the row's column.
  struct Row {
    const char *parameters;
    int column;
    // The command run on the value sequence after valseq of column.
    std::string call;                 // on the value sequence
    std::string expected;             // what the host prints for it
    std::vector<std::string> blocks;  // the getValueVector calls
    // Empty by default, so most rows start a plain server.
    std::vector<std::string> server = {};  // more server arguments
  };
  const std::string vs = std::to_string(kColumns);
  // With blocks of 10, the 25 values of speed are fetched as 0+10, 10+10 and 20+5. A start of 24
  // leaves rows 23 and 24, one block of 2. Starts past the end, and counts, fetch no block at all.
  const std::vector<Row> rows = {
      {"<usevaluematrix>10</usevaluematrix>", 0, "values " + vs + " values",
       "values: status=0 message= out=" + Doubles(MatrixColumn(0, false)),
       {"speed, 0, 10", "speed, 10, 10", "speed, 20, 5"}},
      {"<usevaluematrix>10</usevaluematrix>", 0, "values " + vs + " values 24 10",
       "values: status=0 message= out=" + Doubles(MatrixColumn(0, false, 23, 25)), {"speed, 23, 2"}},
      {"<usevaluematrix>10</usevaluematrix>", 0, "values " + vs + " values 26 10",
       "values: status=0 message= out=<none>", {}},
      {"<usevaluematrix>10</usevaluematrix>", 0, "values " + vs + " values 27 10",
       "values: status=14 message= out=<none>", {}},
      {"<usevaluematrix>10</usevaluematrix>", 0, "valuescount " + vs + " values", "valuescount: status=0 message= out=25",
       {}},
      {"<usevaluematrix>100</usevaluematrix>", 1, "read-column 1 25", ReadColumn(25, "double", 1, MatrixColumn(1, false)),
       {"Time, 0, 25"}},
      // 10 values of 8 bytes hold 4 strings of 20 bytes; 1000 bytes make blocks of one.
      {"<usevaluematrix maxstringsize='20'>10</usevaluematrix>", 2, "values " + vs + " values 1 10",
       "values: status=0 message= out=string['2000000','2000001','2000002','2000003','2000004','2000005','2000006',"
       "'2000007','2000008','2000009']",
       {"label, 0, 4", "label, 4, 4", "label, 8, 2"}},
      {"<usevaluematrix maxstringsize='1000'>10</usevaluematrix>", 2, "values " + vs + " values 1 2",
       "values: status=0 message= out=string['2000000','2000001']", {"label, 0, 1", "label, 1, 1"}},
      {"<usevaluematrix maxstringsize='1000'>10</usevaluematrix>", 2, "read-column 2 10",
       ReadColumn(25, "string", 3, MatrixColumn(2, true)), {}},
      // 2^29 values of 8 bytes are 2^32 bytes: counted in 32 bits that is no block at all.
      {"<usevaluematrix maxstringsize='8'>536870912</usevaluematrix>", 2, "values " + vs + " values 1 3",
       "values: status=0 message= out=string['2000000','2000001','2000002']", {"label, 0, 3"}},
      // A block no host buffer takes ends the request as a data error.
      {"<usevaluematrix>10</usevaluematrix>", 13, "values " + vs + " values 1 3", "values: status=65 message= out=<none>",
       {"phase, 0, 3"}},
      // A column the matrix lacks, a column in no submatrix.
      {"<usevaluematrix>10</usevaluematrix>", 14, "values " + vs + " values 1 3", "values: status=65 message= out=<none>",
       {}},
      {"<usevaluematrix>10</usevaluematrix>", 15, "values " + vs + " values 1 3", "values: status=65 message= out=<none>",
       {}},
      // A matrix the server cannot destroy costs a line, not the window.
      {"<usevaluematrix>10</usevaluematrix>", 0, "values " + vs + " values 1 3",
       "values: status=0 message= out=" + Doubles(MatrixColumn(0, false, 0, 3)), {"speed, 0, 3"},
       {"--fail", "ValueMatrix::destroy=ao:AO_IMPLEMENTATION_PROBLEM"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.parameters) + " " + r.call);
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs(r.server));
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::remove(dir_.file("plugin.log").c_str());
    // valseq attaches the row's column to instance kColumns; "status 0" prints nothing. The three
    // lines are valseq, the call, and delete.
    const auto out = Run(server, r.parameters, "valseq " + std::to_string(r.column) + "\nstatus 0\n" + r.call + "\n");
    ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0].rfind("valseq: status=0 message= out=", 0), 0u) << out[0];
    EXPECT_EQ(out[1], r.expected);
    const auto record = server.RecordLines();
    // read-column chooses its own windows, so its blocks can only be counted. With no blocks
    // listed, nothing about them is checked.
    if (r.call.rfind("read-column", 0) != 0) {
      std::vector<std::string> blocks;
      // Every block is expected on matrix 40, in the order listed.
      for (const std::string &b : r.blocks) blocks.push_back("ValueMatrix[Matrix:40]::getValueVector(" + b + ")");
      EXPECT_EQ(Matching(record, "::getValueVector("), blocks);
    } else if (!r.blocks.empty()) {
      EXPECT_EQ(Matching(record, "::getValueVector(").size(), r.blocks.size());
    }
    // The column's values never travel whole; every matrix opened is given back.
    EXPECT_TRUE(Matching(record, "getValueSeq(\"values\"").empty()) << ::testing::PrintToString(record);
    // Each matrix the plugin opens must be destroyed once, including in the row where the server
    // fails the destroy.
    EXPECT_EQ(Matching(record, "ApplElemAccess::getValueMatrix(4:40)").size(),
              Matching(record, "ValueMatrix[Matrix:40]::destroy()").size());
    // Every row, refused ones included, looks up related instances of element 5.
    EXPECT_FALSE(Matching(record, "ApplElemAccess::getRelInst(5:").empty());
    // Skipping past the end must also leave its reason in the log.
    if (r.expected.find("status=14") != std::string::npos) {
      EXPECT_NE(Log().find("Should skip more than available!"), std::string::npos);
    }
    // Column 14 lacks a matrix column; both messages are required, as the log shows them.
    if (r.column == 14) {
      EXPECT_NE(Log().find("Unable to retriev measurementquantity that relates to this localcolumn!"), std::string::npos);
      EXPECT_NE(Log().find("Unable to retrieve column from valuematrix that relates to given localcolumn!"),
                std::string::npos);
    }
    // Column 15 belongs to no submatrix.
    if (r.column == 15) {
      EXPECT_NE(Log().find("local column has no related !"), std::string::npos);
    }
  }
}

TEST_F(BulkData, ValueMatrixHostTypesAndItsAbsence) {
  // With the value matrix the host type comes from the quantity's
  // "datatype", without (or with a negative block size) from the values read.
  struct Row {
    const char *parameters;
    int column;
    const char *entity;
    // Whether the host type must be derived without reading the column's values.
    bool fromQuantity;
  };
  const std::vector<Row> rows = {
      {"<usevaluematrix>10</usevaluematrix>", 0, "double_sequence", true},   // DT_DOUBLE
      {"<usevaluematrix>10</usevaluematrix>", 2, "string_sequence", true},   // DT_STRING
      {"<usevaluematrix>10</usevaluematrix>", 3, "long_sequence", true},     // DT_LONG
      {"<usevaluematrix>10</usevaluematrix>", 13, "float_sequence", true},   // DT_COMPLEX
      {"<usevaluematrix>-5</usevaluematrix>", 0, "double_sequence", false},
      {"<usevaluematrix>-5</usevaluematrix>", 3, "long_sequence", false},
      {"", 2, "string_sequence", false},
  };
  // Each row gets its own server, so the record shows only this row's reads.
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.parameters) + " " + std::to_string(r.column));
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs());
    ASSERT_TRUE(server.Ok()) << server.Output();
    // valseq plus delete, nothing else.
    const auto out = Run(server, r.parameters, "valseq " + std::to_string(r.column) + "\n");
    ASSERT_EQ(out.size(), 2u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0], std::string("valseq: status=0 message= out=") + r.entity + " held=" + std::to_string(kColumns));
    const auto record = server.RecordLines();
    // A type taken from the quantity must not need the values; without the matrix the values are
    // read whole to find the type.
    EXPECT_EQ(Matching(record, "getValueSeq(\"values\"").empty(), r.fromQuantity) << ::testing::PrintToString(record);
  }
}
// Generation parameters are read from the server on each request, never cached, and only
// calibrated ones are recalculated.
TEST_F(BulkData, ValueMatrixReadsGenerationParametersEachTimeAndRecalculatesOnlyCalibratedOnes) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // 5 implicit_saw, 8 raw_linear_calibrated, 7 a degree-1 polynomial.
  const auto out = Run(server, "<usevaluematrix>10</usevaluematrix>",
                       "values 5 generation_parameters\nvalues 8 generation_parameters\nvaluescount 8 "
                       "generation_parameters\nvalues 7 generation_parameters\n");
  // Column 8's parameters come back already recalculated to 0.5, 1 and count 2. The saw's three
  // parameters and the polynomial's three pass unchanged.
  EXPECT_EQ(out, (std::vector<std::string>{"values: status=0 message= out=double[0,1,5]",
                                           "values: status=0 message= out=double[0.5,1]",
                                           "valuescount: status=0 message= out=2",
                                           "values: status=0 message= out=double[1,2,3]", "delete: status=0 message="}));
  const auto record = server.RecordLines();
  // Instance 8 is column 116. Its two requests each read parameters and representation again.
  EXPECT_EQ(Matching(record, "InstanceElement[Column:116]::getValue(\"generation_parameters\")").size(), 2u);
  EXPECT_EQ(Matching(record, "InstanceElement[Column:116]::getValue(\"sequence_representation\")").size(), 2u);
  EXPECT_EQ(Matching(record, "getValueSeq(").size(), 0u) << ::testing::PrintToString(record);
  // Both requests on column 8 log the same recalculation, and nothing else is recalculated.
  EXPECT_EQ(Occurrences(Log(), "GetValues: Recalculate generation parameters 1, 2, 0.5 -> 0.5, 1"), 2u);
  EXPECT_EQ(Occurrences(Log(), "GetValues: Recalculate generation parameters"), 2u);
}

TEST_F(BulkData, AssigningAValueSequenceWritesTheColumnsBulkValues) {
  // speed's value sequence (instance kColumns) writes its window to speed;
  // assigned to Time (instance 1) it stands for Time from then on.
  const std::string vs = std::to_string(kColumns);
  // A value sequence accepts exactly one reference: two give 14, an index gives 14, and a column
  // instead of a sequence (0) gives 16. ":id:" with no id is accepted. After the assignment, the
  // sequence reads Time's values, "1000000,1000001" for the first two rows. valseq 1 then returns
  // a new held instance reported as the same as kColumns.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"valseq 0", "valseq: status=0 message= out=double_sequence held=" + vs},
      {"valuescount " + vs + " values", "valuescount: status=0 message= out=25"},
      {"set " + vs + " values :double:1.5;2.5;3.5", "set: status=0 message="},
      // What was written is what is read back.
      {"values " + vs + " values", "values: status=0 message= out=double[1.5,2.5,3.5]"},
      {"set 1 values :ref:" + vs + ";" + vs, "set: status=14 message="},
      {"set 1 values 2 :ref:" + vs, "set: status=14 message="},
      {"set 1 values :ref:0", "set: status=16 message="},
      {"set 1 values :id:", "set: status=0 message="},
      {"set 1 values :ref:" + vs, "set: status=0 message="},
      {"valuescount " + vs + " values", "valuescount: status=0 message= out=25"},
      {"values " + vs + " values 1 2", "values: status=0 message= out=double[1000000,1000001]"},
      {"valseq 1", "valseq: status=0 message= out=double_sequence held=" + std::to_string(kColumns + 1) + " same=" + vs},
  };
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  std::string script;
  for (const auto &s : steps) script += "status 0\n" + s.first + "\n";
  const auto out = Run(server, "", script);
  ASSERT_EQ(out.size(), steps.size() + 1) << ::testing::PrintToString(out);
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(out[i], steps[i].second) << steps[i].first;
  // Logged by the refused assignment of instance 0.
  EXPECT_NE(Log().find("Not a valid value sequence!"), std::string::npos);
  // Only the value sequence's own write reached the server, as speed's values.
  EXPECT_EQ(Matching(server.RecordLines(), "::setValueSeq("),
            std::vector<std::string>{"InstanceElement[Column:101]::setValueSeq(\"values\" DS_DOUBLE [1.5,2.5,3.5] flag 15)"});
}

TEST_F(BulkData, RelationsNeitherSideHoldsAndTheHiddenQuantitiesOfUnits) {
  // Instances kColumns... are the five channels, then the unit.
  const std::string speed = std::to_string(kColumns), unit = std::to_string(kColumns + 5);
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress ? "suppressed" : "shown");
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs());
    ASSERT_TRUE(server.Ok()) << server.Output();
    // The parameter name is spelled exactly as the plugin expects it.
    const auto out = Run(server, suppress ? "<supressunitandquantitymqnrelation>yes</supressunitandquantitymqnrelation>" : "",
                         "list Channel 0 0\nlist Unit 0 0\nvaluescount " + speed + " tags\nvalues " + speed +
                             " tags\nvaluescount " + unit + " measurement_quantities\nvalues " + unit +
                             " measurement_quantities\n");
    // Two list lines, four results, then delete.
    ASSERT_EQ(out.size(), 7u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[2], "valuescount: status=0 message= out=2");
    EXPECT_EQ(out[3], "values: status=0 message= out=instance[Tag 0 31,Tag 0 32]");
    // Suppression hides the unit's quantities completely: count 0 and no instances, where two are
    // shown otherwise.
    EXPECT_EQ(out[4], suppress ? "valuescount: status=0 message= out=0" : "valuescount: status=0 message= out=2");
    EXPECT_EQ(out[5], suppress ? "values: status=0 message= out=<none>"
                               : "values: status=0 message= out=instance[Channel 0 11,Channel 0 12]");
    const auto record = server.RecordLines();
    // The tags relation of channel 11 is fetched for each of the two requests, in both modes.
    EXPECT_EQ(Matching(record, "ApplElemAccess::getRelInst(3:11, tags)").size(), 2u) << ::testing::PrintToString(record);
    // The unit's related instances are never requested from the server while suppressed.
    EXPECT_EQ(Matching(record, "InstanceElement[Unit:21]::getRelatedInstances").empty(), suppress);
  }
}

TEST_F(BulkData, SingleReadsWhenAskedOrWhenTheSequenceReadFails) {
  // raw_linear_calibrated (instance 8) has values, flags and parameters.
  const std::string vs = std::to_string(kColumns);
  // Reads column 116's values through the value sequence, then each companion attribute on
  // instance 8.
  const std::string script = "valseq 8\nvalues " + vs +
                             " values\nvalues 8 flags\nvalues 8 generation_parameters\nvalues 8 sequence_representation\n";
  const std::vector<std::string> read = {
      "valseq: status=0 message= out=long_sequence held=" + vs, "values: status=0 message= out=long[1,2,3]",
      "values: status=0 message= out=short[15,15,0]", "values: status=0 message= out=double[0.5,1]",
      "values: status=0 message= out=4", "delete: status=0 message="};
  const std::vector<std::string> singles = {
      "InstanceElement[Column:116]::getValue(\"values\")", "InstanceElement[Column:116]::getValue(\"flags\")",
      "InstanceElement[Column:116]::getValue(\"generation_parameters\")",
      "InstanceElement[Column:116]::getValue(\"sequence_representation\")"};
  const std::string sequence =
      "InstanceElement[Column:116]::getValueSeq(\"values\", \"flags\", \"generation_parameters\", "
      "\"sequence_representation\")";
  struct Row {
    const char *what;
    std::string parameters;
    std::vector<std::string> server;
    std::vector<std::string> calls;  // the column's reads in order
    bool retried;                    // the fallback's Warning
  };
  // When the sequence read is refused, its failed call is followed by the four single reads.
  std::vector<std::string> fallback = {sequence};
  fallback.insert(fallback.end(), singles.begin(), singles.end());
  const std::vector<Row> rows = {
      {"one sequence read", "", {}, {sequence}, false},
      {"single reads asked for", "<usegetvalueseqforlc>no</usegetvalueseqforlc>", {}, singles, false},
      {"the sequence read refused", "", {"--fail", "InstanceElement::getValueSeq=ao:AO_NOT_IMPLEMENTED"}, fallback, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs(r.server));
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::remove(dir_.file("plugin.log").c_str());
    // The host sees the same output whichever way the column was read.
    EXPECT_EQ(Run(server, r.parameters, script), read);
    EXPECT_EQ(Matching(server.RecordLines(), "InstanceElement[Column:116]::getValue"), r.calls);
    const std::string log = Log();
    EXPECT_EQ(log.find("failed with getValueSeq so we retry with getValue") != std::string::npos, r.retried) << log;
    // Whichever path reads column 116, its parameters are recalculated exactly once.
    EXPECT_EQ(Occurrences(log, "GetValues: Recalculate generation parameters 1, 2, 0.5 -> 0.5, 1"), 1u);
  }
}

TEST_F(BulkData, AFailedSingleReadLeavesTheColumnReadEmpty) {
  // The values refused, the companions still read; nobody asks again.
  odsserver::ServerProcess server(
      dir_.path(), ServerArgs({"--fail", "InstanceElement[Column:116]::getValue=1*ao:AO_ACCESS_DENIED"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const auto out = Run(server, "<usegetvalueseqforlc>no</usegetvalueseqforlc>",
                       "values 8 flags\nvalues 8 generation_parameters\nstatus 0\nvalseq 8\n");
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0], "values: status=0 message= out=short[15,15,0]");
  EXPECT_EQ(out[1], "values: status=0 message= out=double[0.5,1]");
  // Nothing read gives no type for a value sequence.
  EXPECT_EQ(out[2].rfind("valseq: status=16 ", 0), 0u) << out[2];
  // Exactly one values read, the refused one: the empty result is kept, not retried.
  EXPECT_EQ(Matching(server.RecordLines(), "InstanceElement[Column:116]::getValue(\"values\")").size(), 1u);
}

TEST_F(BulkData, BulkTimersReportedOnlyWhenBenchmarking) {
  // Each pass starts a fresh server and removes the plugin log, so timer lines come only from that
  // pass.
  for (const bool bench : {false, true}) {
    SCOPED_TRACE(bench ? "benchmark" : "quiet");
    suite_testing::TempDir serverDir;
    odsserver::ServerProcess server(serverDir.path(), ServerArgs());
    ASSERT_TRUE(server.Ok()) << server.Output();
    std::remove(dir_.file("plugin.log").c_str());
    // Two columns read whole, then one read of generation parameters per request on the matrix path.
    Run(server, bench ? "<benchmarkcalls>yes</benchmarkcalls>" : "", "valseq 0\nvalseq 1\nvaluescount 0 flags\n");
    const std::string log = Log();
    for (const char *line : {"AccessServerBulk  : ", "AccessServerBulk(VM): ", "CacheMeasurement              : ",
                             "CacheSubmatrixLocalColumnBulk : "}) {
      // Each timer line appears exactly when benchmarking is on.
      EXPECT_EQ(log.find(line) != std::string::npos, bench) << line;
    }
    if (bench) {
      // With benchmarking on, a timer reports a count of 2.
      EXPECT_NE(log.find(" s (count: 2)"), std::string::npos) << log;
      // The most derived class reports first, as the object is taken down.
      EXPECT_LT(log.find("CacheMeasurement              : "), log.find("AccessServerBulk(VM): "));
      // Of the two bulk-access timers, the VM one reports first.
      EXPECT_LT(log.find("AccessServerBulk(VM): "), log.find("AccessServerBulk  : "));
    }
  }
}

TEST_F(BulkData, AnUnreachableServerKeepsNothingAndTheNextReadGetsTheColumn) {
  // The first sequence read and the first single read of speed fail on the way.
  odsserver::ServerProcess server(
      dir_.path(), ServerArgs({"--fail", "InstanceElement[Column:101]::getValueSeq=1*sys:COMM_FAILURE", "--fail",
                               "InstanceElement[Column:101]::getValue=1*sys:TRANSIENT"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  // The first count fails with a data error; the output value shown is then not a count. status 0
  // clears the error for read-column.
  const auto out = Run(server, "", "valuescount 0 flags\nstatus 0\nread-column 0 10\n");
  ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[0], "valuescount: status=65 message= out=99");
  // The following whole read succeeds in full, 25 values in 3 windows of 10.
  EXPECT_EQ(out[1], ReadColumn(25, "double", 3, MatrixColumn(0, false)));
  // One failed sequence read and one good one; the failure left nothing cached that would spare
  // the second.
  EXPECT_EQ(Matching(Matching(server.RecordLines(), "InstanceElement[Column:101]::getValueSeq("), "\"values\"").size(),
            2u);
}

TEST_F(BulkData, CreatedValueSequencesWrittenOnAssignmentAndWithNewColumns) {
  // The first write of Time's values is refused; nothing is lost by it.
  const std::string made = std::to_string(kColumns), second = std::to_string(kColumns + 1),
                    column = std::to_string(kColumns + 2);
  // The refused write returns 181 with the server's reason; repeating the same assignment
  // succeeds. The second sequence, given to a new Column (id 124), is read back as 2 values in 2
  // windows of 1.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"newinstance double_sequence values=:double:1.5;2.5;3.5", "newinstance: status=0 message= out=modified=-"},
      {"set 1 values :ref:" + made + ";" + made, "set: status=14 message="},
      {"set 1 values :ref:" + made, "set: status=181 message=AO_ACCESS_DENIED: locked"},
      {"set 1 values :ref:" + made, "set: status=0 message="},
      // The sequence stands for Time now.
      {"valuescount " + made + " values", "valuescount: status=0 message= out=3"},
      {"newinstance double_sequence values=:double:7;8", "newinstance: status=0 message= out=modified=-"},
      {"newinstance Column name=:string:fresh values=:ref:" + second,
       "newinstance: status=0 message= out=Column 0 124 modified=-"},
      {"read-column " + column + " 1", ReadColumn(2, "double", 2, {"7", "8"})},
  };
  odsserver::ServerProcess server(
      dir_.path(), ServerArgs({"--fail", "InstanceElement[Column:102]::setValueSeq=1*ao:AO_ACCESS_DENIED:locked"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  std::string script;
  for (const auto &st : steps) script += "status 0\n" + st.first + "\n";
  const auto out = Run(server, "", script);
  ASSERT_EQ(out.size(), steps.size() + 1) << ::testing::PrintToString(out);
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(out[i], steps[i].second) << steps[i].first;
  const auto record = server.RecordLines();
  // Creating value sequences asks the server nothing; the new column gets its values once it exists.
  EXPECT_EQ(Matching(record, "::setValueSeq("),
            (std::vector<std::string>{
                "InstanceElement[Column:102]::setValueSeq(\"values\" DS_DOUBLE [1.5,2.5,3.5] flag 15)",
                "InstanceElement[Column:102]::setValueSeq(\"values\" DS_DOUBLE [1.5,2.5,3.5] flag 15)",
                "InstanceElement[Column:124]::setValueSeq(\"values\" DS_DOUBLE [7,8] flag 15)"}));
  const auto created = Matching(record, "createInstance(");
  // Only the Column is created on the server; value sequences exist only in the plugin.
  EXPECT_EQ(created, std::vector<std::string>{"ApplicationElement[Column]::createInstance(\"fresh\")"});
}

TEST_F(BulkData, UpdatesOfLocalColumnsGoAttributeByAttribute) {
  // With the element-access writes a measurement is written in one call, a
  // local column one attribute at a time.
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // After "list Run", instance kColumns is the Run.
  const std::string run = std::to_string(kColumns);
  const auto out = Run(server, "<writemetausingapplelemaccess>yes</writemetausingapplelemaccess>",
                       "list Run 0 0\nmakeextern 3 name=:string:renamed sequence_representation=:long:2\nmakeextern " +
                           run + " Name=:string:m2\n");
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  EXPECT_EQ(out[1].rfind("makeextern: status=0 ", 0), 0u) << out[1];
  EXPECT_EQ(out[2].rfind("makeextern: status=0 ", 0), 0u) << out[2];
  const auto updates = Matching(server.RecordLines(), "ApplElemAccess::updateInstances(");
  // Column 3's two attributes take two updates, the Run's one attribute one.
  ASSERT_EQ(updates.size(), 3u) << ::testing::PrintToString(updates);
  // name and sequence_representation go in separate updates, in that order.
  EXPECT_NE(updates[0].find("\"name\""), std::string::npos);
  EXPECT_EQ(updates[0].find("\"sequence_representation\""), std::string::npos);
  EXPECT_NE(updates[1].find("\"sequence_representation\""), std::string::npos);
  EXPECT_NE(updates[2].find("\"Name\" DT_STRING 'm2'"), std::string::npos);
  const std::string log = Log();
  // Both log lines are required by this test.
  EXPECT_NE(log.find("  Update attributes in a loop"), std::string::npos);
  EXPECT_NE(log.find("  ToData::UpdateInstance called"), std::string::npos);
}

TEST_F(BulkData, AMeasurementListsItsSubmatricesAndTheirColumns) {
  // (Submatrix 40 is served by the value matrix fixture, which holds no relations.)
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  // Listing the Run makes it kColumns; kColumns + 2 is expected to be Matrix 41, whose local
  // columns are 111 to 120.
  const std::string run = std::to_string(kColumns), forms = std::to_string(kColumns + 2);
  const auto out = Run(server, "",
                       "list Run 0 0\nvalues " + run + " submatrices\nlist Matrix 0 0\nvalues " + forms +
                           " local_columns\n");
  std::string columns;
  // Builds "Column 0 111" to "Column 0 120", comma-joined, the ten columns of submatrix 41.
  for (int id = 111; id <= 120; ++id) columns += (columns.empty() ? "" : ",") + std::string("Column 0 ") + std::to_string(id);
  EXPECT_EQ(out, (std::vector<std::string>{"list: status=0 message= out=0 instance[Run 0 1]",
                                           "values: status=0 message= out=instance[Matrix 0 40,Matrix 0 41]",
                                           "list: status=0 message= out=0 instance[Matrix 0 40,Matrix 0 41]",
                                           "values: status=0 message= out=instance[" + columns + "]",
                                           "delete: status=0 message="}));
}

}  // namespace
