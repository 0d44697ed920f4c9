// Value columns into host buffers: per entry, whole with flags, whole without.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"

namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;

// Fixture for the column tests: SetUp binds the test allocator so that the host buffers and the
// allocation-failure hooks below act on it, and each test starts with its own captured log.
class Columns : public ::testing::Test {
 protected:
  void SetUp() override { zelt5_test::BindTestAllocator(); }
  zelt5_test::CapturedLog log_;
};

// Reserves the capacity first and then sets the length, so the sequence holds exactly the given
// flags.
ods::S_SHORT Flags(std::vector<CORBA::Short> values) {
  ods::S_SHORT flags(static_cast<CORBA::ULong>(values.size()));
  flags.length(static_cast<CORBA::ULong>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) flags[CORBA::ULong(i)] = values[i];
  return flags;
}

// A DT_DOUBLE column whose flag sequence may be shorter, longer or empty compared with its values.
ods::TS_ValueSeq DoubleColumn(std::vector<double> values, std::vector<CORBA::Short> flags) {
  ods::S_DOUBLE seq(static_cast<CORBA::ULong>(values.size()));
  seq.length(static_cast<CORBA::ULong>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) seq[CORBA::ULong(i)] = values[i];
  ods::TS_ValueSeq column;
  column.u.doubleVal(seq);
  column.flag = Flags(flags);
  return column;
}

// Reads the buffer back through GetDouble for its whole count, so an empty or cleared buffer gives
// {}.
std::vector<double> ValueColumnsDoubles(const ToValueContainerDa &c) {
  std::vector<double> out;
  for (int i = 0; i < c.Count(); ++i) out.push_back(c.GetDouble(i));
  return out;
}

// Rows past the end of the flags count as valid and a flag of 0 marks a row invalid. The host flag
// buffer holds the raw flags only when some row is invalid and is cleared otherwise. The
// whole-column buffer holds all values whatever the flags say.
TEST_F(Columns, FlagsGiveValidityBitsAndARawFlagBuffer) {
  struct Case {
    std::vector<CORBA::Short> flags;
    std::vector<bool> valid;
    std::vector<double> hostFlags;
  };
  const Case cases[] = {
      {{15, 0, 15}, {true, false, true, true}, {15, 0, 15}},  // no fourth flag: valid
      {{15, 15, 15, 15}, {true, true, true, true}, {}},       // all valid: no values
      {{}, {true, true, true, true}, {}},                     // no flags at all: cleared
      {{15, 15, 15, 15, 7}, {true, true, true, true}, {}},    // flags beyond the column are not read
  };
  for (const Case &c : cases) {
    const ods::TS_ValueSeq column = DoubleColumn({1, 2, 3, 4}, c.flags);
    std::vector<bool> valid = {false};  // bits of an earlier column do not carry over
    EXPECT_EQ(4, Zelt5::CountValues(column, valid, log_.log()));
    EXPECT_EQ(c.valid, valid);
    ToValueContainerDa flags;
    // Preset to a value so that the {} expected in the all-valid cases shows the buffer was
    // cleared, not merely left alone.
    flags = 99.0;
    EXPECT_EQ(4, Zelt5::CountValues(column, flags, log_.log()));
    EXPECT_EQ(c.hostFlags, ValueColumnsDoubles(flags));
    ToValueContainerDa whole;
    // The flag buffer from the previous call is passed in again; the value buffer holds 1..4 in
    // each case.
    ASSERT_TRUE(Zelt5::TsValueSeqToContainer(column, whole, flags, log_.log()));
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), ValueColumnsDoubles(whole));
  }
}

// Each row of a sequence column becomes its own buffer. The empty middle row still carries the
// long type with count 0. An external reference becomes three strings, and a whole reference
// column flattens into description, mime type and location per row.
TEST_F(Columns, EntriesOfSequencesAndSingles) {
  ods::SS_LONG longs(3);
  longs.length(3);
  longs[0].length(2);
  longs[0][0] = 1;
  longs[0][1] = 2;
  longs[2].length(1);
  longs[2][0] = 3;
  ods::TS_ValueSeq column;
  column.u.longSeq(longs);
  std::vector<ToValueContainerDa> out;
  std::vector<bool> valid;
  // out starts empty and comes back with one buffer per row, three here.
  ASSERT_TRUE(Zelt5::TsValueSeqToRowContainers(column, out, valid, log_.log()));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ((std::vector<double>{1, 2}), ValueColumnsDoubles(out[0]));
  EXPECT_EQ(0, out[1].Count());
  EXPECT_EQ(DataCache::eI32Da, out[1].Type());
  EXPECT_EQ((std::vector<double>{3}), ValueColumnsDoubles(out[2]));

  ods::S_ExternalReference refs(2);
  refs.length(2);
  refs[0].description = "d0";
  refs[0].mimeType = "m0";
  refs[0].location = "l0";
  refs[1].description = "d1";
  refs[1].mimeType = "m1";
  refs[1].location = "l1";
  ods::TS_ValueSeq references;
  references.u.extRefVal(refs);
  // The same vectors are reused, and out now holds two buffers, one per reference.
  ASSERT_TRUE(Zelt5::TsValueSeqToRowContainers(references, out, valid, log_.log()));
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(3, out[1].Count());
  EXPECT_EQ(0, out[1].GetString(2).Compare(u"l1"));
  ToValueContainerDa whole;
  // Two references give six strings, so index 3 is the second reference's description.
  ASSERT_TRUE(Zelt5::TsUnionSeqToContainer(references.u, whole, log_.log()));
  ASSERT_EQ(6, whole.Count());
  EXPECT_EQ(0, whole.GetString(3).Compare(u"d1"));

  ods::S_DATE dates(2);
  dates.length(2);
  dates[0] = "2020";
  dates[1] = "19040101000000";
  ods::TS_ValueSeq dateColumn;
  dateColumn.u.dateVal(dates);
  ASSERT_TRUE(Zelt5::TsUnionSeqToContainer(dateColumn.u, whole, log_.log()));
  ASSERT_EQ(2, whole.Count());
  // The second date, "19040101000000", reads back as a time whose high part is 0; the short first
  // date "2020" is still counted.
  EXPECT_EQ(0, whole.GetTime(1).High());
}

// A complex column: the per-row form returns true after a counting Warning, empties valid and
// leaves out's two buffers in place. The whole form with flags returns true and clears the flags.
// The whole form without flags returns false. A short-sequence column fails both whole forms,
// logged once as a Warning and once as an Error.
TEST_F(Columns, TypesTheFormsDoNotHandle) {
  ods::TS_ValueSeq complex;
  complex.u.complexVal(ods::S_COMPLEX());
  complex.flag = Flags({15});
  std::vector<ToValueContainerDa> out(2);
  std::vector<bool> valid = {true};
  ASSERT_TRUE(Zelt5::TsValueSeqToRowContainers(complex, out, valid, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(u"CountValues: Unknown how to count values of datatype \"DT_COMPLEX\"."));
  EXPECT_TRUE(valid.empty());
  EXPECT_EQ(2u, out.size());
  ToValueContainerDa whole, flags;
  // A typed one-value buffer, so the Count of 0 after the call shows that the flags were cleared.
  flags = int16_t(0);
  ASSERT_TRUE(Zelt5::TsValueSeqToContainer(complex, whole, flags, log_.log()));
  EXPECT_EQ(0, flags.Count());
  log_.Clear();
  EXPECT_FALSE(Zelt5::TsUnionSeqToContainer(complex.u, whole, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(u"FillToContainer: Unknown how to handle datatype \"DT_COMPLEX\""));

  ods::SS_SHORT shorts(1);
  shorts.length(1);
  ods::TS_ValueSeq shortSeq;
  shortSeq.u.shortSeq(shorts);
  log_.Clear();
  EXPECT_FALSE(Zelt5::TsValueSeqToContainer(shortSeq, whole, flags, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(u"FillToContainer: Unknown how to handle datatype \"DS_SHORT\""));
  EXPECT_EQ(qor::util::file::log::kTypeWarning, log_.types.back());
  EXPECT_FALSE(Zelt5::TsUnionSeqToContainer(shortSeq.u, whole, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(u"\"DS_SHORT\" because it's an unexpected sequence type!"));
  EXPECT_EQ(qor::util::file::log::kTypeError, log_.types.back());

  // An empty column: true everywhere, the output untouched.
  const ods::TS_ValueSeq empty = DoubleColumn({}, {});
  // Preset so that the untouched {5} shows that neither call wrote to the buffer for an empty
  // column.
  whole = 5.0;
  EXPECT_TRUE(Zelt5::TsValueSeqToContainer(empty, whole, flags, log_.log()));
  EXPECT_TRUE(Zelt5::TsUnionSeqToContainer(empty.u, whole, log_.log()));
  EXPECT_EQ((std::vector<double>{5}), ValueColumnsDoubles(whole));
}

// Valid ids are rows with flag 15 or no flag at all; distinct ids compare all 64 bits. With
// {15,0,0}, rows 0 and 3 remain, 5 and 0x100000005, giving 2 valid and 2 distinct; with full or no
// flags, 5 and 0x100000005 still differ in the high word, so 4 valid give 3 distinct.
TEST_F(Columns, IdColumnsCountValidAndDistinctIds) {
  ods::S_LONGLONG ids(4);
  ids.length(4);
  const int64_t values[4] = {5, 5, 7, 0x100000005};
  for (CORBA::ULong i = 0; i < 4; ++i) {
    // The id is split into high and low words, so 0x100000005 has high 1 and low 5.
    ids[i].high = CORBA::Long(uint64_t(values[i]) >> 32);
    ids[i].low = CORBA::Long(uint32_t(values[i]));
  }
  ods::TS_ValueSeq column;
  column.u.longlongVal(ids);
  struct Case {
    std::vector<CORBA::Short> flags;
    int32_t valid, distinct;
  };
  const Case cases[] = {{{15, 15, 15, 15}, 4, 3}, {{15, 0, 0}, 2, 2}, {{}, 4, 3}, {{0, 0, 0, 0}, 0, 0}};
  for (const Case &c : cases) {
    column.flag = Flags(c.flags);
    EXPECT_EQ(c.valid, Zelt5::CountInstanceIds(column, false, log_.log()));
    EXPECT_EQ(c.distinct, Zelt5::CountInstanceIds(column, true, log_.log()));
  }
  ods::TS_ValueSeq strings;
  strings.u.stringVal(ods::S_STRING());
  // A column type the counter does not handle counts 0 and is logged.
  EXPECT_EQ(0, Zelt5::CountInstanceIds(strings, false, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(
      u"CountValues: Unknown how to count instance ids of datatype \"DT_STRING\"! Why did the server return them this way?"));
}

TEST_F(Columns, ExhaustedHostMemoryIsThrown) {
  const ods::TS_ValueSeq column = DoubleColumn({1, 2}, {15, 0});
  ToValueContainerDa whole, flags;
  whole = 3.0;
  // The flags first: without them the column is still read, after a Warning.
  zelt5_test::FailNextAllocations(1);
  // With one failed allocation, only the flags buffer is lost and the column is still read into
  // whole.
  EXPECT_TRUE(Zelt5::TsValueSeqToContainer(column, whole, flags, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(u"Unable to generate buffer for flags. So we ignore them!"));
  whole = 3.0;
  // With two failures the value buffer fails too; the call throws and whole keeps its earlier 3.
  zelt5_test::FailNextAllocations(2);
  EXPECT_THROW(Zelt5::TsValueSeqToContainer(column, whole, flags, log_.log()), DataCache::cErrCodeDa);
  // Resets the hook so that later allocations in the test succeed again.
  zelt5_test::FailNextAllocations(0);
  EXPECT_EQ((std::vector<double>{3}), ValueColumnsDoubles(whole));
  std::vector<ToValueContainerDa> out;
  std::vector<bool> valid;
  zelt5_test::FailNextAllocations(1);
  EXPECT_THROW(Zelt5::TsValueSeqToRowContainers(column, out, valid, log_.log()), DataCache::cErrCodeDa);
  zelt5_test::FailNextAllocations(0);
}

// A column kept in the plug-in's memory gives, row by row, the buffer the
// per-row reading gives: same type, count, value and text units, flags
// read the same; the kinds it does not keep are named.
TEST_F(Columns, KeptColumnsFillWhatThePerRowReadingFills) {
  // Builds a string column from UTF-8 texts; an empty list gives a column of zero rows.
  auto strings = [](std::vector<const char *> texts) {
    ods::S_STRING seq(CORBA::ULong(texts.size()));
    seq.length(CORBA::ULong(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) seq[CORBA::ULong(i)] = texts[i];
    ods::TS_ValueSeq column;
    column.u.stringVal(seq);
    return column;
  };
  std::vector<ods::TS_ValueSeq> columns;
  columns.push_back(strings({"", "plain", "gr\xC3\xBC\xC3\x9F", "\xE2\x82\xAC twice \xE2\x82\xAC"}));
  // Three values but only two flags; -0.0 and 1e300 are compared byte for byte below, so the sign
  // of zero must survive.
  columns.push_back(DoubleColumn({1.5, -0.0, 1e300}, {15, 0}));
  {
    ods::S_LONGLONG seq(3);
    seq.length(3);
    const CORBA::Long words[3][2] = {{0, 17}, {1, -1}, {-1, 0}};
    for (CORBA::ULong i = 0; i < 3; ++i) {
      seq[i].high = words[i][0];
      seq[i].low = words[i][1];
    }
    columns.emplace_back().u.longlongVal(seq);
  }
  {
    ods::S_LONG seq(2);
    seq.length(2);
    seq[0] = -7;
    seq[1] = 2147483647;
    columns.emplace_back().u.longVal(seq);
    // The same longs are stored once as DT_LONG and once as DT_ENUM, and both must keep the
    // extreme value.
    columns.emplace_back().u.enumVal(seq);
  }
  {
    ods::S_SHORT seq(2);
    seq.length(2);
    seq[0] = -32768;
    seq[1] = 3;
    columns.emplace_back().u.shortVal(seq);
  }
  {
    ods::S_BOOLEAN seq(2);
    seq.length(2);
    seq[0] = false;
    seq[1] = true;
    columns.emplace_back().u.booleanVal(seq);
  }
  {
    ods::S_BYTE seq(2);
    seq.length(2);
    seq[0] = 0;
    seq[1] = 255;
    columns.emplace_back().u.byteVal(seq);
  }
  {
    ods::S_FLOAT seq(1);
    seq.length(1);
    seq[0] = 0.25f;
    columns.emplace_back().u.floatVal(seq);
  }
  {
    ods::S_DATE seq(3);
    seq.length(3);
    // Dates of uneven length, one empty and one only a year, must convert the same way in both
    // readings.
    seq[0] = "20200229123456789";
    seq[1] = "";
    seq[2] = "1904";
    columns.emplace_back().u.dateVal(seq);
  }
  columns.push_back(strings({}));
  for (size_t k = 0; k < columns.size(); ++k) {
    SCOPED_TRACE(k);
    ods::TS_ValueSeq &column = columns[k];
    // Columns built without flags get {15,0}: row 0 valid, row 1 invalid, later rows valid by
    // default.
    if (column.flag.length() == 0) column.flag = Flags({15, 0});
    ASSERT_TRUE(Zelt5::ValueColumn::Keeps(column.u));
    std::vector<ToValueContainerDa> perRow;
    std::vector<bool> valid;
    ASSERT_TRUE(Zelt5::TsValueSeqToRowContainers(column, perRow, valid, log_.log()));
    Zelt5::ValueColumn kept;
    kept.Read(column, log_.log());
    ASSERT_EQ(perRow.size(), kept.Rows());
    for (size_t r = 0; r < perRow.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(valid[r], kept.Valid(r));
      ToValueContainerDa filled;
      // Each row fills one value with no flag bits set, of the same type the per-row buffer has.
      ASSERT_TRUE(kept.Fill(r, filled));
      EXPECT_EQ(perRow[r].Type(), filled.Type());
      EXPECT_EQ(perRow[r].Type(), kept.Type());
      ASSERT_EQ(1, filled.Count());
      EXPECT_EQ(0u, filled.Flags());
      if (filled.Type() == DataCache::eStringDa) {
        EXPECT_EQ(0, perRow[r].GetString().Compare(filled.GetString()));  // exact units, not case-blind
      } else if (filled.Type() == DataCache::eTimeDa) {
        EXPECT_TRUE(perRow[r].GetTime() == filled.GetTime());
      } else {
        // Byte comparison over the type's value size, so the sign of -0.0 and any bit pattern must
        // match exactly.
        EXPECT_EQ(0, std::memcmp(perRow[r].Data(), filled.Data(), size_t(DataCache::ValueSize(filled.Type()))));
        const bool integer = filled.Type() != DataCache::eF32Da && filled.Type() != DataCache::eF64Da;
        if (integer) {
          // For integer types, the kept Integer(r) must equal the per-row buffer's value read as a
          // long long.
          EXPECT_EQ(perRow[r].GetLongLong(), kept.Integer(r));
        }
      }
    }
  }
  // Kinds it leaves to the per-row reading.
  ods::TS_ValueSeq other;
  // Sequence columns, external references, byte strings and complexes are not kept and stay with
  // the per-row reading.
  other.u.longSeq(ods::SS_LONG());
  EXPECT_FALSE(Zelt5::ValueColumn::Keeps(other.u));
  other.u.extRefVal(ods::S_ExternalReference());
  EXPECT_FALSE(Zelt5::ValueColumn::Keeps(other.u));
  other.u.bytestrVal(ods::S_BYTESTR());
  EXPECT_FALSE(Zelt5::ValueColumn::Keeps(other.u));
  other.u.complexVal(ods::S_COMPLEX());
  EXPECT_FALSE(Zelt5::ValueColumn::Keeps(other.u));
}

// A kept value is made only when read, so a host without memory shows
// there: no value, the output untouched.
TEST_F(Columns, AKeptValueWithoutHostMemoryLeavesTheOutputAlone) {
  // A column without flags whose value is built only when Fill is called: a failed allocation
  // returns false and leaves 9 in out, and the next Fill with memory writes the second row's 2.
  Zelt5::ValueColumn kept;
  kept.Read(DoubleColumn({1, 2}, {}), log_.log());
  ToValueContainerDa out;
  out = 9.0;
  zelt5_test::FailNextAllocations(1);
  EXPECT_FALSE(kept.Fill(1, out));
  zelt5_test::FailNextAllocations(0);
  EXPECT_EQ((std::vector<double>{9}), ValueColumnsDoubles(out));
  ASSERT_TRUE(kept.Fill(1, out));
  EXPECT_EQ((std::vector<double>{2}), ValueColumnsDoubles(out));
}

}  // namespace
