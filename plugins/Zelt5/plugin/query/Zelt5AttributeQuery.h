// plugins/Zelt5/plugin/query/Zelt5AttributeQuery.h - attribute values of many instances by one query.
//
// The host names attribute paths of one entity, each in a result column of
// its own; one getInstancesExt answers them all. A column's text may wrap
// the path in a keyword and in an ODS aggregate:
//
//   GROUPBY(MAX(Channel.maximum))   keyword 1, aggregate 4, path Channel.maximum
//
// The column's kind (its Aggregate field) says what the host wants: 0 the
// values, 1 the distinct values (at most `count`), 2 instance objects of
// the entity's ids, 3 nothing, 4 minimum and maximum, 5 persistent keys of
// the entity's ids.
//
//   Zelt5::GetAttributeValuesByQueryExt(log, parameters, cache, entity, hostStructure, conversions,
//                                       instances, skip, count, columnCount, columns);
//
// The column-text functions and the reducers have no state; the reducers
// answer 1 for a value type they do not take.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/query/Zelt5Query.h"
#include "plugins/Zelt5/plugin/sdk/AttributePathDa.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace Zelt5 {

enum ColumnKeyword : uint32_t {
  kColumnPlain = 0,
  kColumnGroupBy = 1,
  kColumnOrderBy = 2,
  kColumnOrderByDescending = 3,
  kColumnOuterJoin = 4,
};

// Kinds of a host result column.
enum ResultColumnKind : uint32_t {
  kColumnValues = 0,
  kColumnDistinct = 1,
  kColumnInstances = 2,
  kColumnNotServed = 3,
  kColumnMinMax = 4,
  kColumnKeys = 5,
};

// Splits a column text into its name, keyword and aggregate (aggregate is
// left alone when the text is no bracket form at all).
void ParseColumnPath(const qor::kelp::StringBase &text, qor::kelp::StringBase &name, uint32_t &keyword,
                     uint32_t &aggregate);
// Splits an aggregate form "MAX(x)"; anything else is a name of aggregate 0.
void ParseAggregate(const qor::kelp::StringBase &text, qor::kelp::StringBase &name, uint32_t &aggregate);
// The server's name of an aggregated attribute: "MAX(x)"; 0 and unknown
// aggregates leave the name as it is.
qor::kelp::StringBase AggregateText(const qor::kelp::StringBase &name, const uint32_t &aggregate);

// Reduces the column to its distinct valid values, ascending (strings
// without regard to case, the first spelling met stays), at most `maximum`.
int32_t DistinctValues(const int32_t &maximum, DataCache::ToQueryResultColumnDa &column);
// Reduces the column to [minimum, maximum] of its valid values (NaN left
// out); no valid value leaves it empty.
int32_t MinMaxValues(DataCache::ToQueryResultColumnDa &column);
// Appends source's values and flags to target; false (nothing changed) for
// different data types or a type without a member.
bool AppendValueSeq(org::asam::ods::TS_ValueSeq &target, const org::asam::ods::TS_ValueSeq &source);

// The extended query's attribute query: builds the selection, joins,
// groupBy and orderBy from the columns, adds the host's filter, sends one
// getInstancesExt for skip + count rows and fills the columns. Failures
// are thrown (codes, status objects, the server's exceptions unchanged).
void GetAttributeValuesByQueryExt(qor::util::file::log::ILog &log, PluginParameters &parameters, ModelCache &cache,
                                  DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *hostStructure,
                                  const QueryConversions &conversions, QueryInstances &factory, const uint32_t &skip,
                                  const uint32_t &count, uint32_t columnCount,
                                  DataCache::ToQueryResultColumnDa *columns[]);

// skip + count for the server: never wraps, at most 2147483647.
int32_t HowManyRows(uint32_t skip, uint32_t count);

}  // namespace Zelt5
