// The bulk pre-load as its host sees it: the test host takes the driver's
// pre-load event and announces measurements of the test server's generated
// measurement data; the call record shows what reached the server after
// the pre-load, and the checksums of what the host read are compared with
// the generator's values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/kdshost/HostRead.h"
#include "testing/kdshost/HostRun.h"
#include "testing/odsserver/Measurements.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"
#include "testing/support/Utf16Log.h"

namespace {

namespace ods = org::asam::ods;
constexpr int32_t kRows = 3000;

// What the host's checksum command prints for rows of a column of the generator.
std::string Expected(const odsserver::MeasurementColumn &column, int32_t rows) {
  const ods::TS_ValueSeq values = odsserver::MeasurementValues(column, 0, rows);
  uint64_t hash = suite_testing::kdshost::kHashStart;
  const char *type = "double";
  char text[40];
  for (CORBA::ULong i = 0; i < CORBA::ULong(rows); ++i) {
    std::string one;
    switch (column.dataType) {
      case ods::DS_FLOAT:
        type = "float";
        std::snprintf(text, sizeof text, "%.17g", double(values.u.floatVal()[i]));
        one = text;
        break;
      case ods::DS_LONG: type = "long"; one = std::to_string(values.u.longVal()[i]); break;
      case ods::DS_SHORT: type = "short"; one = std::to_string(values.u.shortVal()[i]); break;
      case ods::DS_BYTE: type = "byte"; one = std::to_string(unsigned(values.u.byteVal()[i])); break;
      case ods::DS_LONGLONG: {
        type = "longlong";
        const ods::T_LONGLONG &v = values.u.longlongVal()[i];
        one = std::to_string(int64_t(uint64_t(uint32_t(v.high)) << 32 | uint32_t(v.low)));
        break;
      }
      case ods::DS_STRING: type = "string"; one = values.u.stringVal()[i].in(); break;
      case ods::DS_DATE: type = "time"; one = values.u.dateVal()[i].in(); break;
      default:
        std::snprintf(text, sizeof text, "%.17g", values.u.doubleVal()[i]);
        one = text;
        break;
    }
    hash = suite_testing::kdshost::HashValueText(hash, one);
  }
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return "count=" + std::to_string(rows) + " type=" + type + " hash=" + text;
}

std::string ExpectedFlags(int32_t rows) {
  uint64_t hash = suite_testing::kdshost::kHashStart;
  for (int32_t r = 0; r < rows; ++r) hash = suite_testing::kdshost::HashValueText(hash, std::to_string(odsserver::MeasurementFlag(r)));
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return "count=" + std::to_string(rows) + " type=short hash=" + text;
}

class Preload : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSLAYER_REGISTRY", dir_.file("registry.db").c_str(), 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ::setenv("OSLAYER_DEBUG_OUTPUT", dir_.file("debugger.txt").c_str(), 1);
  }
  static std::vector<std::string> ServerArgs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--model", odsserver::FixtureDir() + "/bulk_measurements.model", "--measurements",
                                     std::to_string(kRows)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Connects, loads the model, lists the two measurements (held 0 and 1),
  // runs the script; answers the printed lines after the listing.
  std::vector<std::string> Run(const odsserver::ServerProcess &server, const std::string &parameters,
                               const std::string &script) {
    std::vector<std::string> lines;
    bool listed = false;
    const std::string all = "init 0\ncreate\nsetparam <cfg loglevel='3'>" + dir_.file("plugin.log") + "</cfg><corba>" +
                            server.Ior() + "</corba><user>anna</user><pwd>geheim</pwd>" + parameters + "\ninitialize\nloadmodel 1\nlist Run 0 10\n" +
                            script;
    for (const std::string &line : kdshost_test::RunHostScript(dir_, all)) {
      if (listed) lines.push_back(line);
      if (!listed && line.rfind("list: ", 0) == 0) {
        EXPECT_EQ("list: status=0 message= out=0 instance[Run 0 1,Run 0 2]", line);
        listed = true;
      }
    }
    return lines;
  }
  std::string Log() const { return suite_testing::readUtf16Log(dir_.file("plugin.log")); }
  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The record lines between the first two counts of Run (the marks) from line `from` on.
  static std::vector<std::string> BetweenMarks(const odsserver::ServerProcess &server, size_t from = 0) {
    std::vector<std::string> between;
    int marks = 0;
    const std::vector<std::string> lines = server.RecordLines();
    for (size_t i = from; i < lines.size(); ++i) {
      const std::string &line = lines[i];
      if (line.find("getInstancesExt(anu=[2.Id] ") != std::string::npos) {
        ++marks;
        continue;
      }
      if (marks == 1 && line.rfind("AoSession", 0) != 0) between.push_back(line);
    }
    return between;
  }

  suite_testing::TempDir dir_;
};

// The reads of every local column of measurement 1 after the pre-load: held
// 2 and 3 are its submatrices, 4 to 11 the columns of the first, 12 and 13
// those of the second, 14 to 23 its quantities.
std::string ColumnReads(bool values, bool flags, bool representation) {
  std::string script = "related 0 submatrices\nrelated 2 local_columns\nrelated 3 local_columns\n"
                       "related 0 measurement_quantities\n";
  for (int i = 4; i <= 13; ++i) {
    const std::string n = std::to_string(i);
    script += "values " + n + " name\nvalues " + n + " measurement_quantity\n";
    if (values) script += "checksum " + n + " values 1000\n";
    if (flags) script += "checksum " + n + " flags\n";
    if (representation) script += "values " + n + " sequence_representation\nvalues " + n + " generation_parameters\n";
  }
  for (int q = 14; q <= 23; ++q) script += "values " + std::to_string(q) + " local_columns\n";
  return script;
}

// Every strategy, then the reads of what it caches for every local column:
// nothing reaches the server after the pre-load, the data is the
// generator's, and a second Next reads nothing. Without a strategy the same
// reads go to the server and give the same data.
TEST_F(Preload, StrategiesCacheWhatTheyReadAndLaterReadsStayAtHome) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  struct Case {
    const char *mode;
    bool values, flags, representation;
    const char *serverCall;  // a record line of the pre-load, null: none beyond the meta data
  } cases[] = {
      {"no", true, false, false, nullptr},
      {"metaonly", false, false, false, nullptr},
      {"byquery", true, true, false, "cond=[5.Id INSET [1]L]"},
      {"bydatatypequery", true, true, false, "join=[5>3 measurement_quantity]"},
      {"byvaluematrix", true, true, true, "ValueMatrix[Matrix:1]::getValue([double,float,long,short,byte,longlong,string,date], 0, 3000)"},
  };
  const std::vector<odsserver::MeasurementColumn> columns = odsserver::MeasurementColumns();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    std::remove(dir_.file("plugin.log").c_str());
    const size_t before = server.RecordLines().size();
    const std::vector<std::string> out = Run(
        server, std::string("<cachemeasurement>") + c.mode + "</cachemeasurement>",
        "preload create\npreload next 0\ncount Run\n" + ColumnReads(c.values, c.flags, c.representation) +
            "preload next 0\ncount Run\n");
    std::vector<std::string> record = server.RecordLines();
    record.erase(record.begin(), record.begin() + std::ptrdiff_t(std::min(before, record.size())));
    std::string joined;
    for (const std::string &line : record) joined += line + "\n";
    if (c.serverCall) {
      EXPECT_NE(std::string::npos, joined.find(c.serverCall)) << joined;
    }

    // Checksums in the order of the columns, values before flags.
    std::vector<std::string> sums;
    for (const std::string &line : out) {
      if (line.rfind("checksum: ", 0) == 0) sums.push_back(line);
      if (line.rfind("related: ", 0) == 0 || line.rfind("values: ", 0) == 0 || line.rfind("checksum: ", 0) == 0) {
        EXPECT_NE(std::string::npos, line.find("status=0 ")) << line;
      }
    }
    size_t at = 0;
    for (size_t i = 0; i < 10; ++i) {
      const int32_t rows = i < 8 ? kRows : 2500;
      if (c.values) {
        ASSERT_LT(at, sums.size());
        EXPECT_EQ("checksum: status=0 message= out=" + Expected(columns[i], rows), sums[at++]) << columns[i].name;
      }
      if (c.flags) {
        ASSERT_LT(at, sums.size());
        EXPECT_EQ("checksum: status=0 message= out=" + ExpectedFlags(rows), sums[at++]) << columns[i].name;
      }
    }
    // The quantities know their local columns; the value matrix's columns are explicit.
    size_t quantityColumns = 0, explicitColumns = 0;
    for (const std::string &line : out) {
      quantityColumns += line == "values: status=0 message= out=instance[Column 0 9]";
      explicitColumns += line == "values: status=0 message= out=0";
    }
    EXPECT_EQ(1u, quantityColumns);
    EXPECT_EQ(c.representation ? 10u : 0u, explicitColumns);
    const std::vector<std::string> later = BetweenMarks(server, before);
    if (std::string(c.mode) == "no") {
      EXPECT_FALSE(later.empty()) << "without a pre-load the reads go to the server";
      continue;
    }
    std::string shown;
    for (const std::string &line : later) shown += line + "\n";
    EXPECT_TRUE(later.empty()) << shown;
    const std::string log = Log();
    EXPECT_EQ(1u, Count(log, "Cache Meta: Measurement quantities are already in the Measurement cache. So we stop here."));
    // The pre-load's lines carry names, counts and traces, never the credentials.
    EXPECT_EQ(std::string::npos, log.find("geheim"));
    EXPECT_EQ(std::string::npos, suite_testing::readFile(dir_.file("debugger.txt")).find("geheim"));
  }
}

// Bent answers of a faulty server make the pre-load cache less, never
// wrong: a column twice in another letter case still caches every column
// right; answers one row short leave a local column without its quantity,
// which stops the measurement's pre-load with its Warning, and the call
// ends normally.
TEST_F(Preload, BentQueryAnswersCacheNothingWrong) {
  const std::vector<odsserver::MeasurementColumn> columns = odsserver::MeasurementColumns();
  for (const char *anomaly : {"duplicate-column", "fewer-rows"}) {
    SCOPED_TRACE(anomaly);
    const std::string folder = dir_.file(anomaly);
    std::filesystem::create_directories(folder);
    std::remove(dir_.file("plugin.log").c_str());
    odsserver::ServerProcess server(folder, ServerArgs({"--anomaly", anomaly}));
    ASSERT_TRUE(server.Ok()) << server.Output();
    const bool whole = std::string(anomaly) == "duplicate-column";
    const std::vector<std::string> out =
        Run(server, "<cachemeasurement>byquery</cachemeasurement>",
            std::string("preload create\npreload next 0\n") +
                (whole ? "related 0 submatrices\nrelated 2 local_columns\nrelated 3 local_columns\n"
                         "checksum 4 values\nchecksum 7 values\nchecksum 10 values\nchecksum 12 values\n"
                         "checksum 13 values\n"
                       : ""));
    if (!whole) {
      EXPECT_EQ((std::vector<std::string>{"preload: status=0 message= out=event", "preload: status=0 message= out=done"}),
                out);
      const std::string log = Log();
      EXPECT_NE(std::string::npos, log.find("but only 7 attribute values for the attribute 'measurement_quantity' of them!"));
      EXPECT_EQ(1u, Count(log, "Cache Meta: Unable to determine mq from lc because it is not cached."));
      EXPECT_EQ(0u, Count(log, "Cache Bulk: Extract raw_datatype"));
      continue;
    }
    ASSERT_GE(out.size(), 5u);
    const size_t first = out.size() - 5;
    const size_t ids[] = {0, 3, 6, 8, 9};
    for (size_t i = 0; i < 5; ++i) {
      const int32_t rows = ids[i] < 8 ? kRows : 2500;
      EXPECT_EQ("checksum: status=0 message= out=" + Expected(columns[ids[i]], rows), out[first + i])
          << columns[ids[i]].name;
    }
  }
}

// The value-matrix strategy's limits: a submatrix one byte above the
// transport bound is not read (its Info line) and its columns are read from
// the server later, with the same data; the other submatrix is read and
// its matrix destroyed, also when the server cannot tell its mode (the
// columns are then explicit); case-different names of measurement 2 stop it
// with its Warning before any matrix is opened.
TEST_F(Preload, ValueMatrixStrategyRefusesWhatItCannotCarry) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs({"--fail", "ValueMatrix::getMode=ao:43:no mode here"}));
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<odsserver::MeasurementColumn> columns = odsserver::MeasurementColumns();
  const std::string bound = std::to_string(8 * kRows * 8 - 1);
  const std::vector<std::string> out =
      Run(server, "<cachemeasurement>byvaluematrix</cachemeasurement><usevaluematrix maxtransportbytes='" + bound +
                      "'>0</usevaluematrix>",
          "preload create\npreload next 0\npreload next 1\ncount Run\nrelated 0 submatrices\nrelated 2 local_columns\n"
          "checksum 4 values\ncount Run\nrelated 3 local_columns\nchecksum 12 values\n"
          "values 12 sequence_representation\n");
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ("checksum: status=0 message= out=" + Expected(columns[0], kRows), out[out.size() - 5]);
  EXPECT_EQ("checksum: status=0 message= out=" + Expected(columns[8], 2500), out[out.size() - 2]);
  EXPECT_EQ("values: status=0 message= out=0", out.back());
  const std::string log = Log();
  EXPECT_EQ(1u, Count(log, "  Cache Bulk: Potentially not sens full to retrieve all 8 columns with3000 rows in one "
                           "block from ValueMatrix"));
  EXPECT_EQ(1u, Count(log, "Names of local columns not unique. Unable to use ValueMatrix to retrieve values!"));
  EXPECT_EQ(1u, Count(log, "no mode here"));
  std::string record;
  for (const std::string &line : server.RecordLines()) record += line + "\n";
  EXPECT_EQ(std::string::npos, record.find("ValueMatrix[Matrix:1]::getValue(")) << record;
  EXPECT_NE(std::string::npos, record.find("ValueMatrix[Matrix:2]::getValue([TIME,level], 0, 2500)")) << record;
  EXPECT_NE(std::string::npos, record.find("ValueMatrix[Matrix:2]::destroy()")) << record;
  EXPECT_EQ(std::string::npos, record.find("getValueMatrix(4:3)")) << record;
  EXPECT_FALSE(BetweenMarks(server).empty()) << "the refused submatrix's columns come from the server";
}

// The announcements: parts of kinds 3, 4 and 5 cache their measurement's
// meta data (a later read of its submatrices stays at home); containers of
// other lengths or types are ignored; the named form warns first. The
// context variable switches the strategy at run time, and the statistics
// appear in the benchmark dump only when it is on.
TEST_F(Preload, AnnouncedPartsAndStatistics) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  for (bool benchmark : {true, false}) {
    SCOPED_TRACE(benchmark ? "benchmark on" : "benchmark off");
    std::remove(dir_.file("plugin.log").c_str());
    const size_t before = server.RecordLines().size();
    // Held 2.. are the local columns 1 to 12, then the quantities 1 to 12.
    const std::vector<std::string> out = Run(
        server, benchmark ? "<benchmarkcalls>yes</benchmarkcalls>" : "",
        "list Column 0 20\nlist Channel 0 20\npreload create\npreload names\n"
        "preload parts 0 0 1 | 2 3\npreload parts strings a | strings b\n"
        "preload load 0 1\npreload parts 0 1 | 2 25\npreload partsnames 0 | 14\n"
        "count Run\nrelated 0 submatrices\ncount Run\n"
        "context 300 set CACHEMEASUREMENT=byquery\npreload next 26\npreload release\n");
    const std::vector<std::string> expected = {
        "list: status=0 message= out=0 instance[Column 0 1,Column 0 2,Column 0 3,Column 0 4,Column 0 5,Column 0 6,"
        "Column 0 7,Column 0 8,Column 0 9,Column 0 10,Column 0 11,Column 0 12]",
        "list: status=0 message= out=0 instance[Channel 0 1,Channel 0 2,Channel 0 3,Channel 0 4,Channel 0 5,Channel 0 6,"
        "Channel 0 7,Channel 0 8,Channel 0 9,Channel 0 10,Channel 0 11,Channel 0 12]",
        "preload: status=0 message= out=event",
        "preload: status=0 message= out=0",
        "preload: status=0 message= out=0",
        "preload: status=0 message= out=0",
        "preload: status=0 message= out=0",
        "preload: status=0 message= out=0",
        "preload: status=0 message= out=0",
        "count: status=0 message= out=2",
        "related: status=0 message= out=first=26 instance[Matrix 0 1,Matrix 0 2]",
        "count: status=0 message= out=2",
        "context: ",
        "preload: status=0 message= out=done",
        "preload: status=0 message= out=0",
    };
    EXPECT_EQ(expected, out);
    EXPECT_TRUE(BetweenMarks(server, before).empty());
    const std::string log = Log();
    EXPECT_EQ(1u, Count(log, "BulkPreLoadEvent::LoadMeasurements: 2 Measurements will be loaded."));
    EXPECT_EQ(1u, Count(log, "BulkPreLoadEvent::LoadMeasurementParts: 2 Instances will be loaded."));
    EXPECT_EQ(1u, Count(log, "BulkPreLoadEvent::LoadMeasurementParts: 1 Instances will be loaded."));
    EXPECT_EQ(1u, Count(log, "Cache meta data of Measurement of Localcolumn."));
    EXPECT_EQ(2u, Count(log, "Cache meta data of Measurement of Measurmentquantity."));
    EXPECT_EQ(1u, Count(log, "Why is BulkPreLoadEvent::LoadMeasurementPartsWithNames called? The plugin said it needs no names!"));
    EXPECT_EQ(1u, Count(log, "do id inset query for datatype \"DT_DOUBLE\""));
    // Four calls of LoadMeasurementParts, one of them by the named form.
    const size_t parts = log.find("IBulkPreLoadEvent::LoadMeasurementParts                : ");
    EXPECT_EQ(benchmark, parts != std::string::npos);
    if (parts != std::string::npos) {
      EXPECT_NE(std::string::npos, log.substr(parts, log.find('\n', parts) - parts).find("(count: 4)"));
    }
    EXPECT_EQ(benchmark ? 1u : 0u, Count(log, "IBulkPreLoadEvent::Next                                : "));
    EXPECT_EQ(benchmark ? 1u : 0u, Count(log, "CacheSubmatrixLocalColumnBulk : "));
    EXPECT_EQ(benchmark ? 1u : 0u, Count(log, "CacheMeasurement              : "));
  }
}

// The event object: its identities and reference count, statuses of the
// data object passed on unchanged, anything else as 25 after its line, and
// the driver alive until the event's last release.
TEST_F(Preload, EventObjectKeepsItsDriver) {
  odsserver::ServerProcess server(dir_.path(), ServerArgs());
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::vector<std::string> out =
      Run(server, "",
          "preload create\npreload query unknown\npreload query event\npreload query other\npreload addref\n"
          "preload release\npreload next fake:Run\npreload next fake:!\npreload next fake:Column\npreload next ~\n"
          "delete\npreload load 0 1\npreload release\n");
  const std::vector<std::string> expected = {
      "preload: status=0 message= out=event",
      "preload: status=0 message= out=0x0 interface count=1",
      "preload: status=0 message= out=0x0 interface count=1",
      "preload: status=0 message= out=0x80004002 null",
      "preload: status=0 message= out=2",
      "preload: status=0 message= out=1",
      "preload: status=0 message= out=thrown=16 message=",
      "preload: status=0 message= out=thrown=25 message=",
      "preload: status=0 message= out=done",
      "preload: status=0 message= out=done",
      "delete: status=0 message=",
      "preload: status=0 message= out=0",
      "preload: status=0 message= out=0",
  };
  EXPECT_EQ(expected, out);
  const std::string log = Log();
  EXPECT_EQ(1u, Count(log, "Exception in IBulkPreLoadEvent_Next: Status(16=eIllegalInstanceDa) catched!"));
  EXPECT_EQ(1u, Count(log, "Exception in IBulkPreLoadEvent_Next: Unexpected exception occured!"));
  // The announcement after the host let go of the driver still reached its log, before the driver went.
  const size_t loaded = log.find("BulkPreLoadEvent::LoadMeasurements: 2 Measurements will be loaded.");
  const size_t gone = log.find("ToDeviceObject::~ToDeviceObject");
  ASSERT_NE(std::string::npos, loaded);
  ASSERT_NE(std::string::npos, gone);
  EXPECT_LT(loaded, gone);
  EXPECT_EQ(1u, Count(log, "ToDeviceObject::~ToDeviceObject: leave"));
}

}  // namespace

namespace {

// A local column of 10^6 doubles read through the host in windows of 10^5
// arrives intact (larger columns and the pre-load of whole submatrices of
// this size are measured in bench/ods_bulk).
TEST_F(Preload, AMillionValuesArriveIntact) {
  constexpr int32_t kMillion = 1000000;
  odsserver::ServerProcess server(dir_.path(), {"--model", odsserver::FixtureDir() + "/bulk_measurements.model",
                                                "--measurements", std::to_string(kMillion)});
  ASSERT_TRUE(server.Ok()) << server.Output();
  const std::string expected =
      "checksum: status=0 message= out=" + Expected(odsserver::MeasurementColumns()[0], kMillion);
  const std::vector<std::string> out =
      Run(server, "", "related 0 submatrices\nrelated 2 local_columns\nchecksum 4 values 100000\n");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(expected, out.back());
}

}  // namespace
