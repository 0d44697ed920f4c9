// Column texts of attribute queries, the distinct and minimum/maximum
// reducers of result columns and the joining of two ODS value sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/query/Zelt5AttributeQuery.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"

namespace {

namespace ods = org::asam::ods;
using qor::kelp::StringBase;

// Narrows to ASCII for messages and comparisons; any character at or above 0x80 becomes '?'.
std::string Utf8(const StringBase &s) {
  std::string out;
  for (uint32_t i = 0; i < s.Length(); ++i) {
    const char16_t c = s.CStr()[i];
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

// The table pairs the codes with the texts. Keywords: GROUPBY 1, ORDERBY 2, ORDERBYDESCENDING 3,
// OUTERJOIN 4, none 0. Aggregates: COUNT 1, MIN 3, MAX 4, DISTINCT 8, POINT 9, NONE 0. Names are
// matched by case and need the "(" right after them. "Max(a)" and "MAX (a)" keep the whole text
// and set the aggregate to 0. A text without a final ")" leaves the aggregate untouched, which is
// the 99.
TEST(ColumnTexts, SplitIntoNameKeywordAndAggregate) {
  struct Case {
    const char16_t *text;
    const char *name;
    uint32_t keyword, aggregate;  // 99: the aggregate was left alone
  } cases[] = {
      {u"GROUPBY(MAX(a.b))", "a.b", 1, 4},
      {u"MAX(a)", "a", 0, 4},
      {u"a", "a", 0, 99},
      {u"Max(a)", "Max(a)", 0, 0},
      {u"MAX (a)", "MAX (a)", 0, 0},
      {u"ORDERBY( x )", "x", 2, 0},
      {u"ORDERBY(x", "ORDERBY(x", 0, 99},
      {u"ORDERBYDESCENDING(MIN(\tw\r\n))", "w", 3, 3},
      {u"OUTERJOIN(Runs.Name)", "Runs.Name", 4, 0},
      {u"NONE(a)", "a", 0, 0},
      {u"POINT(a)", "a", 0, 9},
      {u"DISTINCT()", "", 0, 8},
      // only the first "(" and the final ")" count
      {u"GROUPBY(x)y)", "x)y", 1, 0},
      {u"COUNT(SUM(a))", "SUM(a)", 0, 1},
      {u"()", "()", 0, 0},
      {u")", ")", 0, 99},
      {u"", "", 0, 99},
  };
  for (const Case &c : cases) {
    // Each case starts from fresh sentinels, so the expectations show that the name and the
    // keyword are always written and the aggregate only sometimes.
    StringBase name(u"previous");
    uint32_t keyword = 77, aggregate = 99;
    Zelt5::ParseColumnPath(StringBase(c.text), name, keyword, aggregate);
    EXPECT_EQ(Utf8(name), c.name) << Utf8(StringBase(c.text));
    EXPECT_EQ(keyword, c.keyword) << Utf8(StringBase(c.text));
    EXPECT_EQ(aggregate, c.aggregate) << Utf8(StringBase(c.text));
  }
}

TEST(ColumnTexts, AggregateTextIsTheServersColumnName) {
  // Codes 0, 10 and 12 give the bare name. The others wrap it in the function name the server uses
  // as the column name.
  const std::pair<uint32_t, const char *> cases[] = {{0, "x"},           {1, "COUNT(x)"}, {2, "DCOUNT(x)"},
                                                     {4, "MAX(x)"},      {8, "DISTINCT(x)"}, {9, "POINT(x)"},
                                                     {10, "x"},          {12, "x"}};
  for (const auto &[aggregate, text] : cases) {
    EXPECT_EQ(Utf8(Zelt5::AggregateText(StringBase(u"x"), aggregate)), text) << aggregate;
  }
}

// A column as "type:v,v" with "~" for a row whose flag is 0.
std::string Text(const DataCache::ToQueryResultColumnDa &column) {
  const DataCache::ToValueContainerDa &v = column.Values();
  std::ostringstream out;
  out << int(v.Type()) << ":";
  for (int i = 0; i < v.Count(); ++i) {
    if (i) out << ",";
    if (uint32_t(i) < column.Flags().Size() && column.Flags()[uint32_t(i)] == 0) out << "~";
    else if (v.Type() == DataCache::eStringDa) out << Utf8(v.GetString(i));
    else if (v.Type() == DataCache::eInstanceDa) out << (v.GetId(i) ? "i" : "0");
    else out << v.GetDouble(i);
  }
  out << " flags " << column.Flags().Size();
  return out.str();
}

// Without flags, Flags().Size() stays 0, so every row counts as valid.
DataCache::ToQueryResultColumnDa Strings(std::vector<const char16_t *> values, std::vector<uint16_t> flags = {}) {
  DataCache::ToQueryResultColumnDa column;
  std::vector<StringBase> strings(values.begin(), values.end());
  column.Values().Assign(int(strings.size()), strings.data());
  for (uint16_t f : flags) column.Flags().PushBack(f);
  return column;
}

template <class T>
DataCache::ToQueryResultColumnDa Numbers(std::vector<T> values, std::vector<uint16_t> flags = {}) {
  DataCache::ToQueryResultColumnDa column;
  column.Values().Assign(int(values.size()), values.data());
  for (uint16_t f : flags) column.Flags().PushBack(f);
  return column;
}

class ColumnReducers : public ::testing::Test {
 protected:
  // Binds zelt5_test's allocator before each test of this fixture.
  void SetUp() override { zelt5_test::BindTestAllocator(); }
};

// DistinctValues sorts ascending, drops rows flagged 0, and treats rows past the end of the flags
// as valid. It clears the flags and returns 1 only for a type it cannot handle. Traced for maximum
// 2 on {5, 4, 5, 3}: it collects 5 and 4, stops, and sorts to 4, 5, so 3 is never seen.
TEST_F(ColumnReducers, DistinctValuesAscendingValidAndLimited) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    DataCache::ToQueryResultColumnDa column;
    int32_t maximum;
    int32_t result;
    const char *expected;
  } cases[] = {
      {"strings without regard to case, the first spelling stays", Strings({u"b", u"A", u"a"}), 100, 0, "8:A,b flags 0"},
      {"a row with flag 0 is left out", Strings({u"x", u"y", u"x"}, {15, 0, 15}), 100, 0, "8:x flags 0"},
      {"rows beyond the flags are valid", Strings({u"x", u"y", u"z"}, {0}), 100, 0, "8:y,z flags 0"},
      {"maximum 1 keeps the first valid value", Numbers<double>({3, 1, 3}, {0, 15, 15}), 1, 0, "6:1 flags 0"},
      {"maximum 2 stops collecting after two values", Numbers<int32_t>({5, 4, 5, 3}), 2, 0, "3:4,5 flags 0"},
      {"maximum 0 leaves the column empty", Numbers<int32_t>({5, 4}), 0, 0, "3: flags 0"},
      {"a negative maximum too", Numbers<int32_t>({5, 4}), -1, 0, "3: flags 0"},
      {"NaN is one value, after every number", Numbers<double>({nan, 1, nan}), 100, 0, "6:1,nan flags 0"},
      {"64-bit values", Numbers<int64_t>({int64_t(1) << 40, 7, int64_t(1) << 40}), 100, 0, "4:7,1.09951e+12 flags 0"},
      {"a type without a member is left alone", DataCache::ToQueryResultColumnDa(), 100, 1, "0: flags 0"},
  };
  for (Case &c : cases) {
    EXPECT_EQ(Zelt5::DistinctValues(c.maximum, c.column), c.result) << c.what;
    EXPECT_EQ(Text(c.column), c.expected) << c.what;
  }
}

// MinMaxValues leaves two values, minimum then maximum, taken from valid non-NaN rows. Strings
// compare without regard to case and keep their first spelling, so b, A, c, C gives A, c. Unsigned
// values compare as unsigned, so 7 is below 4000000000.
TEST_F(ColumnReducers, MinimumAndMaximumOfValidValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  DataCache::IPluginInstanceDa *none = nullptr;
  DataCache::ToQueryResultColumnDa instances;
  instances.Values().Assign(1, &none);
  struct Case {
    const char *what;
    DataCache::ToQueryResultColumnDa column;
    int32_t result;
    const char *expected;
  } cases[] = {
      {"NaN is left out", Numbers<double>({3, nan, 1}), 0, "6:1,3 flags 0"},
      {"every flag 0 leaves nothing", Numbers<double>({3, 1}, {0, 0}), 0, "6: flags 0"},
      {"invalid rows are left out", Numbers<int16_t>({9, 2, 5, -4}, {0, 15, 15, 0}), 0, "2:2,5 flags 0"},
      {"one value is both", Numbers<int32_t>({5}), 0, "3:5,5 flags 0"},
      {"strings without regard to case", Strings({u"b", u"A", u"c", u"C"}), 0, "8:A,c flags 0"},
      {"unsigned values", Numbers<uint32_t>({4000000000u, 7}), 0, "12:7,4e+09 flags 0"},
      {"instances have no member", std::move(instances), 1, "9:0 flags 0"},
  };
  for (Case &c : cases) {
    EXPECT_EQ(Zelt5::MinMaxValues(c.column), c.result) << c.what;
    EXPECT_EQ(Text(c.column), c.expected) << c.what;
  }
}

// A longVal column with its own flags; the two lengths may differ.
ods::TS_ValueSeq LongColumn(std::vector<int32_t> values, std::vector<int16_t> flags) {
  ods::TS_ValueSeq seq;
  ods::S_LONG longs;
  longs.length(CORBA::ULong(values.size()));
  for (size_t i = 0; i < values.size(); ++i) longs[CORBA::ULong(i)] = values[i];
  seq.u.longVal(longs);
  seq.flag.length(CORBA::ULong(flags.size()));
  for (size_t i = 0; i < flags.size(); ++i) seq.flag[CORBA::ULong(i)] = flags[i];
  return seq;
}

// The octets of a boolean sequence as they lie in memory.
template <class Booleans>
std::string Octets(const Booleans &values) {
  // Reads the buffer byte for byte, without going through CORBA::Boolean values.
  return std::string(reinterpret_cast<const char *>(values.get_buffer()), values.length());
}

TEST(ValueSequences, BooleansFromTheServerAppendAsTheirOctetsSay) {
  // The ORB stores a server's boolean octets as they came: 0xFF is true.
  // They are put in place, never copied in, as a copy would read them.
  auto poke = [](ods::S_BOOLEAN &values, std::initializer_list<unsigned char> octets) {
    values.length(CORBA::ULong(octets.size()));
    if (octets.size()) std::memcpy(values.get_buffer(), octets.begin(), octets.size());
  };
  ods::TS_ValueSeq target, source;
  target.u.booleanVal(ods::S_BOOLEAN());
  source.u.booleanVal(ods::S_BOOLEAN());
  poke(target.u.booleanVal(), {0xFF, 0x00});
  poke(source.u.booleanVal(), {0x02, 0xFF});
  // Appending rewrites every octet, the target's old ones too, as 0 or 1: FF 00 plus 02 FF gives
  // 01 00 01 01.
  ASSERT_TRUE(Zelt5::AppendValueSeq(target, source));
  EXPECT_EQ(std::string("\x01\x00\x01\x01", 4), Octets(target.u.booleanVal()));

  ods::TS_ValueSeq sequences, moreSequences;
  sequences.u.booleanSeq(ods::SS_BOOLEAN());
  moreSequences.u.booleanSeq(ods::SS_BOOLEAN());
  sequences.u.booleanSeq().length(1);
  poke(sequences.u.booleanSeq()[0], {0xFF});
  moreSequences.u.booleanSeq().length(2);
  poke(moreSequences.u.booleanSeq()[0], {0x00, 0x80});
  // Inner sequences are normalized the same way, and an empty inner sequence stays empty, which
  // gives three inners after the append.
  ASSERT_TRUE(Zelt5::AppendValueSeq(sequences, moreSequences));
  ASSERT_EQ(3u, sequences.u.booleanSeq().length());
  EXPECT_EQ(std::string("\x01", 1), Octets(sequences.u.booleanSeq()[0]));
  EXPECT_EQ(std::string("\x00\x01", 2), Octets(sequences.u.booleanSeq()[1]));
  EXPECT_EQ(0u, sequences.u.booleanSeq()[2].length());
}

TEST(ValueSequences, AppendedByTheirOwnMember) {
  // Same types: values and flags appended, strings and inner sequences copied.
  ods::TS_ValueSeq target = LongColumn({1, 2}, {15, 15}), source = LongColumn({3}, {0});
  ASSERT_TRUE(Zelt5::AppendValueSeq(target, source));
  ASSERT_EQ(target.u.longVal().length(), 3u);
  EXPECT_EQ(target.u.longVal()[2], 3);
  ASSERT_EQ(target.flag.length(), 3u);
  EXPECT_EQ(target.flag[2], 0);

  ods::TS_ValueSeq strings, more;
  ods::S_STRING a, b;
  a.length(1);
  a[0] = CORBA::string_dup("min");
  b.length(1);
  b[0] = CORBA::string_dup("max");
  strings.u.stringVal(a);
  more.u.stringVal(b);
  ASSERT_TRUE(Zelt5::AppendValueSeq(strings, more));
  // Changing the source after the append leaves the target's "max" intact, so strings are copied,
  // not shared.
  more.u.stringVal()[0] = CORBA::string_dup("changed");
  ASSERT_EQ(strings.u.stringVal().length(), 2u);
  EXPECT_STREQ(strings.u.stringVal()[1].in(), "max");

  ods::TS_ValueSeq sequences, moreSequences;
  ods::SS_LONG outer;
  outer.length(1);
  outer[0].length(2);
  outer[0][0] = 4;
  outer[0][1] = 5;
  sequences.u.longSeq(outer);
  // The same outer sequence feeds both sides; the appended inner still reads 4, 5.
  moreSequences.u.longSeq(outer);
  ASSERT_TRUE(Zelt5::AppendValueSeq(sequences, moreSequences));
  ASSERT_EQ(sequences.u.longSeq().length(), 2u);
  EXPECT_EQ(sequences.u.longSeq()[1].length(), 2u);
  EXPECT_EQ(sequences.u.longSeq()[1][1], 5);

  // Different types, or a type without a member: false, nothing changed.
  ods::TS_ValueSeq longs = LongColumn({1}, {15});
  ods::TS_ValueSeq enums;
  ods::S_LONG e;
  e.length(1);
  e[0] = 7;
  enums.u.enumVal(e);
  enums.flag.length(1);
  // longVal and enumVal are both S_LONG but different members, so they do not append either. After
  // a refused append, lengths and flags are unchanged.
  EXPECT_FALSE(Zelt5::AppendValueSeq(longs, sequences));
  EXPECT_FALSE(Zelt5::AppendValueSeq(longs, enums));
  EXPECT_EQ(longs.u.longVal().length(), 1u);
  EXPECT_EQ(longs.flag.length(), 1u);
  ods::TS_ValueSeq ids, moreIds;
  ods::S_BLOB none;
  ids.u.blobVal(none);
  moreIds.u.blobVal(none);
  // Two blobVal sequences match in type but still return false.
  EXPECT_FALSE(Zelt5::AppendValueSeq(ids, moreIds));
}

TEST(AttributeQueryRows, SkipPlusCountNeverWraps) {
  const struct {
    uint32_t skip, count;
    int32_t rows;
  } cases[] = {{10, 5, 15},
               {0, 0, 0},
               {1, 2147483646u, 2147483647},
               {1, 2147483647u, 2147483647},
               {2147483648u, 0, 2147483647},
               {4294967295u, 4294967295u, 2147483647}};
  // The sum saturates at 2147483647 instead of wrapping. In uint32, 4294967295 + 4294967295 would
  // wrap to 4294967294.
  for (const auto &c : cases) EXPECT_EQ(Zelt5::HowManyRows(c.skip, c.count), c.rows) << c.skip << "+" << c.count;
}

}  // namespace
