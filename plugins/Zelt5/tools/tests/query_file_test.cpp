/*
 * Tests the reader that turns QueryStructureExt XML into the ODS query structure, and the number
 * parsers it uses. ReadQueryStructureExt reads a file by path and ReadQueryStructureExtFromText
 * reads a string. Both return 0 on success or kResultFail and write problems to a log. A missing
 * element instead throws ComError with kResultPointer, and an unknown enumeration name throws
 * after writing one log line. ParseDecimalDouble and ParseLong read texts without the locale and
 * stop at the first character they cannot use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/tools/ComError.h"
#include "plugins/Zelt5/tools/QueryFileReader.h"
#include "testing/support/TestSupport.h"

namespace {

namespace ods = org::asam::ods;
using Zelt5utils::ParseDecimalDouble;

// Builds "<name><high>h</high><low>l</low></name>", a 64-bit value given as two 32-bit halves.
std::string LL(const char *name, const char *high, const char *low) {
  return std::string("<") + name + "><high>" + high + "</high><low>" + low + "</low></" + name + ">";
}

// The example query: Name of element 12 where Id > 100, sorted by Name.
std::string ExampleQuery() {
  // The query fills all five sections. It includes a toAID with high 1 and low -1, and a groupBy
  // name with multi-byte UTF-8 text, which must come back as the same bytes.
  return "<?xml version=\"1.0\"?>\n<QueryStructureExt>\n"
         "  <anuSeq>\n    <item><attr>" + LL("aid", "0", "12") + "<aaName>Name</aaName></attr>" +
         LL("unitId", "0", "0") + "<aggregate> NONE </aggregate></item>\n  </anuSeq>\n"
         "  <condSeq><item><discriminator>SEL_VALUE_TYPE</discriminator><value><attr><attr>" +
         LL("aid", "0", "12") + "<aaName>Id</aaName></attr>" + LL("unitId", "0", "0") +
         "</attr><oper>GT</oper><value><flag>15</flag><u><discriminator>DT_LONGLONG</discriminator>" +
         LL("longlongVal", "0", "100") + "</u></value></value></item>"
         "<item><discriminator>SEL_OPERATOR_TYPE</discriminator><operator>AND</operator></item></condSeq>\n"
         "  <joinSeq><item>" + LL("fromAID", "0", "12") + LL("toAID", "1", "-1") +
         "<refName>r</refName><joiningType>JTOUTER</joiningType></item></joinSeq>\n"
         "  <orderBy><item><attr>" + LL("aid", "0", "12") + "<aaName>Name</aaName></attr><ascending>true</ascending>"
         "</item></orderBy>\n  <groupBy><item>" + LL("aid", "0", "3") + "<aaName>N\xC3\xA4me</aaName></item></groupBy>\n"
         "</QueryStructureExt>\n";
}

// Bundles what one read produces. The status stays -1 until a reader sets it.
struct Read {
  int32_t status = -1;
  ods::QueryStructureExt query;
  zelt5_test::CapturedLog log;
};

void ReadText(Read &r, const std::string &xml) {
  r.status = Zelt5utils::ReadQueryStructureExtFromText(r.log.log(), xml, r.query);
}

TEST(QueryFile, TheExampleFileFillsEverySection) {
  suite_testing::TempDir dir;
  suite_testing::writeFile(dir.file("q.xml"), ExampleQuery());
  Read r;
  const std::string path = dir.file("q.xml");
  // Widens the path one byte per code unit into the UTF-16 path the file reader takes.
  std::u16string wide(path.begin(), path.end());
  r.status = Zelt5utils::ReadQueryStructureExt(r.log.log(), wide.c_str(), r.query);
  ASSERT_EQ(r.status, 0);
  const ods::QueryStructureExt &q = r.query;
  ASSERT_EQ(q.anuSeq.length(), 1u);
  EXPECT_EQ(q.anuSeq[0].attr.aid.low, 12);
  EXPECT_STREQ(q.anuSeq[0].attr.aaName, "Name");
  EXPECT_EQ(q.anuSeq[0].aggregate, ods::NONE);
  ASSERT_EQ(q.condSeq.length(), 2u);
  ASSERT_EQ(q.condSeq[0]._d(), ods::SEL_VALUE_TYPE);
  const ods::SelValueExt &v = q.condSeq[0].value();
  EXPECT_STREQ(v.attr.attr.aaName, "Id");
  EXPECT_EQ(v.oper, ods::GT);
  EXPECT_EQ(v.value.flag, 15);
  ASSERT_EQ(v.value.u._d(), ods::DT_LONGLONG);
  EXPECT_EQ(v.value.u.longlongVal().low, 100);
  ASSERT_EQ(q.condSeq[1]._d(), ods::SEL_OPERATOR_TYPE);
  EXPECT_EQ(q.condSeq[1]._cxx_operator(), ods::AND);
  ASSERT_EQ(q.joinSeq.length(), 1u);
  EXPECT_EQ(q.joinSeq[0].toAID.high, 1);
  EXPECT_EQ(q.joinSeq[0].toAID.low, -1);
  EXPECT_STREQ(q.joinSeq[0].refName, "r");
  EXPECT_EQ(q.joinSeq[0].joiningType, ods::JTOUTER);
  ASSERT_EQ(q.orderBy.length(), 1u);
  EXPECT_TRUE(q.orderBy[0].ascending);
  ASSERT_EQ(q.groupBy.length(), 1u);
  EXPECT_EQ(q.groupBy[0].aid.low, 3);
  EXPECT_STREQ(q.groupBy[0].aaName, "N\xC3\xA4me");
  // A successful read writes nothing to the log.
  EXPECT_TRUE(r.log.lines.empty());
}

// Empty section elements give empty sequences. In the second read, an item inside a wrapper
// element is still found and keeps its document order ahead of the direct item.
TEST(QueryFile, EmptySectionsAndNestedItems) {
  Read empty;
  ReadText(empty, "<QueryStructureExt><anuSeq/><condSeq/><joinSeq/><orderBy/><groupBy/></QueryStructureExt>");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.query.anuSeq.length() + empty.query.condSeq.length() + empty.query.joinSeq.length() +
                empty.query.orderBy.length() + empty.query.groupBy.length(),
            0u);
  Read nested;
  ReadText(nested, "<QueryStructureExt><anuSeq/><condSeq/><joinSeq/><orderBy/><groupBy><wrap><item>" +
                       LL("aid", "0", "1") + "<aaName>a</aaName></item></wrap><item>" + LL("aid", "0", "2") +
                       "<aaName>b</aaName></item></groupBy></QueryStructureExt>");
  ASSERT_EQ(nested.status, 0);
  ASSERT_EQ(nested.query.groupBy.length(), 2u);
  EXPECT_EQ(nested.query.groupBy[0].aid.low, 1);
  EXPECT_EQ(nested.query.groupBy[1].aid.low, 2);
}

// Text that does not parse as XML fails without a log line. A well-formed document with another
// root element, including a namespace-prefixed QueryStructureExt, fails with one log line. A
// missing file also fails.
TEST(QueryFile, FilesThatDoNotLoadOrHaveAnotherRoot) {
  struct Row {
    const char *xml;
    bool rootLine;
  };
  const Row rows[] = {
      {"", false},
      {"<QueryStructureExt><anuSeq>", false},
      {"<Query><anuSeq/><condSeq/><joinSeq/><orderBy/><groupBy/></Query>", true},
      {"<ns:QueryStructureExt xmlns:ns=\"u\"><anuSeq/><condSeq/><joinSeq/><orderBy/><groupBy/></ns:QueryStructureExt>",
       true},
  };
  for (const Row &row : rows) {
    Read r;
    ReadText(r, row.xml);
    EXPECT_EQ(r.status, Zelt5utils::kResultFail) << row.xml;
    if (row.rootLine) {
      ASSERT_EQ(r.log.lines.size(), 1u) << row.xml;
      EXPECT_TRUE(r.log.LastEndsWith(u"document node must be 'QueryStructureExt'")) << row.xml;
    } else {
      EXPECT_TRUE(r.log.lines.empty()) << row.xml;
    }
  }
  Read missing;
  EXPECT_EQ(Zelt5utils::ReadQueryStructureExt(missing.log.log(), u"/nonexistent/q.xml", missing.query),
            Zelt5utils::kResultFail);
}

// Neither a missing groupBy section nor an attr without its aid element returns a status. Both
// throw ComError with kResultPointer.
TEST(QueryFile, AMissingElementStopsWithThePointerError) {
  for (const char *xml : {
           "<QueryStructureExt><anuSeq/><condSeq/><joinSeq/><orderBy/></QueryStructureExt>",
           "<QueryStructureExt><anuSeq><item><attr><aaName>x</aaName></attr></item></anuSeq><condSeq/><joinSeq/>"
           "<orderBy/><groupBy/></QueryStructureExt>",
       }) {
    Read r;
    try {
      ReadText(r, xml);
      ADD_FAILURE() << "no exception: " << xml;
    } catch (const Zelt5utils::ComError &e) {
      EXPECT_EQ(e.Result(), Zelt5utils::kResultPointer);
    }
  }
}

// Wraps one condition item in an otherwise empty query.
std::string WithCondition(const std::string &item) {
  return "<QueryStructureExt><anuSeq/><condSeq><item>" + item +
         "</item></condSeq><joinSeq/><orderBy/><groupBy/></QueryStructureExt>";
}

// Builds a value condition on attribute "a" of element 1 with flag 15, the given operator, the
// data type discriminator and the value element.
std::string ValueItem(const std::string &oper, const std::string &type, const std::string &valueElement) {
  return "<discriminator>SEL_VALUE_TYPE</discriminator><value><attr><attr>" + LL("aid", "0", "1") +
         "<aaName>a</aaName></attr>" + LL("unitId", "0", "0") + "</attr><oper>" + oper +
         "</oper><value><flag>15</flag><u><discriminator>" + type + "</discriminator>" + valueElement +
         "</u></value></value>";
}

// Names are matched with their case, so "max", "gt" and "INNER" are unknown. DT_BOOLEAN and
// DS_LONG are accepted names that the reader has no case for, so their line gives a number instead
// of a name. In the last row the first discriminator found is the value's, so DT_LONG is read as
// the item's kind.
TEST(QueryFile, UnknownNamesWriteTheirLineAndThrow) {
  struct Row {
    std::string xml;
    const char16_t *line;
  };
  const Row rows[] = {
      {"<QueryStructureExt><anuSeq><item><attr>" + LL("aid", "0", "1") + "<aaName>a</aaName></attr>" +
           LL("unitId", "0", "0") + "<aggregate>max</aggregate></item></anuSeq><condSeq/><joinSeq/><orderBy/>"
           "<groupBy/></QueryStructureExt>",
       u"Unknown aggregate 'max' given"},
      {WithCondition(ValueItem("gt", "DT_LONG", "<longVal>1</longVal>")), u"Unknown oper 'gt' given"},
      {WithCondition("<discriminator>SEL_OPERATOR_TYPE</discriminator><operator>XOR</operator>"),
       u"Unknown SelOper 'XOR' given"},
      {"<QueryStructureExt><anuSeq/><condSeq/><joinSeq><item>" + LL("fromAID", "0", "1") + LL("toAID", "0", "2") +
           "<refName>r</refName><joiningType>INNER</joiningType></item></joinSeq><orderBy/><groupBy/>"
           "</QueryStructureExt>",
       u"Unknown JoiningType 'INNER' given"},
      {WithCondition(ValueItem("EQ", "DT_NUMBER", "")), u"Unknown DataType 'DT_NUMBER' given"},
      {WithCondition(ValueItem("EQ", "DT_BOOLEAN", "<booleanVal>1</booleanVal>")), u"Unknown to read 4"},
      {WithCondition(ValueItem("EQ", "DS_LONG", "")), u"Unknown to read 20"},
      // The item's own discriminator after its value: the value's is found first.
      {WithCondition("<value><attr><attr>" + LL("aid", "0", "1") + "<aaName>a</aaName></attr>" +
                     LL("unitId", "0", "0") +
                     "</attr><oper>EQ</oper><value><flag>15</flag><u><discriminator>DT_LONG</discriminator>"
                     "<longVal>1</longVal></u></value></value><discriminator>SEL_VALUE_TYPE</discriminator>"),
       u"Unknown discriminator 'DT_LONG' given"},
  };
  for (const Row &row : rows) {
    Read r;
    // Each row must throw and also leave exactly one log line ending in the row's text.
    EXPECT_THROW(ReadText(r, row.xml), std::exception) << row.xml;
    ASSERT_EQ(r.log.lines.size(), 1u) << row.xml;
    EXPECT_TRUE(r.log.LastEndsWith(row.line)) << row.xml;
  }
}

// The conversions expected here: 70000 wraps to 70000 - 65536 = 4464 in a short, "12abc" stops at
// 12, -1 becomes 256 - 1 = 255 as a byte, and "1,5" stops at the comma, giving 1.0. A non-numeric
// high word reads as 0. Date and string texts are copied byte for byte.
TEST(QueryFile, ValueTextsConvertAsTheRunTimeDoes) {
  struct Row {
    std::string type, element;
    void (*check)(const ods::TS_Union &);
  };
  const Row rows[] = {
      {"DT_SHORT", "<shortVal>70000</shortVal>", [](const ods::TS_Union &u) { EXPECT_EQ(u.shortVal(), 4464); }},
      {"DT_LONG", "<longVal>12abc</longVal>", [](const ods::TS_Union &u) { EXPECT_EQ(u.longVal(), 12); }},
      {"DT_BYTE", "<byteVal>-1</byteVal>", [](const ods::TS_Union &u) { EXPECT_EQ(u.byteVal(), 255); }},
      {"DT_DOUBLE", "<doubleVal>1,5</doubleVal>", [](const ods::TS_Union &u) { EXPECT_EQ(u.doubleVal(), 1.0); }},
      {"DT_FLOAT", "<floatVal>0.1</floatVal>", [](const ods::TS_Union &u) { EXPECT_EQ(u.floatVal(), 0.1f); }},
      {"DT_LONGLONG", LL("longlongVal", "x", "7"),
       [](const ods::TS_Union &u) {
         EXPECT_EQ(u.longlongVal().high, 0);
         EXPECT_EQ(u.longlongVal().low, 7);
       }},
      {"DT_DATE", "<dateVal>20261212</dateVal>",
       [](const ods::TS_Union &u) { EXPECT_STREQ(u.dateVal(), "20261212"); }},
      {"DT_STRING", "<stringVal>\xE2\x82\xAC</stringVal>",
       [](const ods::TS_Union &u) { EXPECT_STREQ(u.stringVal(), "\xE2\x82\xAC"); }},
      {"DT_ENUM", "<enumVal>-3</enumVal>", [](const ods::TS_Union &u) { EXPECT_EQ(u.enumVal(), -3); }},
  };
  for (const Row &row : rows) {
    Read r;
    ReadText(r, WithCondition(ValueItem("EQ", row.type, row.element)));
    ASSERT_EQ(r.status, 0) << row.type;
    const ods::TS_Union &u = r.query.condSeq[0].value().value.u;
    SCOPED_TRACE(row.type);
    row.check(u);
  }
  // The upper-case text TRUE reads as false, while "true" in the example file reads as true.
  Read order;
  ReadText(order, "<QueryStructureExt><anuSeq/><condSeq/><joinSeq/><orderBy><item><attr>" + LL("aid", "0", "1") +
                      "<aaName>a</aaName></attr><ascending>TRUE</ascending></item></orderBy><groupBy/>"
                      "</QueryStructureExt>");
  ASSERT_EQ(order.status, 0);
  EXPECT_FALSE(order.query.orderBy[0].ascending);
}

// ParseDecimalDouble expects a dot, so a comma ends the number. Either d or D serves as the
// exponent marker, like e. Overflow gives ±infinity and underflow gives 0. Leading blanks and a
// plus sign are skipped, and trailing text is ignored. A blank between the exponent marker and its
// digits is accepted ("1e 2" is 100). Text without a leading digit, such as "e5", gives 0, and
// "1.2.3" stops at the second dot. Long digit strings round to the nearest double.
TEST(DecimalText, ReadsLikeTheRunTimeWithoutTheLocale) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char16_t *text;
    double value;
  };
  const Row rows[] = {
      {u"1,5", 1.0},
      {u"2.5d3", 2500.0},
      {u"2.5D-1", 0.25},
      {u"1e400", inf},
      {u"-1e400", -inf},
      {u"1e-400", 0.0},
      {u" \t\n+3.25xyz", 3.25},
      {u"0.000123", 0.000123},
      {u"1e 2", 100.0},
      {u"123456789012345678", 123456789012345670.0},
      {u"0.123456789012345678", 0.12345678901234567},
      {u"1.7976931348623157e308", 1.7976931348623157e308},
      {u"1.8e308", inf},
      {u"4.9e-324", 4.9e-324},
      {u"1e-330", 0.0},
      {u"abc", 0.0},
      {u"", 0.0},
      {u"e5", 0.0},
      {u"1.2.3", 1.2},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(ParseDecimalDouble(row.text), row.value) << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
  }
  // A minus sign before a zero keeps the negative sign, but a lone "-" gives positive zero.
  EXPECT_TRUE(std::signbit(ParseDecimalDouble(u"-0")));
  EXPECT_TRUE(std::signbit(ParseDecimalDouble(u"-0.000")));
  EXPECT_FALSE(std::signbit(ParseDecimalDouble(u"-")));
}

// ParseLong clamps to the int32 range, so 2147483648 gives the maximum while -2147483648 is exact.
// A blank between the sign and the digits stops the read at 0.
TEST(IntegerText, SaturatesAndStopsAtTheFirstOtherCharacter) {
  struct Row {
    const char16_t *text;
    int32_t value;
  };
  const Row rows[] = {
      {u"  -12x", -12},         {u"99999999999", std::numeric_limits<int32_t>::max()},
      {u"-99999999999", std::numeric_limits<int32_t>::min()}, {u"", 0}, {u"+7", 7}, {u"- 7", 0},
      {u"2147483648", std::numeric_limits<int32_t>::max()},   {u"-2147483648", std::numeric_limits<int32_t>::min()},
  };
  for (const Row &row : rows) EXPECT_EQ(Zelt5utils::ParseLong(row.text), row.value);
}

}  // namespace
