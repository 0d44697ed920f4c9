// The generated measurements of the test server: the rule's values checked
// by hand, and the bulk selection of local columns answered by the query
// evaluator with their sequences (one type per column, a column over rows
// of mixed types left out, conditions through the quantity's datatype).
#include "testing/odsserver/Measurements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/Query.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

ods::T_LONGLONG L(int64_t v) {
  ods::T_LONGLONG out;
  out.high = int32_t(uint64_t(v) >> 32);
  out.low = int32_t(uint32_t(v));
  return out;
}
int64_t V(const ods::T_LONGLONG &v) { return int64_t((uint64_t(uint32_t(v.high)) << 32) | uint32_t(v.low)); }

const odsserver::MeasurementColumn &Column(int64_t id) {
  static const std::vector<odsserver::MeasurementColumn> columns = odsserver::MeasurementColumns();
  return columns.at(size_t(id - 1));
}

// Values written down from the rule v = column * 1000 + row, by type.
TEST(Measurements, TheRuleByHand) {
  ods::TS_ValueSeq d = odsserver::MeasurementValues(Column(1), 2, 2);
  ASSERT_EQ(ods::DT_DOUBLE, d.u._d());
  EXPECT_EQ(1002.25, d.u.doubleVal()[0]);
  EXPECT_EQ(1003.25, d.u.doubleVal()[1]);
  EXPECT_EQ(15, d.flag[0]);
  EXPECT_EQ(0, d.flag[1]) << "row 3 is flagged invalid";
  EXPECT_EQ(2001.5f, odsserver::MeasurementValues(Column(2), 1, 1).u.floatVal()[0]);
  EXPECT_EQ(3005, odsserver::MeasurementValues(Column(3), 5, 1).u.longVal()[0]);
  EXPECT_EQ(4000 % 32000, odsserver::MeasurementValues(Column(4), 0, 1).u.shortVal()[0]);
  EXPECT_EQ(231, odsserver::MeasurementValues(Column(5), 0, 1).u.byteVal()[0]);  // 5000 - 19 * 251
  EXPECT_EQ(6000LL * 4294967296LL + 7, V(odsserver::MeasurementValues(Column(6), 0, 1).u.longlongVal()[0]));
  EXPECT_STREQ("s7002", odsserver::MeasurementValues(Column(7), 2, 1).u.stringVal()[0].in());
  EXPECT_STREQ("20200101010101", odsserver::MeasurementValues(Column(8), 3661, 1).u.dateVal()[0].in());
  EXPECT_EQ(0u, odsserver::MeasurementValues(Column(9), 10, 0).u.doubleVal().length());
  EXPECT_EQ("TIME", Column(9).matrixName);
}

class MeasurementQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(odsserver::ParseModel(suite_testing::readFile(odsserver::FixtureDir() + "/bulk_measurements.model"), model_,
                                      error))
        << error;
    ASSERT_TRUE(measurements_.Generate(model_, 40, error)) << error;
    measurements_.AddRows(rows_);
    rows_.sequences = [this](int64_t aid, int64_t id, const std::string &name, ods::TS_Value &out) {
      return measurements_.Sequence(aid, id, name, out);
    };
    rows_.sequenceTypes = [this](int64_t aid, int64_t id, const std::string &name) {
      return measurements_.SequenceType(aid, id, name);
    };
  }
  static void Select(ods::QueryStructureExt &q, std::vector<const char *> names) {
    q.anuSeq.length(CORBA::ULong(names.size()));
    for (CORBA::ULong i = 0; i < names.size(); ++i) {
      q.anuSeq[i].attr.aid = L(5);
      q.anuSeq[i].attr.aaName = names[i];
      q.anuSeq[i].unitId = L(0);
      q.anuSeq[i].aggregate = ods::NONE;
    }
  }
  static void Condition(ods::QueryStructureExt &q, int64_t aid, const char *name, ods::TS_Value value) {
    ods::SelValueExt v;
    v.attr.attr.aid = L(aid);
    v.attr.attr.aaName = name;
    v.attr.unitId = L(0);
    v.oper = ods::EQ;
    v.value = value;
    const CORBA::ULong n = q.condSeq.length();
    q.condSeq.length(n + 1);
    q.condSeq[n].value(v);
  }
  // Column names of the answer, and the rows' ids.
  static std::string Names(const ods::ElemResultSetExt &e) {
    std::string text;
    for (CORBA::ULong c = 0; c < e.values.length(); ++c) text += (c ? "," : "") + std::string(e.values[c].valName.in());
    return text;
  }

  odsserver::Model model_;
  odsserver::Measurements measurements_;
  odsserver::Rows rows_;
};

// The bulk selection over the quantities' datatype: only the double columns,
// each row's whole sequence of values and flags.
TEST_F(MeasurementQueries, BulkSelectionThroughTheQuantityDatatype) {
  ods::QueryStructureExt q;
  Select(q, {"Id", "values", "generation_parameters", "flags"});
  ods::TS_Value seven;
  seven.u.enumVal(7);
  seven.flag = 15;
  ods::TS_Value one;
  one.u.longlongVal(L(1));
  one.flag = 15;
  Condition(q, 5, "submatrix", one);
  q.condSeq.length(q.condSeq.length() + 1);
  q.condSeq[q.condSeq.length() - 1]._cxx_operator(ods::AND);
  Condition(q, 3, "datatype", seven);
  q.joinSeq.length(1);
  q.joinSeq[0].fromAID = L(5);
  q.joinSeq[0].toAID = L(3);
  q.joinSeq[0].refName = "measurement_quantity";
  q.joinSeq[0].joiningType = ods::JTDEFAULT;
  odsserver::QueryEngine engine(model_, rows_);
  ods::ResultSetExtSequence_var result = engine.GetInstancesExt(q, 0);
  const ods::ElemResultSetExt &e = result[0].firstElems[0];
  ASSERT_EQ("Id,values,generation_parameters,flags", Names(e));
  ASSERT_EQ(1u, e.values[0].value.u.longlongVal().length());
  EXPECT_EQ(1, V(e.values[0].value.u.longlongVal()[0]));
  const ods::S_DOUBLE &values = e.values[1].value.u.doubleSeq()[0];
  ASSERT_EQ(40u, values.length());
  EXPECT_EQ(1039.25, values[39]);
  EXPECT_EQ(0u, e.values[2].value.u.doubleSeq()[0].length());
  EXPECT_EQ(0, e.values[2].value.flag[0]) << "no generation parameters";
  EXPECT_EQ(0, e.values[3].value.u.shortSeq()[0][3]);
}

// A listing over columns of every type cannot carry "values" in one result
// column: it is left out, the rest answered; a sequence is never a condition.
TEST_F(MeasurementQueries, MixedTypesLeaveTheColumnOut) {
  odsserver::QueryEngine engine(model_, rows_);
  ods::QueryStructureExt all;
  Select(all, {"Id", "name", "values", "flags"});
  ods::ResultSetExtSequence_var result = engine.GetInstancesExt(all, 0);
  EXPECT_EQ("Id,name,flags", Names(result[0].firstElems[0]));
  EXPECT_EQ(12u, result[0].firstElems[0].values[2].value.u.shortSeq().length());

  ods::QueryStructureExt on;
  Select(on, {"Id"});
  ods::TS_Value none;
  none.u.doubleSeq(ods::S_DOUBLE());
  none.flag = 15;
  Condition(on, 5, "values", none);
  EXPECT_THROW(engine.GetInstancesExt(on, 0), ods::AoException);

  // Without a source, sequence columns are refused as before.
  odsserver::Rows plain = rows_;
  plain.sequences = nullptr;
  plain.sequenceTypes = nullptr;
  odsserver::QueryEngine refusing(model_, plain);
  EXPECT_THROW(refusing.GetInstancesExt(all, 0), ods::AoException);
}

}  // namespace
