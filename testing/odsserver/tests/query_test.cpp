// The test server's query answers, straight from the evaluator: every
// opcode and operator, joins, grouping, ordering and how_many over the
// query fixture (fixtures/query.model and query.rows).
#include "testing/odsserver/Query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Model.h"
#include "testing/odsserver/TestKit.h"
#include "testing/support/TestSupport.h"

namespace ods = org::asam::ods;

namespace {

// Splits a signed 64-bit value into the IDL pair. high takes the upper 32 bits and low the lower
// 32, both through unsigned casts so no sign bits leak: 4294967300 gives high 1 and low 4, and -1
// gives -1 and -1.
ods::T_LONGLONG L(int64_t v) {
  ods::T_LONGLONG out;
  out.high = int32_t(uint64_t(v) >> 32);
  out.low = int32_t(uint32_t(v));
  return out;
}
// Inverse of L. low goes through uint32_t before the OR, so a negative low half cannot sign-extend
// over the high half, and V(L(x)) returns x for any int64_t.
int64_t V(const ods::T_LONGLONG &v) { return int64_t((uint64_t(uint32_t(v.high)) << 32) | uint32_t(v.low)); }

// Every value builder sets flag 15, the only flag value Column prints as a value rather than "~",
// so the engine receives each operand as valid.
ods::TS_Value Text(const char *s) {
  ods::TS_Value v;
  v.u.stringVal(s);
  v.flag = 15;
  return v;
}
ods::TS_Value Long(int32_t x) {
  ods::TS_Value v;
  v.u.longVal(x);
  v.flag = 15;
  return v;
}
ods::TS_Value LongLong(int64_t x) {
  ods::TS_Value v;
  v.u.longlongVal(L(x));
  v.flag = 15;
  return v;
}
ods::TS_Value Double(double x) {
  ods::TS_Value v;
  v.u.doubleVal(x);
  v.flag = 15;
  return v;
}
ods::TS_Value Date(const char *s) {
  ods::TS_Value v;
  v.u.dateVal(s);
  v.flag = 15;
  return v;
}
// Builds the sequence operand of INSET and NOTINSET with the ids in the given order; an id absent
// from the rows, such as 99 in the INSET case, simply matches nothing.
ods::TS_Value Ids(std::vector<int64_t> ids) {
  ods::S_LONGLONG seq;
  seq.length(CORBA::ULong(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) seq[CORBA::ULong(i)] = L(ids[i]);
  ods::TS_Value v;
  v.u.longlongSeq(seq);
  v.flag = 15;
  return v;
}

// A QueryStructureExt written item by item.
struct Ext {
  // Each builder below grows one sequence of this structure by one entry and returns *this, so
  // calls chain and entries keep the order of the calls.
  ods::QueryStructureExt q;
  // Unit id 0 and aggregate NONE make a plain column; Aggregate reuses this and overwrites only
  // the aggregate of the entry just appended.
  Ext &Select(int64_t aid, const char *name) {
    CORBA::ULong n = q.anuSeq.length();
    q.anuSeq.length(n + 1);
    q.anuSeq[n].attr.aid = L(aid);
    q.anuSeq[n].attr.aaName = name;
    q.anuSeq[n].unitId = L(0);
    q.anuSeq[n].aggregate = ods::NONE;
    return *this;
  }
  Ext &Aggregate(int64_t aid, const char *name, ods::AggrFunc function) {
    Select(aid, name);
    q.anuSeq[q.anuSeq.length() - 1].aggregate = function;
    return *this;
  }
  // Conditions and operators share condSeq as union items, so Where and Op interleave in call
  // order; two Where calls with no Op between them are read as AND, as the "adjacent conditions
  // mean AND" case shows.
  Ext &Where(int64_t aid, const char *name, ods::SelOpcode op, const ods::TS_Value &value) {
    ods::SelValueExt v;
    v.attr.attr.aid = L(aid);
    v.attr.attr.aaName = name;
    v.attr.unitId = L(0);
    v.oper = op;
    v.value = value;
    CORBA::ULong n = q.condSeq.length();
    q.condSeq.length(n + 1);
    q.condSeq[n].value(v);
    return *this;
  }
  Ext &Op(ods::SelOperator op) {
    CORBA::ULong n = q.condSeq.length();
    q.condSeq.length(n + 1);
    q.condSeq[n]._cxx_operator(op);
    return *this;
  }
  // JTDEFAULT drops rows without a partner and JTOUTER keeps them; the cases join over a relation
  // name from either side.
  Ext &Join(int64_t from, int64_t to, const char *name, ods::JoinType type = ods::JTDEFAULT) {
    CORBA::ULong n = q.joinSeq.length();
    q.joinSeq.length(n + 1);
    q.joinSeq[n].fromAID = L(from);
    q.joinSeq[n].toAID = L(to);
    q.joinSeq[n].refName = name;
    q.joinSeq[n].joiningType = type;
    return *this;
  }
  // The first Order call is the primary key; later ones only break ties, as in "two keys".
  Ext &Order(int64_t aid, const char *name, bool ascending) {
    CORBA::ULong n = q.orderBy.length();
    q.orderBy.length(n + 1);
    q.orderBy[n].attr.aid = L(aid);
    q.orderBy[n].attr.aaName = name;
    q.orderBy[n].ascending = ascending;
    return *this;
  }
  Ext &Group(int64_t aid, const char *name) {
    CORBA::ULong n = q.groupBy.length();
    q.groupBy.length(n + 1);
    q.groupBy[n].aid = L(aid);
    q.groupBy[n].aaName = name;
    return *this;
  }
};

// Renders one result column as comma-separated text: invalid entries become "~", types not handled
// here become "?", doubles go through std::to_string and so show six decimals such as "4.000000",
// and an empty column gives "".
std::string Column(const ods::NameValueSeqUnitId &c) {
  std::string text;
  const ods::TS_UnionSeq &u = c.value.u;
  // The flag sequence sets the row count; the union's discriminator is read per entry but is the
  // same for the whole column.
  for (CORBA::ULong i = 0; i < c.value.flag.length(); ++i) {
    if (i) text += ",";
    if (c.value.flag[i] != 15) {
      text += "~";
      continue;
    }
    switch (u._d()) {
      case ods::DT_LONGLONG: text += std::to_string(V(u.longlongVal()[i])); break;
      case ods::DT_STRING: text += u.stringVal()[i]; break;
      case ods::DT_LONG: text += std::to_string(u.longVal()[i]); break;
      case ods::DT_DOUBLE: text += std::to_string(u.doubleVal()[i]); break;
      case ods::DT_DATE: text += u.dateVal()[i]; break;
      default: text += "?";
    }
  }
  return text;
}

// Parses the query fixture's model and rows once per test and answers every query through engine.
class QueryEngine : public ::testing::Test {
 protected:
  // EXPECT instead of ASSERT: a parse error is reported with the parser's message, but the test
  // body still runs and then fails on its answers.
  QueryEngine() {
    std::string error;
    EXPECT_TRUE(odsserver::ParseModel(suite_testing::readFile(odsserver::FixtureDir() + "/query.model"), model, error))
        << error;
    EXPECT_TRUE(odsserver::ParseRows(suite_testing::readFile(odsserver::FixtureDir() + "/query.rows"), model, rows, error))
        << error;
  }
  // The first column of the first element: the ids listed.
  std::string Listed(const Ext &query, int32_t howMany = 0x7FFFFFFF) {
    // The default howMany 0x7FFFFFFF, the largest int32, lets every row through.
    ods::ResultSetExtSequence_var out = engine.GetInstancesExt(query.q, howMany);
    // "?" marks an answer of unexpected shape, so it cannot be mistaken for "", which means the
    // query matched no row.
    if (out->length() != 1 || out[0].firstElems.length() == 0 || out[0].firstElems[0].values.length() == 0) return "?";
    return Column(out[0].firstElems[0].values[0]);
  }
  // Runs the query expecting an AoException of severity ERROR and returns its code. A query that
  // answers instead yields AO_UNKNOWN_ERROR, which no expected code equals, so the caller's
  // comparison fails.
  ods::ErrorCode Refusal(const Ext &query) {
    try {
      ods::ResultSetExtSequence_var out = engine.GetInstancesExt(query.q, 0);
    } catch (const ods::AoException &e) {
      EXPECT_EQ(ods::ERROR, e.sevFlag);
      return e.errCode;
    }
    return ods::AO_UNKNOWN_ERROR;
  }

  // Declared before engine, so both exist when engine{model, rows} is built; the constructor body
  // fills them only afterwards.
  odsserver::Model model;
  odsserver::Rows rows;
  odsserver::QueryEngine engine{model, rows};
};

// In "AND binds before OR" the query reads Size = 9 OR (Size = 5 AND Weight > 2.0). It gives 13
// alone, so the Weight test applies only to the Size = 5 branch, which run 10 fails.
TEST_F(QueryEngine, ConditionsOfEveryOpcode) {
  struct Case {
    const char *what;
    Ext query;
    const char *ids;
  };
  // Size is 5, 7, invalid and 9 for runs 10 to 13, so GT 5 gives 11 and 13, LTE 7 gives 10 and 11,
  // and run 12 meets no Size comparison but is the only IS_NULL match. In patterns "*" stands for
  // any run of characters and "?" for exactly one, and "?rger" matching 13 shows that one
  // multi-byte letter counts as one character.
  const Case cases[] = {
      {"no condition", Ext().Select(2, "Id"), "10,11,12,13"},
      {"EQ", Ext().Select(2, "Id").Where(2, "Name", ods::EQ, Text("run a")), "10"},
      {"EQ exact case", Ext().Select(2, "Id").Where(2, "Name", ods::EQ, Text("RUN A")), ""},
      {"CI_EQ", Ext().Select(2, "Id").Where(2, "Name", ods::CI_EQ, Text("RUN A")), "10"},
      {"NEQ", Ext().Select(2, "Id").Where(2, "Name", ods::NEQ, Text("run a")), "11,12,13"},
      {"CI_NEQ", Ext().Select(2, "Id").Where(2, "Name", ods::CI_NEQ, Text("RUN B")), "10,12,13"},
      {"LT skips invalid values", Ext().Select(2, "Id").Where(2, "Size", ods::LT, Long(7)), "10"},
      {"GT", Ext().Select(2, "Id").Where(2, "Size", ods::GT, Long(5)), "11,13"},
      {"LTE", Ext().Select(2, "Id").Where(2, "Size", ods::LTE, Long(7)), "10,11"},
      {"GTE", Ext().Select(2, "Id").Where(2, "Size", ods::GTE, Long(7)), "11,13"},
      {"CI_LT on text", Ext().Select(2, "Id").Where(2, "Name", ods::CI_LT, Text("RUN B")), "10"},
      {"doubles", Ext().Select(2, "Id").Where(2, "Weight", ods::GT, Double(1.0)), "10,11"},
      {"long long against a long column", Ext().Select(2, "Id").Where(2, "Size", ods::EQ, LongLong(9)), "13"},
      {"dates", Ext().Select(2, "Id").Where(2, "Started", ods::GTE, Date("20200101000000")), "10,11"},
      {"INSET", Ext().Select(2, "Id").Where(2, "Id", ods::INSET, Ids({12, 10, 99})), "10,12"},
      {"NOTINSET", Ext().Select(2, "Id").Where(2, "Id", ods::NOTINSET, Ids({12, 10})), "11,13"},
      {"LIKE", Ext().Select(2, "Id").Where(2, "Name", ods::LIKE, Text("run*")), "10,12"},
      {"CI_LIKE", Ext().Select(2, "Id").Where(2, "Name", ods::CI_LIKE, Text("RUN ?")), "10,11,12"},
      {"NOTLIKE", Ext().Select(2, "Id").Where(2, "Name", ods::NOTLIKE, Text("run*")), "11,13"},
      {"CI_NOTLIKE", Ext().Select(2, "Id").Where(2, "Name", ods::CI_NOTLIKE, Text("r*")), "13"},
      {"one character is one letter", Ext().Select(2, "Id").Where(2, "Name", ods::LIKE, Text("?rger")), "13"},
      {"IS_NULL", Ext().Select(2, "Id").Where(2, "Size", ods::IS_NULL, Long(0)), "12"},
      {"the reference itself", Ext().Select(2, "Id").Where(2, "Project", ods::EQ, LongLong(1)), "10,11"},
      {"adjacent conditions mean AND",
       Ext().Select(2, "Id").Where(2, "Size", ods::GT, Long(4)).Where(2, "Name", ods::LIKE, Text("run*")), "10"},
      {"AND, OR, NOT and brackets",
       Ext()
           .Select(2, "Id")
           .Op(ods::OPEN)
           .Where(2, "Size", ods::EQ, Long(5))
           .Op(ods::OR)
           .Where(2, "Size", ods::EQ, Long(9))
           .Op(ods::CLOSE)
           .Op(ods::AND)
           .Op(ods::NOT)
           .Where(2, "Name", ods::LIKE, Text("run*")),
       "13"},
      {"AND binds before OR",
       Ext()
           .Select(2, "Id")
           .Where(2, "Size", ods::EQ, Long(9))
           .Op(ods::OR)
           .Where(2, "Size", ods::EQ, Long(5))
           .Op(ods::AND)
           .Where(2, "Weight", ods::GT, Double(2.0)),
       "13"},
  };
  // Each case names itself in the failure message, so one loop reports every failing opcode.
  for (const Case &c : cases) EXPECT_EQ(c.ids, Listed(c.query)) << c.what;
}

TEST_F(QueryEngine, JoinsGroupingOrderAndHowMany) {
  struct Case {
    const char *what;
    Ext query;
    const char *ids;
    // 0 means no cut here: the loop below replaces it with 0x7FFFFFFF, because Listed would pass 0
    // on to the engine.
    int32_t howMany = 0;
  };
  // Run 13 has no Project, so the default join drops it and only an outer join with IS_NULL on the
  // project's Name finds it. Joining from element 3 yields one row per element-3 row, so run 10,
  // matched by two of them, appears twice until groupBy on Id merges them. Ascending order puts
  // invalid values first: Weight starts with 13, then 12 with 0.5. In "two keys" run 13, which has
  // no project, leads, then project 1's runs by Size descending (11 with 7 before 10 with 5), then
  // 12.
  const Case cases[] = {
      {"join to the related element", Ext().Select(2, "Id").Join(2, 1, "Project").Where(1, "Name", ods::EQ, Text("Alpha")),
       "10,11"},
      {"join drops rows without partner", Ext().Select(2, "Id").Join(2, 1, "Project"), "10,11,12"},
      {"outer join keeps them", Ext().Select(2, "Id").Join(2, 1, "Project", ods::JTOUTER).Where(1, "Name", ods::IS_NULL, Long(0)),
       "13"},
      {"join from the other side repeats rows", Ext().Select(2, "Id").Join(3, 2, "Run").Where(3, "Name", ods::LIKE, Text("*e*")),
       "10,10,11"},
      {"groupBy removes the repeats",
       Ext().Select(2, "Id").Join(3, 2, "Run").Where(3, "Name", ods::LIKE, Text("*e*")).Group(2, "Id"), "10,11"},
      {"the inverse name of the relation", Ext().Select(2, "Id").Join(2, 3, "Channels").Where(3, "Name", ods::EQ, Text("time")),
       "10"},
      {"two steps",
       Ext().Select(2, "Id").Join(2, 1, "Project").Join(1, 4, "Owner").Where(4, "Name", ods::EQ, Text("Bob")), "12"},
      {"order descending", Ext().Select(2, "Id").Order(2, "Name", false), "13,12,10,11"},
      {"invalid values first", Ext().Select(2, "Id").Order(2, "Weight", true), "13,12,10,11"},
      {"two keys", Ext().Select(2, "Id").Order(2, "Project", true).Order(2, "Size", false), "13,11,10,12"},
      {"how_many cuts", Ext().Select(2, "Id").Order(2, "Id", false), "13,12", 2},
  };
  for (const Case &c : cases) EXPECT_EQ(c.ids, Listed(c.query, c.howMany ? c.howMany : 0x7FFFFFFF)) << c.what;
}

// Attribute names match regardless of case ("id", "NAME"), but columns come back under the model's
// spelling. Selecting an attribute of element 1 adds a second element entry whose rows line up
// with the runs' rows, so "beta" belongs to run 12.
TEST_F(QueryEngine, ColumnsAreNamedAsTheModelNamesThem) {
  Ext query;
  query.Select(2, "id").Select(2, "NAME").Select(1, "Name").Join(2, 1, "Project").Order(2, "Id", true);
  ods::ResultSetExtSequence_var out = engine.GetInstancesExt(query.q, 0x7FFFFFFF);
  ASSERT_EQ(1u, out->length());
  ASSERT_EQ(2u, out[0].firstElems.length());
  // Every row fits into firstElems, so no rest iterator is returned.
  EXPECT_TRUE(CORBA::is_nil(out[0].restElems));
  const ods::ElemResultSetExt &runs = out[0].firstElems[0];
  const ods::ElemResultSetExt &projects = out[0].firstElems[1];
  EXPECT_EQ(2, V(runs.aid));
  EXPECT_EQ(1, V(projects.aid));
  ASSERT_EQ(2u, runs.values.length());
  EXPECT_STREQ("Id", runs.values[0].valName.in());
  EXPECT_STREQ("Name", runs.values[1].valName.in());
  EXPECT_EQ("run a,Run B,run c", Column(runs.values[1]));
  EXPECT_EQ("Alpha,Alpha,beta", Column(projects.values[0]));

  Ext all;
  // "*" expands to each attribute of the element in model order, here five columns; the reference
  // Project is not among them.
  all.Select(2, "*");
  out = engine.GetInstancesExt(all.q, 0);
  const ods::NameValueSeqUnitIdSequence &columns = out[0].firstElems[0].values;
  std::string names;
  for (CORBA::ULong i = 0; i < columns.length(); ++i) names += std::string(columns[i].valName.in()) + " ";
  EXPECT_EQ("Id Name Size Weight Started ", names);
  // Columns follow the names above: run 12 lacks a Size and run 13 lacks a Started date.
  EXPECT_EQ("5,7,~,9", Column(columns[2]));
  // The unit id comes from the model, though the selection asked for unit 0.
  EXPECT_EQ(12, V(columns[3].unitId));
  EXPECT_EQ("20200101000000,20210101000000,20190101000000,~", Column(columns[4]));
}

// Unknown names map to AO_NOT_FOUND or AO_INVALID_ELEMENT, bracket and operator mistakes and
// operands that do not fit the column to AO_QUERY_INVALID, and conditions or joins not reachable
// from the selected element to AO_NO_PATH_TO_ELEMENT.
TEST_F(QueryEngine, Refusals) {
  struct Case {
    const char *what;
    Ext query;
    ods::ErrorCode code;
  };
  const Case cases[] = {
      {"empty selection", Ext(), ods::AO_BAD_PARAMETER},
      {"unknown attribute", Ext().Select(2, "Nope"), ods::AO_NOT_FOUND},
      {"unknown element", Ext().Select(77, "Id"), ods::AO_INVALID_ELEMENT},
      {"unclosed bracket", Ext().Select(2, "Id").Op(ods::OPEN).Where(2, "Size", ods::EQ, Long(5)), ods::AO_QUERY_INVALID},
      {"operator at the end", Ext().Select(2, "Id").Where(2, "Size", ods::EQ, Long(5)).Op(ods::AND), ods::AO_QUERY_INVALID},
      {"text against a number", Ext().Select(2, "Id").Where(2, "Size", ods::EQ, Text("5")), ods::AO_QUERY_INVALID},
      {"pattern on a number", Ext().Select(2, "Id").Where(2, "Size", ods::LIKE, Long(5)), ods::AO_QUERY_INVALID},
      {"condition on an element not joined", Ext().Select(2, "Id").Where(1, "Name", ods::EQ, Text("Alpha")),
       ods::AO_NO_PATH_TO_ELEMENT},
      {"join over no relation", Ext().Select(2, "Id").Join(2, 1, "Nope"), ods::AO_INVALID_RELATION},
      {"join not connected", Ext().Select(2, "Id").Join(1, 4, "Owner"), ods::AO_NO_PATH_TO_ELEMENT},
  };
  for (const Case &c : cases) EXPECT_EQ(c.code, Refusal(c.query)) << c.what;
}

// Aggregated columns are named FUNC(attribute). COUNT counts only valid values, so Size over four
// runs gives 3, and SUM 5 + 7 + 9 = 21 stays an integer. For the population deviation, runs below
// 12 have Sizes 5 and 7 with mean 6, each 1 away, giving 1 rather than the sample value of about
// 1.414.
TEST_F(QueryEngine, AggregatesOverGroupsOfRows) {
  struct Case {
    const char *what;
    Ext query;
    const char *columns;  // "name=values|..." of the first element
    // Only "how_many counts groups" overrides this: with 1 it keeps the first group alone, Run 10
    // with two rows.
    int32_t howMany = 0x7FFFFFFF;
  };
  // Grouping by Project yields groups 1, 2 and invalid in order of first appearance; descending
  // order puts 2 before 1 and the invalid group last. With no matching rows an ungrouped query
  // still returns one row (COUNT 0, MAX invalid), while a grouped one returns no row and so empty
  // columns. Texts order by bytes: "Run B" is below "run a" because 'R' precedes 'r'.
  const Case cases[] = {
      {"over all rows", Ext().Aggregate(2, "Size", ods::COUNT).Aggregate(2, "Size", ods::MIN).Aggregate(2, "Size", ods::MAX),
       "COUNT(Size)=3|MIN(Size)=5|MAX(Size)=9"},
      {"grouped, in the order the groups appear",
       Ext().Select(2, "Project").Aggregate(2, "Weight", ods::SUM).Group(2, "Project"),
       "Project=1,2,~|SUM(Weight)=4.000000,0.500000,~"},
      {"sorted before grouping",
       Ext().Select(2, "Project").Aggregate(2, "Size", ods::MAX).Group(2, "Project").Order(2, "Project", false),
       "Project=2,1,~|MAX(Size)=~,7,9"},
      {"integer sums stay integers", Ext().Aggregate(2, "Size", ods::SUM), "SUM(Size)=21"},
      {"distinct count and average", Ext().Aggregate(3, "Name", ods::DCOUNT).Aggregate(3, "Id", ods::AVG),
       "DCOUNT(Name)=2|AVG(Id)=101.000000"},
      {"the deviation of one value", Ext().Aggregate(2, "Weight", ods::STDDEV).Where(2, "Id", ods::EQ, LongLong(10)),
       "STDDEV(Weight)=0.000000"},
      {"the deviation of the population", Ext().Aggregate(2, "Size", ods::STDDEV).Where(2, "Id", ods::LT, LongLong(12)),
       "STDDEV(Size)=1.000000"},
      {"DISTINCT groups by its column", Ext().Aggregate(3, "Name", ods::DISTINCT), "DISTINCT(Name)=speed,time"},
      {"texts compare by their bytes", Ext().Aggregate(2, "Name", ods::MIN).Aggregate(2, "Name", ods::MAX),
       "MIN(Name)=Run B|MAX(Name)=\xC3\x84rger"},
      {"no rows: one row of counts 0 and nothing else",
       Ext().Aggregate(2, "Size", ods::COUNT).Aggregate(2, "Size", ods::MAX).Where(2, "Name", ods::EQ, Text("none")),
       "COUNT(Size)=0|MAX(Size)=~"},
      {"no rows in groups: no row",
       Ext().Select(2, "Project").Aggregate(2, "Size", ods::COUNT).Group(2, "Project").Where(2, "Name", ods::EQ, Text("none")),
       "Project=|COUNT(Size)="},
      {"how_many counts groups", Ext().Select(3, "Run").Aggregate(3, "Id", ods::COUNT).Group(3, "Run"), "Run=10|COUNT(Id)=2",
       1},
  };
  for (const Case &c : cases) {
    ods::ResultSetExtSequence_var out = engine.GetInstancesExt(c.query.q, c.howMany);
    ASSERT_EQ(1u, out->length()) << c.what;
    ASSERT_EQ(1u, out[0].firstElems.length()) << c.what;
    const ods::NameValueSeqUnitIdSequence &columns = out[0].firstElems[0].values;
    std::string text;
    for (CORBA::ULong i = 0; i < columns.length(); ++i) {
      // Joins the columns as name=values with "|" between them, the format of the case's columns
      // field.
      text += (i ? "|" : "") + std::string(columns[i].valName.in()) + "=" + Column(columns[i]);
    }
    EXPECT_EQ(c.columns, text) << c.what;
  }
  // Every plain column must be grouped, SUM needs numbers, "*" takes no aggregate, and POINT is
  // not implemented for instance queries.
  const struct {
    const char *what;
    Ext query;
    ods::ErrorCode code;
  } refused[] = {
      {"a column neither grouped nor aggregated", Ext().Select(2, "Name").Aggregate(2, "Size", ods::MAX),
       ods::AO_QUERY_INVALID},
      {"grouped by another column", Ext().Select(2, "Name").Aggregate(2, "Size", ods::MAX).Group(2, "Project"),
       ods::AO_QUERY_INVALID},
      {"a sum of texts", Ext().Aggregate(2, "Name", ods::SUM), ods::AO_QUERY_INVALID},
      {"an aggregate of every attribute", Ext().Aggregate(2, "*", ods::COUNT), ods::AO_QUERY_INVALID},
      {"points of instances", Ext().Aggregate(2, "Size", ods::POINT), ods::AO_NOT_IMPLEMENTED},
  };
  for (const auto &c : refused) EXPECT_EQ(c.code, Refusal(c.query)) << c.what;
}

// The classic QueryStructure keeps conditions and operators in separate sequences, and no
// operators means AND. {OPEN, OR, NOT, CLOSE} over Size = 5 and Name LIKE run* reads (Size = 5 OR
// NOT Name LIKE run*), giving 10, 11 and 13.
TEST_F(QueryEngine, ClassicStructure) {
  // Selects only Id of element 2, with relInst 0:0 and an empty relName, so the query names no
  // related instance.
  auto classic = [](std::vector<ods::SelValue> conditions, std::vector<ods::SelOperator> operators) {
    ods::QueryStructure q;
    q.anuSeq.length(1);
    q.anuSeq[0].attr.aid = L(2);
    q.anuSeq[0].attr.aaName = "Id";
    q.anuSeq[0].unitId = L(0);
    q.condSeq.length(CORBA::ULong(conditions.size()));
    for (size_t i = 0; i < conditions.size(); ++i) q.condSeq[CORBA::ULong(i)] = conditions[i];
    q.operSeq.length(CORBA::ULong(operators.size()));
    for (size_t i = 0; i < operators.size(); ++i) q.operSeq[CORBA::ULong(i)] = operators[i];
    q.relInst.aid = L(0);
    q.relInst.iid = L(0);
    q.relName = "";
    return q;
  };
  // Fills every field of SelValue, including attr.values, which carries only a short 0 here.
  auto cond = [](const char *name, ods::SelOpcode op, const ods::TS_Value &value) {
    ods::SelValue v;
    v.attr.attr.aid = L(2);
    v.attr.attr.aaName = name;
    v.attr.unitId = L(0);
    v.attr.values.u.shortVal(0);
    v.attr.values.flag = 15;
    v.oper = op;
    v.value = value;
    return v;
  };
  struct Case {
    const char *what;
    ods::QueryStructure query;
    const char *ids;
  };
  const Case cases[] = {
      {"no operators mean AND", classic({cond("Size", ods::GT, Long(4)), cond("Name", ods::LIKE, Text("run*"))}, {}), "10"},
      {"OR", classic({cond("Size", ods::EQ, Long(5)), cond("Size", ods::EQ, Long(9))}, {ods::OR}), "10,13"},
      {"brackets and NOT",
       classic({cond("Size", ods::EQ, Long(5)), cond("Name", ods::LIKE, Text("run*"))},
               {ods::OPEN, ods::OR, ods::NOT, ods::CLOSE}),
       "10,11,13"},
      {"NOT first", classic({cond("Size", ods::EQ, Long(5)), cond("Size", ods::EQ, Long(7))}, {ods::NOT, ods::AND}), "11"},
  };
  for (const Case &c : cases) {
    ods::ElemResultSetSequence_var out = engine.GetInstances(c.query, 0x7FFFFFFF);
    ASSERT_EQ(1u, out->length()) << c.what;
    ASSERT_EQ(1u, out[0].attrValues.length()) << c.what;
    EXPECT_STREQ("Id", out[0].attrValues[0].attrValues.valName.in());
    EXPECT_EQ(c.ids, Column(out[0].attrValues[0].attrValues)) << c.what;
  }
  // One condition with two binary operators is expected to make the engine throw.
  ods::QueryStructure tooMany = classic({cond("Size", ods::EQ, Long(5))}, {ods::AND, ods::OR});
  EXPECT_THROW(ods::ElemResultSetSequence_var out = engine.GetInstances(tooMany, 0), ods::AoException);
}

// GenerateRows refuses an unknown aid (77) and otherwise fills the element by a rule per type. For
// row i counted from 0 that gives Id i + 1, Name v followed by i, Size i, Weight i times 0.5, one
// fixed date and no reference, so Project is invalid throughout.
TEST_F(QueryEngine, GeneratedRowsFollowTheirRule) {
  odsserver::Rows generated;
  EXPECT_FALSE(odsserver::GenerateRows(model, 77, 3, generated));
  ASSERT_TRUE(odsserver::GenerateRows(model, 2, 3, generated));
  // A second engine over the generated rows, beside the fixture's own.
  odsserver::QueryEngine over(model, generated);
  Ext query;
  query.Select(2, "*").Select(2, "Project");
  ods::ResultSetExtSequence_var out = over.GetInstancesExt(query.q, 0);
  const ods::NameValueSeqUnitIdSequence &columns = out[0].firstElems[0].values;
  ASSERT_EQ(6u, columns.length());
  EXPECT_EQ("1,2,3", Column(columns[0]));
  EXPECT_EQ("v0,v1,v2", Column(columns[1]));
  EXPECT_EQ("0,1,2", Column(columns[2]));
  EXPECT_EQ("0.000000,0.500000,1.000000", Column(columns[3]));
  EXPECT_EQ("20200101120000,20200101120000,20200101120000", Column(columns[4]));
  EXPECT_EQ("~,~,~", Column(columns[5]));
}

TEST(QueryRows, ParseErrorsNameTheLine) {
  odsserver::Model model;
  std::string error;
  ASSERT_TRUE(odsserver::ParseModel(suite_testing::readFile(odsserver::FixtureDir() + "/query.model"), model, error));
  const std::pair<const char *, const char *> cases[] = {
      {"row\t1\tId=1", "line 1: expected instance"},
      {"instance\tx", "line 1: bad aid"},
      {"instance\t9\tId=1", "line 1: no element of aid 9"},
      {"instance\t1\tName=a", "line 1: instance without id"},
      {"instance\t1\tId=~", "line 1: invalid id"},
      {"# c\ninstance\t1\tId=1\tNope=2", "line 2: element Project has no attribute or single relation Nope"},
      {"instance\t2\tId=1\tSize=x", "line 1: bad value of Size"},
      {"instance\t2\tId=1\tWeight=1.5x", "line 1: bad value of Weight"},
      {"instance\t2\tId=1\tProject=p", "line 1: bad reference Project"},
      {"instance\t1\tId=1\tId=2", "line 1: Id given twice"},
      {"instance\t1\tRuns=1\tId=1", "line 1: element Project has no attribute or single relation Runs"},
  };
  for (const auto &[text, expected] : cases) {
    odsserver::Rows rows;
    error.clear();
    EXPECT_FALSE(odsserver::ParseRows(text, model, rows, error)) << text;
    // find returning 0 means the error starts with the expected text; any detail after it is
    // allowed.
    EXPECT_EQ(0u, error.find(expected)) << error;
  }
}

// Over the wire: the session's ApplElemAccess answers from the rows and the
// record shows the structure as received.
TEST(QueryServer, AnswersOverTheWireAndRecordsTheStructure) {
  // The --fail rule makes getInstances answer nil, so the classic query below gets an empty
  // sequence while the extended ones reach the evaluator.
  suite_testing::TempDir dir;
  odsserver::ServerProcess server(dir.path(), {"--model", odsserver::FixtureDir() + "/query.model", "--rows",
                                               odsserver::FixtureDir() + "/query.rows", "--fail",
                                               "ApplElemAccess::getInstances=nil"});
  ASSERT_TRUE(server.Ok()) << server.Output();
  int argc = 1;
  char name[] = "client";
  char *argv[] = {name, nullptr};
  // With UTF-8 as the native char code set, the non-ASCII operands below cross the wire as
  // written.
  const char *options[][2] = {{"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  {
    CORBA::Object_var obj = orb->string_to_object(server.Ior().c_str());
    ods::AoFactory_var factory = ods::AoFactory::_narrow(obj);
    ods::AoSession_var session = factory->newSession("");
    ods::ApplElemAccess_var access = session->getApplElemAccess();
    Ext query;
    // Condition items: 0 the project name, 1 the run name, 2 OR, 3 the INSET; items 0 and 1 are
    // adjacent and so form the AND.
    query.Select(2, "Id").Select(2, "Name").Join(2, 1, "Project").Where(1, "Name", ods::CI_EQ, Text("\u00c4LPHA"));
    query.Where(2, "Name", ods::CI_LIKE, Text("*\u00e4*")).Op(ods::OR).Where(2, "Id", ods::INSET, Ids({10, 11}));
    ods::ResultSetExtSequence_var out = access->getInstancesExt(query.q, 5);
    ASSERT_EQ(1u, out->length());
    EXPECT_EQ("10,11", Column(out[0].firstElems[0].values[0]));  // (A AND B) OR C
    // Changing item 3's operand leaves A AND B, which matches none of the runs, so only 12 comes
    // back, with Name "run c".
    query.q.condSeq[3].value().value = Ids({12});
    out = access->getInstancesExt(query.q, 5);
    EXPECT_EQ("12", Column(out[0].firstElems[0].values[0]));
    EXPECT_EQ("run c", Column(out[0].firstElems[0].values[1]));

    ods::QueryStructure classic;
    classic.anuSeq.length(1);
    classic.anuSeq[0].attr.aid = L(2);
    classic.anuSeq[0].attr.aaName = "Id";
    classic.anuSeq[0].unitId = L(0);
    classic.relInst.aid = L(0);
    classic.relInst.iid = L(0);
    classic.relName = "";
    ods::ElemResultSetSequence_var empty = access->getInstances(classic, 3);  // programmed: an empty answer
    EXPECT_EQ(0u, empty->length());
    // getRelInst must be refused with AO_NOT_IMPLEMENTED; an answer fails the test through
    // ADD_FAILURE.
    try {
      ods::S_LONGLONG_var ids = access->getRelInst(ods::ElemId{L(2), L(10)}, "Project");
      ADD_FAILURE() << "no refusal";
    } catch (const ods::AoException &e) {
      EXPECT_EQ(ods::AO_NOT_IMPLEMENTED, e.errCode);
    }
    session->close();
  }
  // Destroyed only after the block has released every object reference.
  orb->destroy();
  EXPECT_EQ(0, server.Stop()) << server.Output();
  std::vector<std::string> calls;
  // rfind at position 0 is a prefix test, keeping only the ApplElemAccess lines of the record.
  for (const std::string &line : server.RecordLines()) {
    if (line.rfind("ApplElemAccess::", 0) == 0) calls.push_back(line);
  }
  // The four calls are two getInstancesExt, getInstances and getRelInst; getInstances is recorded
  // even though the failure rule answered it.
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("ApplElemAccess::getInstancesExt(anu=[2.Id,2.Name] cond=[1.Name CI_EQ '\u00c4LPHA' 2.Name CI_LIKE "
            "'*\u00e4*' OR 2.Id INSET [10,11]L] join=[2>1 Project] order=[] group=[], how_many=5)",
            calls[0]);
  EXPECT_EQ("ApplElemAccess::getInstances(anu=[2.Id] cond=[] oper=[] rel=0:0: order=[], how_many=3)", calls[2]);
  EXPECT_EQ("ApplElemAccess::getRelInst()", calls[3]);
}

}  // namespace
