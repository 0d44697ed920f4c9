// plugins/Zelt5/plugin/values/Zelt5ValueColumns.h - ODS value columns (one value per instance) for the host.
//
// A column is a TS_ValueSeq: one member sequence, one entry per instance,
// and 16-bit flags that may be fewer than the entries (an entry without a
// flag is valid; flag 15 is valid, anything else invalid). Complex columns
// are not converted. Exhausted host memory is thrown as
// DataCache::cErrCodeDa 81.
//
//   std::vector<DataCache::ToValueContainerDa> perRow;
//   std::vector<bool> valid;
//   Zelt5::TsValueSeqToRowContainers(column, perRow, valid, log);
//   int32_t ids = Zelt5::CountInstanceIds(idColumn, true, log);   // distinct valid ids
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

int32_t CountValues(const org::asam::ods::TS_ValueSeq &column, qor::util::file::log::ILog &log);
int32_t CountValues(const org::asam::ods::TS_ValueSeq &column, std::vector<bool> &valid,
                    qor::util::file::log::ILog &log);
// The raw flags as shorts; no values when every flag is 15 or there are none.
int32_t CountValues(const org::asam::ods::TS_ValueSeq &column, DataCache::ToValueContainerDa &flags,
                    qor::util::file::log::ILog &log);

// One host buffer per entry.
bool TsValueSeqToRowContainers(const org::asam::ods::TS_ValueSeq &column,
                               std::vector<DataCache::ToValueContainerDa> &out, std::vector<bool> &valid,
                               qor::util::file::log::ILog &log);
// The whole column of single values in one buffer, the flags in another.
bool TsValueSeqToContainer(const org::asam::ods::TS_ValueSeq &column, DataCache::ToValueContainerDa &out,
                           DataCache::ToValueContainerDa &flags, qor::util::file::log::ILog &log);
// The whole column of single values in one buffer, no flags.
bool TsUnionSeqToContainer(const org::asam::ods::TS_UnionSeq &column, DataCache::ToValueContainerDa &out,
                           qor::util::file::log::ILog &log);

// One single-value column kept in the plug-in's own memory, so that a
// listing of many instances makes no host buffer per value: numbers and time
// values each in one block, texts as UTF-16 units one after another. A host
// buffer is made only for a value that is read, and it holds what
// TsValueSeqToRowContainers's buffer of that row holds.
//
//   Zelt5::ValueColumn names;
//   if (Zelt5::ValueColumn::Keeps(column.u)) names.Read(column, log);
//   names.Fill(row, out);   // as perRow[row] after TsValueSeqToRowContainers(column, perRow, valid, log)
class ValueColumn {
 public:
  // The kinds it keeps: texts, numbers, Booleans, dates and enumerations.
  static bool Keeps(const org::asam::ods::TS_UnionSeq &column);
  // A column of a kind it keeps; the rows' validity as CountValues gives it.
  void Read(const org::asam::ods::TS_ValueSeq &column, qor::util::file::log::ILog &log);

  size_t Rows() const { return rows_; }
  bool Valid(size_t row) const { return row >= valid_.size() || valid_[row]; }
  DataCache::cValTypDa Type() const { return type_; }
  // The row's value as a buffer of one value; false, and out unchanged,
  // when the host has no memory.
  bool Fill(size_t row, DataCache::ToValueContainerDa &out) const;
  // Copies the row's value into a buffer of one value the host already made.
  void Put(size_t row, void *buffer) const;
  // The value of a row of integers, widened as GetLongLong widens it.
  int64_t Integer(size_t row) const;

 private:
  // Never null, also for a column of empty texts.
  const char16_t *Units(size_t row) const { return units_.empty() ? u"" : units_.data() + starts_[row]; }

  DataCache::cValTypDa type_ = DataCache::eNoTypDa;
  size_t rows_ = 0;
  std::vector<bool> valid_;
  std::vector<unsigned char> numbers_;  // ValueSize(type_) bytes a row
  std::vector<Timestamp> times_;
  std::vector<char16_t> units_;
  std::vector<uint32_t> starts_;  // text r: units [starts_[r], starts_[r + 1])
};

// What an invalid single value becomes: empty (its type kept) with the
// invalid flag parameter, else the placeholder of its type (NaN, "NOVALUE",
// or nothing for a text of an enumeration). Other counts stay as they are.
void MarkInvalidValue(DataCache::ToValueContainerDa &value, bool useInvalidFlag, bool enumeration);

// Valid ids of a DT_LONG or DT_LONGLONG id column, or the distinct ones.
int32_t CountInstanceIds(const org::asam::ods::TS_ValueSeq &column, bool distinct, qor::util::file::log::ILog &log);

}  // namespace Zelt5
