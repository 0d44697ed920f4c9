// The host's query structure as ODS conditions: extended conditions with
// joins, and the classic filter that leaves conditions to the client side.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/query/Zelt5QueryFilter.h"
#include "plugins/Zelt5/plugin/query/tests/query_support.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "testing/kdshost/HostModel.h"
#include "testing/kdshost/HostQuery.h"

namespace {

namespace ods = org::asam::ods;
using DataCache::IEntityDa;
using qor::kelp::StringBase;
using suite_testing::kdshost::HostCondition;
using suite_testing::kdshost::HostQueryStructure;

// Checks how the host's query structure becomes ODS conditions in two forms. In the extended
// structure, dotted paths over references become joins. In the classic structure, conditions and
// operators sit in separate sequences, and a path that form cannot express is either left to the
// client side or refused. The fixture builds a small host model and registers each entity under a
// fixed aid in the model cache; Ext and Classic run the builders on Meas and render the result as
// one comparable string through the Text helpers. Later tests cover wildcard translation, join
// deduplication, creating a query from a host filter, and an entity without an id.
std::string Utf8(const std::u16string &s) { return Zelt5::ToUtf8(StringBase(s.c_str())); }
// A null CStr gives an empty string instead of constructing a u16string from a null pointer.
std::u16string U(const StringBase &s) { return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }

// Condition indexes this table directly with the opcode value of each condition, so the position
// of each name decides what a rendered condition shows.
const char *const kOpcodes[] = {"EQ",     "NEQ",    "LT",      "GT",     "LTE",         "GTE",     "INSET",   "NOTINSET",
                                "LIKE",   "CI_EQ",  "CI_NEQ",  "CI_LT",  "CI_GT",       "CI_LTE",  "CI_GTE",  "CI_INSET",
                                "CI_NOTINSET", "CI_LIKE", "IS_NULL", "IS_NOT_NULL", "NOTLIKE", "CI_NOTLIKE", "BETWEEN"};
// Indexed by the operator value in both Text overloads, for extended operator items and classic
// operator sequences alike.
const char *const kOperators[] = {"AND", "OR", "NOT", "(", ")"};

// Renders the union by its discriminator. Strings are quoted, enumeration values print as "enum
// N", and sequences are bracketed. Any type not listed prints as "type N", so an unexpected type
// still yields a comparable string.
std::string ValueText(const ods::TS_Value &value) {
  const ods::TS_Union &u = value.u;
  std::string text;
  switch (u._d()) {
    case ods::DT_STRING:
      text = std::string("'") + u.stringVal() + "'";
      break;
    case ods::DT_LONG:
      text = std::to_string(u.longVal());
      break;
    case ods::DT_LONGLONG:
      // The 64-bit value gets an L suffix, so a 64-bit 7 reads "7L" while a 32-bit 7 reads "7";
      // the expectations rely on that difference.
      text = std::to_string(int64_t(Zelt5::LongLongValue(u.longlongVal()))) + "L";
      break;
    case ods::DT_DOUBLE:
      text = std::to_string(u.doubleVal());
      break;
    case ods::DT_ENUM:
      text = "enum " + std::to_string(u.enumVal());
      break;
    case ods::DS_STRING:
      // The first element opens with "['" and later ones with ",'", so {"a","b"} becomes
      // "['a','b']" with no leading comma.
      for (CORBA::ULong i = 0; i < u.stringSeq().length(); ++i) text += (i ? ",'" : "['") + std::string(u.stringSeq()[i]) + "'";
      text += "]";
      break;
    case ods::DS_LONGLONG:
      for (CORBA::ULong i = 0; i < u.longlongSeq().length(); ++i) {
        text += (i ? "," : "[") + std::to_string(int64_t(Zelt5::LongLongValue(u.longlongSeq()[i])));
      }
      text += "]";
      break;
    default:
      text = "type " + std::to_string(int(u._d()));
  }
  // The flag is appended only when it differs from 15, which keeps the usual expectations short
  // while any other flag shows up in the text.
  return value.flag == 15 ? text : text + " flag " + std::to_string(value.flag);
}

// For example, aid 2, name "Name", the CI_EQ opcode and the string abc give "2.Name CI_EQ 'abc'".
std::string Condition(uint64_t aid, const char *name, int oper, const ods::TS_Value &value) {
  return std::to_string(aid) + "." + name + " " + kOpcodes[oper] + " " + ValueText(value);
}

// "aid.name OPCODE value" per condition, operator names, "from>to name" per join.
std::string Text(const ods::QueryStructureExt &q) {
  std::string text;
  for (CORBA::ULong i = 0; i < q.condSeq.length(); ++i) {
    const ods::SelItem &item = q.condSeq[i];
    if (i) text += " ";
    if (item._d() == ods::SEL_VALUE_TYPE) {
      const ods::SelValueExt &v = item.value();
      text += Condition(Zelt5::LongLongValue(v.attr.attr.aid), v.attr.attr.aaName.in(), v.oper, v.value);
      // A nonzero unit id adds " unit?", so any expectation written without it fails if the
      // builder sets a unit.
      if (Zelt5::LongLongValue(v.attr.unitId) != 0) text += " unit?";
    } else {
      // Operator items print only their name, so brackets and operators appear inline among the
      // conditions in query order.
      text += kOperators[item._cxx_operator()];
    }
  }
  for (CORBA::ULong i = 0; i < q.joinSeq.length(); ++i) {
    const ods::JoinDef &j = q.joinSeq[i];
    // Each join reads " | from>to name"; a null reference name prints as <null>, and any joining
    // type other than the default adds " outer".
    text += " | " + std::to_string(Zelt5::LongLongValue(j.fromAID)) + ">" + std::to_string(Zelt5::LongLongValue(j.toAID)) +
            " " + (j.refName.in() ? j.refName.in() : "<null>") + (j.joiningType == ods::JTDEFAULT ? "" : " outer");
  }
  return text;
}

// Renders the classic structure as its conditions, then " /", then the operator names. A query
// without operators therefore ends in " /", and one without conditions starts with " /".
std::string Text(const ods::QueryStructure &q) {
  std::string text;
  for (CORBA::ULong i = 0; i < q.condSeq.length(); ++i) {
    const ods::SelValue &v = q.condSeq[i];
    if (i) text += " ";
    text += Condition(Zelt5::LongLongValue(v.attr.attr.aid), v.attr.attr.aaName.in(), v.oper, v.value);
    // Every condition is expected to carry a short zero with flag 15 in its values field; anything
    // else adds " values?" to the text.
    if (v.attr.values.u._d() != ods::DT_SHORT || v.attr.values.u.shortVal() != 0 || v.attr.values.flag != 15) {
      text += " values?";
    }
  }
  text += " /";
  for (CORBA::ULong i = 0; i < q.operSeq.length(); ++i) text += std::string(" ") + kOperators[q.operSeq[i]];
  return text;
}

// Meas (aid 2) with Name, Size, State (enumerated), Started (date), the
// single reference Parent to Test (1), the references Channels to Chan (3)
// whose inverse Meas is single-valued, and Tags to Person (4) without an
// inverse; Test has a single reference Owner to Person.
class QueryFilter : public ::testing::Test {
 protected:
  QueryFilter() {
    zelt5_test::BindTestAllocator();
    person = Entity(u"Person", u"aoany", 4);
    test = Entity(u"Test", u"aotest", 1);
    meas = Entity(u"Meas", u"aomeasurement", 2);
    chan = Entity(u"Chan", u"aoany", 3);
    test->CreateRelation(StringBase(u"Owner"), person, 0, 1, 0);
    meas->CreateAttribute(StringBase(u"Size"), DataCache::eI32Da, 0, 1);
    meas->CreateAttribute(StringBase(u"Started"), DataCache::eTimeDa, 0, 1);
    DataCache::IEnumerationDa *states = model.CreateEnumeration(StringBase(u"states"));
    states->AddItem(StringBase(u"open"), 0);
    states->AddItem(StringBase(u"closed"), 1);
    meas->CreateEnumAttribute(StringBase(u"State"), states, 0, 1);
    meas->CreateRelation(StringBase(u"Parent"), test, 0, 1, 0);
    meas->CreateRelation(StringBase(u"Channels"), chan, 0, -1, 0);
    meas->CreateRelation(StringBase(u"Tags"), person, 0, -1, 0);
    chan->CreateRelation(StringBase(u"Meas"), meas, 1, 1, 0);
    // Both ends of the Channels/Meas pair get their inverse. That is what lets a path over the
    // multi-valued Channels join from Chan back to Meas (3>2 Meas) in the extended tests.
    meas->FindAttribute(StringBase(u"Channels"))->SetInverse(StringBase(u"Chan"), StringBase(u"Meas"));
    chan->FindAttribute(StringBase(u"Meas"))->SetInverse(StringBase(u"Meas"), StringBase(u"Channels"));
  }

  // Creates the entity from its base name and adds Id and Name as derived attributes on the base
  // attributes id and name. Registering the aid in the cache is what makes conditions on this
  // entity render with that number, for example 2 for Meas.
  IEntityDa *Entity(const char16_t *name, const char16_t *base, uint64_t aid) {
    IEntityDa *e = model.CreateEntityByBaseName(StringBase(name), StringBase(base), 0);
    e->CreateDerivedAttribute(StringBase(u"Id"), StringBase(u"id"));
    e->CreateDerivedAttribute(StringBase(u"Name"), StringBase(u"name"));
    cache.RegisterEntityAid(aid, e);
    return e;
  }

  // The optional flag receives what BuildQueryExtConditions returns; the case table expects true
  // exactly for the path conditions.
  std::string Ext(HostQueryStructure &query, bool *paths = nullptr) {
    ods::QueryStructureExt out;
    bool extended = Zelt5::BuildQueryExtConditions(context, meas, query, out);
    if (paths) *paths = extended;
    return Text(out);
  }
  std::string Classic(HostQueryStructure &query) {
    ods::QueryStructure out;
    // Seeding a non-empty relation name lets the checks below prove that the builder clears it,
    // along with the related instance's aid and iid.
    out.relName = CORBA::string_dup("stale");
    Zelt5::BuildQueryStructure(context, meas, query, out);
    EXPECT_EQ(0u, Zelt5::LongLongValue(out.relInst.aid));
    EXPECT_EQ(0u, Zelt5::LongLongValue(out.relInst.iid));
    EXPECT_STREQ("", out.relName.in());
    return Text(out);
  }
  // Matches a substring of any captured line, so a test can check part of a message without the
  // surrounding prefix.
  bool Logged(const std::u16string &part) const {
    for (const std::u16string &line : log.lines) {
      if (line.find(part) != std::u16string::npos) return true;
    }
    return false;
  }

  zelt5_test::CapturedLog log;
  Zelt5::PluginParameters parameters;
  suite_testing::kdshost::HostModel model;
  // Declared after the log, parameters and model it takes, so those members are constructed first;
  // the context below in turn needs the cache.
  Zelt5::ModelCache cache{nullptr, &model, &parameters, log.log()};
  Zelt5::QueryFilterContext context{log.log(), cache, &zelt5_test::TestConvert};
  IEntityDa *person = nullptr;
  IEntityDa *test = nullptr;
  IEntityDa *meas = nullptr;
  IEntityDa *chan = nullptr;
};

using Build = void (*)(HostQueryStructure &);

// Each case builds a fresh host query, renders the extended conditions and joins, and also
// compares whether the builder reported path conditions.
TEST_F(QueryFilter, ExtendedConditionsAndJoins) {
  struct Case {
    const char *what;
    Build build;
    const char *expected;
    bool paths;
  };
  const Case cases[] = {
      {"string equality without case", [](HostQueryStructure &q) { q.Condition(u"Name", 0, u"abc").CaseSensitive(false); },
       "2.Name CI_EQ 'abc'", false},
      {"string equality with case", [](HostQueryStructure &q) { q.Condition(u"name", 0, u"abc"); }, "2.Name EQ 'abc'",
       false},
      {"string inequality without case",
       [](HostQueryStructure &q) { q.Condition(u"Name", 1, u"abc").CaseSensitive(false); }, "2.Name CI_NEQ 'abc'", false},
      {"numbers stay exact",
       [](HostQueryStructure &q) {
         // Turning case sensitivity off has no effect on numbers: EQ and NEQ stay exact rather
         // than becoming CI_EQ and CI_NEQ.
         q.Condition(u"Size", 0, int32_t(5)).CaseSensitive(false);
         q.And().Condition(u"Size", 1, int32_t(6)).CaseSensitive(false);
       },
       "2.Size EQ 5 AND 2.Size NEQ 6", false},
      {"comparisons",
       [](HostQueryStructure &q) {
         // Host opcodes 2 to 5 come out as LT, LTE, GT and GTE in that order, as the expected
         // string shows.
         q.Condition(u"Size", 2, int32_t(1));
         q.Condition(u"Size", 3, int32_t(2));
         q.Condition(u"Size", 4, int32_t(3));
         // GTE stays without CI_ even with case sensitivity off, since the attribute is numeric.
         q.Condition(u"Size", 5, int32_t(4)).CaseSensitive(false);
       },
       "2.Size LT 1 2.Size LTE 2 2.Size GT 3 2.Size GTE 4", false},
      {"patterns on numbers are equality",
       [](HostQueryStructure &q) {
         // On a number, the host's pattern opcodes 10 and 11 fall back to EQ and NEQ.
         q.Condition(u"Size", 10, int32_t(5));
         q.Condition(u"Size", 11, int32_t(5));
       },
       "2.Size EQ 5 2.Size NEQ 5", false},
      {"patterns with and without case",
       [](HostQueryStructure &q) {
         // On strings, opcode 10 gives LIKE or CI_LIKE and opcode 11 gives NOTLIKE or CI_NOTLIKE,
         // depending on case sensitivity.
         q.Condition(u"Name", 10, u"a*");
         q.Condition(u"Name", 10, u"a*").CaseSensitive(false);
         q.Condition(u"Name", 11, u"a*");
         q.Condition(u"Name", 11, u"a*").CaseSensitive(false);
       },
       "2.Name LIKE 'a*' 2.Name CI_LIKE 'a*' 2.Name NOTLIKE 'a*' 2.Name CI_NOTLIKE 'a*'", false},
      {"the host's wildcards", [](HostQueryStructure &q) { q.Condition(u"Name", 10, u"a%b_c").Wildcards(u'_', u'%'); },
       "2.Name LIKE 'a*b?c'", false},
      // Translated in one pass: "?" written for the single wildcard is not
      // read again as the host's any-characters wildcard.
      {"wildcards the other way round",
       [](HostQueryStructure &q) { q.Condition(u"Name", 10, u"a*b?c").Wildcards(u'*', u'?'); }, "2.Name LIKE 'a?b*c'",
       false},
      {"no translation for equality",
       [](HostQueryStructure &q) { q.Condition(u"Name", 0, u"a%b_c").Wildcards(u'_', u'%'); }, "2.Name EQ 'a%b_c'",
       false},
      {"enumeration by item name", [](HostQueryStructure &q) { q.Condition(u"State", 0, u"closed"); },
       "2.State EQ enum 1", false},
      {"primary key of the related instance is the reference",
       [](HostQueryStructure &q) { q.PathCondition(u"Parent.Id", 0, int64_t(7)); }, "2.Parent EQ 7L", true},
      {"attribute of the related entity adds one join",
       [](HostQueryStructure &q) {
         // Two conditions over the same path share a single 2>1 Parent join, because AddJoin does
         // not add the same join twice.
         q.PathCondition(u"Parent.Name", 0, u"t1");
         q.Or();
         q.PathCondition(u"Parent.Name", 0, u"t2");
       },
       "1.Name EQ 't1' OR 1.Name EQ 't2' | 2>1 Parent", true},
      {"multi-valued reference with a single inverse joins the other way",
       [](HostQueryStructure &q) { q.PathCondition(u"Channels.Name", 0, u"c"); }, "3.Name EQ 'c' | 3>2 Meas", true},
      {"multi-valued reference without inverse", [](HostQueryStructure &q) { q.PathCondition(u"Tags.Name", 0, u"p"); },
       "4.Name EQ 'p' | 2>4 Tags", true},
      {"two steps", [](HostQueryStructure &q) { q.PathCondition(u"Parent.Owner.Name", 0, u"p"); },
       "4.Name EQ 'p' | 2>1 Parent | 1>4 Owner", true},
      {"two steps to a primary key", [](HostQueryStructure &q) { q.PathCondition(u"Parent.Owner.Id", 0, int64_t(3)); },
       "1.Owner EQ 3L | 2>1 Parent", true},
      {"operators and brackets",
       [](HostQueryStructure &q) {
         q.Open().Condition(u"Name", 0, u"a");
         q.Or().Not().Condition(u"Size", 0, int32_t(1));
         q.Close().And().Condition(u"Size", 1, int32_t(2));
       },
       "( 2.Name EQ 'a' OR NOT 2.Size EQ 1 ) AND 2.Size NEQ 2", false},
      {"invalid and unknown elements are skipped",
       [](HostQueryStructure &q) {
         // The invalid element and the unknown kinds 9 and -1 leave no trace, while the AND
         // between the two conditions is kept.
         q.Invalid().Condition(u"Name", 0, u"a");
         q.Kind(9).Kind(-1).And().Condition(u"Size", 0, int32_t(1));
       },
       "2.Name EQ 'a' AND 2.Size EQ 1", false},
      {"a set of strings", [](HostQueryStructure &q) {
         qor::kelp::StringBase names[] = {StringBase(u"a"), StringBase(u"b")};
         // A value assigned as two strings renders as a sequence, and the host opcode 0 still
         // gives EQ.
         q.Add(u"Name", 0, false).Value().Assign(2, names);
       },
       "2.Name EQ ['a','b']", false},
  };
  // SCOPED_TRACE adds the case name to any failure message from the loop body.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HostQueryStructure query;
    c.build(query);
    bool paths = false;
    EXPECT_EQ(c.expected, Ext(query, &paths));
    EXPECT_EQ(c.paths, paths);
  }
}

// Translating the host's wildcards changes the pattern stored in the host condition itself. An
// enumerated attribute is resolved to its item value ("enum 1") while its host string stays
// "closed".
TEST_F(QueryFilter, TranslatedPatternIsWrittenBackIntoTheHostCondition) {
  HostQueryStructure query;
  HostCondition &condition = query.Condition(u"Name", 10, u"a%b_c").Wildcards(u'_', u'%');
  HostCondition &enumerated = query.Condition(u"State", 10, u"closed").Wildcards(u'_', u'%');
  EXPECT_EQ("2.Name LIKE 'a*b?c' 2.State LIKE enum 1", Ext(query));
  EXPECT_EQ(u"a*b?c", U(condition.Value().GetString(0)));
  EXPECT_EQ(u"closed", U(enumerated.Value().GetString(0)));
}

TEST_F(QueryFilter, ClassicModeJoinsCarryTheReferenceName) {
  // With this parameter, a path over Channels joins along the reference from Meas to Chan (2>3
  // Channels) instead of back over the inverse.
  parameters.classicModeJoins = true;
  HostQueryStructure query;
  query.PathCondition(u"Channels.Name", 0, u"c");
  EXPECT_EQ("3.Name EQ 'c' | 2>3 Channels", Ext(query));
}

// Every case must throw eFilterSyntaxErrorDa and log its own line. The log is cleared per case, so
// a line left over from an earlier case cannot satisfy the check.
TEST_F(QueryFilter, ExtendedFailures) {
  struct Case {
    const char *what;
    Build build;
    const char16_t *line;
  };
  const Case cases[] = {
      {"unknown attribute", [](HostQueryStructure &q) { q.Condition(u"Nope", 0, u"a"); },
       u"which does not have the attribute Nope"},
      {"unknown first segment", [](HostQueryStructure &q) { q.PathCondition(u"Nope.Name", 0, u"a"); },
       u"which does not have the attribute 'Nope'"},
      {"path of one segment", [](HostQueryStructure &q) { q.PathCondition(u"Parent", 0, u"a"); },
       u"Unable to analyze extended query 'Parent' correctly! It wasn't added successful!"},
      {"no relation in the path", [](HostQueryStructure &q) { q.PathCondition(u"Name.x", 0, u"a"); },
       u"Extended query 'Name.x' contains attribute in path which is no relation!"},
      {"unknown related attribute", [](HostQueryStructure &q) { q.PathCondition(u"Parent.Nope", 0, u"a"); },
       u"Error in extended path! Unable to generate query for "},
      {"primary key not last", [](HostQueryStructure &q) { q.PathCondition(u"Parent.Id.x", 0, int64_t(1)); },
       u"Primary key id query isn't the last one!"},
      {"attribute not last", [](HostQueryStructure &q) { q.PathCondition(u"Parent.Name.x", 0, u"a"); },
       u"First no relation attribute isn't the last one!"},
      {"path ends at a reference", [](HostQueryStructure &q) { q.PathCondition(u"Parent.Owner", 0, int64_t(1)); },
       u"Unable to analyze extended query 'Parent.Owner' correctly!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    HostQueryStructure query;
    c.build(query);
    try {
      Ext(query);
      ADD_FAILURE() << "no failure";
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(DataCache::eFilterSyntaxErrorDa, code);
    }
    // On failure, the last log line is printed to show what was logged instead.
    EXPECT_TRUE(Logged(c.line)) << Utf8(log.Last());
  }
}

TEST_F(QueryFilter, UnknownOperatorAndUnconvertibleValue) {
  HostQueryStructure unknown;
  // Host opcode 7 has no ODS counterpart, so the build throws an AoException whose reason starts
  // with the checked text; find returning 0 tests that prefix.
  unknown.Condition(u"Name", 7, u"a");
  try {
    Ext(unknown);
    ADD_FAILURE() << "no failure";
  } catch (const ods::AoException &e) {
    EXPECT_EQ(ods::AO_QUERY_TYPE_INVALID, e.errCode);
    EXPECT_EQ(ods::ERROR, e.sevFlag);
    EXPECT_EQ(0, e.minorCode);
    EXPECT_EQ(0u, std::string(e.reason.in()).find("Unknown SelOpcode! Unable to create Query structure! ("));
  }

  HostQueryStructure date;
  // The test conversion cannot turn this date value into an ODS value, so the build throws and
  // names the attribute in the log.
  date.Condition(u"Started", 0, Zelt5::Timestamp());
  EXPECT_THROW(Ext(date), DataCache::cErrCodeDa);
  EXPECT_TRUE(Logged(u"Unable to convert the value of the condition 'Started'!"));

  // A context without a conversion function cannot convert any value, so even a plain string
  // condition gives eNotImplementedDa.
  Zelt5::QueryFilterContext unwired{log.log(), cache, nullptr};
  HostQueryStructure plain;
  plain.Condition(u"Name", 0, u"a");
  ods::QueryStructureExt out;
  try {
    Zelt5::BuildQueryExtConditions(unwired, meas, plain, out);
    ADD_FAILURE() << "no failure";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eNotImplementedDa, code);
  }
}

// Joins are compared by source aid, target aid and reference name: the case of the name and the
// direction both count. A null name is a key of its own, so only the first null-named join, with
// its outer type, is kept.
TEST_F(QueryFilter, JoinsAreAddedOnceAndOnlyOverReferences) {
  ods::JoinDefSequence joins;
  Zelt5::AddJoin(joins, 1, 2, "r", ods::JTDEFAULT);
  Zelt5::AddJoin(joins, 1, 2, "r", ods::JTOUTER);  // the type is not compared
  Zelt5::AddJoin(joins, 1, 2, "R", ods::JTDEFAULT);
  Zelt5::AddJoin(joins, 2, 1, "r", ods::JTDEFAULT);
  Zelt5::AddJoin(joins, 1, 2, nullptr, ods::JTOUTER);
  Zelt5::AddJoin(joins, 1, 2, nullptr, ods::JTDEFAULT);
  ods::QueryStructureExt q;
  q.joinSeq = joins;
  EXPECT_EQ(" | 1>2 r | 1>2 R | 2>1 r | 1>2 <null> outer", Text(q));

  try {
    // AddRelationJoin on an attribute that is not a relation throws ToIntMsgDa with
    // eWrongAttributeTypeDa instead of adding a join.
    Zelt5::AddRelationJoin(joins, 1, 2, *meas->FindAttribute(StringBase(u"Name")), ods::JTDEFAULT);
    ADD_FAILURE() << "no failure";
  } catch (const DataCache::ToIntMsgDa &status) {
    EXPECT_EQ(DataCache::eWrongAttributeTypeDa, status.GetCode());
    std::u16string message = U(status.GetMessage());
    EXPECT_NE(std::u16string::npos, message.find(u"ERROR(23): Attribute '' is no relation!")) << Utf8(message);
  }
}

// Each character is mapped once: the host's single wildcard becomes '?' and its any wildcard '*'.
// Everything else is copied, including literal '?' and '*' and non-ASCII letters. With both
// wildcards set to 'x', "x" becomes '?', so the single wildcard is checked first.
TEST(QueryWildcards, TranslatedCharacterByCharacter) {
  struct Case {
    const char16_t *pattern;
    char16_t single;
    char16_t any;
    const char16_t *expected;
  };
  const Case cases[] = {
      {u"a%b_c", u'_', u'%', u"a*b?c"},  {u"a*b?c", u'*', u'?', u"a?b*c"}, {u"__%%", u'_', u'%', u"??**"},
      {u"", u'_', u'%', u""},            {u"?*", u'_', u'%', u"?*"},       {u"\u00e4#\u00f6", u'#', u'%', u"\u00e4?\u00f6"},
      {u"x", u'x', u'x', u"?"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, Zelt5::TranslateWildcards(c.pattern, c.single, c.any)) << Utf8(c.pattern);
}

// Each case renders the classic structure and counts the warnings logged. A condition the classic
// form cannot carry is dropped with one warning, together with the operators that joined it.
TEST_F(QueryFilter, ClassicFilter) {
  struct Case {
    const char *what;
    Build build;
    const char *expected;
    int warnings;
  };
  const Case cases[] = {
      {"plain conditions",
       [](HostQueryStructure &q) {
         // "Size" with host opcode 4 gives GT here, just as in the extended build.
         q.Condition(u"Name", 0, u"a").CaseSensitive(false);
         q.And().Condition(u"Size", 4, int32_t(3));
       },
       "2.Name CI_EQ 'a' 2.Size GT 3 / AND", 0},
      {"operators and brackets kept",
       [](HostQueryStructure &q) {
         q.Open().Condition(u"Name", 10, u"a%").Wildcards(u'_', u'%');
         q.Or().Not().Condition(u"Size", 0, int32_t(1));
         q.Close();
       },
       "2.Name LIKE 'a*' 2.Size EQ 1 / ( OR NOT )", 0},
      {"primary key of the related instance",
       [](HostQueryStructure &q) { q.Condition(u"Parent.Id", 0, int64_t(5)); }, "2.Parent EQ 5L /", 0},
      {"a dropped condition takes the AND before it and the one after it",
       [](HostQueryStructure &q) {
         q.Condition(u"Name", 0, u"a");
         q.And().Condition(u"Parent.Name", 0, u"t");
         q.And().Condition(u"Size", 0, int32_t(1));
       },
       "2.Name EQ 'a' 2.Size EQ 1 /", 1},
      {"multi-valued reference, deeper path and other attribute are dropped",
       [](HostQueryStructure &q) {
         // A reference's own id is usable only for a single-valued reference one step away, so the
         // first three conditions all drop, each with a warning, and only Size remains.
         q.Condition(u"Channels.Id", 0, int64_t(1));
         q.And().Condition(u"Parent.Owner.Id", 0, int64_t(1));
         q.And().Condition(u"Parent.Name", 0, u"t");
         q.And().Condition(u"Size", 0, int32_t(1));
       },
       "2.Size EQ 1 /", 3},
      {"brackets around a dropped condition stay",
       [](HostQueryStructure &q) {
         // Only the condition is dropped; the brackets stay in the operator sequence, which is why
         // the text starts with " /".
         q.Open().Condition(u"Parent.Name", 0, u"t");
         q.Close();
       },
       " / ( )", 1},
      {"invalid elements are skipped",
       [](HostQueryStructure &q) {
         // Skipping the invalid element and the unknown kind 8 logs one warning in total.
         q.Invalid().Condition(u"Size", 0, int32_t(1));
         q.Kind(8);
       },
       "2.Size EQ 1 /", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    HostQueryStructure query;
    c.build(query);
    EXPECT_EQ(c.expected, Classic(query));
    int warnings = 0;
    // Counts only the entries logged with the warning type; other types are ignored.
    for (unsigned type : log.types) warnings += type == qor::util::file::log::kTypeWarning;
    EXPECT_EQ(c.warnings, warnings);
  }
  log.Clear();
  HostQueryStructure dropped;
  // A single dropped condition is enough to log the note about client-side emulation, which names
  // the path.
  dropped.Condition(u"Parent.Name", 0, u"t");
  Classic(dropped);
  EXPECT_TRUE(Logged(u"Because extended query is not activated for the session a part of the query 'Parent.Name' is "
                     u"emulated on client side and will slow down the query!"));
}

// With OR or NOT, leaving a condition to the client side could lose or
// invert matches: the build is refused instead.
TEST_F(QueryFilter, ClassicFilterRefusesDropsBesideOrAndNot) {
  // The refusal holds for an OR after the dropped condition, for a NOT directly before it, and for
  // a NOT elsewhere in the query.
  const Build cases[] = {
      [](HostQueryStructure &q) {
        q.Condition(u"Name", 0, u"a");
        q.And().Condition(u"Parent.Name", 0, u"t");
        q.Or().Condition(u"Size", 0, int32_t(1));
      },
      [](HostQueryStructure &q) { q.Not().Condition(u"Parent.Name", 0, u"t"); },
      [](HostQueryStructure &q) {
        q.Condition(u"Parent.Name", 0, u"t");
        q.And().Not().Condition(u"Size", 0, int32_t(1));
      },
  };
  for (Build build : cases) {
    log.Clear();
    HostQueryStructure query;
    build(query);
    try {
      Classic(query);
      ADD_FAILURE() << "no failure";
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(DataCache::eFilterSyntaxErrorDa, code);
    }
    EXPECT_TRUE(Logged(u"the condition 'Parent.Name' can not be emulated on client side: the query contains OR or NOT!"));
    EXPECT_TRUE(Logged(u"An error occured while creating Zelt5 query structure!"));
  }
}

// Each malformed or unknown attribute text ends in eFilterSyntaxErrorDa. The specific line is
// logged, followed by the general line about the failed build.
TEST_F(QueryFilter, ClassicFailures) {
  struct Case {
    const char *what;
    Build build;
    const char16_t *line;
  };
  const Case cases[] = {
      {"empty text", [](HostQueryStructure &q) { q.Condition(u"", 0, u"a"); },
       u"Unable to extract attribute name from ''!"},
      {"only full stops", [](HostQueryStructure &q) { q.Condition(u"..", 0, u"a"); },
       u"Unable to extract attribute name from '..'!"},
      {"unknown attribute", [](HostQueryStructure &q) { q.Condition(u"Nope", 0, u"a"); },
       u"which does not have the attribute 'Nope'!"},
      {"path over no relation", [](HostQueryStructure &q) { q.Condition(u"Name.x", 0, u"a"); }, u" is no relation!"},
      {"unknown related attribute", [](HostQueryStructure &q) { q.Condition(u"Parent.Nope", 0, u"a"); },
       u"which does not have the attribute 'Nope'!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    HostQueryStructure query;
    c.build(query);
    try {
      Classic(query);
      ADD_FAILURE() << "no failure";
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(DataCache::eFilterSyntaxErrorDa, code);
    }
    EXPECT_TRUE(Logged(c.line)) << Utf8(log.Last());
    EXPECT_TRUE(Logged(u"An error occured while creating Zelt5 query structure!"));
  }
  HostQueryStructure unknown;
  // Host opcode 12 is unknown to the classic build as well, which throws AoException instead of a
  // data cache code.
  unknown.Condition(u"Name", 12, u"a");
  EXPECT_THROW(Classic(unknown), ods::AoException);
}

}  // namespace

namespace {

// An entity whose second interface hands out the host's structure for a filter.
class FilterEntity final : public zelt5_test::FakeEntity, public DataCache::IEntityQueryDa {
 public:
  explicit FilterEntity(HostQueryStructure *structure) : zelt5_test::FakeEntity(u"Meas"), structure_(structure) {}
  // Counts every request. It answers only for the entity query interface id, compared field by
  // field, and only when a structure was given; a successful answer takes a reference that the
  // caller must give back.
  int32_t QueryInterface(const DataCache::InterfaceIdDa &id, void **out) override {
    ++asked;
    const DataCache::InterfaceIdDa &want = DataCache::kEntityQueryIdDa;
    const bool match = id.data1 == want.data1 && id.data2 == want.data2 && id.data3 == want.data3 &&
                       std::equal(id.data4, id.data4 + 8, want.data4);
    *out = match && structure_ ? static_cast<DataCache::IEntityQueryDa *>(this) : nullptr;
    if (*out) ++references;
    return *out ? 0 : -1;
  }
  uint32_t AddRef() override { return uint32_t(++references); }
  uint32_t Release() override { return uint32_t(--references); }
  // The structure gets a reference before it is handed out, so the caller owns one and must
  // release it; the test checks the count is back to 1.
  DataCache::IQueryStructureDa *GetQueryStructure(DataCache::IFilterDa *) override {
    structure_->AddRef();
    return structure_;
  }
  int asked = 0;
  int references = 0;

 private:
  HostQueryStructure *structure_;
};

TEST_F(QueryFilter, CreationTakesTheStructureOfTheHostFilter) {
  auto *filter = reinterpret_cast<DataCache::IFilterDa *>(&log);  // opaque to the plug-in
  const Zelt5::QueryConversions conversions = zelt5_test::TestConversions();
  HostQueryStructure structure;
  FilterEntity answering(&structure);
  // Browse modes 1 to 3 all take the structure through the entity's second interface and release
  // both references before CreateQuery returns.
  for (int32_t mode : {1, 2, 3}) {
    parameters.browseMode = mode;
    log.Clear();
    std::unique_ptr<Zelt5::IQuery> query(Zelt5::CreateQuery(parameters, cache, &answering, filter, conversions, log.log()));
    ASSERT_TRUE(query);
    EXPECT_EQ(1, structure.References()) << "the structure's reference is given back";
    EXPECT_EQ(0, answering.references) << "the entity's second interface is released";
    // Only the normal query refuses bulk data with its own line.
    EXPECT_THROW(query->PrepareBulkQuery(StringBase(u""), 0), DataCache::cErrCodeDa);
    EXPECT_EQ(mode != 3, Logged(u"Normal query can not be used to query bulk data!")) << mode;
  }

  // An entity that refuses the second interface makes creation fail with eInterfaceDataErrorDa and
  // log the line below.
  FilterEntity refusing(nullptr);
  log.Clear();
  try {
    delete Zelt5::CreateQuery(parameters, cache, &refusing, filter, conversions, log.log());
    ADD_FAILURE() << "no refusal";
  } catch (const DataCache::cErrCodeDa &code) {
    EXPECT_EQ(DataCache::eInterfaceDataErrorDa, code);
  }
  EXPECT_TRUE(Logged(u"The given query structure can not be retrieved! Probably your KDS version is not >= 1.8!"));

  const int asked = refusing.asked;
  // Without a filter, CreateQuery never asks the entity for its second interface, which the
  // unchanged count proves.
  delete Zelt5::CreateQuery(parameters, cache, &refusing, static_cast<DataCache::IFilterDa *>(nullptr), conversions,
                            log.log());
  EXPECT_EQ(asked, refusing.asked) << "no filter, no question";
  EXPECT_EQ(nullptr, Zelt5::GetHostQueryStructure(nullptr, filter));
}

// An entity without an id attribute cannot be queried: 42 with the entity named.
TEST_F(QueryFilter, EntityWithoutIdIsAModelContradiction) {
  IEntityDa *bare = model.CreateEntityByBaseName(StringBase(u"Bare"), StringBase(u"aoany"), 0);
  cache.RegisterEntityAid(9, bare);
  const Zelt5::QueryConversions conversions = zelt5_test::TestConversions();
  for (int32_t mode : {1, 3}) {
    parameters.browseMode = mode;
    // The log is cleared after creation, so only what SelectAllAttributes logs is checked against
    // the entity name.
    std::unique_ptr<Zelt5::IQuery> query(Zelt5::CreateQuery(parameters, cache, bare, conversions, log.log()));
    log.Clear();
    try {
      query->SelectAllAttributes();
      ADD_FAILURE() << "no refusal";
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(DataCache::eModelContradictionDa, code);
    }
    EXPECT_TRUE(Logged(u"The entity Ent('Bare'")) << Utf8(log.Last());
    std::vector<int64_t> ids = {1};
    EXPECT_THROW(query->AddIdsCondition(ids), DataCache::cErrCodeDa);
    // AddIdsCondition empties the vector when it takes the ids; when it throws, the ids are still
    // there.
    EXPECT_EQ(1u, ids.size()) << "ids are kept when nothing was written";
  }
}

}  // namespace
