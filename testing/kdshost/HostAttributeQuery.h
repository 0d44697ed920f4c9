// testing/kdshost/HostAttributeQuery.h - the test host's attribute query command.
//
//   attrquery <entity> <skip> <count> <kind>:<column text>... [where <path> <op> <value>]
//
// One result column per "<kind>:<text>" (kind 0 values, 1 distinct values,
// 2 instances, 3 not served, 4 minimum and maximum, 5 keys; texts without
// blanks, e.g. "0:GROUPBY(MAX(Size))" or "2:"), handed to the driver's
// attribute query interface with the skip and the count as given. The
// host's contract for "all rows" is the count 2147483647, as for
// KDS_102_GetInstance. "where" adds one condition (op one of = != < <= > >=
// like; a path with "." is an extended condition; "#<n>" a long long value,
// "%<x>" a double, anything else a string).
//
// The answer is each column as "<text>=<type>[v,v,...]" ("~" for a row
// whose flag is 0, "<none>" for an empty column), joined by " | "; what the
// call throws becomes the printed status and message. Instances of the
// columns are held as the other commands hold theirs.
#pragma once

#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/AttributesByQueryDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "testing/kdshost/HostModel.h"

namespace suite_testing::kdshost {

// Runs one attrquery command line (without the command word) on the
// interface; fills status as a driver call would and answers the out text.
std::string RunAttributeQuery(DataCache::plugin::IGetAttributesByQuery &query, HostModel &model,
                              const std::string &arguments, DataCache::ToIntMsgDa &status,
                              std::vector<DataCache::IPluginInstanceDa *> &held);

}  // namespace suite_testing::kdshost
