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
//   Zelt5::FillContainer(column, perRow, valid, log);
//   int32_t ids = Zelt5::CountInstanceIds(idColumn, true, log);   // distinct valid ids
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"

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
bool FillContainer(const org::asam::ods::TS_ValueSeq &column, std::vector<DataCache::ToValueContainerDa> &out,
                   std::vector<bool> &valid, qor::util::file::log::ILog &log);
// The whole column of single values in one buffer, the flags in another.
bool FillContainer(const org::asam::ods::TS_ValueSeq &column, DataCache::ToValueContainerDa &out,
                   DataCache::ToValueContainerDa &flags, qor::util::file::log::ILog &log);
// The whole column of single values in one buffer, no flags.
bool FillToContainer(const org::asam::ods::TS_UnionSeq &column, DataCache::ToValueContainerDa &out,
                     qor::util::file::log::ILog &log);

// Valid ids of a DT_LONG or DT_LONGLONG id column, or the distinct ones.
int32_t CountInstanceIds(const org::asam::ods::TS_ValueSeq &column, bool distinct, qor::util::file::log::ILog &log);

}  // namespace Zelt5
