// plugins/Zelt5/plugin/values/Zelt5ColumnEntry.h - one host value buffer as the one entry of an element-access column.
//
// insertInstances and updateInstances take one TS_ValueSeq per attribute
// with one entry per instance. AssignContainer turns the host buffer of one
// attribute into that single entry: the union member chosen by the buffer's
// type, the attribute's single-value property, its enumeration and the
// server's data type, and one flag, 15 when the buffer held a value and 0
// when it was empty (the entry then holds the member's default: 0, false,
// the empty string or sequence, a quiet NaN, or the date "19040101000000").
//
//   org::asam::ods::TS_ValueSeq column;
//   Zelt5::SetSingleEntryToColumn(log, parameters, attribute, description, values, column);
//
// Byte strings and blobs are refused with 1, buffer types without a rule
// (0, 9 to 14) with 23; both as a DataCache::ToIntMsgDa.
#pragma once

#include <string>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5 {

struct PluginParameters;

void AssignContainer(qor::util::file::log::ILog &log, const PluginParameters &parameters, const bool &single,
                     DataCache::IEnumerationDa *enumeration, const org::asam::ods::ApplAttr *description,
                     const DataCache::ToValueContainerDa &values, org::asam::ods::TS_ValueSeq &out);

// Single-valued and enumerated as the host attribute says (null: neither).
void SetSingleEntryToColumn(qor::util::file::log::ILog &log, const PluginParameters &parameters,
                            DataCache::IAttributeDa *attribute, const org::asam::ods::ApplAttr *description,
                            const DataCache::ToValueContainerDa &values, org::asam::ods::TS_ValueSeq &out);
void SetSingleEntryToColumn(qor::util::file::log::ILog &log, const PluginParameters &parameters, const bool &isScalar,
                            DataCache::IEnumerationDa *enumeration, const org::asam::ods::ApplAttr *description,
                            const DataCache::ToValueContainerDa &values, org::asam::ods::TS_ValueSeq &out);

// The ODS date text of the time, as long as the attribute's dates are.
std::string FormatOdsDate(const org::asam::ods::ApplAttr *description, const Timestamp &time);

}  // namespace Zelt5
