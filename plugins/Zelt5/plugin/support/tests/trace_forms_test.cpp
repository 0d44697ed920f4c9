// The server forms of the trace writers, over stand-ins with the members of
// the ODS IDL types (the writers read nothing else).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "qor/log/LogImp.h"
#include "testing/support/TestSupport.h"

namespace {

using qor::util::file::log::IAdditionalOutput;
using qor::util::file::log::ILogImp;
using qor::util::file::log::ILogLine;

// Both words are signed, as in the ODS type, so the writers must read the low word as unsigned to
// print the right 64-bit value.
struct FormLongLong {
  int32_t high;
  int32_t low;
};
// Splits a 64-bit value into words. The big value below, 3 << 32 | 0x80000000, gives high 3 and
// low -2147483648, and the writer must print it as 15032385536.
FormLongLong LL(uint64_t v) { return FormLongLong{int32_t(uint32_t(v >> 32)), int32_t(uint32_t(v))}; }

// A string member: in() may give null.
struct Str {
  const char *text;
  // May return null; the writers print NULL for a null aaName but nothing for a null reason.
  const char *in() const { return text; }
};

// Offers only length() and operator[], which is how the sequence writers walk their items.
template <class T>
struct Seq {
  std::vector<T> items;
  uint32_t length() const { return uint32_t(items.size()); }
  const T &operator[](uint32_t i) const { return items[i]; }
};

struct ElemId {
  FormLongLong aid, iid;
};
struct AoException {
  int32_t errCode;
  Str reason;
  // Printed, unquoted, as the "name" field.
  const char *_name() const { return "AoException"; }
};
struct AIDName {
  FormLongLong aid;
  Str aaName;
};
struct JoinDef {
  FormLongLong fromAID, toAID;
  Str refName;
  // The writer leaves this out; the expected JoinDef text has no joining type.
  int joiningType;
};
struct SelAIDNameUnitId {
  AIDName attr;
  FormLongLong unitId;
  // Printed by name: 3 appears as "MIN".
  int aggregate;
};
struct SelOrder {
  AIDName attr;
  bool ascending;
};
// _d picks which accessor the writer reads. Every member has a default, so Union(d) yields zeros
// and an empty string, and stringVal and dateVal share s.
struct TsUnion {
  int d = 0;
  const char *s = "";
  uint8_t b = 0;
  int16_t sh = 0;
  int32_t l = 0;
  FormLongLong ll{};
  float f = 0;
  double dbl = 0;
  int _d() const { return d; }
  const char *stringVal() const { return s; }
  const char *dateVal() const { return s; }
  uint8_t byteVal() const { return b; }
  int16_t shortVal() const { return sh; }
  int32_t longVal() const { return l; }
  FormLongLong longlongVal() const { return ll; }
  float floatVal() const { return f; }
  double doubleVal() const { return dbl; }
};
struct AIDNameUnitId {
  AIDName attr;
  FormLongLong unitId;
};
struct TsValue {
  TsUnion u;
  int16_t flag;
};
struct SelValueExt {
  AIDNameUnitId attr;
  int oper;
  TsValue value;
};
// _d 0 makes the writer print value(), _d 1 makes it print _cxx_operator(), and any other _d
// prints only the raw discriminator.
struct SelItem {
  int d;
  SelValueExt v;
  int op;
  int _d() const { return d; }
  const SelValueExt &value() const { return v; }
  int _cxx_operator() const { return op; }
};
// The writer prints condSeq, joinSeq, orderBy, groupBy and then anuSeq under the key "anuseq",
// which is not the declaration order.
struct QueryStructureExt {
  Seq<SelAIDNameUnitId> anuSeq;
  Seq<SelItem> condSeq;
  Seq<JoinDef> joinSeq;
  Seq<SelOrder> orderBy;
  Seq<AIDName> groupBy;
};

struct FormLines : IAdditionalOutput {
  virtual ~FormLines() = default;
  // Keeps every line the log hands over; the first two arguments are ignored.
  void Write(const unsigned &, const int &, const char16_t *text) override { seen.emplace_back(text); }
  std::vector<std::u16string> seen;
};

class TraceForms : public ::testing::Test {
 protected:
  TraceForms() { log_.SetOutputs(0x8); }
  // The text one writer appends to an empty line.
  std::u16string Written(const std::function<void(ILogLine &)> &write) {
    write(*log_.Info(nullptr, 0, 0u).Line());
    return lines_.seen.empty() ? u"<none>" : lines_.seen.back().substr(12);
  }
  // lines_ and mask_ are declared before log_, so both are built before log_'s initializer takes
  // the mask and the address of lines_.
  FormLines lines_;
  unsigned mask_ = 0x1;
  ILogImp log_{nullptr, u"", mask_, &lines_};
};

// A zeroed union with only the discriminator set.
TsUnion Union(int d) {
  TsUnion u;
  u.d = d;
  return u;
}

// A code inside a writer's table prints its quoted name. Outside the table, some writers print the
// bare number (TraceDataType(32) gives 32) and others print a {"Type":n} object. A null optional
// string prints NULL, and an empty one prints "".
TEST_F(TraceForms, EnumerationForms) {
  struct Case {
    std::function<void(ILogLine &)> write;
    const char16_t *expected;
  };
  const Case cases[] = {
      {[](auto &l) { Zelt5::TraceDataType(l, 0); }, u"\"DT_UNKNOWN\""},
      {[](auto &l) { Zelt5::TraceDataType(l, 31); }, u"\"DS_ENUM\""},
      {[](auto &l) { Zelt5::TraceDataType(l, 32); }, u"32"},
      {[](auto &l) { Zelt5::TraceDataType(l, -3); }, u"-3"},
      {[](auto &l) { Zelt5::TraceRelationship(l, 0); }, u"\"FATHER\""},
      {[](auto &l) { Zelt5::TraceRelationship(l, 7); }, u"\"ALL_REL\""},
      {[](auto &l) { Zelt5::TraceRelationship(l, 8); }, u"{\"Relationship\":8}"},
      {[](auto &l) { Zelt5::TraceRelationType(l, 2); }, u"\"INHERITANCE\""},
      {[](auto &l) { Zelt5::TraceRelationType(l, 3); }, u"3"},
      {[](auto &l) { Zelt5::TraceAggrFunc(l, 8); }, u"\"DISTINCT\""},
      {[](auto &l) { Zelt5::TraceAggrFunc(l, 9); }, u"{\"AggrFunc\":9}"},
      {[](auto &l) { Zelt5::TraceSelOpcode(l, 21); }, u"\"CI_NOTLIKE\""},
      {[](auto &l) { Zelt5::TraceSelOpcode(l, 22); }, u"22"},
      {[](auto &l) { Zelt5::TraceSelOperator(l, 4); }, u"\"CLOSE\""},
      {[](auto &l) { Zelt5::TraceSelOperator(l, 5); }, u"5"},
      {[](auto &l) { Zelt5::TraceOptionalString(l, nullptr); }, u"NULL"},
      {[](auto &l) { Zelt5::TraceOptionalString(l, ""); }, u"\"\""},
  };
  for (const Case &c : cases) EXPECT_EQ(std::u16string(c.expected), Written(c.write));
}

TEST_F(TraceForms, ServerStructures) {
  // The low word's top bit is set, so reading it as signed would lower the printed id by 2^32.
  const uint64_t big = (uint64_t(3) << 32) | 0x80000000u;  // the low word above 2^31 stays unsigned
  struct Case {
    std::function<void(ILogLine &)> write;
    const char16_t *expected;
  };
  const Case cases[] = {
      {[&](auto &l) { Zelt5::TraceElemId(l, ElemId{LL(big), LL(7)}); },
       u"\"ElemId\":{\"aid\":15032385536,\"iid\":7}"},
      // Server text is kept as it came, double quotes and all.
      {[](auto &l) { Zelt5::TraceAoException(l, AoException{42, Str{"no \"such\" \xC3\xA9l\xC3\xA9ment"}}); },
       u"\"AoException\":{\"errorCode\":42,\"name\":AoException,\"reason\":no \"such\" \u00E9l\u00E9ment}"},
      {[](auto &l) { Zelt5::TraceAoException(l, AoException{1, Str{nullptr}}); },
       u"\"AoException\":{\"errorCode\":1,\"name\":AoException,\"reason\":}"},
      {[](auto &l) { Zelt5::TraceAIDName(l, AIDName{LL(5), Str{nullptr}}); }, u"\"AIDName\":{\"aid\":5,\"aaName\":NULL}"},
      {[](auto &l) { Zelt5::TraceAIDName(l, AIDName{LL(5), Str{""}}); }, u"\"AIDName\":{\"aid\":5,\"aaName\":\"\"}"},
      {[](auto &l) { Zelt5::TraceJoinDef(l, JoinDef{LL(1), LL(2), Str{"parent"}, 1}); },
       u"\"JoinDef\":{\"fromAID\":1,\"toAID\":2,\"refName\":\"parent\"}"},
      {[](auto &l) { Zelt5::TraceAIDNameSequence(l, Seq<AIDName>{}); }, u"\"AIDNameSequence\":{}"},
      {[](auto &l) {
         // Each item repeats its own "AIDName" key inside the sequence object.
         Zelt5::TraceAIDNameSequence(l, Seq<AIDName>{{AIDName{LL(1), Str{"a"}}, AIDName{LL(2), Str{"b"}}}});
       },
       u"\"AIDNameSequence\":{\"AIDName\":{\"aid\":1,\"aaName\":\"a\"},\"AIDName\":{\"aid\":2,\"aaName\":\"b\"}}"},
      {[](auto &l) {
         Zelt5::TraceSelAIDNameUnitIdSequence(
             l, Seq<SelAIDNameUnitId>{{SelAIDNameUnitId{AIDName{LL(4), Str{"x"}}, LL(9), 3}}});
       },
       u"\"SelAIDNameUnitIdSequence\":{\"SelAIDNameUnitId\":{\"attr\":{\"AIDName\":{\"aid\":4,\"aaName\":\"x\"}},"
       u"\"unitId\":9,\"aggregate\":\"MIN\"}}"},
      {[](auto &l) { Zelt5::TraceSelOrderSequence(l, Seq<SelOrder>{{SelOrder{AIDName{LL(4), Str{"x"}}, true}}}); },
       u"\"SelOrderSequence\":{\"SelOrder\":{\"attr\":{\"AIDName\":{\"aid\":4,\"aaName\":\"x\"}},\"ascending\":1}}"},
  };
  for (const Case &c : cases) EXPECT_EQ(std::u16string(c.expected), Written(c.write));
}

TEST_F(TraceForms, UnionValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TsUnion u;
    const char16_t *expected;
  };
  std::vector<Case> cases;
  // The cases are collected one by one because u is reused and changed between them.
  auto add = [&](TsUnion u, const char16_t *expected) { cases.push_back({u, expected}); };
  TsUnion u = Union(1);
  u.s = "say \"hi\"";
  add(u, u"\"TS_Union\":{\"_d\":\"DT_STRING\",\"stringVal\":\"say \"hi\"\"}");
  u = Union(10);
  u.s = "20261212";
  add(u, u"\"TS_Union\":{\"_d\":\"DT_DATE\",\"dateVal\":\"20261212\"}");
  u = Union(5);
  u.b = 200;
  add(u, u"\"TS_Union\":{\"_d\":\"DT_BYTE\",\"byteVal\":200}");
  u = Union(2);
  u.sh = -7;
  add(u, u"\"TS_Union\":{\"_d\":\"DT_SHORT\",\"shortVal\":-7}");
  u = Union(6);
  u.l = INT32_MIN;
  add(u, u"\"TS_Union\":{\"_d\":\"DT_LONG\",\"longVal\":-2147483648}");
  u = Union(8);
  // High -1 and low -2 join to 0xFFFFFFFFFFFFFFFE, which prints as the signed 64-bit value -2.
  u.ll = FormLongLong{-1, -2};
  add(u, u"\"TS_Union\":{\"_d\":\"DT_LONGLONG\",\"longlongVal\":-2}");
  u = Union(3);
  u.f = 0.1f;
  // Floats are widened and printed with about 20 significant digits, so 0.1f shows its exact
  // binary value.
  add(u, u"\"TS_Union\":{\"_d\":\"DT_FLOAT\",\"floatVal\":0.10000000149011611938}");
  u = Union(3);
  u.f = float(inf);
  // For infinity and NaN the whole key:value pair is replaced by INF, -INF or NaN.
  add(u, u"\"TS_Union\":{\"_d\":\"DT_FLOAT\",INF}");
  u = Union(7);
  u.dbl = -inf;
  add(u, u"\"TS_Union\":{\"_d\":\"DT_DOUBLE\",-INF}");
  u = Union(7);
  u.dbl = std::numeric_limits<double>::quiet_NaN();
  add(u, u"\"TS_Union\":{\"_d\":\"DT_DOUBLE\",NaN}");
  u = Union(7);
  u.dbl = 1e300;
  add(u, u"\"TS_Union\":{\"_d\":\"DT_DOUBLE\",\"doubleVal\":1.0000000000000000525e+300}");
  // Discriminator 0 prints a DT_UNKNOWN pair. Codes without a value branch, here 4 and 15, print
  // "no log defined", and 40 lies outside the type names so it prints as a bare number.
  add(Union(0), u"\"TS_Union\":{\"_d\":\"DT_UNKNOWN\",\"DT_UNKNOWN\":\"DT_UNKNOWN\"}");
  add(Union(4), u"\"TS_Union\":{\"_d\":\"DT_BOOLEAN\",\"DT_UNKNOWN\":\"no log defined\"}");
  add(Union(15), u"\"TS_Union\":{\"_d\":\"DS_STRING\",\"DT_UNKNOWN\":\"no log defined\"}");
  add(Union(40), u"\"TS_Union\":{\"_d\":40,\"DT_UNKNOWN\":\"no log defined\"}");
  for (const Case &c : cases) EXPECT_EQ(std::u16string(c.expected), Written([&](auto &l) { Zelt5::TraceTsUnion(l, c.u); }));
}

// Numbers in the trace must keep the '.' even while a locale with a decimal comma is active.
TEST_F(TraceForms, DoublesIgnoreTheDecimalCommaOfTheLocale) {
  // A German locale compiled into a temporary folder, so the test does not
  // depend on the locales the machine has generated.
  suite_testing::TempDir dir;
  suite_testing::ChildResult made = suite_testing::runProgram(
      "/usr/bin/localedef", {"localedef", "-i", "de_DE", "-f", "UTF-8", dir.file("de_DE.UTF-8")});
  // A machine without localedef or the de_DE source skips the test instead of failing it.
  if (made.exitCode != 0) GTEST_SKIP() << "localedef could not build de_DE: " << made.err;
  const char *oldPath = std::getenv("LOCPATH");
  // oldPath being null tells an unset LOCPATH apart from an empty one, so the restore below can
  // unset it instead of setting it to empty.
  std::string savedPath = oldPath ? oldPath : "";
  setenv("LOCPATH", dir.path().c_str(), 1);
  std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8"));
  char probe[16];
  // Taken while the German locale is in force, and checked later to prove that the locale switch
  // really worked.
  std::snprintf(probe, sizeof probe, "%g", 0.5);
  TsUnion u = Union(7);
  u.dbl = 0.5;
  std::u16string text = Written([&](auto &l) { Zelt5::TraceTsUnion(l, u); });
  u = Union(3);
  u.f = 2.25f;
  std::u16string floatText = Written([&](auto &l) { Zelt5::TraceTsUnion(l, u); });
  // Locale and LOCPATH are put back before any check, so later tests run under the previous
  // settings.
  std::setlocale(LC_ALL, before.c_str());
  if (oldPath) {
    setenv("LOCPATH", savedPath.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  EXPECT_STREQ("0,5", probe);  // the locale is really in force
  EXPECT_EQ(u"\"TS_Union\":{\"_d\":\"DT_DOUBLE\",\"doubleVal\":0.5}", text);
  EXPECT_EQ(u"\"TS_Union\":{\"_d\":\"DT_FLOAT\",\"floatVal\":2.25}", floatText);
}

TEST_F(TraceForms, QueryStructure) {
  // Attribute aid 3 with unit 0; oper 8 prints as "LIKE", and the TS_Value carries a DT_STRING
  // union with flag 15.
  SelItem value{0, SelValueExt{AIDNameUnitId{AIDName{LL(3), Str{"name"}}, LL(0)}, 8, TsValue{Union(1), 15}}, 0};
  value.v.value.u.s = "A*";
  // _d 1 with operator 0 prints as "AND".
  SelItem andOp{1, {}, 0};
  // Discriminator 7 has no name, so it prints as {"SelType":7} followed by a bare comma.
  SelItem odd{7, {}, 0};
  QueryStructureExt query;
  query.condSeq.items = {value, andOp, odd};
  query.groupBy.items = {AIDName{LL(3), Str{"name"}}};
  std::u16string text = Written([&](auto &l) { Zelt5::TraceQueryStructureExt(l, query); });
  // The empty joinSeq, orderBy and anuSeq sequences each print as an empty object.
  EXPECT_EQ(
      u"\"QueryStructureExt\":{\"condSeq\":{\"SelItemSequence\":{"
      u"\"SelItem\":{\"_d\":\"SEL_VALUE_TYPE\",\"value\": {\"SelValueExt\": { \"attr\":{\"AIDNameUnitId\":{\"attr\":{"
      u"\"AIDName\":{\"aid\":3,\"aaName\":\"name\"}},\"unit\":0}},\"oper\":\"LIKE\",\"value\":{\"TS_Value\":{\"u\":{"
      u"\"TS_Union\":{\"_d\":\"DT_STRING\",\"stringVal\":\"A*\"}},\"flag\":15}}}}},"
      u"\"SelItem\":{\"_d\":\"SEL_OPERATOR_TYPE\",\"_cxx_operator\":\"AND\"},"
      u"\"SelItem\":{\"_d\":{\"SelType\":7},}"
      u"}},\"joinSeq\":{\"JoinDefSequence\":{}},\"orderBy\":{\"SelOrderSequence\":{}},"
      u"\"groupBy\":{\"AIDNameSequence\":{\"AIDName\":{\"aid\":3,\"aaName\":\"name\"}}},"
      u"\"anuseq\":{\"SelAIDNameUnitIdSequence\":{}}}",
      text);
}

}  // namespace
