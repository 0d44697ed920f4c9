// plugins/Zelt5/plugin/query/internal/QueryCommon.h - what the normal and the extended query share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/log/Log.h"

namespace Zelt5::query_internal {

org::asam::ods::T_LONGLONG ToLongLong(uint64_t value);
std::u16string Text(const qor::kelp::StringBase &s);

// The server id of an instance the host handed in, through the conversions;
// without them an Error line and eNotImplementedDa.
int64_t ServerIdOf(const QueryConversions &conversions, const DataCache::IPluginInstanceDa *instance,
                   qor::util::file::log::ILog &log, const char *source);

// A TS_Value of flag 15 holding DT_SHORT 0 (the unused values member).
org::asam::ods::TS_Value NoValues();
org::asam::ods::TS_Value LongLongValue(int64_t value);
org::asam::ods::TS_Value LongLongValues(const std::vector<int64_t> &values);

// The entity's default order, when the order is still empty.
void DefaultOrder(ModelCache &cache, DataCache::IEntityDa *entity, org::asam::ods::SelOrderSequence &orderBy);

// One invalid single value: empty with the invalid flag parameter, else the
// placeholder of its type (NaN, "NOVALUE", or empty for an enumeration).
void MarkInvalid(DataCache::ToValueContainerDa &value, DataCache::IAttributeDa *attribute, bool useInvalidFlag);

// The rows of a column; a reader that cannot gives no rows.
void ReadRows(const QueryConversions &conversions, const org::asam::ods::TS_ValueSeq &column,
              std::vector<DataCache::ToValueContainerDa> &rows, std::vector<bool> &valid,
              qor::util::file::log::ILog &log, const char *source);
inline bool RowValid(const std::vector<bool> &valid, size_t row) { return row >= valid.size() || valid[row]; }

template <class Sequence>
auto &AppendItem(Sequence &sequence) {
  const CORBA::ULong n = sequence.length();
  sequence.length(n + 1);
  return sequence[n];
}

}  // namespace Zelt5::query_internal
